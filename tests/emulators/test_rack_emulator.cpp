// The rack emulator driven over loopback by a raw socket client.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "emulator.h"
#include "raw_client.h"

namespace rackemu_test {
namespace {

using rackemu::Options;
using rackemu::RackEmulator;
using rackemu::RackModel;
using rackemu::ReplyKind;

// 2024-03-05 14:07:09, as the library sends it.
const Bytes kClock = {0x02, 0x13, 0x07, 0x00, 0xE8, 0x07, 0x03, 0x05, 0x0E, 0x07, 0x09, 0x03};
// The reply has a payload of one result byte: 0x00 for an accepted time, 0x01 for a refused one.
const Bytes kClockOk = {0x02, 0x13, 0x01, 0x00, 0x00, 0x03};

// Joins frames into one buffer, so that a single Send can put several of them, or frames mixed
// with other bytes, on the stream back to back.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Answers with three counted frames, one per slot 0..2.
void ThreeResults(RackModel&, const kv::FrameView& req, std::vector<Bytes>& replies) {
  // The slot is the first payload byte, so it lands at index 4 of the finished frame, behind the
  // start byte, the command and the two length bytes.
  for (std::uint8_t slot = 0; slot < 3; ++slot) rackemu::Reply(req, replies, {slot, 1, 0, 0});
}

// Gives each test its own running emulator with default options. The emulator is built from opts,
// so opts must stay declared before it. Tests that need other options build their own emulator.
class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(emu.Start(&error)) << error; }
  Options opts;
  std::string error;
  RackEmulator emu{opts};
};

TEST_F(EmulatorTest, ClockRequestsAreAnsweredAndStored) {
  struct Case {
    const char* name;
    Bytes request;
    std::uint8_t modelResult;
    Bytes reply;
    bool stored;
  };
  // A result byte set in the model changes the reply but not the storing: with 0xFF the time is
  // still kept. An impossible date or time, or a payload of the wrong length, is answered with
  // 0x01 and leaves the clock untouched.
  const Case cases[] = {
      {"valid time", kClock, 0x00, kClockOk, true},
      {"result byte set by the test", kClock, 0xFF, {0x02, 0x13, 0x01, 0x00, 0xFF, 0x03}, true},
      {"month 13", ClockRequest(2024, 13, 5, 14, 7, 9), 0x00, {0x02, 0x13, 0x01, 0x00, 0x01, 0x03},
       false},
      {"hour 24", ClockRequest(2024, 3, 5, 24, 7, 9), 0x00, {0x02, 0x13, 0x01, 0x00, 0x01, 0x03},
       false},
      {"payload of 3 bytes", {0x02, 0x13, 0x03, 0x00, 0xE8, 0x07, 0x03, 0x03}, 0x00,
       {0x02, 0x13, 0x01, 0x00, 0x01, 0x03}, false},
  };
  RawClient c(emu.Port());
  ASSERT_TRUE(c.Connected());
  for (const Case& k : cases) {
    emu.model().With([&](RackModel& m) {
      // Clearing the clock removes the set flag and update count of the previous case. The result
      // byte comes after it, since the assignment would wipe it.
      m.system.clock = {};
      m.system.clock.result = k.modelResult;
    });
    ASSERT_TRUE(c.Send(k.request)) << k.name;
    // Reading the reply first makes sure the request has been handled before its effect on the
    // model is checked.
    EXPECT_EQ(c.ReadFrame(), k.reply) << k.name;
    emu.model().With([&](RackModel& m) {
      const auto& clk = m.system.clock;
      EXPECT_EQ(clk.set, k.stored) << k.name;
      EXPECT_EQ(clk.updates, k.stored ? 1u : 0u) << k.name;
      if (k.stored) {
        EXPECT_EQ(clk.year, 2024) << k.name;
        EXPECT_EQ(std::vector<int>({clk.month, clk.day, clk.hour, clk.minute, clk.second}),
                  std::vector<int>({3, 5, 14, 7, 9}))
            << k.name;
      }
    });
  }
}

TEST_F(EmulatorTest, RequestSplitAtEveryByteIsReassembled) {
  RawClient c(emu.Port());
  std::size_t sent = 0;
  // The cut runs from 1 to 11 for the 12-byte frame, so both parts hold at least one byte.
  for (std::size_t cut = 1; cut < kClock.size(); ++cut) {
    const std::size_t readsBefore = emu.ReadSizes().size();
    ASSERT_TRUE(c.Send(kClock.data(), cut));
    // The rest follows only once the emulator has read the first part.
    ASSERT_TRUE(emu.WaitForBytesRead(sent + cut, 3000ms)) << "split after byte " << cut;
    ASSERT_TRUE(c.Send(kClock.data() + cut, kClock.size() - cut));
    EXPECT_EQ(c.ReadFrame(), kClockOk) << "split after byte " << cut;
    sent += kClock.size();
    const auto reads = emu.ReadSizes();
    ASSERT_GE(reads.size(), readsBefore + 2) << "split after byte " << cut;
    // Adds up this round's reads until they reach the cut. With a cut after byte 5, reads of 5 and
    // 7 bytes stop at exactly 5, whereas one read of all 12 would give 12 and fail.
    std::size_t first = 0, i = readsBefore;
    while (i < reads.size() && first < cut) first += reads[i++];
    EXPECT_EQ(first, cut) << "no read crosses the cut after byte " << cut;
  }
  // One whole frame per cut, 11 in all, each recorded as if it had arrived in one piece.
  EXPECT_EQ(emu.ReceivedCommand(0x13), std::vector<Bytes>(kClock.size() - 1, kClock));
}

TEST(EmulatorFraming, BadAndMixedInputIsSkippedAndGoodFramesServed) {
  // Holds the end byte 0x03 but no start byte 0x02, so no frame can begin inside it.
  const Bytes junk = {0x55, 0xAA, 0x03, 0x00, 0x7F};
  // The header claims 7 payload bytes but 2 are there. Taken at its word, the frame would swallow
  // the first 6 bytes of the next one and end on 0x07 instead of 0x03, so the search has to go
  // back to the second start byte.
  const Bytes truncated(kClock.begin(), kClock.begin() + 6);
  const Bytes oversized = {0x02, 0x13, 0xE8, 0x03, 0x00, 0x00};  // claims 1000 payload bytes
  struct Case {
    const char* name;
    Bytes stream;
    std::size_t replies;
  };
  // In the last row the stray 0x02 makes the junk bytes 0x55 0xAA look like a length of 43605, far
  // over the limit, so that start has to be given up for the real one.
  const Case cases[] = {
      {"three frames in one write", Concat({kClock, kClock, kClock}), 3},
      {"garbage before and between", Concat({junk, kClock, junk, junk, kClock, junk}), 2},
      {"truncated frame followed by a good one", Concat({truncated, kClock}), 1},
      {"length beyond the frame limit", Concat({oversized, kClock}), 1},
      {"start byte inside garbage", Concat({{0x02, 0x00}, junk, kClock}), 1},
  };
  for (const Case& k : cases) {
    Options o;
    // A limit of 64 leaves room for the 12-byte clock request, while the length 0x03E8 in the
    // oversized header is refused without waiting for 1000 bytes.
    o.maxFrame = 64;
    RackEmulator emu(o);
    std::string err;
    ASSERT_TRUE(emu.Start(&err)) << err;
    RawClient c(emu.Port());
    ASSERT_TRUE(c.Send(k.stream)) << k.name;
    // A final clock marks the end: every reply before it belongs to the stream.
    ASSERT_TRUE(c.Send(ClockRequest(2025, 1, 1, 0, 0, 0))) << k.name;
    const auto frames = c.ReadFrames(k.replies + 1);
    ASSERT_EQ(frames.size(), k.replies + 1) << k.name;
    for (const Bytes& f : frames) EXPECT_EQ(f, kClockOk) << k.name;
    EXPECT_EQ(emu.ReceivedCommand(0x13).size(), k.replies + 1) << k.name;
    EXPECT_EQ(emu.Received().size(), k.replies + 1) << k.name << ": only whole frames recorded";
  }
}

TEST_F(EmulatorTest, IncompleteFrameAtCloseDoesNotDisturbOthers) {
  {
    // The client's destructor closes the connection at the end of this scope, with 7 of the 12
    // bytes sent.
    RawClient c(emu.Port());
    ASSERT_TRUE(c.Send(Bytes(kClock.begin(), kClock.begin() + 7)));
  }
  ASSERT_TRUE(emu.WaitForClients(0, 3000ms));
  RawClient d(emu.Port());
  ASSERT_TRUE(d.Send(kClock));
  EXPECT_EQ(d.ReadFrame(), kClockOk);
  EXPECT_EQ(emu.Received(), std::vector<Bytes>{kClock});
}

TEST_F(EmulatorTest, RecordsEveryFrameByteForByteInArrivalOrder) {
  Bytes p300(300), p2502(2502);
  // Counting up puts the start and end bytes, 0x02 and 0x03, inside the payload as well, so the
  // frame has to be cut by its length and not at the first 0x03.
  for (std::size_t i = 0; i < p300.size(); ++i) p300[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < p2502.size(); ++i) p2502[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes empty = kv::BuildQuery(0xC8);
  const Bytes f300 = kv::BuildFrame(0xC9, p300.data(), p300.size());
  // Commands no rack knows, so none is answered; the largest is as long as a
  // firmware chunk (2,507 bytes).
  const Bytes big = kv::BuildFrame(0xCA, p2502.data(), p2502.size());
  ASSERT_EQ(big.size(), 2507u);

  RawClient a(emu.Port()), b(emu.Port());
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(a.Send(empty));
  // Two connections have no order between them. Waiting for each frame before the other client
  // sends is what fixes the order expected below.
  ASSERT_TRUE(emu.WaitForFrames(0xC8, 1, 3000ms));
  ASSERT_TRUE(b.Send(f300));
  ASSERT_TRUE(emu.WaitForFrames(0xC9, 1, 3000ms));
  ASSERT_TRUE(a.Send(big));
  ASSERT_TRUE(emu.WaitForFrames(0xCA, 1, 3000ms));
  ASSERT_TRUE(b.Send(kClock));
  ASSERT_EQ(b.ReadFrame(), kClockOk);

  EXPECT_EQ(emu.Received(), (std::vector<Bytes>{empty, f300, big, kClock}));
  // Each frame carries its arrival time, in order.
  const auto times = emu.ReceivedTimes();
  ASSERT_EQ(times.size(), 4u);
  EXPECT_GE(times[0], before);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i - 1], times[i]) << i;
  EXPECT_LE(times.back(), std::chrono::steady_clock::now());
  EXPECT_EQ(emu.ReceivedCommand(0xCA), std::vector<Bytes>{big});
  EXPECT_FALSE(emu.WaitForFrames(0xCA, 2, 50ms)) << "a second one was never sent";
  emu.ClearReceived();
  EXPECT_TRUE(emu.Received().empty());
  EXPECT_TRUE(emu.ReceivedTimes().empty());
  // Commands without a handler get no answer: the next frame read is the clock reply.
  ASSERT_TRUE(a.Send(kClock));
  EXPECT_EQ(a.ReadFrame(), kClockOk);
  // Client a also sent the empty and the large frame, so a stream holding nothing but the clock
  // reply shows that neither was answered.
  EXPECT_EQ(a.raw(), kClockOk);
}

TEST_F(EmulatorTest, PushReachesEveryClientAndEchoesAreNotAnswered) {
  // The handler makes 0xC8 a command that is normally answered, so silence after the pushed 0xC8
  // frame comes back can be put down to its being an echo.
  emu.SetHandler(0xC8, [](RackModel&, const kv::FrameView& req, std::vector<Bytes>& r) {
    rackemu::Reply(req, r, {0xAB});
  });
  const Bytes alarm = rackemu::BuildAlarmReport(2, 0x31);
  EXPECT_EQ(alarm, (Bytes{0x02, 0x20, 0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x31, 0x03}));
  const Bytes unknown = kv::FrameBuilder(0xC8).U8(1).U8(2).Finish();
  RawClient a(emu.Port()), b(emu.Port());
  // A connect can succeed before the emulator has accepted the connection, so the pushes wait
  // until both clients are counted; a client not yet known could miss them.
  ASSERT_TRUE(emu.WaitForClients(2, 3000ms));
  emu.Push(alarm);
  emu.Push(unknown);
  for (RawClient* c : {&a, &b}) EXPECT_EQ(c->ReadFrames(2), (std::vector<Bytes>{alarm, unknown}));

  // a hands both back as the library does, then asks 0xC8 for real.
  const Bytes request = kv::BuildQuery(0xC8);
  ASSERT_TRUE(a.Send(Concat({alarm, unknown, request, kClock})));
  // Four frames go in and two replies come out, for the real 0xC8 query and the clock. The echoes
  // get none, though they are recorded like the others.
  EXPECT_EQ(a.ReadFrames(2), (std::vector<Bytes>{{0x02, 0xC8, 0x01, 0x00, 0xAB, 0x03}, kClockOk}));
  EXPECT_EQ(emu.Received(), (std::vector<Bytes>{alarm, unknown, request, kClock}));
  // An echo is taken once: the same frame sent again is a request.
  ASSERT_TRUE(a.Send(unknown));
  // The first echo used up the pushed frame, so identical bytes now reach the handler.
  EXPECT_EQ(a.ReadFrame(), (Bytes{0x02, 0xC8, 0x01, 0x00, 0xAB, 0x03}));

  // Claims 5 payload bytes and carries one. PushRaw sends it as it stands, and ReadSome fetches it
  // because it does not form a whole frame.
  const Bytes raw = {0x02, 0x20, 0x05, 0x00, 0x01};
  emu.PushRaw(raw);
  EXPECT_EQ(b.ReadSome(3000ms), raw);
}

TEST_F(EmulatorTest, SplitRepliesArriveInSeveralSegments) {
  emu.faults().splitReplies = true;
  RawClient c(emu.Port());
  ASSERT_TRUE(c.Send(kClock));
  EXPECT_EQ(c.ReadFrame(), kClockOk);
  EXPECT_EQ(c.raw(), kClockOk);
  // Start byte, the rest of the header, the payload, the end byte.
  EXPECT_EQ(emu.WriteSizes(), (std::vector<std::size_t>{1, 3, 1, 1}));
  // The next check lists the writes of the second reply alone, so this call has to clear the write
  // sizes along with the received frames.
  emu.ClearReceived();
  emu.SetHandler(0xC8, [](RackModel&, const kv::FrameView& req, std::vector<Bytes>& r) {
    rackemu::Reply(req, r, Bytes(10, 0x11));
  });
  ASSERT_TRUE(c.Send(kv::BuildQuery(0xC8)));
  EXPECT_EQ(c.ReadFrame().size(), 15u);
  // A payload of 10 bytes goes out as 5 and 5, which makes 15 bytes with the header and end byte;
  // the one-byte payload above stayed whole.
  EXPECT_EQ(emu.WriteSizes(), (std::vector<std::size_t>{1, 3, 5, 5, 1})) << "payload in two halves";
}

TEST_F(EmulatorTest, CoalescedRepliesArriveInOneWrite) {
  // Registering the handler as Counted marks its replies as a series, one per result.
  emu.SetHandler(0x0A, ThreeResults, ReplyKind::Counted);
  emu.faults().coalesceReplies = true;
  RawClient c(emu.Port());
  ASSERT_TRUE(c.Send(kv::BuildQuery(0x0A)));
  EXPECT_EQ(c.ReadFrames(3).size(), 3u);
  // Each reply has 4 payload bytes and 5 bytes of framing, so the single write is 27 bytes long.
  EXPECT_EQ(emu.WriteSizes(), std::vector<std::size_t>{3 * 9u}) << "all three replies in one write";
}

TEST_F(EmulatorTest, GarbageBetweenRepliesHasNoStartByte) {
  emu.SetHandler(0x0A, ThreeResults, ReplyKind::Counted);
  emu.faults().garbageBetween = true;
  // A 0x02 in the garbage could open a false frame in the client's reassembler and upset both the
  // frames and the skipped count below.
  ASSERT_EQ(std::count(rackemu::kGarbage.begin(), rackemu::kGarbage.end(), 0x02), 0);
  RawClient c(emu.Port());
  ASSERT_TRUE(c.Send(kv::BuildQuery(0x0A)));
  const auto frames = c.ReadFrames(3);
  ASSERT_EQ(frames.size(), 3u);
  for (std::uint8_t slot = 0; slot < 3; ++slot)
    EXPECT_EQ(frames[slot], (Bytes{0x02, 0x0A, 0x04, 0x00, slot, 1, 0, 0, 0x03}));
  // Three runs for three replies: one goes out ahead of each reply, including the first, as the
  // next check confirms.
  EXPECT_EQ(c.skipped(), 3 * rackemu::kGarbage.size());
  EXPECT_TRUE(std::equal(rackemu::kGarbage.begin(), rackemu::kGarbage.end(), c.raw().begin()));
}

TEST_F(EmulatorTest, DelayHoldsTheReply) {
  emu.faults().delayMs = 150;
  RawClient c(emu.Port());
  // Taken before the send, so the measured time covers the whole delay. There is no upper bound
  // here, which keeps a slow machine from failing the test.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(c.Send(kClock));
  EXPECT_EQ(c.ReadFrame(), kClockOk);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 150ms);
}

TEST_F(EmulatorTest, WithheldCommandIsRecordedButNeverAnswered) {
  emu.SetHandler(0x21, [](RackModel&, const kv::FrameView& req, std::vector<Bytes>& r) {
    rackemu::Reply(req, r, {0x21});
  });
  emu.faults().Withhold(0x13, true);
  EXPECT_TRUE(emu.faults().Withheld(0x13));
  EXPECT_FALSE(emu.faults().Withheld(0x21));
  RawClient c(emu.Port());
  // The clock request goes first in the same write, so a first reply with command 0x21 shows that
  // the clock was passed over and not merely late.
  ASSERT_TRUE(c.Send(Concat({kClock, kv::BuildQuery(0x21)})));
  EXPECT_EQ(c.ReadFrame()[1], 0x21) << "the clock request must not be answered";
  EXPECT_EQ(emu.ReceivedCommand(0x13).size(), 1u);
  emu.faults().Withhold(0x13, false);
  ASSERT_TRUE(c.Send(kClock));
  EXPECT_EQ(c.ReadFrame(), kClockOk);
}

TEST_F(EmulatorTest, CountFaultsChangeOnlyCountedReplies) {
  emu.SetHandler(0x0A, ThreeResults, ReplyKind::Counted);
  struct Case {
    const char* name;
    int delta;
    bool duplicate;
    std::vector<int> slots;  // slot byte of each reply, in order
  };
  // A negative delta drops replies from the end and stops at none, a positive one repeats the last
  // reply, and the duplicate fault repeats the first.
  const Case cases[] = {
      {"as handled", 0, false, {0, 1, 2}},
      {"one fewer", -1, false, {0, 1}},
      {"more fewer than there are", -5, false, {}},
      {"two extra", 2, false, {0, 1, 2, 2, 2}},
      {"duplicate", 0, true, {0, 0, 1, 2}},
  };
  RawClient c(emu.Port());
  for (const Case& k : cases) {
    emu.faults().countDelta = k.delta;
    emu.faults().duplicateResults = k.duplicate;
    // The clock request marks the end of the counted replies. It gets its one reply under all of
    // these faults, so the case with no results still has a frame to wait for.
    ASSERT_TRUE(c.Send(Concat({kv::BuildQuery(0x0A), kClock})));
    const auto frames = c.ReadFrames(k.slots.size() + 1);
    ASSERT_EQ(frames.size(), k.slots.size() + 1) << k.name;
    std::vector<int> slots;
    // Stops one short of the end to leave out the clock reply; index 4 is the slot byte.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) slots.push_back(frames[i][4]);
    EXPECT_EQ(slots, k.slots) << k.name;
    EXPECT_EQ(frames.back(), kClockOk) << k.name << ": single replies keep their count";
  }
}

TEST_F(EmulatorTest, CloseOnNextRequestDropsTheConnectionOnce) {
  emu.faults().closeOnNextRequest = true;
  RawClient a(emu.Port());
  ASSERT_TRUE(a.Send(kClock));
  EXPECT_TRUE(a.WaitForEof());
  EXPECT_TRUE(a.raw().empty()) << "no reply before the close";
  EXPECT_EQ(emu.ReceivedCommand(0x13).size(), 1u);
  // The fault resets itself when it strikes, which is why the second client is served without the
  // test clearing it.
  EXPECT_FALSE(emu.faults().closeOnNextRequest);
  RawClient b(emu.Port());
  ASSERT_TRUE(b.Send(kClock));
  EXPECT_EQ(b.ReadFrame(), kClockOk);
}

TEST_F(EmulatorTest, SeveralClientsAreServedAtOnce) {
  constexpr int kClients = 4, kRequests = 25;
  std::vector<RawClient*> clients;
  std::vector<std::unique_ptr<RawClient>> owned;
  for (int i = 0; i < kClients; ++i) owned.push_back(std::make_unique<RawClient>(emu.Port()));
  ASSERT_TRUE(emu.WaitForClients(kClients, 3000ms));
  EXPECT_EQ(emu.ClientCount(), static_cast<std::size_t>(kClients));
  std::vector<int> answered(kClients, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is shared by
    // reference and outlives the threads, which are joined below; each thread writes its own
    // element of answered, so no lock is needed.
    threads.emplace_back([&, i] {
      for (int r = 0; r < kRequests; ++r) {
        if (!owned[i]->Send(ClockRequest(2024, 1, 1, static_cast<std::uint8_t>(i), 0,
                                         static_cast<std::uint8_t>(r))))
          return;
        if (owned[i]->ReadFrame() == kClockOk) ++answered[i];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(answered[i], kRequests) << "client " << i;
  // 4 clients with 25 requests each make 100 frames, and the model must count as many updates, so
  // none may be lost when sessions run side by side.
  EXPECT_EQ(emu.ReceivedCommand(0x13).size(), static_cast<std::size_t>(kClients * kRequests));
  emu.model().With([&](RackModel& m) {
    EXPECT_EQ(m.system.clock.updates, static_cast<std::size_t>(kClients * kRequests));
  });
}

TEST_F(EmulatorTest, CloseClientsDropsEveryConnection) {
  RawClient a(emu.Port()), b(emu.Port());
  ASSERT_TRUE(emu.WaitForClients(2, 3000ms));
  emu.faults().delayMs = 10000;  // a reply being held must not hold up the close
  ASSERT_TRUE(a.Send(kClock));
  // Once the request is recorded its reply is due but held back for 10 seconds, so the close below
  // meets a session that is waiting.
  ASSERT_TRUE(emu.WaitForFrames(0x13, 1, 3000ms));
  const auto t0 = std::chrono::steady_clock::now();
  emu.CloseClients();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
  EXPECT_EQ(emu.ClientCount(), 0u);
  EXPECT_TRUE(a.WaitForEof());
  EXPECT_TRUE(b.WaitForEof());
  EXPECT_TRUE(a.raw().empty());
  // With the long delay still set, the next reply would come after ReadFrame's 3-second time-out.
  emu.faults().delayMs = 0;
  RawClient c(emu.Port());
  ASSERT_TRUE(c.Send(kClock));
  EXPECT_EQ(c.ReadFrame(), kClockOk);
}

TEST(EmulatorLifecycle, StopEndsSessionsPromptlyAndPortCanBeReused) {
  RackEmulator emu;
  ASSERT_TRUE(emu.Start());
  RawClient a(emu.Port());
  ASSERT_TRUE(emu.WaitForClients(1, 3000ms));
  emu.faults().delayMs = 10000;
  ASSERT_TRUE(a.Send(kClock));
  ASSERT_TRUE(emu.WaitForFrames(0x13, 1, 3000ms));
  const auto t0 = std::chrono::steady_clock::now();
  emu.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
  EXPECT_TRUE(a.WaitForEof());
  emu.Stop();  // twice is harmless

  Options o;
  // The stopped emulator still reports the port it had, and the new one must be able to bind it
  // straight away.
  o.port = emu.Port();
  RackEmulator again(o);
  std::string err;
  ASSERT_TRUE(again.Start(&err)) << err;
  // The second emulator is still running on that port, so a third one asking for it must fail to
  // start and say why.
  RackEmulator clash(o);
  EXPECT_FALSE(clash.Start(&err));
  EXPECT_NE(err.find("cannot bind"), std::string::npos) << err;
}

TEST(EmulatorForcedDisconnect, ConnectionOnTheControlPortDropsTheRacksClients) {
  Options o;
  o.forcedDisconnect = true;
  // Port 0 lets the system pick a free port, so the real number has to be read back from
  // ForcedDisconnectPort.
  o.forcedDisconnectPort = 0;
  RackEmulator emu(o);
  std::string err;
  ASSERT_TRUE(emu.Start(&err)) << err;
  ASSERT_NE(emu.ForcedDisconnectPort(), 0);
  RawClient client(emu.Port());
  ASSERT_TRUE(emu.WaitForClients(1, 3000ms));
  {
    // Connecting is enough to trigger the disconnect; the control client sends nothing.
    RawClient control(emu.ForcedDisconnectPort());
    ASSERT_TRUE(control.Connected());
    EXPECT_TRUE(client.WaitForEof());
  }
  EXPECT_EQ(emu.ForcedDisconnects(), 1u);
  EXPECT_TRUE(emu.WaitForClients(0, 3000ms));
}

}  // namespace
}  // namespace rackemu_test
