// Where windows open: inside the available area of the main window's screen,
// centred on the main window, and which window counts as the main window;
// the program's modal dialogs above a window that stays on top.
// The offscreen platform frames a window with 2 pixels on every side.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "widgets/WindowPlacement.h"
#include "tests/support/qt_screen.h"

namespace {

constexpr int kFrame = 2;

// Shows a main window whose frame takes this rect.
void ShowWithFrame(QWidget* window, const QRect& frame) {
  window->setGeometry(frame.adjusted(kFrame, kFrame, -kFrame, -kFrame));
  window->show();
  ASSERT_EQ(window->frameGeometry(), frame) << "the platform frames windows differently";
}

struct PlaceCase {
  const char* name;
  QSize screen;
  QRect mainFrame;  // empty: no main window
  QSize window;
  bool frameless;
  QRect expected;  // the window's frame once shown
};

TEST(WindowPlacement, OpensInsideTheScreenCentredOnItsMainWindow) {
  // Screens with a 40-pixel task bar along the bottom.
  const PlaceCase cases[] = {
      {"taller than the screen, over a main window that fills it", {1366, 768}, {0, 0, 1366, 728}, {1303, 897},
       false, {29, 0, 1307, 728}},
      {"wider than the screen", {1366, 768}, {0, 0, 1366, 728}, {2000, 300}, false, {0, 212, 1366, 304}},
      {"small, over a main window off to one side", {1920, 1080}, {100, 50, 904, 604}, {300, 200}, false,
       {400, 250, 304, 204}},
      {"over a main window at the screen's corner: kept inside", {1366, 768}, {1000, 400, 366, 328}, {740, 641},
       true, {626, 87, 740, 641}},
      {"no main window: the middle of the screen", {1920, 1080}, {}, {400, 300}, false, {758, 368, 404, 304}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::ScreenSize screen(c.screen);
    QMainWindow main;
    if (!c.mainFrame.isEmpty()) ShowWithFrame(&main, c.mainFrame);
    QWidget window;
    if (c.frameless) window.setWindowFlags(Qt::FramelessWindowHint);
    window.resize(c.window);
    kvwindow::PlaceWhenShown(&window);
    window.show();
    EXPECT_EQ(window.frameGeometry(), c.expected);
    EXPECT_TRUE(screen.Available().contains(window.frameGeometry()));
  }
}

TEST(WindowPlacement, TheMainWindowIsTheParentsWindowOrTheOneThatKeepsTheProgramRunning) {
  kvtest::ScreenSize screen({1920, 1080});
  QMainWindow main;
  QWidget other;       // a page shown on its own
  QWidget secondary;   // a chart: closing it does not end the program
  secondary.setAttribute(Qt::WA_QuitOnClose, false);
  QDialog tool;        // a parentless dialog is no main window
  ShowWithFrame(&other, {0, 0, 600, 400});
  ShowWithFrame(&secondary, {700, 0, 600, 400});
  tool.show();
  QWidget window;

  // A window with a parent opens over the parent's top-level window.
  auto* inner = new QWidget(&other);
  QDialog child(inner);
  EXPECT_EQ(kvwindow::MainWindowOf(&child), &other);

  EXPECT_EQ(kvwindow::MainWindowOf(&window), &other) << "the one window that keeps the program running";
  ShowWithFrame(&main, {0, 500, 600, 400});
  EXPECT_EQ(kvwindow::MainWindowOf(&window), &main) << "a main window comes first";
  EXPECT_EQ(kvwindow::MainWindowOf(&main), &other) << "a window is not its own main window";
  main.hide();
  other.hide();
  EXPECT_EQ(kvwindow::MainWindowOf(&window), nullptr) << "hidden windows do not count";

  // The child dialog opens centred on the parent's window.
  other.show();
  kvwindow::PlaceWhenShown(&child);
  child.resize(200, 100);
  child.show();
  EXPECT_EQ(child.frameGeometry().center(), other.frameGeometry().center());
}

TEST(WindowPlacement, AWindowOpensOverWhereItsMainWindowIsNowUnlessTheUserMovedIt) {
  kvtest::ScreenSize screen({1920, 1080});
  QMainWindow main;
  ShowWithFrame(&main, {0, 0, 804, 604});
  QWidget window;
  window.resize(300, 200);
  kvwindow::PlaceWhenShown(&window);
  window.show();
  EXPECT_EQ(window.frameGeometry(), QRect(250, 200, 304, 204));
  window.hide();

  main.move(1000, 400);
  ASSERT_EQ(main.frameGeometry(), QRect(1000, 400, 804, 604));
  window.show();
  EXPECT_EQ(window.frameGeometry(), QRect(1250, 600, 304, 204)) << "opened where the main window was";
  window.hide();

  // The user moves it, then resizes it: each time it opens again as left.
  window.show();
  window.move(10, 20);
  window.hide();
  main.move(0, 0);
  window.show();
  EXPECT_EQ(window.frameGeometry(), QRect(10, 20, 304, 204));
  window.resize(500, 400);
  window.hide();
  window.show();
  EXPECT_EQ(window.frameGeometry(), QRect(10, 20, 504, 404));
}

// It opens maximised; restored, it is as large as the screen allows and
// centred on the main window.
TEST(WindowPlacement, AMaximisedWindowIsRestoredInsideTheScreen) {
  kvtest::ScreenSize screen({1366, 768});
  QMainWindow main;
  ShowWithFrame(&main, {0, 0, 1366, 728});
  QWidget window;
  window.resize(1303, 897);
  kvwindow::PlaceWhenShown(&window);
  window.showMaximized();
  EXPECT_TRUE(window.isMaximized());
  // The platform maximises it (to its own 800x600) as the event loop runs.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.width() == 796; }));
  EXPECT_TRUE(window.isMaximized());
  EXPECT_EQ(window.normalGeometry(), QRect(31, 2, 1303, 724));
  // Shown normal, it is placed as any window.
  window.hide();
  window.showNormal();
  EXPECT_FALSE(window.isMaximized());
  EXPECT_TRUE(screen.Available().contains(window.frameGeometry()));
  EXPECT_EQ(window.frameGeometry().center(), main.frameGeometry().center());
}

// Both what the widget holds and what its window tells the window system.
bool StaysOnTop(QWidget* w) {
  return (w->windowFlags() & Qt::WindowStaysOnTopHint) && w->windowHandle() &&
         (w->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
}

// Counts the raises a widget is told of.
class RaiseCount : public QObject {
 public:
  explicit RaiseCount(QWidget* w) { w->installEventFilter(this); }
  int count = 0;

 private:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ZOrderChange) ++count;
    return false;
  }
};

// A window that stays on top (an alarm) and a dialog over the main window.
struct OnTopDesk {
  OnTopDesk() {
    main.setWindowTitle("main");
    main.show();
    top.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    top.resize(740, 641);
    kvwindow::PlaceWhenShown(&top);
    kvwindow::KeepModalDialogsAbove(&top);
  }
  kvtest::ScreenSize screen{{1366, 768}};
  QMainWindow main;
  QWidget top;
};

// A dialog that waits for an answer stays reachable above the window: it
// stays on top as well and is raised over it, whether it opened first or
// second, and its own button takes a click as the window system delivers it.
// Once it closed it is as it was; windows that wait for nothing are left.
TEST(WindowPlacement, ModalDialogsStayReachableAboveAWindowThatStaysOnTop) {
  const struct {
    const char* name;
    Qt::WindowModality modality;
    bool dialogFirst;
    bool lifted;
  } cases[] = {
      {"an application-modal dialog, then the window", Qt::ApplicationModal, true, true},
      {"the window, then an application-modal dialog", Qt::ApplicationModal, false, true},
      {"the window, then a box modal to the main window", Qt::WindowModal, false, true},
      {"a window that is not modal", Qt::NonModal, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnTopDesk desk;
    QMessageBox box(QMessageBox::Information, "提示", "查询时间不合法！", QMessageBox::Ok, &desk.main);
    box.setWindowModality(c.modality);
    RaiseCount raises(&box);
    if (c.dialogFirst) box.show();
    desk.top.show();
    if (!c.dialogFirst) box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    if (c.lifted) EXPECT_TRUE(QTest::qWaitFor([&] { return raises.count > 0; }));
    QApplication::processEvents();
    EXPECT_EQ(raises.count > 0, c.lifted);
    EXPECT_EQ(StaysOnTop(&box), c.lifted);
    EXPECT_TRUE(StaysOnTop(&desk.top));
    EXPECT_TRUE(desk.top.isVisible());

    QPushButton* ok = qobject_cast<QPushButton*>(box.button(QMessageBox::Ok));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(box.windowHandle(), Qt::LeftButton, {}, ok->mapTo(&box, ok->rect().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); })) << "the box took no click";
    EXPECT_FALSE(StaysOnTop(&box));
    EXPECT_TRUE(StaysOnTop(&desk.top));
  }
}

// A dialog still open when the window goes no longer stays on top; shown
// again, the window lifts it again.
TEST(WindowPlacement, ADialogLeftOpenIsAsItWasOnceTheWindowHides) {
  OnTopDesk desk;
  QDialog dialog;
  dialog.setWindowModality(Qt::ApplicationModal);
  RaiseCount raises(&dialog);
  dialog.show();
  desk.top.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return raises.count > 0; }));
  ASSERT_TRUE(StaysOnTop(&dialog));
  desk.top.hide();
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(dialog.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(dialog.isVisible());
  const int before = raises.count;
  desk.top.show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return raises.count > before; }));
  EXPECT_TRUE(StaysOnTop(&dialog));
}

// A dialog that stays on top of its own accord is raised over the window
// like the others, and keeps staying on top: when it hides and shows again
// while the window shows, and once the window hides.
TEST(WindowPlacement, ADialogThatStaysOnTopOfItsOwnKeepsIt) {
  for (const bool dialogFirst : {true, false}) {
    SCOPED_TRACE(dialogFirst ? "the dialog, then the window" : "the window, then the dialog");
    OnTopDesk desk;
    QDialog dialog;
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    dialog.setWindowModality(Qt::ApplicationModal);
    RaiseCount raises(&dialog);
    if (dialogFirst) dialog.show();
    desk.top.show();
    if (!dialogFirst) dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(QTest::qWaitFor([&] { return raises.count > 0; })) << "not raised over the window";
    EXPECT_TRUE(StaysOnTop(&dialog));
    dialog.hide();
    EXPECT_TRUE(StaysOnTop(&dialog)) << "hidden while the window shows";
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    desk.top.hide();
    EXPECT_TRUE(StaysOnTop(&dialog)) << "once the window hid";
    EXPECT_TRUE(dialog.isVisible());
  }
}

}  // namespace
