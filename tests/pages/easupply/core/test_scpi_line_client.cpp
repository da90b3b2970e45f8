// The supply's line client against the SCPI emulator: bytes on the wire,
// answers that come split, late or not at all, a supply that goes away, and
// connects that must fail.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "pages/easupply/core/ScpiLineClient.h"
#include "emulators/scpi/scpi_emulator.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ScpiLineClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(emu.Start(&error)) << error;
    scpiemu::SupplyState s;
    s.remote = true;
    s.voltage = 12;
    s.current = 0.5;
    s.power = 100;
    s.output = true;  // measures 5.000 V, 0.500 A, 2.500 W
    emu.model().SetState(s);
  }
  bool Connect() { return client.Connect("127.0.0.1", emu.Port()); }
  scpiemu::ScpiEmulator emu;
  ScpiLineClient client;
};

TEST_F(ScpiLineClientTest, EachCommandIsItsTextAndOneLineFeed) {
  EXPECT_EQ(client.Send("VOLT 12.5"), -1) << "sent while unconnected";
  EXPECT_FALSE(client.Query("*IDN?").has_value());
  ASSERT_TRUE(Connect());
  const char* kCommands[] = {"SYST:LOCK ON", "VOLT 12.5", "VOLT:PROT 2.5e+06", "SINK:CURR 1.5",
                             "OUTPut 1",     "INP 0",     "SYST:LOCK OFF"};
  std::string expected;
  for (const char* c : kCommands) {
    EXPECT_EQ(client.Send(c), static_cast<int>(std::string(c).size() + 1)) << c;
    expected += std::string(c) + "\n";
  }
  ASSERT_TRUE(client.Query("MEAS:VOLT:DC?").has_value());
  expected += "MEAS:VOLT:DC?\n";
  ASSERT_TRUE(emu.WaitForLines(8, 2s));
  EXPECT_EQ(emu.ReceivedBytes(), expected) << "no CR, nothing else between the lines";
}

TEST_F(ScpiLineClientTest, SplitAnswerIsReadToItsLineEnd) {
  ASSERT_TRUE(Connect());
  emu.faults().splitAnswers = true;
  emu.faults().splitGapMs = 50;
  emu.faults().unitAfterNumber = true;
  EXPECT_EQ(client.Query("MEAS:VOLT:DC?"), std::optional<std::string>("5.000 V"));
  EXPECT_EQ(client.Query("MEAS:CURR:DC?"), std::optional<std::string>("0.500 A"));
}

TEST_F(ScpiLineClientTest, LateAnswerIsNeverTakenForTheNextQuerys) {
  ASSERT_TRUE(Connect());
  client.SetAnswerTimeout(300);
  emu.faults().delayNextMs = 600;  // the voltage comes after the client gave up
  EXPECT_FALSE(client.Query("MEAS:VOLT:DC?").has_value());
  EXPECT_TRUE(client.AnswerOwed());
  EXPECT_EQ(client.Query("MEAS:CURR:DC?"), std::optional<std::string>("0.500"))
      << "the late voltage was shown as the current";
  EXPECT_FALSE(client.AnswerOwed());
  EXPECT_EQ(client.Query("MEAS:POW:DC?"), std::optional<std::string>("2.500"));
}

TEST_F(ScpiLineClientTest, SilentSupplyCostsTheAnswerWaitThenNothing) {
  ASSERT_TRUE(Connect());
  emu.faults().silent = true;
  const auto t0 = Clock::now();
  EXPECT_FALSE(client.Query("MEAS:VOLT:DC?").has_value());
  const auto waited = Clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(ScpiLineClient::kAnswerTimeoutMs - 50));
  EXPECT_LT(waited, std::chrono::milliseconds(ScpiLineClient::kAnswerTimeoutMs + 2000));
  EXPECT_TRUE(client.IsConnected()) << "a silent supply is still connected";
}

TEST_F(ScpiLineClientTest, SupplyThatClosesEndsTheConnectionWithoutSignal) {
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(emu.WaitForClients(1, 2s));
  emu.faults().closeOnNextCommand = true;
  ASSERT_GT(client.Send("VOLT 1"), 0);
  ASSERT_TRUE(emu.WaitForClients(0, 2s));
  // A send fails once the close has reached the client; one into a
  // connection the supply reset would raise SIGPIPE without MSG_NOSIGNAL
  // and end this test program.
  int sent = 0;
  const auto deadline = Clock::now() + 3s;
  while (sent >= 0 && Clock::now() < deadline) {
    sent = client.Send("VOLT 2");
    if (sent >= 0) std::this_thread::sleep_for(5ms);  // until the reset has come back
  }
  EXPECT_EQ(sent, -1);
  EXPECT_FALSE(client.IsConnected()) << "a failed send must mark the client disconnected";
  EXPECT_FALSE(client.Query("*IDN?").has_value());

  // Noticed while waiting for an answer as well.
  ASSERT_TRUE(Connect());
  emu.faults().closeOnNextCommand = true;
  EXPECT_FALSE(client.Query("*IDN?").has_value());
  EXPECT_FALSE(client.IsConnected());
}

// The client's own socket: the one whose peer is at `port` on loopback.
int SocketConnectedTo(std::uint16_t port) {
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port)
      return fd;
  }
  return -1;
}

// Waits until the socket has the events (the peer's end, data to read).
bool WaitForEvents(int fd, short events) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, 5000) > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

// A listener of the test's own, for a peer that ends a connection in ways
// the emulator does not.
struct RawPeer {
  RawPeer() {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
      port = ntohs(sa.sin_port);
  }
  ~RawPeer() {
    if (conn >= 0) ::close(conn);
    ::close(listener);
  }
  bool Accept() {
    conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // A client that never closes does not hold ReadToEnd for good.
    const timeval limit{5, 0};
    return conn >= 0 && ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
  }
  // Everything the client sent until it closed (or the read limit).
  std::string ReadToEnd() const {
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = ::recv(conn, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<std::size_t>(n));
    return got;
  }
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int conn = -1;
  std::uint16_t port = 0;
};

// Once the supply ended the connection from its side, the next command does
// not go out (the kernel would take it and report it sent): the send says
// so at once and the client is disconnected.
TEST_F(ScpiLineClientTest, ASendAfterTheSupplyEndedTheConnectionSendsNothing) {
  enum class End { kClosesItsSockets, kShutsItsSide, kResets };
  const struct {
    const char* name;
    End end;
  } kCases[] = {
      {"the emulator closes its clients", End::kClosesItsSockets},
      {"the peer shuts its sending side and still reads", End::kShutsItsSide},
      {"the peer resets the connection", End::kResets},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawPeer raw;
    int fd = -1;
    if (c.end == End::kClosesItsSockets) {
      ASSERT_TRUE(Connect());
      fd = SocketConnectedTo(emu.Port());
      ASSERT_TRUE(emu.WaitForClients(1, 2s));
      emu.CloseClients();
    } else {
      ASSERT_NE(raw.port, 0);
      ASSERT_TRUE(client.Connect("127.0.0.1", raw.port));
      fd = SocketConnectedTo(raw.port);
      ASSERT_TRUE(raw.Accept());
      if (c.end == End::kShutsItsSide) {
        ASSERT_EQ(::shutdown(raw.conn, SHUT_WR), 0);
      } else {
        const linger reset{1, 0};
        ASSERT_EQ(::setsockopt(raw.conn, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        ::close(raw.conn);
        raw.conn = -1;
      }
    }
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitForEvents(fd, POLLRDHUP)) << "the end never reached the client";

    EXPECT_EQ(client.Send("VOLT 1"), -1);
    EXPECT_FALSE(client.IsConnected());
    if (c.end == End::kShutsItsSide) EXPECT_EQ(raw.ReadToEnd(), "") << "the line went out";
  }
}

// An answer nobody read yet is no end of the connection.
TEST_F(ScpiLineClientTest, AnUnreadLineDoesNotStopASend) {
  ASSERT_TRUE(Connect());
  ASSERT_EQ(client.Send("*IDN?"), 6);
  const int fd = SocketConnectedTo(emu.Port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WaitForEvents(fd, POLLIN)) << "no answer came";
  EXPECT_EQ(client.Send("VOLT 1"), 7);
  EXPECT_TRUE(client.IsConnected());
  EXPECT_TRUE(emu.WaitForLine("VOLT 1", 2s));
  EXPECT_EQ(client.Query("MEAS:CURR:DC?"), std::optional<std::string>("0.100")) << "not the answer to the query";
}

TEST_F(ScpiLineClientTest, ConnectFailsFastOnClosedPortsAndBadAddresses) {
  const std::uint16_t port = emu.Port();
  scpiemu::ScpiEmulator gone;
  ASSERT_TRUE(gone.Start());
  const std::uint16_t closedPort = gone.Port();
  gone.Stop();
  const struct {
    const char* address;
    std::uint16_t port;
  } kCases[] = {
      {"127.0.0.1", closedPort}, {"127.1", port}, {"1", port},           {"", port},
      {"localhost", port},       {"127.0.0.256", port}, {" 127.0.0.1", port}, {"127.0.0.1 ", port},
  };
  for (const auto& c : kCases) {
    const auto t0 = Clock::now();
    EXPECT_FALSE(client.Connect(c.address, c.port)) << "'" << c.address << "':" << c.port;
    EXPECT_LT(Clock::now() - t0, 1s) << c.address;
    EXPECT_FALSE(client.IsConnected()) << c.address;
    EXPECT_EQ(client.Send("*IDN?"), -1) << c.address;
  }
}

// A listener whose accept queue is full drops further SYNs, so a connect
// to it hangs: the client must give up at its limit.
TEST_F(ScpiLineClientTest, ConnectGivesUpAtItsLimit) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof sa;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  int fillers[3];
  for (int& f : fillers) {
    f = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  client.SetConnectTimeout(400);
  const auto t0 = Clock::now();
  EXPECT_FALSE(client.Connect("127.0.0.1", ntohs(sa.sin_port)));
  const auto took = Clock::now() - t0;
  EXPECT_GE(took, 350ms);
  EXPECT_LT(took, 2s);
  EXPECT_FALSE(client.IsConnected());
  for (int f : fillers) ::close(f);
  ::close(listener);
}

TEST_F(ScpiLineClientTest, ConnectAgainClosesTheFirstConnection) {
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(emu.WaitForClients(1, 2s));
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(client.Query("*IDN?").has_value());
  EXPECT_TRUE(emu.WaitForClients(1, 2s)) << "the first connection stayed open";
  // A failed second connect leaves the client unconnected, the old one closed.
  EXPECT_FALSE(client.Connect("127.1", emu.Port()));
  EXPECT_FALSE(client.IsConnected());
  EXPECT_TRUE(emu.WaitForClients(0, 2s));
  client.Close();  // closing twice does nothing
  EXPECT_FALSE(client.IsConnected());
}

}  // namespace
