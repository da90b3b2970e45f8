// The emulator's discovery responder on its fixed ports, loopback only.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "emulator.h"

namespace {

using namespace std::chrono_literals;
using rackemu::Bytes;

// Stands where the library's listener stands: bound to 127.0.0.1:12531.
class AnswerSocket {
 public:
  AnswerSocket() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The option has to be set before bind to have an effect on it. The result of bind is kept in
    // bound_, because gtest's ASSERT macros cannot be used in a constructor; each test asserts it
    // instead.
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa = Loopback(12531);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~AnswerSocket() { ::close(fd_); }
  bool bound() const { return bound_; }

  void SendToRack(const Bytes& b) {
    sockaddr_in to = Loopback(12530);
    ASSERT_EQ(::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(b.size()));
  }
  // One datagram, or empty after the time-out.
  Bytes Receive(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return {};
    // One recvfrom takes one datagram, so the size returned is the size of a single answer; the
    // buffer is far larger than the 64 bytes expected.
    std::uint8_t buf[1500];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) return {};
    EXPECT_EQ(ntohs(from.sin_port), 12530) << "answers come from the discovery port";
    return Bytes(buf, buf + n);
  }

 private:
  static sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
  }
  int fd_ = -1;
  bool bound_ = false;
};

// Start byte, command 3, a two-byte length of 0 and the end byte.
const Bytes kRequest = {0x02, 0x03, 0x00, 0x00, 0x03};

TEST(RackDiscovery, AnswersWithTheModelsNetworkRecordAndSerial) {
  rackemu::Options o;
  o.discovery = true;
  rackemu::RackEmulator emu(o);
  std::string err;
  ASSERT_TRUE(emu.Start(&err)) << err;
  ASSERT_EQ(emu.DiscoveryPort(), 12530);
  AnswerSocket s;
  ASSERT_TRUE(s.bound());

  // Datagrams that are not the request get nothing; the request one answer.
  s.SendToRack({0x02, 0x04, 0x00, 0x00, 0x03});
  // This one stops after the command byte, while the one before it is complete but carries command
  // 4.
  s.SendToRack({0x02, 0x03});
  s.SendToRack(kRequest);
  const Bytes answer = s.Receive(3000ms);
  // Four header bytes, 59 payload bytes and the end byte. The payload is the 27-byte network
  // record followed by a 32-byte serial field.
  ASSERT_EQ(answer.size(), 64u);
  const Bytes head = {0x02, 0x03, 0x3B, 0x00,              // command 3, 59 bytes
                      0x00, 0x00, 0x00, 0x00,              // CAN index
                      0x20, 0xA1, 0x07, 0x00,              // 500000 bit/s
                      0x00,                                // impedance matching
                      127,  0,    0,    1,                 // IP
                      0x02, 0x4B, 0x56, 0x00, 0x00, 0x01,  // MAC
                      255,  0,    0,    0,                 // mask
                      127,  0,    0,    1};                // gateway
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 31), head);
  // The serial field covers bytes 31 to 62; the 10 characters of the default serial are followed
  // by 22 zero bytes.
  const std::string serial(answer.begin() + 31, answer.begin() + 63);
  EXPECT_EQ(serial, std::string("KVEMU-0001") + std::string(22, '\0'));
  EXPECT_EQ(answer.back(), 0x03);
  EXPECT_TRUE(s.Receive(100ms).empty()) << "one answer per request";
  // The two datagrams sent before the request are not counted.
  EXPECT_EQ(emu.DiscoveryRequests(), 1u);

  // The answer follows the model; a 32-character serial fills the field unterminated.
  emu.model().With([](rackemu::RackModel& m) {
    m.system.network.ip = {127, 0, 0, 9};
    // 40 characters are more than the field holds, so the answer has to cut them to 32 and still
    // end up 64 bytes long.
    m.system.serialNumber = std::string(40, 'S');
  });
  // A single request now brings three identical answers, and the silence checked after the loop
  // shows that there is no fourth.
  emu.faults().discoveryAnswers = 3;
  s.SendToRack(kRequest);
  for (int i = 0; i < 3; ++i) {
    const Bytes a = s.Receive(3000ms);
    ASSERT_EQ(a.size(), 64u) << "answer " << i;
    // The IP starts at byte 13, after the 4 header bytes, the 4-byte CAN index, the 4-byte bit
    // rate and the matching flag.
    EXPECT_EQ(Bytes(a.begin() + 13, a.begin() + 17), (Bytes{127, 0, 0, 9})) << "answer " << i;
    EXPECT_EQ(std::string(a.begin() + 31, a.begin() + 63), std::string(32, 'S')) << "answer " << i;
  }
  EXPECT_TRUE(s.Receive(100ms).empty());
}

// With default options the emulator starts normally, yet a well-formed request to the discovery
// port stays unanswered.
TEST(RackDiscovery, OffUnlessAsked) {
  rackemu::RackEmulator emu;
  ASSERT_TRUE(emu.Start());
  AnswerSocket s;
  ASSERT_TRUE(s.bound());
  s.SendToRack(kRequest);
  EXPECT_TRUE(s.Receive(200ms).empty());
}

}  // namespace
