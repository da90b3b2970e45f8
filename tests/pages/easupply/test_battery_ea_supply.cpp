// The dual-simulator page's laboratory supply on the SCPI emulator, and the
// linked switching of supply and racks: the supply's lines with their time
// stamps are checked against the racks' frames.
#include "supply_fixture.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>

#include <kvdevice.h>

#include "pages/easupply/BELabel.h"
#include "tests/pages/easupply/core/supply_link_peer.h"

namespace {

using namespace dualtest;
using Ms = std::chrono::milliseconds;

TEST_F(Supply, ConnectUnderRemoteLockAndDisconnect) {
  Press("pushButton_eaConnect");
  EXPECT_EQ(log->lines, (QStringList{U("EA电源连接成功"),
                                     U("EA电源设备信息:") + QString::fromStdString(scpiemu::SupplyModel::Identity())}));
  EXPECT_EQ(supply.ReceivedTexts(), (std::vector<std::string>{"SYST:LOCK ON", "*IDN?"}));
  EXPECT_TRUE(supply.model().State().remote);
  log->lines.clear();
  Press("pushButton_eaDisconnect");
  ASSERT_TRUE(supply.WaitForClients(0, 2s));
  EXPECT_EQ(supply.ReceivedTexts().back(), "SYST:LOCK OFF");
  EXPECT_FALSE(supply.model().State().remote);
  EXPECT_TRUE(log->lines.isEmpty());

  ASSERT_TRUE(supply.SetRefuseConnections(true));
  Press("pushButton_eaConnect");
  EXPECT_EQ(log->lines, QStringList{U("EA电源连接失败")});
  // A port that is no number: saved as 0, and not tried; the failure says why.
  W<QLineEdit>("lineEdit_eaPort")->setText("abc");
  log->lines.clear();
  Press("pushButton_eaConnect");
  EXPECT_EQ(log->lines, (QStringList{U("EA电源连接失败"), U("EA电源端口不是整数")}));
  QFile f(addressFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("\nPort=0\n"));
  // Out of range: not tried either (the low 16 bits would reach the supply).
  ASSERT_TRUE(supply.SetRefuseConnections(false));
  for (const QString& port : {QString::number(65536 + supply.Port()), QStringLiteral("65536")}) {
    SCOPED_TRACE(port.toStdString());
    W<QLineEdit>("lineEdit_eaPort")->setText(port);
    log->lines.clear();
    Press("pushButton_eaConnect");
    EXPECT_EQ(log->lines, (QStringList{U("EA电源连接失败"), U("EA电源端口须在1到65535之间")}));
    EXPECT_EQ(supply.ClientCount(), 0u);
  }
  // The highest port is one: tried (nobody answers there).
  W<QLineEdit>("lineEdit_eaPort")->setText("65535");
  log->lines.clear();
  Press("pushButton_eaConnect");
  EXPECT_EQ(log->lines, QStringList{U("EA电源连接失败")});
}

// Connecting again connects anew: the connection standing closes first,
// without its lock-off, whatever the new port; after a connect that failed
// nothing reaches the supply connected before: neither its voltage, nor its
// output, nor a linked run's output.
TEST_F(Supply, AFailedConnectAgainLeavesNothingDrivingTheSupplyBefore) {
  ConnectRacks();
  std::uint16_t gone = 0;
  {
    scpiemu::ScpiEmulator closed;
    ASSERT_TRUE(closed.Start());
    gone = closed.Port();  // nobody listens there once it went
  }
  const struct {
    const char* name;
    QString ip, port;
    QStringList lines;
  } kCases[] = {
      {"port out of range", "127.0.0.1", "70000", {U("EA电源连接失败"), U("EA电源端口须在1到65535之间")}},
      {"nobody listening", "127.0.0.1", QString::number(gone), {U("EA电源连接失败")}},
      {"no address", "127.0.0", QString::number(supply.Port()), {U("EA电源连接失败")}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    W<QLineEdit>("lineEdit_eaIp")->setText("127.0.0.1");
    W<QLineEdit>("lineEdit_eaPort")->setText(QString::number(supply.Port()));
    ConnectSupply();
    W<QLineEdit>("lineEdit_eaIp")->setText(k.ip);
    W<QLineEdit>("lineEdit_eaPort")->setText(k.port);
    Press("pushButton_eaConnect");
    EXPECT_EQ(log->lines, k.lines);
    ASSERT_TRUE(supply.WaitForClients(0, 2s)) << "the connection before stays open";
    W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(6);
    Press("pushButton_eaVolt");
    Press("pushButton_eaOn");
    W<QCheckBox>("checkBox_t")->click();
    Press("pushButton_eaOff");
    W<QCheckBox>("checkBox_t")->click();
    EXPECT_EQ(supply.ReceivedTexts(), std::vector<std::string>{}) << "the supply before heard from the page";
    // The connection let go shows no readings; the voltage never went out.
    EXPECT_EQ(Reading("label_eaVolt"), "-- V");
    EXPECT_EQ(SupplyColour(), QColor(Qt::gray));
  }
}

TEST_F(Supply, SetPointsGoOutAsLinesAndShowInTheReadOut) {
  ConnectSupply();
  const struct {
    const char* name;
    bool sink;
    const char* spin;
    double value;
    const char* button;
    std::string line;
    const char* label;
    const char* shown;
  } kCases[] = {
      {"sink current", true, "SpinBox_eaCurr", 1.5, "pushButton_eaCurr", "SINK:CURR 1.5", "label_eaCurr", "1.500 A"},
      {"source current", false, "SpinBox_eaCurr", 2, "pushButton_eaCurr", "CURR 2", "label_eaCurr", "2.000 A"},
      {"voltage, exponent form", false, "SpinBox_eaVolt", 2500000, "pushButton_eaVolt", "VOLT 2.5e+06", "label_eaVolt",
       "2500000.000 V"},
      {"voltage", false, "SpinBox_eaVolt", 12.5, "pushButton_eaVolt", "VOLT 12.5", "label_eaVolt", "12.500 V"},
      {"protection", false, "SpinBox_eaVoltPro", 30, "pushButton_eaVoltPro", "VOLT:PROT 30", "label_eaVolt", "12.500 V"},
      {"sink power", true, "SpinBox_eaPwoer", 0.125, "pushButton_eaPower", "SINK:POW 0.125", "label_eaPower", "0.125 W"},
      {"source power", false, "SpinBox_eaPwoer", 100, "pushButton_eaPower", "POW 100", "label_eaPower", "100.000 W"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    W<QRadioButton>(k.sink ? "radioButton_sink" : "radioButton_source")->click();
    W<QDoubleSpinBox>(k.spin)->setValue(k.value);
    Press(k.button);
    EXPECT_EQ(SupplyLinesWith(k.line).back(), k.line);
    EXPECT_EQ(Reading(k.label), k.shown);
  }
  W<QRadioButton>("radioButton_source")->click();
  Press("pushButton_eaOn");
  EXPECT_EQ(SupplyLinesWith("OUTPut 1").back(), "OUTPut 1");
  EXPECT_EQ(SupplyColour(), QColor(Qt::green));
  Press("pushButton_eaOff");
  EXPECT_EQ(SupplyLinesWith("OUTPut 0").back(), "OUTPut 0");
  EXPECT_EQ(SupplyColour(), QColor(Qt::gray));
  W<QRadioButton>("radioButton_sink")->click();
  Press("pushButton_eaOn");
  EXPECT_EQ(SupplyLinesWith("INP 1").back(), "INP 1");
  EXPECT_TRUE(supply.model().State().input);
  EXPECT_TRUE(log->lines.isEmpty()) << log->Joined().toStdString();
}

// 断开, 连接 and 断开 again while the supply's job thread is still busy (a
// set point waits for the link): the 连接 lets the first 断开's farewell go,
// and is itself let go before it began. The supply is let go all the same:
// its remote lock off, its connection closed.
TEST_F(Supply, DisconnectConnectDisconnectLetsTheSupplyGo) {
  ConnectSupply();
  const std::shared_ptr<SupplyLink> link = BatteryEATestPeer::SupplyLinkOf(*page);
  std::optional<SupplyLink::Exchange> busy(link->Begin(link->Current()));
  W<QPushButton>("pushButton_eaCurr")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return SupplyLinkTestPeer::Waiting(*link) == 1; }));
  for (const char* b : {"pushButton_eaDisconnect", "pushButton_eaConnect", "pushButton_eaDisconnect"}) {
    ASSERT_TRUE(W(b)->isEnabled()) << b;
    W<QPushButton>(b)->click();
  }
  busy.reset();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  EXPECT_TRUE(supply.WaitForClients(0, 5s)) << "the supply's connection stayed open";
  EXPECT_FALSE(supply.model().State().remote) << "the supply stayed under remote lock";
  EXPECT_FALSE(link->Connected());
}

TEST_F(Supply, UnconnectedNothingIsAskedAndNoReadingShows) {
  W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(12.5);
  Press("pushButton_eaVolt");
  Press("pushButton_eaOn");
  EXPECT_EQ(Reading("label_eaVolt"), "V") << "a value that never went out";
  EXPECT_EQ(SupplyColour(), QColor(Qt::gray));
  Press("pushButton_eaQuery");
  EXPECT_EQ(W<QPushButton>("pushButton_eaQuery")->text(), U("关闭定时查询"));
  ASSERT_TRUE(QueryRuns());
  Tick(3);
  EXPECT_FALSE(Busy()) << "queries asked of an unconnected supply";
  for (const auto& [label, shown] : {std::pair<const char*, const char*>{"label_eaVolt", "-- V"},
                                     {"label_eaCurr", "-- A"}, {"label_eaPower", "-- W"}})
    EXPECT_EQ(Reading(label), shown) << "nothing is measured";
  EXPECT_TRUE(supply.ReceivedTexts().empty());
  Press("pushButton_eaQuery");
  EXPECT_EQ(W<QPushButton>("pushButton_eaQuery")->text(), U("定时查询"));
  EXPECT_FALSE(SupplyPoll().IsActive());
}

TEST_F(Supply, TimedQueryShowsReadingsAndDashesForNoAnswer) {
  ConnectSupply();
  SupplyOutputOn();
  BatteryEATestPeer::SetSupplyAnswerTimeout(*page, 200);
  Press("pushButton_eaQuery");
  ASSERT_TRUE(QueryRuns());
  ASSERT_TRUE(kvtest::WaitFor([&] {
    return Reading("label_eaVolt") == "5.000 V" && Reading("label_eaCurr") == "0.500 A" &&
           Reading("label_eaPower") == "2.500 W";
  })) << Reading("label_eaVolt").toStdString();
  supply.faults().silent = true;
  ASSERT_TRUE(kvtest::WaitFor(
      [&] { return Reading("label_eaVolt") == "-- V" && Reading("label_eaCurr") == "-- A" && Reading("label_eaPower") == "-- W"; },
      10000));
  supply.faults().silent = false;
  ASSERT_TRUE(kvtest::WaitFor([&] { return Reading("label_eaCurr") == "0.500 A"; }, 10000));
  Press("pushButton_eaQuery");
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  // One round at a time: ticks while a round waits for a silent supply ask
  // nothing (piled up, every tick would have its round).
  BatteryEATestPeer::SetSupplyAnswerTimeout(*page, 10000);
  supply.faults().silent = true;
  supply.ClearReceived();
  Tick(1);
  ASSERT_TRUE(supply.WaitForLine("MEAS:VOLT:DC?", 5s));
  Tick(3);
  EXPECT_TRUE(SupplyPoll().Busy());
  EXPECT_EQ(supply.ReceivedTexts(), std::vector<std::string>{"MEAS:VOLT:DC?"}) << "a tick asked during a round";
  Press("pushButton_eaDisconnect");  // ends the wait
  EXPECT_FALSE(SupplyPoll().Busy());
}

// The supply gone, by 断开 or on its own: the timed query goes on and shows
// no reading ("--") rather than the last measured values as if they were
// live; once the supply is back, readings again.
TEST_F(Supply, AfterADisconnectOrADropNoReadingLooksLive) {
  ConnectSupply();
  SupplyOutputOn();
  auto readings = [&] {
    return QStringList{Reading("label_eaVolt"), Reading("label_eaCurr"), Reading("label_eaPower")};
  };
  const QStringList live{"5.000 V", "0.500 A", "2.500 W"}, none{"-- V", "-- A", "-- W"};
  Press("pushButton_eaQuery");
  ASSERT_TRUE(QueryRuns());
  ASSERT_TRUE(kvtest::WaitFor([&] { return readings() == live; })) << readings().join(" ").toStdString();
  Press("pushButton_eaDisconnect");
  ASSERT_TRUE(supply.WaitForClients(0, 2s));
  EXPECT_EQ(readings(), none);
  Tick(2);
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  EXPECT_EQ(readings(), none) << "a reading came back without a supply";
  EXPECT_TRUE(QueryRuns()) << "the timed query goes on";

  Press("pushButton_eaConnect");
  ASSERT_TRUE(kvtest::WaitFor([&] { return readings() == live; })) << readings().join(" ").toStdString();
  supply.CloseClients();  // the supply drops the connection
  ASSERT_TRUE(kvtest::WaitFor([&] { return readings() == none; })) << readings().join(" ").toStdString();
  supply.ClearReceived();
  Tick(2);
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  EXPECT_EQ(readings(), none);
  EXPECT_TRUE(supply.ReceivedTexts().empty()) << "asked a supply that is gone";
  Press("pushButton_eaQuery");
}

// A reading the supply answered just before 断开, in a round whose next
// answer the 断开 cut short: nothing of that round shows after the 断开, which
// left the read-out showing that nothing is measured.
TEST_F(Supply, NothingOfARoundCutByTheDisconnectShowsAfterIt) {
  ConnectSupply();
  SupplyOutputOn();
  std::promise<void> asked, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> held{false};
  supply.SetLineHook([&asked, released, &held](const std::string& line) {
    if (line != "MEAS:CURR:DC?" || held.exchange(true)) return;
    asked.set_value();
    released.wait_for(10s);  // its answer waits until the 断开 was pressed
  });
  SupplyPoll().Tick();
  ASSERT_EQ(asked.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(supply.WaitForLine("MEAS:VOLT:DC?", 0ms)) << "the round's voltage was asked first";
  Press("pushButton_eaDisconnect");
  release.set_value();
  supply.SetLineHook({});
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  EXPECT_EQ(Reading("label_eaVolt"), "-- V") << "a reading of the supply let go shows as live";
  EXPECT_EQ(Reading("label_eaCurr"), "-- A");
  EXPECT_EQ(Reading("label_eaPower"), "-- W");
}

// The lock-off goes out at once, not after the round of queries still
// queued for a silent supply.
TEST_F(Supply, DisconnectDoesNotWaitForASilentSupply) {
  ConnectSupply();
  supply.faults().silent = true;
  Press("pushButton_eaQuery");
  ASSERT_TRUE(kvtest::WaitFor([&] { return supply.WaitForLine("MEAS:VOLT:DC?", 0ms); }));
  const auto t0 = Clock::now();
  W<QPushButton>("pushButton_eaDisconnect")->click();
  ASSERT_TRUE(supply.WaitForLine("SYST:LOCK OFF", 10s));
  EXPECT_LT(Clock::now() - t0, 1500ms) << "the lock-off waited for the queued queries";
  EXPECT_FALSE(supply.WaitForLine("MEAS:CURR:DC?", 0ms)) << "a query queued before the disconnect was asked";
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  EXPECT_EQ(Reading("label_eaVolt"), "-- V");
  Press("pushButton_eaQuery");
}

// --- linked switching ----------------------------------------------------------------------

TEST_F(Supply, LinkedSwitchingKeepsItsOrderAndDelay) {
  Link();
  const struct {
    const char* name;
    bool on, advanced, supplyFirst;
    int delay;
  } kCases[] = {
      {"on: racks, then the supply at once", true, false, false, 0},
      {"off: racks, then the supply at once", false, false, false, 0},
      {"on: racks first, a delay, the supply", true, true, false, 600},
      {"off: racks first, a delay, the supply", false, true, false, 600},
      {"on: the supply first, a delay, the racks", true, true, true, 600},
      {"off: the supply first, a delay, the racks", false, true, true, 500},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    if (k.advanced) Order(k.supplyFirst, k.delay);
    for (auto& r : rack) r->ClearReceived();
    supply.ClearReceived();
    W<QPushButton>(k.on ? "pushButton_eaOn" : "pushButton_eaOff")->click();
    // Only the disconnect buttons take clicks meanwhile.
    EXPECT_FALSE(W("pushButton_eaOn")->isEnabled());
    EXPECT_FALSE(W("stackedWidget")->isEnabled());
    EXPECT_TRUE(W("pushButton_disconnect")->isEnabled());
    EXPECT_TRUE(W("pushButton_eaDisconnect")->isEnabled());
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 10000));
    EXPECT_TRUE(W("pushButton_eaOn")->isEnabled());
    EXPECT_EQ(OnCount(), k.on ? 4 : 0);
    const auto supplyAt = SupplyLineAt(k.on ? "OUTPut 1" : "OUTPut 0", true);
    ASSERT_TRUE(supplyAt.has_value());
    // The page waits the delay between sending to one device and sending
    // to the other; what each emulator stamps on arrival is later by the
    // time it takes to read the line, which on a loaded machine may differ
    // between the two by up to a hundred milliseconds (sixteen tests on
    // eight cores under the sanitizers). No delay at all would show as
    // none of the delay.
    const Ms slack(150);
    for (int r = 0; r < 2; ++r) {
      const auto [first, last] = RackFramesAt(r, 0x0A);
      ASSERT_TRUE(first && last) << "rack " << r;
      if (k.advanced && k.supplyFirst) {
        EXPECT_LT(*supplyAt, *first) << "rack " << r;
        EXPECT_GE(*first - *supplyAt, Ms(k.delay) - slack) << "rack " << r;
      } else {
        EXPECT_LT(*last, *supplyAt) << "rack " << r;
        if (k.advanced) EXPECT_GE(*supplyAt - *last, Ms(k.delay) - slack) << "rack " << r;
      }
    }
  }
  EXPECT_TRUE(log->lines.isEmpty()) << "a linked switch that went as asked stays quiet: " << log->Joined().toStdString();
}

// Linked ON and OFF pressed from the rack side by keyboard: once each run
// has ended both buttons take clicks again and the focus is back on the one
// pressed.
TEST_F(Supply, LinkedOnAndOffFromTheRackSideGiveTheirButtonsAndFocusBack) {
  Link();
  page->show();
  QApplication::setActiveWindow(page.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  Choose("comboBox", "ALL");
  const struct {
    const char* button;
    std::string line;
    int on;
  } kCases[] = {{"pushButton_balanceOn", "OUTPut 1", 4}, {"pushButton_balanceOff", "OUTPut 0", 0}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.button);
    auto* button = W<QPushButton>(k.button);
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    supply.ClearReceived();
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
    EXPECT_TRUE(SupplyLineAt(k.line, true).has_value()) << "not a linked run";
    EXPECT_EQ(OnCount(), k.on);
    for (const char* name : {"stackedWidget", "pushButton_balanceOn", "pushButton_balanceOff"})
      EXPECT_TRUE(W(name)->isEnabled()) << name << " out of use for good";
    QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus, button) << "the focus is on " << (focus ? focus->objectName().toStdString() : "nothing");
  }
}

// The supply's own click, not linked, pressed while a racks' call waits for
// a rack that does not answer, then the racks' 断开 to end that wait: the
// click still reaches the supply, as a click that is not linked (the racks
// can no longer follow).
TEST_F(Supply, ASupplyClickWaitingBehindTheRacksReachesTheSupplyAfterTheirDisconnect) {
  ConnectSupply();
  W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(6);
  using Lines = std::vector<std::string>;
  const struct {
    std::vector<const char*> buttons;
    Lines lines;
  } kCases[] = {{{"pushButton_eaOff"}, {"OUTPut 0"}},
                {{"pushButton_eaOn"}, {"OUTPut 1"}},
                {{"pushButton_eaVolt"}, {"VOLT 6"}},
                {{"pushButton_eaOff", "pushButton_eaVolt"}, {"OUTPut 0", "VOLT 6"}}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.buttons.size() == 1 ? k.buttons.front() : "two clicks");
    ConnectRacks();
    kvtest::WindowProbe window;
    Silence(0, {0x18}, window);  // 退出警告 waits for rack 1, which never answers
    W<QPushButton>("pushButton_exitWarning")->click();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !rack[0]->ReceivedCommand(0x18).empty(); }));
    supply.ClearReceived();
    for (const char* button : k.buttons) W<QPushButton>(button)->click();
    EXPECT_FALSE(supply.WaitForLine(k.lines.front(), 0ms)) << "went out before its turn";
    Press("pushButton_disconnect");
    ASSERT_TRUE(supply.WaitForLines(k.lines.size(), 5s));
    EXPECT_EQ(supply.ReceivedTexts(), k.lines);
    EXPECT_EQ(log->lines, QStringList{U("断开连接")});
    for (const char* button : k.buttons) EXPECT_TRUE(W(button)->isEnabled()) << button;
    Unsilence(0, {0x18});
  }
  EXPECT_EQ(SupplyColour(), QColor(Qt::gray)) << "the last OFF";
  EXPECT_EQ(Reading("label_eaVolt"), "6.000 V");

  // The racks' own click ends with their connection, and says so.
  ConnectRacks();
  kvtest::WindowProbe window;
  Silence(0, {0x18}, window);
  W<QPushButton>("pushButton_exitWarning")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !rack[0]->ReceivedCommand(0x18).empty(); }));
  Choose("comboBox", "ALL");
  W<QPushButton>("pushButton_balanceOn")->click();
  Press("pushButton_disconnect");
  EXPECT_EQ(log->lines, (QStringList{U("断开连接"), U("“功率板/主动均衡板ON”未发送: 连接已断开")}));
  EXPECT_TRUE(rack[1]->ReceivedCommand(0x0A).empty());
}

// The racks disconnected, a click's work ran and asked them, and nothing
// went out; its result had not been shown when the dialog's close ended
// the racks' work: it is said to be unsent, once, and nothing else of it.
TEST_F(Supply, AClickOfWhichNothingWentOutIsSaidWhenTheCloseEndsItsShownResult) {
  ConnectRacks();
  Choose("comboBox", "ALL");
  Press("pushButton_disconnect");
  for (auto& r : rack) r->ClearReceived();
  const struct {
    const char* button;
    QString line;
  } kCases[] = {{"pushButton_balanceOn", U("“功率板/主动均衡板ON”未发送: 连接已断开")},
                {"pushButton_balanceEnable", U("“Enable”未发送: 连接已断开")}};
  ASSERT_FALSE(W<QCheckBox>("checkBox_t")->isChecked());
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.button);
    page->show();
    log->lines.clear();
    W<QPushButton>(k.button)->click();
    BatteryEATestPeer::WaitForRacksThread(*page);
    page->close();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
    EXPECT_EQ(log->lines, QStringList{k.line});
    EXPECT_TRUE(W(k.button)->isEnabled());
  }
  EXPECT_TRUE(rack[0]->Received().empty() && rack[1]->Received().empty());
}

// A click that a disconnect ends before anything of it went out is said to
// be unsent, and its peer gets nothing of it: its work waited on the job
// thread behind a round of the page's own poll that a silent peer holds,
// or the click waited for its turn behind a call the peer does not answer.
TEST_F(Supply, AClickADisconnectEndsBeforeItWentOutIsSaidToBeUnsent) {
  BatteryEATestPeer::SetSupplyAnswerTimeout(*page, 10000);
  kvtest::WindowProbe window;
  const struct {
    const char* name;
    std::function<void()> hold;     // makes the page's runner busy with a call that waits
    const char* button;
    std::function<bool()> wentOut;  // what would show the click went out
    const char* disconnect;
    QString line;
    std::function<void()> undo;
  } kCases[] = {
      {"Enable behind a monitoring round",
       [&] {
         Silence(0, {0x09}, window);
         W<QPushButton>("pushButton_startQuery")->click();
         ASSERT_TRUE(kvtest::WaitFor([&] { return !rack[0]->ReceivedCommand(0x09).empty(); }));
       },
       "pushButton_balanceEnable",
       [&] { return !rack[0]->ReceivedCommand(0x0F).empty() || !rack[1]->ReceivedCommand(0x0F).empty(); },
       "pushButton_disconnect", U("“Enable”未发送: 连接已断开"), [&] { Unsilence(0, {0x09}); }},
      {"退出警告 behind Enable",
       [&] {
         Silence(0, {0x0F}, window);
         W<QPushButton>("pushButton_balanceEnable")->click();
         ASSERT_TRUE(kvtest::WaitFor([&] { return !rack[0]->ReceivedCommand(0x0F).empty(); }));
       },
       "pushButton_exitWarning",
       [&] { return !rack[0]->ReceivedCommand(0x18).empty() || !rack[1]->ReceivedCommand(0x18).empty(); },
       "pushButton_disconnect", U("“退出警告”未发送: 连接已断开"), [&] { Unsilence(0, {0x0F}); }},
      {"the supply's OFF behind a timed query's round",
       [&] {
         supply.faults().silent = true;
         W<QPushButton>("pushButton_eaQuery")->click();
         ASSERT_TRUE(kvtest::WaitFor([&] { return supply.WaitForLine("MEAS:VOLT:DC?", 0ms); }));
       },
       "pushButton_eaOff", [&] { return supply.WaitForLine("OUTPut 0", 0ms); }, "pushButton_eaDisconnect",
       U("“EA电源OFF”未发送: EA电源已断开"),
       [&] {
         W<QPushButton>("pushButton_eaQuery")->click();
         supply.faults().silent = false;
       }},
      {"电流设置 behind a timed query's round",
       [&] {
         supply.faults().silent = true;
         W<QPushButton>("pushButton_eaQuery")->click();
         ASSERT_TRUE(kvtest::WaitFor([&] { return supply.WaitForLine("MEAS:VOLT:DC?", 0ms); }));
       },
       "pushButton_eaCurr",
       [&] {
         for (const auto& l : supply.ReceivedTexts())
           if (l.rfind("CURR ", 0) == 0) return true;
         return false;
       },
       "pushButton_eaDisconnect", U("“电流设置”未发送: EA电源已断开"),
       [&] {
         W<QPushButton>("pushButton_eaQuery")->click();
         supply.faults().silent = false;
       }},
      {"the supply's OFF behind its 连接",
       [&] {
         supply.faults().silent = true;
         W<QPushButton>("pushButton_eaConnect")->click();  // its *IDN? is not answered
         ASSERT_TRUE(kvtest::WaitFor([&] { return supply.WaitForLine("*IDN?", 0ms); }));
       },
       "pushButton_eaOff", [&] { return supply.WaitForLine("OUTPut 0", 0ms); }, "pushButton_eaDisconnect",
       U("“EA电源OFF”未发送: EA电源已断开"), [&] { supply.faults().silent = false; }},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    if (!BatteryEATestPeer::RackConnected(*page, 0)) ConnectRacks();
    if (!supply.model().State().remote) ConnectSupply();
    Choose("comboBox", "ALL");
    for (auto& r : rack) r->ClearReceived();
    supply.ClearReceived();
    k.hold();
    if (HasFatalFailure()) return;
    log->lines.clear();
    W<QPushButton>(k.button)->click();
    EXPECT_TRUE(Busy());
    W<QPushButton>(k.disconnect)->click();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 10000));
    k.undo();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 15000));
    EXPECT_TRUE(log->lines.contains(k.line)) << log->Joined().toStdString();
    EXPECT_FALSE(k.wentOut()) << "the click went out after all";
  }
}

// Whether a click is linked is decided when its turn comes: an ON clicked
// while the racks are busy and 是否联动 is unticked, ticked before its turn,
// switches the series channels and the supply together.
TEST_F(Supply, WhetherAClickIsLinkedIsDecidedWhenItsTurnComes) {
  Link();
  W<QCheckBox>("checkBox_t")->click();  // unticked
  Choose("comboBox", "ALL");
  for (const char* button : {"pushButton_balanceOn", "pushButton_eaOn"}) {
    SCOPED_TRACE(button);
    for (auto& r : rack) SwitchAllOff(*r);
    supply.ClearReceived();
    // The racks' queue busy: 退出警告 waits for rack 1's answer.
    const auto release = HoldAnswers(0, 0x18);
    W<QPushButton>("pushButton_exitWarning")->click();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !rack[0]->ReceivedCommand(0x18).empty(); }));
    W<QPushButton>(button)->click();
    EXPECT_TRUE(Busy());
    W<QCheckBox>("checkBox_t")->click();  // ticked before its turn
    release();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
    Unsilence(0, {0x18});
    EXPECT_EQ(OnCount(), 4);
    EXPECT_TRUE(SupplyLineAt("OUTPut 1", true).has_value()) << "the supply did not follow";
    W<QCheckBox>("checkBox_t")->click();  // unticked for the next
  }
}

TEST_F(Supply, RacksThatFailKeepTheSupplyOffButNeverKeepItOn) {
  Link();
  rack[0]->model().With([](rackemu::RackModel& m) { m.power.onOffResult = 1; });  // answers "no"
  // On, racks first: the supply is not switched on.
  Press("pushButton_eaOn");
  EXPECT_FALSE(SupplyLineAt("OUTPut 1").has_value());
  EXPECT_TRUE(log->Contains(U("功率板/主动均衡板On配置成功的通道数0"))) << log->Joined().toStdString();
  // On, the supply first: it goes off again.
  Order(true, 0);
  log->lines.clear();
  Press("pushButton_eaOn");
  const auto on = SupplyLineAt("OUTPut 1", true), off = SupplyLineAt("OUTPut 0", true);
  ASSERT_TRUE(on && off);
  EXPECT_LT(*on, *off);
  EXPECT_TRUE(log->Contains(U("联动ON失败: EA电源已关闭")));
  EXPECT_EQ(SupplyColour(), QColor(Qt::gray));
  // Off, whatever the racks say: the supply goes off.
  Order(false, 0);
  supply.ClearReceived();
  log->lines.clear();
  Press("pushButton_eaOff");
  EXPECT_TRUE(SupplyLineAt("OUTPut 0", true).has_value());
  EXPECT_TRUE(log->Contains(U("功率板/主动均衡板Off配置成功的通道数0"))) << log->Joined().toStdString();
}

// Linked ONs one after another from the supply's side, the supply first
// without a delay, into racks that cannot go on: each says exactly what
// became of it, once. The racks disconnected: nothing goes out (no pulse
// into racks that are gone), one line each. The racks refusing: the supply
// goes on and off again each time, and each ON says so.
TEST_F(Supply, EveryLinkedOnIntoRacksThatCannotGoOnSaysWhatBecameOfIt) {
  Link();
  Order(true, 0);
  for (const bool racksGone : {true, false}) {
    SCOPED_TRACE(racksGone ? "the racks disconnected" : "the racks refusing");
    if (racksGone) {
      Press("pushButton_disconnect");
    } else {
      ConnectRacks();
      for (auto& r : rack) r->model().With([](rackemu::RackModel& m) { m.power.onOffResult = 1; });  // "no"
    }
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      supply.ClearReceived();
      log->lines.clear();
      Press("pushButton_eaOn");
      if (racksGone) {
        EXPECT_EQ(log->lines, QStringList{U("“电池模拟器ON”未发送: 连接已断开")});
        EXPECT_TRUE(supply.model().State().remote);
        for (const auto& l : supply.ReceivedTexts()) EXPECT_EQ(l.rfind("OUTPut", 0), std::string::npos) << l;
      } else {
        // Per rack its count and each series channel that refused, then the supply.
        EXPECT_EQ(log->lines, (QStringList{U("功率板/主动均衡板On配置成功的通道数0"), U("功率板/主动均衡板第1通道On失败，结果码1"),
                                           U("功率板/主动均衡板第9通道On失败，结果码1"), U("功率板/主动均衡板On配置成功的通道数0"),
                                           U("功率板/主动均衡板第17通道On失败，结果码1"),
                                           U("功率板/主动均衡板第23通道On失败，结果码1"), U("联动ON失败: EA电源已关闭")}));
        EXPECT_EQ(SupplyLinesWith("OUTPut 0"), (std::vector<std::string>{"OUTPut 1", "OUTPut 0"}));
      }
    }
  }
}

// A linked switch whose first half does not go out, or with a side known
// gone at its turn, with 5 s between the halves: an ON switches nothing of
// the other side, and an OFF's other half goes out at once, without the
// delay. One line says which half was not sent and why; no "switching off
// again" for a supply that never went on.
TEST_F(Supply, ALinkedSwitchWhoseFirstHalfDidNotGoOut) {
  enum How { kSupplysDisconnect, kSupplyEnded, kRacksDisconnect };
  const struct {
    bool on, supplyFirst;
    How how;
    QStringList log;
  } kCases[] = {
      {true, true, kSupplysDisconnect, {U("“EA电源ON”未发送: EA电源未连接")}},
      {true, true, kSupplyEnded, {U("“EA电源ON”未发送: EA电源连接已断开")}},
      {true, false, kRacksDisconnect, {U("“电池模拟器ON”未发送: 连接已断开")}},
      {true, false, kSupplysDisconnect, {U("“EA电源ON”未发送: EA电源未连接")}},
      {false, false, kSupplysDisconnect, {U("“EA电源OFF”未发送: EA电源未连接")}},
      {false, true, kSupplysDisconnect, {U("“EA电源OFF”未发送: EA电源未连接")}},
      {false, true, kSupplyEnded, {U("“EA电源OFF”未发送: EA电源连接已断开")}},
      {false, false, kRacksDisconnect, {U("“电池模拟器OFF”未发送: 连接已断开")}},
  };
  constexpr int kDelay = 5000;
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::string(k.on ? "on, " : "off, ") + (k.supplyFirst ? "supply first, " : "racks first, ") +
                 (k.how == kSupplysDisconnect ? "the supply's 断开"
                                              : k.how == kSupplyEnded ? "the supply ended it" : "the racks' 断开"));
    if (!BatteryEATestPeer::RackConnected(*page, 0)) ConnectRacks();
    ConnectSupply();  // anew: the row before may have ended its connection
    if (!W<QCheckBox>("checkBox_t")->isChecked()) W<QCheckBox>("checkBox_t")->click();
    Order(k.supplyFirst, kDelay);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) EditPowerChannel(*rack[r], 1, c, [&](rackemu::PowerChannel& ch) { ch.on = !k.on; });
    switch (k.how) {
      case kSupplysDisconnect:
        Press("pushButton_eaDisconnect");
        break;
      case kSupplyEnded:
        // The supply drops the connection; the page finds it as the half goes.
        supply.CloseClients();
        break;
      case kRacksDisconnect:
        Press("pushButton_disconnect");
        break;
    }
    for (auto& r : rack) r->ClearReceived();
    supply.ClearReceived();
    log->lines.clear();
    const auto clicked = Clock::now();
    Press(k.on ? "pushButton_eaOn" : "pushButton_eaOff");
    EXPECT_EQ(log->lines, k.log);
    if (k.how == kRacksDisconnect) {
      if (k.on) {
        for (const auto& l : supply.ReceivedTexts()) EXPECT_EQ(l.rfind("OUTPut", 0), std::string::npos) << l;
      } else {
        const auto off = SupplyLineAt("OUTPut 0", true);
        ASSERT_TRUE(off);
        EXPECT_LT(*off - clicked, Ms(kDelay / 2)) << "the supply's half waited for the delay";
      }
    } else if (k.on) {
      EXPECT_TRUE(rack[0]->ReceivedCommand(0x0A).empty() && rack[1]->ReceivedCommand(0x0A).empty())
          << "the racks were switched on beside a supply that did not go on";
      EXPECT_EQ(OnCount(), 0);
    } else {
      const auto [first, last] = RackFramesAt(0, 0x0A);
      ASSERT_TRUE(first);
      EXPECT_LT(*first - clicked, Ms(kDelay / 2)) << "the racks' half waited for the delay";
      EXPECT_EQ(OnCount(), 0);
    }
  }
}

// Linked mode stays on when the racks are disconnected: the racks' channels
// can no longer follow, so neither may the supply, and the racks' half is
// said not sent as the person ended it (not as a network fault). Off still
// goes out.
TEST_F(Supply, LinkedWithTheRacksDisconnectedTheSupplyStaysAsItIs) {
  Link();
  Press("pushButton_disconnect");
  supply.ClearReceived();
  log->lines.clear();
  Press("pushButton_eaOn");
  W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(12);
  Press("pushButton_eaVolt");
  EXPECT_TRUE(supply.ReceivedTexts().empty()) << supply.ReceivedTexts().front();
  EXPECT_EQ(log->lines, (QStringList{U("“电池模拟器ON”未发送: 连接已断开"), U("“电池模拟器输出电压”未发送: 连接已断开"),
                                     U("“EA电源输出电压”未发送: 连接已断开")}));
  log->lines.clear();
  Press("pushButton_eaOff");
  EXPECT_EQ(SupplyLinesWith("OUTPut 0"), std::vector<std::string>{"OUTPut 0"});
  EXPECT_EQ(log->lines, QStringList{U("“电池模拟器OFF”未发送: 连接已断开")});
}

// Linked switching moves the series channels and leaves the others as they
// are: with three of the four in series, the fourth stays off through On
// and on through Off; a single channel chosen moves that channel alone.
TEST_F(Supply, LinkedSwitchingMovesTheSeriesChannelsOnly) {
  Link();
  Choose("comboBox_tNumber", "3");
  auto on = [&] {
    QStringList l;
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c)
        if (PowerChannel(r, 1, c).on) l << QStringLiteral("%1%2").arg(r + 1).arg(c ? "B" : "A");
    return l;
  };
  for (auto& r : rack) SwitchAllOff(*r);
  Press("pushButton_eaOn");
  EXPECT_EQ(on(), (QStringList{"1A", "1B", "2A"}));
  EditPowerChannel(*rack[1], 1, 1, [](rackemu::PowerChannel& ch) { ch.on = true; });
  Press("pushButton_eaOff");
  EXPECT_EQ(on(), QStringList{"2B"});
  // One channel chosen on the rack side: simulator 2's channel A.
  Choose("comboBox", "17");
  Press("pushButton_balanceOn");
  EXPECT_EQ(on(), (QStringList{"2A", "2B"}));
  EXPECT_TRUE(SupplyLineAt("OUTPut 1", true).has_value());
  Press("pushButton_balanceOff");
  EXPECT_EQ(on(), QStringList{"2B"});
  EXPECT_TRUE(log->lines.isEmpty()) << log->Joined().toStdString();
}

// A 断开 of one side during a linked switch's delay ends that side's half
// only: the half of the side that stands goes out once the delay is over,
// the half of the side that went is not sent, and the log says so.
TEST_F(Supply, ADisconnectDuringTheDelayEndsItsOwnSidesHalfOnly) {
  constexpr int kDelay = 700;
  const Ms slack(150);  // the emulators stamp on arrival; see LinkedSwitchingKeepsItsOrderAndDelay
  const char* const kRacks = "pushButton_disconnect";
  const char* const kSupplys = "pushButton_eaDisconnect";
  const struct {
    bool on, supplyFirst;
    const char* disconnect;
    QStringList log;
  } kCases[] = {
      {true, false, kRacks, {U("断开连接")}},
      {true, false, kSupplys, {U("“EA电源ON”未发送: EA电源已断开")}},
      {true, true, kRacks, {U("断开连接"), U("“电池模拟器ON”未发送: 连接已断开")}},
      {true, true, kSupplys, {}},
      {false, false, kRacks, {U("断开连接")}},
      {false, false, kSupplys, {U("“EA电源OFF”未发送: EA电源已断开")}},
      {false, true, kRacks, {U("断开连接"), U("“电池模拟器OFF”未发送: 连接已断开")}},
      {false, true, kSupplys, {}},
  };
  for (const auto& k : kCases) {
    const bool racksGone = k.disconnect == kRacks;
    SCOPED_TRACE(std::string(k.on ? "on, " : "off, ") + (k.supplyFirst ? "supply first, " : "racks first, ") +
                 (racksGone ? "the racks' 断开" : "the supply's 断开"));
    if (!BatteryEATestPeer::RackConnected(*page, 0)) ConnectRacks();
    if (!supply.model().State().remote) ConnectSupply();
    if (!W<QCheckBox>("checkBox_t")->isChecked()) W<QCheckBox>("checkBox_t")->click();
    Order(k.supplyFirst, kDelay);
    // Each side starts where the switch moves it from; in Source mode, so
    // that the power status read after the racks' half lists the channels.
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c)
        EditPowerChannel(*rack[r], 1, c, [&](rackemu::PowerChannel& ch) {
          ch.on = !k.on;
          ch.mode = KV_MODE_SOURCE;
        });
    scpiemu::SupplyState st = supply.model().State();
    st.output = !k.on;
    supply.model().SetState(st);
    for (auto& r : rack) r->ClearReceived();
    supply.ClearReceived();
    log->lines.clear();
    const std::string line = k.on ? "OUTPut 1" : "OUTPut 0";
    for (int r = 0; r < 2; ++r) Panel(r)->SetBgColor(1, Qt::red);
    W<QPushButton>(k.on ? "pushButton_eaOn" : "pushButton_eaOff")->click();
    // The first half went out, and the page showed it: the delay runs.
    if (k.supplyFirst) ASSERT_TRUE(supply.WaitForLine(line, 5s));
    else ASSERT_TRUE(kvtest::WaitFor([&] { return PanelColour(0) != QColor(Qt::red); }));
    Press(k.disconnect);
    const bool racksSwitched = !k.supplyFirst || !racksGone;
    const bool supplySwitched = k.supplyFirst || racksGone;
    EXPECT_EQ(OnCount(), racksSwitched == k.on ? 4 : 0) << "the racks' half";
    const auto supplyAt = SupplyLineAt(line, supplySwitched);
    EXPECT_EQ(supplyAt.has_value(), supplySwitched) << "the supply's half";
    EXPECT_EQ(supply.model().State().output, supplySwitched == k.on);
    EXPECT_EQ(log->lines, k.log);
    // The half after the delay came once it was over.
    if (racksSwitched && supplySwitched) {
      const auto [first, last] = RackFramesAt(racksGone ? 1 : 0, 0x0A);
      ASSERT_TRUE(first && last && supplyAt);
      if (k.supplyFirst) EXPECT_GE(*first - *supplyAt, Ms(kDelay) - slack);
      else EXPECT_GE(*supplyAt - *last, Ms(kDelay) - slack);
    }
    if (racksGone && supplySwitched)
      EXPECT_EQ(SupplyColour(), QColor(k.on ? Qt::green : Qt::gray)) << "the read-out does not show the supply's half";
    for (const char* usable : {"pushButton_eaOn", "pushButton_eaOff", "pushButton_eaConnect"})
      EXPECT_TRUE(W(usable)->isEnabled()) << usable;
    EXPECT_EQ(W("pushButton_connect")->isEnabled(), racksGone);
  }
}

// A linked ON or OFF that a 断开 finds waiting for its turn (behind a racks'
// call that does not come back yet): an OFF gives the side that stands its
// half, an ON switches nothing on beside a side already gone, and one line
// says the gone side's half was not sent. From the balance side too, whose
// linked switch drives the supply the same way.
TEST_F(Supply, ALinkedClickWaitingWhenASideIsLetGoGivesTheOtherSideItsHalf) {
  const struct {
    const char* button;
    bool on, racksGone, linked;
    QStringList log;
  } kCases[] = {
      {"pushButton_eaOn", true, true, true, {U("断开连接"), U("“电池模拟器ON”未发送: 连接已断开")}},
      {"pushButton_eaOff", false, true, true, {U("断开连接"), U("“电池模拟器OFF”未发送: 连接已断开")}},
      {"pushButton_balanceOn", true, true, true, {U("断开连接"), U("“电池模拟器ON”未发送: 连接已断开")}},
      {"pushButton_eaOn", true, false, true, {U("“EA电源ON”未发送: EA电源已断开")}},
      {"pushButton_eaOff", false, false, true, {U("“EA电源OFF”未发送: EA电源已断开")}},
      {"pushButton_balanceOff", false, false, true, {U("“EA电源OFF”未发送: EA电源已断开")}},
      // Not linked, the supply's own click has no racks' half: it ends.
      {"pushButton_eaOn", true, false, false, {U("“EA电源ON”未发送: EA电源已断开")}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::string(k.button) + (k.racksGone ? ", the racks' 断开" : ", the supply's 断开") +
                 (k.linked ? "" : ", not linked"));
    if (!BatteryEATestPeer::RackConnected(*page, 0)) ConnectRacks();
    if (!supply.model().State().remote) ConnectSupply();
    if (W<QCheckBox>("checkBox_t")->isChecked() != k.linked) W<QCheckBox>("checkBox_t")->click();
    Choose("comboBox", "ALL");
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) EditPowerChannel(*rack[r], 1, c, [&](rackemu::PowerChannel& ch) { ch.on = !k.on; });
    // The racks' queue busy: 退出警告 waits for rack 1's answer.
    const auto release = HoldAnswers(0, 0x18);
    W<QPushButton>("pushButton_exitWarning")->click();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !rack[0]->ReceivedCommand(0x18).empty(); }));
    for (auto& r : rack) r->ClearReceived();
    supply.ClearReceived();
    log->lines.clear();
    const std::string line = k.on ? "OUTPut 1" : "OUTPut 0";
    W<QPushButton>(k.button)->click();
    W<QPushButton>(k.racksGone ? "pushButton_disconnect" : "pushButton_eaDisconnect")->click();
    release();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
    Unsilence(0, {0x18});
    EXPECT_EQ(log->lines, k.log);
    if (k.racksGone) {
      if (k.on) EXPECT_EQ(supply.ReceivedTexts(), std::vector<std::string>{}) << "an ON beside racks gone";
      else EXPECT_EQ(SupplyLinesWith(line), std::vector<std::string>{line});
      EXPECT_TRUE(rack[0]->ReceivedCommand(0x0A).empty() && rack[1]->ReceivedCommand(0x0A).empty());
    } else {
      // An OFF switches the racks off; an ON beside the gone supply (or not
      // linked) switches none on.
      EXPECT_EQ(OnCount(), 0) << "the racks' half";
      EXPECT_EQ(rack[0]->ReceivedCommand(0x0A).empty(), k.on) << "the racks' half";
      for (const auto& l : supply.ReceivedTexts()) EXPECT_NE(l, line) << "the supply let go got its half";
    }
  }
}

// The supply's own click not linked waits behind no rack: while a timed
// query round waits for a supply slow to answer, its ON waits on the
// supply's queue, and a racks' click after it goes out and ends at once.
TEST_F(Supply, TheSupplysOwnClickKeepsNoRackWaiting) {
  ConnectRacks();
  ConnectSupply();
  BatteryEATestPeer::SetSupplyAnswerTimeout(*page, 10000);
  supply.faults().silent = true;
  W<QPushButton>("pushButton_eaQuery")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return supply.WaitForLine("MEAS:VOLT:DC?", 0ms); }));
  W<QPushButton>("pushButton_eaOn")->click();
  W<QPushButton>("pushButton_exitWarning")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return W("pushButton_exitWarning")->isEnabled(); }, 3000))
      << "the racks' click waited for the supply";
  EXPECT_EQ(rack[0]->ReceivedCommand(0x18).size(), 1u);
  EXPECT_FALSE(W("pushButton_eaOn")->isEnabled()) << "the supply's click is still to come";
  supply.faults().silent = false;
  W<QPushButton>("pushButton_eaQuery")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 15000));
  EXPECT_TRUE(SupplyLineAt("OUTPut 1", true).has_value());
}

// 定时查询 against a supply that answers no measurement: the supply's own
// click made while the round's first query waits goes out as that query
// ends, before the round's next one, and its button comes back; the log
// says once for the connection that the supply does not answer, not at
// every query or round, and a new 连接 says it once again.
TEST_F(Supply, ASupplyClickDuringATimedQueryWaitsForTheQueryUnderWayOnly) {
  const std::shared_ptr<SupplyLink> link = BatteryEATestPeer::SupplyLinkOf(*page);
  BatteryEATestPeer::SetSupplyLateGrace(*page, 50);
  W<QDoubleSpinBox>("SpinBox_eaCurr")->setValue(2);
  supply.faults().silentToMeasure = true;  // its identity is still answered
  const struct {
    const char* button;
    std::string line;
    bool run;  // a switch: a run of its one half, on the runs' thread
  } kCases[] = {{"pushButton_eaOn", "OUTPut 1", true}, {"pushButton_eaOff", "OUTPut 0", true},
                {"pushButton_eaCurr", "CURR 2", false}};
  const auto measurements = [&] {
    const std::vector<std::string> lines = supply.ReceivedTexts();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("MEAS:", 0) == 0; });
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.button);
    if (supply.model().State().remote) Press("pushButton_eaDisconnect");
    ConnectSupply();
    // The round's first query waits until the test ends it; the later
    // ones not long.
    BatteryEATestPeer::SetSupplyAnswerTimeout(*page, 60000);
    W<QPushButton>("pushButton_eaQuery")->click();
    ASSERT_TRUE(kvtest::WaitFor([&] { return supply.WaitForLine("MEAS:VOLT:DC?", 0ms); }));
    BatteryEATestPeer::SetSupplyAnswerTimeout(*page, 100);
    W<QPushButton>(k.button)->click();
    // The click's work waits behind the query: a switch for the link, a
    // set point on the supply's job thread.
    if (k.run) ASSERT_TRUE(kvtest::WaitFor([&] { return SupplyLinkTestPeer::Waiting(*link) == 1; }));
    else ASSERT_TRUE(kvtest::WaitFor([&] { return BatteryEATestPeer::SupplyResultsDue(*page) == 2; }));
    link->CutWait();
    ASSERT_TRUE(kvtest::WaitFor([&] { return supply.WaitForLine(k.line, 0ms); }, 15000));
    const std::vector<std::string> lines = supply.ReceivedTexts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "MEAS:VOLT:DC?");
    EXPECT_EQ(lines[1], k.line) << "the click waited for the round's other queries";
    ASSERT_TRUE(kvtest::WaitFor([&] { return W(k.button)->isEnabled(); })) << "the button never came back";
    // Two whole rounds shown: the third has begun.
    ASSERT_TRUE(kvtest::WaitFor([&] { return measurements() >= 7; }, 15000));
    EXPECT_EQ(log->lines, QStringList{U("EA电源未应答")});
    EXPECT_EQ(Reading("label_eaVolt"), "-- V");
    W<QPushButton>("pushButton_eaQuery")->click();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  }
}

// Linked, with no supply connected: the racks take a setting, the supply's
// voltage is not sent, and the log says it was not connected (no
// disconnect ended it).
TEST_F(Supply, ALinkedSettingWithoutASupplySaysItWasNotConnected) {
  ConnectRacks();
  W<QCheckBox>("checkBox_t")->click();
  Choose("comboBox", "ALL");
  W<QDoubleSpinBox>("doubleSpinBox_volt")->setValue(3100);
  Press("pushButton_balanceConfig");
  EXPECT_EQ(PowerChannel(1, 1, 1).values[KV_MV_SOURCE_VOLTAGE], 3100);
  EXPECT_EQ(log->lines, QStringList{U("“EA电源配置”未发送: EA电源未连接")});
  EXPECT_TRUE(supply.ReceivedTexts().empty());
}

// A linked Source voltage that waits behind a linked run when the supply
// is let go: when its turn comes the racks take their share, no VOLT goes
// out (the log says so), and the channel record follows what the racks
// took. The racks let go too: neither half goes out, and each is said once.
TEST_F(Supply, ALinkedConfigurationWaitingWhenTheSupplyIsLetGoGivesTheRacksTheirShareOnly) {
  Link();
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) ASSERT_NE(PowerChannel(r, 1, c).values[KV_MV_SOURCE_VOLTAGE], 3000) << r << c;
  W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(12);  // 3000 mV on each of the four
  for (const bool racksGoToo : {true, false}) {
    SCOPED_TRACE(racksGoToo ? "the racks' 断开 after" : "the racks stand");
    if (!BatteryEATestPeer::RackConnected(*page, 0)) ConnectRacks();
    if (!supply.model().State().remote) ConnectSupply();
    Order(true, racksGoToo ? 60000 : 200);  // the supply first, then the racks' half waits
    W<QPushButton>("pushButton_eaOn")->click();
    ASSERT_TRUE(supply.WaitForLine("OUTPut 1", 5s));  // in its delay
    // The run holds the supply's voltage button: the slot as a shortcut would call it.
    ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "Slot_ConfigEAVolt"));
    EXPECT_TRUE(Busy());
    log->lines.clear();
    W<QPushButton>("pushButton_eaDisconnect")->click();
    if (racksGoToo) {
      // The second 断开 as a person clicks it, once the first has been said.
      ASSERT_TRUE(kvtest::WaitFor([&] { return !log->lines.isEmpty(); }));
      Press("pushButton_disconnect");
      // Each 断开 says the halves it ended, after its own line.
      EXPECT_EQ(log->lines, (QStringList{U("“EA电源输出电压”未发送: EA电源已断开"), U("断开连接"),
                                         U("“电池模拟器ON”未发送: 连接已断开"), U("“电池模拟器输出电压”未发送: 连接已断开")}));
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_NE(PowerChannel(r, 1, c).values[KV_MV_SOURCE_VOLTAGE], 3000) << r << c;
    } else {
      ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
      EXPECT_EQ(log->lines, QStringList{U("“EA电源输出电压”未发送: EA电源已断开")});
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_EQ(PowerChannel(r, 1, c).values[KV_MV_SOURCE_VOLTAGE], 3000) << r << c;
    }
    for (const auto& l : supply.ReceivedTexts()) EXPECT_NE(l.rfind("VOLT ", 0), 0u) << l;
    EXPECT_TRUE(W("pushButton_eaVolt")->isEnabled());
  }
  // The record follows the racks: one channel to 3300 mV, the supply the sum.
  ConnectSupply();
  Choose("comboBox", "17");
  W<QDoubleSpinBox>("doubleSpinBox_volt")->setValue(3300);
  Press("pushButton_balanceConfig");
  EXPECT_EQ(SupplyLinesWith("VOLT 12.3").back(), "VOLT 12.3");
}

// The supply's 断开 while a linked 输出电压 waits for the racks: the racks
// take their share, the supply's VOLT does not go out (the log says so), and
// the page's record of the channels' voltages follows what the racks took,
// so the next single-channel setting sends the supply the true sum.
TEST_F(Supply, ALinkedVoltageTheSupplyWasLetGoDuringKeepsTheChannelRecord) {
  Link();
  const auto release = HoldAnswers(1, 0x0C);
  W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(12);  // 3000 mV on each of the four
  W<QPushButton>("pushButton_eaVolt")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !rack[1]->ReceivedCommand(0x0C).empty(); }));
  W<QPushButton>("pushButton_eaDisconnect")->click();
  release();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(PowerChannel(r, 1, c).values[KV_MV_SOURCE_VOLTAGE], 3000) << r << c;
  for (const auto& l : supply.ReceivedTexts()) EXPECT_NE(l.rfind("VOLT ", 0), 0u) << l;
  EXPECT_TRUE(log->Contains(U("“EA电源输出电压”未发送: EA电源已断开"))) << log->Joined().toStdString();
  ConnectSupply();
  Choose("comboBox", "17");
  W<QDoubleSpinBox>("doubleSpinBox_volt")->setValue(3300);
  Press("pushButton_balanceConfig");
  EXPECT_EQ(SupplyLinesWith("VOLT 12.3").back(), "VOLT 12.3") << "the sum of what the racks hold";
}

TEST_F(Supply, LinkedVoltageIsSharedOverTheSeriesChannelsFirst) {
  Link();
  W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(12);
  Press("pushButton_eaVolt");
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(PowerChannel(r, 1, c).values[KV_MV_SOURCE_VOLTAGE], 3000) << r << c;
  const auto volt = SupplyLineAt("VOLT 12", true);
  ASSERT_TRUE(volt.has_value());
  EXPECT_LT(*RackFramesAt(1, 0x0C).second, *volt) << "the supply went before the channels";
  EXPECT_EQ(Reading("label_eaVolt"), "12.000 V");

  // 3.7 V over three channels: 1233 mV each, half up; the fourth keeps 3000.
  Choose("comboBox_tNumber", "3");
  W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(3.7);
  Press("pushButton_eaVolt");
  EXPECT_EQ(PowerChannel(0, 1, 0).values[KV_MV_SOURCE_VOLTAGE], 1233);
  EXPECT_EQ(PowerChannel(0, 1, 1).values[KV_MV_SOURCE_VOLTAGE], 1233);
  EXPECT_EQ(PowerChannel(1, 1, 0).values[KV_MV_SOURCE_VOLTAGE], 1233);
  EXPECT_EQ(PowerChannel(1, 1, 1).values[KV_MV_SOURCE_VOLTAGE], 3000);
  EXPECT_EQ(SupplyLinesWith("VOLT 3.7").back(), "VOLT 3.7");
  // 5 V over three: 1667 mV, where truncation would give 1666.
  W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(5);
  Press("pushButton_eaVolt");
  for (const auto& [r, c] : {std::pair<int, int>{0, 0}, {0, 1}, {1, 0}})
    EXPECT_EQ(PowerChannel(r, 1, c).values[KV_MV_SOURCE_VOLTAGE], 1667) << r << c;
  EXPECT_EQ(SupplyLinesWith("VOLT 5").back(), "VOLT 5");

  // Channel voltages set from the rack side keep the supply at their sum.
  Choose("comboBox_tNumber", "4");
  Choose("comboBox", "ALL");
  W<QDoubleSpinBox>("doubleSpinBox_volt")->setValue(3200);
  Press("pushButton_balanceConfig");
  EXPECT_EQ(SupplyLinesWith("VOLT 12.8").back(), "VOLT 12.8");
  Choose("comboBox", "17");
  W<QDoubleSpinBox>("doubleSpinBox_volt")->setValue(3300);
  Press("pushButton_balanceConfig");
  EXPECT_EQ(SupplyLinesWith("VOLT 12.9").back(), "VOLT 12.9");
  EXPECT_EQ(PowerChannel(1, 1, 0).values[KV_MV_SOURCE_VOLTAGE], 3300);

  // Refused: a share above the maximum output voltage (the spin box's
  // largest value too), or below 1 mV.
  const struct {
    double volts;
    const char* why;
  } kRefused[] = {
      {30, "输出电压30 V：每个串联通道7500 mV，须在1到5500 mV（最大输出电压）之间"},
      {1e10, "输出电压1e+10 V：每个串联通道2500000000000 mV，须在1到5500 mV（最大输出电压）之间"},
      {0.001, "输出电压0.001 V：每个串联通道0 mV，须在1到5500 mV（最大输出电压）之间"},
  };
  for (const auto& k : kRefused) {
    const std::size_t lines = supply.ReceivedTexts().size();
    log->lines.clear();
    W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(k.volts);
    Press("pushButton_eaVolt");
    EXPECT_EQ(log->lines, (QStringList{U("请检查所有设置"), U(k.why)})) << k.volts;
    EXPECT_EQ(supply.ReceivedTexts().size(), lines) << k.volts;
  }
  // Racks that fail: the supply keeps its voltage.
  DropRack(0);
  const std::size_t lines = supply.ReceivedTexts().size();
  W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(10);
  Press("pushButton_eaVolt");
  EXPECT_EQ(supply.ReceivedTexts().size(), lines);
  EXPECT_TRUE(log->Contains(U("功率板/主动均衡板Source模式配置参数失败")));
}

TEST_F(Supply, LinkedVoltageWithoutSeriesChannelsIsRefused) {
  page.reset();
  SetUpPeersAndPage({4}, {});  // no power cards: nothing in series
  ConnectRacks();
  ConnectSupply();
  W<QCheckBox>("checkBox_t")->click();
  W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(12);
  Press("pushButton_eaVolt");
  EXPECT_EQ(log->lines, (QStringList{U("请检查所有设置"), U("串联通道数为空")}));
  EXPECT_TRUE(supply.ReceivedTexts().empty());
}

}  // namespace
