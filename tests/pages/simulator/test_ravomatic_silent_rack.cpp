// A rack that accepts and then never answers: no click on the control page
// waits for it. Every operation goes to a rack of its own (one page each, so
// their reply waits run side by side): the rack holds each request until the
// window has run a call it posted, which a window waiting for that request
// cannot, and the operation still reports its failure once the library's
// reply wait has ended.
#include <QFile>
#include <QGroupBox>

#include "ravomatic_fixture.h"

namespace {

using namespace ravotest;

struct Case {
  const char* name;
  // The form before the rack goes silent (the rack answers until then).
  std::function<void(PageDesk&)> prepare;
  const char* button;                 // what is clicked; nullptr: act
  std::function<void(PageDesk&)> act;  // a slot called without a button
  std::vector<const char*> failure;    // lines of the failure's report
  bool buttonHeld;  // out of use from the click until the failure is logged
  bool buttonBack;  // usable again afterwards
  bool connected = true;               // connected before the rack goes silent
  std::initializer_list<std::uint8_t> answered = {};  // commands the rack still answers
};

void Tick(PageDesk& d, std::initializer_list<const char*> boxes) {
  for (const char* b : boxes) d.Tick(b);
}

QString WriteFile(PageDesk& d, const QString& name, const QByteArray& content) {
  const QString path = d.dir.filePath(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
  return path;
}

const auto kPowerSelection = [](PageDesk& d) {
  d.Choose("comboBox_balanceMode", 0);  // Source
  Tick(d, {"checkBox_balanceSlot1", "checkBox_balanceChannel1"});
};
const auto kNothing = [](PageDesk&) {};
const char kTimeout[] = "超时未读到信息";

TEST(SilentRack, NoClickWaitsForTheRackAndEveryOperationReportsItsFailure) {
  const Case cases[] = {
      {"connect", kNothing, "pushButton_connect", nullptr, {kTimeout}, true, false, false},
      {"card status after the connect", kNothing, "pushButton_connect", nullptr,
       {"获取功率板/主动均衡板配置信息失败", kTimeout},
       true, false, false, {0x13, 0x08}},
      {"power configure", kPowerSelection, "pushButton_balanceConfig", nullptr,
       {"获取功率板/主动均衡板配置信息失败", kTimeout}, true, true},
      {"power enable", kPowerSelection, "pushButton_balanceEnable", nullptr, {"功率板/主动均衡板Enable失败", kTimeout}, true, true},
      {"power disable", kPowerSelection, "pushButton_balanceDisable", nullptr, {"功率板/主动均衡板Disable失败", kTimeout}, true,
       true},
      {"power on", kPowerSelection, "pushButton_balanceOn", nullptr,
       {"功率板/主动均衡板On配置成功的通道数0", "功率板/主动均衡板第1通道On无应答", kTimeout}, true, true},
      {"power off", kPowerSelection, "pushButton_balanceOff", nullptr,
       {"功率板/主动均衡板Off配置成功的通道数0", "功率板/主动均衡板第1通道Off无应答", kTimeout}, true, true},
      {"battery simulation before on",
       [](PageDesk& d) {
         kPowerSelection(d);
         d.W<QGroupBox>("groupBox_simulation")->setChecked(true);
         d.SetText("lineEdit_simulationFile", "model.csv");
       },
       "pushButton_balanceOn", nullptr, {"功率板/主动均衡板插槽1第1通道电池模拟功能配置失败。", kTimeout}, true, true},
      {"monitoring poll", [](PageDesk& d) { d.SetText("lineEdit_BlanceTime", "100"); }, "pushButton_BlanceTimeOk",
       nullptr, {"获取功率板/主动均衡板监控信息失败", kTimeout}, false, true},
      {"calibration listing", kNothing, "pushButton_getCorrectInfo", nullptr, {"获取校准信息失败", kTimeout}, true, true},
      {"simulation file upload",
       [](PageDesk& d) {
         d.Choose("comboBox_balanceMode", 0);
         d.W<QGroupBox>("groupBox_simulation")->setChecked(true);
         d.SetText("lineEdit_simulationFile", WriteFile(d, "model.csv", "0,3700\n"));
       },
       "pushButton_import_simulationFile", nullptr, {"文件：model.csv 第：1数据包写入失败", kTimeout}, true, true},
      {"resistance configure", [](PageDesk& d) { Tick(d, {"checkBox_resisSlot3", "checkBox_resisChannel1"}); },
       "pushButton_resisConfig", nullptr, {"电阻卡配置失败", kTimeout}, true, true},
      {"resistance table upload",
       [](PageDesk& d) {
         d.chosenFiles = QStringList{WriteFile(d, "t.csv", "25,10000")};
         d.Click("pushButton_selectFile");
       },
       "pushButton_importFile", nullptr, {"文件：t.csv写入失败", kTimeout}, true, true},
      {"relay configure", [](PageDesk& d) { Tick(d, {"checkBox_relaySlot4", "checkBox_relayChannel1"}); },
       "pushButton_relayConfig", nullptr, {"继电器卡第1号通道配置失败", kTimeout}, true, true},
      {"system configuration", kNothing, "pushButton_systemConfig", nullptr, {"系统配置失败", kTimeout}, true, true},
      {"total voltage configure",
       [](PageDesk& d) {
         Tick(d, {"checkBox_TotalVolSlot7"});
         for (const char* field : {"lineEdit_TotalVol", "lineEdit_TotalVolOVP", "lineEdit_TotalVolOCP"})
           d.SetText(field, "1000");
       },
       "pushButton_TotalVolSetting", nullptr, {"7号插槽,总压板卡配置失败", kTimeout}, true, true},
      {"total voltage on", [](PageDesk& d) { Tick(d, {"checkBox_TotalVolSlot7"}); }, "pushButton_TotalOn", nullptr,
       {"7号插槽,总压板卡开关控制失败", kTimeout}, true, true},
      {"total voltage off", [](PageDesk& d) { Tick(d, {"checkBox_TotalVolSlot7"}); }, "pushButton_TotalOff", nullptr,
       {"7号插槽,总压板卡开关控制失败", kTimeout}, true, true},
      {"total voltage configuration query", kNothing, "pushButton_TotalVolConfig", nullptr, {"总压板卡参数查询失败", kTimeout},
       true, true},
      {"total voltage poll",
       [](PageDesk& d) {
         Tick(d, {"checkBox_TotalVolSlot7"});
         d.SetText("lineEdit_TimeInter", "100");
       },
       "pushButton_StartQuery", nullptr, {"7号插槽,总压板卡信息查询失败", kTimeout}, true, false},
      {"load pulse", [](PageDesk& d) { Tick(d, {"checkBox_ProgramLoadSlot8"}); }, "pushButton_ProgramLoadConfig",
       nullptr, {"可编程负载板脉冲参数配置失败，返回值：-3", kTimeout}, true, true},
      {"load start", [](PageDesk& d) { Tick(d, {"checkBox_ProgramLoadSlot8"}); }, "pushButton_ProgramLoadStart",
       nullptr, {"可编程负载板启动失败，返回值：-3", kTimeout}, true, true},
      {"exit warning", kNothing, "pushButton_exitWarning", nullptr, {"退出警告失败"}, true, true},
      {"capture command", kNothing, "pushButton_getScreen", nullptr, {"发送截屏命令", kTimeout}, true, true},
      {"digital read-back", kNothing, nullptr, [](PageDesk& d) { d.page->Slot_GetDigitInputInfo(); },
       {"数字量板卡输入通道信息查询开关打开失败，返回值：-3"}, false, false},
      {"charge read-back", kNothing, nullptr, [](PageDesk& d) { d.page->Slot_ChargeReadVoltage(); },
       {"充放电信号模拟板卡电压回读开关打开失败，返回值：-3"}, false, false},
  };
  struct Desk {
    std::unique_ptr<PageDesk> desk = std::make_unique<PageDesk>();
    kvtest::WindowProbe window;
  };
  std::vector<Desk> desks(std::size(cases));
  // Each case's page as a person leaves it, its rack silent from then on.
  for (size_t i = 0; i < desks.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    PageDesk& d = *desks[i].desk;
    d.Prepare();
    d.StartRack(kEightKinds);
    d.MakePage();
    // In Sink mode the connect makes no chart window: 26 of them would weigh.
    d.Choose("comboBox_balanceMode", 1);
    if (cases[i].connected) {
      d.Connect();
    } else {
      d.SetText("lineEdit_serverIp", QString::fromStdString(d.rackAddress));
      d.SetText("lineEdit_port", QString::number(d.rack->Port()));
    }
    cases[i].prepare(d);
    ASSERT_TRUE(d.WaitIdle());
    d.log->lines.clear();
    d.Silence(desks[i].window, cases[i].answered);
  }
  // One click after the other: each comes back before the rack answers.
  for (size_t i = 0; i < desks.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    PageDesk& d = *desks[i].desk;
    const kvtest::WindowProbe& window = desks[i].window;
    if (c.button) d.Press(c.button);
    else c.act(d);
    if (c.button) EXPECT_EQ(d.W<QPushButton>(c.button)->isEnabled(), !c.buttonHeld);
    ASSERT_TRUE(kvtest::WaitFor([&] { return window.Held() > 0; }, 15000)) << "no request reached the rack";
    EXPECT_EQ(window.Frozen(), 0) << "the window waited for the rack's answer";
  }
  // Every operation's failure, once the library has given up waiting.
  for (size_t i = 0; i < desks.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    PageDesk& d = *desks[i].desk;
    for (const char* line : c.failure)
      EXPECT_TRUE(d.log->WaitForLine(QString::fromUtf8(line), 30000)) << line << "\n" << d.log->Joined().toStdString();
    EXPECT_TRUE(d.WaitIdle(60000));
    if (c.button) EXPECT_EQ(d.W<QPushButton>(c.button)->isEnabled(), c.buttonBack);
    EXPECT_EQ(desks[i].window.Frozen(), 0) << "the window waited for the rack's answer";
  }
  for (Desk& d : desks) d.desk->Clear();
}

}  // namespace
