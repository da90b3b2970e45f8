// The relay page: the switch requests for the chosen slots and relays, the
// stop at the first failing relay, the select-all boxes, and the relay
// states read back into the rack view.
#include <QLabel>

#include <tuple>
#include <vector>

#include "ravomatic_fixture.h"

#pragma push_macro("slots")
#undef slots
#include "devicelib/src/frame.h"
#pragma pop_macro("slots")

namespace {

using namespace ravotest;

constexpr std::uint8_t kSwitch = 0x14, kStates = 0x26;

using Request = std::tuple<int, int, int>;  // slot mask, relay, state

class RelayTest : public PageTest {
 public:
  std::vector<Request> Sent() {
    std::vector<Request> out;
    for (const rackemu::Bytes& p : Payloads(kSwitch)) out.emplace_back(p.at(0), p.at(1), p.at(2));
    return out;
  }
  void Choose(const std::vector<int>& slotNumbers, const std::vector<int>& relays, int state) {
    for (QCheckBox* b : page->findChildren<QCheckBox*>()) b->setChecked(false);
    for (int s : slotNumbers) Tick(QString("checkBox_relaySlot%1").arg(s).toLatin1());
    for (int r : relays) Tick(QString("checkBox_relayChannel%1").arg(r).toLatin1());
    PageTest::Choose("comboBox_relayStatus", state);
  }
  // What the rack view shows of relay k in slot index i.
  bool ShownOn(int index, int relay) {
    QLabel* l = SlotWidget(index)->findChild<QLabel*>(QString("label_%1").arg(relay));
    return l && l->palette().color(QPalette::Window) == QColor(Qt::green);
  }
  bool RackOn(int index, int relay) {
    return rack->model().With([&](rackemu::RackModel& m) { return RelayCardOf(m, index)[size_t(relay - 1)] != 0; });
  }
};

TEST_F(RelayTest, ChosenRelaysAreSwitchedAndReadBack) {
  ConnectTo({kRelay, kResistance, kRelay});
  std::vector<int> all;
  for (int r = 1; r <= 32; ++r) all.push_back(r);
  struct Row {
    const char* what;
    std::vector<int> slotNumbers, relays;
    int state;
    std::vector<Request> sent;
  };
  const Row rows[] = {
      {"one relay on two cards", {1, 3}, {5}, 1, {{0x05, 5, 1}}},
      {"all 32 in one request", {3}, all, 1, {{0x04, 255, 1}}},
      {"three relays, off", {3}, {2, 9, 30}, 0, {{0x04, 2, 0}, {0x04, 9, 0}, {0x04, 30, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    rack->ClearReceived();
    log->lines.clear();
    Choose(r.slotNumbers, r.relays, r.state);
    Click("pushButton_relayConfig");
    EXPECT_EQ(Sent(), r.sent);
    EXPECT_EQ(log->lines, QStringList{"发送继电器卡配置命令"});
    EXPECT_EQ(rack->ReceivedCommand(kStates).size(), 1u) << "the rack view is refreshed once";
  }
  // Slot 3 went all on, then 2, 9 and 30 off; slot 1 has only relay 5 on.
  for (int relay : {1, 5, 9, 31}) {
    SCOPED_TRACE(relay);
    EXPECT_EQ(RackOn(2, relay), relay != 9);
    EXPECT_EQ(ShownOn(2, relay), relay != 9);
    EXPECT_EQ(ShownOn(0, relay), relay == 5);
  }
  EXPECT_FALSE(ShownOn(2, 30));
}

TEST_F(RelayTest, TheFirstFailingRelayStopsTheRequests) {
  ConnectTo({kRelay});
  // The rack answers relay 9 with result 7; others are switched as usual.
  rack->SetHandler(kSwitch, [](rackemu::RackModel& m, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    const std::uint8_t* p = req.Payload();
    if (p[1] != 9) RelayCardOf(m, 0)[p[1] - 1u] = p[2];
    out.push_back(kv::FrameBuilder(req.Command()).U8(p[0]).U8(p[1]).U8(p[2]).U32(p[1] == 9 ? 7 : 0).Finish());
  });
  Choose({1}, {2, 9, 30}, 1);
  Click("pushButton_relayConfig");
  EXPECT_EQ(Sent(), (std::vector<Request>{{0x01, 2, 1}, {0x01, 9, 1}}));
  EXPECT_EQ(log->lines, (QStringList{"发送继电器卡配置命令", "继电器卡第9号通道配置失败"}));
  EXPECT_TRUE(rack->ReceivedCommand(kStates).empty()) << "no refresh after a failure";
  EXPECT_TRUE(RackOn(0, 2));
  EXPECT_FALSE(ShownOn(0, 2));

  // All 32 at once fails as one; without a connection the transport says why.
  std::vector<int> all;
  for (int r = 1; r <= 32; ++r) all.push_back(r);
  struct Row {
    bool connected;
    QStringList logged;
  };
  // A rack result without a text of its own logs only the failure line.
  for (const Row& r : {Row{true, {"发送继电器卡配置命令", "继电器卡配置失败"}},
                       Row{false, {"发送继电器卡配置命令", "继电器卡配置失败", "网络故障"}}}) {
    SCOPED_TRACE(r.connected);
    if (!r.connected) Click("pushButton_disconnect");
    rack->SetHandler(kSwitch, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
      const std::uint8_t* p = req.Payload();
      out.push_back(kv::FrameBuilder(req.Command()).U8(p[0]).U8(p[1]).U8(p[2]).U32(p[1] == 255 ? 3 : 0).Finish());
    });
    log->lines.clear();
    Choose({1}, all, 0);
    Click("pushButton_relayConfig");
    EXPECT_EQ(log->lines, r.logged);
  }
}

TEST_F(RelayTest, NothingChosenSendsNothingAndSelectAllSkipsOtherCards) {
  ConnectTo({kRelay, kPower, kRelay});
  struct Row {
    std::vector<int> slotNumbers, relays;
    const char* why;
  };
  for (const Row& r : {Row{{}, {1}, "未选择插槽"}, Row{{1}, {}, "未选择通道"}}) {
    log->lines.clear();
    Choose(r.slotNumbers, r.relays, 1);
    Click("pushButton_relayConfig");
    EXPECT_EQ(log->lines, (QStringList{"请检查所有设置", r.why}));
  }
  EXPECT_TRUE(rack->ReceivedCommand(kSwitch).empty());

  Choose({}, {}, 0);
  W<QCheckBox>("checkBox_relaySlotAll")->click();
  W<QCheckBox>("checkBox_relayChannelAll")->click();
  EXPECT_EQ(page->RelaySlotMask(), 0x05);
  EXPECT_EQ(page->SelectedRelays().size(), 32);
  EXPECT_EQ(page->SelectedRelays().first(), 1);
  EXPECT_EQ(page->SelectedRelays().last(), 32);
  W<QCheckBox>("checkBox_relayChannelAll")->click();
  EXPECT_TRUE(page->SelectedRelays().isEmpty());
}

// The read-back skips what names no relay widget: an item for a slot that
// shows a resistance card, and one whose slot byte lies beyond the rack.
TEST_F(RelayTest, ReadBackSkipsItemsOfOtherWidgets) {
  ConnectTo({kRelay, kResistance});
  rack->SetHandler(kStates, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    kv::FrameBuilder b(req.Command());
    b.U8(3);
    for (std::uint8_t slot : {1, 8, 0}) {
      b.U8(slot);
      for (int k = 0; k < 32; ++k) b.U8(k == 6 ? 1 : 0);
    }
    out.push_back(b.Finish());
  });
  page->Slot_UpgradeCardInformation();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(ShownOn(0, 7));
  EXPECT_FALSE(ShownOn(0, 6));
  EXPECT_TRUE(log->lines.isEmpty()) << log->Joined().toStdString();
}

}  // namespace
