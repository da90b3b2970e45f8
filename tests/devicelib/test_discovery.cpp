// Rack discovery on loopback: the emulator's answer, more answers than the
// caller's room, short and malformed answers, refused address texts and a
// listener that cannot start. Fixed ports 12530/12531, so the test holds the
// "udp-discovery" lock; it only ever sends to 127.0.0.1.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery_api.h"
#include "discovery_protocol.h"
#include "test_emulated_rack.h"

using famtest::Hex;
using famtest::Timed;
using rackemu::Bytes;

namespace {

struct ListenTime {
  explicit ListenTime(std::chrono::milliseconds t) : old(kv::discovery::ListenTime()) {
    kv::discovery::SetListenTime(t);
  }
  ~ListenTime() { kv::discovery::SetListenTime(old); }
  std::chrono::milliseconds old;
};

int BoundUdp(const char* ip, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Stands in for racks: on 127.0.0.1:12530 it answers each request with the
// given datagrams, sent to 127.0.0.1:12531.
class FakeRacks {
 public:
  explicit FakeRacks(std::vector<Bytes> answers) : answers_(std::move(answers)) {
    fd_ = BoundUdp("127.0.0.1", kv::discovery::kRequestPort);
    if (fd_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~FakeRacks() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Requests counted once every datagram sent before this call has been
  // read: a datagram on loopback is queued by the time sendto returns, and
  // a poll round that starts later finds it.
  int SettledRequests() {
    std::unique_lock<std::mutex> lk(mu_);
    const int from = rounds_;
    cv_.wait(lk, [&] { return rounds_ >= from + 2; });
    return requests_;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        uint8_t buf[64];
        if (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
          {
            std::lock_guard<std::mutex> lk(mu_);
            ++requests_;
          }
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_port = htons(kv::discovery::kAnswerPort);
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          for (const Bytes& a : answers_)
            ::sendto(fd_, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
      }
      {
        std::lock_guard<std::mutex> lk(mu_);
        ++rounds_;
      }
      cv_.notify_all();
    }
  }
  std::vector<Bytes> answers_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int requests_ = 0;
  int rounds_ = 0;
  std::thread thread_;
};

// A 63-byte answer whose record carries ip 127.0.0.n and serial "RACK-n".
Bytes Answer(uint8_t n, size_t size = 63) {
  Bytes a(63, 0);
  a[0] = 0x02;
  a[1] = 0x03;
  a[2] = 59;
  a[4 + 9] = 127;
  a[4 + 12] = n;
  const std::string serial = "RACK-" + std::to_string(n);
  std::memcpy(&a[4 + 27], serial.data(), serial.size());
  a.resize(size, 0);
  return a;
}

TEST(Discovery, EmulatorAnswersOnLoopback)
{
  rackemu::Options o;
  o.discovery = true;
  rackemu::RackEmulator emu(o);
  std::string error;
  ASSERT_TRUE(emu.Start(&error)) << error;
  ListenTime t(std::chrono::milliseconds(400));
  BatNetInfo out[KV_MAX_DISCOVERED_RACKS];
  ASSERT_EQ(GetBatNetInfo("127.0.0.1", out), 1);
  EXPECT_EQ(Hex(out[0].system.ip, 4), "7F 00 00 01");
  EXPECT_EQ(Hex(out[0].system.mac, 6), "02 4B 56 00 00 01");
  EXPECT_STREQ(out[0].serialNumber, "KVEMU-0001");
  EXPECT_EQ(emu.DiscoveryRequests(), 1u);

  // Address texts that do not parse are refused before anything is sent.
  for (const char* bad : {"", "rack.local", "256.1.1.1", "1.2.3.4.5", "127.0.0.1 x"})
    EXPECT_EQ(GetBatNetInfo(bad, out), -2) << "'" << bad << "'";
  EXPECT_EQ(GetBatNetInfo(nullptr, out), -2);
  ASSERT_EQ(GetBatNetInfo("127.0.0.1", out), 1);
  EXPECT_EQ(emu.DiscoveryRequests(), 2u) << "a refused address sent a request";
}

TEST(Discovery, AtMostEightRecordsAndNoWaitOnceFull)
{
  std::vector<Bytes> answers;
  for (uint8_t i = 1; i <= 11; ++i) answers.push_back(Answer(i));
  FakeRacks racks(answers);
  ASSERT_TRUE(racks.ok());
  ListenTime t(std::chrono::milliseconds(3000));
  BatNetInfo out[KV_MAX_DISCOVERED_RACKS + 1];
  std::memset(out[KV_MAX_DISCOVERED_RACKS].serialNumber, 'Z', 32);
  int n = 0;
  const auto took = Timed([&] { n = GetBatNetInfo("127.0.0.1", out); });
  ASSERT_EQ(n, KV_MAX_DISCOVERED_RACKS);
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(out[i].serialNumber, "RACK-" + std::to_string(i + 1)) << "arrival order, record " << i;
  EXPECT_EQ(out[KV_MAX_DISCOVERED_RACKS].serialNumber[0], 'Z') << "written past the room";
  EXPECT_LT(took.count(), 2000) << "kept listening with no room left";
}

TEST(Discovery, ShortAnswersAreKeptZeroFilledAndMalformedOnesSkipped)
{
  Bytes wrongCommand = Answer(2);
  wrongCommand[1] = 0x04;
  Bytes noStart = Answer(3);
  noStart[0] = 0x00;
  Bytes longer = Answer(5, 300);  // bytes beyond the record are not read
  longer[63] = 0xEE;
  FakeRacks racks({Answer(1, 20), Answer(1, 62), wrongCommand, noStart, Answer(4), longer, {0x02}});
  ASSERT_TRUE(racks.ok());
  ListenTime t(std::chrono::milliseconds(400));
  BatNetInfo out[KV_MAX_DISCOVERED_RACKS];
  ASSERT_EQ(GetBatNetInfo("127.0.0.1", out), 4);
  // 20 bytes: the record's first 16 bytes, zeros after them.
  EXPECT_EQ(out[0].system.ip[3], 1);
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(out[0].serialNumber), 4), "00 00 00 00");
  EXPECT_STREQ(out[1].serialNumber, "RACK-1");
  EXPECT_STREQ(out[2].serialNumber, "RACK-4");
  EXPECT_STREQ(out[3].serialNumber, "RACK-5");
  EXPECT_EQ(out[3].system.ip[3], 5);
}

TEST(Discovery, NoAnswerAndListenerThatCannotStart)
{
  FakeRacks racks({});
  ASSERT_TRUE(racks.ok());
  ListenTime t(std::chrono::milliseconds(200));
  BatNetInfo out[KV_MAX_DISCOVERED_RACKS];
  std::memset(out[0].serialNumber, 'Q', 4);
  EXPECT_EQ(GetBatNetInfo("127.0.0.1", out), 0);
  EXPECT_EQ(out[0].serialNumber[0], 'Q') << "no answer leaves out untouched";
  EXPECT_EQ(racks.SettledRequests(), 1);

  // The answer port is taken by a socket that does not share it.
  const int blocker = BoundUdp("0.0.0.0", kv::discovery::kAnswerPort);
  ASSERT_GE(blocker, 0);
  EXPECT_EQ(GetBatNetInfo("127.0.0.1", out), -1);
  ::close(blocker);
  EXPECT_EQ(racks.SettledRequests(), 1) << "a request went out without a listener";
}

TEST(Discovery, AnswerReader)
{
  BatNetInfo info;
  const Bytes good = Answer(9);
  ASSERT_TRUE(kv::discovery::ReadAnswer(good.data(), good.size(), info));
  EXPECT_STREQ(info.serialNumber, "RACK-9");
  // A short answer overwrites the whole record, zeros beyond the datagram.
  BatNetInfo filled;
  std::memset(static_cast<void*>(&filled), 0xAA, sizeof filled);
  ASSERT_TRUE(kv::discovery::ReadAnswer(good.data(), 20, filled));
  EXPECT_EQ(filled.system.ip[3], 9);
  EXPECT_EQ(filled.serialNumber[0], 0);
  EXPECT_EQ(filled.serialNumber[31], 0);
  BatNetInfo untouched;
  std::memset(static_cast<void*>(&untouched), 0xAA, sizeof untouched);
  EXPECT_FALSE(kv::discovery::ReadAnswer(good.data(), 1, untouched));
  EXPECT_FALSE(kv::discovery::ReadAnswer(nullptr, 0, untouched));
  Bytes other = good;
  other[1] = 0x04;
  EXPECT_FALSE(kv::discovery::ReadAnswer(other.data(), other.size(), untouched));
  EXPECT_EQ(static_cast<unsigned char>(untouched.serialNumber[0]), 0xAA);
  EXPECT_EQ(Hex(kv::discovery::BuildRequest()), "02 03 00 00 03");
}

}  // namespace
