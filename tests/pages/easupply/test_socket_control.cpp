// The Qt socket client against the SCPI emulator.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "pages/easupply/SocketControl.h"
#include "tests/support/qt_page_test.h"
#include "emulators/scpi/scpi_emulator.h"

namespace {

using namespace std::chrono_literals;

// Drives SocketControl over a loopback connection against an emulator that every test gets fresh
// and already listening. The checks follow a connection through its life: calls before a socket
// exists, a connect that completes only once the event loop runs, sending and querying, a silent
// peer, closing, and connecting a second time. Return values on the client side are matched with
// what the emulator saw, its received bytes and its client count.
class SocketControlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(emu.Start()); }
  scpiemu::ScpiEmulator emu;
};

TEST_F(SocketControlTest, NothingWithoutASocket) {
  SocketControl c;
  EXPECT_EQ(c.Send(QStringLiteral("*IDN?\n")), -1);
  EXPECT_TRUE(c.Query(QStringLiteral("*IDN?\n")).isNull());
  EXPECT_FALSE(c.IsConnected());
  c.Close();  // harmless
}

TEST_F(SocketControlTest, ConnectsInTheBackgroundThenSendsAndQueries) {
  SocketControl c;
  QSignalSpy connected(&c, &SocketControl::Signal_Connected);
  EXPECT_TRUE(c.Connect(QStringLiteral("127.0.0.1"), emu.Port())) << "the attempt did not start";
  EXPECT_FALSE(c.IsConnected()) << "connected before the event loop ran";
  // wait() runs an event loop until the signal arrives or 5000 ms pass, which lets the pending
  // connect finish.
  ASSERT_TRUE(connected.wait(5000));
  EXPECT_TRUE(c.IsConnected());
  // Texts go out as they are: the caller adds the line end.
  EXPECT_EQ(c.Send(QStringLiteral("SYST:LOCK ON\n")), 13);
  // The reply keeps its line end, so the expected text gets one appended.
  EXPECT_EQ(c.Query(QStringLiteral("*IDN?\n")), QString::fromStdString(scpiemu::SupplyModel::Identity() + "\n"));
  EXPECT_EQ(emu.ReceivedBytes(), "SYST:LOCK ON\n*IDN?\n");
  EXPECT_TRUE(emu.model().State().remote);

  emu.faults().silent = true;
  EXPECT_TRUE(c.Query(QStringLiteral("MEAS:VOLT:DC?\n")).isNull());
  c.Close();
  EXPECT_FALSE(c.IsConnected());
  EXPECT_TRUE(kvtest::WaitFor([&] { return emu.ClientCount() == 0; }));
}

TEST_F(SocketControlTest, ConnectAgainReplacesTheFirstSocket) {
  SocketControl c;
  QSignalSpy connected(&c, &SocketControl::Signal_Connected);
  ASSERT_TRUE(c.Connect(QStringLiteral("127.0.0.1"), emu.Port()));
  ASSERT_TRUE(connected.wait(5000));
  ASSERT_TRUE(c.Connect(QStringLiteral("127.0.0.1"), emu.Port()));
  EXPECT_FALSE(c.IsConnected()) << "the flag belongs to the first socket";
  // wait() counts only signals emitted after it is entered, so the first connection's signal
  // cannot satisfy it.
  ASSERT_TRUE(connected.wait(5000));
  EXPECT_EQ(connected.count(), 2);
  // The emulator has the second connection once it answered on it.
  EXPECT_FALSE(c.Query(QStringLiteral("*IDN?\n")).isNull());
  EXPECT_TRUE(kvtest::WaitFor([&] { return emu.ClientCount() == 1; })) << "the first connection stayed open";
}

}  // namespace
