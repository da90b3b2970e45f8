// The error-analysis card dialog as a person uses it, against the rack
// emulator (which answers the card's commands): its switch boxes read from
// and written to the card, the address change, connecting and the log.
// The emulator's model has members named "slots": it comes before Qt's macros.
#include "emulators/rack/emulator.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "pages/errorcard/ErrorCardWidget.h"
#include "tests/support/qt_page_test.h"

// What the tests reach of the dialog beyond its form.
class ErrorCardWidgetTestPeer {
 public:
  static unsigned int SocketId(const ErrorCardWidget& d) { return d.socketId.Handle(); }
};

namespace {

using namespace std::chrono_literals;
using kvtest::LogCollector;

template <class T>
T* Child(QWidget* w, const QString& name) {
  T* c = w->findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name.toStdString();
  return c;
}

class ErrorCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(emu.Start(&error)) << error;
    dialog = std::make_unique<ErrorCardWidget>();
    log = std::make_unique<LogCollector>(dialog.get());
  }
  void TearDown() override {
    dialog.reset();
    emu.Stop();
  }
  QLineEdit* Edit(const char* name) { return Child<QLineEdit>(dialog.get(), name); }
  QCheckBox* Box(const QString& name) { return Child<QCheckBox>(dialog.get(), name); }
  // Clicks a button and waits until the dialog's call has come back: its
  // buttons are in use again.
  void Press(const char* button) {
    Child<QPushButton>(dialog.get(), button)->click();
    ASSERT_TRUE(kvtest::WaitFor([&] { return Idle(); }, 10000)) << button;
  }
  bool Idle() {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (!b->isEnabled()) return false;
    return true;
  }
  unsigned int SocketId() const { return ErrorCardWidgetTestPeer::SocketId(*dialog); }
  void ConnectTo(const QString& address, const QString& port) {
    Edit("lineEditErrAnalyCardIp")->setText(address);
    Edit("lineEditErrAnalyCardPort")->setText(port);
    Press("pushButton_connect");
  }
  void ConnectToEmulator() {
    ConnectTo(" 127.0.0.1 ", QString::number(emu.Port()));
    ASSERT_TRUE(log->Contains("Connect to Device Successed")) << log->Joined().toStdString();
    ASSERT_TRUE(emu.WaitForClients(1, 5s));
    emu.ClearReceived();
    log->lines.clear();
  }
  void SetCard(std::uint8_t openGnd, std::uint16_t open, std::uint16_t plug, std::uint8_t vsGnd,
               std::uint16_t vs) {
    emu.model().With([&](rackemu::RackModel& m) {
      m.errAnaly.openGnd = openGnd;
      m.errAnaly.openMask = open;
      m.errAnaly.plugMask = plug;
      m.errAnaly.vsenseGnd = vsGnd;
      m.errAnaly.vsenseMask = vs;
    });
  }
  // A port on kDeadAddress that nothing listens on (a rack's, stopped); empty
  // when no rack could start there.
  static QString DeadPort() {
    rackemu::Options o;
    o.address = kDeadAddress;
    rackemu::RackEmulator gone(o);
    if (!gone.Start()) return QString();
    const QString port = QString::number(gone.Port());
    gone.Stop();
    return port;
  }
  static constexpr char kDeadAddress[] = "127.0.0.46";
  // The dialog's boxes as masks, read back from the widgets by name.
  std::uint16_t BoxMask(const QString& prefix) {
    std::uint16_t m = 0;
    for (int n = 1; n <= 16; ++n)
      if (Box(prefix + QString::number(n))->isChecked()) m = static_cast<std::uint16_t>(m | (1u << (n - 1)));
    return m;
  }

  rackemu::RackEmulator emu;
  std::unique_ptr<ErrorCardWidget> dialog;
  std::unique_ptr<LogCollector> log;
};

TEST_F(ErrorCardTest, ChannelBoxesRunDownTheColumns) {
  const struct {
    const char* group;
    const char* prefix;
  } groups[] = {{"gridLayout", "checkBox_openChannel"},
                {"gridLayout_2", "checkBox_plugChannel"},
                {"gridLayout_3", "checkBox_VsenseChannel"}};
  for (const auto& g : groups) {
    auto* grid = dialog->findChild<QGridLayout*>(g.group);
    ASSERT_NE(grid, nullptr) << g.group;
    for (int n = 1; n <= 16; ++n) {
      QCheckBox* box = Box(QString("%1%2").arg(g.prefix).arg(n));
      int row = -1, col = -1, rs = 0, cs = 0;
      grid->getItemPosition(grid->indexOf(box), &row, &col, &rs, &cs);
      EXPECT_EQ(row, (n - 1) % 4 + 1) << g.prefix << n;
      EXPECT_EQ(col, (n - 1) / 4) << g.prefix << n;
      EXPECT_EQ(box->text(), QString::fromUtf8("通道%1").arg(n));
    }
  }
}

TEST_F(ErrorCardTest, StatusReadChecksTheCardsSwitches) {
  ConnectToEmulator();
  const struct {
    std::uint8_t openGnd;
    std::uint16_t open, plug;
    std::uint8_t vsGnd;
    std::uint16_t vs;
    const char* hex;  // the logged reply after "Info:"
  } cases[] = {
      {0, 0x8001, 0, 0, 0, "02 31 08 00 00 01 80 00 00 00 00 00 03 "},
      {0, 0x0002, 0, 0, 0, "02 31 08 00 00 02 00 00 00 00 00 00 03 "},
      {1, 0, 0x0100, 7, 0x0010, "02 31 08 00 01 00 00 00 01 07 10 00 03 "},
      {0, 0xFFFF, 0xFFFF, 0, 0xA55A, "02 31 08 00 00 ff ff ff ff 00 5a a5 03 "},
      {0, 0, 0, 0, 0, "02 31 08 00 00 00 00 00 00 00 00 00 03 "},
  };
  for (const auto& c : cases) {
    SetCard(c.openGnd, c.open, c.plug, c.vsGnd, c.vs);
    log->lines.clear();
    Press("pushButtonGetStatus");
    ASSERT_EQ(log->lines.size(), 1) << c.hex;
    EXPECT_EQ(log->lines[0], QString("ErrAnalyCard Status Info:") + c.hex);
    EXPECT_EQ(Box("checkBox_openGND")->isChecked(), c.openGnd != 0) << c.hex;
    EXPECT_EQ(Box("checkBox_VsenseGND")->isChecked(), c.vsGnd != 0) << c.hex;
    EXPECT_EQ(BoxMask("checkBox_openChannel"), c.open) << c.hex;
    EXPECT_EQ(BoxMask("checkBox_plugChannel"), c.plug) << c.hex;
    EXPECT_EQ(BoxMask("checkBox_VsenseChannel"), c.vs) << c.hex;
  }
  // The select-all buttons are not touched by a read.
  EXPECT_FALSE(Child<QRadioButton>(dialog.get(), "radioButtonOpenAll")->isChecked());
}

TEST_F(ErrorCardTest, StatusWriteSendsTheCheckedBoxesAsMasks) {
  ConnectToEmulator();
  const struct {
    QStringList checked;
    QStringList radios;
    const char* payload;  // hex of the eight bytes sent
  } cases[] = {
      {{"checkBox_plugChannel2"}, {}, "00 00 00 02 00 00 00 00"},
      {{"checkBox_openGND", "checkBox_openChannel1", "checkBox_openChannel16", "checkBox_VsenseGND",
        "checkBox_VsenseChannel9"},
       {},
       "01 01 80 00 00 01 00 01"},
      {{}, {"radioButtonOpenAll", "radioButtonPlugAll", "radioButtonVsenseAll"}, "01 FF FF FF FF 01 FF FF"},
      {{}, {"radioButtonVsenseAll"}, "00 00 00 00 00 01 FF FF"},
      {{}, {}, "00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    for (QCheckBox* b : dialog->findChildren<QCheckBox*>()) b->setChecked(false);
    for (QRadioButton* r : dialog->findChildren<QRadioButton*>()) r->setChecked(false);
    for (const QString& name : c.radios) Child<QRadioButton>(dialog.get(), name)->click();
    for (const QString& name : c.checked) Box(name)->click();
    emu.ClearReceived();
    log->lines.clear();
    Press("pushButtonSetStatus");
    const auto sent = emu.ReceivedCommand(0x32);
    ASSERT_EQ(sent.size(), 1u) << c.payload;
    QStringList hex;
    for (std::size_t i = 4; i < 12; ++i) hex << QString("%1").arg(sent[0][i], 2, 16, QChar('0')).toUpper();
    EXPECT_EQ(hex.join(' '), QString(c.payload));
    EXPECT_EQ(log->Joined(), "ErrAnalyCard Status result:00 ") << c.payload;
  }
  // The card's own answer byte is what the log shows.
  emu.model().With([](rackemu::RackModel& m) { m.errAnaly.setResult = 0xC8; });
  log->lines.clear();
  Press("pushButtonSetStatus");
  EXPECT_EQ(log->Joined(), "ErrAnalyCard Status result:c8 ");
}

TEST_F(ErrorCardTest, SelectAllSetsItsGroupOnly) {
  auto* openAll = Child<QRadioButton>(dialog.get(), "radioButtonOpenAll");
  auto* plugAll = Child<QRadioButton>(dialog.get(), "radioButtonPlugAll");
  openAll->click();
  EXPECT_TRUE(openAll->isChecked());
  EXPECT_TRUE(Box("checkBox_openGND")->isChecked());
  EXPECT_EQ(BoxMask("checkBox_openChannel"), 0xFFFF);
  EXPECT_EQ(BoxMask("checkBox_plugChannel"), 0);
  EXPECT_FALSE(Box("checkBox_VsenseGND")->isChecked());
  plugAll->click();
  EXPECT_EQ(BoxMask("checkBox_plugChannel"), 0xFFFF);
  EXPECT_EQ(BoxMask("checkBox_VsenseChannel"), 0);
  // A second click turns the group off again, GND included.
  openAll->click();
  EXPECT_FALSE(openAll->isChecked());
  EXPECT_FALSE(Box("checkBox_openGND")->isChecked());
  EXPECT_EQ(BoxMask("checkBox_openChannel"), 0);
  EXPECT_EQ(BoxMask("checkBox_plugChannel"), 0xFFFF);
}

TEST_F(ErrorCardTest, AddressChangeChecksEveryOctetThenDisconnects) {
  const struct {
    QStringList octets;
    const char* sent;  // null: refused before anything is sent
    const char* why;   // of a refusal: the field and the reason
  } cases[] = {
      {{"300", "168", "1", "2"}, nullptr, "IP field 1 is not from 0 to 255"},
      {{"10", "", "1", "2"}, nullptr, "IP field 2 is empty"},
      {{"10", "0", "-1", "2"}, nullptr, "IP field 3 is not from 0 to 255"},
      {{"10", "0", "1", "abc"}, nullptr, "IP field 4 is not a whole number"},
      {{"10", "0", "1.5", "2"}, nullptr, "IP field 3 is not a whole number"},
      {{"256", "0", "0", "0"}, nullptr, "IP field 1 is not from 0 to 255"},
      {{"10", " 0", "255 ", "7"}, "0A 00 FF 07", nullptr},
  };
  ConnectToEmulator();  // refusals keep it; the one valid case comes last
  for (const auto& c : cases) {
    log->lines.clear();
    emu.ClearReceived();
    const char* names[] = {"lineEditIp1", "lineEditIp2", "lineEditIp3", "lineEditIp4"};
    for (int i = 0; i < 4; ++i) Edit(names[i])->setText(c.octets[i]);
    Press("pushButtonFormatConfig");
    const QString what = c.octets.join('|');
    if (!c.sent) {
      EXPECT_EQ(log->lines, (QStringList{"IP config refused: every field must be a number from 0 to 255", c.why}))
          << what.toStdString();
      EXPECT_TRUE(emu.ReceivedCommand(0x33).empty()) << what.toStdString();
      EXPECT_EQ(emu.ClientCount(), 1u) << "still connected: " << what.toStdString();
      continue;
    }
    const auto sent = emu.ReceivedCommand(0x33);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][4], 0x0A);
    EXPECT_EQ(sent[0][5], 0x00);
    EXPECT_EQ(sent[0][6], 0xFF);
    EXPECT_EQ(sent[0][7], 0x07);
    EXPECT_EQ(log->lines, (QStringList{"ErrAnalyCard ip config result:00 ", "Disconnect Successed"}));
    EXPECT_TRUE(emu.WaitForClients(0, 5s));
  }
}

TEST_F(ErrorCardTest, WithoutAConnectionEachCallLogsItsFailureOnly) {
  const struct {
    const char* button;
    const char* line;
  } cases[] = {{"pushButtonGetStatus", "there is no ErrAnalyCard Status info"},
               {"pushButtonSetStatus", "there is no ErrAnalyCard Status result"},
               {"pushButtonFormatConfig", "there is no ErrAnalyCard ip config result"},
               {"pushButton_getVer", "there is no ErrAnalyCard version info"},
               {"pushButton_disconnect", nullptr}};
  Edit("lineEditIp3")->setText("1");
  Edit("lineEditIp4")->setText("2");
  Box("checkBox_openChannel3")->setChecked(true);
  for (const auto& c : cases) {
    log->lines.clear();
    Press(c.button);
    EXPECT_EQ(log->lines, c.line ? QStringList{c.line} : QStringList{}) << c.button;
  }
  EXPECT_TRUE(Box("checkBox_openChannel3")->isChecked()) << "a failed read changes no box";
  EXPECT_TRUE(emu.Received().empty());
}

TEST_F(ErrorCardTest, ConnectingRefusesBadPortsAndKeepsAnOpenConnection) {
  for (const char* port : {"0", "65536", "70000", "abc", "", "-5"}) {
    log->lines.clear();
    ConnectTo("127.0.0.1", port);
    EXPECT_EQ(log->Joined(), "Port must be a number from 1 to 65535") << port;
  }
  EXPECT_EQ(emu.ClientCount(), 0u);

  ConnectToEmulator();
  ConnectTo("127.0.0.1", QString::number(emu.Port()));
  EXPECT_TRUE(log->lines.isEmpty()) << "already connected: nothing to say";
  EXPECT_TRUE(emu.Received().empty()) << "and no second connection";
  EXPECT_EQ(emu.ClientCount(), 1u);

  Press("pushButton_getVer");
  EXPECT_EQ(log->Joined(), "ErrAnalyCard Version:EA-1.02");

  log->lines.clear();
  Press("pushButton_disconnect");
  EXPECT_EQ(log->Joined(), "Disconnect Successed");
  EXPECT_TRUE(emu.WaitForClients(0, 5s));
  log->lines.clear();
  Press("pushButton_disconnect");
  EXPECT_TRUE(log->lines.isEmpty());
}

TEST_F(ErrorCardTest, FailedConnectionIsLogged) {
  const QString port = DeadPort();
  ASSERT_FALSE(port.isEmpty());
  ConnectTo(kDeadAddress, port);
  EXPECT_EQ(log->Joined(), "Connect to Device Failed");
  Press("pushButtonGetStatus");
  EXPECT_TRUE(log->Contains("there is no ErrAnalyCard Status info"));
}

// A connection the card dropped is closed and made anew on the next connect.
TEST_F(ErrorCardTest, ReconnectsAfterTheCardDroppedTheConnection) {
  ConnectToEmulator();
  const unsigned dropped = SocketId();
  emu.CloseClients();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !IsSocketConnect(dropped); }));
  EXPECT_NE(GetPort(dropped), -1) << "the library keeps a dropped connection until it is closed";
  ConnectTo("127.0.0.1", QString::number(emu.Port()));
  EXPECT_EQ(log->Joined(), "Connect to Device Successed");
  EXPECT_EQ(GetPort(dropped), -1) << "the dropped connection was closed";
  EXPECT_NE(SocketId(), dropped);
  ASSERT_TRUE(emu.WaitForClients(1, 5s));
  log->lines.clear();
  SetCard(0, 0x0004, 0, 0, 0);
  Press("pushButtonGetStatus");
  EXPECT_TRUE(Box("checkBox_openChannel3")->isChecked()) << log->Joined().toStdString();
}

// 连接 while a connection stands. Up: nothing is done or said, whatever the
// fields hold, and the card still answers on it. Dropped by the card: a
// refused port or a failed connect leaves the dialog with no connection at
// all (the dropped one is closed), and a click sends nothing to the card.
TEST_F(ErrorCardTest, ConnectWhileAConnectionStands) {
  const QString deadPort = DeadPort();
  ASSERT_FALSE(deadPort.isEmpty());

  ConnectToEmulator();
  const unsigned up = SocketId();
  const struct {
    const char* address;
    QString port;
  } kFields[] = {{"127.0.0.1", "70000"}, {"127.0.0.1", "abc"}, {kDeadAddress, deadPort}};
  for (const auto& f : kFields) {
    ConnectTo(f.address, f.port);
    EXPECT_TRUE(log->lines.isEmpty()) << f.port.toStdString() << ": " << log->Joined().toStdString();
    EXPECT_EQ(SocketId(), up) << f.port.toStdString();
  }
  SetCard(0, 0x0004, 0, 0, 0);
  Press("pushButtonGetStatus");
  EXPECT_TRUE(Box("checkBox_openChannel3")->isChecked()) << "the card answers on the connection kept";
  EXPECT_EQ(emu.ClientCount(), 1u);

  const struct {
    const char* what;
    const char* address;
    QString port;
    const char* line;
  } kDropped[] = {{"a port that is no port", "127.0.0.1", "70000", "Port must be a number from 1 to 65535"},
                  {"nothing listens", kDeadAddress, deadPort, "Connect to Device Failed"}};
  for (const auto& c : kDropped) {
    SCOPED_TRACE(c.what);
    Press("pushButton_disconnect");
    ConnectToEmulator();
    const unsigned dropped = SocketId();
    emu.CloseClients();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !IsSocketConnect(dropped); }));
    ConnectTo(c.address, c.port);
    EXPECT_EQ(log->lines, QStringList{c.line});
    EXPECT_EQ(GetPort(dropped), -1) << "the dropped connection is still registered";
    EXPECT_EQ(SocketId(), 0u);
    emu.ClearReceived();
    log->lines.clear();
    Press("pushButtonGetStatus");
    EXPECT_EQ(log->lines, QStringList{"there is no ErrAnalyCard Status info"});
    EXPECT_TRUE(emu.Received().empty());
  }
}

TEST_F(ErrorCardTest, DisconnectClosesAConnectionTheCardDropped) {
  ConnectToEmulator();
  const unsigned dropped = SocketId();
  emu.CloseClients();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !IsSocketConnect(dropped); }));
  Press("pushButton_disconnect");
  EXPECT_EQ(log->Joined(), "Disconnect Successed");
  EXPECT_EQ(GetPort(dropped), -1);
  EXPECT_EQ(SocketId(), 0u);
}

// A card that takes requests and never answers, not even the connection's
// clock: each request is held until the window has run a call it posted,
// and each operation logs its failure when the library's wait ends.
TEST_F(ErrorCardTest, SilentCardHoldsNeitherTheClicksNorTheWindow) {
  kvtest::WindowProbe probe;
  for (std::uint8_t cmd : {0x13, 0x31, 0x33})
    emu.SetHandler(cmd, [probe](rackemu::RackModel&, const kv::FrameView&, std::vector<rackemu::Bytes>&) {
      probe.Hold();
    });
  Edit("lineEditIp1")->setText("10");
  Edit("lineEditIp2")->setText("0");
  Edit("lineEditIp3")->setText("0");
  Edit("lineEditIp4")->setText("9");
  const struct {
    const char* button;
    QStringList lines;
  } kSteps[] = {
      {"pushButton_connect", {"Connect to Device Successed"}},  // the clock is not awaited beyond its wait
      {"pushButtonGetStatus", {"there is no ErrAnalyCard Status info"}},
      {"pushButtonFormatConfig", {"there is no ErrAnalyCard ip config result", "Disconnect Successed"}},
  };
  Edit("lineEditErrAnalyCardIp")->setText("127.0.0.1");
  Edit("lineEditErrAnalyCardPort")->setText(QString::number(emu.Port()));
  for (const auto& step : kSteps) {
    log->lines.clear();
    Child<QPushButton>(dialog.get(), step.button)->click();
    EXPECT_TRUE(log->lines.isEmpty()) << step.button << ": the click waited for the card";
    ASSERT_TRUE(kvtest::WaitFor([&] { return Idle(); }, 10000)) << step.button;
    EXPECT_EQ(log->lines, step.lines) << step.button;
  }
  EXPECT_EQ(probe.Held(), 3);
  EXPECT_EQ(probe.Frozen(), 0) << "the window waited for the card";
  EXPECT_TRUE(emu.WaitForClients(0, 5s));
}

// 断开 while a click waits behind a read the card never answers: the read
// ends, and the click that never had its turn is logged as not sent.
TEST_F(ErrorCardTest, AClickTheDisconnectFindsWaitingIsLoggedAsNotSent) {
  ConnectToEmulator();
  emu.faults().Withhold(0x31, true);
  Child<QPushButton>(dialog.get(), "pushButtonGetStatus")->click();
  ASSERT_TRUE(emu.WaitForFrames(0x31, 1, 5s));
  Child<QPushButton>(dialog.get(), "pushButtonSetStatus")->click();
  Press("pushButton_disconnect");
  EXPECT_EQ(log->lines, (QStringList{QString::fromUtf8("\"设置状态\" not sent: disconnected"), "Disconnect Successed"}));
  EXPECT_TRUE(emu.ReceivedCommand(0x32).empty()) << "the status was set after the disconnect";
}

// A card that does not answer: the window keeps running, the buttons wait,
// and closing the dialog ends the wait and the connection at once.
TEST_F(ErrorCardTest, SilentCardKeepsTheWindowAliveAndClosingEndsTheWait) {
  ConnectToEmulator();
  emu.faults().Withhold(0x31, true);
  auto* get = Child<QPushButton>(dialog.get(), "pushButtonGetStatus");
  get->click();
  ASSERT_TRUE(emu.WaitForFrames(0x31, 1, 5s));
  bool timerRan = false;
  QTimer::singleShot(0, [&] { timerRan = true; });
  ASSERT_TRUE(kvtest::WaitFor([&] { return timerRan; }, 2000)) << "the event loop runs during the call";
  EXPECT_FALSE(Idle());
  EXPECT_FALSE(get->isEnabled());
  const auto t0 = std::chrono::steady_clock::now();
  dialog.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s) << "well before the library's 5 s wait";
  EXPECT_TRUE(emu.WaitForClients(0, 5s));
}

// Disconnect while a call waits for a card that does not answer: the
// connection closes at once, the waiting call ends unreported, and its
// button is usable again.
TEST_F(ErrorCardTest, DisconnectEndsACallThatWaits) {
  ConnectToEmulator();
  emu.faults().Withhold(0x31, true);
  auto* get = Child<QPushButton>(dialog.get(), "pushButtonGetStatus");
  get->click();
  ASSERT_TRUE(emu.WaitForFrames(0x31, 1, 5s));
  ASSERT_FALSE(get->isEnabled());
  Child<QPushButton>(dialog.get(), "pushButton_disconnect")->click();
  EXPECT_TRUE(get->isEnabled());
  EXPECT_EQ(log->lines, QStringList{"Disconnect Successed"});
  EXPECT_EQ(SocketId(), 0u);
  EXPECT_TRUE(emu.WaitForClients(0, 2s)) << "the connection stayed open for the waiting call";
  QTest::qWait(0);
  EXPECT_EQ(log->lines, QStringList{"Disconnect Successed"});
}

// A card slow to answer the connection's clock request: closing the dialog
// does not wait for the connection attempt; the connection it makes is
// closed when it is made.
TEST_F(ErrorCardTest, ClosingDuringAConnectionAttemptDoesNotWait) {
  emu.faults().delayMs = 2500;
  Edit("lineEditErrAnalyCardIp")->setText("127.0.0.1");
  Edit("lineEditErrAnalyCardPort")->setText(QString::number(emu.Port()));
  Child<QPushButton>(dialog.get(), "pushButton_connect")->click();
  ASSERT_TRUE(emu.WaitForFrames(0x13, 1, 5s));
  const auto t0 = std::chrono::steady_clock::now();
  dialog.reset();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_LT(took.count(), 1000) << "the window does not wait for the card";
  EXPECT_TRUE(emu.WaitForClients(0, 10s));
}

TEST_F(ErrorCardTest, DestroyingTheDialogClosesItsConnection) {
  ConnectToEmulator();
  dialog.reset();
  EXPECT_TRUE(emu.WaitForClients(0, 5s));
}

}  // namespace
