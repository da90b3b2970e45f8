// The total-voltage page: which slots count as chosen, switching and
// configuring them, the configuration read, and the timed poll with its
// interval check.
#include <QTimer>

#include <future>
#include <tuple>
#include <vector>

#include "ravomatic_fixture.h"

#pragma push_macro("slots")
#undef slots
#include "devicelib/src/frame.h"
#pragma pop_macro("slots")

namespace {

using namespace ravotest;

constexpr std::uint8_t kConfig = 0x71, kSwitch = 0x74;

class TotalVoltageTest : public PageTest {
 public:
  // A rack with total-voltage cards in slots 1 and 3 and a power card in
  // slot 2, whose box is ticked although it cannot be used.
  void ConnectAndTick() {
    ConnectTo({kTotalVoltage, kPower, kTotalVoltage});
    for (int n : {1, 2, 3}) Tick(QString("checkBox_TotalVolSlot%1").arg(n).toLatin1());
  }
  rackemu::TotalVoltageCard Card(int index) {
    return rack->model().With([&](rackemu::RackModel& m) { return TotalVoltageCardOf(m, index); });
  }
};

TEST_F(TotalVoltageTest, ChosenSlotsAreSwitchedOnAndOff) {
  ConnectAndTick();
  EXPECT_FALSE(W<QCheckBox>("checkBox_TotalVolSlot2")->isEnabled());
  EXPECT_EQ(page->SelectedTotalVolSlots(), (QList<int>{0, 2}));

  Click("pushButton_TotalOn");
  std::vector<std::pair<int, int>> sent;
  for (const rackemu::Bytes& p : Payloads(kSwitch)) sent.emplace_back(p.at(0), p.at(1));
  EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{0, 1}, {2, 1}}));
  EXPECT_EQ(log->lines, (QStringList{"发送总压开关设置命令", "总压板卡:1号插槽 打开 Success", "总压板卡:3号插槽 打开 Success"}));
  EXPECT_TRUE(Card(0).on && Card(2).on);

  // The card in slot 3 is gone: the rack answers with a result of 1.
  rack->model().With([](rackemu::RackModel& m) { return m.cardTypes[2] = 0; });
  log->lines.clear();
  Click("pushButton_TotalOff");
  EXPECT_EQ(log->lines, (QStringList{"发送总压开关设置命令", "总压板卡:1号插槽 关闭 Success", "总压板卡:3号插槽 关闭 Fail"}));
  EXPECT_FALSE(Card(0).on);

  // Each slot fails on its own without a connection; nothing chosen sends nothing.
  Click("pushButton_disconnect");
  Tick("checkBox_TotalVolSlot1");
  Tick("checkBox_TotalVolSlot3");
  log->lines.clear();
  Click("pushButton_TotalOn");
  EXPECT_EQ(log->lines, (QStringList{"发送总压开关设置命令", "1号插槽,总压板卡开关控制失败", "网络故障",
                                     "3号插槽,总压板卡开关控制失败", "网络故障"}));
  Tick("checkBox_TotalVolSlot1", false);
  Tick("checkBox_TotalVolSlot3", false);
  log->lines.clear();
  Click("pushButton_TotalOff");
  EXPECT_EQ(log->lines, QStringList{"未选择插槽！"});
}

TEST_F(TotalVoltageTest, ConfigurationIsSentInMicroampsAndReadBack) {
  ConnectAndTick();
  SetText("lineEdit_TotalVol", "48000");
  SetText("lineEdit_TotalVolOVP", "50000");
  SetText("lineEdit_TotalVolOCP", "5");
  Click("pushButton_TotalVolSetting");
  std::vector<std::tuple<int, std::uint32_t, std::uint32_t, std::uint32_t>> sent;
  for (const rackemu::Bytes& p : Payloads(kConfig))
    sent.emplace_back(p.at(0), kv::ReadU32(&p.at(1)), kv::ReadU32(&p.at(5)), kv::ReadU32(&p.at(9)));
  EXPECT_EQ(sent, (decltype(sent){{0, 48000, 50000, 5000}, {2, 48000, 50000, 5000}}));
  EXPECT_EQ(log->lines, (QStringList{"发送总压参数设置命令", "1号插槽,总压板卡配置Success", "3号插槽,总压板卡配置Success"}));

  log->lines.clear();
  Click("pushButton_TotalVolConfig");
  EXPECT_EQ(log->lines,
            (QStringList{"发送总压参数查询命令", "3号插槽,总压板卡配置参数查询--总压:48000mV  OVP:50000mV  OCP:5000uA"}));

  // The card refuses a voltage above its OVP: result 2.
  SetText("lineEdit_TotalVol", "51000");
  log->lines.clear();
  Click("pushButton_TotalVolSetting");
  EXPECT_EQ(log->lines, (QStringList{"发送总压参数设置命令", "1号插槽,总压板卡配置Fail", "3号插槽,总压板卡配置Fail"}));
  EXPECT_EQ(Card(0).totalVoltage, 48000u);
}

TEST_F(TotalVoltageTest, ValuesThatDoNotFitAreRefused) {
  ConnectAndTick();
  struct Row {
    const char *volts, *ovp, *ocp;
    const char* why;  // the field and what is wrong with it
  };
  const Row rows[] = {
      {"48000", "50000", "2147484", "总压OCP设置(mA)须在0到2147483之间"},  // 2147484000 uA
      {"2147483648", "50000", "5", "总压设置(mV)须在0到2147483647之间"},
      {"48000", "2147483648", "5", "总压OVP设置(mV)须在0到2147483647之间"},
      {"", "50000", "5", "总压设置(mV)为空"},
      {"48000", "abc", "5", "总压OVP设置(mV)不是整数"},
      {"48000", "50000", "", "总压OCP设置(mA)为空"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.volts << " / " << r.ovp << " / " << r.ocp);
    log->lines.clear();
    SetText("lineEdit_TotalVol", r.volts);
    SetText("lineEdit_TotalVolOVP", r.ovp);
    SetText("lineEdit_TotalVolOCP", r.ocp);
    Click("pushButton_TotalVolSetting");
    EXPECT_EQ(log->lines, (QStringList{"请检查所有设置", r.why}));
  }
  EXPECT_TRUE(rack->ReceivedCommand(kConfig).empty());

  // The largest OCP that fits.
  SetText("lineEdit_TotalVol", "0");
  SetText("lineEdit_TotalVolOVP", "0");
  SetText("lineEdit_TotalVolOCP", "2147483");
  Click("pushButton_TotalVolSetting");
  ASSERT_EQ(Payloads(kConfig).size(), 2u);
  EXPECT_EQ(kv::ReadU32(&Payloads(kConfig)[0].at(9)), 2147483000u);
}

TEST_F(TotalVoltageTest, AnIntervalThatIsNoPositiveNumberIsRefusedInABox) {
  ConnectAndTick();
  for (const char* text : {"0", "-5", "abc", ""}) {
    SCOPED_TRACE(text);
    SetText("lineEdit_TimeInter", text);
    kvtest::ModalCloser closer;
    Click("pushButton_StartQuery");
    EXPECT_TRUE(kvtest::WaitFor([&] { return closer.seen; }));
    EXPECT_EQ(closer.title, "提示");
    EXPECT_EQ(closer.text, "查询时间不合法！");
    EXPECT_FALSE(TotalVolPoll()->IsActive());
    EXPECT_TRUE(W<QPushButton>("pushButton_StartQuery")->isEnabled());
  }
}

TEST_F(TotalVoltageTest, ThePollShowsTheReadingsUntilItIsStopped) {
  ConnectAndTick();
  rack->model().With([](rackemu::RackModel& m) {
    TotalVoltageCardOf(m, 0) = {true, true, 12000, 13000, 100, 2500, 0};
    TotalVoltageCardOf(m, 2) = {true, true, 24000, 25000, 200, 3100, 3};
    return 0;
  });
  SetText("lineEdit_TimeInter", " 500 ");
  Click("pushButton_StartQuery");
  EXPECT_TRUE(TotalVolPoll()->IsActive());
  EXPECT_EQ(TotalVolPoll()->Interval(), 500);
  EXPECT_FALSE(W<QPushButton>("pushButton_StartQuery")->isEnabled());

  ASSERT_TRUE(log->WaitForLine("3号插槽,总压板卡信息查询"));
  EXPECT_EQ(log->lines.mid(0, 3),
            (QStringList{"发送总压板卡信息查询命令", "1号插槽,总压板卡信息查询--电压:12000mV  电流:2500uA  VSENSE:12000mV 板卡状态:正常",
                         "3号插槽,总压板卡信息查询--电压:24000mV  电流:3100uA  VSENSE:24000mV 板卡状态:有故障"}));
  // The fields show the last slot's reading.
  EXPECT_EQ(W<QLineEdit>("lineEdit_Vol")->text(), "24000");
  EXPECT_EQ(W<QLineEdit>("lineEdit_Cur")->text(), "3100");
  EXPECT_EQ(W<QLineEdit>("lineEdit_VSENVol")->text(), "24000");

  // Nothing ticked: every tick says so and the poll goes on.
  Tick("checkBox_TotalVolSlot1", false);
  Tick("checkBox_TotalVolSlot3", false);
  ASSERT_TRUE(kvtest::WaitFor([&] { return !TotalVolRequestOut(); }));
  log->lines.clear();
  ASSERT_TRUE(kvtest::WaitFor([&] { return log->Count("未选择插槽！") >= 2; }));
  EXPECT_EQ(log->lines.toSet(), QSet<QString>{"未选择插槽！"});

  Click("pushButton_StopQuery");
  EXPECT_FALSE(TotalVolPoll()->IsActive());
  EXPECT_TRUE(W<QPushButton>("pushButton_StartQuery")->isEnabled());
  EXPECT_TRUE(W<QPushButton>("pushButton_StopQuery")->isEnabled());
}

// A slow rack holds the poll's own thread, not the window: a tick's two
// requests go out one after the other, the next tick's only once both are
// answered.
TEST_F(TotalVoltageTest, ASlowRackLeavesTheWindowRunning) {
  ConnectAndTick();
  rack->faults().delayMs = 150;
  kvtest::WindowProbe window;
  HoldAnswers(0x72, window, 4);
  QElapsedTimer clock;
  clock.start();
  SetText("lineEdit_TimeInter", "20");
  Click("pushButton_StartQuery");
  const auto requests = [&] { return rack->ReceivedCommand(0x72).size(); };
  // The fifth request goes out once the second tick's answers are shown.
  ASSERT_TRUE(kvtest::WaitFor([&] { return requests() >= 5; }, 10000));
  EXPECT_EQ(window.Held(), 4);
  EXPECT_EQ(window.Frozen(), 0) << "the window waited for the rack's answer";
  EXPECT_LE(requests(), size_t(clock.elapsed() / 150 + 1)) << "requests piled up";
  // Stopped: the tick in flight still shows its two answers, then nothing more.
  Click("pushButton_StopQuery");
  ASSERT_TRUE(kvtest::WaitFor([&] { return !TotalVolRequestOut(); }));
  const int sent = int(requests());
  EXPECT_EQ(log->Count("发送总压板卡信息查询命令") * 2, sent);
  EXPECT_EQ(log->Count("号插槽,总压板卡信息查询--"), sent);
  EXPECT_TRUE(log->lines.filter("失败").isEmpty()) << log->Joined().toStdString();
}

// The poll's timer goes on through 断开; a round under way then (the rack
// holds its answers) is forgotten, and after the next connect the ticks ask
// again and their readings reach the fields.
TEST_F(TotalVoltageTest, ARoundUnderWayAtADisconnectLeavesThePollPollingAfterTheNextConnect) {
  ConnectAndTick();
  std::promise<void> release;
  HoldUntil(0x72, release.get_future().share());
  SetText("lineEdit_TimeInter", "100");
  Click("pushButton_StartQuery");
  ASSERT_TRUE(kvtest::WaitFor([&] { return !rack->ReceivedCommand(0x72).empty(); }));
  ASSERT_TRUE(TotalVolRequestOut());
  Click("pushButton_disconnect");
  release.set_value();
  ASSERT_TRUE(rack->WaitForClients(0, std::chrono::seconds(5)));
  rack->model().With([](rackemu::RackModel& m) {
    TotalVoltageCardOf(m, 2) = {true, true, 30500, 31000, 200, 3100, 0};
    return 0;
  });
  Connect();
  rack->ClearReceived();
  for (int n : {1, 3}) Tick(QString("checkBox_TotalVolSlot%1").arg(n).toLatin1());  // 断开 unticked them
  // The event loop runs meanwhile: the poll's timer ticks.
  ASSERT_TRUE(kvtest::WaitFor([&] { return rack->ReceivedCommand(0x72).size() >= 2; })) << "the poll stayed silent";
  EXPECT_TRUE(kvtest::WaitFor([&] { return W<QLineEdit>("lineEdit_Vol")->text() == "30500"; }))
      << W<QLineEdit>("lineEdit_Vol")->text().toStdString();
}

TEST_F(TotalVoltageTest, SelectAllTicksOnlyTheUsableBoxes) {
  ConnectTo({kTotalVoltage, kPower, kTotalVoltage});
  W<QCheckBox>("checkBox_TotalVolSlotAll")->click();
  EXPECT_EQ(page->SelectedTotalVolSlots(), (QList<int>{0, 2}));
  EXPECT_FALSE(W<QCheckBox>("checkBox_TotalVolSlot2")->isChecked());
  W<QCheckBox>("checkBox_TotalVolSlotAll")->click();
  EXPECT_TRUE(page->SelectedTotalVolSlots().isEmpty());
}

}  // namespace
