// The serial debugging page inside the main window at 1366x768 and
// 1920x1080, connected to the serial card emulator: nothing squeezed below
// its minimum size, and a picture of each tab for review (into
// $KV_SCREENSHOT_DIR, or screenshots/ in this build folder).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include "app/KVTool.h"
#include "pages/serial/ResistanceTest.h"
#include "emulators/serialcard/emulator.h"
#include "emulators/serialcard/pty.h"
#include "tests/support/qt_page_test.h"
#include "serial_page_fixture.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

TEST(SerialPageShots, FitsTheMainWindowConnectedToTheCard) {
  serialcardemu::PtyPair pty;
  std::string error;
  ASSERT_TRUE(pty.Open(&error)) << error;
  serialcardemu::SerialCardEmulator emu;
  ASSERT_TRUE(emu.Start(pty.Master(), &error)) << error;
  QTemporaryDir work;
  ASSERT_TRUE(QDir(work.path()).mkdir("RTFile"));
  serialtest::WriteTables(work.path() + "/RTFile");

  // The desktop's 9-point font (Qt's default on X11) and the offscreen
  // platform's 12 points, each set before the window is built, as the
  // program starts: in neither is a part of the page out of reach.
  const QFont appFont = QApplication::font();
  for (int pointSize : {9, 12}) {
    QApplication::setFont(QFont(appFont.family(), pointSize));
    // The main window builds the page with its tables from RTFile under the
    // working directory.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    KVTool window;
    QDir::setCurrent(previous);

    auto* page = window.findChild<ResistanceTest*>();
    ASSERT_NE(page, nullptr);
    kvtest::LogCollector log(page);
    window.show();
    QAction* button = kvtest::PageButton(&window, U("串口调试"));
    ASSERT_NE(button, nullptr);
    button->trigger();
    const Ui::ResistanceTest& f = ResistanceTestPeer::Form(*page);
    EXPECT_EQ(f.comboBox_resis_1->count(), 4) << "tables listed from the working directory";

    f.comboBox_port->setEditText(QString::fromStdString(pty.SlavePath()));
    f.pushButton_openPort->click();
    ASSERT_TRUE(log.Contains(U("打开成功"))) << log.Joined().toStdString();
    f.pushButton_getVersion->click();
    ASSERT_TRUE(log.WaitForLine(U("电阻卡软件版本：1.0.3")));
    f.checkBox_1->setChecked(true);
    f.comboBox_1->setCurrentIndex(3);
    f.comboBox_resis_1->setCurrentText("heading.csv");
    f.lineEdit_1->setText("40");
    f.checkBox_4->setChecked(true);
    f.comboBox_4->setCurrentIndex(2);
    f.lineEdit_4->setText("1000");

    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
      window.resize(size);
      for (int tab : {0, 1}) {
        f.tabWidget->setCurrentIndex(tab);
        // Scroll areas follow their contents one pass later.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        const std::string what = std::to_string(pointSize) + " pt, " + std::to_string(size.width()) + "x" +
                                 std::to_string(size.height()) + " tab " + std::to_string(tab);
        EXPECT_EQ(window.size(), size) << what;
        const QStringList squeezed = kvtest::UndersizedWidgets(page);
        EXPECT_TRUE(squeezed.isEmpty()) << what << ":\n" << squeezed.join("\n").toStdString();
        // Nothing of the page hidden behind the main window's log pane.
        const QStringList cut = kvtest::ClippedWidgets(&window);
        EXPECT_TRUE(cut.isEmpty()) << what << ":\n" << cut.join("\n").toStdString();
        EXPECT_EQ(kvtest::CutLineEditTexts(page), QStringList{}) << what;
        // In the desktop's font the page fits whole; larger fonts scroll it.
        auto* area = window.findChild<QScrollArea*>("scrollArea_ResistanceTest");
        ASSERT_NE(area, nullptr);
        if (pointSize == 9) EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << what;
        const QString name = QStringLiteral("serial_page_%1pt_%2x%3_%4")
                                 .arg(pointSize)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(f.tabWidget->currentWidget()->objectName());
        const QString file = kvtest::SaveShot(&window, name, QStringLiteral(KV_SCREENSHOT_DEFAULT_DIR));
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
      }
    }
    f.pushButton_openPort->click();
  }
  QApplication::setFont(appFont);
}

// The port box shows a port's path whole: a pty such as /dev/pts/12, or the
// link run.sh makes under a checkout, typed or chosen, in the desktop's font
// and a larger one.
TEST(SerialPageShots, ThePortBoxShowsAPathWhole) {
  const QFont appFont = QApplication::font();
  const QString kPaths[] = {QStringLiteral("/dev/pts/12"),
                            QStringLiteral("/home/engineer/projects/battery-simulator/kvtool/build/run/serial/page")};
  for (int pointSize : {9, 12}) {
    QApplication::setFont(QFont(appFont.family(), pointSize));
    KVTool window;
    auto* page = window.findChild<ResistanceTest*>();
    ASSERT_NE(page, nullptr);
    window.show();
    kvtest::PageButton(&window, U("串口调试"))->trigger();
    window.resize(1366, 768);
    auto* box = page->findChild<QComboBox*>("comboBox_port");
    ASSERT_NE(box, nullptr);
    for (const QString& path : kPaths) {
      const std::string what = std::to_string(pointSize) + " pt, " + path.toStdString();
      box->setEditText(path);
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      EXPECT_EQ(kvtest::CutLineEditTexts(page), QStringList{}) << what << " typed";
      box->addItem(path);
      box->setCurrentIndex(box->count() - 1);
      box->setEditText(QString());
      box->setCurrentIndex(box->count() - 1);
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      EXPECT_EQ(box->currentText(), path);
      EXPECT_EQ(kvtest::CutLineEditTexts(page), QStringList{}) << what << " chosen";
      EXPECT_EQ(kvtest::UndersizedWidgets(page), QStringList{}) << what;
    }
    kvtest::SaveShot(&window, QStringLiteral("serial_page_%1pt_long_port_path").arg(pointSize),
                     QStringLiteral(KV_SCREENSHOT_DEFAULT_DIR));
  }
  QApplication::setFont(appFont);
}

// A person scrolls the page where the main window is too small for it: the
// boxes the wheel passes over keep their settings, the page scrolls.
TEST(SerialPageShots, TheWheelScrollsThePagePastItsBoxes) {
  const QFont appFont = QApplication::font();
  QApplication::setFont(QFont(appFont.family(), 12));
  {
    KVTool window;
    auto* page = window.findChild<ResistanceTest*>();
    ASSERT_NE(page, nullptr);
    window.show();
    QAction* button = kvtest::PageButton(&window, U("串口调试"));
    ASSERT_NE(button, nullptr);
    button->trigger();
    window.resize(1366, 600);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    auto* area = window.findChild<QScrollArea*>("scrollArea_ResistanceTest");
    ASSERT_NE(area, nullptr);
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the page fits: nothing to scroll";
    for (const char* name : {"comboBox_powerMode", "comboBox_powerRemote", "comboBox_baund"}) {
      SCOPED_TRACE(name);
      auto* box = page->findChild<QComboBox*>(name);
      ASSERT_NE(box, nullptr);
      area->verticalScrollBar()->setValue(0);
      box->setCurrentIndex(0);
      kvtest::WheelDown(box);
      EXPECT_EQ(box->currentIndex(), 0);
      EXPECT_GT(area->verticalScrollBar()->value(), 0) << "the page scrolls";
    }
  }
  QApplication::setFont(appFont);
}

}  // namespace
