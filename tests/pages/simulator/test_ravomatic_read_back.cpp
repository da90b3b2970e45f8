// Read-back of signal cards into the log: the digital inputs, read after the
// cards' one-second measurement while the window stays live, and the charge
// voltages; each with its query switch opened and closed again.
#include <algorithm>
#include <future>
#include <vector>

#include "ravomatic_fixture.h"

#pragma push_macro("slots")
#undef slots
#include "devicelib/src/frame.h"
#pragma pop_macro("slots")

namespace {

using namespace ravotest;

constexpr std::uint8_t kDigitSwitch = 0x1C, kDigitMonitor = 0x16, kChargeSwitch = 0x1D, kChargeVoltage = 0x2E;

// A query switch that answers `result` and, once opened, drops the
// connection at the next request: the read after it fails at once.
rackemu::Handler SwitchThen(rackemu::RackEmulator* rack, std::uint8_t result, bool dropNext) {
  return [rack, result, dropNext](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    if (dropNext && req.Payload()[0] == 1) rack->faults().closeOnNextRequest = true;
    rackemu::Reply(req, out, {result});
  };
}

class ReadBackTest : public PageTest {
 public:
  // The commands the rack received, with the switch requests' on byte.
  std::vector<int> Sequence() {
    std::vector<int> out;
    for (const rackemu::Bytes& f : rack->Received()) {
      out.push_back(f.at(1));
      if ((f.at(1) == kDigitSwitch || f.at(1) == kChargeSwitch) && f.size() > 5) out.push_back(f.at(4));
    }
    return out;
  }
};

TEST_F(ReadBackTest, DigitalInputsAreReadAfterTheMeasurementWithoutBlocking) {
  StartRack({kNone, kNone, kDigital});
  rack->model().With([](rackemu::RackModel& m) {
    DigitalCardOf(m, 2).inputs[0] = {1000, 50, 0};
    DigitalCardOf(m, 2).inputs[7] = {7, 8, 0};
    return 0;
  });
  Connect();
  rack->ClearReceived();
  log->lines.clear();
  // A button that starts the read is held until the read is over. The
  // rack holds its answer to the reading until the test has looked (a busy
  // machine may run the event loop late, after the cards' second of
  // measuring, when the reading may have gone out).
  std::promise<void> looked;
  HoldUntil(kDigitMonitor, looked.get_future().share());
  QPushButton button;
  QObject::connect(&button, &QPushButton::clicked, page.get(), &Ravomatic::Slot_GetDigitInputInfo);
  button.click();
  ASSERT_TRUE(log->WaitForLine("查询开关打开"));
  EXPECT_EQ(log->lines, QStringList{"数字量板卡输入通道信息查询开关打开成功"});
  EXPECT_FALSE(button.isEnabled());
  page->Slot_GetDigitInputInfo();  // a second run meanwhile does nothing
  const std::vector<int> meanwhile = Sequence();
  ASSERT_GE(meanwhile.size(), 2u);
  EXPECT_EQ(std::vector<int>(meanwhile.begin(), meanwhile.begin() + 2), (std::vector<int>{kDigitSwitch, 1}));
  EXPECT_EQ(std::count(meanwhile.begin(), meanwhile.end(), int(kDigitSwitch)), 1) << "the switch went again";
  looked.set_value();

  ASSERT_TRUE(log->WaitForLine("查询开关关闭"));
  QString expected = "查询到数字量板卡输入通道信息\n槽：2\n\t通道1  频率：1000\t占空比：50\n";
  for (int k = 2; k <= 7; ++k) expected += QString("\t通道%1  频率：0\t占空比：0\n").arg(k);
  expected += "\t通道8  频率：7\t占空比：8\n";
  EXPECT_EQ(log->lines, (QStringList{"数字量板卡输入通道信息查询开关打开成功", expected,
                                     "数字量板卡输入通道信息查询开关关闭成功"}));
  EXPECT_EQ(Sequence(), (std::vector<int>{kDigitSwitch, 1, kDigitMonitor, kDigitSwitch, 0}));
  EXPECT_TRUE(button.isEnabled());
}

// The page goes while the cards measure: nothing is read for it any more,
// but the query switch is closed on its connection before that closes (the
// switch stayed open). A busy machine may run the event loop late, after the
// second of measuring: then the reading (which the rack holds until the page
// is gone) comes first, and the close all the same.
TEST_F(ReadBackTest, ThePageGoingWhileTheCardsMeasureStillClosesTheSwitch) {
  ConnectTo({kNone, kNone, kDigital});
  std::promise<void> gone;
  HoldUntil(kDigitMonitor, gone.get_future().share());
  page->Slot_GetDigitInputInfo();
  ASSERT_TRUE(log->WaitForLine("查询开关打开成功"));
  log.reset();
  page.reset();
  gone.set_value();
  ASSERT_TRUE(rack->WaitForClients(0, std::chrono::seconds(10))) << "the connection stayed open";
  const std::vector<int> sequence = Sequence();
  ASSERT_GE(sequence.size(), 4u);
  EXPECT_EQ(std::vector<int>(sequence.begin(), sequence.begin() + 2), (std::vector<int>{kDigitSwitch, 1}));
  EXPECT_EQ(std::vector<int>(sequence.end() - 2, sequence.end()), (std::vector<int>{kDigitSwitch, 0}))
      << "the switch was left open";
  EXPECT_LE(sequence.size(), 5u);
}

// The page goes while the rack has not yet answered the switch's opening:
// the read-back holds the connection open (the page's going would close it
// at once), so the opening's answer still arrives and the switch is closed
// again; only then does the connection close.
TEST_F(ReadBackTest, ThePageGoingBeforeTheSwitchAnswersStillClosesIt) {
  ConnectTo({kNone, kNone, kDigital});
  std::promise<void> gone;
  HoldUntil(kDigitSwitch, gone.get_future().share());
  page->Slot_GetDigitInputInfo();
  ASSERT_TRUE(rack->WaitForFrames(kDigitSwitch, 1, std::chrono::seconds(5)));
  log.reset();
  page.reset();
  gone.set_value();
  ASSERT_TRUE(rack->WaitForClients(0, std::chrono::seconds(10))) << "the connection stayed open";
  EXPECT_EQ(Sequence(), (std::vector<int>{kDigitSwitch, 1, kDigitSwitch, 0})) << "the switch was left open";
}

TEST_F(ReadBackTest, DigitalReadFailuresAreLoggedStepByStep) {
  struct Row {
    const char* what;
    std::array<std::uint8_t, 8> cards;
    std::uint8_t switchResult;
    bool dropAfterOpen;
    QStringList startsOfLines;
    std::vector<int> sequence;
  };
  const Row rows[] = {
      {"the switch does not open",
       {kDigital},
       1,
       false,
       {"数字量板卡输入通道信息查询开关打开失败，返回值：0，配置结果：1"},
       {kDigitSwitch, 1}},
      {"no digital card",
       {kPower},
       0,
       false,
       {"数字量板卡输入通道信息查询开关打开成功", "未查询到数字量板卡输入通道信息，返回值：0",
        "数字量板卡输入通道信息查询开关关闭成功"},
       {kDigitSwitch, 1, kDigitMonitor, kDigitSwitch, 0}},
      {"the read fails and the close is still tried",
       {kDigital},
       0,
       true,
       {"数字量板卡输入通道信息查询开关打开成功", "查询数字量板卡输入通道信息失败，返回值：-",
        "数字量板卡输入通道信息查询开关关闭失败，返回值：-"},
       {kDigitSwitch, 1, kDigitMonitor}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    ConnectTo(r.cards);
    rack->SetHandler(kDigitSwitch, SwitchThen(rack.get(), r.switchResult, r.dropAfterOpen));
    page->Slot_GetDigitInputInfo();
    ASSERT_TRUE(WaitIdle()) << log->Joined().toStdString();
    ASSERT_EQ(log->lines.size(), r.startsOfLines.size()) << log->Joined().toStdString();
    for (int i = 0; i < r.startsOfLines.size(); ++i)
      EXPECT_TRUE(log->lines[i].startsWith(r.startsOfLines[i])) << log->lines[i].toStdString();
    EXPECT_EQ(Sequence(), r.sequence);
  }
}

TEST_F(ReadBackTest, ChargeVoltagesAreLoggedOnOneLine) {
  StartRack({kCharge, kCharge});
  rack->model().With([](rackemu::RackModel& m) {
    ChargeCardOf(m, 0).voltage = 3300;
    ChargeCardOf(m, 1).voltage = 3310;
    return 0;
  });
  Connect();
  rack->ClearReceived();
  log->lines.clear();
  page->Slot_ChargeReadVoltage();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(log->lines, (QStringList{"充放电信号模拟板卡电压回读开关打开成功，返回值：0，配置结果：0",
                                     "查询到充放电信号模拟板卡电压回读信息，返回值：2槽：0，电压：3300槽：1，电压：3310",
                                     "充放电信号模拟板卡电压回读开关关闭成功，返回值：0，配置结果：0"}));
  EXPECT_EQ(Sequence(), (std::vector<int>{kChargeSwitch, 1, kChargeVoltage, kChargeSwitch, 0}));

  // A reply of nine items: the page holds eight. The slot byte reads signed.
  rack->SetHandler(kChargeVoltage, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    kv::FrameBuilder b(req.Command());
    b.U8(9);
    for (int i = 0; i < 9; ++i) b.U8(i == 0 ? 0xFF : std::uint8_t(i)).U32(i == 0 ? 0xFFFFFFFFu : 100u + i);
    out.push_back(b.Finish());
  });
  log->lines.clear();
  page->Slot_ChargeReadVoltage();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(log->lines.size(), 3);
  EXPECT_TRUE(log->lines[1].startsWith("查询到充放电信号模拟板卡电压回读信息，返回值：8槽：-1，电压：-1槽：1，电压：101"));
  EXPECT_EQ(log->lines[1].count("槽："), 8);

  struct Row {
    const char* what;
    std::uint8_t switchResult;
    bool dropAfterOpen;
    QStringList startsOfLines;
    std::vector<int> sequence;
  };
  const Row rows[] = {
      {"the switch does not open", 2, false, {"充放电信号模拟板卡电压回读开关打开失败，返回值：0，配置结果：2"}, {kChargeSwitch, 1}},
      {"a failed read leaves the switch open",
       0,
       true,
       {"充放电信号模拟板卡电压回读开关打开成功，返回值：0，配置结果：0", "充放电信号模拟板卡电压信息回读失败，返回值：-"},
       {kChargeSwitch, 1, kChargeVoltage}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    rack->SetHandler(kChargeSwitch, SwitchThen(rack.get(), r.switchResult, r.dropAfterOpen));
    rack->ClearReceived();
    log->lines.clear();
    page->Slot_ChargeReadVoltage();
    ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(log->lines.size(), r.startsOfLines.size()) << log->Joined().toStdString();
    for (int i = 0; i < r.startsOfLines.size(); ++i)
      EXPECT_TRUE(log->lines[i].startsWith(r.startsOfLines[i])) << log->lines[i].toStdString();
    EXPECT_EQ(Sequence(), r.sequence);
  }
}

}  // namespace
