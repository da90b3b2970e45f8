// The dual-simulator page's power and balance cards on two rack emulators:
// channel choices reaching exactly their channels, refusals, Source
// configuration and its answers, on/off counts, the state colours, the
// monitoring poll and leaving the warning state.
#include "battery_ea_fixture.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>

#include <kvdevice.h>

namespace {

using namespace dualtest;

// Power cards: simulator 1 in slots 2 and 5, simulator 2 in slots 3 and 7.
const Cards kCards1 = {0, 3, 0, 0, 3};
const Cards kCards2 = {0, 0, 3, 0, 0, 0, 8};

class Power : public DualPage {
 protected:
  void SetUp() override {
    SetUpPeersAndPage(kCards1, kCards2);
    if (!HasFatalFailure()) ConnectRacks();
  }
  // Every channel that is on, as "rack/slot/A|B".
  QStringList OnChannels() {
    QStringList on;
    for (int r = 0; r < 2; ++r)
      for (int s = 1; s <= 8; ++s)
        for (int c = 0; c < 2; ++c)
          if (PowerChannel(r, s, c).on) on << QStringLiteral("%1/%2/%3").arg(r + 1).arg(s).arg(c ? "B" : "A");
    return on;
  }
  void AllOff() {
    for (auto& r : rack) SwitchAllOff(*r);
  }
  void AllOn() {
    for (auto& r : rack)
      for (int s = 1; s <= 8; ++s)
        for (int c = 0; c < 2; ++c) EditPowerChannel(*r, s, c, [](rackemu::PowerChannel& ch) { ch.on = true; });
  }
  // Every channel of both racks, as OnChannels names them.
  static QStringList EveryChannel() {
    QStringList all;
    for (int r = 0; r < 2; ++r)
      for (int s = 1; s <= 8; ++s)
        for (int c = 0; c < 2; ++c) all << QStringLiteral("%1/%2/%3").arg(r + 1).arg(s).arg(c ? "B" : "A");
    return all;
  }
  QWidget* Half(int row, int col, const char* half) {
    auto* item = page->findChild<QGridLayout*>("gridLayout_info")->itemAtPosition(row, col);
    return item && item->widget() ? item->widget()->findChild<QWidget*>(half) : nullptr;
  }
  QString LabelText(int row, int col, const char* label) {
    auto* item = page->findChild<QGridLayout*>("gridLayout_info")->itemAtPosition(row, col);
    return item && item->widget() ? item->widget()->findChild<QLabel*>(label)->text() : QString();
  }
};

TEST_F(Power, EachChoiceSwitchesExactlyItsChannels) {
  const struct {
    const char* choice;
    QStringList on;
    QStringList counts;  // the On count line of each rack addressed
  } kCases[] = {
      {"ALL", {"1/2/A", "1/2/B", "1/5/A", "1/5/B", "2/3/A", "2/3/B", "2/7/A", "2/7/B"}, {"4", "4"}},
      {"13", {"1/5/B"}, {"1"}},
      {"2", {"1/2/A"}, {"1"}},
      {"19", {"2/3/A"}, {"1"}},
      {"25", {"2/3/B"}, {"1"}},
      {"29", {"2/7/A"}, {"1"}},
      {"31", {"2/7/B"}, {"1"}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.choice);
    AllOff();
    log->lines.clear();
    Choose("comboBox", k.choice);
    Press("pushButton_balanceOn");
    EXPECT_EQ(OnChannels(), k.on);
    QStringList counts;
    for (const QString& l : log->lines)
      if (l.startsWith(U("功率板/主动均衡板On配置成功的通道数"))) counts << l.mid(QString(U("功率板/主动均衡板On配置成功的通道数")).size());
    EXPECT_EQ(counts, k.counts) << log->Joined().toStdString();
    Press("pushButton_balanceOff");
    EXPECT_EQ(OnChannels(), QStringList{});
    // Off with every channel on: the chosen ones go off, the others stay.
    AllOn();
    Press("pushButton_balanceOff");
    QStringList stayOn = EveryChannel();
    for (const QString& c : k.on) stayOn.removeAll(c);
    EXPECT_EQ(OnChannels(), stayOn);
  }
}

// Each refusal says which field and why after the general line.
TEST_F(Power, RefusalsSendNothing) {
  // A voltage of 0: refused before the library, which would call it a time-out.
  W<QDoubleSpinBox>("doubleSpinBox_volt")->setValue(0);
  Press("pushButton_balanceConfig");
  EXPECT_EQ(log->lines, (QStringList{U("请检查所有设置"), U("输出电压为0 mV")}));
  EXPECT_TRUE(rack[0]->ReceivedCommand(0x0C).empty());

  // No channel named: the form's "All" before any connection.
  page.reset();
  MakePage();
  for (const char* button : {"pushButton_balanceOn", "pushButton_balanceEnable", "pushButton_balanceConfig"}) {
    log->lines.clear();
    Press(button);
    EXPECT_EQ(log->lines, (QStringList{U("请检查所有设置"), U("通道：未读到功率板/主动均衡板通道")})) << button;
  }
}

TEST_F(Power, SourceConfigurationShowsSetPointsAndReportsWhatDidNotAnswer) {
  W<QDoubleSpinBox>("doubleSpinBox_volt")->setValue(3300);
  W<QDoubleSpinBox>("doubleSpinBox_maxVolt")->setValue(5000);
  W<QDoubleSpinBox>("doubleSpinBox_maxCurr")->setValue(3000);
  Choose("comboBox_balanceuAMonitor", "True");
  Choose("comboBox", "ALL");
  Press("pushButton_balanceConfig");
  EXPECT_TRUE(log->lines.isEmpty()) << "success is not logged: " << log->Joined().toStdString();
  for (const auto& [r, s] : {std::pair<int, int>{0, 2}, {0, 5}, {1, 3}, {1, 7}})
    for (int c = 0; c < 2; ++c) {
      const rackemu::PowerChannel ch = PowerChannel(r, s, c);
      EXPECT_EQ(ch.mode, KV_MODE_SOURCE) << r << "/" << s;
      EXPECT_EQ(ch.values[KV_MV_SOURCE_VOLTAGE], 3300) << r << "/" << s;
      EXPECT_EQ(ch.values[KV_MV_SOURCE_MAX_VOLTAGE], 5000);
      EXPECT_EQ(ch.values[KV_MV_SOURCE_MAX_CURRENT], 3000);
      EXPECT_NE(ch.values[KV_MV_MICROAMP], 0);
    }
  // The read-back: set voltage, and the maximum current of a Source channel.
  EXPECT_EQ(LabelText(0, 1, "label_volt"), "3300 mV");
  EXPECT_EQ(LabelText(0, 1, "label_curr"), "3000 mA");
  EXPECT_EQ(LabelText(1, 6, "label_volt_2"), "3300 mV");

  // Fewer channels answered than were asked.
  rack[0]->faults().countDelta = -1;
  log->lines.clear();
  Press("pushButton_balanceConfig");
  EXPECT_EQ(log->lines, QStringList{U("Source模式部分或全部通道配置超时")});
  rack[0]->faults().Reset();

  // A rack gone: its failure with the code's text; the other rack is not configured.
  DropRack(0);
  const std::size_t before = rack[1]->ReceivedCommand(0x0C).size();
  log->lines.clear();
  Press("pushButton_balanceConfig");
  EXPECT_EQ(log->lines, (QStringList{U("功率板/主动均衡板Source模式配置参数失败"), U("网络故障")}));
  EXPECT_EQ(rack[1]->ReceivedCommand(0x0C).size(), before);
}

TEST_F(Power, OnCountsChannelsThatSayTheySwitchedAndStatesShowAsColours) {
  Choose("comboBox", "ALL");
  Press("pushButton_balanceConfig");
  const QColor gray(Qt::gray), white(Qt::white), green(Qt::green);
  auto colour = [&](int row, int col, const char* half) { return Half(row, col, half)->palette().color(QPalette::Window); };
  EXPECT_EQ(colour(0, 1, "widget_1"), gray);
  Choose("comboBox", "2");
  Press("pushButton_balanceEnable");
  EXPECT_TRUE(log->Contains(U("发送Enable命令")));
  EXPECT_EQ(colour(0, 1, "widget_1"), white) << "enabled, off";
  EXPECT_EQ(colour(0, 1, "widget_2"), gray);
  Press("pushButton_balanceOn");
  EXPECT_EQ(colour(0, 1, "widget_1"), green) << "on";
  Press("pushButton_balanceDisable");
  EXPECT_TRUE(log->Contains(U("发送Disable命令")));

  // The rack answers, but says no: nothing switched.
  rack[0]->model().With([](rackemu::RackModel& m) { m.power.onOffResult = 1; });
  Choose("comboBox", "ALL");
  log->lines.clear();
  Press("pushButton_balanceOn");
  // Each refusing channel by its number on the page: simulator 1's slots 2
  // and 5, channels A and B.
  EXPECT_EQ(log->lines.mid(0, 6),
            (QStringList{U("功率板/主动均衡板On配置成功的通道数0"), U("功率板/主动均衡板第2通道On失败，结果码1"),
                         U("功率板/主动均衡板第10通道On失败，结果码1"), U("功率板/主动均衡板第5通道On失败，结果码1"),
                         U("功率板/主动均衡板第13通道On失败，结果码1"), U("功率板/主动均衡板On配置成功的通道数4")}))
      << log->Joined().toStdString();

  // A rack gone.
  DropRack(0);
  log->lines.clear();
  Press("pushButton_balanceOff");
  EXPECT_EQ(log->lines.mid(0, 2), (QStringList{U("功率板/主动均衡板Off失败"), U("网络故障")}));
  // The states read after it fail on that rack too, and say why.
  const int statesFailed = log->lines.indexOf(U("获取功率板/主动均衡板配置信息失败"));
  ASSERT_GE(statesFailed, 0) << log->Joined().toStdString();
  EXPECT_EQ(log->lines.value(statesFailed + 1), U("网络故障"));

  // Disconnected by the user: every operation says so for each rack asked
  // (configuring stops at the first rack that fails).
  Press("pushButton_disconnect");
  const struct {
    const char* button;
    const char* failure;
    int racks;
  } kAfterDisconnect[] = {
      {"pushButton_balanceOn", "功率板/主动均衡板On失败", 2},
      {"pushButton_balanceEnable", "功率板/主动均衡板Enable失败", 2},
      {"pushButton_balanceConfig", "功率板/主动均衡板Source模式配置参数失败", 1},
  };
  for (const auto& k : kAfterDisconnect) {
    log->lines.clear();
    Press(k.button);
    QStringList expected;
    for (int r = 0; r < k.racks; ++r) expected << U(k.failure) << U("网络故障");
    EXPECT_EQ(log->lines, expected) << k.button;
  }
}

TEST_F(Power, MonitoringShowsValuesAndAnOutageOnce) {
  EditPowerChannel(*rack[0], 5, 1, [](rackemu::PowerChannel& ch) {
    ch.on = true;
    ch.voltage = 32005;
    ch.sourceCurrent = 12345;
  });
  // The poll the user starts and stops.
  Press("pushButton_startQuery");
  EXPECT_FALSE(W("pushButton_startQuery")->isEnabled());
  ASSERT_TRUE(kvtest::WaitFor([&] { return LabelText(0, 4, "label_volt_2") == "3200.5 mV"; }));
  EXPECT_EQ(LabelText(0, 4, "label_curr_2"), "1.2345 mA");
  EXPECT_EQ(LabelText(0, 4, "label_volt"), "0 mV") << "channel A is off";
  Press("pushButton_closeQuery");
  EXPECT_TRUE(W("pushButton_startQuery")->isEnabled());
  EXPECT_FALSE(W("pushButton_closeQuery")->isEnabled());
  for (QTimer* t : page->findChildren<QTimer*>()) EXPECT_FALSE(t->isActive()) << "a timer still runs";
  EXPECT_FALSE(BatteryEATestPeer::MonitoringPoll(*page).IsActive()) << "the poll still ticks";

  // Both racks gone: every poll fails, one line for the outage.
  DropRack(0);
  DropRack(1);
  for (int i = 0; i < 3; ++i) {
    page->Slot_QueryMonitorInfo();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  }
  EXPECT_EQ(log->Count(U("获取功率板/主动均衡板监控信息失败")), 1) << log->Joined().toStdString();
  // Back again, then a new outage: a new line.
  Press("pushButton_disconnect");
  ConnectRacks();
  page->Slot_QueryMonitorInfo();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  EXPECT_EQ(log->Count(U("获取功率板/主动均衡板监控信息失败")), 0);
  DropRack(0);
  DropRack(1);
  page->Slot_QueryMonitorInfo();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  EXPECT_EQ(log->Count(U("获取功率板/主动均衡板监控信息失败")), 1);
}

// A poll that failed before 断开 leaves the next connection's first failing
// poll logged: the outage is one of the old connections.
TEST_F(Power, ANewConnectionsFirstMonitoringFailureIsLogged) {
  DropRack(0);
  DropRack(1);
  page->Slot_QueryMonitorInfo();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  EXPECT_EQ(log->Count(U("获取功率板/主动均衡板监控信息失败")), 1) << log->Joined().toStdString();
  Press("pushButton_disconnect");
  ConnectRacks();
  DropRack(0);
  DropRack(1);
  page->Slot_QueryMonitorInfo();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  EXPECT_EQ(log->Count(U("获取功率板/主动均衡板监控信息失败")), 1) << log->Joined().toStdString();
}

// A monitoring round under way when the racks are disconnected (rack 1
// holds its answer) leaves the poll free: after the next connect it polls
// again.
TEST_F(Power, AMonitoringRoundUnderWayAtADisconnectPollsAgainAfterTheNextConnect) {
  const auto release = HoldAnswers(0, 0x09);
  page->Slot_QueryMonitorInfo();
  ASSERT_TRUE(rack[0]->WaitForFrames(0x09, 1, 5000ms));
  EXPECT_TRUE(Busy());
  Press("pushButton_disconnect");
  release();
  Unsilence(0, {0x09});
  ConnectRacks();
  EditPowerChannel(*rack[0], 2, 0, [](rackemu::PowerChannel& ch) {
    ch.on = true;
    ch.voltage = 32005;
  });
  Press("pushButton_startQuery");
  ASSERT_TRUE(kvtest::WaitFor([&] { return LabelText(0, 1, "label_volt") == "3200.5 mV"; })) << "the poll is silent";
  Press("pushButton_closeQuery");
}

TEST_F(Power, ExitWarningGoesToTheRacksTakingPart) {
  Press("pushButton_exitWarning");
  EXPECT_EQ(rack[0]->ReceivedCommand(0x18).size(), 1u);
  EXPECT_EQ(rack[1]->ReceivedCommand(0x18).size(), 1u);
  W<QCheckBox>("checkBox_bat2")->click();
  Press("pushButton_exitWarning");
  EXPECT_EQ(rack[0]->ReceivedCommand(0x18).size(), 2u);
  EXPECT_EQ(rack[1]->ReceivedCommand(0x18).size(), 1u);
  EXPECT_TRUE(log->lines.isEmpty());
}

}  // namespace
