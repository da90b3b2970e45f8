// Power and active-balance card operations as a person uses them: the mode
// fields per mode, the bounds of every mode's values, enable, disable, on
// and off with the rack's per-channel answers, and the page at a laptop's
// screen size in every mode.
#include <QComboBox>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QTimer>

#include "widgets/Chart.h"
#include "widgets/PowerWidget.h"
#include "ravomatic_fixture.h"

#pragma push_macro("slots")
#undef slots
#include "devicelib/src/frame.h"
#pragma pop_macro("slots")

namespace {

using namespace ravotest;

// What a 0x0C setting asked for: mode and the values it carries, by index.
struct ModeFrame {
  int mode = -1;
  std::array<int, 11> values{};
};
ModeFrame DecodeMode(const rackemu::Bytes& f) {
  ModeFrame m;
  if (f.size() < 4 + 10 + 22) return m;
  const uint8_t* p = f.data() + 4;
  m.mode = p[9];
  for (int i = 0; i < 11; ++i) m.values[static_cast<size_t>(i)] = p[10 + 2 * i] | p[11 + 2 * i] << 8;
  return m;
}

class PowerTest : public PageTest {
 public:
  // Power cards in slots 1 and 3, an active-balance card in slot 2.
  void ConnectPowerRack() { ConnectTo({kPower, kBalance, kPower}); }
  void Select(std::initializer_list<int> slotNumbers, std::initializer_list<int> channels) {
    for (int s : slotNumbers) Tick(("checkBox_balanceSlot" + std::to_string(s)).c_str());
    for (int c : channels) Tick(("checkBox_balanceChannel" + std::to_string(c)).c_str());
  }
  // Answers every On/Off request with these result bytes per rack-wide
  // channel index (slot index * 2 + channel index), and nothing for the rest.
  void AnswerOnOffWith(std::map<int, uint8_t> results) {
    rack->SetHandler(0x0A, [results](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
      const uint8_t* p = req.Payload();
      for (int i = 0; i < 8; ++i) {
        const int slot = p[i] >> 4;
        for (int ch = 0; ch < 2; ++ch) {
          if (!((p[i] >> (2 * ch)) & 0x03)) continue;
          auto r = results.find(slot * 2 + ch);
          if (r != results.end())
            rackemu::Reply(req, out, {static_cast<uint8_t>(slot), static_cast<uint8_t>(ch + 1), 0, r->second});
        }
      }
    });
  }
};

TEST_F(PowerTest, TheModeComboShowsItsFieldsOnly) {
  MakePage();
  page->show();
  struct Row {
    int mode;
    bool source, sink, balance, simulation;
  };
  for (const Row& r : {Row{1, false, true, false, false}, Row{2, false, false, true, false},
                       Row{0, true, false, false, true}}) {
    Choose("comboBox_balanceMode", r.mode);
    EXPECT_EQ(W<QGroupBox>("groupBox_balanSourceMode")->isVisible(), r.source) << r.mode;
    EXPECT_EQ(W<QGroupBox>("groupBox_balanSinkMode")->isVisible(), r.sink) << r.mode;
    EXPECT_EQ(W<QGroupBox>("groupBox_balanMode")->isVisible(), r.balance) << r.mode;
    EXPECT_EQ(W<QGroupBox>("groupBox_simulation")->isVisible(), r.simulation) << r.mode;
  }
}

TEST_F(PowerTest, TheSinkModeSetsLabelAndRangeOfOneValidator) {
  MakePage();
  page->show();
  Choose("comboBox_balanceMode", 1);
  auto* edit = W<QLineEdit>("lineEdit_balanceSinkMode");
  const QValidator* validator = edit->validator();
  struct Row {
    int index;
    const char* label;
    int top;
    bool profile;
  };
  for (const Row& r : {Row{1, "电阻设置:", 2147483647, false}, Row{2, "功率设置(0-15W):", 15, false},
                       Row{3, "电压设置(0-5500mV):", 5500, false}, Row{0, "电流设置(0-3500mA):", 3500, true}}) {
    SetText("lineEdit_balanceSinkMode", "12");
    Choose("comboBox_balanceSinkmode", r.index);
    EXPECT_EQ(W<QLabel>("label_balanSinkMode")->text(), QString::fromUtf8(r.label)) << r.index;
    EXPECT_EQ(edit->text(), "") << r.index;
    ASSERT_EQ(edit->validator(), validator) << "one validator for every sink mode";
    const auto* range = qobject_cast<const QIntValidator*>(validator);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->bottom(), 0) << r.index;
    EXPECT_EQ(range->top(), r.top) << r.index;
    EXPECT_EQ(W<QGroupBox>("groupBox_dynamicCC")->isVisible(), r.profile) << r.index;
  }
}

TEST_F(PowerTest, SelectAllTicksOnlyTheEnabledBoxes) {
  ConnectPowerRack();
  Choose("comboBox_balanceMode", 2);  // power cards cannot balance: slots 1 and 3 disabled
  W<QCheckBox>("checkBox_balanceSlotAll")->click();
  for (int s = 1; s <= 8; ++s)
    EXPECT_EQ(W<QCheckBox>(("checkBox_balanceSlot" + std::to_string(s)).c_str())->isChecked(), s == 2) << s;
  W<QCheckBox>("checkBox_balanceChannelAll")->click();
  EXPECT_TRUE(W<QCheckBox>("checkBox_balanceChannel1")->isChecked());
  EXPECT_TRUE(W<QCheckBox>("checkBox_balanceChannel2")->isChecked());
  W<QCheckBox>("checkBox_balanceSlotAll")->click();
  EXPECT_FALSE(W<QCheckBox>("checkBox_balanceSlot2")->isChecked());
}

// Every mode's bounds: the values that go out, and those refused before
// anything is sent.
TEST_F(PowerTest, ModeSettingsAndTheirBounds) {
  ConnectPowerRack();
  struct Row {
    const char* name;
    int mode, sinkMode;
    std::vector<std::pair<const char*, const char*>> fields;
    int sentMode;                          // -1: refused, nothing sent
    std::vector<std::pair<int, int>> values;  // index, value in the frame
    const char* refusal = "";                 // the field and why, when refused
  };
  const std::vector<Row> rows = {
      {"source", 0, 0, {{"lineEdit_balanceOutputVolt", "3000"}, {"lineEdit_balanceMaxOutputVolt", "5500"},
                        {"lineEdit_balanceMaxOutputCurr", "3500"}}, 1, {{1, 3000}, {5, 5500}, {6, 3500}}},
      {"source output 0", 0, 0, {{"lineEdit_balanceOutputVolt", "0"}}, -1, {}, "输出电压（0-5000mV)须在1到5000之间"},
      {"source output 5001", 0, 0, {{"lineEdit_balanceOutputVolt", "5001"}}, -1, {}, "输出电压（0-5000mV)须在1到5000之间"},
      {"source max voltage 5501", 0, 0, {{"lineEdit_balanceOutputVolt", "3000"},
                                         {"lineEdit_balanceMaxOutputVolt", "5501"}}, -1, {},
       "最大输出电压(5500mV)须在0到5500之间"},
      {"source max current 3501", 0, 0, {{"lineEdit_balanceMaxOutputVolt", "5500"},
                                         {"lineEdit_balanceMaxOutputCurr", "3501"}}, -1, {},
       "最大输出电流(3500mA)须在0到3500之间"},
      {"source max current empty", 0, 0, {{"lineEdit_balanceMaxOutputCurr", ""}}, -1, {}, "最大输出电流(3500mA)为空"},
      {"cc 1200 mA", 1, 0, {{"lineEdit_balanceSinkMode", "1200"}}, 2, {{2, 12000}}},
      {"cc 3501 mA", 1, 0, {{"lineEdit_balanceSinkMode", "3501"}}, -1, {}, "电流设置(0-3500mA)须在1到3500之间"},
      {"cc 0", 1, 0, {{"lineEdit_balanceSinkMode", "0"}}, -1, {}, "电流设置(0-3500mA)须在1到3500之间"},
      {"cr 65535", 1, 1, {{"lineEdit_balanceSinkMode", "65535"}}, 3, {{3, 65535}}},
      {"cr 65536 does not fit", 1, 1, {{"lineEdit_balanceSinkMode", "65536"}}, -1, {}, "电阻设置须在1到65535之间"},
      // Cut to 16 bits it would go out as 1 ohm.
      {"cr 65537 does not fit", 1, 1, {{"lineEdit_balanceSinkMode", "65537"}}, -1, {}, "电阻设置须在1到65535之间"},
      {"cp 15", 1, 2, {{"lineEdit_balanceSinkMode", "15"}}, 4, {{4, 15}}},
      {"cp 16", 1, 2, {{"lineEdit_balanceSinkMode", "16"}}, -1, {}, "功率设置(0-15W)须在1到15之间"},
      {"cv 5500", 1, 3, {{"lineEdit_balanceSinkMode", "5500"}}, 5, {{9, 5500}}},
      {"cv 5501", 1, 3, {{"lineEdit_balanceSinkMode", "5501"}}, -1, {}, "电压设置(0-5500mV)须在1到5500之间"},
      {"balance 5000/3000", 2, 0, {{"lineEdit_balanceVol", "5000"}, {"lineEdit_balanceMaxCurrent", "3000"}}, 6,
       {{9, 5000}, {6, 3000}, {1, 5300}}},
      {"balance 5201 mV", 2, 0, {{"lineEdit_balanceVol", "5201"}, {"lineEdit_balanceMaxCurrent", "3000"}}, -1, {},
       "负载CV电压(0-5000mV)须在0到5200之间"},
      {"balance 3501 mA", 2, 0, {{"lineEdit_balanceVol", "5000"}, {"lineEdit_balanceMaxCurrent", "3501"}}, -1, {},
       "最大输出电流(0-3000mA)须在0到3500之间"},
  };
  for (const Row& r : rows) {
    Choose("comboBox_balanceMode", r.mode);
    if (r.mode == 1) Choose("comboBox_balanceSinkmode", r.sinkMode);
    // The balance mode leaves only the active-balance card (slot 2) selectable.
    Tick("checkBox_balanceSlot2");
    Tick("checkBox_balanceChannel1");
    for (const auto& f : r.fields) SetText(f.first, QString::fromUtf8(f.second));
    rack->ClearReceived();
    log->lines.clear();
    Click("pushButton_balanceConfig");
    const auto sent = rack->ReceivedCommand(0x0C);
    if (r.sentMode < 0) {
      EXPECT_TRUE(sent.empty()) << r.name;
      EXPECT_EQ(log->lines, (QStringList{"请检查所有设置", r.refusal})) << r.name;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << r.name << log->Joined().toStdString();
    const ModeFrame m = DecodeMode(sent[0]);
    EXPECT_EQ(m.mode, r.sentMode) << r.name;
    for (const auto& v : r.values) EXPECT_EQ(m.values[static_cast<size_t>(v.first)], v.second) << r.name << " #" << v.first;
    EXPECT_TRUE(log->Contains("第3通道 功率版或主动均衡板参数配置成功")) << r.name << log->Joined().toStdString();
  }
}

TEST_F(PowerTest, NoSlotOrNoChannelSendsNothing) {
  ConnectPowerRack();
  for (const char* button : {"pushButton_balanceConfig", "pushButton_balanceEnable", "pushButton_balanceDisable",
                             "pushButton_balanceOn", "pushButton_balanceOff"}) {
    for (bool slotOnly : {true, false}) {
      Tick("checkBox_balanceSlot1", slotOnly);
      Tick("checkBox_balanceChannel1", !slotOnly);
      log->lines.clear();
      Click(button);
      EXPECT_EQ(log->lines.mid(0, 2), (QStringList{"请检查所有设置", slotOnly ? "未选择通道" : "未选择插槽"})) << button;
    }
  }
  for (uint8_t cmd : {0x0C, 0x0F, 0x0A}) EXPECT_TRUE(rack->ReceivedCommand(cmd).empty()) << int(cmd);
}

TEST_F(PowerTest, ChannelResultsAreLoggedPerAnsweredChannel) {
  ConnectPowerRack();
  // Channel A of slots 1 and 2: results 0 (channel 1) and 3 (channel 3);
  // channel 2 is not selected and has no answer.
  rack->SetHandler(0x0C, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    rackemu::Reply(req, out, {0x01, 0});
    rackemu::Reply(req, out, {0x11, 3});
  });
  Choose("comboBox_balanceMode", 1);
  Choose("comboBox_balanceSinkmode", 3);
  SetText("lineEdit_balanceSinkMode", "3300");
  Select({1, 2}, {1});
  Click("pushButton_balanceConfig");
  EXPECT_EQ(log->lines.mid(0, 2),
            (QStringList{"第1通道 功率版或主动均衡板参数配置成功", "第3通道 参数不合法，主动均衡模式下输出电压小于或等于负载电压"}));
}

TEST_F(PowerTest, OnCountsTheChannelsThatTookItAndNamesTheOthers) {
  ConnectPowerRack();
  // Slots 1 and 2, both channels: 0, refused with 6, "no answer" (0xFF) and
  // 0. The library counts four answers; two channels took it.
  AnswerOnOffWith({{0, 0}, {1, 6}, {2, 0xFF}, {3, 0}});
  Select({1, 2}, {1, 2});
  ASSERT_FALSE(MonitorPoll()->IsActive());
  Click("pushButton_balanceOn");
  EXPECT_TRUE(log->Contains("功率板/主动均衡板On配置成功的通道数2")) << log->Joined().toStdString();
  EXPECT_TRUE(log->Contains("功率板/主动均衡板第2通道On失败，结果码6"));
  EXPECT_TRUE(log->Contains("功率板/主动均衡板第3通道On无应答"));
  EXPECT_FALSE(log->Contains("第1通道On")) << "channel 1 took it";
  // On starts the poll and gives the chart the selection.
  EXPECT_TRUE(MonitorPoll()->IsActive());
  ASSERT_NE(ChartWindow(), nullptr);
  auto* slotsCombo = ChartWindow()->findChild<QComboBox*>("comboBox_Slots");
  ASSERT_NE(slotsCombo, nullptr);
  EXPECT_EQ(slotsCombo->count(), 2);
  EXPECT_EQ(slotsCombo->itemText(1), "2");

  log->lines.clear();
  Click("pushButton_balanceOff");
  EXPECT_TRUE(log->Contains("功率板/主动均衡板Off配置成功的通道数2"));
  EXPECT_FALSE(MonitorPoll()->IsActive());
  EXPECT_EQ(rack->ReceivedCommand(0x0A).size(), 2u);
}

// What the rack did: On switches the chosen channels on and Off switches
// them off, and the channels not chosen keep their state (slot 2's channel
// A was on before and stays on); the rack view shows the states read back.
TEST_F(PowerTest, OnAndOffSwitchTheChosenChannelsOfTheRack) {
  ConnectPowerRack();
  rack->model().With([](rackemu::RackModel& m) {
    for (int s = 0; s < 3; ++s) PowerChannelOf(m, s, 0).mode = 1;  // configured: the view shows their state
    return PowerChannelOf(m, 1, 0).on = true;
  });
  const auto rackOn = [this] {
    return rack->model().With([](rackemu::RackModel& m) {
      std::vector<bool> on;
      for (int s = 0; s < 3; ++s)
        for (int c = 0; c < 2; ++c) on.push_back(PowerChannelOf(m, s, c).on);
      return on;
    });
  };
  Select({1, 3}, {1});
  Click("pushButton_balanceOn");
  EXPECT_EQ(rackOn(), (std::vector<bool>{true, false, true, false, true, false}));
  auto* slot1 = qobject_cast<PowerWidget*>(SlotWidget(0));
  ASSERT_NE(slot1, nullptr);
  EXPECT_TRUE(slot1->IsOn(1));
  EXPECT_FALSE(slot1->IsOn(2));
  Click("pushButton_balanceOff");
  EXPECT_EQ(rackOn(), (std::vector<bool>{false, false, true, false, false, false}));
  EXPECT_FALSE(slot1->IsOn(1));
}

TEST_F(PowerTest, EnableDisableAndTheirFailures) {
  ConnectPowerRack();
  Select({1}, {1, 2});
  Click("pushButton_balanceEnable");
  EXPECT_TRUE(log->Contains("发送Enable命令"));
  rack->model().With([](rackemu::RackModel& m) {
    EXPECT_TRUE(PowerChannelOf(m, 0, 0).enabled);
    EXPECT_TRUE(PowerChannelOf(m, 0, 1).enabled);
    m.power.enableResult = 7;  // any word the rack answers is a sent command
    return 0;
  });
  const size_t reads = rack->ReceivedCommand(0x22).size();
  Click("pushButton_balanceDisable");
  EXPECT_TRUE(log->Contains("发送Disable命令"));
  EXPECT_GT(rack->ReceivedCommand(0x22).size(), reads) << "the card status is read back after Disable";
  EXPECT_FALSE(rack->model().With([](rackemu::RackModel& m) { return PowerChannelOf(m, 0, 0).enabled; }));

  // A connection the rack dropped: every negative result is a failure.
  rack->CloseClients();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !IsSocketConnect(Handle()); }));
  log->lines.clear();
  Click("pushButton_balanceEnable");
  Click("pushButton_balanceDisable");
  Click("pushButton_balanceOn");
  EXPECT_TRUE(log->Contains("功率板/主动均衡板Enable失败"));
  EXPECT_TRUE(log->Contains("功率板/主动均衡板Disable失败"));
  EXPECT_TRUE(log->Contains("功率板/主动均衡板On失败"));
  EXPECT_FALSE(log->Contains("发送")) << log->Joined().toStdString();
  EXPECT_FALSE(MonitorPoll()->IsActive());
}

// The mode groups keep the power page within a laptop's screen: nothing on
// it is squeezed below its minimum size in any mode. Screenshots per mode.
TEST_F(PowerTest, ThePowerPageFitsASmallScreenInEveryMode) {
  ConnectPowerRack();
  for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
    page->resize(size);
    page->show();
    for (int mode = 0; mode < 3; ++mode) {
      Choose("comboBox_balanceMode", mode);
      for (int sink = 0; sink < (mode == 1 ? 2 : 1); ++sink) {
        if (mode == 1) Choose("comboBox_balanceSinkmode", sink == 0 ? 1 : 0);
        QApplication::processEvents();
        EXPECT_EQ(kvtest::UndersizedWidgets(page.get()), QStringList()) << size.width() << " mode " << mode;
        kvtest::SaveShot(page.get(),
                         QStringLiteral("power_%1x%2_mode%3%4").arg(size.width()).arg(size.height()).arg(mode).arg(
                             mode == 1 ? (sink == 0 ? "_cr" : "_cc") : ""),
                         QStringLiteral(KV_SCREENSHOT_DEFAULT_DIR));
      }
    }
  }
}

}  // namespace
