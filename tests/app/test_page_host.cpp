// kvtool-page: each page opens in the host window with its log pane, fits at
// 1366x768 and 1920x1080 while connected to the emulator, logs with the main
// window's convention into a bounded pane; the program refuses unknown names
// and ends on a signal as by its close.
// The emulator's model has members named "slots": it comes before Qt's macros.
#include "emulators/rack/emulator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

#include <signal.h>

#include "pages/stress/BatTest.h"
#include "pages/errorcard/ErrorCardWidget.h"
#include "app/PageHost.h"
#include "tests/support/qt_page_test.h"

namespace {

using namespace std::chrono_literals;

const QRegularExpression kStamp(R"(^\d{4}:\d{2}:\d{2} \d{2}:\d{2}:\d{2}->: )");

QString LastLine(PageHost& host) { return host.LogPane()->document()->lastBlock().text(); }

TEST(PageHost, OpensEachPageAboveALogPane) {
  const struct {
    const char* name;
    const char* className;
  } pages[] = {{"errorcard", "ErrorCardWidget"}, {"stress", "BatTest"}, {"dual", "BatteryEA"}};
  ASSERT_EQ(PageHost::PageNames(), (QStringList{"errorcard", "stress", "dual"}));
  for (const auto& p : pages) {
    PageHost host(p.name);
    host.show();
    ASSERT_NE(host.Page(), nullptr) << p.name;
    EXPECT_TRUE(host.Page()->inherits(p.className)) << p.name;
    EXPECT_TRUE(host.Page()->isVisible()) << p.name;
    EXPECT_FALSE(host.Page()->isWindow()) << "part of the host window: " << p.name;
    EXPECT_TRUE(host.LogPane()->isReadOnly());
    // The page's own log lines, with the main window's stamp.
    QMetaObject::invokeMethod(host.Page(), "Signal_SetTextLog", Q_ARG(QString, "<b>line</b>"));
    ASSERT_TRUE(kvtest::WaitFor([&] { return !host.LogPane()->document()->isEmpty(); })) << p.name;
    EXPECT_TRUE(kStamp.match(LastLine(host)).hasMatch()) << LastLine(host).toStdString();
    EXPECT_TRUE(LastLine(host).endsWith("->: <b>line</b>")) << "plain text: " << p.name;
    // Esc in a dialog page, or its reject(), must not hide it from the window.
    host.Page()->setFocus();
    QTest::keyClick(host.Page(), Qt::Key_Escape);
    if (host.Page()->inherits("QDialog")) QMetaObject::invokeMethod(host.Page(), "reject");
    EXPECT_TRUE(host.Page()->isVisible()) << "hidden by Esc: " << p.name;
  }
  EXPECT_EQ(PageHost("nothing").Page(), nullptr);
}

TEST(PageHost, LogPaneKeepsTheNewestLines) {
  PageHost host("stress");
  for (int i = 0; i < PageHost::kMaxLogLines + 25; ++i) host.Slot_SetTextLog(QString("line %1").arg(i));
  const QString last = QString("line %1").arg(PageHost::kMaxLogLines + 24);
  ASSERT_TRUE(kvtest::WaitOnSignal(host.LogPane()->document(), &QTextDocument::contentsChanged,
                                   [&] { return LastLine(host).endsWith(last); }, 30000));
  EXPECT_EQ(host.LogPane()->document()->blockCount(), PageHost::kMaxLogLines);
  EXPECT_TRUE(LastLine(host).endsWith(QString("line %1").arg(PageHost::kMaxLogLines + 24)));
  EXPECT_TRUE(host.LogPane()->document()->firstBlock().text().endsWith("line 25"));
}

// The page shows whole in its window: its scroll area needs no scroll bar,
// and nothing of the window is cut off.
void ExpectWhole(PageHost& host, const QSize& screen) {
  const std::string what = host.windowTitle().toStdString() + " " + std::to_string(screen.width());
  auto* area = host.findChild<QScrollArea*>("scrollArea_page");
  ASSERT_NE(area, nullptr) << what;
  EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << what;
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << what;
  EXPECT_EQ(kvtest::ClippedWidgets(&host), QStringList{}) << what;
  EXPECT_EQ(kvtest::UndersizedWidgets(&host), QStringList{}) << what;
  EXPECT_GE(host.LogPane()->viewport()->height(), 3 * host.LogPane()->fontMetrics().lineSpacing()) << what;
}

// The pages connected to the emulator, at both screen sizes: each shows
// whole, nothing squeezed below its minimum size; pictures for review.
TEST(PageHost, PagesFitOnSmallAndLargeScreensConnected) {
  rackemu::Options o;
  o.cardTypes = {3, 3, 0, 0, 0, 0, 0, 0};
  rackemu::RackEmulator emu(o);
  ASSERT_TRUE(emu.Start());
  emu.model().With([](rackemu::RackModel& m) {
    m.errAnaly.openGnd = 1;
    m.errAnaly.openMask = 0x8421;
    m.errAnaly.plugMask = 0x0002;
    m.errAnaly.vsenseMask = 0x00F0;
  });
  const QString port = QString::number(emu.Port());
  const QSize screens[] = {{1366, 768}, {1920, 1080}};
  for (const QSize& screen : screens) {
    {
      PageHost host("errorcard");
      auto* page = static_cast<ErrorCardWidget*>(host.Page());
      host.resize(screen);
      host.show();
      page->findChild<QLineEdit*>("lineEditErrAnalyCardIp")->setText("127.0.0.1");
      page->findChild<QLineEdit*>("lineEditErrAnalyCardPort")->setText(port);
      page->findChild<QPushButton*>("pushButton_connect")->click();
      ASSERT_TRUE(kvtest::WaitFor([&] { return LastLine(host).contains("Connect to Device Successed"); }))
          << LastLine(host).toStdString();
      page->findChild<QPushButton*>("pushButtonGetStatus")->click();
      ASSERT_TRUE(kvtest::WaitFor([&] { return LastLine(host).contains("Status Info:"); }))
          << LastLine(host).toStdString();
      EXPECT_TRUE(page->findChild<QCheckBox*>("checkBox_openChannel16")->isChecked());
      EXPECT_EQ(host.size(), screen) << "the window fits the screen";
      ExpectWhole(host, screen);
      kvtest::SaveShot(&host, QString("errorcard_%1x%2").arg(screen.width()).arg(screen.height()),
                       KV_SCREENSHOT_DEFAULT_DIR);
    }
    {
      PageHost host("stress");
      auto* page = static_cast<BatTest*>(host.Page());
      host.resize(screen);
      host.show();
      for (const char* ip : {"lineEdit_bat1Ip", "lineEdit_bat2Ip"})
        page->findChild<QLineEdit*>(ip)->setText("127.0.0.1");
      for (const char* p : {"lineEdit_bat1Port", "lineEdit_bat2Port"}) page->findChild<QLineEdit*>(p)->setText(port);
      page->findChild<QLineEdit*>("lineEdit_delayTime")->setText("20");
      page->findChild<QPushButton*>("pushButton_mulBatTest")->click();
      ASSERT_TRUE(kvtest::WaitFor([&] { return host.LogPane()->toPlainText().count(QString::fromUtf8("获取监控信息成功")) >= 2; },
                                  10000));
      EXPECT_EQ(host.size(), screen) << "the window fits the screen";
      ExpectWhole(host, screen);
      kvtest::SaveShot(&host, QString("stress_%1x%2").arg(screen.width()).arg(screen.height()),
                       KV_SCREENSHOT_DEFAULT_DIR);
      page->findChild<QPushButton*>("pushButton")->click();
      // The test is over when its start buttons are in use again.
      ASSERT_TRUE(kvtest::WaitFor([&] { return page->findChild<QPushButton*>("pushButton_mulBatTest")->isEnabled(); },
                                  10000));
    }
  }
  EXPECT_TRUE(emu.WaitForClients(0, 5s));
}

// A person scrolls the stress page in a window too small for it: the
// boxes the wheel passes over keep their settings, the page scrolls.
TEST(PageHost, TheWheelScrollsTheStressPagePastItsBoxes) {
  PageHost host("stress");
  host.resize(700, 300);
  host.show();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  auto* area = host.findChild<QScrollArea*>("scrollArea_page");
  ASSERT_NE(area, nullptr);
  ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the page fits: nothing to scroll";
  for (const char* name : {"comboBox", "comboBox_2", "comboBox_3", "comboBox_4", "comboBox_5"}) {
    SCOPED_TRACE(name);
    auto* box = host.Page()->findChild<QComboBox*>(name);
    ASSERT_NE(box, nullptr);
    area->verticalScrollBar()->setValue(0);
    kvtest::WheelDown(box);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_GT(area->verticalScrollBar()->value(), 0) << "the page scrolls";
  }
}

TEST(PageHostProgram, OpensEachPageAndRefusesOtherNames) {
  const QString bin = QCoreApplication::applicationDirPath() + "/kvtool-page";
  ASSERT_TRUE(QFile::exists(bin)) << bin.toStdString();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // A probe in the program reports the window and what a message box's OK
  // reads once the event loop runs, then closes it: the program ends as a
  // person ends it, cleanly.
  QProcessEnvironment probed = env;
  probed.insert("QT_PLUGIN_PATH", KV_PROBE_PLUGIN_PATH);
  probed.insert("QT_QPA_GENERIC_PLUGINS", "startupprobe");
  probed.insert("KV_PROBE_CLOSE", "1");
  const struct {
    const char* name;
    const char* title;
  } pages[] = {{"errorcard", "ErrorCardWidget"}, {"stress", "BatTest"}, {"dual", "BatteryEA"}};
  for (const auto& page : pages) {
    QProcess p;
    p.setProcessEnvironment(probed);
    p.start(bin, {page.name});
    ASSERT_TRUE(p.waitForStarted(5000));
    ASSERT_TRUE(p.waitForFinished(30000)) << page.name;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QString("startup probe: window \"%1\" shown").arg(page.title))) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromUtf8("OK reads \"确定\""))) << "Qt's dialogs in Chinese: " << out.toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << page.name;
    EXPECT_EQ(p.exitCode(), 0) << page.name << ": " << p.readAllStandardError().toStdString();
  }
  for (const QStringList& args : {QStringList{}, QStringList{"dual2"}, QStringList{"stress", "errorcard"}}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(bin, args);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
    EXPECT_TRUE(p.readAllStandardError().contains("usage: kvtool-page errorcard|stress|dual"));
  }
}

// A signal ends the program as its window's close does, with the code a
// shell gives a program a signal ended; the dual page hands its end over
// on that path.
TEST(PageHostProgram, EndsOnASignalAsByItsClose) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QT_PLUGIN_PATH", KV_PROBE_PLUGIN_PATH);
  env.insert("QT_QPA_GENERIC_PLUGINS", "startupprobe");
  env.remove("KV_PROBE_CLOSE");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QCoreApplication::applicationDirPath() + "/kvtool-page", {"dual"});
  ASSERT_TRUE(p.waitForStarted(5000));
  while (!p.canReadLine() && p.waitForReadyRead(30000)) {
  }
  ASSERT_TRUE(p.readLine().startsWith("startup probe: window \"BatteryEA\" shown"));
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 128 + SIGTERM) << p.readAllStandardError().toStdString();
}

}  // namespace
