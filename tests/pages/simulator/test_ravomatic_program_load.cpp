// The programmable-load page: the pulse settings sent to the chosen slots and
// shown in the load widgets and the pulse view, the fields' checks, and the
// start/stop button whose caption is the load's state.
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include <vector>

#include "widgets/CPulseView.h"
#include "widgets/ProgramLoadWidget.h"
#include "ravomatic_fixture.h"

#pragma push_macro("slots")
#undef slots
#include "devicelib/src/frame.h"
#pragma pop_macro("slots")

namespace {

using namespace ravotest;

// Command bytes of the two load requests under test: the pulse settings and the start/stop state.
// Payloads() picks the matching requests out of what the rack received.
constexpr std::uint8_t kPulse = 0x60, kState = 0x61;

// Helpers that read both ends of a request: the page's widgets on one side, the emulated rack's
// model and received payloads on the other. A test drives the page, then checks that the two
// agree.
class ProgramLoadTest : public PageTest {
 public:
  // The index counts slots from 0, while the checkbox names count from 1. The cast gives null for
  // a slot showing another kind of widget, and Field() dereferences the result unchecked, so pass
  // load-card slots only.
  ProgramLoadWidget* Load(int index) { return qobject_cast<ProgramLoadWidget*>(SlotWidget(index)); }
  QString Field(int index, const char* name) { return Load(index)->findChild<QLineEdit*>(name)->text(); }
  // Returns the slot's first channel by value, so checks made later do not touch the model outside
  // With().
  rackemu::ProgramLoadChannel Channel(int slot) {
    return rack->model().With([&](rackemu::RackModel& m) { return ProgramLoadChannelOf(m, slot, 0); });
  }
  QString Caption() { return W<QPushButton>("pushButton_ProgramLoadStart")->text(); }
  // The channel bits of the slot block of a load request (one byte per slot).
  std::vector<int> ChannelBits(const rackemu::Bytes& payload) {
    std::vector<int> bits;
    // Byte 0 comes before the slot block, so slot i sits at byte 1 + i. The mask keeps the low
    // four bits; at() throws on a payload that is too short.
    for (int i = 0; i < 8; ++i) bits.push_back(payload.at(size_t(1 + i)) & 0x0F);
    return bits;
  }
};

TEST_F(ProgramLoadTest, TheFormsPulseGoesToTheChosenSlotsAndIsShown) {
  ConnectTo({kLoad, kLoad, kPower, kLoad});
  Tick("checkBox_ProgramLoadSlot1");
  Tick("checkBox_ProgramLoadSlot2");
  EXPECT_EQ(page->LoadSlotMask(), 0x03);
  EXPECT_EQ(page->LoadChannelMask(), 1);
  Click("pushButton_ProgramLoadConfig");
  EXPECT_EQ(log->lines, QStringList{"可编程负载板脉冲参数配置成功"});
  ASSERT_EQ(Payloads(kPulse).size(), 1u);
  // One leading byte and eight slot bytes put the first 32-bit value at offset 9; the other four
  // follow at 13, 17, 21 and 25.
  const rackemu::Bytes p = Payloads(kPulse)[0];
  // Channel 1 alone gives a page mask of 1, but the slot's low four bits read 9 (binary 1001) on
  // the wire.
  EXPECT_EQ(ChannelBits(p), (std::vector<int>{9, 9, 0, 0, 0, 0, 0, 0}));
  // On the wire: high and low amplitude, high time, period, duration.
  EXPECT_EQ(kv::ReadU32(&p.at(9)), 120u);
  EXPECT_EQ(kv::ReadU32(&p.at(13)), 5u);
  EXPECT_EQ(kv::ReadU32(&p.at(17)), 3u);
  EXPECT_EQ(kv::ReadU32(&p.at(21)), 10u);
  EXPECT_EQ(kv::ReadU32(&p.at(25)), 60u);
  for (int slot : {0, 1}) {
    SCOPED_TRACE(slot);
    EXPECT_TRUE(Channel(slot).configured);
    EXPECT_EQ(Channel(slot).period, 10u);
  }
  // Slot index 3 holds a load card too, but its box was not ticked.
  EXPECT_FALSE(Channel(3).configured);

  // Every load widget shows the pulse, ticked or not.
  for (int index : {0, 1, 3}) {
    // Index 2 is left out because it holds the power card.
    SCOPED_TRACE(index);
    EXPECT_EQ(Field(index, "lineEdit_HighExtent"), "120");
    EXPECT_EQ(Field(index, "lineEdit_LowExtent"), "5");
    EXPECT_EQ(Field(index, "lineEdit_Period"), "10");
    EXPECT_EQ(Field(index, "lineEdit_Time"), "3");
  }

  // Two periods: 7 ms low at 5 uA, then 3 ms high at 120 uA.
  CPulseView* view = PulseView();
  EXPECT_TRUE(view->isVisible());
  auto* series = qobject_cast<QtCharts::QLineSeries*>(
      view->findChild<QtCharts::QChartView*>("chartPulseView")->chart()->series().value(0));
  ASSERT_NE(series, nullptr);
  // Equal x values draw the vertical edges. With period 10 and high time 3 the rise falls at 10 -
  // 3 = 7, and at 17 one period later. The point (10, 5) appears twice: it ends the first period
  // and begins the second.
  const QVector<QPointF> expected = {{0, 5},   {7, 5},   {7, 120},  {10, 120}, {10, 5},
                                     {10, 5},  {17, 5},  {17, 120}, {20, 120}, {20, 5}};
  EXPECT_EQ(series->pointsVector(), expected);

  // Channel 1 not ticked: mask 0, and the widgets blank their pulse fields.
  Tick("checkBox_ProgramLoadChannel1", false);
  Click("pushButton_ProgramLoadConfig");
  // The request still goes out with both slots ticked, but each slot byte carries no channel bits.
  EXPECT_EQ(ChannelBits(Payloads(kPulse).at(1)), std::vector<int>(8, 0));
  EXPECT_EQ(Field(0, "lineEdit_HighExtent"), " ");
}

TEST_F(ProgramLoadTest, FieldsAreReadInTheirUnitOrRefused) {
  ConnectTo({kLoad});
  Tick("checkBox_ProgramLoadSlot1");
  struct Row {
    const char* field;
    const char* text;
    const char* refusal;  // nullptr: sent
  };
  // A whole number written with decimals, "12.00", is accepted where "10.5" is refused. 2147483648
  // is one past the upper limit, and the last row sends the limit itself.
  const Row rows[] = {
      {"lineEdit_ProgramLoadPeriod", "10.5", "脉冲周期(ms)不是整数"},
      {"lineEdit_ProgramLoadPeriod", "", "脉冲周期(ms)为空"},
      {"lineEdit_ProgramLoadTime", "abc", "高电平时间(ms)不是整数"},
      {"lineEdit_ProgramLoadExtent", "2147483648", "高电平幅度(uA)须在0到2147483647之间"},
      {"lineEdit_ProgramLoadLowExtent", "-5", "低电平幅度(uA)须在0到2147483647之间"},
      {"lineEdit_ProgramLoadPeriod", "12.00", nullptr},
      {"lineEdit_ProgramLoadExtent", "2147483647", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.field << " = \"" << r.text << "\"");
    rack->ClearReceived();
    log->lines.clear();
    // Every field starts from a valid 10, so a refusal can come only from the field the row
    // changes.
    for (const char* f : {"lineEdit_ProgramLoadPeriod", "lineEdit_ProgramLoadTime", "lineEdit_ProgramLoadExtent",
                          "lineEdit_ProgramLoadLowExtent", "lineEdit_ProgramLoadDuration"})
      SetText(f, "10");
    SetText(r.field, r.text);
    Click("pushButton_ProgramLoadConfig");
    EXPECT_EQ(Payloads(kPulse).size(), r.refusal ? 0u : 1u);
    const QStringList logged =
        r.refusal ? QStringList{"请检查所有设置", r.refusal} : QStringList{"可编程负载板脉冲参数配置成功"};
    EXPECT_EQ(log->lines, logged);
  }
  // The last row reset the period to 10 before sending, so the 12 sent by the row before it is
  // gone.
  EXPECT_EQ(Channel(0).period, 10u);
  EXPECT_EQ(Channel(0).highAmplitude, 2147483647u);
  // The low amplitude refuses a minus sign as it is typed.
  QLineEdit* low = W<QLineEdit>("lineEdit_ProgramLoadLowExtent");
  ASSERT_NE(low->validator(), nullptr);
  QString minus = "-5";
  int pos = 0;
  // validate() takes its text and position by non-const reference, hence the two local variables.
  EXPECT_EQ(low->validator()->validate(minus, pos), QValidator::Invalid);
}

TEST_F(ProgramLoadTest, TheButtonStartsAndStopsAndKeepsItsCaptionOnFailure) {
  ConnectTo({kLoad, kNone, kLoad});
  Tick("checkBox_ProgramLoadSlot1");
  Click("pushButton_ProgramLoadStart");
  EXPECT_EQ(Caption(), "停止");
  EXPECT_TRUE(Channel(0).running);
  EXPECT_TRUE(Load(0)->IsOn(1));
  EXPECT_TRUE(Load(2)->IsOn(1)) << "every load widget follows";
  EXPECT_EQ(Field(0, "lineEdit_mode"), "ENA");
  Click("pushButton_ProgramLoadStart");
  EXPECT_EQ(Caption(), "启动");
  EXPECT_FALSE(Channel(0).running);
  EXPECT_FALSE(Load(0)->IsOn(1));
  EXPECT_EQ(Field(0, "lineEdit_mode"), "DIS");
  EXPECT_EQ(log->lines, (QStringList{"可编程负载板启动成功", "可编程负载板关闭成功"}));
  std::vector<std::uint32_t> states;
  // The state is the 32-bit value right after the slot block: 1 starts, 0 stops.
  for (const rackemu::Bytes& p : Payloads(kState)) states.push_back(kv::ReadU32(&p.at(9)));
  EXPECT_EQ(states, (std::vector<std::uint32_t>{1, 0}));

  // Slot 2 holds no load card: the rack answers 1 and nothing changes.
  struct Row {
    const char* what;
    bool connected;
    QStringList logged;
  };
  const Row rows[] = {
      {"no load card in slot 2", true, {"可编程负载板启动失败，返回值：1"}},
      {"not connected", false, {"可编程负载板启动失败，返回值：-1", "网络故障"}},
  };
  // The rows depend on their order: the second disconnects and nothing connects again.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (!r.connected) Click("pushButton_disconnect");
    Tick("checkBox_ProgramLoadSlot2");
    // Cleared after the disconnect, so that only the start's own lines are compared.
    log->lines.clear();
    Click("pushButton_ProgramLoadStart");
    EXPECT_EQ(log->lines, r.logged);
    EXPECT_EQ(Caption(), "启动");
    EXPECT_FALSE(Load(0)->IsOn(1));
    Click("pushButton_ProgramLoadConfig");
    // The configuration's line follows those of the failed start. value() gives an empty string if
    // it is missing, which fails the comparison instead of reading past the end.
    EXPECT_EQ(log->lines.value(r.logged.size()), r.connected ? "可编程负载板脉冲参数配置失败，返回值：1"
                                                             : "可编程负载板脉冲参数配置失败，返回值：-1");
    EXPECT_FALSE(PulseView()->isVisible());
  }
}

TEST_F(ProgramLoadTest, NoSlotSendsAnEmptyMaskAndSelectAllTicksSlotsAndChannelOne) {
  ConnectTo({kLoad});
  Click("pushButton_ProgramLoadStart");
  ASSERT_EQ(Payloads(kState).size(), 1u);
  // With no slot ticked the request is still sent, all zero, and the caption changes as after any
  // successful start.
  EXPECT_EQ(ChannelBits(Payloads(kState)[0]), std::vector<int>(8, 0));
  EXPECT_EQ(Caption(), "停止");

  W<QCheckBox>("checkBox_ProgramLoadSlotAll")->click();
  // All eight slots are selected although only the first holds a card.
  EXPECT_EQ(page->LoadSlotMask(), 0xFF);
  Tick("checkBox_ProgramLoadChannel2");
  W<QCheckBox>("checkBox_ProgramLoadChannelAll")->click();  // ticked: channel 1 stays ticked
  W<QCheckBox>("checkBox_ProgramLoadChannelAll")->click();
  // The second click unticks channel 1 and the mask drops to 0 with channel 2 still ticked: that
  // box neither follows select-all nor adds a bit to the mask.
  EXPECT_EQ(page->LoadChannelMask(), 0);
  EXPECT_TRUE(W<QCheckBox>("checkBox_ProgramLoadChannel2")->isChecked());
  W<QCheckBox>("checkBox_ProgramLoadSlotAll")->click();
  EXPECT_EQ(page->LoadSlotMask(), 0);
}

}  // namespace
