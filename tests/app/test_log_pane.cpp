// The log panes of the main window and of kvtool-page follow their newest
// line while the user leaves them at the end: also when the pane gets
// smaller or is laid out after its lines came. A user who scrolled up stays
// where they scrolled to until they scroll back to the end.
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>

#include "app/KVTool.h"
#include "app/LogPane.h"
#include "app/PageHost.h"
#include "tests/app/kvtool_test_peer.h"
#include "tests/support/qt_page_test.h"

namespace {

// Whether the pane is at its end, with the bottom of its last line inside
// the viewport (a few pixels short of the end still show the line, but a
// pane left there stopped following).
bool ShowsLastLine(QTextEdit* pane) {
  const QScrollBar* bar = pane->verticalScrollBar();
  const QTextBlock last = pane->document()->lastBlock();
  const QRectF r = pane->document()->documentLayout()->blockBoundingRect(last).translated(0, -bar->value());
  return bar->value() == bar->maximum() && r.bottom() > 0 && r.bottom() <= pane->viewport()->height() + 1;
}

// The same, once the line logged last has come in (lines come into a pane
// at the next turn of the event loop).
bool ShowsLastLine(QTextEdit* pane, const QString& logged) {
  return pane->document()->lastBlock().text().endsWith("->: " + logged) && ShowsLastLine(pane);
}

// A line that wraps in the narrow panes below; returns it.
QString Log(QTextEdit* pane, int i) {
  const QString line = QString("line %1 the rack answered the request with a refusal").arg(i);
  kvlog::AppendLine(pane, line);
  return line;
}

void WheelOn(QTextEdit* pane, int delta) {
  QWidget* w = pane->viewport();
  const QPointF at = QRectF(w->rect()).center();
  QWheelEvent wheel(at, w->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &wheel);
}

// A log pane at a size of its own inside a window: resizing the pane is
// what a splitter or a window's layout does to it.
struct PaneWindow {
  PaneWindow() {
    pane = new QTextEdit(&window);
    pane->setReadOnly(true);
    kvlog::SetUpPane(pane);
    window.resize(400, 300);
  }
  bool Show(const QSize& paneSize) {
    pane->setGeometry(QRect(QPoint(0, 0), paneSize));
    window.show();
    return QTest::qWaitForWindowExposed(&window);
  }
  int Value() const { return pane->verticalScrollBar()->value(); }
  int Maximum() const { return pane->verticalScrollBar()->maximum(); }

  QWidget window;
  QTextEdit* pane;
};

// Four lines in 99 px, then the pane gets smaller: its range grows with no
// new line, and the view follows to the end.
TEST(LogPane, AShrinkingPaneStillShowsItsLastLine) {
  const QSize shrunk[] = {{260, 71}, {180, 99}, {180, 71}};
  for (const QSize& to : shrunk) {
    SCOPED_TRACE(QString("%1x%2").arg(to.width()).arg(to.height()).toStdString());
    PaneWindow w;
    ASSERT_TRUE(w.Show({260, 99}));
    QString last;
    for (int i = 0; i < 4; ++i) last = Log(w.pane, i);
    ASSERT_TRUE(kvtest::WaitFor([&] { return ShowsLastLine(w.pane, last); }));
    const int before = w.Maximum();
    w.pane->resize(to);
    ASSERT_TRUE(kvtest::WaitFor([&] { return w.Maximum() > before; })) << "the range did not grow";
    EXPECT_TRUE(kvtest::WaitFor([&] { return ShowsLastLine(w.pane); }))
        << "position " << w.Value() << " of " << w.Maximum();
  }
}

// Lines that arrive while the pane is not laid out yet (a page logs as it
// is built, before its window shows) are followed once it shows.
TEST(LogPane, LinesBeforeThePaneShowsAreFollowedOnceItShows) {
  for (const int lines : {4, 40}) {
    SCOPED_TRACE(lines);
    PaneWindow w;
    QString last;
    for (int i = 0; i < lines; ++i) last = Log(w.pane, i);
    ASSERT_TRUE(w.Show({260, 71}));
    EXPECT_TRUE(kvtest::WaitFor([&] { return ShowsLastLine(w.pane, last); }))
        << "position " << w.Value() << " of " << w.Maximum();
    ASSERT_GT(w.Maximum(), 0);
    last = Log(w.pane, lines);
    EXPECT_TRUE(kvtest::WaitFor([&] { return ShowsLastLine(w.pane, last); }))
        << "the next line: position " << w.Value() << " of " << w.Maximum();
  }
}

// How a user scrolls up a pane that shows its end.
const struct {
  const char* how;
  std::function<void(QTextEdit*)> scroll;
} kScrollsUp[] = {
    {"page up key", [](QTextEdit* p) { QTest::keyClick(p, Qt::Key_PageUp); }},
    {"home key", [](QTextEdit* p) { QTest::keyClick(p, Qt::Key_Home); }},
    {"wheel", [](QTextEdit* p) { WheelOn(p, 120); }},
    {"scroll bar track", [](QTextEdit* p) { p->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub); }},
};

// A pane of 20 lines, scrolled up by the user.
void ScrollUp(PaneWindow& w, const std::function<void(QTextEdit*)>& scroll) {
  ASSERT_TRUE(w.Show({260, 99}));
  QString last;
  for (int i = 0; i < 20; ++i) last = Log(w.pane, i);
  ASSERT_TRUE(kvtest::WaitFor([&] { return ShowsLastLine(w.pane, last); }));
  scroll(w.pane);
  ASSERT_LT(w.Value(), w.Maximum()) << "not scrolled up";
}

TEST(LogPane, AUserWhoScrolledUpStaysThereThroughNewLinesAndResizes) {
  for (const auto& up : kScrollsUp) {
    SCOPED_TRACE(up.how);
    PaneWindow w;
    ScrollUp(w, up.scroll);
    if (HasFatalFailure()) return;
    const int at = w.Value();
    QString last;
    for (int i = 20; i < 25; ++i) last = Log(w.pane, i);
    ASSERT_TRUE(kvtest::WaitFor([&] { return w.pane->document()->lastBlock().text().endsWith(last); }));
    EXPECT_EQ(w.Value(), at) << "pulled by new lines";
    EXPECT_FALSE(ShowsLastLine(w.pane));
    // Smaller, then a little larger, never large enough for the end.
    for (const QSize& size : {QSize(260, 71), QSize(260, 110)}) {
      w.pane->resize(size);
      QApplication::processEvents();
      EXPECT_EQ(w.Value(), at) << "pulled by a resize to " << size.height();
      EXPECT_FALSE(ShowsLastLine(w.pane));
    }
  }
}

// Back at the end, the pane follows again: new lines, then a smaller pane.
// Emptying it ("清除Log") leaves nothing scrolled away either.
TEST(LogPane, BackAtTheEndThePaneFollowsAgain) {
  const struct {
    const char* how;
    std::function<void(QTextEdit*)> scroll;
  } backs[] = {
      {"end key", [](QTextEdit* p) { QTest::keyClick(p, Qt::Key_End); }},
      {"wheel",
       [](QTextEdit* p) {
         for (int i = 0; i < 100 && p->verticalScrollBar()->value() < p->verticalScrollBar()->maximum(); ++i)
           WheelOn(p, -120);
       }},
      {"scroll bar dragged to the bottom",
       [](QTextEdit* p) {
         QScrollBar* bar = p->verticalScrollBar();
         bar->setSliderDown(true);
         bar->setSliderPosition(bar->maximum());
         bar->setSliderDown(false);
       }},
      {"cleared", [](QTextEdit* p) { p->clear(); }},
  };
  for (const auto& back : backs) {
    SCOPED_TRACE(back.how);
    PaneWindow w;
    ScrollUp(w, kScrollsUp[0].scroll);
    if (HasFatalFailure()) return;
    back.scroll(w.pane);
    QString last;
    for (int i = 0; i < 25; ++i) last = Log(w.pane, 100 + i);
    EXPECT_TRUE(kvtest::WaitFor([&] { return ShowsLastLine(w.pane, last); })) << "new lines";
    w.pane->resize(180, 71);
    EXPECT_TRUE(kvtest::WaitFor([&] { return ShowsLastLine(w.pane); })) << "smaller pane";
  }
}

// The main window: lines logged before it shows, then the divider dragged
// to make the log smaller.
TEST(LogPane, TheMainWindowsLogFollowsItsEnd) {
  KVTool w;
  Ui::RavomaticClass& form = KVToolTestPeer::Form(w);
  QTextEdit* pane = form.textEdit;
  for (int i = 0; i < 30; ++i) w.Slot_SetTextLog(QString("line %1").arg(i));
  w.resize(1366, 768);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_TRUE(kvtest::WaitFor([&] { return ShowsLastLine(pane, "line 29"); })) << "shown";
  // A larger log that shows all, more lines, then a smaller one.
  form.splitter->setSizes({200, 500});
  for (int i = 30; i < 60; ++i) w.Slot_SetTextLog(QString("line %1").arg(i));
  EXPECT_TRUE(kvtest::WaitFor([&] { return ShowsLastLine(pane, "line 59"); })) << "larger";
  form.splitter->setSizes({600, 100});
  ASSERT_TRUE(kvtest::WaitFor([&] { return pane->height() < 200; }));
  EXPECT_TRUE(kvtest::WaitFor([&] { return ShowsLastLine(pane); })) << "smaller";
}

// kvtool-page splits anew on every resize of its window: a lower window
// makes the log smaller.
TEST(LogPane, ThePageHostsLogFollowsItsEnd) {
  PageHost host("dual");
  QTextEdit* pane = host.LogPane();
  for (int i = 0; i < 30; ++i) host.Slot_SetTextLog(QString("line %1").arg(i));
  host.resize(1366, 1000);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  EXPECT_TRUE(kvtest::WaitFor([&] { return ShowsLastLine(pane, "line 29"); })) << "shown";
  const int tall = pane->height();
  host.resize(1366, 800);
  ASSERT_TRUE(kvtest::WaitFor([&] { return pane->height() < tall; }));
  EXPECT_TRUE(kvtest::WaitFor([&] { return ShowsLastLine(pane); })) << "lower window";
}

}  // namespace
