// The function-card test page as a person uses it: connection and the
// digital card tab, against the in-process rack emulator.
#include <QAction>
#include <QElapsedTimer>
#include <QFont>
#include <QStyle>
#include <QGroupBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "app/KVTool.h"
#include "digit_test_page.h"
// After the page fixture, which makes way for the emulator's headers.
#include "arrival_times.h"

namespace {

using namespace pagetest;
using namespace std::chrono_literals;
using rackemu::kCardAnalog;
using rackemu::kCardChargeSignal;
using rackemu::kCardDigital;

constexpr char kAddress[] = "127.0.0.16";

class DigitPage : public PageTest {
 protected:
  DigitPage() : PageTest(kAddress) {}
  // Digital cards in slots 2 and 5, an analog card in slot 3, a charge-signal card in slot 4.
  void StartDefaultRack() { StartRack({0, kCardDigital, kCardAnalog, kCardChargeSignal, kCardDigital, 0, 0, 0}); }
  QGroupBox* ReadBackGroup() const { return W<QGroupBox>("groupBox_digitReadVolt"); }
  // Output values of channel n.
  void SetOutput(int n, const char* vol, const char* freq, const char* duty) const {
    Edit(QStringLiteral("lineEdit_outVol%1").arg(n))->setText(vol);
    Edit(QStringLiteral("lineEdit_outFreq%1").arg(n))->setText(freq);
    Edit(QStringLiteral("lineEdit_outDuty%1").arg(n))->setText(duty);
  }
  void ChooseSlots(std::initializer_list<int> slots) const { ChooseNumbered("checkBox_digitSlot%1", slots); }
  void ChooseChannels(std::initializer_list<int> channels) const { ChooseNumbered("checkBox_digitChannel%1", channels); }
};

// --- slot mask ---------------------------------------------------------------------------

TEST(DigitTestSlotMask, AcceptsOneTo255WithoutSignBlanksOrLeadingZero) {
  const struct {
    const char* text;
    bool valid;
  } kCases[] = {
      {"1", true},    {"3", true},     {"255", true},  {"0", false},  {"256", false}, {"999", false},
      {"1000", false}, {"08", false},  {"+3", false},  {" 3", false}, {"3 ", false},  {"abc", false},
      {"", false},    {"3\n", false}, {"-1", false},  {"0x3", false},
  };
  QLineEdit edit;
  for (const auto& c : kCases) {
    edit.setText(QString::fromLatin1(c.text));
    EXPECT_EQ(DigitTestPeer::IsSlotMaskValid(&edit), c.valid) << "\"" << c.text << "\"";
  }
}

// --- connection ------------------------------------------------------------------------------

TEST_F(DigitPage, FailedConnectLogsOneLineAndStaysDisconnected) {
  // Nothing listens on the address; then texts that are no address at all.
  for (const char* address : {kAddress, "rack.local", ""}) {
    log->lines.clear();
    Edit("lineEdit_ip")->setText(address);
    Click("pushButton_connect");
    ASSERT_TRUE(WaitLine(U("网络连接失败。"))) << address;
    Click("pushButton_disConnect");
    ASSERT_TRUE(WaitLine(U("网络已断开..."))) << address;
    EXPECT_EQ(log->lines, QStringList({U("网络连接失败。"), U("网络已断开...")})) << address;
    EXPECT_FALSE(ReadBackGroup()->isEnabled());
  }
}

// The card reads after connecting, by what the rack holds: their results
// are the only trace, and only a digital card opens the voltage read-back.
TEST_F(DigitPage, ConnectReadsTheThreeCardFamilies) {
  const struct {
    std::array<std::uint8_t, 8> cards;
    QStringList lines;
    bool readBack;
  } kRacks[] = {
      {{0, kCardDigital, kCardAnalog, kCardChargeSignal, kCardDigital, 0, 0, 0},
       {U("网络连接成功。"), U("获取数字量板卡配置参数成功,ret:2"), U("获取模拟量板卡状态参数成功,ret:1"),
        U("获取充电信号模拟板卡状态参数成功,ret:1")},
       true},
      {{},
       {U("网络连接成功。"), U("获取数字量板卡配置参数失败，ret:0"), U("获取模拟量板卡状态参数失败，ret:0"),
        U("获取充电信号模拟板卡状态参数失败，ret:0")},
       false},
  };
  for (const auto& rack : kRacks) {
    NewPage();
    StartRack(rack.cards);
    Click("pushButton_connect");
    ASSERT_TRUE(WaitLine(U("获取充电信号模拟板卡状态参数"))) << log->Joined().toStdString();
    EXPECT_EQ(log->lines, rack.lines);
    EXPECT_EQ(ReadBackGroup()->isEnabled(), rack.readBack);
    std::vector<int> commands;
    for (const auto& f : emu->Received()) commands.push_back(f[1]);
    EXPECT_EQ(commands, (std::vector<int>{0x13, 0x27, 0x2C, 0x2F})) << "clock, then the three reads";
    Click("pushButton_disConnect");
    ASSERT_TRUE(WaitLine(U("网络断开成功。")));
    emu->Stop();
  }
}

TEST_F(DigitPage, ConnectWhileConnectedReadsAgainAndDisconnectCloses) {
  StartDefaultRack();
  ConnectPage();
  EXPECT_TRUE(ReadBackGroup()->isEnabled());

  Click("pushButton_connect");
  ASSERT_TRUE(WaitLine(U("获取充电信号模拟板卡状态参数")));
  EXPECT_EQ(log->lines, QStringList({U("网络已连接..."), U("获取数字量板卡配置参数成功,ret:2"),
                                     U("获取模拟量板卡状态参数成功,ret:1"), U("获取充电信号模拟板卡状态参数成功,ret:1")}));
  EXPECT_EQ(emu->ClientCount(), 1u) << "no second connection";
  EXPECT_TRUE(emu->ReceivedCommand(0x13).empty()) << "the clock is set only when connecting";

  log->lines.clear();
  Click("pushButton_disConnect");
  ASSERT_TRUE(WaitLine(U("网络断开成功。")));
  EXPECT_FALSE(ReadBackGroup()->isEnabled());
  EXPECT_TRUE(emu->WaitForClients(0, 5s)) << "the page closed its connection";
  Click("pushButton_disConnect");
  ASSERT_TRUE(WaitLine(U("网络已断开...")));
  EXPECT_EQ(log->lines, QStringList({U("网络断开成功。"), U("网络已断开...")}));
}

// A rack that takes the connection and never answers. The connection's
// result is logged as soon as it is open, and 断开连接 acts at once: during
// the connection's own wait it drops the connect (the connection, when it
// comes, is closed), during the card reads it closes the connection, which
// ends the read under way; no further read is made or logged, and what was
// clicked after the connect runs then, without a connection.
TEST_F(DigitPage, DisconnectEndsAConnectToASilentRackAtOnce) {
  StartDefaultRack();
  kvtest::WindowProbe probe;
  Silence({0x13, 0x27, 0x2C, 0x2F}, probe);
  // The test's waits run the window, as the probe needs.
  const auto arrived = [&](std::uint8_t cmd) {
    return kvtest::WaitFor([&] { return !emu->ReceivedCommand(cmd).empty(); });
  };
  const auto clients = [&](std::size_t n) {
    return kvtest::WaitFor([&] { return emu->ClientCount() == n; }, 10000);
  };

  Click("pushButton_connect");
  ASSERT_TRUE(arrived(0x13)) << "the connection sets the rack's clock";
  Click("pushButton_disConnect");
  EXPECT_EQ(log->lines, QStringList{U("网络已断开...")}) << "the click waited for the connect";
  ASSERT_TRUE(clients(0)) << "the connection made for a dropped connect is closed";

  log->lines.clear();
  emu->ClearReceived();
  Click("pushButton_connect");
  ASSERT_TRUE(WaitLine(U("网络连接成功。"), 10000)) << log->Joined().toStdString();
  ASSERT_TRUE(arrived(0x27)) << "the first card read is out";
  EXPECT_EQ(log->lines, QStringList{U("网络连接成功。")}) << "logged before any read ends";
  Click("pushButton_digitQuery");  // waits for the connect
  Click("pushButton_disConnect");
  EXPECT_EQ(log->lines, QStringList({U("网络连接成功。"), U("网络断开成功。")})) << "the click waited for the reads";
  EXPECT_FALSE(ReadBackGroup()->isEnabled());
  ASSERT_TRUE(WaitLine(U("数字量板卡输入通道信息查询开关打开出错")));
  EXPECT_EQ(log->lines, QStringList({U("网络连接成功。"), U("网络断开成功。"),
                                     U("数字量板卡输入通道信息查询开关打开出错，返回值： -1")}));
  EXPECT_TRUE(clients(0));
  EXPECT_TRUE(emu->ReceivedCommand(0x2C).empty() && emu->ReceivedCommand(0x2F).empty())
      << "no read after the disconnect";
  EXPECT_EQ(probe.Frozen(), 0) << "the window waited for the rack";
}

// A connection the rack dropped is not "connected": connect opens a new one.
TEST_F(DigitPage, ConnectAfterTheRackDroppedTheConnectionReconnects) {
  StartDefaultRack();
  ConnectPage();
  ASSERT_TRUE(ReadBackGroup()->isEnabled());
  // The rack closes instead of answering the next request.
  emu->faults().closeOnNextRequest = true;
  Click("pushButton_digitQuery");
  ASSERT_TRUE(WaitLine(U("数字量板卡输入通道信息查询开关打开出错")));
  ASSERT_TRUE(emu->WaitForClients(0, 5s));
  // The rack comes back without digital cards: the read-back group, closed
  // with the old connection, stays closed.
  emu->model().With([](rackemu::RackModel& m) {
    m.cardTypes = {};
    return 0;
  });
  log->lines.clear();
  emu->ClearReceived();
  Click("pushButton_connect");
  ASSERT_TRUE(WaitLine(U("获取充电信号模拟板卡状态参数")));
  EXPECT_EQ(log->lines.value(0), U("网络连接成功。"));
  EXPECT_EQ(log->lines.value(1), U("获取数字量板卡配置参数失败，ret:0"));
  EXPECT_FALSE(ReadBackGroup()->isEnabled());
  EXPECT_EQ(emu->ReceivedCommand(0x13).size(), 1u) << "a new connection sets the clock";
  // The old connection's end reaches the rack on its own time.
  EXPECT_TRUE(emu->WaitForClients(1, std::chrono::seconds(5))) << "the old connection is closed";
}

// While the page is connected, 连接 opens nothing (网络已连接...), so no
// connect can fail then. One the rack dropped is replaced: when that connect
// fails, the dropped connection is closed all the same and the page is left
// with none; its operations send nothing.
TEST_F(DigitPage, AFailedConnectAfterTheRackDroppedLeavesNoConnection) {
  StartDefaultRack();
  ConnectPage();
  const unsigned int dropped = DigitTestPeer::SocketId(*page);
  ASSERT_NE(dropped, 0u);
  emu->CloseClients();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !IsSocketConnect(dropped); }));
  Edit("lineEdit_ip")->setText("not an address");
  Click("pushButton_connect");
  ASSERT_TRUE(WaitLine(U("网络连接失败。")));
  EXPECT_EQ(log->lines, QStringList{U("网络连接失败。")});
  EXPECT_EQ(GetPort(dropped), -1) << "the dropped connection is still registered";
  EXPECT_EQ(DigitTestPeer::SocketId(*page), 0u);
  EXPECT_FALSE(ReadBackGroup()->isEnabled());
  emu->ClearReceived();
  log->lines.clear();
  Click("pushButton_digitQuery");
  ASSERT_TRUE(WaitLine(U("数字量板卡输入通道信息查询开关打开出错")));
  EXPECT_EQ(log->lines, QStringList{U("数字量板卡输入通道信息查询开关打开出错，返回值： -1")});
  EXPECT_TRUE(emu->Received().empty());
  Click("pushButton_disConnect");
  EXPECT_TRUE(WaitLine(U("网络已断开...")));
}

TEST_F(DigitPage, DestroyingThePageLeavesItsConnectionOpen) {
  StartDefaultRack();
  ConnectPage();
  NewPage();  // the first page is destroyed
  Click("pushButton_connect");
  ASSERT_TRUE(WaitLine(U("网络连接成功。")));
  EXPECT_TRUE(emu->WaitForClients(2, 5s)) << "the destroyed page's connection is still open";
}

// A page destroyed while a call waits for a silent rack goes at once; the
// call ends on its own, and the connection stays open.
TEST_F(DigitPage, DestroyingThePageDuringASilentRequestDoesNotWait) {
  StartDefaultRack();
  ConnectPage();
  emu->faults().Withhold(0x15, true);
  ChooseSlots({2});
  ChooseChannels({});
  Click("pushButton_digitConf");
  ASSERT_TRUE(emu->WaitForFrames(0x15, 1, 5s));
  QElapsedTimer closing;
  closing.start();
  log.reset();
  page.reset();
  EXPECT_LT(closing.elapsed(), 1000) << "the page waited for the rack";
  EXPECT_EQ(emu->ClientCount(), 1u) << "the page's connection is still open";
}

// The page goes while a card settles after its read-back switch opened:
// the switch is closed all the same (the page's connection stays open),
// and the reading nobody would see any more is skipped.
TEST_F(DigitPage, DestroyingThePageWhileACardSettlesClosesItsSwitch) {
  StartDefaultRack();
  const struct {
    const char* button;
    std::uint8_t open, read;
  } kReadBacks[] = {{"pushButton_digitQuery", 0x1C, 0x16}, {"pushButton_chargeQuery", 0x1D, 0x2E}};
  for (const auto& c : kReadBacks) {
    NewPage();
    ConnectPage();
    Click(c.button);
    // The card settles from the switch's answer on, for a second.
    ASSERT_TRUE(emu->WaitForFrames(c.open, 1, 5s)) << c.button;
    log.reset();
    page.reset();
    ASSERT_TRUE(emu->WaitForFrames(c.open, 2, 5s)) << c.button << ": the switch was left open";
    std::vector<std::string> switched;
    for (const auto& f : emu->ReceivedCommand(c.open)) switched.push_back(Payload(f));
    EXPECT_EQ(switched, (std::vector<std::string>{"01", "00"})) << c.button << ": open, then close";
    EXPECT_TRUE(emu->ReceivedCommand(c.read).empty()) << c.button << ": read after the page went";
  }
}

// What the user starts runs off the GUI thread, one after the other: the
// clicks return before the rack has answered anything, and a configuration
// clicked right after connect waits for the connection.
TEST_F(DigitPage, ClicksDoNotWaitForTheRackAndRunInOrder) {
  StartDefaultRack();
  ChooseSlots({2});
  ChooseChannels({1});
  SetOutput(1, "5000", "100", "50");
  Click("pushButton_connect");
  Click("pushButton_digitConf");
  EXPECT_TRUE(log->lines.isEmpty()) << "a click waited for the rack: " << log->Joined().toStdString();
  ASSERT_TRUE(WaitLine(U("数字量板卡配置结果")));
  ASSERT_EQ(log->lines.size(), 5);
  EXPECT_EQ(log->lines[4], U("数字量板卡配置结果，返回值：1。插槽号:2,结果:0"));
}

// A rack that takes requests and never answers: the clicks come back at
// once, the window runs while the rack holds each request, and each
// operation logs its failure when the library's wait for it ends.
TEST_F(DigitPage, SilentRackHoldsNeitherTheClicksNorTheWindow) {
  StartDefaultRack();
  ConnectPage();
  kvtest::WindowProbe probe;
  Silence({0x15, 0x1C}, probe);
  ChooseSlots({2});
  ChooseChannels({1});
  SetOutput(1, "1", "2", "3");
  Click("pushButton_digitConf");
  Click("pushButton_digitQuery");
  EXPECT_TRUE(log->lines.isEmpty()) << log->Joined().toStdString();
  ASSERT_TRUE(WaitLine(U("数字量板卡输入通道信息查询开关打开出错"), 15000)) << log->Joined().toStdString();
  EXPECT_EQ(log->lines, QStringList({U("数字量板卡配置失败，返回值：0"),
                                     U("数字量板卡输入通道信息查询开关打开出错，返回值： -3")}));
  EXPECT_EQ(probe.Held(), 2);
  EXPECT_EQ(probe.Frozen(), 0) << "the window waited for the rack";
}

// 连接 pressed from the keyboard while the rack holds its answer: the
// button is out of use, and the focus rests on no other button (Qt would
// hand it to 断开连接 beside it, where a Space would disconnect); after the
// answer it is back on 连接.
TEST_F(DigitPage, AKeyboardClickKeepsTheFocusOffTheOtherButtonsWhileItWaits) {
  StartDefaultRack();
  // The clock the connect sets: the library waits for its answer in vain.
  emu->faults().Withhold(0x13, true);
  QApplication::setActiveWindow(page.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  auto* button = W<QPushButton>("pushButton_connect");
  button->setFocus();
  ASSERT_TRUE(button->hasFocus());
  QTest::keyClick(button, Qt::Key_Space);
  ASSERT_TRUE(kvtest::WaitFor([&] { return !emu->ReceivedCommand(0x13).empty(); }));
  EXPECT_FALSE(button->isEnabled()) << "usable while its connect waits";
  QWidget* focus = QApplication::focusWidget();
  EXPECT_TRUE(focus == button || !qobject_cast<QAbstractButton*>(focus))
      << "the focus went to " << focus->objectName().toStdString();
  ASSERT_TRUE(WaitLine(U("获取充电信号模拟板卡状态参数"), 15000)) << log->Joined().toStdString();
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(button->hasFocus()) << "the focus did not come back";
}

// --- output configuration ----------------------------------------------------------------------

TEST_F(DigitPage, ConfigurationPayloads) {
  StartDefaultRack();
  ConnectPage();
  struct Case {
    const char* what;
    std::initializer_list<int> slots, channels;
    const char* payload;
    const char* line;
  };
  const Case kCases[] = {
      {"slot 2, channels 1 and 3; -5 mV", {2}, {1, 3},
       "01 01 02 01 FB FF FF FF E8 03 00 00 32 00 03 E0 2E 00 00 FF FF FF 7F FF FF",
       "数字量板卡配置结果，返回值：1。插槽号:2,结果:0"},
      {"two slots, no channel: item count 0 each; slot 3 has no digital card", {2, 3}, {},
       "02 01 00 02 00", "数字量板卡配置结果，返回值：2。插槽号:2,结果:0插槽号:3,结果:1"},
      {"no slot: an empty request, no answer", {}, {1}, "00", "数字量板卡配置失败，返回值：0"},
      {"slots 5 and 8, channel 8 alone; unchosen rows are not read", {5, 8}, {8},
       "02 04 01 08 00 00 00 80 00 00 00 00 00 00 07 01 08 00 00 00 80 00 00 00 00 00 00",
       "数字量板卡配置结果，返回值：2。插槽号:5,结果:0插槽号:8,结果:1"},
  };
  for (int n = 1; n <= 8; ++n) SetOutput(n, "x", "y", "z");
  SetOutput(1, "-5", "1000", "50");
  SetOutput(3, "12000", "2147483647", "65535");
  SetOutput(8, "-2147483648", "0", "0");
  for (const Case& c : kCases) {
    emu->ClearReceived();
    log->lines.clear();
    ChooseSlots(c.slots);
    ChooseChannels(c.channels);
    Click("pushButton_digitConf");
    ASSERT_TRUE(WaitLine(U("数字量板卡配置"))) << c.what;
    const auto sent = emu->ReceivedCommand(0x15);
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(Payload(sent[0]), c.payload) << c.what;
    EXPECT_EQ(log->lines, QStringList{U(c.line)}) << c.what;
  }
  // The rack keeps what a digital card accepted.
  emu->model().With([](rackemu::RackModel& m) {
    EXPECT_EQ(static_cast<std::int32_t>(m.digital.slots[1].outputs[0].voltage), -5);
    EXPECT_EQ(m.digital.slots[1].outputs[2].duty, 65535);
    return 0;
  });
}

// A chosen channel whose value does not fit its field refuses the whole
// request: nothing is sent (it used to go out as 0, or cut to 16 bits).
TEST_F(DigitPage, ConfigurationWithValuesThatDoNotFitIsRefused) {
  StartDefaultRack();
  ConnectPage();
  ChooseSlots({2});
  ChooseChannels({1, 2});
  const struct {
    const char *vol, *freq, *duty;
  } kBad[] = {
      {"abc", "1", "1"},         {"", "1", "1"},      {"1", "2147483648", "1"}, {"-2147483649", "1", "1"},
      {"1", "1", "70000"},       {"1", "1", "-1"},    {"1", "1", "1.5"},        {"1", "", "1"},
      {"1", "0x10", "1"},
  };
  SetOutput(2, "1", "1", "1");
  for (const auto& b : kBad) {
    SetOutput(1, b.vol, b.freq, b.duty);
    Click("pushButton_digitConf");
  }
  EXPECT_TRUE(CommandsBeforeFence().empty()) << "a refused configuration reached the rack";
  // The refusals were logged before the fence's lines were cleared; what
  // they say is shown below.
  SetOutput(1, "1", "1", "1");
  Choose("checkBox_digitChannel1", false);
  SetOutput(1, "not read", "", "");
  log->lines.clear();
  Click("pushButton_digitConf");
  ASSERT_TRUE(WaitLine(U("数字量板卡配置结果")));
  EXPECT_EQ(emu->ReceivedCommand(0x15).size(), 1u) << "an unchosen channel's text is not checked";
}

TEST_F(DigitPage, EachRefusalIsLogged) {
  StartDefaultRack();
  ConnectPage();
  ChooseSlots({2});
  ChooseChannels({1});
  SetOutput(1, "1", "1", "70000");
  for (int i = 0; i < 3; ++i) Click("pushButton_digitConf");
  ASSERT_TRUE(kvtest::WaitFor([&] { return log->Count(U("请检查所有设置")) == 3; }));
  const QString why = U("第1通道输出占空比须在0到65535之间");
  EXPECT_EQ(log->lines, QStringList({U("请检查所有设置"), why, U("请检查所有设置"), why, U("请检查所有设置"), why}));
}

// Each refusal keeps the general line and names the first channel and
// field that does not fit, and why. The default form (every channel chosen,
// its fields empty) is refused for channel 1's voltage; one chosen channel
// is named by its number.
TEST_F(DigitPage, EachRefusalNamesTheChannelAndTheField) {
  StartDefaultRack();
  ConnectPage();
  ChooseSlots({2});
  const struct {
    std::initializer_list<int> channels;
    const char *vol, *freq, *duty;  // of every chosen channel
    const char* line;
  } kCases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8}, "", "", "", "第1通道输出电压为空"},
      {{2}, "", "", "", "第2通道输出电压为空"},
      {{2}, "5000", "abc", "1", "第2通道输出频率不是整数"},
      {{8}, "1", "2147483648", "1", "第8通道输出频率须在-2147483648到2147483647之间"},
      {{3}, "1", "1", "70000", "第3通道输出占空比须在0到65535之间"},
      {{3}, "1", "1", " ", "第3通道输出占空比为空"},
  };
  for (const auto& c : kCases) {
    ChooseChannels(c.channels);
    for (int n : c.channels) SetOutput(n, c.vol, c.freq, c.duty);
    log->lines.clear();
    Click("pushButton_digitConf");
    ASSERT_TRUE(kvtest::WaitFor([&] { return log->lines.size() == 2; })) << c.line;
    EXPECT_EQ(log->lines, QStringList({U("请检查所有设置"), U(c.line)}));
  }
  EXPECT_TRUE(CommandsBeforeFence().empty()) << "a refused configuration reached the rack";
}

// --- choices -------------------------------------------------------------------------------------

// Each "全选" button against its boxes; for channels the output rows follow
// the boxes. Both follow one rule: unchecking a box clears "全选", checking
// one never sets it. Qt: a checked radio button alone in its group box
// unchecks on a click.
TEST_F(DigitPage, SelectAllButtonsAndTheirBoxes) {
  struct Step {
    const char* click;
    const char* boxesAfter;
    bool allAfter;
  };
  const struct {
    const char* all;
    const char* boxes;
    const char* rows;  // null: no rows follow
    std::vector<Step> steps;
  } kChoices[] = {
      {"radioButton_2", "checkBox_digitChannel%1", "groupBox_out%1",
       {{"checkBox_digitChannel4", "11101111", false},
        {"checkBox_digitChannel4", "11111111", false},
        {"radioButton_2", "11111111", true},
        {"radioButton_2", "00000000", false},
        {"checkBox_digitChannel2", "01000000", false},
        {"radioButton_2", "11111111", true},
        {"checkBox_digitChannel8", "11111110", false}}},
      {"radioButton", "checkBox_digitSlot%1", nullptr,
       {{"checkBox_digitSlot3", "00100000", false},
        {"radioButton", "11111111", true},
        {"checkBox_digitSlot5", "11110111", false},
        {"checkBox_digitSlot5", "11111111", false},
        {"radioButton", "11111111", true},
        {"radioButton", "00000000", false}}},
  };
  for (const auto& choice : kChoices) {
    auto* all = W<QRadioButton>(choice.all);
    for (const Step& s : choice.steps) {
      Click(s.click);
      EXPECT_EQ(CheckedFlags(choice.boxes, 8), s.boxesAfter) << "after " << s.click;
      EXPECT_EQ(all->isChecked(), s.allAfter) << "after " << s.click;
      if (choice.rows)
        EXPECT_EQ(Flags(choice.rows, 8, [](QWidget* w) { return w->isEnabled(); }), s.boxesAfter)
            << "output rows follow their boxes, after " << s.click;
    }
  }
}

// --- input readings ------------------------------------------------------------------------------

TEST_F(DigitPage, InputReadingShowsTheFirstRecord) {
  StartDefaultRack();
  emu->model().With([](rackemu::RackModel& m) {
    for (int c = 0; c < 8; ++c) {
      m.digital.slots[1].inputs[static_cast<std::size_t>(c)] = {static_cast<std::uint32_t>(100 * (c + 1)),
                                                               static_cast<std::uint16_t>(c), 0};
      m.digital.slots[4].inputs[static_cast<std::size_t>(c)] = {999, 999, 0};
    }
    m.digital.slots[1].inputs[0].frequency = static_cast<std::uint32_t>(-7);  // shown signed
    m.digital.slots[1].inputs[7].duty = 65535;                                // shown unsigned
    return 0;
  });
  ConnectPage();
  W<QComboBox>("comboBox")->setCurrentIndex(6);
  Click("pushButton_digitQuery");
  ASSERT_TRUE(WaitLine(U("获取到数字量板卡输入通道信息.")));
  EXPECT_EQ(log->lines, QStringList({U("数字量板卡输入通道信息查询开关打开成功"), U("获取到数字量板卡输入通道信息.")}));
  EXPECT_EQ(W<QComboBox>("comboBox")->currentIndex(), 1) << "the box shows the slot of the reading";
  QStringList freq, duty;
  for (int c = 1; c <= 8; ++c) {
    freq << Edit(QStringLiteral("lineEdit_inFreq%1").arg(c))->text();
    duty << Edit(QStringLiteral("lineEdit_inDuty%1").arg(c))->text();
  }
  EXPECT_EQ(freq, QStringList({"-7", "200", "300", "400", "500", "600", "700", "800"}));
  EXPECT_EQ(duty, QStringList({"0", "1", "2", "3", "4", "5", "6", "65535"}));
  ASSERT_TRUE(emu->WaitForFrames(0x1C, 2, 5s));
  std::vector<std::string> wire;
  for (const auto& f : emu->Received()) wire.push_back(Hex(f, 1, 2) + (f[1] == 0x1C ? "/" + Payload(f) : ""));
  EXPECT_EQ(wire, (std::vector<std::string>{"1C/01", "16", "1C/00"})) << "open, read, close";
}

TEST_F(DigitPage, InputReadingFailures) {
  StartDefaultRack();
  ConnectPage();
  // The card refuses to open the query: nothing is read, nothing closed.
  emu->SetHandler(0x1C, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    rackemu::Reply(req, out, {1});
  });
  Click("pushButton_digitQuery");
  EXPECT_EQ(CommandsBeforeFence(), (std::vector<std::uint8_t>{0x1C}));
  // The log of the refusal came before the fence's lines; check it again.
  Click("pushButton_digitQuery");
  ASSERT_TRUE(WaitLine(U("数字量板卡输入通道信息查询开关打开失败")));
  EXPECT_EQ(log->lines, QStringList{U("数字量板卡输入通道信息查询开关打开失败")});

  // Not connected: the library refuses the handle.
  Click("pushButton_disConnect");
  ASSERT_TRUE(WaitLine(U("网络断开成功。")));
  log->lines.clear();
  Click("pushButton_digitQuery");
  ASSERT_TRUE(WaitLine(U("数字量板卡输入通道信息查询开关打开出错")));
  EXPECT_EQ(log->lines, QStringList{U("数字量板卡输入通道信息查询开关打开出错，返回值： -1")});
}

TEST_F(DigitPage, InputReadingWithoutRecordsOrWithABadSlot) {
  StartRack({});
  ConnectPage();
  Edit("lineEdit_inFreq1")->setText("old");
  Click("pushButton_digitQuery");
  ASSERT_TRUE(WaitLine(U("获取数字量板卡输入通道信息出错")));
  EXPECT_EQ(log->lines.last(), U("获取数字量板卡输入通道信息出错，返回值：0"));
  ASSERT_TRUE(emu->WaitForFrames(0x1C, 2, 5s)) << "the query switch is closed again";

  // A record whose slot byte the slot box cannot show is not shown.
  emu->SetHandler(0x16, [](rackemu::RackModel&, const kv::FrameView&, std::vector<rackemu::Bytes>& out) {
    kv::FrameBuilder b(0x16);
    b.U8(1).U8(9);
    for (int c = 0; c < 8; ++c) b.U32(42).U16(42);
    out.push_back(b.Finish());
  });
  W<QComboBox>("comboBox")->setCurrentIndex(3);
  log->lines.clear();
  Click("pushButton_digitQuery");
  ASSERT_TRUE(WaitLine(U("插槽号无效")));
  EXPECT_EQ(log->lines, QStringList({U("数字量板卡输入通道信息查询开关打开成功"), U("获取到数字量板卡输入通道信息."),
                                     U("数字量板卡输入通道信息的插槽号无效：9")}));
  EXPECT_EQ(W<QComboBox>("comboBox")->currentIndex(), 3);
  EXPECT_EQ(Edit("lineEdit_inFreq1")->text(), "old");
}

// --- voltage read-back ---------------------------------------------------------------------------

// The chosen lines in code order, the card's pause after each line.
TEST_F(DigitPage, VoltageReadBackReadsChosenLinesInCodeOrder) {
  StartDefaultRack();
  emu->model().With([](rackemu::RackModel& m) {
    m.digital.slots[4].inputs[1].voltage = static_cast<std::uint32_t>(-120);
    m.digital.slots[4].outputs[0].voltage = 5000;
    return 0;
  });
  ConnectPage();
  W<QComboBox>("comboBox_digitSlotsReadVolt")->setCurrentIndex(4);  // slot 5
  Choose("checkBox_voltDOUT1", true);
  Choose("checkBox_voltDIN2", true);
  Edit("lineEdit_voltDIN1")->setText("typed");
  Click("pushButton_digitReadVolt");
  ASSERT_TRUE(kvtest::WaitFor([&] { return log->lines.size() == 2; }));
  EXPECT_EQ(log->lines, QStringList({U("数字量板卡插槽:5，回读【DIN2】电压值： -120 mV"),
                                     U("数字量板卡插槽:5，回读【DOUT1】电压值： 5000 mV")}));
  const auto sent = emu->ReceivedCommand(0xA0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Payload(sent[0]), "04 02 00 00 00") << "DIN2 (code 2) before DOUT1 (code 9)";
  EXPECT_EQ(Payload(sent[1]), "04 09 00 00 00");
  const auto at = cardtest_test::ArrivalsOf(*emu, 0xA0);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(at[1] - at[0]).count(), cardtest::kPinPause.count()) << "the card's pause after a line";
  EXPECT_EQ(Edit("lineEdit_voltDIN2")->text(), "-120");
  EXPECT_EQ(Edit("lineEdit_voltDOUT1")->text(), "5000");
  EXPECT_EQ(Edit("lineEdit_voltDIN1")->text(), "typed") << "fields of other lines keep their text";
}

// One line without an answer: its failure is logged and the next line is
// still read. (Pays the library's reply wait once.)
TEST_F(DigitPage, VoltageReadBackGoesOnAfterAFailedLine) {
  StartDefaultRack();
  ConnectPage();
  emu->SetHandler(0xA0, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    if (req.Payload()[1] == 1) return;  // DIN1 stays silent
    out.push_back(kv::FrameBuilder(0xA0).U8(req.Payload()[0]).U32(req.Payload()[1]).U32(77).Finish());
  });
  Choose("checkBox_voltDIN1", true);
  Choose("checkBox_voltDIN3", true);
  Click("pushButton_digitReadVolt");
  ASSERT_TRUE(WaitLine(U("回读【DIN3】"), 15000));
  EXPECT_EQ(log->lines, QStringList({U("数字量板卡插槽:1，回读【DIN1】电压失败，返回值： -3"),
                                     U("数字量板卡插槽:1，回读【DIN3】电压值： 77 mV")}));
  EXPECT_EQ(Edit("lineEdit_voltDIN1")->text(), "");
  EXPECT_EQ(Edit("lineEdit_voltDIN3")->text(), "77");
}

TEST_F(DigitPage, VoltageReadBackWithoutAChosenLineAsksForOne) {
  StartDefaultRack();
  ConnectPage();
  kvtest::ModalCloser closer;
  Click("pushButton_digitReadVolt");
  ASSERT_TRUE(kvtest::WaitFor([&] { return closer.seen; }));
  EXPECT_EQ(closer.title, U("提示"));
  EXPECT_EQ(closer.text, U("请选择回读的电压类型！"));
  EXPECT_TRUE(log->lines.isEmpty());
  EXPECT_TRUE(CommandsBeforeFence().empty());
}

TEST_F(DigitPage, ReadBackGroupOpensOnlyWithADigitalCard) {
  EXPECT_FALSE(ReadBackGroup()->isEnabled()) << "closed until a connect reads a digital card";
  // While closed, its button cannot be clicked: no box asks for a line (the
  // closer is there first, so an open group fails here instead of hanging).
  kvtest::ModalCloser closer;
  Click("pushButton_digitReadVolt");
  QApplication::processEvents();
  EXPECT_FALSE(closer.seen);
}

// --- not connected -------------------------------------------------------------------------------

TEST_F(DigitPage, OperationsWithoutAConnectionLogTheLibraryRefusal) {
  ChooseSlots({1});
  ChooseChannels({1});
  SetOutput(1, "1", "2", "3");
  Click("pushButton_digitConf");
  ASSERT_TRUE(WaitLine(U("数字量板卡配置失败")));
  EXPECT_EQ(log->lines, QStringList{U("数字量板卡配置失败，返回值：-1")});
}

// --- the mouse wheel ------------------------------------------------------------------------------

// A person scrolls a tab of a page too small for it with the wheel: the
// boxes it passes over keep their values, the tab scrolls; a box clicked
// first takes the wheel.
TEST_F(DigitPage, TheWheelScrollsTheTabsPastTheirBoxes) {
  page->resize(900, 420);
  auto* tabs = W<QTabWidget>("tabWidget");
  const struct {
    int tab;
    const char* box;
  } kBoxes[] = {{0, "comboBox"}, {1, "comboBox_correctType"}, {1, "doubleSpinBox_k"}, {1, "doubleSpinBox_b"}};
  for (const auto& c : kBoxes) {
    SCOPED_TRACE(c.box);
    tabs->setCurrentIndex(c.tab);
    QApplication::processEvents();
    auto* area = qobject_cast<QScrollArea*>(tabs->currentWidget());
    ASSERT_NE(area, nullptr);
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the tab fits: nothing to scroll";
    area->verticalScrollBar()->setValue(0);
    QWidget* box = W(c.box);
    const QString before = box->property(qobject_cast<QComboBox*>(box) ? "currentIndex" : "value").toString();
    kvtest::WheelDown(box);
    EXPECT_EQ(box->property(qobject_cast<QComboBox*>(box) ? "currentIndex" : "value").toString(), before);
    EXPECT_GT(area->verticalScrollBar()->value(), 0) << "the tab scrolls";
  }
  auto* box = W<QComboBox>("comboBox_correctType");
  page->activateWindow();
  QApplication::setActiveWindow(page.get());
  box->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(box->hasFocus());
  kvtest::WheelDown(box);
  EXPECT_EQ(box->currentIndex(), 1) << "a box with the focus takes the wheel";
}

// --- the page inside the main window -------------------------------------------------------------

// A line edit in a walk line ("name (QLineEdit): ...") that is no lower than
// its declared minimum and still shows a line of text. The root style sheet
// declares a minimum of 25 px plus frame, which Qt's layouts keep to, while
// the line edit's size hint asks some pixels of font leading more.
bool LineEditHoldsItsText(QWidget* page, const QString& walkLine) {
  const QString name = walkLine.section(QLatin1Char(' '), 0, 0);
  auto* e = page->findChild<QLineEdit*>(name);
  if (!e || !walkLine.contains(QLatin1String("(QLineEdit)"))) return false;
  const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
  return e->width() >= e->minimumSizeHint().width() && e->minimumHeight() >= 25 &&
         e->height() >= e->minimumHeight() && e->height() >= e->fontMetrics().height() + 2 * frame + 2;
}

// Brings w into view as a person would, by scrolling the areas it stands in.
void ScrollTo(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w);
  QApplication::processEvents();
}
bool WhollyVisible(QWidget* w) { return w->visibleRegion().boundingRect() == w->rect(); }

// The page in the program's window at two desktop sizes, connected: nothing
// squeezed below its minimum size, every button of a tab can be brought into
// view with the tabs and the connection row still in sight, and a picture of
// each tab for review.
TEST_F(DigitPage, FitsTheWindowAtCommonDesktopSizes) {
  // The program's desktop draws its texts in a 9-point font (Qt's default on
  // X11); the offscreen platform's default is 12 points.
  const QFont appFont = QApplication::font();
  QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
  StartDefaultRack();
  page.reset();
  log.reset();
  for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
    // As the program opens: its window at the screen's size, then shown.
    KVTool window;
    auto* shown = window.findChild<DigitTest*>();
    ASSERT_NE(shown, nullptr);
    kvtest::LogCollector lines(shown);
    shown->findChild<QLineEdit*>("lineEdit_ip")->setText(kAddress);
    QAction* button = kvtest::PageButton(&window, U("功能板卡"));
    ASSERT_NE(button, nullptr);
    button->trigger();
    window.resize(size);
    window.show();
    shown->findChild<QPushButton*>("pushButton_connect")->click();
    ASSERT_TRUE(lines.WaitForLine(U("获取充电信号模拟板卡状态参数")));
    auto* tabs = shown->findChild<QTabWidget*>("tabWidget");
    for (int t = 0; t < tabs->count(); ++t) {
      tabs->setCurrentIndex(t);
      QApplication::processEvents();
      const QString name = QStringLiteral("cardtest_%1x%2_%3").arg(size.width()).arg(size.height()).arg(t);
      QStringList squeezed;
      for (const QString& l : kvtest::UndersizedWidgets(shown))
        if (!LineEditHoldsItsText(shown, l)) squeezed << l;
      EXPECT_TRUE(squeezed.isEmpty()) << name.toStdString() << ": " << squeezed.join("; ").toStdString();
      kvtest::SaveShot(&window, name, QStringLiteral(KV_SCREENSHOT_DEFAULT_DIR));
      for (QPushButton* b : tabs->widget(t)->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(&window)) continue;
        ScrollTo(b);
        EXPECT_TRUE(WhollyVisible(b)) << name.toStdString() << ": " << b->objectName().toStdString();
        EXPECT_TRUE(WhollyVisible(tabs->tabBar())) << name.toStdString() << ": tabs out of sight at "
                                                   << b->objectName().toStdString();
        EXPECT_TRUE(WhollyVisible(shown->findChild<QPushButton*>("pushButton_connect")))
            << name.toStdString() << ": connection row out of sight at " << b->objectName().toStdString();
      }
      kvtest::SaveShot(&window, name + QStringLiteral("_end"), QStringLiteral(KV_SCREENSHOT_DEFAULT_DIR));
    }
    shown->findChild<QPushButton*>("pushButton_disConnect")->click();
    ASSERT_TRUE(lines.WaitForLine(U("网络断开成功。")));
  }
  QApplication::setFont(appFont);
}

}  // namespace
