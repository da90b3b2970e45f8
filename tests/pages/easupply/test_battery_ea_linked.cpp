// The dual page's linked runs at their ends, against two rack emulators and
// the SCPI supply emulator: a later linked click after a run whose racks
// were let go, both 断开 wherever a run is, a racks' half their own 断开
// cuts short, the window's going during a delay, and the supply's lines
// that did not go out.
#include "supply_fixture.h"

#include <QTest>
#include <QTimer>

#include <algorithm>

#include <signal.h>

#include <kvdevice.h>

#include "app/ProgramRun.h"
#include "base/Finisher.h"
#include "pages/easupply/core/SupplyLink.h"
#include "tests/pages/easupply/core/supply_link_peer.h"


namespace {

using namespace dualtest;
using Ms = std::chrono::milliseconds;
using Lines = std::vector<std::string>;

class Linked : public Supply {
 protected:
  // Both racks and the supply connected, 是否联动 ticked.
  void Ready() {
    if (!BatteryEATestPeer::RackConnected(*page, 0)) ConnectRacks();
    if (!supply.model().State().remote) ConnectSupply();
    if (!W<QCheckBox>("checkBox_t")->isChecked()) W<QCheckBox>("checkBox_t")->click();
  }
  void Plain() {
    if (W<QCheckBox>("checkBox_tConfig")->isChecked()) W<QCheckBox>("checkBox_tConfig")->click();
  }
  // Every series channel on or off (in Source mode, so that the power
  // status read after the racks' half lists them), the supply's output too.
  void StartFrom(bool racksOn, bool supplyOn) {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c)
        EditPowerChannel(*rack[r], 1, c, [&](rackemu::PowerChannel& ch) {
          ch.on = racksOn;
          ch.mode = KV_MODE_SOURCE;
        });
    scpiemu::SupplyState st = supply.model().State();
    st.output = supplyOn;
    st.voltage = 12;
    supply.model().SetState(st);
    for (auto& r : rack) r->ClearReceived();
    supply.ClearReceived();
    log->lines.clear();
    for (int r = 0; r < 2; ++r) Panel(r)->SetBgColor(1, Qt::red);
  }
  // The first half of a run went out and the page showed it.
  void FirstHalfShown(bool supplyFirst, const std::string& line) {
    if (supplyFirst) ASSERT_TRUE(supply.WaitForLine(line, 5s));
    else ASSERT_TRUE(kvtest::WaitFor([&] { return PanelColour(0) != QColor(Qt::red); }));
  }
  // The supply's commands that switch or set it, in order.
  Lines SupplyCommands() {
    Lines out;
    for (const auto& l : supply.ReceivedTexts())
      if (l.rfind("OUTPut", 0) == 0 || l.rfind("VOLT ", 0) == 0) out.push_back(l);
    return out;
  }
  // Rack r got an on/off command.
  bool Switched(int r) { return !rack[r]->ReceivedCommand(0x0A).empty(); }
  void WaitForLines(const QStringList& lines) {
    for (const QString& l : lines)
      ASSERT_TRUE(kvtest::WaitFor([&] { return log->lines.contains(l); })) << "never said: " << l.toStdString()
                                                                            << "\n" << log->Joined().toStdString();
  }
  std::shared_ptr<SupplyLink> TheLink() { return BatteryEATestPeer::SupplyLinkOf(*page); }
};

// A linked ON (the racks first, then a delay) whose racks' 断开 comes during
// its delay still switches the supply on once the delay is over. A linked
// click from the rack side after it, with the racks connected again or not,
// takes clicks (only the supply's controls stay held) and waits for that run
// to end: the supply ends as the last click left it, its lines in the order
// the clicks came.
TEST_F(Linked, ALaterLinkedClickWaitsForTheRunBeforeWhoseRacksWereLetGo) {
  constexpr int kDelay = 800;
  const struct {
    const char* button;
    bool reconnect;
    Lines lines;
    bool supplyOn;
    int racksOn;
  } kCases[] = {
      {"pushButton_balanceOff", true, {"OUTPut 1", "OUTPut 0"}, false, 0},
      // Not connected again: the racks stay as the ON left them; the supply
      // still goes off.
      {"pushButton_balanceOff", false, {"OUTPut 1", "OUTPut 0"}, false, 4},
      {"pushButton_balanceOn", true, {"OUTPut 1", "OUTPut 1"}, true, 4},
      {"pushButton_balanceOn", false, {"OUTPut 1"}, true, 4},
      {"pushButton_balanceConfig", true, {"OUTPut 1", "VOLT 12"}, true, 4},
      {"pushButton_balanceConfig", false, {"OUTPut 1"}, true, 4},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::string(k.button) + (k.reconnect ? ", connected again" : ", not connected again"));
    Ready();
    Order(false, kDelay);
    Choose("comboBox", "ALL");
    W<QDoubleSpinBox>("doubleSpinBox_volt")->setValue(3000);
    StartFrom(false, false);
    W<QPushButton>("pushButton_eaOn")->click();
    FirstHalfShown(false, "OUTPut 1");
    const auto delayFrom = Clock::now();
    W<QPushButton>("pushButton_disconnect")->click();
    ASSERT_TRUE(log->WaitForLine(U("断开连接")));
    EXPECT_FALSE(W("pushButton_eaOn")->isEnabled()) << "the supply's controls were given back during its run";
    if (k.reconnect) {
      ASSERT_TRUE(W("pushButton_connect")->isEnabled());
      W<QPushButton>("pushButton_connect")->click();
      ASSERT_TRUE(log->WaitForLine(U("电池模拟器2连接成功")));
    }
    ASSERT_TRUE(W(k.button)->isEnabled()) << "the rack side's controls are held";
    W<QPushButton>(k.button)->click();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 15000));
    // A line's job ends as its bytes are on their way: the supply has them soon after.
    kvtest::WaitFor([&] { return SupplyCommands().size() >= k.lines.size(); });
    EXPECT_EQ(SupplyCommands(), k.lines);
    EXPECT_EQ(supply.model().State().output, k.supplyOn);
    EXPECT_EQ(OnCount(), k.racksOn);
    const auto on = SupplyLineAt("OUTPut 1");
    ASSERT_TRUE(on);
    EXPECT_GE(*on - delayFrom, Ms(kDelay) - Ms(100)) << "the run's ON went out before its delay";
    if (k.reconnect && std::string(k.button) == "pushButton_balanceConfig")
      EXPECT_EQ(PowerChannel(1, 1, 1).values[KV_MV_SOURCE_VOLTAGE], 3000);
    for (const char* usable : {"pushButton_eaOn", "pushButton_eaOff", "pushButton_eaConnect", k.button})
      EXPECT_TRUE(W(usable)->isEnabled()) << usable;
  }
}

// Both 断开, in either order, wherever a linked ON is: waiting for its turn,
// in the racks' half, in the delay, or in the supply's half waiting for the
// link behind a timed query's round on a supply that does not answer. Every
// half ends once: the lines, counted, and nothing of the supply's half
// reaches the supply.
TEST_F(Linked, BothDisconnectsEndEveryHalfOnce) {
  BatteryEATestPeer::SetSupplyAnswerTimeout(*page, 10000);
  enum Where { kWaiting, kRacksHalf, kDelay, kSupplyHalf };
  const QString racksOn = U("“电池模拟器ON”未发送: 连接已断开");
  const QString supplyByRacks = U("“EA电源ON”未发送: 连接已断开");
  const QString supplyOn = U("“EA电源ON”未发送: EA电源已断开");
  const QString dropped = U("断开连接");
  const struct {
    const char* name;
    Where where;
    bool racksFirst;
    QStringList afterFirst, all;
  } kCases[] = {
      // An ON whose racks went before its turn: nothing of it goes out, and
      // one line says so.
      {"waiting for its turn, the racks' 断开 first", kWaiting, true, {dropped, racksOn}, {dropped, racksOn}},
      {"waiting for its turn, the supply's 断开 first", kWaiting, false, {}, {dropped, racksOn}},
      {"in the racks' half, the racks' 断开 first", kRacksHalf, true, {dropped, supplyByRacks}, {dropped, supplyByRacks}},
      {"in the racks' half, the supply's 断开 first", kRacksHalf, false, {supplyOn}, {supplyOn, dropped}},
      {"in the delay, the racks' 断开 first", kDelay, true, {dropped}, {dropped, supplyOn}},
      {"in the delay, the supply's 断开 first", kDelay, false, {supplyOn}, {supplyOn, dropped}},
      {"in the supply's half, the racks' 断开 first", kSupplyHalf, true, {dropped}, {dropped, supplyOn}},
      {"in the supply's half, the supply's 断开 first", kSupplyHalf, false, {supplyOn}, {supplyOn, dropped}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    Ready();
    if (k.where == kDelay) Order(false, 60000);
    else Plain();
    StartFrom(false, false);
    // The supply's link busy: a timed query's round waits for an answer.
    supply.faults().silent = true;
    W<QPushButton>("pushButton_eaQuery")->click();
    Tick(1);
    ASSERT_TRUE(supply.WaitForLine("MEAS:VOLT:DC?", 5s));
    std::function<void()> release = [] {};
    if (k.where == kWaiting) {
      release = HoldAnswers(0, 0x18);
      W<QPushButton>("pushButton_exitWarning")->click();
      ASSERT_TRUE(kvtest::WaitFor([&] { return !rack[0]->ReceivedCommand(0x18).empty(); }));
    }
    if (k.where == kRacksHalf) release = HoldAnswers(0, 0x0A);
    W<QPushButton>("pushButton_eaOn")->click();
    if (k.where == kRacksHalf) ASSERT_TRUE(kvtest::WaitFor([&] { return Switched(0); }));
    if (k.where == kDelay) FirstHalfShown(false, "OUTPut 1");
    if (k.where == kSupplyHalf) ASSERT_TRUE(kvtest::WaitFor([&] { return SupplyLinkTestPeer::Waiting(*TheLink()) == 1; }));
    const char* first = k.racksFirst ? "pushButton_disconnect" : "pushButton_eaDisconnect";
    const char* second = k.racksFirst ? "pushButton_eaDisconnect" : "pushButton_disconnect";
    W<QPushButton>(first)->click();
    WaitForLines(k.afterFirst);
    W<QPushButton>(second)->click();
    release();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 15000));
    WaitForLines(k.all);
    supply.faults().silent = false;
    W<QPushButton>("pushButton_eaQuery")->click();
    // In the order things ended: a 断开's own line, then what it ended.
    EXPECT_EQ(log->lines, k.all);
    for (const auto& l : supply.ReceivedTexts()) EXPECT_NE(l, "OUTPut 1") << "the supply's half went out";
    EXPECT_EQ(Switched(0), k.where != kWaiting);
    EXPECT_EQ(Switched(1), k.where == kDelay || k.where == kSupplyHalf);
    Unsilence(0, {0x18, 0x0A});
  }
}

// The supply's own OFF, not linked, waits for the link behind a timed
// query's round on a supply slow to answer; then 是否联动 is ticked and a
// linked ON clicked, whose supply half waits for the link too. The OFF was
// taken first: it goes first, and the supply ends on as the last click left
// it.
TEST_F(Linked, ALinkedRunsSupplyHalfComesAfterTheSupplysOwnClickTakenBefore) {
  ConnectRacks();
  ConnectSupply();
  BatteryEATestPeer::SetSupplyAnswerTimeout(*page, 1500);
  StartFrom(false, true);
  supply.faults().silent = true;
  W<QPushButton>("pushButton_eaQuery")->click();
  Tick(1);
  ASSERT_TRUE(supply.WaitForLine("MEAS:VOLT:DC?", 5s));
  W<QPushButton>("pushButton_eaOff")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return SupplyLinkTestPeer::Waiting(*TheLink()) == 1; }));
  W<QCheckBox>("checkBox_t")->click();
  ASSERT_TRUE(W<QCheckBox>("checkBox_t")->isChecked());
  W<QPushButton>("pushButton_eaOn")->click();
  W<QPushButton>("pushButton_eaQuery")->click();
  supply.faults().silent = false;
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 15000));
  EXPECT_EQ(SupplyCommands(), (Lines{"OUTPut 0", "OUTPut 1"}));
  EXPECT_TRUE(supply.model().State().output);
  EXPECT_EQ(OnCount(), 4);
}

// The supply's own voltage, not linked, waits on the supply's job thread
// behind a timed query that waits for its answer; then a linked ON, the
// supply first, whose supply half asks for the link at once, while that
// query is still under way. The voltage was taken first: it goes first.
TEST_F(Linked, ALinkedRunsSupplyHalfComesAfterTheSupplysOwnVoltageTakenBefore) {
  ConnectRacks();
  ConnectSupply();
  Order(true, 0);
  BatteryEATestPeer::SetSupplyAnswerTimeout(*page, 1500);
  StartFrom(false, false);
  supply.faults().silentToMeasure = true;
  W<QPushButton>("pushButton_eaQuery")->click();
  Tick(1);
  ASSERT_TRUE(supply.WaitForLine("MEAS:VOLT:DC?", 5s));
  W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(10);
  W<QPushButton>("pushButton_eaVolt")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return BatteryEATestPeer::SupplyResultsDue(*page) == 2; }));
  W<QCheckBox>("checkBox_t")->click();
  W<QPushButton>("pushButton_eaOn")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return SupplyLinkTestPeer::Waiting(*TheLink()) == 1; }));
  W<QPushButton>("pushButton_eaQuery")->click();
  supply.faults().silentToMeasure = false;
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 15000));
  EXPECT_EQ(SupplyCommands(), (Lines{"VOLT 10", "OUTPut 1"}));
  EXPECT_EQ(OnCount(), 4);
}

// The racks' 断开 finds a linked ON in its delay (the supply went on, the
// racks' half to come) and, behind a racks' call, a linked 输出电压 waiting
// for its turn: the log says the run's half first, then the waiting click's
// halves, in that order; the voltage does not reach the supply alone.
TEST_F(Linked, TheRacksDisconnectSaysTheRunsHalfBeforeTheClickItFindsWaiting) {
  Ready();
  Order(true, 60000);
  StartFrom(false, false);
  W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(12);
  W<QPushButton>("pushButton_eaOn")->click();
  ASSERT_TRUE(supply.WaitForLine("OUTPut 1", 5s));
  // The run holds the racks' buttons: the slots as shortcuts would call them.
  const auto release = HoldAnswers(0, 0x18);
  ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "Slot_ExitWarning"));
  ASSERT_TRUE(kvtest::WaitFor([&] { return !rack[0]->ReceivedCommand(0x18).empty(); }));
  ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "Slot_ConfigEAVolt"));
  log->lines.clear();
  W<QPushButton>("pushButton_disconnect")->click();
  const QStringList said{U("断开连接"), U("“电池模拟器ON”未发送: 连接已断开"), U("“电池模拟器输出电压”未发送: 连接已断开"),
                         U("“EA电源输出电压”未发送: 连接已断开")};
  WaitForLines(said);
  EXPECT_EQ(log->lines, said);
  // The run's supply half is still to come: the supply's 断开 ends it.
  W<QPushButton>("pushButton_eaDisconnect")->click();
  release();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  EXPECT_EQ(SupplyCommands(), Lines{"OUTPut 1"});
  EXPECT_FALSE(Switched(0) || Switched(1));
  Unsilence(0, {0x18});
}

// The racks' 断开 while their half waits for a rack's answer cuts it short:
// no refusal. Switching on, the supply does not follow (said), nor is a
// supply that went on first switched off again; switching off, the supply
// still goes off.
TEST_F(Linked, ARacksHalfTheirDisconnectCutsShortIsNoRefusal) {
  const struct {
    const char* name;
    bool on, supplyFirst;
    QStringList log;
    Lines lines;
  } kCases[] = {
      {"on, the racks first", true, false, {U("断开连接"), U("“EA电源ON”未发送: 连接已断开")}, {}},
      {"on, the supply first", true, true, {U("断开连接")}, {"OUTPut 1"}},
      {"off, the racks first", false, false, {U("断开连接")}, {"OUTPut 0"}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    Ready();
    if (k.supplyFirst) Order(true, 0);
    else Plain();
    StartFrom(!k.on, !k.on);
    const auto release = HoldAnswers(0, 0x0A);
    W<QPushButton>(k.on ? "pushButton_eaOn" : "pushButton_eaOff")->click();
    ASSERT_TRUE(kvtest::WaitFor([&] { return Switched(0); }));
    W<QPushButton>("pushButton_disconnect")->click();
    release();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 15000));
    if (!k.lines.empty()) SupplyLinesWith(k.lines.back());
    EXPECT_EQ(log->lines, k.log);
    EXPECT_EQ(SupplyCommands(), k.lines);
    EXPECT_EQ(supply.model().State().output, k.on && k.supplyFirst);
    Unsilence(0, {0x0A});
  }
}

// A balance-side ON not linked whose work waits behind a monitoring round,
// then 是否联动 ticked, then the racks' 断开: it was not linked at its turn,
// so it ends as the racks' click it was, said once, and the supply gets
// nothing.
TEST_F(Linked, AClickNotLinkedAtItsTurnStaysSoWhenADisconnectEndsIt) {
  ConnectRacks();
  ConnectSupply();
  Choose("comboBox", "ALL");
  kvtest::WindowProbe window;
  Silence(0, {0x09}, window);
  W<QPushButton>("pushButton_startQuery")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !rack[0]->ReceivedCommand(0x09).empty(); }));
  W<QPushButton>("pushButton_balanceOn")->click();
  W<QCheckBox>("checkBox_t")->click();
  ASSERT_TRUE(W<QCheckBox>("checkBox_t")->isChecked());
  W<QPushButton>("pushButton_disconnect")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 15000));
  Unsilence(0, {0x09});
  EXPECT_EQ(log->lines, (QStringList{U("断开连接"), U("“功率板/主动均衡板ON”未发送: 连接已断开")}));
  EXPECT_EQ(SupplyCommands(), Lines{});
  EXPECT_FALSE(Switched(0) || Switched(1));
}

// The window goes (kvtool-page's window closed: the page is destroyed) in a
// linked switch's delay. A pressed OFF goes on to its end, its delay kept:
// what it had still to switch off goes out after the window, and the
// program's end waits for it. An ON's half still to come is not sent. The
// dialog closed on its own: the OFF ends first, then the racks disconnect.
TEST_F(Linked, APressedOffGoesOnAfterItsWindowAndAnOnDoesNot) {
  constexpr int kDelay = 1000;
  const struct {
    const char* name;
    bool on, supplyFirst, dialogClosed;
  } kCases[] = {
      {"off, racks first", false, false, false}, {"off, supply first", false, true, false},
      {"on, racks first", true, false, false},   {"on, supply first", true, true, false},
      {"off, supply first, the dialog closed", false, true, true},
      {"on, racks first, the dialog closed", true, false, true},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    if (!page) MakePage();
    Ready();
    Order(k.supplyFirst, kDelay);
    StartFrom(!k.on, !k.on);
    const std::string line = k.on ? "OUTPut 1" : "OUTPut 0";
    W<QPushButton>(k.on ? "pushButton_eaOn" : "pushButton_eaOff")->click();
    FirstHalfShown(k.supplyFirst, line);
    const auto firstAt = Clock::now();
    if (k.dialogClosed) {
      page->close();
      // The racks are disconnected once the runs ended.
      EXPECT_TRUE(kvtest::WaitFor([&] { return !Busy() && log->Contains(U("断开连接")); }, 10000))
          << "the racks stayed connected";
      EXPECT_FALSE(BatteryEATestPeer::RackConnected(*page, 0));
    }
    log.reset();
    const auto t0 = Clock::now();
    page.reset();
    EXPECT_LT(Clock::now() - t0, Ms(500)) << "the window waited for the run";
    kvpage::FinishAll();
    if (!k.on) {
      EXPECT_EQ(OnCount(), 0) << "the racks stayed on";
      EXPECT_FALSE(supply.model().State().output) << "the supply stayed on";
      const auto racksAt = RackFramesAt(1, 0x0A).first;
      const auto supplyAt = SupplyLineAt(line);
      ASSERT_TRUE(racksAt && supplyAt);
      const auto second = k.supplyFirst ? *racksAt : *supplyAt;
      EXPECT_GE(second - (k.supplyFirst ? *supplyAt : *RackFramesAt(1, 0x0A).second), Ms(kDelay) - Ms(100));
      EXPECT_GE(second - firstAt, Ms(kDelay) - Ms(150)) << "the delay was not kept";
      ASSERT_TRUE(supply.WaitForClients(0, 5s));
      EXPECT_EQ(supply.ReceivedTexts().back(), "SYST:LOCK OFF") << "the supply let go before its OFF";
    } else {
      ASSERT_TRUE(supply.WaitForClients(0, 5s));
      EXPECT_EQ(supply.model().State().output, k.supplyFirst) << "switched on after the window went";
      EXPECT_EQ(OnCount(), k.supplyFirst ? 0 : 4) << "switched on after the window went";
    }
    for (auto& r : rack) EXPECT_TRUE(r->WaitForClients(0, 5s)) << "a rack's connection stayed open";
  }
}

// The window goes while a linked ON's racks' half waits for rack 1's
// answer: closed or destroyed alike, rack 2 is not switched on, nor the
// supply.
TEST_F(Linked, TheWindowGoingDuringALinkedOnsRacksHalfSwitchesOnNoFurtherRack) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "destroyed");
    if (!page) MakePage();
    Ready();
    Plain();
    StartFrom(false, false);
    const std::function<void()> release = HoldAnswers(0, 0x0A);
    W<QPushButton>("pushButton_eaOn")->click();
    ASSERT_TRUE(rack[0]->WaitForFrames(0x0A, 1, 5000ms));
    if (closed) page->close();
    else page.reset();
    release();
    if (closed) {
      ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy() && log->Contains(U("断开连接")); }, 10000));
      log.reset();
      page.reset();
    }
    kvpage::FinishAll();
    EXPECT_TRUE(rack[1]->ReceivedCommand(0x0A).empty()) << "rack 2 was switched on after the window went";
    ASSERT_TRUE(supply.WaitForClients(0, 5s));
    EXPECT_FALSE(supply.model().State().output) << "the supply was switched on after the window went";
    Unsilence(0, {0x0A});
  }
}

// The supply's own settings, not linked, waiting on the supply's queue
// behind one under way (its link held) when the page goes: closed or
// destroyed alike, they are not sent and each is said so, in order.
TEST_F(Linked, TheSupplysOwnSettingsWaitingOnItsQueueAreNotSentWhenThePageGoes) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "destroyed");
    if (!page) MakePage();
    ConnectRacks();
    ConnectSupply();
    if (W<QCheckBox>("checkBox_t")->isChecked()) W<QCheckBox>("checkBox_t")->click();
    supply.ClearReceived();
    log->lines.clear();
    std::shared_ptr<SupplyLink> link = TheLink();
    std::optional<SupplyLink::Exchange> held;
    held.emplace(link->Begin(link->Current()));
    W<QPushButton>("pushButton_eaCurr")->click();
    ASSERT_TRUE(kvtest::WaitFor([&] { return SupplyLinkTestPeer::Waiting(*link) == 1; }));
    W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(11);
    W<QPushButton>("pushButton_eaVolt")->click();
    W<QPushButton>("pushButton_eaPower")->click();
    const QStringList said{U("“EA电源输出电压”未发送: 窗口已关闭"),
                           U("“") + kvpage::ClickCaption(W<QPushButton>("pushButton_eaPower")) + U("”未发送: 窗口已关闭")};
    if (closed) page->close();
    else page.reset();
    held.reset();
    link.reset();
    if (closed) {
      ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 10000));
      page.reset();
    }
    kvpage::FinishAll();
    ASSERT_TRUE(supply.WaitForLine("SYST:LOCK OFF", 5s));
    Lines sets;
    for (const auto& l : supply.ReceivedTexts())
      if (l.rfind("CURR ", 0) == 0 || l.rfind("VOLT ", 0) == 0 || l.rfind("POW ", 0) == 0) sets.push_back(l.substr(0, 4));
    // The one under way waits for the link: the closed page's goes out, the
    // destroyed page's wait is cut.
    EXPECT_EQ(sets, closed ? Lines{"CURR"} : Lines{});
    QStringList lines;
    for (const QString& l : log->lines)
      if (l.contains(U("未发送"))) lines << l;
    EXPECT_EQ(lines, said);
    log.reset();
  }
}

// The supply's own 输出电压 whose work waits for the link (another exchange
// holds it) when the supply's 断开 comes: it sends nothing once it has the
// link, and says so once its work has ended.
TEST_F(Linked, ASupplyClickWhoseWorkFindsItsSupplyLetGoIsSaidUnsent) {
  ConnectRacks();
  ConnectSupply();
  supply.ClearReceived();
  log->lines.clear();
  std::shared_ptr<SupplyLink> link = TheLink();
  std::optional<SupplyLink::Exchange> held;
  held.emplace(link->Begin(link->Current()));
  W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(10);
  W<QPushButton>("pushButton_eaVolt")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return SupplyLinkTestPeer::Waiting(*link) == 1; }));
  W<QPushButton>("pushButton_eaDisconnect")->click();
  held.reset();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  ASSERT_TRUE(log->WaitForLine(U("“EA电源输出电压”未发送: EA电源已断开"), 5000)) << log->Joined().toStdString();
  EXPECT_EQ(log->lines.count(U("“EA电源输出电压”未发送: EA电源已断开")), 1);
  EXPECT_EQ(SupplyCommands(), Lines{});
}

// A linked balance-side 配置 still waiting for its turn when the racks' 断开
// comes ends as one whose racks were gone at its turn: each half is said
// not sent, the racks' as a linked run's, and nothing goes out.
TEST_F(Linked, ALinkedConfigWaitingAtTheRacksDisconnectSaysEachHalfUnsent) {
  Ready();
  Choose("comboBox", "ALL");
  StartFrom(false, false);
  kvtest::WindowProbe window;
  Silence(0, {0x18}, window);
  W<QPushButton>("pushButton_exitWarning")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !rack[0]->ReceivedCommand(0x18).empty(); }));
  W<QPushButton>("pushButton_balanceConfig")->click();
  Press("pushButton_disconnect");
  Unsilence(0, {0x18});
  EXPECT_EQ(log->lines, (QStringList{U("断开连接"), U("“电池模拟器配置”未发送: 连接已断开"), U("“EA电源配置”未发送: 连接已断开")}));
  EXPECT_EQ(SupplyCommands(), Lines{});
  EXPECT_TRUE(rack[1]->ReceivedCommand(0x0C).empty());
}

// A linked OFF pressed while the racks' queue is busy (an earlier click
// waits for a rack's answer), and the window goes before the OFF's turn
// came: it goes out all the same, both sides off.
TEST_F(Linked, ALinkedOffStillWaitingForItsTurnGoesOutWhenTheWindowGoes) {
  Ready();
  Plain();
  StartFrom(true, true);
  const auto release = HoldAnswers(0, 0x18);
  W<QPushButton>("pushButton_exitWarning")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !rack[0]->ReceivedCommand(0x18).empty(); }));
  W<QPushButton>("pushButton_eaOff")->click();
  ASSERT_FALSE(Switched(0)) << "the OFF did not wait for its turn";
  log.reset();
  page.reset();
  release();
  kvpage::FinishAll();
  // Its farewell comes after the OFF: then the supply has read both.
  ASSERT_TRUE(supply.WaitForLine("SYST:LOCK OFF", 5s));
  EXPECT_EQ(OnCount(), 0) << "the racks stayed on";
  EXPECT_FALSE(supply.model().State().output) << "the supply stayed on";
  EXPECT_EQ(SupplyCommands(), Lines{"OUTPut 0"});
}

// The racks' 断开, then 连接 and at once a click from either side, linked or
// not: once everything ended, with both racks connected again, the controls
// are as a connected page shows them.
TEST_F(Linked, AClickDuringTheRacksConnectLeavesTheControlsAsAConnectedPageShowsThem) {
  const struct {
    const char* button;
    bool linked;
  } kClicks[] = {{"pushButton_eaOff", true},  {"pushButton_balanceOff", true}, {"pushButton_eaOn", true},
                 {"pushButton_eaOff", false}, {"pushButton_balanceOff", false}};
  for (const auto& c : kClicks) {
    SCOPED_TRACE(std::string(c.button) + (c.linked ? ", linked" : ", not linked"));
    Ready();
    if (W<QCheckBox>("checkBox_t")->isChecked() != c.linked) W<QCheckBox>("checkBox_t")->click();
    Plain();
    Press("pushButton_disconnect");
    W<QPushButton>("pushButton_connect")->click();
    W<QPushButton>(c.button)->click();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
    ASSERT_TRUE(BatteryEATestPeer::RackConnected(*page, 0) && BatteryEATestPeer::RackConnected(*page, 1));
    EXPECT_FALSE(W("pushButton_connect")->isEnabled());
    for (const char* usable : {"pushButton_disconnect", "pushButton_exitWarning", "pushButton_startQuery", "checkBox_t",
                               "pushButton_eaOn", "pushButton_eaOff", "pushButton_balanceOn", "pushButton_balanceOff"})
      EXPECT_TRUE(W(usable)->isEnabled()) << usable;
  }
}

// A linked switch from the supply's side while the view shows no channel
// of the racks: their 连接 cut short by 断开, or still under way when the
// window closes with the OFF waiting behind it. Nothing of the racks can go
// out and one line says so; an OFF still switches the supply off, an ON
// (the racks first) sends nothing.
TEST_F(Linked, ASupplySideSwitchWithNoRackChannelInViewSaysTheRacksHalfUnsent) {
  const struct {
    const char* button;
    bool closes;  // the window closes during the 连接
    Lines supplyGets;
    QString line;
  } kCases[] = {{"pushButton_eaOff", false, {"OUTPut 0"}, U("“电池模拟器OFF”未发送: 连接已断开")},
                {"pushButton_eaOn", false, {}, U("“电池模拟器ON”未发送: 连接已断开")},
                {"pushButton_eaOff", true, {"OUTPut 0"}, U("“电池模拟器OFF”未发送: 连接已断开")}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::string(k.button) + (k.closes ? ", the window closes during the 连接" : ", after a 连接 cut short"));
    page->show();
    Ready();
    Plain();
    Press("pushButton_disconnect");
    StartFrom(true, !std::string(k.button).compare("pushButton_eaOff"));
    kvtest::WindowProbe window;
    Silence(0, {0x08}, window);  // rack 1 connected, its card list waits
    W<QPushButton>("pushButton_connect")->click();
    ASSERT_TRUE(rack[0]->WaitForFrames(0x08, 1, 5000ms));
    ASSERT_TRUE(log->WaitForLine(U("电池模拟器1连接成功"), 5000));
    if (!k.closes) {
      Press("pushButton_disconnect");
      ASSERT_EQ(W<QComboBox>("comboBox")->count(), 1) << "the view shows channels";
      Press(k.button);
    } else {
      W<QPushButton>(k.button)->click();
      page->close();
      ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
    }
    Unsilence(0, {0x08});
    EXPECT_EQ(SupplyCommands(), k.supplyGets);
    EXPECT_EQ(log->lines.count(k.line), 1) << log->Joined().toStdString();
    EXPECT_FALSE(Switched(0) || Switched(1));
  }
}

// The window closes while a linked OFF waits behind a balance-side 配置 (not
// linked) still under way, rack 2 slow to take it: the OFF goes out as the
// window goes, and on rack 2 after the 配置, as the clicks came.
TEST_F(Linked, ALinkedOffCarriedAsTheWindowGoesComesAfterTheRacksClickUnderWay) {
  Ready();
  Plain();
  StartFrom(true, true);
  Choose("comboBox", "ALL");
  W<QCheckBox>("checkBox_t")->click();
  const std::function<void()> release = HoldAnswers(1, 0x0C);
  W<QPushButton>("pushButton_balanceConfig")->click();
  ASSERT_TRUE(rack[1]->WaitForFrames(0x0C, 1, 5000ms));
  W<QCheckBox>("checkBox_t")->click();
  ASSERT_TRUE(W<QCheckBox>("checkBox_t")->isChecked());
  W<QPushButton>("pushButton_eaOff")->click();
  page->close();
  release();
  ASSERT_TRUE(supply.WaitForLine("OUTPut 0", 5s));
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  ASSERT_TRUE(kvtest::WaitFor([&] { return Switched(0) && Switched(1); })) << log->Joined().toStdString();
  const auto frames = rack[1]->Received();
  std::vector<int> order;
  for (const auto& f : frames)
    if (f.size() > 1 && (f[1] == 0x0C || f[1] == 0x0A) && (order.empty() || order.back() != f[1])) order.push_back(f[1]);
  EXPECT_EQ(order, (std::vector<int>{0x0C, 0x0A})) << "rack 2: the OFF came before the 配置 under way ahead of it";
}

// SIGTERM during a linked OFF's delay, the racks already off, the page
// being the program's window: the program ends as by the window's ✕. The
// supply still gets its OFF once the delay is over, then its remote lock
// off, and the run returns 128 + SIGTERM.
TEST_F(Linked, ASignalDuringALinkedOffsDelayEndsTheProgramAsItsClose) {
  constexpr int kDelay = 1000;
  Ready();
  Order(false, kDelay);
  StartFrom(true, true);
  BatteryEA* const window = page.get();
  bool racksOff = false;
  const int rc = kvapp::RunWindow([&] {
    QTimer::singleShot(0, window, [&] { Child<QPushButton>(window, "pushButton_eaOff")->click(); });
    // The signal once the racks went off: in the delay.
    auto* watch = new QTimer(window);
    QObject::connect(watch, &QTimer::timeout, [&, watch] {
      if (OnCount() != 0) return;
      watch->stop();
      racksOff = true;
      raise(SIGTERM);
    });
    watch->start(1);
    return std::unique_ptr<QWidget>(page.release());
  });
  EXPECT_EQ(rc, 128 + SIGTERM);
  kvpage::FinishAll();
  ASSERT_TRUE(racksOff);
  ASSERT_TRUE(supply.WaitForClients(0, 5s));
  EXPECT_EQ(SupplyCommands(), Lines{"OUTPut 0"});
  EXPECT_EQ(supply.ReceivedTexts().back(), "SYST:LOCK OFF") << "the supply let go before its OFF";
  EXPECT_FALSE(supply.model().State().output) << "the supply stayed on";
  const auto offAt = SupplyLineAt("OUTPut 0");
  const auto racksAt = RackFramesAt(1, 0x0A).second;
  ASSERT_TRUE(offAt && racksAt);
  EXPECT_GE(*offAt - *racksAt, Ms(kDelay) - Ms(100)) << "the delay was not kept";
  EXPECT_EQ(OnCount(), 0);
  for (auto& r : rack) EXPECT_TRUE(r->WaitForClients(0, 5s)) << "a rack's connection stayed open";
}

// A click still waiting for its turn (behind a racks' call that has not
// come back) when the page goes, closed as a dialog or destroyed: it ends
// the same way. A pressed OFF goes out, linked or the supply's own; an ON
// switches nothing on and is said not sent.
TEST_F(Linked, EveryWayThePageGoesEndsTheClicksStillWaitingAlike) {
  const struct {
    const char* button;
    bool linked;
  } kClicks[] = {{"pushButton_eaOff", true}, {"pushButton_eaOff", false}, {"pushButton_eaOn", true},
                 {"pushButton_eaOn", false}, {"pushButton_balanceOn", true}};
  for (const bool dialogClosed : {false, true}) {
    for (const auto& c : kClicks) {
      const bool on = std::string(c.button) != "pushButton_eaOff";
      SCOPED_TRACE(std::string(c.button) + (c.linked ? ", linked" : ", not linked") +
                   (dialogClosed ? ", the dialog closed" : ", destroyed"));
      MakePage();
      Ready();
      if (!c.linked) W<QCheckBox>("checkBox_t")->click();
      Plain();
      StartFrom(!on, !on);
      const auto release = HoldAnswers(0, 0x18);
      W<QPushButton>("pushButton_exitWarning")->click();
      ASSERT_TRUE(kvtest::WaitFor([&] { return !rack[0]->ReceivedCommand(0x18).empty(); }));
      W<QPushButton>(c.button)->click();
      ASSERT_FALSE(Switched(0) || Switched(1)) << "the click did not wait for its turn";
      if (dialogClosed) {
        page->close();
        release();
        // The racks are disconnected once the runs ended.
        ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy() && log->Contains(U("断开连接")); }, 10000));
        page.reset();
      } else {
        page.reset();
        release();
      }
      kvpage::FinishAll();
      // Its farewell comes last: then the supply has read what came before.
      ASSERT_TRUE(supply.WaitForLine("SYST:LOCK OFF", 5s));
      const QString caption = std::string(c.button) == "pushButton_balanceOn" ? U("功率板/主动均衡板ON") : U("EA电源") + (on ? "ON" : "OFF");
      if (on) {
        EXPECT_EQ(SupplyCommands(), Lines{}) << "switched on after the window went";
        EXPECT_FALSE(Switched(0) || Switched(1)) << "switched on after the window went";
        EXPECT_TRUE(log->Contains(U("“") + caption + U("”未发送: 窗口已关闭"))) << log->Joined().toStdString();
      } else {
        EXPECT_EQ(SupplyCommands(), Lines{"OUTPut 0"});
        EXPECT_FALSE(supply.model().State().output) << "the supply stayed on";
        EXPECT_EQ(OnCount(), c.linked ? 0 : 4) << "the racks' half";
        EXPECT_FALSE(log->Joined().contains(U("未发送"))) << log->Joined().toStdString();
      }
    }
  }
}

// The supply's buttons with no connection to send on: never connected, or
// the connection ended by the supply (a cable, a switch restarting; the
// supply stays on). Each click says its line did not go out and why, the
// connection found ended once; the read-out keeps its colour; the supply
// gets nothing. 定时查询 says it once, not at every tick.
TEST_F(Linked, ASupplysLineThatDidNotGoOutIsSaid) {
  const QString never = U("EA电源未连接"), ended = U("EA电源连接已断开");
  const struct {
    const char* button;
    const char* caption;
  } kClicks[] = {{"pushButton_eaOn", "EA电源ON"},          {"pushButton_eaOff", "EA电源OFF"},
                 {"pushButton_eaVolt", "EA电源输出电压"},  {"pushButton_eaCurr", "电流设置"},
                 {"pushButton_eaQuery", "定时查询"},       {"linked OFF", "EA电源OFF"}};
  for (const bool wasConnected : {false, true}) {
    for (const auto& c : kClicks) {
      SCOPED_TRACE(std::string(c.button) + (wasConnected ? ", the connection ended by the supply" : ", never connected"));
      page.reset();
      MakePage();
      ConnectRacks();
      const bool linkedOff = std::string(c.button) == "linked OFF";
      const char* button = linkedOff ? "pushButton_eaOff" : c.button;
      if (wasConnected) {
        ConnectSupply();
        Press("pushButton_eaOn");
        ASSERT_TRUE(supply.WaitForLine("OUTPut 1", 5s));
        supply.CloseClients();
      }
      if (linkedOff) W<QCheckBox>("checkBox_t")->click();
      const QColor colour = SupplyColour();
      supply.ClearReceived();
      log->lines.clear();
      if (std::string(c.button) == "pushButton_eaQuery") {
        W<QPushButton>(button)->click();
        for (int i = 0; i < 3; ++i) {
          Tick(1);
          ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
        }
        W<QPushButton>(button)->click();
        EXPECT_EQ(log->lines, QStringList{wasConnected ? ended : U("“定时查询”未发送: ") + never});
      } else {
        Press(button);
        Press(button);
        const QString caption = U("“") + U(c.caption) + U("”未发送: ");
        EXPECT_EQ(log->lines, (QStringList{caption + (wasConnected ? ended : never), caption + never}));
        if (linkedOff) EXPECT_EQ(OnCount(), 0) << "the racks' half";
      }
      EXPECT_EQ(SupplyColour(), colour);
      EXPECT_TRUE(supply.ReceivedTexts().empty()) << supply.ReceivedTexts().front();
      EXPECT_EQ(supply.model().State().output, wasConnected);
    }
  }
}

}  // namespace
