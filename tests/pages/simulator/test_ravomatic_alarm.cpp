// Alarm reports the rack pushes: their lines in the popup, in order; frames
// that are no report show nothing; the popup opens once, refreshes the card
// status once, and shows again after it was deleted.
#include <QLabel>
#include <QSignalSpy>

#include "pages/simulator/RavomaticAlarm.h"
#include "ravomatic_fixture.h"

namespace {

using namespace ravotest;
using Bytes = std::vector<std::uint8_t>;

class AlarmTest : public PageTest {
 public:
  void SetUp() override {
    PageTest::SetUp();
    ConnectTo({kPower, kRelay});
    // The popup of an earlier case goes now, and with it a card refresh it
    // may still have pending (one made after that case's page was, outlives
    // the page), so each case starts from none.
    CloseAlarmPopup();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AlarmPopupInstance()->Slot_ExitMsg();
  }
  static QString PopupText() { return AlarmPopupInstance()->findChild<QLabel*>("label")->text(); }
  // Waits until the popup shows this text.
  bool WaitForText(const QString& text) {
    return kvtest::WaitFor([&] { return PopupText() == text && AlarmPopupInstance()->isVisible(); });
  }
};

TEST_F(AlarmTest, ReportsBecomeLinesInArrivalOrder) {
  struct Case {
    std::uint8_t type, data;
    const char* line;  // nullptr: no line
  };
  const Case cases[] = {
      {1, 4, "第3个风扇故障"},
      {1, 3, "第0个风扇故障"},
      {2, 0x25, "第2个槽 第5通道过压警告"},
      {3, 0x10, "第1个槽 第0通道过流警告"},
      {4, 0x11, nullptr},
      {1, 8, "第4个风扇故障"},
  };
  QString expected;
  for (const Case& c : cases) {
    rack->Push(rackemu::BuildAlarmReport(c.type, c.data));
    if (c.line) expected += QStringLiteral("\n") + QString::fromUtf8(c.line);
  }
  ASSERT_TRUE(WaitForText(expected)) << PopupText().toStdString();
  EXPECT_TRUE(AlarmPopupInstance()->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(AlarmTest, FramesThatAreNoReportShowNothing) {
  QSignalSpy shows(AlarmPopupInstance(), &MsgWidget::Signal_Show);
  rack->Push(Bytes{0x02, 0x7E, 0x01, 0x00, 0x05, 0x03});            // unknown command
  rack->Push(Bytes{0x02, 0x20, 0x02, 0x00, 0x02, 0x25, 0x03});      // 0x20 without its data byte
  // A report after them shows alone: the two came first and left nothing.
  rack->Push(rackemu::BuildAlarmReport(2, 0x37));
  ASSERT_TRUE(WaitForText("\n第3个槽 第7通道过压警告")) << PopupText().toStdString();
  EXPECT_EQ(shows.count(), 1);
}

TEST_F(AlarmTest, TwoAlarmsShowThePopupOnceAndRefreshOnce) {
  MsgWidget* popup = AlarmPopupInstance();
  QSignalSpy shows(popup, &MsgWidget::Signal_Show);
  QSignalSpy refreshes(&AlarmRelay::Instance(), &AlarmRelay::Signal_UpdateCardInformation);
  rack->ClearReceived();
  rack->Push(rackemu::BuildAlarmReport(1, 1));
  rack->Push(rackemu::BuildAlarmReport(1, 2));
  ASSERT_TRUE(WaitForText("\n第1个风扇故障\n第2个风扇故障")) << PopupText().toStdString();
  EXPECT_EQ(shows.count(), 1);
  ASSERT_TRUE(kvtest::WaitFor([&] { return refreshes.count() >= 1; }));
  // The refresh re-read the cards: one configuration read, and the relay states.
  EXPECT_TRUE(kvtest::WaitFor([&] { return rack->ReceivedCommand(0x26).size() == 1; }));
  EXPECT_EQ(rack->ReceivedCommand(0x22).size(), 1u);

  // Cleared by 退出警告's popup action, the next alarm opens and refreshes again.
  popup->Slot_ExitMsg();
  rack->Push(rackemu::BuildAlarmReport(3, 0x21));
  ASSERT_TRUE(WaitForText("\n第2个槽 第1通道过流警告"));
  EXPECT_EQ(shows.count(), 2);
  EXPECT_TRUE(kvtest::WaitFor([&] { return refreshes.count() == 2; }));
}

TEST_F(AlarmTest, APopupDeletedMeanwhileIsMadeAgainAndShows) {
  QPointer<MsgWidget> old = AlarmPopupInstance();
  CloseAlarmPopup();  // as closing a page shown as a window does
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(old.isNull());
  QSignalSpy refreshes(&AlarmRelay::Instance(), &AlarmRelay::Signal_UpdateCardInformation);
  rack->Push(rackemu::BuildAlarmReport(2, 0x11));
  ASSERT_TRUE(WaitForText("\n第1个槽 第1通道过压警告")) << PopupText().toStdString();
  EXPECT_TRUE(AlarmPopupInstance()->windowFlags() & Qt::WindowStaysOnTopHint);
  // The new popup still asks the page to re-read its cards.
  EXPECT_TRUE(kvtest::WaitFor([&] { return refreshes.count() == 1; }));
  EXPECT_TRUE(kvtest::WaitFor([&] { return rack->ReceivedCommand(0x22).size() == 1; }));
}

}  // namespace
