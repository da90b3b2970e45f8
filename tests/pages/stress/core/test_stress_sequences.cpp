// The stress sequences against in-process rack emulators: the frames each
// pass sends, what a stop leaves out and what it still does, two racks at
// once, the connection test, and the pieces the workers are built from.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pages/stress/core/StressSequences.h"
#include "emulators/rack/emulator.h"

namespace {

using namespace std::chrono_literals;
using kvstress::Rack;
using kvstress::Sequences;

// Log lines of a sequence, with a hook that runs on the worker's thread as
// each line is logged (a test stops the flag there, at an exact step).
class Lines {
 public:
  std::function<void(const std::string&)> onLine;
  void Push(const std::string& s) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(s);
    }
    cv_.notify_all();
    if (onLine) onLine(s);
  }
  std::vector<std::string> Get() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  bool WaitForCount(const std::string& part, std::size_t n, std::chrono::milliseconds t = 5s) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, t, [&] { return CountLocked(part) >= n; });
  }
  std::size_t Count(const std::string& part) const {
    std::lock_guard<std::mutex> lock(mu_);
    return CountLocked(part);
  }

 private:
  std::size_t CountLocked(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

rackemu::Options PowerRack(const char* address) {
  rackemu::Options o;
  o.address = address;
  o.cardTypes = {3, 3, 0, 0, 0, 0, 0, 0};  // power cards in slots 1 and 2
  return o;
}

struct Emu {
  explicit Emu(const char* address = "127.0.0.1") : emu(PowerRack(address)), address(address) {
    std::string error;
    started = emu.Start(&error);
    EXPECT_TRUE(started) << error;
  }
  Rack AsRack() const { return Rack{address, emu.Port()}; }
  // Commands the rack received, in order.
  std::vector<int> Commands() const {
    std::vector<int> c;
    for (const auto& f : emu.Received()) c.push_back(f[1]);
    return c;
  }
  rackemu::RackEmulator emu;
  std::string address;
  bool started = false;
};

// Runs fn on a thread of its own and waits (at most 20 s) for it to end.
bool RunsToEnd(const std::function<void()>& fn) {
  auto done = std::async(std::launch::async, fn);
  return done.wait_for(20s) == std::future_status::ready;
}

std::vector<std::string> WithPrefix(const std::string& prefix, const std::vector<std::string>& msgs) {
  std::vector<std::string> out;
  for (const auto& m : msgs) out.push_back(prefix + m);
  return out;
}

// Runs a sequence with the flag on until the n-th line containing stopAt is
// logged, where the flag goes off (on the worker's thread, so at that exact
// step); returns every line. onLine, if given, runs first for every line.
std::vector<std::string> RunUntil(const char* stopAt, const std::function<void(Sequences&)>& run,
                                  std::size_t n = 1, const std::function<void(const std::string&)>& onLine = {}) {
  Lines lines;
  Sequences seq([&](const std::string& s) { lines.Push(s); });
  lines.onLine = [&](const std::string& s) {
    if (onLine) onLine(s);
    if (seq.runFlag.IsSet() && s.find(stopAt) != std::string::npos && lines.Count(stopAt) == n)
      seq.runFlag.Set(false);
  };
  seq.runFlag.Set(true);
  EXPECT_TRUE(RunsToEnd([&] { run(seq); })) << "stopped at " << stopAt;
  return lines.Get();
}

std::size_t IndexOf(const std::vector<std::string>& lines, const char* part) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(part) != std::string::npos) return i;
  return lines.size();
}

// The switch code of the on/off frame's first slot byte: 5 on, 0x0A off.
int OnOffCode(const std::vector<std::uint8_t>& frame) { return frame[4] & 0x0F; }

TEST(StressSequenceA, OnePassSendsItsNineStepsAndLogsEach) {
  Emu rack;
  ASSERT_TRUE(rack.started);
  // Stopped at the OFF step: the pass ends with its close, and no other starts.
  const auto got = RunUntil("OFF操作结果", [&](Sequences& seq) { seq.SequenceA(0, rack.AsRack(), false); });
  const std::string a = rack.address;
  ASSERT_EQ(got.size(), 9u);
  // The handles are the library's; the rest is fixed. The rack answers all
  // sixteen channels of Source mode, ON and OFF (empty slots with an error).
  EXPECT_EQ(got[0].rfind(a + "   Connect to server,SocketID:", 0), 0u) << got[0];
  EXPECT_NE(got[0], a + "   Connect to server,SocketID:0");
  EXPECT_EQ(got[1], a + "参数配置结果:16");
  EXPECT_EQ(got[2], a + "Enable结果:0");
  EXPECT_EQ(got[3], a + "Close socket");
  EXPECT_EQ(got[4].rfind(a + "        Connect to server,SocketID:", 0), 0u) << got[4];
  EXPECT_NE(got[4], a + "        Connect to server,SocketID:0");
  EXPECT_EQ(got[5], a + "ON操作结果:16");
  EXPECT_EQ(got[6], a + "获取监控信息成功");
  EXPECT_EQ(got[7], a + "OFF操作结果:16");
  EXPECT_EQ(got[8], a + "Close socket");

  EXPECT_EQ(rack.Commands(), (std::vector<int>{0x13, 0x0C, 0x0F, 0x13, 0x0A, 0x09, 0x0A}));
  const auto mode = rack.emu.ReceivedCommand(0x0C);
  ASSERT_EQ(mode.size(), 1u);
  EXPECT_EQ(mode[0][13], 1) << "Source mode";
  const auto onOff = rack.emu.ReceivedCommand(0x0A);
  EXPECT_EQ(OnOffCode(onOff[0]), 0x05);
  EXPECT_EQ(OnOffCode(onOff[1]), 0x0A);
  EXPECT_TRUE(rack.emu.WaitForClients(0, 5s)) << "both connections of the pass are closed";
}

// A stop takes effect at the next step; the closing steps still run: the
// connection is closed and channels switched on are switched off.
TEST(StressSequenceA, StopSkipsTheRestButClosesAndSwitchesOff) {
  struct Case {
    int pauseMs;
    const char* stopAt;               // the flag goes off as this line is logged
    std::vector<std::string> after;   // messages logged from there on
    std::vector<int> commands;        // what the rack received in all
  } cases[] = {
      // A long pause that only ends on the stop: the test ends only if it does.
      {60000, "   Connect", {"Close socket"}, {0x13}},
      {0, "参数配置结果", {"Close socket"}, {0x13, 0x0C}},
      {0, "ON操作结果", {"OFF操作结果:16", "Close socket"}, {0x13, 0x0C, 0x0F, 0x13, 0x0A, 0x0A}},
      {0, "获取监控信息", {"OFF操作结果:16", "Close socket"}, {0x13, 0x0C, 0x0F, 0x13, 0x0A, 0x09, 0x0A}},
  };
  for (const Case& c : cases) {
    Emu rack;
    ASSERT_TRUE(rack.started);
    const auto got =
        RunUntil(c.stopAt, [&](Sequences& seq) { seq.SequenceA(c.pauseMs, rack.AsRack(), false); });
    const std::size_t stopIndex = IndexOf(got, c.stopAt) + 1;
    ASSERT_LE(stopIndex, got.size()) << c.stopAt;
    EXPECT_EQ(std::vector<std::string>(got.begin() + static_cast<long>(stopIndex), got.end()),
              WithPrefix(rack.address, c.after))
        << c.stopAt;
    EXPECT_EQ(rack.Commands(), c.commands) << c.stopAt;
    if (c.commands.back() == 0x0A) EXPECT_EQ(OnOffCode(rack.emu.ReceivedCommand(0x0A).back()), 0x0A) << c.stopAt;
    EXPECT_TRUE(rack.emu.WaitForClients(0, 5s)) << c.stopAt;
  }
}

TEST(StressSequenceA, TimedOnOffSendsNoSwitchingAndSaysSo) {
  Emu rack;
  ASSERT_TRUE(rack.started);
  const auto got = RunUntil("OFF操作", [&](Sequences& seq) { seq.SequenceA(0, rack.AsRack(), true); });
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[5], rack.address + "ON操作未执行（定时ON/OFF）");
  EXPECT_EQ(got[7], rack.address + "OFF操作未执行（定时ON/OFF）");
  EXPECT_EQ(rack.Commands(), (std::vector<int>{0x13, 0x0C, 0x0F, 0x13, 0x09}));
}

TEST(StressSequenceA, UnreachableRackLogsFailuresAndGoesOn) {
  std::uint16_t deadPort = 0;
  {
    Emu gone("127.0.0.45");  // a port that nothing listens on once it is stopped
    ASSERT_TRUE(gone.started);
    deadPort = gone.emu.Port();
    gone.emu.Stop();
  }
  const Rack dead{"127.0.0.45", deadPort};
  // Two passes, to see it go on.
  const auto got = RunUntil("Close socket", [&](Sequences& seq) { seq.SequenceA(0, dead, false); }, 4);
  const std::vector<std::string> pass = WithPrefix(
      "127.0.0.45", {"   Connect to server,SocketID:0", "参数配置结果:-1", "Enable结果:-1", "Close socket",
                    "        Connect to server,SocketID:0", "ON操作结果:-1", "获取监控信息失败",
                    "OFF操作结果:-1", "Close socket"});
  std::vector<std::string> twice = pass;
  twice.insert(twice.end(), pass.begin(), pass.end());
  EXPECT_EQ(got, twice);
}

// Send-only frames of a closed connection may reach the rack after those of
// the next one (each connection is read on its own): at each close the pass
// waits until the rack has read the frames sent over it, so the order the
// rack records is the order they were sent.
std::function<void(const std::string&)> AtCloseWaitForEnable(std::vector<Emu*> racks) {
  return [racks](const std::string& line) {
    for (Emu* r : racks)
      if (line == r->address + "Close socket") EXPECT_TRUE(r->emu.WaitForFrames(0x0F, 1, 5s)) << r->address;
  };
}

TEST(StressSequenceB, OnePassLogsBytesSent) {
  Emu rack;
  ASSERT_TRUE(rack.started);
  const auto got = RunUntil("OFF操作", [&](Sequences& seq) { seq.SequenceB(0, rack.AsRack()); }, 1,
                            AtCloseWaitForEnable({&rack}));
  const std::string a = rack.address;
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[1], a + "参数配置发送字节数:37");
  EXPECT_EQ(got[2], a + "Enable发送字节数:13");
  EXPECT_EQ(got[3], a + "Close socket");
  EXPECT_EQ(got[4].rfind(a + "        Connect to server,SocketID:", 0), 0u) << got[4];
  EXPECT_EQ(got[5], a + "ON操作发送字节数:13");
  EXPECT_EQ(got[6], a + "OFF操作发送字节数:13");
  EXPECT_EQ(got[7], a + "Close socket");
  // Send-only requests: wait for the rack to have them all.
  ASSERT_TRUE(rack.emu.WaitForFrames(0x0A, 2, 5s));
  EXPECT_EQ(rack.Commands(), (std::vector<int>{0x13, 0x0C, 0x0F, 0x13, 0x0A, 0x0A}));
  const auto onOff = rack.emu.ReceivedCommand(0x0A);
  EXPECT_EQ(OnOffCode(onOff[0]), 0x05);
  EXPECT_EQ(OnOffCode(onOff[1]), 0x0A);
  EXPECT_TRUE(rack.emu.WaitForClients(0, 5s));
}

TEST(StressSequenceB, TwoRacksInTurnEachStepOnBoth) {
  Emu rack1("127.0.0.1"), rack2("127.0.0.2");
  ASSERT_TRUE(rack1.started && rack2.started);
  const auto got = RunUntil(
      "OFF操作",
      [&](Sequences& seq) {
        seq.SequenceBTwoRacks(0, rack1.AsRack(), rack2.AsRack());
        EXPECT_NE(seq.SocketId(), 0u);
        EXPECT_NE(seq.SocketId2(), 0u);
      },
      1, AtCloseWaitForEnable({&rack1, &rack2}));
  ASSERT_EQ(got.size(), 16u);
  const char* msgs[] = {"   Connect to server,SocketID:", "参数配置发送字节数:37", "Enable发送字节数:13",
                        "Close socket", "   Connect to server,SocketID:", "ON操作发送字节数:13",
                        "OFF操作发送字节数:13", "Close socket"};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(got[2 * i].rfind(rack1.address + msgs[i], 0), 0u) << got[2 * i];
    EXPECT_EQ(got[2 * i + 1].rfind(rack2.address + msgs[i], 0), 0u) << got[2 * i + 1];
  }
  for (Emu* r : {&rack1, &rack2}) {
    ASSERT_TRUE(r->emu.WaitForFrames(0x0A, 2, 5s)) << r->address;
    EXPECT_EQ(r->Commands(), (std::vector<int>{0x13, 0x0C, 0x0F, 0x13, 0x0A, 0x0A})) << r->address;
    EXPECT_TRUE(r->emu.WaitForClients(0, 5s)) << r->address;
  }
}

// Two workers on two racks at once, as the page's multi-thread mode runs them.
TEST(StressSequences, TwoWorkersOnTwoRacksAtOnce) {
  Emu rack1("127.0.0.1"), rack2("127.0.0.2");
  ASSERT_TRUE(rack1.started && rack2.started);
  Lines lines1, lines2;
  Sequences seq1([&](const std::string& s) { lines1.Push(s); });
  Sequences seq2([&](const std::string& s) { lines2.Push(s); });
  seq1.runFlag.Set(true);
  seq2.runFlag.Set(true);
  std::thread t1([&] { seq1.SequenceA(0, rack1.AsRack(), false); });
  std::thread t2([&] { seq2.SequenceA(0, rack2.AsRack(), false); });
  const bool both = lines1.WaitForCount("获取监控信息成功", 3) && lines2.WaitForCount("获取监控信息成功", 3);
  seq1.runFlag.Set(false);
  seq2.runFlag.Set(false);
  t1.join();
  t2.join();
  EXPECT_TRUE(both) << "three passes on each rack";
  for (Lines* l : {&lines1, &lines2}) {
    const auto got = l->Get();
    EXPECT_EQ(l->Count("Close socket"), l->Count("Connect to server")) << "every connection closed";
    EXPECT_EQ(got.back().substr(got.back().size() - 12), "Close socket");
    EXPECT_EQ(l->Count("获取监控信息失败"), 0u);
  }
  EXPECT_EQ(lines1.Count("127.0.0.2"), 0u);
  EXPECT_EQ(lines2.Count("127.0.0.1"), 0u);
  EXPECT_TRUE(rack1.emu.WaitForClients(0, 5s));
  EXPECT_TRUE(rack2.emu.WaitForClients(0, 5s));
}

TEST(StressConnectionTest, TenConnectionsClosedAtTheEndEveryRun) {
  Emu rack;
  ASSERT_TRUE(rack.started);
  for (int run = 1; run <= 2; ++run) {
    Lines lines;
    Sequences seq([&](const std::string& s) { lines.Push(s); });
    seq.runFlag.Set(true);
    std::size_t openAtTenth = 0;
    lines.onLine = [&](const std::string&) {
      if (lines.Count("Connect to server") == 10 && openAtTenth == 0) openAtTenth = rack.emu.ClientCount();
    };
    ASSERT_TRUE(RunsToEnd([&] { seq.ConnectionTest(rack.AsRack(), 0); })) << "run " << run;
    EXPECT_EQ(lines.Count("   Connect to server,SocketID:"), 10u) << "run " << run;
    EXPECT_EQ(lines.Count("SocketID:0"), 0u) << "run " << run;
    EXPECT_EQ(lines.Count("Close socket"), 10u) << "run " << run;
    EXPECT_EQ(openAtTenth, 10u) << "all ten open together, run " << run;
    EXPECT_TRUE(rack.emu.WaitForClients(0, 5s)) << "run " << run;
  }
}

TEST(StressConnectionTest, StopEndsTheWaitAndClosesWhatWasOpened) {
  Emu rack;
  ASSERT_TRUE(rack.started);
  Lines lines;
  Sequences seq([&](const std::string& s) { lines.Push(s); });
  seq.runFlag.Set(true);
  std::thread stopper([&] {
    lines.WaitForCount("Connect to server", 1);
    seq.runFlag.Set(false);
  });
  // The 30 s wait after the first connection ends on the stop.
  ASSERT_TRUE(RunsToEnd([&] { seq.ConnectionTest(rack.AsRack(), 30000); }));
  stopper.join();
  EXPECT_EQ(lines.Count("Connect to server"), 1u);
  EXPECT_EQ(lines.Count("Close socket"), 1u);
  EXPECT_TRUE(rack.emu.WaitForClients(0, 5s));
}

TEST(StressSequences, StartedWithTheFlagOffSendNothing) {
  Emu rack;
  ASSERT_TRUE(rack.started);
  Lines lines;
  Sequences seq([&](const std::string& s) { lines.Push(s); });
  seq.SequenceA(0, rack.AsRack(), false);
  seq.SequenceB(0, rack.AsRack());
  seq.SequenceBTwoRacks(0, rack.AsRack(), rack.AsRack());
  seq.ConnectionTest(rack.AsRack(), 0);
  EXPECT_TRUE(lines.Get().empty());
  EXPECT_TRUE(rack.emu.Received().empty());
}

// Abort (the page going away) ends a request that waits for a silent rack.
TEST(StressSequences, AbortEndsARequestInProgress) {
  Emu rack;
  ASSERT_TRUE(rack.started);
  rack.emu.faults().Withhold(0x0F, true);  // the enable request gets no answer
  Lines lines;
  Sequences seq([&](const std::string& s) { lines.Push(s); });
  seq.runFlag.Set(true);
  std::thread aborter([&] {
    lines.WaitForCount("参数配置结果", 1);
    EXPECT_TRUE(rack.emu.WaitForFrames(0x0F, 1, 5s));
    seq.Abort();
  });
  auto done = std::async(std::launch::async, [&] { seq.SequenceA(0, rack.AsRack(), false); });
  // Well before the library's own 5 s reply wait would end it.
  EXPECT_EQ(done.wait_for(3s), std::future_status::ready);
  done.wait();
  aborter.join();
  EXPECT_EQ(lines.Count("        Connect"), 0u) << "no second connection after the abort";
  EXPECT_TRUE(rack.emu.WaitForClients(0, 5s));
}

// The worker's pause: its run flag's job.
TEST(RunFlag, PauseRunsOutOrEndsOnStop) {
  kvpage::RunFlag flag;
  kvpage::Job job = flag.AsJob();
  EXPECT_FALSE(job.Pause(0ms));
  EXPECT_FALSE(job.Pause(60000ms)) << "off: no wait at all";
  flag.Set(true);
  EXPECT_TRUE(job.Pause(0ms));
  EXPECT_TRUE(job.Pause(1ms));
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    flag.Set(false);
  });
  auto paused = std::async(std::launch::async, [&] { return job.Pause(60000ms); });
  ASSERT_EQ(paused.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(paused.get());
  stopper.join();
}

TEST(LineBuffer, KeepsTheNewestAndCountsWhatItDropped) {
  kvstress::LineBuffer buffer(3);
  for (const char* s : {"a", "b", "c", "d", "e"}) buffer.Push(s);
  auto batch = buffer.Take();
  EXPECT_EQ(batch.lines, (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_EQ(batch.dropped, 2u);
  batch = buffer.Take();
  EXPECT_TRUE(batch.lines.empty());
  EXPECT_EQ(batch.dropped, 0u);
}

TEST(LineBuffer, ConcurrentWritersKeepTheirOrder) {
  kvstress::LineBuffer buffer(100000);
  constexpr int kWriters = 4, kLines = 2000;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kLines; ++i) buffer.Push(std::to_string(w) + ":" + std::to_string(i));
    });
  std::vector<std::string> all;
  std::atomic<bool> writing{true};
  std::thread joiner([&] {
    for (auto& t : writers) t.join();
    writing = false;
  });
  for (;;) {
    const bool last = !writing;
    auto b = buffer.Take();
    EXPECT_EQ(b.dropped, 0u);
    all.insert(all.end(), b.lines.begin(), b.lines.end());
    if (last) break;
  }
  joiner.join();
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kWriters * kLines));
  int next[kWriters] = {};
  for (const auto& l : all) {
    const int w = l[0] - '0';
    EXPECT_EQ(l.substr(2), std::to_string(next[w]++)) << l;
  }
}

}  // namespace
