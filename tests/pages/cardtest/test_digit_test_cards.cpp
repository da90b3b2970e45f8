// The function-card test page as a person uses it: the analog and the
// charge-signal card tabs, against the in-process rack emulator, alone and
// beside a second library connection to the same rack.
#include <QDoubleSpinBox>
#include <QRadioButton>

#include <atomic>
#include <functional>
#include <thread>

#include "digit_test_page.h"
#include "base/Finisher.h"

namespace {

using namespace pagetest;
using namespace std::chrono_literals;
using rackemu::kCardAnalog;
using rackemu::kCardChargeSignal;
using rackemu::kCardDigital;

constexpr char kAddress[] = "127.0.0.17";

class CardsPage : public PageTest {
 protected:
  CardsPage() : PageTest(kAddress) {}
  // Analog cards in slots 1 and 3, charge-signal cards in slots 2 and 5, a digital card in slot 8.
  void StartDefaultRack() {
    StartRack({kCardAnalog, kCardChargeSignal, kCardAnalog, 0, kCardChargeSignal, 0, 0, kCardDigital});
  }
  void ChooseAnalogSlots(std::initializer_list<int> slots) const { ChooseNumbered("checkBox_slot%1", slots); }
  // A set point as a person gives it: box checked, value typed, box as wanted.
  void SetPoint(int k, const char* text, bool takesPart) const {
    Choose(QStringLiteral("checkBox_analyEn%1").arg(k), true);
    Edit(QStringLiteral("lineEdit_analyVal%1").arg(k))->setText(QString::fromUtf8(text));
    Choose(QStringLiteral("checkBox_analyEn%1").arg(k), takesPart);
  }
  QString Fields(const QStringList& names) const {
    QStringList texts;
    for (const QString& n : names) texts << Edit(n)->text();
    return texts.join(QLatin1Char(','));
  }
  QStringList AnalogFields() const {
    QStringList names;
    for (int k = 1; k <= 10; ++k) names << QStringLiteral("lineEdit_vol%1").arg(k);
    return names << "lineEdit_cur1" << "lineEdit_cur2" << "lineEdit_cv1";
  }
  QStringList ChargeFields() const {
    QStringList names;
    for (int n = 1; n <= 8; ++n) names << QStringLiteral("lineEdit_chargeVol%1").arg(n);
    return names;
  }
  // Clicks and waits for the line that ends the operation.
  void ClickAndWait(const char* button, const char* line) {
    log->lines.clear();
    Click(button);
    ASSERT_TRUE(WaitLine(U(line))) << button << ": " << log->Joined().toStdString();
  }
};

// --- analog tab: slots ------------------------------------------------------------------------

TEST_F(CardsPage, SlotBoxesWriteTheHiddenMask) {
  for (const char* hidden : {"lineEdit_analySlot", "label_slotTip", "groupBox_2", "groupBox_4"})
    EXPECT_TRUE(W(hidden)->isHidden()) << hidden;
  for (const char* shown : {"groupBox_channelKB", "groupBox_3", "groupBox_9", "checkBox_slot1"})
    EXPECT_FALSE(W(shown)->isHidden()) << shown;
  const struct {
    const char* click;
    const char* mask;
  } kSteps[] = {{"checkBox_slot1", "1"}, {"checkBox_slot3", "5"}, {"checkBox_slot8", "133"},
                {"checkBox_slot1", "132"}, {"checkBox_slot8", "4"}, {"checkBox_slot3", "0"}};
  for (const auto& s : kSteps) {
    Click(s.click);
    EXPECT_EQ(Edit("lineEdit_analySlot")->text(), s.mask) << "after " << s.click;
  }
}

// Without a valid slot mask the slot-addressed operations say so and send
// nothing; the read-back needs none.
TEST_F(CardsPage, OperationsOnSlotsNeedAValidMask) {
  StartDefaultRack();
  ConnectPage();
  const char* kAnalogButtons[] = {"pushButton_totalVol", "pushButton_volSwitch", "pushButton_analyChannelSet",
                                  "pushButton_analyChannelSw", "pushButton_analogKBSet"};
  int refusals = 0;
  for (bool toggled : {false, true}) {
    if (toggled) {  // "0": a box checked and unchecked again
      Click("checkBox_slot4");
      Click("checkBox_slot4");
      ASSERT_EQ(Edit("lineEdit_analySlot")->text(), "0");
    }
    for (const char* b : kAnalogButtons) {
      Click(b);
      ++refusals;
    }
  }
  for (const char* mask : {"", "0", "256", "abc", "08", " 5"}) {
    Edit("lineEdit_chargeSlot")->setText(mask);
    Click("pushButton_chargeConfig");
    ++refusals;
  }
  ASSERT_TRUE(kvtest::WaitFor([&] { return log->Count(U("请选择需要配置的插槽...")) == refusals; }))
      << log->Joined().toStdString();
  EXPECT_EQ(log->lines.size(), refusals);
  EXPECT_TRUE(CommandsBeforeFence().empty()) << "a refused operation reached the rack";
}

// --- analog tab: list requests ------------------------------------------------------------------

TEST_F(CardsPage, AnalogRequestPayloads) {
  StartDefaultRack();
  ConnectPage();
  SetPoint(1, "5000", true);
  SetPoint(2, "abc", false);    // not taking part: not a number goes as 0
  SetPoint(3, "70000", false);  // and keeps its low 16 bits
  SetPoint(11, "-150", true);
  Choose("checkBox_analySw2", true);
  Choose("checkBox_analySw10", true);
  const struct {
    const char* what;
    std::initializer_list<int> slots;
    int totalVolIndex;
    const char* button;
    std::uint8_t command;
    const char* payload;
    const char* line;
  } kCases[] = {
      {"total voltage 12 V to slots 1 and 3", {1, 3}, 0, "pushButton_totalVol", 0x28, "02 00 E0 2E 02 E0 2E",
       "模拟量板卡总压设置成功.插槽号：0，配置结果：0;插槽号：2，配置结果：0;"},
      {"total voltage 24 V to slot 3", {3}, 1, "pushButton_totalVol", 0x28, "01 02 C0 5D",
       "模拟量板卡总压设置成功.插槽号：2，配置结果：0;"},
      {"set points of all 13 channels; -150 as FF6A", {1}, 0, "pushButton_analyChannelSet", 0x2A,
       "01 00 01 88 13 00 00 00 00 70 11 00 E0 2E 00 E0 2E 00 E0 2E 00 E0 2E 00 E0 2E 00 E0 2E 00 E0 2E "
       "01 6A FF 00 64 00 00 64 00",
       "模拟量板卡通道参数配置成功.插槽号：1，配置结果：0;"},
      {"switches of the ten voltage channels", {3}, 0, "pushButton_analyChannelSw", 0x2B,
       "01 02 0A 01 00 02 01 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 01",
       "模拟量板卡电压通道开关设置成功.插槽号：2，配置结果：0;"},
  };
  for (const auto& c : kCases) {
    emu->ClearReceived();
    ChooseAnalogSlots(c.slots);
    W<QComboBox>("comboBox_totalVol")->setCurrentIndex(c.totalVolIndex);
    log->lines.clear();
    Click(c.button);
    ASSERT_TRUE(WaitLine(U("模拟量板卡"))) << c.what;
    const auto sent = emu->ReceivedCommand(c.command);
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(Payload(sent[0]), c.payload) << c.what;
    EXPECT_EQ(log->lines, QStringList{U(c.line)}) << c.what;
  }
  emu->model().With([](rackemu::RackModel& m) {
    EXPECT_EQ(m.analog.slots[0].channels[0].value, 5000);
    EXPECT_EQ(static_cast<std::int16_t>(m.analog.slots[0].channels[10].value), -150);
    EXPECT_EQ(m.analog.slots[2].totalVoltage, 24000);
    return 0;
  });
}

// "…成功." only when every slot asked answered 0; otherwise the failure text
// with the slots that failed or did not answer.
TEST_F(CardsPage, SuccessOnlyWhenEverySlotAnsweredZero) {
  StartDefaultRack();
  ConnectPage();
  SetPoint(1, "1", true);
  Choose("checkBox_cpDuty", true);
  Edit("lineEdit_cpDuty")->setText("10");
  const struct {
    const char* what;
    std::initializer_list<int> analogSlots;
    const char* chargeMask;  // null: the analog set points
    int countDelta;
    const char* line;
  } kCases[] = {
      {"both analog", {1, 3}, nullptr, 0, "模拟量板卡通道参数配置成功.插槽号：1，配置结果：0;插槽号：3，配置结果：0;"},
      {"slot 2 holds no analog card", {1, 2}, nullptr, 0,
       "模拟量板卡通道参数配置失败，返回值：2插槽号：1，配置结果：0;插槽号：2，配置结果：1;"},
      {"both charge-signal", {}, "18", 0, "充电信号模拟板卡参数配置成功.插槽号：2，配置结果：0;插槽号：5，配置结果：0;"},
      {"slot 3 holds no charge-signal card", {}, "6", 0,
       "充电信号模拟板卡参数配置失败，返回值：2插槽号：2，配置结果：0;插槽号：3，配置结果：1;"},
      // The library waits its full reply time for the missing answer.
      {"slot 3 does not answer", {1, 3}, nullptr, -1,
       "模拟量板卡通道参数配置失败，返回值：1插槽号：1，配置结果：0;插槽号：3，未应答;"},
  };
  for (const auto& c : kCases) {
    emu->faults().countDelta = c.countDelta;
    log->lines.clear();
    if (c.chargeMask) {
      Edit("lineEdit_chargeSlot")->setText(c.chargeMask);
      Click("pushButton_chargeConfig");
      ASSERT_TRUE(WaitLine(U("充电信号模拟板卡参数配置"), 15000)) << c.what;
    } else {
      ChooseAnalogSlots(c.analogSlots);
      Click("pushButton_analyChannelSet");
      ASSERT_TRUE(WaitLine(U("模拟量板卡通道参数配置"), 15000)) << c.what;
    }
    EXPECT_EQ(log->lines, QStringList{U(c.line)}) << c.what;
  }
}

// The caption names the next action and changes, with the state, only when
// every slot switched.
TEST_F(CardsPage, TotalVoltageSwitchFlipsOnlyOnSuccess) {
  StartDefaultRack();
  ConnectPage();
  const struct {
    std::initializer_list<int> slots;
    const char* payload;
    const char* line;
    const char* captionAfter;
  } kClicks[] = {
      {{1}, "01 00 01", "模拟量板卡总压开关使能成功.插槽号：0，配置结果：0;", "非使能"},
      {{1}, "01 00 00", "模拟量板卡总压开关非使能成功.插槽号：0，配置结果：0;", "使能"},
      {{1, 2}, "02 00 01 01 01", "模拟量板卡总压开关使能失败，返回值：2插槽号：0，配置结果：0;插槽号：1，配置结果：1;",
       "使能"},
      {{1, 2}, "02 00 01 01 01", "模拟量板卡总压开关使能失败，返回值：2插槽号：0，配置结果：0;插槽号：1，配置结果：1;",
       "使能"},
      {{1}, "01 00 01", "模拟量板卡总压开关使能成功.插槽号：0，配置结果：0;", "非使能"},
  };
  for (const auto& c : kClicks) {
    ChooseAnalogSlots(c.slots);
    emu->ClearReceived();
    log->lines.clear();
    Click("pushButton_volSwitch");
    ASSERT_TRUE(WaitLine(U("模拟量板卡总压开关")));
    const auto sent = emu->ReceivedCommand(0x29);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Payload(sent[0]), c.payload);
    EXPECT_EQ(log->lines, QStringList{U(c.line)});
    EXPECT_EQ(W<QPushButton>("pushButton_volSwitch")->text(), U(c.captionAfter));
  }
}

// A set point that takes part must be an integer of the card's range that
// its field accepts; a CP duty cycle that takes part 0 … 100. Nothing is sent
// otherwise (it used to go out as 0 or cut to 16 or 8 bits).
TEST_F(CardsPage, SettingsThatDoNotFitAreRefused) {
  StartDefaultRack();
  ConnectPage();
  ChooseAnalogSlots({1});
  Edit("lineEdit_chargeSlot")->setText("2");
  const struct {
    int channel;  // 0: the CP duty cycle
    const char* text;
    const char* why;  // the line after "请检查所有设置"
  } kBad[] = {
      {1, "abc", "电压1设定值不是整数"},       {1, "", "电压1设定值为空"},
      {1, "65536", "电压1设定值须在-32768到65535之间"}, {1, "-32769", "电压1设定值须在-32768到65535之间"},
      {1, "1.5", "电压1设定值不是整数"},       {11, "300", "恒流1设定值须在-200到200之间"},
      {12, "-201", "恒流2设定值须在-200到200之间"}, {13, "-101", "恒压1设定值须在-100到100之间"},
      {0, "101", "cp信号占空比须在0到100之间"}, {0, "-1", "cp信号占空比须在0到100之间"},
      {0, "abc", "cp信号占空比不是整数"},      {0, "", "cp信号占空比为空"}};
  QStringList expected;
  for (const auto& b : kBad) {
    expected << U("请检查所有设置") << U(b.why);
    if (b.channel == 0) {
      Choose("checkBox_cpDuty", true);
      Edit("lineEdit_cpDuty")->setText(b.text);
      Click("pushButton_chargeConfig");
    } else {
      SetPoint(b.channel, b.text, true);
      Click("pushButton_analyChannelSet");
      SetPoint(b.channel, "0", false);
    }
  }
  ASSERT_TRUE(kvtest::WaitFor([&] { return log->Count(U("请检查所有设置")) == int(std::size(kBad)); }))
      << log->Joined().toStdString();
  EXPECT_EQ(log->lines, expected);
  EXPECT_TRUE(CommandsBeforeFence().empty()) << "a refused setting reached the rack";

  // The edges of the ranges are taken; a CP duty cycle that does not take
  // part goes as it reads.
  SetPoint(1, "65535", true);
  SetPoint(2, "-32768", true);
  SetPoint(11, "-200", true);
  SetPoint(13, "100", true);
  ClickAndWait("pushButton_analyChannelSet", "模拟量板卡通道参数配置成功");
  const auto sent = emu->ReceivedCommand(0x2A);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Payload(sent[0]).substr(0, 23), "01 00 01 FF FF 01 00 80");
  Choose("checkBox_cpDuty", false);
  Edit("lineEdit_cpDuty")->setText("300");
  ClickAndWait("pushButton_chargeConfig", "充电信号模拟板卡参数配置成功");
  EXPECT_EQ(Payload(emu->ReceivedCommand(0x2D).at(0)).substr(0, 11), "01 01 00 2C");
}

// --- analog tab: calibration and read-back ------------------------------------------------------

TEST_F(CardsPage, CalibrationGoesSlotBySlot) {
  StartDefaultRack();
  ConnectPage();
  ChooseAnalogSlots({1, 2, 3});
  Click("radioButton_ch3");
  W<QComboBox>("comboBox_correctType")->setCurrentIndex(3);  // "恒流 -200mA": type 4
  W<QDoubleSpinBox>("doubleSpinBox_k")->setValue(1.1);
  W<QDoubleSpinBox>("doubleSpinBox_b")->setValue(-0.5);
  Click("pushButton_analogKBSet");
  ASSERT_TRUE(kvtest::WaitFor([&] { return log->lines.size() == 3; })) << log->Joined().toStdString();
  EXPECT_EQ(log->lines, QStringList({U("模拟量板卡槽：1通道:3 KB配置成功."),
                                     U("模拟量板卡槽：2通道:3 KB配置配置失败，返回值：1"),
                                     U("模拟量板卡槽：3通道:3 KB配置成功.")}));
  const auto sent = emu->ReceivedCommand(0x70);
  ASSERT_EQ(sent.size(), 3u);
  // Count, slot, channel, type, then K and B as single-precision floats.
  EXPECT_EQ(Payload(sent[0]), "01 00 03 00 00 00 04 00 00 00 CD CC 8C 3F 00 00 00 BF");
  EXPECT_EQ(Payload(sent[1]).substr(0, 5), "01 01");
  EXPECT_EQ(Payload(sent[2]).substr(0, 5), "01 02");
  emu->model().With([](rackemu::RackModel& m) {
    EXPECT_FLOAT_EQ(m.analog.slots[2].channels[2].k, 1.1f);
    EXPECT_EQ(m.analog.slots[2].channels[2].kbType, 4);
    return 0;
  });
}

// Work that makes several requests, the page gone while the first waits
// for a rack that never answers it: the page's connection stays open (its
// going leaves it), but the requests not yet sent are not wanted any more.
// The rack gets only the one under way, and the program's end waits for
// that one's reply wait alone, not one per slot, card family or line.
TEST_F(CardsPage, WorkOfSeveralRequestsStopsWhenThePageGoes) {
  // The library's wait for an answer.
  constexpr auto kReplyWait = 5000ms;
  const auto calibrate = [this](std::initializer_list<int> slots) {
    ConnectPage();
    ChooseAnalogSlots(slots);
    Click("radioButton_ch1");
    Click("pushButton_analogKBSet");
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> silent;  // the commands of the work, the first sent first
    std::function<void()> start;
  } kCases[] = {
      {"the connect's card reads",
       {0x27, 0x2C, 0x2F},
       [this] {
         Click("pushButton_connect");
         // The page has taken the new connection: it stays open.
         ASSERT_TRUE(WaitLine(U("网络连接成功。")));
       }},
      {"four calibrations", {0x70}, [&] { calibrate({1, 2, 3, 4}); }},
      {"eight calibrations", {0x70}, [&] { calibrate({1, 2, 3, 4, 5, 6, 7, 8}); }},
      {"three digital lines",
       {0xA0},
       [this] {
         ConnectPage();
         for (const char* line : {"checkBox_voltDIN1", "checkBox_voltDIN2", "checkBox_voltDOUT1"}) Choose(line, true);
         Click("pushButton_digitReadVolt");
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    NewPage();
    StartDefaultRack();
    for (std::uint8_t cmd : c.silent) emu->faults().Withhold(cmd, true);
    c.start();
    ASSERT_TRUE(emu->WaitForFrames(c.silent.front(), 1, 5s));
    QElapsedTimer ending;
    ending.start();
    log.reset();
    page.reset();
    kvpage::FinishAll();
    EXPECT_LT(ending.elapsed(), kReplyWait.count() * 3 / 2) << "the end waited for more than the request under way";
    std::size_t sent = 0;
    for (std::uint8_t cmd : c.silent) sent += emu->ReceivedCommand(cmd).size();
    EXPECT_EQ(sent, 1u) << "requests went out after the page went";
    EXPECT_EQ(emu->ClientCount(), 1u) << "the page's connection stays open";
    emu->Stop();
  }
}

TEST_F(CardsPage, ReadBackShowsTheOneChosenSlotOrClears) {
  StartDefaultRack();
  emu->model().With([](rackemu::RackModel& m) {
    for (int c = 0; c < 13; ++c) {
      m.analog.slots[0].channels[static_cast<std::size_t>(c)] = {1, static_cast<std::uint16_t>(100 + c), 1.0f, 0.0f, 0};
      m.analog.slots[2].channels[static_cast<std::size_t>(c)] = {1, static_cast<std::uint16_t>(900 + c), 1.0f, 0.0f, 0};
    }
    m.analog.slots[0].channels[0].b = -200.0f;  // read back as -100
    return 0;
  });
  ConnectPage();
  const QStringList fields = AnalogFields();
  const struct {
    std::initializer_list<int> slots;
    const char* shown;
  } kCases[] = {
      {{1}, "-100,101,102,103,104,105,106,107,108,109,110,111,112"},
      {{1, 3}, ",,,,,,,,,,,,"},  // several slots: nothing to show, no stale values left
      {{3}, "900,901,902,903,904,905,906,907,908,909,910,911,912"},
      {{2}, ",,,,,,,,,,,,"},  // a slot the reply has no record for
      {{}, ",,,,,,,,,,,,"},
  };
  for (const auto& c : kCases) {
    ChooseAnalogSlots(c.slots);
    ClickAndWait("pushButton_analyQueryInfo", "模拟量板卡信息回读成功");
    EXPECT_EQ(Fields(fields), c.shown) << Edit("lineEdit_analySlot")->text().toStdString();
  }
  EXPECT_EQ(emu->ReceivedCommand(0x1F).size(), std::size(kCases)) << "the read-back carries no slot choice";

  // A record whose slot byte is no slot is not shown, whatever its bits.
  emu->SetHandler(0x1F, [](rackemu::RackModel&, const kv::FrameView&, std::vector<rackemu::Bytes>& out) {
    kv::FrameBuilder b(0x1F);
    b.U8(1).U8(33);
    for (int c = 0; c < 13; ++c) b.U32(7);
    out.push_back(b.Finish());
  });
  ChooseAnalogSlots({1});
  ClickAndWait("pushButton_analyQueryInfo", "模拟量板卡信息回读成功");
  ChooseAnalogSlots({2});
  ClickAndWait("pushButton_analyQueryInfo", "模拟量板卡信息回读成功");
  EXPECT_EQ(Fields(fields), ",,,,,,,,,,,,");
}

// --- enable boxes ------------------------------------------------------------------------------------

// Each "select all" radio button against its boxes and the value widgets
// they enable. Qt: a checked radio button alone in its group box unchecks
// on a click.
TEST_F(CardsPage, SelectAllButtonsCheckTheirBoxes) {
  const struct {
    const char* all;
    const char* boxes;
    int count;
    const char* values;  // null: the boxes enable nothing
  } kChoices[] = {
      {"radioButton_chFarmat", "checkBox_analyEn%1", 13, "lineEdit_analyVal%1"},
      {"radioButton_chSwitch", "checkBox_analySw%1", 10, nullptr},
  };
  for (const auto& c : kChoices) {
    for (bool on : {true, false}) {
      Click(c.all);
      const QString expect(c.count, on ? '1' : '0');
      EXPECT_EQ(CheckedFlags(c.boxes, c.count), expect) << c.all;
      if (c.values) EXPECT_EQ(Flags(c.values, c.count, [](QWidget* w) { return w->isEnabled(); }), expect) << c.all;
    }
  }
  // One analog box alone enables its field.
  Click("checkBox_analyEn12");
  EXPECT_TRUE(W("lineEdit_analyVal12")->isEnabled());
  EXPECT_FALSE(W("lineEdit_analyVal11")->isEnabled());

  // Charge-signal values, paired with their boxes.
  const char* pairs[][2] = {{"checkBox_cpDuty", "lineEdit_cpDuty"}, {"checkBox_ccRc", "comboBox_ccRc"},
                            {"checkBox_ccR4", "comboBox_ccR4"},     {"checkBox_cc2R3", "comboBox_cc2R3"}};
  for (const auto& p : pairs) {
    Click(p[0]);
    EXPECT_TRUE(W(p[1])->isEnabled()) << p[0];
    Click(p[0]);
    EXPECT_FALSE(W(p[1])->isEnabled()) << p[0];
  }
  for (bool on : {true, false}) {
    Click("radioButton_chargeFarmat");
    for (const auto& p : pairs) {
      EXPECT_EQ(Box(p[0])->isChecked(), on) << p[0];
      EXPECT_EQ(W(p[1])->isEnabled(), on) << p[1];
    }
  }
}

// --- charge-signal tab ------------------------------------------------------------------------------

TEST_F(CardsPage, ChargeConfigurationPayloads) {
  StartDefaultRack();
  ConnectPage();
  const struct {
    const char* what;
    const char* mask;
    bool all;
    const char* cpDuty;
    int rc, r4, r3;  // combo indexes
    const char* payload;
  } kCases[] = {
      {"slots 2 and 5; nothing takes part, R3 shows 1000", "18", false, "", 1, 0, 2,
       "02 01 00 00 00 01 00 00 00 00 00 E8 03 04 00 00 00 01 00 00 00 00 00 E8 03"},
      {"slot 2; all take part", "2", true, "50", 4, 4, 1, "01 01 01 32 01 A8 02 01 E4 0C 01 01 00"},
  };
  for (const auto& c : kCases) {
    emu->ClearReceived();
    Edit("lineEdit_chargeSlot")->setText(c.mask);
    if (Box("checkBox_cpDuty")->isChecked() != c.all) Click("radioButton_chargeFarmat");
    Edit("lineEdit_cpDuty")->setText(c.cpDuty);
    W<QComboBox>("comboBox_ccRc")->setCurrentIndex(c.rc);
    W<QComboBox>("comboBox_ccR4")->setCurrentIndex(c.r4);
    W<QComboBox>("comboBox_cc2R3")->setCurrentIndex(c.r3);
    ClickAndWait("pushButton_chargeConfig", "充电信号模拟板卡参数配置成功");
    const auto sent = emu->ReceivedCommand(0x2D);
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(Payload(sent[0]), c.payload) << c.what;
  }
  emu->model().With([](rackemu::RackModel& m) {
    EXPECT_EQ(m.charge.slots[1].cpDuty, 50);
    EXPECT_EQ(m.charge.slots[1].ccRc, 680);
    EXPECT_EQ(m.charge.slots[1].ccR4, 3300);
    EXPECT_EQ(m.charge.slots[1].cc2R3, 1);
    return 0;
  });
  // Every slot: eight records in slot order.
  Edit("lineEdit_chargeSlot")->setText("255");
  ClickAndWait("pushButton_chargeConfig", "充电信号模拟板卡参数配置");
  const auto sent = emu->ReceivedCommand(0x2D);
  ASSERT_EQ(sent.size(), 2u);
  const std::string all = Payload(sent[1]);
  ASSERT_EQ(all.size(), 3 * (1 + 8 * 12) - 1);
  for (int s = 0; s < 8; ++s) EXPECT_EQ(all.substr(3 + 36 * s, 2), Hex({static_cast<std::uint8_t>(s)})) << s;
}

TEST_F(CardsPage, ChargeVoltageReadBack) {
  StartDefaultRack();
  emu->model().With([](rackemu::RackModel& m) {
    m.charge.slots[1].voltage = 123456;
    m.charge.slots[4].voltage = static_cast<std::uint32_t>(-120);
    return 0;
  });
  ConnectPage();
  const QStringList fields = ChargeFields();
  for (const QString& f : fields) Edit(f)->setText("old");
  ClickAndWait("pushButton_chargeQuery", "充电信号模拟板卡电压回读");
  EXPECT_EQ(log->lines, QStringList{U("充电信号模拟板卡电压回读成功.")});
  EXPECT_EQ(Fields(fields), ",12345.6,,,-12,,,") << "fields the reply did not fill are cleared";
  ASSERT_TRUE(emu->WaitForFrames(0x1D, 2, 5s));
  std::vector<std::string> wire;
  for (const auto& f : emu->Received()) wire.push_back(Hex(f, 1, 2) + (f[1] == 0x1D ? "/" + Payload(f) : ""));
  EXPECT_EQ(wire, (std::vector<std::string>{"1D/01", "2E", "1D/00"})) << "open, read, close";

  // An item whose index is no field is skipped; 120 tenths show as 12.
  emu->SetHandler(0x2E, [](rackemu::RackModel&, const kv::FrameView&, std::vector<rackemu::Bytes>& out) {
    out.push_back(kv::FrameBuilder(0x2E).U8(2).U8(9).U32(50).U8(0).U32(120).Finish());
  });
  ClickAndWait("pushButton_chargeQuery", "充电信号模拟板卡电压回读成功.");
  EXPECT_EQ(Fields(fields), "12,,,,,,,");
}

TEST_F(CardsPage, ChargeVoltageReadBackFailures) {
  StartDefaultRack();
  ConnectPage();
  // No items: the failure, and the switch is still closed.
  emu->SetHandler(0x2E, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    rackemu::Reply(req, out, {0});
  });
  Edit("lineEdit_chargeVol1")->setText("kept");
  ClickAndWait("pushButton_chargeQuery", "充电信号模拟板卡电压回读失败");
  EXPECT_EQ(log->lines, QStringList{U("充电信号模拟板卡电压回读失败，返回值：0")});
  EXPECT_EQ(Edit("lineEdit_chargeVol1")->text(), "kept");
  ASSERT_TRUE(emu->WaitForFrames(0x1D, 2, 5s));

  // The card refuses to open the read-back: nothing is read, nothing closed.
  emu->SetHandler(0x1D, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    rackemu::Reply(req, out, {1});
  });
  emu->ClearReceived();
  ClickAndWait("pushButton_chargeQuery", "充电信号模拟板卡电压回读开关打开失败");
  EXPECT_EQ(log->lines, QStringList{U("充电信号模拟板卡电压回读开关打开失败，返回值：0，开关设置结果：1")});
  EXPECT_EQ(CommandsBeforeFence(), (std::vector<std::uint8_t>{0x1D}));
}

// --- not connected -----------------------------------------------------------------------------------

TEST_F(CardsPage, OperationsWithoutAConnectionLogTheLibraryRefusal) {
  ChooseAnalogSlots({1});
  Edit("lineEdit_chargeSlot")->setText("1");
  for (const QString& f : AnalogFields()) Edit(f)->setText("kept");
  const struct {
    const char* button;
    const char* line;
  } kCases[] = {
      {"pushButton_analyChannelSet", "模拟量板卡通道参数配置失败，返回值：-1"},
      {"pushButton_analogKBSet", "模拟量板卡槽：1通道:1 KB配置配置失败，返回值：-1"},
      {"pushButton_analyQueryInfo", "模拟量板卡回读信息失败,ret:-1"},
      {"pushButton_chargeConfig", "充电信号模拟板卡参数配置失败，返回值：-1"},
      {"pushButton_chargeQuery", "充电信号模拟板卡电压回读开关打开出错，返回值：-1"},
  };
  for (const auto& c : kCases) {
    ClickAndWait(c.button, c.line);
    EXPECT_EQ(log->lines, QStringList{U(c.line)}) << c.button;
  }
  EXPECT_EQ(Fields(AnalogFields()), "kept,kept,kept,kept,kept,kept,kept,kept,kept,kept,kept,kept,kept");
}

// --- beside another client ---------------------------------------------------------------------------

// The page and a second library connection (another program, or the control
// page) on one rack at once: each gets its own answers.
TEST_F(CardsPage, WorksBesideASecondConnectionToTheRack) {
  StartDefaultRack();
  ConnectPage();
  const unsigned int other = Connect2Server(kAddress, cardtest::kRackPort);
  ASSERT_NE(other, 0u);
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0}, wrong{0};
  std::thread client([&] {
    while (!stop) {
      AnalySlotValue item;
      item.slot = 2;
      item.value = 24000;
      SlotResult results[8];
      const int n = SetAnalyTotalVoltage(1, &item, results, other);
      ChargeCardFormat formats[8];
      const int m = QueryChargeCardConfigFarmatInfo(formats, other);
      if (n != 1 || results[0].slot != 2 || results[0].result != 0 || m != 2) ++wrong;
      ++rounds;
    }
  });
  ChooseAnalogSlots({1});
  Edit("lineEdit_chargeSlot")->setText("18");
  for (int i = 0; i < 3; ++i) {
    ClickAndWait("pushButton_analyChannelSet", "模拟量板卡通道参数配置成功.插槽号：1，配置结果：0;");
    ClickAndWait("pushButton_chargeConfig", "充电信号模拟板卡参数配置成功.插槽号：2，配置结果：0;插槽号：5，配置结果：0;");
    ClickAndWait("pushButton_analyQueryInfo", "模拟量板卡信息回读成功");
  }
  ClickAndWait("pushButton_chargeQuery", "充电信号模拟板卡电压回读成功.");
  ASSERT_TRUE(kvtest::WaitFor([&] { return rounds >= 5; }));
  stop = true;
  client.join();
  CloseSocket(other);
  EXPECT_EQ(wrong, 0) << "of " << rounds << " rounds of the second client";
  // The rack sees the close when its session reads the end of the stream.
  EXPECT_TRUE(emu->WaitForClients(1, std::chrono::seconds(5))) << "the page's connection stays, the other goes";
}

}  // namespace
