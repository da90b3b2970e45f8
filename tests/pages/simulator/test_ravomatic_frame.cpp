// The frame of the control page: settings file, connecting, disconnecting,
// forced disconnect, the card-type selector and the button an operation holds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QTableWidget>
#include <QSettings>
#include <QStackedWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "ravomatic_fixture.h"

#pragma push_macro("slots")
#undef slots
#include "devicelib/src/frame.h"
#pragma pop_macro("slots")

namespace {

using ravotest::PageTest;

// Fixed forced-disconnect port 12580: this program's racks and listeners use
// addresses of their own.
const char kForcedRack[] = "127.0.0.61";
const char kSilentListener[] = "127.0.0.62";
const char kNobody[] = "127.0.0.63";

// A listener on addr:12580 whose accept queue is full: it never accepts, and
// further connection attempts get no answer at all.
class SilentListener {
 public:
  explicit SilentListener(const char* addr) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(12580);
    inet_pton(AF_INET, addr, &a.sin_addr);
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 0) == 0;
    // One queued connection fills a queue of length 0.
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd p{filler_, POLLOUT, 0};
    ok_ = ok_ && poll(&p, 1, 2000) == 1;
  }
  ~SilentListener() {
    close(filler_);
    close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1, filler_ = -1;
  bool ok_ = false;
};

struct Buttons {
  bool connect, disconnect, exitWarning, getScreen;
};

class FrameTest : public PageTest {
 public:
  void ExpectButtons(const Buttons& b, const std::string& where) {
    EXPECT_EQ(W<QPushButton>("pushButton_connect")->isEnabled(), b.connect) << where;
    EXPECT_EQ(W<QPushButton>("pushButton_disconnect")->isEnabled(), b.disconnect) << where;
    EXPECT_EQ(W<QPushButton>("pushButton_exitWarning")->isEnabled(), b.exitWarning) << where;
    EXPECT_EQ(W<QPushButton>("pushButton_getScreen")->isEnabled(), b.getScreen) << where;
  }
  int InfoPage() { return W<QStackedWidget>("stackedWidget_information")->currentIndex(); }
  QSettings Settings() { return QSettings(SettingsFile(), QSettings::IniFormat); }
};

TEST_F(FrameTest, FirstStartHasEmptyFieldsAndAConnectAttemptWritesTheSettings) {
  MakePage();
  EXPECT_TRUE(W<QLineEdit>("lineEdit_serverIp")->text().isEmpty());
  EXPECT_TRUE(W<QLineEdit>("lineEdit_port")->text().isEmpty());
  EXPECT_FALSE(QFile::exists(SettingsFile()));
  EXPECT_EQ(InfoPage(), 2);
  EXPECT_TRUE(W<QPushButton>("pushButton_startQuery")->isHidden());
  EXPECT_TRUE(W<QPushButton>("pushButton_closeQuery")->isHidden());
  ExpectButtons({true, false, false, false}, "at start");

  // A port that is no whole number is refused before connecting, and still
  // written back, as 0.
  SetText("lineEdit_serverIp", kNobody);
  SetText("lineEdit_port", "8000x");
  Click("pushButton_connect");
  EXPECT_EQ(log->lines, (QStringList{"请检查所有设置", "端口不是整数"}));
  QSettings s = Settings();
  EXPECT_EQ(s.value("Ravomatic/HostIP").toString(), kNobody);
  EXPECT_EQ(s.value("Ravomatic/Port").toString(), "0");
}

TEST_F(FrameTest, SettingsRoundTripIntoANewPage) {
  StartRack({ravotest::kPower});
  Connect();
  page.reset();
  MakePage();
  EXPECT_EQ(W<QLineEdit>("lineEdit_serverIp")->text(), "127.0.0.1");
  EXPECT_EQ(W<QLineEdit>("lineEdit_port")->text(), QString::number(rack->Port()));
}

TEST_F(FrameTest, PortsOutsideTheRangeAreRefusedWithoutConnecting) {
  StartRack({ravotest::kPower});
  MakePage();
  SetText("lineEdit_serverIp", "127.0.0.1");
  // 65536 + the rack's port would reach the rack through the low 16 bits.
  const std::pair<QString, QString> rows[] = {{QString::number(65536 + rack->Port()), "端口须在1到65535之间"},
                                              {"0", "端口须在1到65535之间"},
                                              {"-1", "端口须在1到65535之间"},
                                              {"", "端口为空"}};
  for (const auto& [port, why] : rows) {
    log->lines.clear();
    SetText("lineEdit_port", port);
    Click("pushButton_connect");
    EXPECT_EQ(log->lines, (QStringList{"请检查所有设置", why})) << port.toStdString();
    EXPECT_EQ(Handle(), 0u) << port.toStdString();
    EXPECT_EQ(rack->ClientCount(), 0u) << port.toStdString();
  }
  EXPECT_EQ(Settings().value("Ravomatic/Port").toInt(), 0);
}

// Connection scenarios: what the log shows and which buttons can be used.
struct Scenario {
  const char* name;
  std::function<void(FrameTest&)> act;
  QStringList log;  // lines in order, after the connect's own lines
  Buttons buttons;
  int infoPage;
};

TEST_F(FrameTest, ConnectDisconnectScenarios) {
  const Scenario scenarios[] = {
      {"connect", [](FrameTest&) {}, {}, {false, true, true, true}, 0},
      {"disconnect",
       [](FrameTest& t) {
         t.Tick("checkBox_balanceSlot1");
         t.Tick("checkBox_relayChannel32");
         t.Click("pushButton_disconnect");
       },
       {"断开连接"}, {true, false, false, false}, 2},
      {"disconnect after the rack dropped the connection",
       [](FrameTest& t) {
         t.rack->CloseClients();
         ASSERT_TRUE(kvtest::WaitFor([&] { return !IsSocketConnect(t.Handle()); }));
         const unsigned int h = t.Handle();
         t.Click("pushButton_disconnect");
         // Closed all the same: the library no longer knows the handle.
         EXPECT_EQ(GetPort(h), -1);
       },
       {"断开连接"}, {true, false, false, false}, 2},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    StartRack({ravotest::kPower, ravotest::kRelay});
    Connect();
    EXPECT_EQ(log->lines.value(0), "连接模拟器成功");
    EXPECT_FALSE(rack->ReceivedCommand(0x13).empty()) << "no clock frame";
    log->lines.clear();
    sc.act(*this);
    EXPECT_EQ(log->lines, sc.log);
    ExpectButtons(sc.buttons, sc.name);
    EXPECT_EQ(InfoPage(), sc.infoPage);
    for (QCheckBox* box : W<QStackedWidget>("stackedWidget")->findChildren<QCheckBox*>())
      if (sc.infoPage == 2) EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    TearDown();
  }
}

TEST_F(FrameTest, AFailedConnectChangesNothingButTheSettings) {
  MakePage();
  SetText("lineEdit_serverIp", kNobody);
  SetText("lineEdit_port", "8000");
  Press("pushButton_connect");
  EXPECT_FALSE(W<QPushButton>("pushButton_connect")->isEnabled()) << "out of use while it connects";
  ASSERT_TRUE(WaitForConnect());
  EXPECT_EQ(log->lines, QStringList{"连接模拟器失败"});
  ExpectButtons({true, false, false, false}, "after the failure");
  EXPECT_EQ(InfoPage(), 2);
  EXPECT_EQ(Settings().value("Ravomatic/Port").toInt(), 8000);
}

// A rack slow to answer the clock holds the connect's own thread, not the
// window: the connect sets the clock twice. A page closed during a connect
// goes at once; what the connect opened is closed when it comes back.
TEST_F(FrameTest, ASlowRackLeavesTheWindowRunningWhileItConnects) {
  StartRack({ravotest::kPower, ravotest::kRelay});
  auto clockDelayMs = std::make_shared<std::atomic<int>>(400);
  // The first connect's two clock answers wait until the window has run.
  kvtest::WindowProbe window;
  auto holds = std::make_shared<std::atomic<int>>(2);
  rack->SetHandler(0x13, [clockDelayMs, window, holds](rackemu::RackModel&, const kv::FrameView& req,
                                                      std::vector<rackemu::Bytes>& out) {
    if (holds->fetch_sub(1) > 0) window.Hold();
    std::this_thread::sleep_for(std::chrono::milliseconds(clockDelayMs->load()));
    rackemu::Reply(req, out, {0});
  });
  MakePage();
  Connect();
  EXPECT_EQ(window.Held(), 2);
  EXPECT_EQ(window.Frozen(), 0) << "the window waited for the rack's answer";
  EXPECT_EQ(rack->ReceivedCommand(0x13).size(), 2u);
  EXPECT_EQ(log->lines.value(0), "连接模拟器成功");
  EXPECT_TRUE(SlotWidget(1) && SlotWidget(1)->objectName() == "Relay") << "the rack view is built";
  ExpectButtons({false, true, true, true}, "connected");
  Click("pushButton_disconnect");
  ASSERT_TRUE(rack->WaitForClients(0, std::chrono::seconds(5)));

  clockDelayMs->store(1500);
  Press("pushButton_connect");
  ASSERT_TRUE(rack->WaitForClients(1, std::chrono::seconds(5)));
  QElapsedTimer closing;
  closing.start();
  log.reset();
  page.reset();
  EXPECT_LT(closing.elapsed(), 1000);
  clockDelayMs->store(0);
  EXPECT_TRUE(rack->WaitForClients(0, std::chrono::seconds(10))) << "the connection opened for a closed page stays";
}

// A rack that accepts and never answers: the connect says so as soon as the
// connection is open, then the failure of each read; the rack view then
// shows no cards, not those of the rack connected before.
TEST_F(FrameTest, ASilentRackIsConnectedAtOnceAndShowsNoCards) {
  StartRack(ravotest::kEightKinds);
  Connect();
  ASSERT_EQ(QString(SlotWidget(0)->metaObject()->className()), "PowerWidget");
  Click("pushButton_disconnect");
  const std::unique_ptr<rackemu::RackEmulator> earlier = std::move(rack);
  StartRack(ravotest::kEightKinds);
  kvtest::WindowProbe window;
  Silence(window);
  log->lines.clear();
  SetText("lineEdit_port", QString::number(rack->Port()));
  Press("pushButton_connect");
  ASSERT_TRUE(log->WaitForLine("连接模拟器成功", 15000));
  EXPECT_EQ(log->lines, QStringList{"连接模拟器成功"}) << "said only after the reads";
  EXPECT_TRUE(W<QPushButton>("pushButton_disconnect")->isEnabled()) << "断开 out of use during the reads";
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(log->lines, (QStringList{"连接模拟器成功", "超时未读到信息", "超时未读到信息",
                                     "未能读取板卡列表，各插槽按无板卡显示"}));
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i + 1);
    ASSERT_NE(SlotWidget(i), nullptr);
    EXPECT_EQ(QString(SlotWidget(i)->metaObject()->className()), "NoneWidget");
    EXPECT_EQ(W<QLabel>(QString("label_type%1").arg(i + 1).toLatin1())->text(), "无板卡");
    EXPECT_FALSE(W<QCheckBox>(QString("checkBox_balanceSlot%1").arg(i + 1).toLatin1())->isEnabled());
    EXPECT_EQ(W<QTableWidget>("tableWidget")->item(i, 1)->text(), "None");
  }
  EXPECT_EQ(window.Frozen(), 0) << "the window waited for the rack's answer";
  ExpectButtons({false, true, true, true}, "connected");
}

// 断开 during the reads of a silent rack ends them at once: their results
// are never shown, and the next connect does not wait for them.
TEST_F(FrameTest, DisconnectDuringTheReadsEndsThem) {
  StartRack(ravotest::kEightKinds);
  std::unique_ptr<rackemu::RackEmulator> answering = std::move(rack);
  StartRack(ravotest::kEightKinds);
  kvtest::WindowProbe window;
  Silence(window);
  MakePage();
  SetText("lineEdit_serverIp", QString::fromStdString(rackAddress));
  SetText("lineEdit_port", QString::number(rack->Port()));
  Press("pushButton_connect");
  ASSERT_TRUE(log->WaitForLine("连接模拟器成功", 15000));
  const auto disconnected = std::chrono::steady_clock::now();
  Press("pushButton_disconnect");
  EXPECT_EQ(log->lines, (QStringList{"连接模拟器成功", "断开连接"}));
  EXPECT_TRUE(kvtest::WaitFor([&] { return rack->ClientCount() == 0; })) << "the connection stayed open";
  ExpectButtons({true, false, false, false}, "after 断开");
  // The reads ended with the connection: the next connect, to a rack that
  // answers, reaches it at once rather than after the reply waits they were
  // in (the clock's and the versions', 5 s each).
  rack.swap(answering);
  Connect();
  const std::vector<std::chrono::steady_clock::time_point> arrived = rack->ReceivedTimes();
  ASSERT_FALSE(arrived.empty());
  const auto reachedMs = std::chrono::duration_cast<std::chrono::milliseconds>(arrived.front() - disconnected);
  EXPECT_LT(reachedMs.count(), 5000) << "the next connect waited for the reads of the last";
  EXPECT_EQ(log->lines, (QStringList{"连接模拟器成功", "断开连接", "连接模拟器成功"}));
  EXPECT_EQ(window.Frozen(), 0) << "the window waited for the rack's answer";
  answering->Stop();
}

// Connected again, to another rack: until this rack's versions are read the
// information area shows no card of the rack before (its widgets, ON states
// and last values would pass for this rack's), also after 系统配置 and 返回.
TEST_F(FrameTest, AReconnectShowsNoCardOfTheRackBeforeUntilTheVersionsCome) {
  StartRack({ravotest::kPower, ravotest::kRelay});
  rack->model().With([](rackemu::RackModel& m) {
    rackemu::PowerChannel& a = ravotest::PowerChannelOf(m, 0, 0);
    a.mode = 1;
    a.enabled = a.on = true;
    a.voltage = 37123;
    return 0;
  });
  Connect();
  page->Slot_QueryMonitorInfo();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !MonitorRequestOut(); }));
  ASSERT_EQ(QString(SlotWidget(0)->metaObject()->className()), "PowerWidget");
  Click("pushButton_disconnect");
  const std::unique_ptr<rackemu::RackEmulator> earlier = std::move(rack);
  StartRack({ravotest::kRelay});
  std::promise<void> release;
  HoldUntil(0x08, release.get_future().share());
  log->lines.clear();
  SetText("lineEdit_port", QString::number(rack->Port()));
  Press("pushButton_connect");
  ASSERT_TRUE(log->WaitForLine("连接模拟器成功", 15000));
  EXPECT_NE(InfoPage(), 0) << "the rack view of the rack before shows";
  Choose("comboBox_cardType", 3);
  Press("pushButton_systemBack");
  EXPECT_NE(InfoPage(), 0) << "返回 shows the rack view of the rack before";
  release.set_value();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(InfoPage(), 0);
  EXPECT_EQ(QString(SlotWidget(0)->metaObject()->className()), "RelayWidget");
  EXPECT_EQ(W<QLabel>("label_type1")->text(), "继电器卡");
}

// 断开 while a click waits behind a call to a rack that does not answer: the
// call under way ends, and the click that never had its turn is not lost
// unsaid: the log names its button as not sent, before 断开连接.
TEST_F(FrameTest, AClickTheDisconnectFindsWaitingIsLoggedAsNotSent) {
  StartRack({ravotest::kPower});
  Connect();
  kvtest::WindowProbe window;
  rack->SetHandler(0x18, [window](rackemu::RackModel&, const kv::FrameView&, std::vector<rackemu::Bytes>&) {
    window.Hold();  // 退出警告 is never answered
  });
  Press("pushButton_exitWarning");
  ASSERT_TRUE(kvtest::WaitFor([&] { return !rack->ReceivedCommand(0x18).empty(); }));
  Choose("comboBox_balanceMode", 0);
  Tick("checkBox_balanceSlot1");
  Tick("checkBox_balanceChannel1");
  Press("pushButton_balanceOn");
  log->lines.clear();
  Click("pushButton_disconnect");
  EXPECT_EQ(log->lines, (QStringList{"“On”未发送: 连接已断开", "断开连接"}));
  EXPECT_TRUE(rack->ReceivedCommand(0x0A).empty());
  EXPECT_TRUE(W<QWidget>("pushButton_balanceOn")->isEnabled());
}

// 连接 and 断开 pressed from the keyboard go out of use: the focus rests on
// no button meanwhile (Qt would hand it to the next one in the tab order,
// 强制断开, where a Space drops the rack's clients).
TEST_F(FrameTest, TheKeyboardFocusLandsOnNoButtonNobodyChose) {
  StartRack({ravotest::kPower});
  MakePage();
  page->show();
  QApplication::setActiveWindow(page.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  SetText("lineEdit_serverIp", QString::fromStdString(rackAddress));
  SetText("lineEdit_port", QString::number(rack->Port()));
  const auto focusName = [] {
    QWidget* f = QApplication::focusWidget();
    return f ? f->objectName().toStdString() : std::string("(none)");
  };
  for (const char* name : {"pushButton_connect", "pushButton_disconnect"}) {
    SCOPED_TRACE(name);
    auto* button = W<QPushButton>(name);
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(qobject_cast<QAbstractButton*>(QApplication::focusWidget()), nullptr) << "on " << focusName();
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(W<QPushButton>("pushButton_force_disconnect")->hasFocus());
    EXPECT_EQ(qobject_cast<QAbstractButton*>(QApplication::focusWidget()), nullptr) << "on " << focusName();
  }
  EXPECT_EQ(log->lines, (QStringList{"连接模拟器成功", "断开连接"}));
}

TEST_F(FrameTest, ForcedDisconnectReachesTheRackAndDisconnects) {
  rackemu::Options o;
  o.address = kForcedRack;
  o.forcedDisconnect = true;
  StartRack({ravotest::kPower}, o);
  Connect();
  log->lines.clear();
  Click("pushButton_force_disconnect");
  ASSERT_TRUE(log->WaitForLine("断开连接"));
  EXPECT_EQ(log->lines,
            (QStringList{QString("服务器连接：%1，强制断开成功.").arg(kForcedRack), "断开连接"}));
  EXPECT_EQ(rack->ForcedDisconnects(), 1u);
  EXPECT_EQ(Handle(), 0u);
  ExpectButtons({true, false, false, false}, "after the forced disconnect");
  EXPECT_TRUE(W<QPushButton>("pushButton_force_disconnect")->isEnabled());

  // Not connected: the probe still runs, the disconnect logs nothing of a socket.
  log->lines.clear();
  Click("pushButton_force_disconnect");
  ASSERT_TRUE(kvtest::WaitFor([&] { return rack->ForcedDisconnects() == 2; }));
  ASSERT_TRUE(log->WaitForLine("强制断开成功"));
  EXPECT_TRUE(kvtest::WaitFor([&] { return W<QPushButton>("pushButton_force_disconnect")->isEnabled(); }));
  EXPECT_EQ(log->lines, QStringList{QString("服务器连接：%1，强制断开成功.").arg(kForcedRack)});
}

TEST_F(FrameTest, ForcedDisconnectFailuresAreReportedWithoutFreezingTheWindow) {
  SilentListener silent(kSilentListener);
  ASSERT_TRUE(silent.ok());
  struct Case {
    const char* address;
    int atMostMs;
    bool probed;  // the outcome comes later, through the event loop
  };
  // No listener answers at once; a silent one within the probe's 2 s limit;
  // a text that is no IPv4 address is not probed.
  for (const Case& c : {Case{kNobody, 1500, true}, Case{kSilentListener, 3500, true}, Case{"rack.local", 500, false},
                        Case{"127.1", 500, false}}) {
    SCOPED_TRACE(c.address);
    MakePage();
    SetText("lineEdit_serverIp", c.address);
    QElapsedTimer clock;
    clock.start();
    Click("pushButton_force_disconnect");
    // A click that waited for the probe would come back with its outcome.
    if (c.probed) EXPECT_TRUE(log->lines.isEmpty()) << "the window waited for the probe";
    ASSERT_TRUE(log->WaitForLine("强制断开失败", 6000));
    EXPECT_LE(clock.elapsed(), c.atMostMs);
    EXPECT_EQ(log->lines, QStringList{QString("服务器：%1，强制断开失败！").arg(c.address)});
    EXPECT_TRUE(W<QPushButton>("pushButton_force_disconnect")->isEnabled());
  }
}

TEST_F(FrameTest, TheCardTypeSelectorPicksTheCardAndInformationPages) {
  struct Case {
    bool connected;
    int entry;
    int infoPage;
  };
  for (const Case& c : {Case{false, 3, 1}, Case{false, 1, 2}, Case{true, 3, 1}, Case{true, 5, 0}}) {
    SCOPED_TRACE(testing::Message() << "connected " << c.connected << ", entry " << c.entry);
    if (c.connected) {
      StartRack({ravotest::kPower});
      Connect();
    } else {
      MakePage();
    }
    Choose("comboBox_cardType", c.entry);
    EXPECT_EQ(W<QStackedWidget>("stackedWidget")->currentIndex(), c.entry);
    EXPECT_EQ(InfoPage(), c.infoPage);
    // 返回 goes back to the first card page and the rack view or the logo.
    Choose("comboBox_cardType", 3);
    Click("pushButton_systemBack");
    EXPECT_EQ(W<QComboBox>("comboBox_cardType")->currentIndex(), 0);
    EXPECT_EQ(W<QStackedWidget>("stackedWidget")->currentIndex(), 0);
    EXPECT_EQ(InfoPage(), c.connected ? 0 : 2);
    TearDown();
  }
}

// The button that sent an operation is out of use until it ends and then
// has its state of the click again: one that was out of use stays so. A
// slot called directly holds no button.
TEST_F(FrameTest, AnOperationKeepsADisabledButtonDisabled) {
  StartRack({ravotest::kPower});
  Connect();
  QPushButton button;
  QObject::connect(&button, &QPushButton::clicked, page.get(), &Ravomatic::Slot_ConfigQuery);
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "usable" : "out of use");
    button.setEnabled(before);
    emit button.clicked();
    EXPECT_FALSE(button.isEnabled()) << "usable while its operation runs";
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(button.isEnabled(), before);
  }
  log->lines.clear();
  page->Slot_ConfigQuery();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(log->lines.value(0), "发送总压参数查询命令");
}

TEST_F(FrameTest, ClosingOrDestroyingThePageEndsItsConnection) {
  StartRack({ravotest::kPower});
  Connect();
  page->close();  // the page shown as a window of its own
  EXPECT_EQ(Handle(), 0u);
  EXPECT_TRUE(log->Contains("断开连接"));
  ASSERT_TRUE(rack->WaitForClients(0, std::chrono::seconds(5)));

  Connect();
  ASSERT_TRUE(rack->WaitForClients(1, std::chrono::seconds(5)));
  page.reset();
  EXPECT_TRUE(rack->WaitForClients(0, std::chrono::seconds(5)));
}

// Other programs and the form reach the page by these signatures, in this
// order: the four signals, then the sixty slots.
TEST(FrameInterface, SignalsAndSlotsInTheirOrder) {
  const char* const expected[] = {
      "Signal_SetTextLog(QString)", "Signal_ExitSinkCCConfig()", "Signal_StartSinkCCQueryTimer()",
      "Signal_QueryCardInfoBySinkCC()",
      "Slot_ChangeCardType(int)", "Slot_BalanceSlotSelectAll(bool)", "Slot_BalanceChannelSelectAll(bool)",
      "Slot_ChangeBalanMode(int)", "Slot_ChangeBalanSinkMode(int)", "Slot_SaveTimeClick()",
      "Slot_ResisSlotSelectAll(bool)", "Slot_ResisChannelSelectAll(bool)", "Slot_ChangeResisMode(int)",
      "Slot_RelaySlotSelectAll(bool)", "Slot_RelayChannelSelectAll(bool)", "Slot_ProgramLoadSlotSelectAll(bool)",
      "Slot_ProgramLoadChannelSelectAll(bool)", "Slot_SystemBack()", "Slot_ConnectToServer()", "Slot_DisConnect()",
      "Slot_ForceDisConnect()", "Slot_StartQuery()", "Slot_CloseQuery()", "Slot_QueryMonitorInfo()",
      "Slot_BalanceConfig()", "Slot_BalanceEnable()", "Slot_BalanceDisable()", "Slot_BalanceOn()",
      "Slot_BalanceOff()", "Slot_ResisConfig()", "Slot_ResisSelectFile()", "Slot_ResisImportFile()",
      "Slot_RelayConfig()", "Slot_SystemConfig()", "Slot_ExitWarning()", "Slot_GetScreenShot()",
      "Slot_GetCorrectInfo()", "Slot_ShowChart()", "Slot_GetBatteryNetInformation()", "Slot_BlanceTimeOk()",
      "Slot_FtpDone(bool)", "Slot_FtpCommandStarted(int)", "Slot_FtpCommandFinished(int,bool)", "Slot_ReadyRead()",
      "Slot_GetDigitInputInfo()", "Slot_ChargeReadVoltage()", "Slot_TotalVolConfig()", "Slot_TotalVolStQuery()",
      "Slot_TotalVolEdQuery()", "Slot_ConfigQuery()", "Slot_SelectAll(bool)", "Slot_SlotsOn()", "Slot_SlotsOff()",
      "Slot_SelectSinkCCFile()", "Slot_ExitDynamicSinkCCConfig()", "Slot_QueryCardInfoSinkCCConfig()",
      "Slot_CardInformationBySinkCCConfig()", "Slot_ExitSinkCCConfig()", "Slot_ProgramLoadSetArgc()",
      "Slot_ProgramLoadEnabel()", "Slot_RecordData()", "Slot_UpgradeCardInformation()",
      "Slot_SelectSimulationFile()", "Slot_ImportSimulationFile()",
  };
  const QMetaObject& mo = Ravomatic::staticMetaObject;
  QStringList actual, want;
  for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
    const QMetaMethod m = mo.method(i);
    actual << QString::fromLatin1(m.methodSignature());
    if (i - mo.methodOffset() < 4) EXPECT_EQ(m.methodType(), QMetaMethod::Signal) << i;
    else EXPECT_EQ(m.methodType(), QMetaMethod::Slot) << i;
  }
  for (const char* e : expected) want << QString::fromLatin1(e);
  EXPECT_EQ(want.size(), 64);
  EXPECT_EQ(actual, want);
}

}  // namespace
