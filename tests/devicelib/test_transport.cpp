// Connections, registry and transport against the in-process rack emulator
// (and a raw socket peer where the emulator cannot misbehave enough).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "connection.h"
#include "core_test_util.h"
#include "emulator.h"
#include "frame.h"
#include <kvdevice.h>
#include "registry.h"
#include "request.h"

using kv::Bytes;
using namespace std::chrono_literals;

namespace {

using coretest::ShortWait;
using coretest::Timed;

// Frames the callback saw, for the thread that checks them.
struct CallbackLog {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Bytes> frames;
  bool WaitFor(std::size_t n, std::chrono::milliseconds t) {
    std::unique_lock<std::mutex> lk(mu);
    return cv.wait_for(lk, t, [&] { return frames.size() >= n; });
  }
  std::vector<Bytes> Get() {
    std::lock_guard<std::mutex> lk(mu);
    return frames;
  }
};
CallbackLog* g_log = nullptr;
void LogCallback(unsigned char* f, int n) {
  {
    std::lock_guard<std::mutex> lk(g_log->mu);
    g_log->frames.emplace_back(f, f + n);
  }
  g_log->cv.notify_all();
}

// Polls cond until it holds (for state that has no event of its own).
template <class Cond>
bool Eventually(Cond cond, std::chrono::milliseconds t = 3s) {
  const auto deadline = std::chrono::steady_clock::now() + t;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A rack played by the test on a raw socket, for what the emulator does not
// leave to the test: which request gets which reply, and when. Connect()
// answers the clock request of the connect.
class ScriptedRack {
 public:
  ScriptedRack() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(listen_, 1) == 0 &&
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
      port_ = ntohs(sa.sin_port);
  }
  ~ScriptedRack() {
    if (handle_) CloseSocket(handle_);
    if (fd_ >= 0) ::close(fd_);
    if (listen_ >= 0) ::close(listen_);
  }
  unsigned Connect() {
    std::thread rack([&] {
      fd_ = ::accept(listen_, nullptr, nullptr);
      if (ReadFrame().size() > 1) Send(kv::BuildFrame(0x13, Bytes{0}.data(), 1));
    });
    handle_ = Connect2Server("127.0.0.1", port_);
    rack.join();
    return handle_;
  }
  // The next frame from the library (empty when the connection ends).
  Bytes ReadFrame() {
    Bytes frame;
    while (frames_.empty()) {
      std::uint8_t buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return frame;
      reassembler_.Feed(buf, static_cast<std::size_t>(n),
                        [&](const kv::FrameView& f) { frames_.emplace_back(f.data, f.data + f.size); });
    }
    frame = frames_.front();
    frames_.erase(frames_.begin());
    return frame;
  }
  bool Send(const Bytes& b) { return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size()); }
  int fd() const { return fd_; }

 private:
  int listen_ = -1, fd_ = -1;
  std::uint16_t port_ = 0;
  unsigned handle_ = 0;
  kv::FrameReassembler reassembler_{kv::kMaxReceivedFrame};
  std::vector<Bytes> frames_;
};

class Rack : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(emu.Start(&err)) << err;
    g_log = &log;
  }
  void TearDown() override {
    for (unsigned h : handles) CloseSocket(h);
    emu.Stop();
    g_log = nullptr;
  }
  unsigned Connect() {
    const unsigned h = Connect2Server("127.0.0.1", emu.Port());
    if (h) handles.push_back(h);
    return h;
  }
  rackemu::RackEmulator emu;
  CallbackLog log;
  std::vector<unsigned> handles;
};

}  // namespace

TEST_F(Rack, ConnectSetsTheClockAndFramesGoOutByteExact) {
  const std::size_t before = kv::ConnectionRegistry::Instance().Size();
  const unsigned h = Connect();
  ASSERT_NE(h, 0u);
  EXPECT_EQ(kv::ConnectionRegistry::Instance().Size(), before + 1);
  EXPECT_TRUE(IsSocketConnect(h));
  EXPECT_STREQ(GetHostIp(h), "127.0.0.1");
  EXPECT_EQ(GetPort(h), emu.Port());

  // Connect2Server returned after the clock reply, so the frame is in.
  const auto clock = emu.ReceivedCommand(0x13);
  ASSERT_EQ(clock.size(), 1u);
  ASSERT_EQ(clock[0].size(), 12u);
  EXPECT_EQ(Bytes(clock[0].begin(), clock[0].begin() + 4), (Bytes{0x02, 0x13, 0x07, 0x00}));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_NEAR(kv::ReadU16(&clock[0][4]), local.tm_year + 1900, 1);

  EXPECT_EQ(kv::SendGenericQuery(0x21, h), 5);
  const Bytes big = kv::BuildFrame(0x41, Bytes(300, 0x5A).data(), 300);
  EXPECT_EQ(kv::Send(h, big), 305);
  ASSERT_TRUE(emu.WaitForFrames(0x41, 1, 2s));
  EXPECT_EQ(emu.ReceivedCommand(0x21), (std::vector<Bytes>{{0x02, 0x21, 0x00, 0x00, 0x03}}));
  EXPECT_EQ(emu.ReceivedCommand(0x41), (std::vector<Bytes>{big}));
}

TEST_F(Rack, ResultCodes) {
  const unsigned h = Connect();
  ASSERT_NE(h, 0u);
  EXPECT_EQ(BatUpdateSystemTime(h), 0);

  emu.model().With([](rackemu::RackModel& m) { m.system.clock.result = 0xFF; });
  EXPECT_EQ(BatUpdateSystemTime(h), -1) << "result byte 0xFF reads as -1";

  ShortWait wait(200ms);
  emu.faults().Withhold(0x13, true);
  EXPECT_EQ(BatUpdateSystemTime(h), -3) << "no reply";
  emu.faults().Withhold(0x13, false);
}

// The rack's frames carry no request number: a reply that comes after its
// request gave up is taken for the reply to the next request of that command
// when that one is already waiting, and is cleared by its reset when not.
TEST(RawPeer, ALateReplyAnswersTheNextRequestOnlyIfItIsAlreadyWaiting) {
  ShortWait wait(200ms);
  ScriptedRack rack;
  const unsigned h = rack.Connect();
  ASSERT_NE(h, 0u);
  auto conn = kv::ConnectionRegistry::Instance().Find(h);
  ASSERT_TRUE(conn);
  const Bytes late = kv::BuildFrame(0x13, Bytes{7}.data(), 1);

  EXPECT_EQ(BatUpdateSystemTime(h), -3);
  ASSERT_EQ(rack.ReadFrame()[1], 0x13);
  auto next = std::async(std::launch::async, [h] { return BatUpdateSystemTime(h); });
  ASSERT_EQ(rack.ReadFrame()[1], 0x13) << "the next request is sent, so it waits";
  ASSERT_TRUE(rack.Send(late));
  EXPECT_EQ(next.get(), 7) << "answered by the late reply";

  EXPECT_EQ(BatUpdateSystemTime(h), -3);
  ASSERT_EQ(rack.ReadFrame()[1], 0x13);
  ASSERT_TRUE(rack.Send(late));
  ASSERT_TRUE(Eventually([&] { return conn->replies().clock.Ready(); })) << "the late reply is in";
  next = std::async(std::launch::async, [h] { return BatUpdateSystemTime(h); });
  ASSERT_EQ(rack.ReadFrame()[1], 0x13);
  ASSERT_TRUE(rack.Send(kv::BuildFrame(0x13, Bytes{4}.data(), 1)));
  EXPECT_EQ(next.get(), 4) << "the reset before the send cleared the late reply";
}

TEST_F(Rack, ReassemblyOnTheWire) {
  const unsigned h = Connect();
  ASSERT_NE(h, 0u);
  struct Case {
    const char* name;
    std::atomic<bool> rackemu::Faults::*fault;
  };
  const Case cases[] = {
      {"split replies", &rackemu::Faults::splitReplies},
      {"coalesced replies", &rackemu::Faults::coalesceReplies},
      {"garbage before replies", &rackemu::Faults::garbageBetween},
  };
  for (const Case& c : cases) {
    (emu.faults().*c.fault).store(true);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(BatUpdateSystemTime(h), 0) << c.name << ", round " << i;
    (emu.faults().*c.fault).store(false);
  }
}

TEST_F(Rack, UnclaimedFramesAreEchoedThenPassedToTheCallback) {
  const unsigned h = Connect();
  ASSERT_NE(h, 0u);
  SetCallBackFun(LogCallback, h);
  emu.ClearReceived();

  const Bytes alarm = kv::BuildFrame(0x20, Bytes{1, 0, 0, 0, 3}.data(), 5);
  emu.Push(alarm);
  ASSERT_TRUE(log.WaitFor(1, 2s));
  ASSERT_TRUE(emu.WaitForFrames(0x20, 1, 2s));
  EXPECT_EQ(emu.ReceivedCommand(0x20), (std::vector<Bytes>{alarm})) << "echo byte for byte";

  emu.Push(kv::BuildFrame(0x36, Bytes{1}.data(), 1));  // consumed silently
  const Bytes unknown = kv::BuildQuery(200);
  emu.Push(unknown);
  ASSERT_TRUE(log.WaitFor(2, 2s));
  ASSERT_TRUE(emu.WaitForFrames(200, 1, 2s));
  EXPECT_EQ(log.Get(), (std::vector<Bytes>{alarm, unknown}));
  EXPECT_TRUE(emu.ReceivedCommand(0x36).empty());

  // Without a callback the frame is only echoed.
  SetCallBackFun(nullptr, h);
  emu.Push(unknown);
  ASSERT_TRUE(emu.WaitForFrames(200, 2, 2s));
  EXPECT_EQ(log.Get().size(), 2u);
}

// A frame echoed while no callback was registered belongs to no callback,
// not to one registered right after its echo (a caller that saw the echo
// and then registers takes only later frames).
TEST(Dispatch, AFrameEchoedWithoutACallbackReachesNoneRegisteredAfterTheEcho) {
  CallbackLog seen;
  g_log = &seen;
  kv::DeviceConnection c;
  c.SetEchoObserver([&c] { c.SetCallback(LogCallback); });
  const Bytes first = kv::BuildQuery(201), second = kv::BuildQuery(202);
  c.DispatchFrame(first.data(), first.size());
  EXPECT_TRUE(seen.Get().empty()) << "registered after the echo, the callback took the frame";
  c.DispatchFrame(second.data(), second.size());
  EXPECT_EQ(seen.Get(), std::vector<Bytes>{second});
  g_log = nullptr;
}

namespace {
// Holds the processing thread inside the callback until opened, and tells
// the test when it got there. Lives for the whole run, so a thread still in
// the callback never touches a finished test's state.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = true;
  int entered = 0;
  CallbackLog log;

  void Set(bool o) {
    {
      std::lock_guard<std::mutex> lk(mu);
      open = o;
    }
    cv.notify_all();
  }
  bool WaitEntered(int n, std::chrono::milliseconds t) {
    std::unique_lock<std::mutex> lk(mu);
    return cv.wait_for(lk, t, [&] { return entered >= n; });
  }
};
Gate g_gate;

void GatedCallback(unsigned char* f, int n) {
  {
    std::unique_lock<std::mutex> lk(g_gate.mu);
    ++g_gate.entered;
    g_gate.cv.notify_all();
    g_gate.cv.wait(lk, [] { return g_gate.open; });
  }
  {
    std::lock_guard<std::mutex> lk(g_gate.log.mu);
    g_gate.log.frames.emplace_back(f, f + n);
  }
  g_gate.log.cv.notify_all();
}

// Closes the gate and installs the gated callback on h; on leaving the scope
// (a failed assertion included) opens the gate again and closes h, so no
// thread stays blocked in the callback.
class GatedConnection {
 public:
  explicit GatedConnection(unsigned h) : h_(h) {
    {
      std::lock_guard<std::mutex> lk(g_gate.mu);
      g_gate.open = false;
      g_gate.entered = 0;
    }
    {
      std::lock_guard<std::mutex> lk(g_gate.log.mu);
      g_gate.log.frames.clear();
    }
    SetCallBackFun(GatedCallback, h_);
  }
  ~GatedConnection() {
    g_gate.Set(true);
    CloseSocket(h_);
  }
  GatedConnection(const GatedConnection&) = delete;
  GatedConnection& operator=(const GatedConnection&) = delete;

 private:
  unsigned h_;
};

Bytes NumberedAlarm(int i) {
  const std::uint8_t p[2] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
  return kv::BuildFrame(0x20, p, 2);
}
}  // namespace

// A callback that does not return holds up neither the replies nor the
// reading: unclaimed frames queue up to the bound, then the oldest go.
TEST_F(Rack, ASlowCallbackDropsTheOldestUnclaimedFramesAndHoldsNoReplyBack) {
  const unsigned h = Connect();
  ASSERT_NE(h, 0u);
  auto conn = kv::ConnectionRegistry::Instance().Find(h);
  ASSERT_TRUE(conn);
  GatedConnection gated(h);
  constexpr std::size_t kCap = kv::FrameQueue::kCapacity;
  constexpr int kOver = 10;
  // More echoes come back than the emulator remembers pushes: it takes the
  // rest for requests, which need no answer.
  emu.SetHandler(0x20, [](rackemu::RackModel&, const kv::FrameView&, std::vector<Bytes>&) {},
                 rackemu::ReplyKind::Single);
  emu.Push(NumberedAlarm(0));
  ASSERT_TRUE(g_gate.WaitEntered(1, 3s)) << "frame 0 is in the callback";

  ::testing::internal::CaptureStderr();
  for (int i = 1; i <= static_cast<int>(kCap) + kOver; ++i) emu.Push(NumberedAlarm(i));
  const bool dropped = Eventually([&] { return conn->DroppedFrames() >= kOver; });
  // Replies still arrive while the callback holds on.
  const int clock = BatUpdateSystemTime(h);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(dropped) << conn->DroppedFrames();
  EXPECT_EQ(clock, 0);
  EXPECT_EQ(conn->DroppedFrames(), static_cast<std::size_t>(kOver));
  EXPECT_EQ(conn->QueuedFrames(), kCap);
  const std::string line = "the frame callback falls behind";
  const auto at = err.find(line);
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "written once: " << err;

  g_gate.Set(true);
  ASSERT_TRUE(g_gate.log.WaitFor(kCap + 1, 10s)) << "got " << g_gate.log.Get().size();
  const auto got = g_gate.log.Get();
  ASSERT_EQ(got.size(), kCap + 1);
  EXPECT_EQ(kv::ReadU16(&got[0][4]), 0);
  for (std::size_t i = 1; i < got.size(); ++i)
    ASSERT_EQ(kv::ReadU16(&got[i][4]), i + kOver) << "frames 1.." << kOver << " were the oldest";
}

TEST_F(Rack, ASlowCallbackDoesNotKeepWaitersFromARackThatClosed) {
  const unsigned h = Connect();
  ASSERT_NE(h, 0u);
  GatedConnection gated(h);
  emu.Push(NumberedAlarm(0));
  ASSERT_TRUE(g_gate.WaitEntered(1, 3s));
  emu.Push(NumberedAlarm(1));  // waits behind it
  emu.faults().Withhold(0x13, true);
  emu.ClearReceived();
  auto pending = std::async(std::launch::async, [h] { return BatUpdateSystemTime(h); });
  ASSERT_TRUE(emu.WaitForFrames(0x13, 1, 2s));
  emu.CloseClients();
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready) << "released when the rack closed";
  EXPECT_EQ(pending.get(), -3);
  EXPECT_FALSE(IsSocketConnect(h));
}

TEST_F(Rack, RackClosingMidRequest) {
  const unsigned h = Connect();
  ASSERT_NE(h, 0u);
  emu.faults().closeOnNextRequest.store(true);
  int r = 0;
  EXPECT_LT(Timed([&] { r = BatUpdateSystemTime(h); }), 2000ms) << "released when the rack closed";
  EXPECT_EQ(r, -3);
  EXPECT_FALSE(IsSocketConnect(h));
  // The reader of a closed connection has ended: it does not spin.
  timespec c0{}, c1{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
  std::this_thread::sleep_for(300ms);
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
  const double cpuMs = (c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6;
  EXPECT_LT(cpuMs, 100.0) << "CPU time while idle after the rack closed";
  EXPECT_STREQ(GetHostIp(h), "127.0.0.1") << "stays registered until CloseSocket";
  EXPECT_EQ(GetPort(h), emu.Port());
  EXPECT_EQ(BatUpdateSystemTime(h), -1);
  EXPECT_EQ(kv::SendGenericQuery(0x21, h), -1);
}

TEST_F(Rack, CloseDuringARequest) {
  const unsigned h = Connect();
  ASSERT_NE(h, 0u);
  emu.faults().Withhold(0x13, true);
  emu.ClearReceived();
  auto pending = std::async(std::launch::async, [h] { return BatUpdateSystemTime(h); });
  ASSERT_TRUE(emu.WaitForFrames(0x13, 1, 2s));
  const std::size_t before = kv::ConnectionRegistry::Instance().Size();
  CloseSocket(h);
  EXPECT_EQ(kv::ConnectionRegistry::Instance().Size(), before - 1);
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready) << "the waiting request is released";
  EXPECT_EQ(pending.get(), -3);
  EXPECT_EQ(BatUpdateSystemTime(h), -1) << "the handle names nothing any more";
}

namespace {
// Lives for the whole run: the processing thread that closed its own
// connection is not joined by anyone, so it must not touch a fixture.
std::atomic<unsigned> g_closeHandle{0};
CallbackLog g_closedLog;
void ClosingCallback(unsigned char* f, int n) {
  CloseSocket(g_closeHandle.load());
  {
    std::lock_guard<std::mutex> lk(g_closedLog.mu);
    g_closedLog.frames.emplace_back(f, f + n);
  }
  g_closedLog.cv.notify_all();
}
}  // namespace

TEST_F(Rack, CloseFromTheCallback) {
  const unsigned h = Connect();
  ASSERT_NE(h, 0u);
  const std::size_t before = kv::ConnectionRegistry::Instance().Size();
  g_closeHandle = h;
  SetCallBackFun(ClosingCallback, h);
  const std::size_t seen = g_closedLog.Get().size();
  emu.Push(kv::BuildQuery(0x20));
  ASSERT_TRUE(g_closedLog.WaitFor(seen + 1, 2s)) << "CloseSocket returned inside the callback: no deadlock";
  EXPECT_EQ(kv::ConnectionRegistry::Instance().Size(), before - 1);
  EXPECT_FALSE(IsSocketConnect(h));
  EXPECT_TRUE(emu.WaitForClients(0, 2s)) << "the socket was closed";
}

TEST_F(Rack, TwoConnectionsToOneRackAreIndependent) {
  const unsigned a = Connect();
  const unsigned b = Connect();
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  SetCallBackFun(LogCallback, a);
  emu.Push(kv::BuildQuery(0x20));  // reaches both; only a has a callback
  ASSERT_TRUE(emu.WaitForFrames(0x20, 2, 2s)) << "both echo";
  ASSERT_TRUE(log.WaitFor(1, 2s));
  EXPECT_EQ(log.Get().size(), 1u);

  CloseSocket(a);
  EXPECT_FALSE(IsSocketConnect(a));
  EXPECT_TRUE(IsSocketConnect(b));
  EXPECT_EQ(BatUpdateSystemTime(b), 0);
  const unsigned c = Connect();
  EXPECT_NE(c, a) << "a closed handle is not handed out again";
}

TEST_F(Rack, ConnectFailures) {
  // A port where nothing listens.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(s);
  const std::size_t before = kv::ConnectionRegistry::Instance().Size();
  EXPECT_EQ(Connect2Server("127.0.0.1", ntohs(sa.sin_port)), 0u);
  EXPECT_EQ(Connect2Server("not an address", emu.Port()), 0u);
  EXPECT_EQ(Connect2Server(nullptr, emu.Port()), 0u);
  EXPECT_EQ(kv::ConnectionRegistry::Instance().Size(), before) << "nothing stays registered";
  EXPECT_FALSE(IsSocketConnect(0));

  // A rack that does not answer the clock costs the wait, then connects.
  ShortWait wait(300ms);
  emu.faults().Withhold(0x13, true);
  unsigned h = 0;
  const auto took = Timed([&] { h = Connect(); });
  EXPECT_NE(h, 0u);
  EXPECT_GE(took, 250ms);
}

// Eight commands, two threads each, on one handle: the commands run side by
// side, the two requests of one command take turns, and every request gets
// the reply to itself.
TEST_F(Rack, TwoThreadsPerCommandOnOneHandle) {
  const unsigned h = Connect();
  ASSERT_NE(h, 0u);
  // Eight commands answered by one result byte at payload byte 0: each reply
  // carries back the token of its request.
  struct Cmd {
    std::uint8_t cmd;
    kv::ValueSlot kv::ReplyStore::*slot;
    kv::ValueSlot kv::ErrAnalyReplyStore::*errSlot;
  };
  const Cmd cmds[8] = {
      {11, &kv::ReplyStore::systemConfigSet, nullptr}, {19, &kv::ReplyStore::clock, nullptr},
      {28, &kv::ReplyStore::digitalQuerySwitch, nullptr}, {29, &kv::ReplyStore::chargeQuerySwitch, nullptr},
      {112, &kv::ReplyStore::analogKb, nullptr}, {50, nullptr, &kv::ErrAnalyReplyStore::statusSet},
      {51, nullptr, &kv::ErrAnalyReplyStore::ipSet}, {53, nullptr, &kv::ErrAnalyReplyStore::canSet},
  };
  for (const Cmd& c : cmds)
    emu.SetHandler(c.cmd, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<Bytes>& out) {
      rackemu::Reply(req, out, {req.Payload()[0]});
    });
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (const Cmd& c : cmds)
    for (int t = 0; t < 2; ++t)
      threads.emplace_back([&, c, t] {
        for (int i = 0; i < 40; ++i) {
          // The two threads of a command never share a token (odd and even).
          const std::uint8_t token = static_cast<std::uint8_t>(((2 * i + t) * 7 + c.cmd) & 0x7F);
          const Bytes frame = kv::BuildFrame(c.cmd, &token, 1);
          std::int32_t v = -100;
          const int r = c.slot ? kv::Request(h, frame, c.slot, &v) : kv::Request(h, frame, c.errSlot, &v);
          if (r < 0 || v != token) {
            ADD_FAILURE() << "command " << int(c.cmd) << " thread " << t << " round " << i << ": result "
                          << r << ", value " << v << ", token " << int(token);
            ++failures;
            return;
          }
        }
      });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// A request waiting for its reply holds up no other command on the handle.
TEST_F(Rack, AWaitingRequestHoldsUpNoOtherCommand) {
  const unsigned h = Connect();
  ASSERT_NE(h, 0u);
  emu.faults().Withhold(0x0B, true);
  emu.ClearReceived();
  const Bytes setConfig = kv::BuildFrame(0x0B, Bytes(27, 0).data(), 27);
  auto waiting = std::async(std::launch::async, [&] { return kv::Request(h, setConfig, &kv::ReplyStore::systemConfigSet); });
  ASSERT_TRUE(emu.WaitForFrames(0x0B, 1, 2s));
  EXPECT_EQ(BatUpdateSystemTime(h), 0);
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "the other request is still waiting";
  CloseSocket(h);
  EXPECT_EQ(waiting.get(), -3);
}

TEST_F(Rack, EightThreadsOnEightHandles) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      const unsigned h = Connect2Server("127.0.0.1", emu.Port());
      if (h == 0) {
        ADD_FAILURE() << "thread " << t << " could not connect";
        ++failures;
        return;
      }
      for (int i = 0; i < 50; ++i) {
        const int r = BatUpdateSystemTime(h);
        if (r != 0) {
          ADD_FAILURE() << "thread " << t << " round " << i << ": " << r;
          ++failures;
          break;
        }
      }
      CloseSocket(h);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(emu.WaitForClients(0, 2s));
}

// The descriptor of the library's end of a loopback connection whose other
// end is `peer`.
int LibrarySocketOf(int peer) {
  sockaddr_in remote{};
  socklen_t len = sizeof remote;
  if (::getpeername(peer, reinterpret_cast<sockaddr*>(&remote), &len) != 0) return -1;
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in local{};
    len = sizeof local;
    if (fd == peer || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
    if (local.sin_family == AF_INET && local.sin_port == remote.sin_port) return fd;
  }
  return -1;
}

// A send that fails while the connection is up (here the socket's sending
// side is shut under the library, its reader still waiting for data)
// returns -2 and marks the connection down; later sends return -1.
TEST(RawPeer, SendFailureMarksTheConnectionDown) {
  ScriptedRack rack;
  const unsigned h = rack.Connect();
  ASSERT_NE(h, 0u);
  const int mine = LibrarySocketOf(rack.fd());
  ASSERT_GE(mine, 0);

  EXPECT_EQ(kv::SendGenericQuery(0x21, h), 5);
  ASSERT_EQ(::shutdown(mine, SHUT_WR), 0);
  EXPECT_TRUE(IsSocketConnect(h)) << "nothing has failed yet";
  EXPECT_EQ(kv::SendGenericQuery(0x21, h), -2);
  EXPECT_FALSE(IsSocketConnect(h));
  EXPECT_EQ(kv::SendGenericQuery(0x21, h), -1);
  EXPECT_EQ(BatUpdateSystemTime(h), -1);
}
