// The alarm popup: its form, text model, cross-thread show request, the
// delayed update signal and its release together with its owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "pages/simulator/MsgWidget.h"

namespace {

// Finds the label by object name, so the form has to keep the name "label"; the form test checks
// the result for null before using it.
QLabel* LabelOf(MsgWidget& w) { return w.findChild<QLabel*>("label"); }

// Runs the event loop until `done` holds or `ms` pass.
bool WaitFor(const std::function<bool()>& done, int ms = 2000) {
  QElapsedTimer t;
  t.start();
  // The condition is tested before the clock, so one that already holds returns true without
  // running any event, and one met in the last pass still counts.
  while (!done()) {
    if (t.elapsed() > ms) return false;
    // Each pass handles events for at most about 5 ms, so a busy queue cannot keep the deadline
    // from being checked.
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A popup made the way the page makes it: with new and without parent.
struct Popup {
  // The QPointer turns null if the popup is deleted elsewhere, which makes the delete in the
  // destructor a no-op instead of a second deletion.
  QPointer<MsgWidget> w{new MsgWidget()};
  ~Popup() { delete w.data(); }
  MsgWidget* operator->() const { return w.data(); }
};

TEST(MsgWidget, FormIsARedFramelessTopLevelThatDoesNotHoldTheApplication) {
  Popup p;
  EXPECT_EQ(p->objectName(), "MsgWidget");
  EXPECT_EQ(p->size(), QSize(740, 641));
  EXPECT_EQ(p->windowTitle(), "MsgWidget");
  EXPECT_TRUE(p->isWindow());
  EXPECT_TRUE(p->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(p->windowFlags() & Qt::WindowStaysOnTopHint) << "the page adds the hint itself";
  EXPECT_FALSE(p->testAttribute(Qt::WA_QuitOnClose)) << "a shown popup would keep the program alive";
  EXPECT_FALSE(p->isVisible());

  QLabel* label = LabelOf(*p.w);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->parentWidget(), p.w.data());
  EXPECT_EQ(label->styleSheet(), "background-color: rgb(255, 0, 0);");
  EXPECT_EQ(label->font().pointSize(), 16);
  EXPECT_EQ(label->alignment(), Qt::AlignCenter);
  EXPECT_TRUE(label->text().isEmpty());
  auto* layout = qobject_cast<QVBoxLayout*>(p->layout());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->objectName(), "verticalLayout");
  EXPECT_EQ(layout->count(), 1);
  EXPECT_EQ(layout->spacing(), 0);
  EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(layout->sizeConstraint(), QLayout::SetNoConstraint);
}

TEST(MsgWidget, TextModel) {
  using Step = std::function<void(MsgWidget&)>;
  auto append = [](const char* s) { return Step([s](MsgWidget& w) { w.AppendMsg(QString::fromUtf8(s)); }); };
  auto list = [](QStringList l) { return Step([l](MsgWidget& w) { w.SetMsgList(l); }); };
  const Step exitMsg = [](MsgWidget& w) { w.Slot_ExitMsg(); };

  const struct {
    const char* name;
    std::vector<Step> steps;
    QString text;
  } kCases[] = {
      {"first line follows an empty line", {append("A")}, "\nA"},
      {"lines accumulate", {append("A"), append("B")}, "\nA\nB"},
      {"an empty line is still a line", {append("")}, "\n"},
      {"exit empties", {append("A"), exitMsg}, ""},
      {"after exit the next line again follows an empty one", {append("A"), exitMsg, append("C")}, "\nC"},
      {"list: tab, line, line feed each", {list({"A", "B"})}, "\tA\n\tB\n"},
      {"empty list gives empty text", {list({})}, ""},
      {"list replaces what was shown", {append("X"), list({"A"})}, "\tA\n"},
      {"appending after a list keeps it", {list({"A"}), append("B")}, "\tA\n\nB"},
      {"exit on an empty popup", {exitMsg}, ""},
  };
  for (const auto& c : kCases) {
    Popup p;
    // The steps of a case act on one popup, in order. For the list {"A"} followed by B, the list
    // leaves "\tA\n" and the append adds "\nB", so a blank line stands between them: "\tA\n\nB".
    for (const Step& s : c.steps) s(*p.w);
    EXPECT_EQ(LabelOf(*p.w)->text(), c.text) << c.name;
    EXPECT_FALSE(p->isVisible()) << c.name << ": text changes alone never show the popup";
  }
}

TEST(MsgWidget, ExitHidesAndEmptiesAShownPopup) {
  Popup p;
  p->AppendMsg("fan 1 failed");
  p->Slot_Show();
  // Without this check the test for hiding below would also pass on a popup that was never shown.
  ASSERT_TRUE(p->isVisible());
  p->Slot_ExitMsg();
  EXPECT_FALSE(p->isVisible());
  EXPECT_TRUE(LabelOf(*p.w)->text().isEmpty());
}

TEST(MsgWidget, ShowRequestFromAnotherThreadIsQueuedToTheGuiThread) {
  Popup p;
  QThread* shownOn = nullptr;
  // A direct connection runs the lambda on whichever thread emits. An automatic one would be
  // queued to the popup's thread and report the GUI thread even for an emission from the worker.
  QObject::connect(p.w.data(), &MsgWidget::Signal_UpdateCardInformation, p.w.data(),
                   [&] { shownOn = QThread::currentThread(); }, Qt::DirectConnection);

  std::thread worker([&] { emit p->Signal_Show(); });
  // join() runs no Qt events, so a queued show is still pending when the next check looks.
  worker.join();
  // The emission has returned; the show waits for the GUI thread's loop.
  EXPECT_FALSE(p->isVisible()) << "Slot_Show ran on the emitting thread";
  EXPECT_TRUE(WaitFor([&] { return p->isVisible(); })) << "queued show never arrived";
  // The update signal follows the show by a timer, so it needs a wait of its own after the popup
  // is visible.
  EXPECT_TRUE(WaitFor([&] { return shownOn != nullptr; })) << "no update signal after the queued show";
  EXPECT_EQ(shownOn, QThread::currentThread()) << "update signal must come on the GUI thread";

  // On the GUI thread the request runs at once.
  p->hide();
  emit p->Signal_Show();
  EXPECT_TRUE(p->isVisible());
}

TEST(MsgWidget, UpdateSignalComesTenMillisecondsAfterEachShow) {
  Popup p;
  QSignalSpy spy(p.w.data(), &MsgWidget::Signal_UpdateCardInformation);
  QElapsedTimer t;
  // Started before the show, so the measured time covers the whole delay and cannot come out
  // shorter than it.
  t.start();
  p->Slot_Show();
  EXPECT_TRUE(p->isVisible());
  EXPECT_EQ(spy.count(), 0) << "the signal must not come synchronously";
  ASSERT_TRUE(spy.wait(2000)) << "no update signal after show";
  EXPECT_GE(t.elapsed(), 10);
  EXPECT_EQ(spy.count(), 1);

  // Already visible: it stays visible and every show gives one more signal,
  // even two within the 10 ms.
  p->Slot_Show();
  // No events run between the two shows, so both delays are pending together; with the earlier
  // signal the count must reach 1 + 2 = 3.
  p->Slot_Show();
  EXPECT_TRUE(p->isVisible());
  EXPECT_TRUE(WaitFor([&] { return spy.count() >= 3; })) << "got " << spy.count();
  // One more pass gives a surplus signal that is already due the chance to arrive before the exact
  // count is checked.
  QApplication::processEvents();
  EXPECT_EQ(spy.count(), 3);
}

TEST(MsgWidget, PendingUpdateDiesWithThePopup) {
  int updates = 0;
  {
    Popup p;
    // Connected without a context object, so only the popup's destruction ends the connection; the
    // counter is declared outside the block because it must outlive the popup.
    QObject::connect(p.w.data(), &MsgWidget::Signal_UpdateCardInformation, [&] { ++updates; });
    p->Slot_Show();
  }
  QElapsedTimer t;
  // The popup is gone before its 10 ms have been served by the event loop; running the loop for 50
  // ms gives a leftover timer ample time to fire.
  t.start();
  while (t.elapsed() < 50) QApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(updates, 0);
}

TEST(MsgWidget, ClosesAndGoesWithItsOwner) {
  auto* owner = new QObject;
  QPointer<MsgWidget> popup = new MsgWidget();
  popup->CloseWith(owner);
  popup->AppendMsg("over-voltage");
  popup->Slot_Show();
  ASSERT_TRUE(popup->isVisible());

  delete owner;
  // Has to be an assertion that stops the test, since the next line dereferences the pointer.
  ASSERT_FALSE(popup.isNull()) << "deletion must be deferred, not inside the owner's destruction";
  EXPECT_FALSE(popup->isVisible()) << "popup still shown after its page went";
  // Deferred deletions are sent explicitly because no event loop is running here that would return
  // and carry them out.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(popup.isNull()) << "popup outlived its page";
  // Frees the popup if the expectation above failed; otherwise the pointer is null and this does
  // nothing.
  delete popup.data();

  // Without an owner nothing is tied; the popup stays usable.
  Popup p;
  p->CloseWith(nullptr);
  p->Slot_Show();
  EXPECT_TRUE(p->isVisible());
}

}  // namespace
