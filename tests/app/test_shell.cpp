#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/KVTool.h"
#include "tests/app/kvtool_test_peer.h"
#include "pages/cardtest/DigitTest.h"
#include "pages/serial/ResistanceTest.h"
#include "pages/simulator/Ravomatic.h"
#include "app/LogPane.h"
#include "tests/support/qt_page_test.h"
#include "tests/support/qt_screen.h"
#include "app/VUVAAbout.h"

namespace {

Ui::RavomaticClass& Form(KVTool& w) { return KVToolTestPeer::Form(w); }

QStringList LogLines(KVTool& w) { return Form(w).textEdit->toPlainText().split('\n'); }

// The three pages, in the order of their buttons.
QList<QWidget*> PagesOf(KVTool& w) {
  return {w.findChild<Ravomatic*>(), w.findChild<DigitTest*>(), w.findChild<ResistanceTest*>()};
}
const QStringList kTitles = {QString::fromUtf8("电池模拟器"), QString::fromUtf8("功能板卡"), QString::fromUtf8("串口调试")};
QAction* PageButton(KVTool& w, int i) { return kvtest::PageButton(&w, kTitles.value(i)); }

const QRegularExpression kStamp(R"(^\d{4}:\d{2}:\d{2} \d{2}:\d{2}:\d{2}->: )");

TEST(Shell, StartState) {
  KVTool w;
  w.show();
  const QList<QWidget*> pages = PagesOf(w);
  for (int i = 0; i < 3; ++i) ASSERT_NE(pages[i], nullptr) << "page " << i;
  EXPECT_EQ(w.windowTitle(), "KVSM4120-ver2.3.3");
  EXPECT_TRUE(pages[0]->isVisible());
  EXPECT_FALSE(pages[1]->isVisible());
  EXPECT_FALSE(pages[2]->isVisible());
  QStringList buttons;
  for (QAction* a : w.findChildren<QAction*>())
    if (a->actionGroup() && a->isCheckable()) buttons << a->text();
  EXPECT_EQ(buttons, kTitles) << "one page button per page, in page order";
  for (int i = 0; i < 3; ++i) {
    QAction* a = PageButton(w, i);
    ASSERT_NE(a, nullptr) << "page " << i;
    EXPECT_FALSE(a->isChecked()) << "no page button is checked at start, page " << i;
  }
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Form(w).textEdit->toPlainText().isEmpty(); })) << "no version line";
  const QStringList lines = LogLines(w);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(kStamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith(QString::fromUtf8("->: DLL版本信息：2.5.0")))
      << lines[0].toStdString();
}

// On a 1366x768 screen with a 40 px task bar, the main window at its
// smallest, with a title bar of about 30 px the window manager adds, fits the
// area left: in the desktop font and in a larger one.
TEST(Shell, TheSmallestMainWindowFitsA1366x768Screen) {
  kvtest::ScreenSize screen(QSize(1366, 768));
  constexpr int kTitleBar = 30;
  const QFont before = QApplication::font();
  for (int points : {9, 12}) {
    QApplication::setFont(QFont("Sans Serif", points));
    KVTool w;
    w.show();
    const QSize smallest = w.minimumSizeHint().expandedTo(w.minimumSize());
    EXPECT_LE(smallest.width(), screen.Available().width()) << points << " pt";
    EXPECT_LE(smallest.height() + kTitleBar, screen.Available().height()) << points << " pt";
  }
  QApplication::setFont(before);
}

TEST(Shell, PageButtonsShowOnePage) {
  KVTool w;
  w.show();
  const QList<QWidget*> pages = PagesOf(w);
  // Each step: which button to trigger, which page must be the only one shown.
  const int steps[][2] = {{1, 1}, {2, 2}, {0, 0}, {0, 0}, {2, 2}, {1, 1}, {1, 1}};
  for (const auto& s : steps) {
    PageButton(w, s[0])->trigger();
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(pages[p]->isVisible(), p == s[1]) << "after button " << s[0] << ", page " << p;
      EXPECT_EQ(PageButton(w, p)->isChecked(), p == s[0]) << "after button " << s[0];
    }
  }
}

// Whether some column of w's picture differs from its left edge (the
// background) from top to bottom: a line drawn the whole height.
bool DrawsAFullHeightLine(QWidget* w) {
  const QImage img = w->grab().toImage();
  for (int x = 1; x < img.width(); ++x) {
    int y = 0;
    while (y < img.height() && img.pixel(x, y) != img.pixel(0, y)) ++y;
    if (img.height() > 0 && y == img.height()) return true;
  }
  return false;
}

// The tool bar's separators and page buttons show whole, inside the bar and
// the window, at the window's minimum size and on both screen sizes.
TEST(Shell, ToolBarShowsSeparatorsAndButtonsWhole) {
  KVTool w;
  w.show();
  QWidget* bar = Form(w).widget_toolBar;
  const QSize sizes[] = {w.minimumSizeHint(), {1366, 768}, {1920, 1080}};
  for (const QSize& size : sizes) {
    w.resize(size);
    ASSERT_TRUE(kvtest::WaitFor([&] { return w.size() == size.expandedTo(w.minimumSize()); }));
    QApplication::processEvents();
    const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    QList<QWidget*> items;
    int separators = 0;
    for (QWidget* c : bar->findChildren<QWidget*>()) {
      if (!c->isVisible()) continue;
      auto* label = qobject_cast<QLabel*>(c);
      if (label && label->styleSheet().contains("toolline.png")) {
        ++separators;
        EXPECT_TRUE(DrawsAFullHeightLine(label)) << "separator line at " << at.toStdString();
        items << label;
      } else if (c->inherits("QToolButton") && qobject_cast<QAbstractButton*>(c)->isCheckable()) {
        items << c;
      }
    }
    EXPECT_EQ(separators, 3) << at.toStdString();
    EXPECT_EQ(items.size(), 6) << at.toStdString();
    for (QWidget* c : items) {
      const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
      for (QWidget* holder : {bar, c->parentWidget()})
        EXPECT_TRUE(QRect(holder->mapTo(&w, QPoint(0, 0)), holder->size()).contains(r))
            << c->metaObject()->className() << " " << c->objectName().toStdString() << " cut by "
            << holder->metaObject()->className() << " at " << at.toStdString();
    }
    EXPECT_EQ(kvtest::UndersizedWidgets(bar), QStringList()) << at.toStdString();
    kvtest::SaveShot(&w, "main_window_" + at, KV_SCREENSHOT_DEFAULT_DIR);
  }
}

TEST(Shell, LogLineFormatAndPlainText) {
  KVTool w;
  struct Case {
    QString message;
  } cases[] = {{""}, {"hello"}, {"<b>bold</b> &amp; text"}, {QString::fromUtf8("连接成功")}};
  for (const Case& c : cases) {
    w.Slot_SetTextLog(c.message);
    ASSERT_TRUE(kvtest::WaitFor([&] { return LogLines(w).last().endsWith("->: " + c.message); })) << c.message.toStdString();
    const QString last = LogLines(w).last();
    EXPECT_TRUE(kStamp.match(last).hasMatch()) << last.toStdString();
    EXPECT_EQ(last.mid(last.indexOf("->: ") + 4), c.message) << last.toStdString();
  }
  // Markup stays visible characters, not formatting.
  EXPECT_TRUE(Form(w).textEdit->toPlainText().contains("<b>bold</b> &amp; text"));
}

// 清除Log empties the log, also of lines that have not come into it yet.
TEST(Shell, ClearLogThenAppend) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "\"one\" shown" : "\"one\" not in yet");
    KVTool w;
    w.Slot_SetTextLog("one");
    if (shown) ASSERT_TRUE(kvtest::WaitFor([&] { return LogLines(w).last().endsWith("->: one"); }));
    Form(w).pushButton->click();
    EXPECT_TRUE(Form(w).textEdit->toPlainText().isEmpty());
    w.Slot_SetTextLog("two");
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Form(w).textEdit->toPlainText().isEmpty(); }));
    const QStringList lines = LogLines(w);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith("->: two"));
  }
}

// A page that logs on every poll tick (a dropped rack) cannot grow the log
// without bound; clearing keeps the bound. The lines come at once, more
// than the log keeps, to a window not shown yet: its pane lays nothing out,
// so a line costs little and a turn of the event loop takes hundreds in (a
// pane that took fifty a turn brought a hundred at the most between two
// turns of the counter, whose timer and the pane's run in either order).
TEST(Shell, LogKeepsTheNewestLines) {
  KVTool w;
  Form(w).pushButton->click();
  const int burst = kvlog::kMaxLines + 25;
  for (int i = 0; i < burst; ++i) w.Slot_SetTextLog(QString("line %1").arg(i));
  const QTextDocument* doc = Form(w).textEdit->document();
  const QString last = QString("->: line %1").arg(burst - 1);
  int in = doc->blockCount(), most = 0;
  const int turns = kvtest::TurnsUntil(
      [&] {
        most = qMax(most, doc->blockCount() - in);
        in = doc->blockCount();
        return doc->lastBlock().text().endsWith(last);
      },
      60000);
  ASSERT_GT(turns, 0) << "the last line did not come in";
  EXPECT_GT(most, 100) << "lines between two turns at the most";
  const QStringList lines = LogLines(w);
  ASSERT_EQ(lines.size(), kvlog::kMaxLines);
  EXPECT_TRUE(lines.first().endsWith("->: line 25"));
  EXPECT_TRUE(lines.last().endsWith(QString("->: line %1").arg(kvlog::kMaxLines + 24)));
}

TEST(Shell, PageLogSignalsFromWorkerThreadArriveInOrder) {
  KVTool w;
  QWidget* page = PagesOf(w)[1];
  QThread worker;
  QObject emitter;
  emitter.moveToThread(&worker);
  worker.start();
  QMetaObject::invokeMethod(&emitter, [page] {
    for (int i = 0; i < 20; ++i)
      QMetaObject::invokeMethod(page, "Signal_SetTextLog", Qt::DirectConnection,
                                Q_ARG(QString, QString("line %1").arg(i)));
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return LogLines(w).size() == 21; }, 5000));
  worker.quit();
  worker.wait();
  const QStringList lines = LogLines(w);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(lines[i + 1].endsWith(QString("line %1").arg(i)));
}

TEST(Shell, EscapeDoesNotHideEmbeddedDialogPage) {
  KVTool w;
  w.show();
  QWidget* page = PagesOf(w)[0];
  ASSERT_TRUE(page->inherits("QDialog"));
  ASSERT_FALSE(page->isWindow());
  page->setFocus();
  QTest::keyClick(page, Qt::Key_Escape);
  QMetaObject::invokeMethod(page, "reject");
  QApplication::processEvents();
  EXPECT_TRUE(page->isVisible());
}

TEST(Shell, CloseSchedulesPageDeletion) {
  auto* w = new KVTool;
  QList<QPointer<QWidget>> pages;
  for (QWidget* p : PagesOf(*w)) pages << p;
  w->show();
  w->close();
  for (const auto& p : pages) EXPECT_FALSE(p.isNull()) << "scheduled for deletion, not deleted in the close";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const auto& p : pages) EXPECT_TRUE(p.isNull());
  // The window's own end does not touch the pages again.
  delete w;
}

TEST(About, VersionLineLogoAndClose) {
  VUVAAbout about;
  auto* version = about.findChild<QLabel*>("label_version");
  auto* logo = about.findChild<QLabel*>("label_logo");
  ASSERT_TRUE(version && logo);
  EXPECT_EQ(version->text(), "KVSM4120-ver2.3.3 build on 2023-04-07");
  ASSERT_NE(logo->pixmap(), nullptr);
  EXPECT_EQ(logo->pixmap()->size(), QSize(58, 46));
  EXPECT_EQ(about.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
}

TEST(About, CloseButtonAndEscapeEndTheModalRun) {
  for (const bool useEscape : {false, true}) {
    KVTool w;
    w.show();
    // Closes whatever modal dialog shows, so a wrong one fails the test below
    // instead of hanging it; one that ignores the key or the button is
    // rejected after a while and fails the test too.
    bool ignored = false;
    QObject scope;  // the late check below ends with this test round
    kvtest::ModalCloser closer([useEscape, &ignored, &scope](QWidget* modal) {
      auto* close = modal->findChild<QPushButton*>("pushbutton_close");
      if (useEscape || !close)
        QTest::keyClick(modal, Qt::Key_Escape);
      else
        close->click();
      QPointer<QDialog> still = qobject_cast<QDialog*>(modal);
      QTimer::singleShot(3000, &scope, [still, &ignored] {
        if (still && still->isVisible()) {
          ignored = true;
          still->reject();
        }
      });
    });
    Form(w).action->trigger();  // returns when the dialog's modal run ends
    const char* how = useEscape ? "escape" : "close button";
    EXPECT_TRUE(closer.seen) << how;
    EXPECT_EQ(closer.className, "VUVAAbout") << how;
    EXPECT_FALSE(ignored) << how << " did not end the dialog";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << how;
    EXPECT_TRUE(w.isEnabled());
  }
}

TEST(Resources, ImagesAtTheirSizes) {
  const struct {
    const char* path;
    QSize size;
  } images[] = {{":/Ravomat2.0/Resources/set3.png", {800, 800}},
                {":/Ravomat2.0/Resources/toolline.png", {400, 400}},
                {":/Ravomat2.0/Resources/logo.png", {1344, 1085}},
                {":/Ravomat2.0/Resources/Set6.png", {1679, 543}}};
  for (const auto& img : images) EXPECT_EQ(QPixmap(img.path).size(), img.size) << img.path;
}

// Starts the program bin in dir with the probe plugin loaded: it reports the
// shown window and the translations, and closes the window when close is set.
void StartProbed(QProcess& p, const QString& dir, bool close,
                 const QString& bin = QCoreApplication::applicationDirPath() + "/KVTool") {
  p.setWorkingDirectory(dir);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QT_PLUGIN_PATH", KV_PROBE_PLUGIN_PATH);
  env.insert("QT_QPA_GENERIC_PLUGINS", "startupprobe");
  if (close) env.insert("KV_PROBE_CLOSE", "1");
  p.setProcessEnvironment(env);
  p.start(bin, QStringList());
}

// The program itself starts: its event loop runs with the main window shown,
// Qt's Chinese installed when Qt's translations folder holds it (a message
// box's OK reads 确定) and the program's own exactly when the file is in its
// working directory; without either it runs on, in English dialogs. A probe
// plugin loaded into the program reports both. A machine without Qt's
// translation is a copy of the program beside a qt.conf that points Qt's
// translations folder at an empty one.
TEST(Program, StartsWithAndWithoutTranslations) {
  const QString bin = QCoreApplication::applicationDirPath() + "/KVTool";
  const QString qm = QCoreApplication::applicationDirPath() + "/KVTool_zh.qm";
  ASSERT_TRUE(QFile::exists(bin)) << bin.toStdString();
  ASSERT_TRUE(QFile::exists(qm)) << "lrelease output beside the program";
  const struct {
    bool withQm, withQtTranslation;
    int translations;
    const char* ok;
  } cases[] = {{false, true, 1, "确定"}, {true, true, 2, "确定"}, {true, false, 1, "OK"}, {false, false, 0, "OK"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "withQm=" << c.withQm << " withQtTranslation=" << c.withQtTranslation);
    QTemporaryDir dir, machine;
    if (c.withQm) ASSERT_TRUE(QFile::copy(qm, dir.filePath("KVTool_zh.qm")));
    QString program = bin;
    if (!c.withQtTranslation) {
      program = machine.filePath("KVTool");
      ASSERT_TRUE(QFile::copy(bin, program));
      ASSERT_TRUE(QDir(machine.path()).mkdir("translations"));
      QFile conf(machine.filePath("qt.conf"));
      ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
      conf.write(QString("[Paths]\nPrefix=%1\nPlugins=%2\nTranslations=%3\n")
                     .arg(QLibraryInfo::location(QLibraryInfo::PrefixPath),
                          QLibraryInfo::location(QLibraryInfo::PluginsPath), machine.filePath("translations"))
                     .toUtf8());
    }
    QProcess p;
    StartProbed(p, dir.path(), false, program);
    ASSERT_TRUE(p.waitForStarted(5000));
    QString report;
    QTest::qWaitFor(
        [&] {
          p.waitForReadyRead(50);
          while (p.canReadLine()) {
            const QString line = QString::fromUtf8(p.readLine()).trimmed();
            if (line.startsWith("startup probe:")) report = line;
          }
          return !report.isEmpty() || p.state() != QProcess::Running;
        },
        30000);
    const QString want = QString("startup probe: window \"KVSM4120-ver2.3.3\" shown, translations %1, OK reads \"%2\"")
                             .arg(c.translations)
                             .arg(QString::fromUtf8(c.ok));
    EXPECT_EQ(report.toStdString(), want.toStdString()) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.state(), QProcess::Running) << "still running";
    p.terminate();
    p.waitForFinished(5000);
  }
}

// Closed as a person closes it, the main window ends the program cleanly:
// the probe in the program closes it once it shows.
TEST(Program, ClosingTheMainWindowEndsTheProgram) {
  QTemporaryDir dir;
  QProcess p;
  StartProbed(p, dir.path(), true);
  ASSERT_TRUE(p.waitForStarted(5000));
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_TRUE(p.readAllStandardOutput().contains("startup probe: window \"KVSM4120-ver2.3.3\" shown"));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

}  // namespace
