// The dual-simulator page's frame: its start state, connecting two racks,
// the rack view built from their card types, disconnecting and going away
// with nothing left open, and a window that stays responsive while peers
// are silent.
#include "battery_ea_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "base/Finisher.h"
#include "pages/easupply/BELabel.h"
#include "pages/easupply/BELabelEA.h"
#include "pages/easupply/BELabelResis.h"

namespace {

using namespace dualtest;

QStringList Items(QComboBox* c) {
  QStringList l;
  for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
  return l;
}

// The panel at a cell of the rack view: "BELabel 通道-3/通道-11",
// "BELabelResis 插槽-2", or empty.
QString PanelAt(QGridLayout* grid, int row, int col) {
  QLayoutItem* item = grid->itemAtPosition(row, col);
  QWidget* w = item ? item->widget() : nullptr;
  if (!w) return QString();
  if (w->objectName() == "BELabel")
    return "BELabel " + w->findChild<QLabel*>("label_channel")->text() + "/" +
           w->findChild<QLabel*>("label_channel_2")->text();
  if (w->objectName() == "BELabelResis") return "BELabelResis " + w->findChild<QLabel*>("label_channel")->text();
  return w->objectName();
}

QStringList Grid(QGridLayout* grid) {
  QStringList cells;
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 8; ++col) {
      const QString p = PanelAt(grid, row, col);
      if (!p.isEmpty()) cells << QStringLiteral("%1,%2 %3").arg(row).arg(col).arg(p);
    }
  return cells;
}

class Frame : public DualPage {};

TEST_F(Frame, StartsUnconnectedWithTheAddressesOfTheFile) {
  SetUpPeersAndPage({3}, {3});
  EXPECT_EQ(W<QLineEdit>("lineEdit_serverIp")->text(), "127.0.0.1");
  EXPECT_EQ(W<QLineEdit>("lineEdit_port")->text(), QString::number(rack[0]->Port()));
  EXPECT_EQ(W<QLineEdit>("lineEdit_port_2")->text(), QString::number(rack[1]->Port()));
  EXPECT_EQ(W<QLineEdit>("lineEdit_eaPort")->text(), QString::number(supply.Port()));
  for (const char* off : {"pushButton_disconnect", "pushButton_exitWarning", "pushButton_startQuery",
                          "pushButton_closeQuery", "checkBox_t", "pushButton_getScreen"})
    EXPECT_FALSE(W(off)->isEnabled()) << off;
  EXPECT_TRUE(W("pushButton_connect")->isEnabled());
  EXPECT_TRUE(W("groupBox_resisValue")->isHidden());
  EXPECT_TRUE(W("groupBox_resisTemp")->isHidden());
  EXPECT_EQ(Items(W<QComboBox>("comboBox")), QStringList{"All"});
  EXPECT_EQ(W<QStackedWidget>("stackedWidget")->currentIndex(), 0);
  // Only the supply's read-out stands in the view.
  auto* grid = page->findChild<QGridLayout*>("gridLayout_info");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->count(), 1);
  int row, col, rs, cs;
  grid->getItemPosition(0, &row, &col, &rs, &cs);
  EXPECT_TRUE(row == 2 && col == 0 && rs == 1 && cs == 3) << row << "," << col << " " << rs << "x" << cs;
  EXPECT_EQ(grid->itemAt(0)->widget()->objectName(), "BELabelEA");
  // Nothing goes to a rack before the user connects.
  EXPECT_EQ(rack[0]->ClientCount() + rack[1]->ClientCount(), 0u);
}

TEST_F(Frame, RackViewAndChannelItemsFollowTheCardTypes) {
  const struct {
    const char* name;
    Cards cards1, cards2;
    QStringList channels, series, resis, grid;
  } kCases[] = {
      {"a power card in slot 3 of each rack", {0, 0, 3}, {0, 0, 3},
       {"ALL", "3", "11", "19", "25"}, {"1", "2", "3", "4"}, {},
       {U("0,2 BELabel 通道-3/通道-11"), U("1,2 BELabel 通道-19/通道-25")}},
      {"resistance cards in slot 2 and slot 5", {0, 4}, {0, 0, 0, 0, 4},
       {"ALL"}, {}, {"2", "13"}, {U("0,1 BELabelResis 插槽-2"), U("1,4 BELabelResis 插槽-13")}},
      {"balance card, and power cards in slots 7 and 8 of simulator 2", {8}, {0, 0, 0, 0, 0, 0, 3, 3},
       {"ALL", "1", "9", "29", "30", "31", "32"}, {"1", "2", "3", "4", "5", "6"}, {},
       {U("0,0 BELabel 通道-1/通道-9"), U("1,6 BELabel 通道-29/通道-31"), U("1,7 BELabel 通道-30/通道-32")}},
      {"cards the page does not show", {6, 5, 7, 9, 10, 12, 255, 0}, {}, {"ALL"}, {}, {}, {}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    page.reset();
    SetUpPeersAndPage(k.cards1, k.cards2);
    ConnectRacks();
    EXPECT_EQ(Items(W<QComboBox>("comboBox")), k.channels);
    EXPECT_EQ(Items(W<QComboBox>("comboBox_tNumber")), k.series);
    if (!k.series.isEmpty()) EXPECT_EQ(W<QComboBox>("comboBox_tNumber")->currentText(), k.series.back());
    EXPECT_EQ(Items(W<QComboBox>("comboBox_resis")), k.resis);
    EXPECT_EQ(Grid(page->findChild<QGridLayout*>("gridLayout_info")), k.grid);
    for (const char* on : {"pushButton_disconnect", "pushButton_exitWarning", "pushButton_startQuery", "checkBox_t"})
      EXPECT_TRUE(W(on)->isEnabled()) << on;
    EXPECT_FALSE(W("pushButton_connect")->isEnabled());
  }
}

TEST_F(Frame, OneRackUnreachableAndNeither) {
  SetUpPeersAndPage({3}, {0, 3});
  const QString closed = QString::number(rack[0]->Port());
  rack[0]->Stop();
  Press("pushButton_connect");
  ASSERT_EQ(log->lines.size(), 2) << log->Joined().toStdString();
  EXPECT_EQ(log->lines[0], U("电池模拟器1连接失败"));
  EXPECT_EQ(log->lines[1], U("电池模拟器2连接成功"));
  // Simulator 2's cards in row 1; simulator 1 shows nothing.
  EXPECT_EQ(Grid(page->findChild<QGridLayout*>("gridLayout_info")), QStringList{U("1,1 BELabel 通道-18/通道-24")});
  EXPECT_EQ(Items(W<QComboBox>("comboBox")), (QStringList{"ALL", "18", "24"}));
  EXPECT_TRUE(W("pushButton_disconnect")->isEnabled());
  // The address file has what was tried.
  QFile f(addressFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("Port1=" + closed.toLatin1()));

  Press("pushButton_disconnect");
  rack[1]->Stop();
  log->lines.clear();
  Press("pushButton_connect");
  EXPECT_EQ(log->lines, (QStringList{U("电池模拟器1连接失败"), U("电池模拟器2连接失败")}));
  EXPECT_TRUE(W("pushButton_connect")->isEnabled()) << "a failed connect must leave the page unconnected";
  EXPECT_FALSE(W("pushButton_disconnect")->isEnabled());
  EXPECT_FALSE(W("checkBox_t")->isEnabled());
}

// A port that cannot be one is not tried; the failure says which field and
// why.
TEST_F(Frame, PortsOutOfRangeAreNotTried) {
  SetUpPeersAndPage({3}, {3});
  const struct {
    QString port1, port2;
    const char* why1;
    const char* why2;
  } kCases[] = {
      // 65536 + the rack's port would reach the rack through the low 16 bits.
      {QString::number(65536 + rack[0]->Port()), "abc", "模拟器1端口须在1到65535之间", "模拟器2端口不是整数"},
      {"65536", "65536", "模拟器1端口须在1到65535之间", "模拟器2端口须在1到65535之间"},
      {"70000", "0", "模拟器1端口须在1到65535之间", "模拟器2端口须在1到65535之间"},
      {" ", "-8000", "模拟器1端口为空", "模拟器2端口须在1到65535之间"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.port1.toStdString());
    W<QLineEdit>("lineEdit_port")->setText(k.port1);
    W<QLineEdit>("lineEdit_port_2")->setText(k.port2);
    log->lines.clear();
    Press("pushButton_connect");
    EXPECT_EQ(log->lines, (QStringList{U("电池模拟器1连接失败"), U(k.why1), U("电池模拟器2连接失败"), U(k.why2)}));
    EXPECT_EQ(rack[0]->ClientCount() + rack[1]->ClientCount(), 0u);
  }
  // The highest port is one: tried (nobody answers there).
  W<QLineEdit>("lineEdit_port")->setText("65535");
  W<QLineEdit>("lineEdit_port_2")->setText("65535");
  log->lines.clear();
  Press("pushButton_connect");
  EXPECT_EQ(log->lines, (QStringList{U("电池模拟器1连接失败"), U("电池模拟器2连接失败")}));
}

// Peers at addresses the page's address file does not name: what 连接
// writes there can only have come from the fields.
class AddressFileOfThePage : public DualPage {
 protected:
  rackemu::RackEmulator* RackAt(const char* address) {
    rackemu::Options o;
    o.address = address;
    o.cardTypes = {3};
    moved.push_back(std::make_unique<rackemu::RackEmulator>(o));
    std::string error;
    EXPECT_TRUE(moved.back()->Start(&error)) << error;
    return moved.back().get();
  }
  QByteArray FileBytes() const {
    QFile f(addressFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // The file with rack r's lines (0 simulator 1) moved to address:port.
  QByteArray WithRack(QByteArray file, int r, const char* address, int port) const {
    return WithLines(file, QByteArray::number(r + 1), rack[r]->Port(), address, port);
  }
  // The file with the lines "IP<n>=" and "Port<n>=" (n empty: the supply's),
  // which hold 127.0.0.1 and was, moved to address:port.
  static QByteArray WithLines(QByteArray file, const QByteArray& n, int was, const char* address, int port) {
    return file.replace("IP" + n + "=127.0.0.1\nPort" + n + "=" + QByteArray::number(was) + "\n",
                        "IP" + n + "=" + address + "\nPort" + n + "=" + QByteArray::number(port) + "\n");
  }
  void Type(const char* field, const QString& text) { W<QLineEdit>(field)->setText(text); }
  // The page built anew from the address file as it stands.
  void Reopen() {
    log.reset();
    page.reset();
    page = std::make_unique<BatteryEA>(nullptr, addressFile);
    log = std::make_unique<kvtest::LogCollector>(page.get());
  }
  // A connect from scratch: the racks' connections standing go first.
  void Connect(const char* button) {
    if (W("pushButton_disconnect")->isEnabled()) Press("pushButton_disconnect");
    log->lines.clear();
    Press(button);
  }

  // One address field with its 连接, its lines in the file, and its peer.
  struct Endpoint {
    const char* name;
    const char* ip;
    const char* port;
    const char* connect;
    QByteArray n;  // of the keys "IP<n>=" and "Port<n>="
    const char* connected;
    QStringList refused;  // the log of a connect with the field empty; the other rack connects
  };
  static const std::vector<Endpoint>& Endpoints() {
    static const std::vector<Endpoint> kAll = {
        {"simulator 1", "lineEdit_serverIp", "lineEdit_port", "pushButton_connect", "1", "电池模拟器1连接成功",
         {U("电池模拟器1连接失败"), U("模拟器1地址为空"), U("电池模拟器2连接成功")}},
        {"simulator 2", "lineEdit_serverIp_2", "lineEdit_port_2", "pushButton_connect", "2", "电池模拟器2连接成功",
         {U("电池模拟器1连接成功"), U("电池模拟器2连接失败"), U("模拟器2地址为空")}},
        {"supply", "lineEdit_eaIp", "lineEdit_eaPort", "pushButton_eaConnect", "", "EA电源连接成功",
         {U("EA电源连接失败"), U("EA电源地址为空")}},
    };
    return kAll;
  }
  // A peer of either kind as these tests see it.
  struct Peer {
    int port;
    std::function<void()> forget;        // what it received so far
    std::function<bool()> heardNothing;  // since: no client stays, nothing came
  };
  static bool NothingRead(const rackemu::RackEmulator& e) { return e.ReadSizes().empty(); }
  static bool NothingRead(const scpiemu::ScpiEmulator& e) { return e.ReceivedBytes().empty(); }
  template <class Emulator>
  static Peer PeerOf(Emulator* e) {
    return {e->Port(), [e] { e->ClearReceived(); }, [e] { return e->WaitForClients(0, 2s) && NothingRead(*e); }};
  }
  Peer FixturePeer(const Endpoint& k) { return k.n.isEmpty() ? PeerOf(&supply) : PeerOf(rack[k.n.toInt() - 1].get()); }
  // The endpoint's peer served at address, on a port of its own.
  Peer MovedPeer(const Endpoint& k, const char* address) {
    if (!k.n.isEmpty()) return PeerOf(RackAt(address));
    scpiemu::Options o;
    o.address = address;
    movedSupplies.push_back(std::make_unique<scpiemu::ScpiEmulator>(o));
    std::string error;
    EXPECT_TRUE(movedSupplies.back()->Start(&error)) << error;
    return PeerOf(movedSupplies.back().get());
  }

  static constexpr const char* kIp[] = {"lineEdit_serverIp", "lineEdit_serverIp_2"};
  static constexpr const char* kPort[] = {"lineEdit_port", "lineEdit_port_2"};
  std::vector<std::unique_ptr<rackemu::RackEmulator>> moved;
  std::vector<std::unique_ptr<scpiemu::ScpiEmulator>> movedSupplies;
};

// A 连接 with an address field empty or blank tries nothing there and says
// which field and why; the address file keeps the address connected last,
// which the next start shows.
TEST_F(AddressFileOfThePage, AnEmptyAddressIsRefusedAndTheOneConnectedLastKept) {
  StartPeers({3}, {3});
  for (const Endpoint& k : Endpoints()) {
    SCOPED_TRACE(k.name);
    log.reset();
    page.reset();
    MakePage();  // a fresh file
    const QByteArray before = FileBytes();
    const Peer first = FixturePeer(k);
    first.forget();
    Type(k.ip, QString());
    Connect(k.connect);
    EXPECT_EQ(log->lines, k.refused);
    EXPECT_TRUE(first.heardNothing());
    EXPECT_EQ(FileBytes().toStdString(), before.toStdString());

    const Peer next = MovedPeer(k, "127.0.0.5");
    Type(k.ip, QStringLiteral("127.0.0.5"));
    Type(k.port, QString::number(next.port));
    Connect(k.connect);
    EXPECT_TRUE(log->Contains(U(k.connected))) << log->Joined().toStdString();
    const QByteArray kept = WithLines(before, k.n, FixturePeer(k).port, "127.0.0.5", next.port);
    EXPECT_EQ(FileBytes().toStdString(), kept.toStdString());

    if (W("pushButton_disconnect")->isEnabled()) Press("pushButton_disconnect");
    next.forget();
    Type(k.ip, QStringLiteral(" \t "));
    Connect(k.connect);
    EXPECT_EQ(log->lines, k.refused);
    EXPECT_TRUE(next.heardNothing());
    EXPECT_EQ(FileBytes().toStdString(), kept.toStdString());

    Reopen();
    EXPECT_EQ(W<QLineEdit>(k.ip)->text(), "127.0.0.5");
    EXPECT_EQ(W<QLineEdit>(k.port)->text(), QString::number(next.port));
  }
}

// A file that holds an empty key line (as an earlier save of an empty field
// left it) starts with the built-in address; the next 连接 writes the
// address into that line, whatever the file's line ends.
TEST_F(AddressFileOfThePage, AnEmptyKeyLineTakesTheNextAddress) {
  StartPeers({3}, {3});
  const QString kDefaults[] = {QString::fromLatin1(LoadIPSetting::kDefaultBattery1IP),
                               QString::fromLatin1(LoadIPSetting::kDefaultBattery2IP),
                               QString::fromLatin1(LoadIPSetting::kDefaultEAPowerIP)};
  for (bool crlf : {false, true})
    for (std::size_t i = 0; i < Endpoints().size(); ++i) {
      const Endpoint& k = Endpoints()[i];
      SCOPED_TRACE(std::string(k.name) + (crlf ? ", CR LF" : ", LF"));
      log.reset();
      page.reset();
      MakePage();
      QByteArray whole = FileBytes();
      if (crlf) whole.replace("\n", "\r\n");
      QByteArray emptied = whole;
      emptied.replace("IP" + k.n + "=127.0.0.1", "IP" + k.n + "=");
      ASSERT_NE(emptied, whole);
      {
        QFile f(addressFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(emptied);
      }
      Reopen();
      EXPECT_EQ(W<QLineEdit>(k.ip)->text(), kDefaults[i]);
      Type(k.ip, QStringLiteral("127.0.0.1"));
      Connect(k.connect);
      EXPECT_TRUE(log->Contains(U(k.connected))) << log->Joined().toStdString();
      EXPECT_EQ(FileBytes().toStdString(), whole.toStdString());
      Reopen();
      EXPECT_EQ(W<QLineEdit>(k.ip)->text(), "127.0.0.1");
    }
}

// The ticked rack's line holds what its fields hold; the line of a rack not
// ticked keeps what it held, whatever its fields hold.
TEST_F(AddressFileOfThePage, ConnectKeepsTheTickedRacksFieldsOnly) {
  StartPeers({3}, {3});
  const struct {
    int ticked;
    const char* address;
  } kCases[] = {{0, "127.0.0.5"}, {1, "127.0.0.6"}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.ticked);
    log.reset();
    page.reset();
    MakePage();  // a fresh file
    const QByteArray before = FileBytes();
    rackemu::RackEmulator* target = RackAt(k.address);
    const int other = 1 - k.ticked;
    Type(kIp[k.ticked], QString::fromLatin1(k.address));
    Type(kPort[k.ticked], QString::number(target->Port()));
    Type(kIp[other], QStringLiteral("127.0.0.9"));
    Type(kPort[other], QStringLiteral("9"));
    W<QCheckBox>(other == 0 ? "checkBox_bat1" : "checkBox_bat2")->click();
    Press("pushButton_connect");
    EXPECT_EQ(log->lines, QStringList{U(k.ticked == 0 ? "电池模拟器1连接成功" : "电池模拟器2连接成功")});
    EXPECT_TRUE(target->WaitForClients(1, 2s)) << "the typed address was not the one tried";
    EXPECT_EQ(FileBytes().toStdString(), WithRack(before, k.ticked, k.address, target->Port()).toStdString());
  }
}

// The racks' 连接 and the supply's pressed together: their saves both land.
TEST_F(AddressFileOfThePage, RacksAndSupplyConnectedTogetherKeepBothSides) {
  StartPeers({3}, {3});
  MakePage();
  const QByteArray before = FileBytes();
  rackemu::RackEmulator* racks[] = {RackAt("127.0.0.5"), RackAt("127.0.0.6")};
  scpiemu::Options so;
  so.address = "127.0.0.7";
  scpiemu::ScpiEmulator movedSupply(so);
  std::string error;
  ASSERT_TRUE(movedSupply.Start(&error)) << error;
  const char* addresses[] = {"127.0.0.5", "127.0.0.6"};
  for (int r = 0; r < 2; ++r) {
    Type(kIp[r], QString::fromLatin1(addresses[r]));
    Type(kPort[r], QString::number(racks[r]->Port()));
  }
  Type("lineEdit_eaIp", QStringLiteral("127.0.0.7"));
  Type("lineEdit_eaPort", QString::number(movedSupply.Port()));
  W<QPushButton>("pushButton_connect")->click();
  W<QPushButton>("pushButton_eaConnect")->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 15000));
  for (const char* line : {"电池模拟器1连接成功", "电池模拟器2连接成功", "EA电源连接成功"})
    EXPECT_TRUE(log->Contains(U(line))) << line << "\n" << log->Joined().toStdString();
  QByteArray expected = WithRack(WithRack(before, 0, addresses[0], racks[0]->Port()), 1, addresses[1], racks[1]->Port());
  expected.replace("IP=127.0.0.1\nPort=" + QByteArray::number(supply.Port()) + "\n",
                   "IP=127.0.0.7\nPort=" + QByteArray::number(movedSupply.Port()) + "\n");
  EXPECT_EQ(FileBytes().toStdString(), expected.toStdString());
  // The page lets the supply go before its emulator stops.
  page.reset();
  EXPECT_TRUE(movedSupply.WaitForClients(0, 2s));
}

TEST_F(Frame, DisconnectClosesEveryRackAndConnectsAgain) {
  SetUpPeersAndPage({3}, {3});
  ConnectRacks();
  ASSERT_TRUE(rack[0]->WaitForClients(1, 2s));
  ASSERT_TRUE(rack[1]->WaitForClients(1, 2s));
  Press("pushButton_startQuery");
  // Simulator 1 no longer taking part does not keep its connection open.
  W<QCheckBox>("checkBox_bat1")->click();
  Press("pushButton_disconnect");
  EXPECT_EQ(log->Count(U("断开连接")), 1);
  EXPECT_TRUE(rack[0]->WaitForClients(0, 2s));
  EXPECT_TRUE(rack[1]->WaitForClients(0, 2s));
  EXPECT_TRUE(W("pushButton_connect")->isEnabled());
  for (const char* off : {"pushButton_disconnect", "pushButton_exitWarning", "pushButton_startQuery",
                          "pushButton_closeQuery", "checkBox_t"})
    EXPECT_FALSE(W(off)->isEnabled()) << off;

  W<QCheckBox>("checkBox_bat1")->click();
  log->lines.clear();
  ConnectRacks();
  EXPECT_TRUE(rack[0]->WaitForClients(1, 2s));
  EXPECT_TRUE(rack[1]->WaitForClients(1, 2s));
  // A second disconnect with nothing open logs nothing.
  Press("pushButton_disconnect");
  log->lines.clear();
  Press("pushButton_disconnect");
  EXPECT_TRUE(log->lines.isEmpty()) << log->Joined().toStdString();
}

TEST_F(Frame, GoingAwayClosesRacksAndReleasesTheSupply) {
  SetUpPeersAndPage({3}, {3});
  ConnectRacks();
  ConnectSupply();
  EXPECT_TRUE(supply.model().State().remote);
  Press("pushButton_startQuery");
  page.reset();
  EXPECT_TRUE(rack[0]->WaitForClients(0, 2s));
  EXPECT_TRUE(rack[1]->WaitForClients(0, 2s));
  ASSERT_TRUE(supply.WaitForClients(0, 2s));
  EXPECT_EQ(supply.ReceivedTexts().back(), "SYST:LOCK OFF");
  EXPECT_FALSE(supply.model().State().remote);
}

// The racks' and the supply's work waits for silent peers while the window
// runs: each held request is let through only once the GUI thread has run a
// call, which a window waiting for the answer could not. Closing and
// destroying the page while a rack's connect is still under way takes no
// wait and leaves nothing open.
TEST_F(Frame, StaysResponsiveWhilePeersAreSilentAndClosesMidConnect) {
  SetUpPeersAndPage({3}, {3});
  kvtest::WindowProbe window;
  Silence(1, {0x13}, window);  // the clock request of rack 2's connect: about 5 s
  supply.faults().silent = true;
  supply.SetLineHook([window](const std::string& line) {
    if (line == "*IDN?") window.Hold(1000);
  });
  BatteryEATestPeer::SetSupplyAnswerTimeout(*page, 1500);
  W<QPushButton>("pushButton_connect")->click();
  W<QPushButton>("pushButton_eaConnect")->click();
  ASSERT_TRUE(rack[1]->WaitForFrames(0x13, 1, 5000ms));
  // While rack 2's connect waits: the supply's identity query times out.
  ASSERT_TRUE(log->WaitForLine(U("EA电源设备信息:"), 6000));
  EXPECT_FALSE(log->Contains(U("电池模拟器2连接成功"))) << log->Joined().toStdString();
  page->close();
  EXPECT_TRUE(W("pushButton_connect")->isEnabled());
  EXPECT_FALSE(Busy());
  // The page goes while rack 2's connect still waits: without waiting for it.
  const auto t0 = Clock::now();
  page.reset();
  const auto goneIn = Clock::now() - t0;
  EXPECT_LT(goneIn, std::chrono::milliseconds(1000))
      << "the page waited " << std::chrono::duration_cast<std::chrono::milliseconds>(goneIn).count()
      << " ms for the connect";
  // The connect comes back later: its connection is closed at once.
  EXPECT_TRUE(kvtest::WaitFor([&] { return rack[1]->ClientCount() == 0 && rack[0]->ClientCount() == 0; }, 10000));
  EXPECT_EQ(window.Held(), 2);
  EXPECT_EQ(window.Frozen(), 0) << "the window waited for a peer's answer";
  EXPECT_FALSE(log->Contains(U("电池模拟器2连接成功")));
}

// A rack that takes the connection and answers nothing: each rack's
// connection is logged as soon as its connect has ended, 断开 takes clicks
// from the first connection on and, during the card-list reads, ends them
// at once (the next connect does not wait for them).
TEST_F(Frame, EachRackIsLoggedAsItConnectsAndDisconnectEndsTheReads) {
  SetUpPeersAndPage({3}, {3});
  kvtest::WindowProbe window;
  Silence(1, {0x13, 0x08}, window);  // rack 2: the connect's clock, the card list
  W<QPushButton>("pushButton_connect")->click();
  ASSERT_TRUE(log->WaitForLine(U("电池模拟器1连接成功"), 5000)) << log->Joined().toStdString();
  EXPECT_FALSE(log->Contains(U("电池模拟器2连接"))) << "rack 2's connect is still under way";
  EXPECT_TRUE(W("pushButton_disconnect")->isEnabled()) << "a rack is connected";
  ASSERT_TRUE(log->WaitForLine(U("电池模拟器2连接成功"), 10000)) << log->Joined().toStdString();
  ASSERT_TRUE(rack[1]->WaitForFrames(0x08, 1, 5000ms)) << "rack 2's card list is read";
  EXPECT_TRUE(W("pushButton_disconnect")->isEnabled());
  W<QPushButton>("pushButton_disconnect")->click();
  EXPECT_FALSE(Busy());
  EXPECT_EQ(log->lines.back(), U("断开连接"));
  // The read under way ended with the disconnect: the next connect goes at once.
  Unsilence(1, {0x13, 0x08});
  log->lines.clear();
  W<QPushButton>("pushButton_connect")->click();
  EXPECT_TRUE(log->WaitForLine(U("电池模拟器2连接成功"), 2000)) << "the connect waited for the read before it";
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 15000));
  EXPECT_FALSE(log->Contains(U("获取板卡信息失败"))) << log->Joined().toStdString();
  EXPECT_EQ(window.Frozen(), 0);
}

// From the moment a connect starts the view shows no card of the racks
// connected before (their panels, ON states and last values): every
// position stays empty until this connect's racks have given their cards,
// here while both racks hold their card list, then while rack 2 holds its
// own.
TEST_F(Frame, AConnectShowsNoCardOfTheRacksBefore) {
  SetUpPeersAndPage({3, 4}, {0, 3});
  ConnectRacks();
  EditPowerChannel(*rack[0], 1, 0, [](rackemu::PowerChannel& ch) {
    ch.on = true;
    ch.voltage = 32000;
  });
  auto* grid = page->findChild<QGridLayout*>("gridLayout_info");
  Press("pushButton_startQuery");
  ASSERT_TRUE(kvtest::WaitFor([&] {
    QLayoutItem* item = grid->itemAtPosition(0, 0);
    return item && item->widget()->findChild<QLabel*>("label_volt")->text() == "3200 mV";
  }));
  ASSERT_EQ(Grid(grid).size(), 3) << Grid(grid).join(", ").toStdString();
  Press("pushButton_disconnect");
  kvtest::WindowProbe window;
  const struct {
    const char* name;
    std::vector<int> holding;  // the racks that hold their card list
  } kCases[] = {{"both racks hold it", {0, 1}}, {"rack 2 holds it", {1}}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    for (int r : k.holding) Silence(r, {0x08}, window);
    for (auto& r : rack) r->ClearReceived();
    log->lines.clear();
    const int held = window.Held();
    W<QPushButton>("pushButton_connect")->click();
    EXPECT_EQ(Grid(grid), QStringList{}) << "a card of the racks before, as the connect starts";
    ASSERT_TRUE(log->WaitForLine(U("电池模拟器2连接成功"), 10000)) << log->Joined().toStdString();
    ASSERT_TRUE(rack[k.holding.front()]->WaitForFrames(0x08, 1, 10000ms)) << log->Joined().toStdString();
    // The window has run while the card list is held.
    ASSERT_TRUE(kvtest::WaitFor([&] { return window.Held() > held; }));
    EXPECT_EQ(Grid(grid), QStringList{}) << "a card of the racks before, while a card list is read";
    EXPECT_EQ(Items(W<QComboBox>("comboBox")), QStringList{"All"});
    EXPECT_EQ(W<QComboBox>("comboBox_resis")->count(), 0);
    W<QPushButton>("pushButton_disconnect")->click();
    Unsilence(0, {0x08});
    Unsilence(1, {0x08});
  }
  EXPECT_EQ(window.Frozen(), 0);
}

// A connect the page let go of during rack 1's connect (断开, the page
// closed, the page destroyed) opens no connection to rack 2 and sets no
// clock there; the program's end then waits for rack 1's reply wait alone.
// Both racks accept and never answer.
TEST_F(Frame, AConnectLetGoDuringTheFirstRackOpensNoSecond) {
  const char* kCases[] = {"断开", "closed", "destroyed"};
  for (const char* k : kCases) {
    SCOPED_TRACE(k);
    page.reset();
    SetUpPeersAndPage({3}, {3});
    for (auto& r : rack) r->faults().Withhold(0x13, true);
    W<QPushButton>("pushButton_connect")->click();
    ASSERT_TRUE(rack[0]->WaitForFrames(0x13, 1, 5000ms));
    if (std::string(k) == "断开") W<QPushButton>("pushButton_disconnect")->click();
    if (std::string(k) == "closed") page->close();
    log.reset();
    page.reset();
    // Once the job threads have ended, the connect has done all it will do.
    kvpage::FinishAll();
    EXPECT_TRUE(rack[1]->ReceivedCommand(0x13).empty()) << "rack 2's clock was set";
    EXPECT_EQ(rack[1]->ClientCount(), 0u);
    EXPECT_TRUE(rack[0]->WaitForClients(0, 2s));
  }
}

// The keyboard focus never lands on a rack command nobody chose: a button
// that goes out of use once pressed from the keyboard leaves it on no
// button. Qt would hand it to the next usable one in the tab order: 断开
// after 连接 (a Space disconnects), 退出警告 after 查询监控 or 停止查询 (a
// Space sends the rack's warning exit).
TEST_F(Frame, TheFocusLandsOnNoButtonWhenTheOnePressedGoesOutOfUse) {
  SetUpPeersAndPage({3}, {3});
  page->show();
  QApplication::setActiveWindow(page.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  for (const char* name : {"pushButton_connect", "pushButton_startQuery", "pushButton_closeQuery",
                           "pushButton_disconnect"}) {
    SCOPED_TRACE(name);
    auto* button = W<QPushButton>(name);
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
    EXPECT_FALSE(button->isEnabled());
    QWidget* focus = QApplication::focusWidget();
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(focus)) << "the focus went to " << focus->objectName().toStdString();
  }
  EXPECT_TRUE(log->Contains(U("断开连接"))) << log->Joined().toStdString();
  EXPECT_TRUE(rack[0]->ReceivedCommand(0x18).empty()) << "the rack's warning exit went out";
}

// A rack whose card list cannot be read: the log says so, and the view
// shows no cards of the racks connected before.
TEST_F(Frame, ACardListThatCannotBeReadShowsNoCardsAndIsLogged) {
  SetUpPeersAndPage({3, 4}, {0, 3});
  ConnectRacks();
  auto* grid = page->findChild<QGridLayout*>("gridLayout_info");
  ASSERT_EQ(Grid(grid).size(), 3) << Grid(grid).join(", ").toStdString();
  Press("pushButton_disconnect");
  kvtest::WindowProbe window;
  Silence(0, {0x08}, window);
  const struct {
    const char* name;
    bool both;  // simulator 2 connected too, and its card list read
    QStringList grid;
  } kCases[] = {
      {"the only rack", false, {}},
      {"one of two", true, {U("1,1 BELabel 通道-18/通道-24")}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    if (W<QCheckBox>("checkBox_bat2")->isChecked() != k.both) W<QCheckBox>("checkBox_bat2")->click();
    log->lines.clear();
    Press("pushButton_connect");
    QStringList expected{U("电池模拟器1连接成功")};
    if (k.both) expected << U("电池模拟器2连接成功");
    expected << U("电池模拟器1获取板卡信息失败") << U("超时未读到信息");
    EXPECT_EQ(log->lines.mid(0, expected.size()), expected) << log->Joined().toStdString();
    EXPECT_EQ(Grid(grid), k.grid);
    EXPECT_EQ(Items(W<QComboBox>("comboBox")), k.both ? (QStringList{"ALL", "18", "24"}) : QStringList{"ALL"});
    EXPECT_EQ(W<QComboBox>("comboBox_resis")->count(), 0) << "simulator 1's resistance card";
    Press("pushButton_disconnect");
  }
  EXPECT_EQ(window.Frozen(), 0);
}

// Operations on a rack and a supply that take every request and never
// answer: no click waits (the window runs while each request is held), and
// each operation logs its failure once its reply wait has ended.
TEST_F(Frame, OperationsOnSilentPeersLeaveTheWindowRunningAndLogTheirFailures) {
  SetUpPeersAndPage({3, 4}, {});
  W<QCheckBox>("checkBox_bat2")->click();  // simulator 1 alone
  Press("pushButton_connect");
  ASSERT_TRUE(log->Contains(U("电池模拟器1连接成功"))) << log->Joined().toStdString();
  ConnectSupply();
  kvtest::WindowProbe window;
  // Configuring, enabling and the monitoring poll go unanswered; the reads
  // that follow them answer.
  Silence(0, {0x0C, 0x0F, 0x09}, window);
  supply.faults().silent = true;
  supply.SetLineHook([window](const std::string& line) {
    if (line.rfind("MEAS:", 0) == 0) window.Hold(1000);
  });
  BatteryEATestPeer::SetSupplyAnswerTimeout(*page, 1500);
  log->lines.clear();
  for (const char* button : {"pushButton_startQuery", "pushButton_eaQuery"}) W<QPushButton>(button)->click();
  EXPECT_TRUE(log->WaitForLine(U("获取功率板/主动均衡板监控信息失败"), 10000)) << log->Joined().toStdString();
  ASSERT_TRUE(kvtest::WaitFor([&] {
    return page->findChild<QLabel*>("label_eaVolt")->text() == "-- V" &&
           page->findChild<QLabel*>("label_eaPower")->text() == "-- W";
  }, 10000));
  for (const char* button : {"pushButton_closeQuery", "pushButton_eaQuery"}) W<QPushButton>(button)->click();
  Choose("comboBox", "ALL");
  for (const char* button : {"pushButton_balanceConfig", "pushButton_balanceEnable"})
    W<QPushButton>(button)->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 30000));
  EXPECT_TRUE(log->Contains(U("Source模式部分或全部通道配置超时"))) << log->Joined().toStdString();
  EXPECT_EQ(log->lines.mid(log->lines.size() - 2),
            (QStringList{U("功率板/主动均衡板Enable失败"), U("超时未读到信息")}));
  EXPECT_GE(window.Held(), 6);  // three rack requests, three supply queries
  EXPECT_EQ(window.Frozen(), 0) << "the window waited for a peer's answer";
}

}  // namespace

namespace {

// Slot bytes from a rack are checked before they pick a panel: simulator 1
// naming slot index 8 or 9 must not write into simulator 2's panels.
TEST_F(Frame, SlotBytesBeyondTheRackTouchNoOtherRacksPanel) {
  SetUpPeersAndPage({3, 4}, {4, 3});
  rack[0]->SetHandler(0x22, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    kv::FrameBuilder b(req.Command());
    b.U8(1).U8(9).U8(0).U8(1);  // one record: slot index 9, channel A, Source
    for (int v = 0; v < 11; ++v) b.U16(v == 1 ? 4444 : 0);
    out.push_back(b.Finish());
  });
  rack[0]->SetHandler(0x09, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    kv::FrameBuilder b(req.Command());
    for (int e = 0; e < 8; ++e) {
      b.U8(e == 0 ? 9 : e).U8(e == 0 ? 1 : 0);  // the first element names slot index 9
      for (int ch = 0; ch < 2; ++ch) b.U8(e == 0 ? ch + 1 : 0).U16(0).U16(12340).U16(0).U32(0).U32(0).U8(0).U8(0);
    }
    out.push_back(b.Finish());
  });
  rack[0]->SetHandler(0x25, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    kv::FrameBuilder b(req.Command());
    b.U8(1).U8(8).U8(1);  // one card record: slot index 8, present
    for (int c = 0; c < 8; ++c) {
      b.U8(static_cast<std::uint8_t>(c)).U8(3).U32(777);
      for (int i = 0; i < 20; ++i) b.U8(0);
    }
    out.push_back(b.Finish());
  });
  // Simulator 2 reports no values of its own that would cover them.
  rack[1]->SetHandler(0x09, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    kv::FrameBuilder b(req.Command());
    for (int i = 0; i < 8 * 36; ++i) b.U8(0);
    out.push_back(b.Finish());
  });
  rack[1]->SetHandler(0x25, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    out.push_back(kv::FrameBuilder(req.Command()).U8(0).Finish());
  });
  ConnectRacks();
  auto* grid = page->findChild<QGridLayout*>("gridLayout_info");
  ASSERT_EQ(PanelAt(grid, 1, 1), U("BELabel 通道-18/通道-24"));
  ASSERT_EQ(PanelAt(grid, 1, 0), U("BELabelResis 插槽-9"));
  QLabel* volt2 = grid->itemAtPosition(1, 1)->widget()->findChild<QLabel*>("label_volt");
  QLabel* resis2 = grid->itemAtPosition(1, 0)->widget()->findChild<QLabel*>("label_resisValue_1");
  EXPECT_EQ(volt2->text(), "V") << "simulator 1's set point on simulator 2's panel";
  EXPECT_FALSE(resis2->text().contains("777")) << "simulator 1's resistance on simulator 2's panel";
  page->Slot_QueryMonitorInfo();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }));
  EXPECT_EQ(volt2->text(), "V") << "simulator 1's reading on simulator 2's panel";
}

}  // namespace
