// Frames, text splitting, reassembly, reply slots, dispatch and the
// connection functions on unknown handles: no sockets here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "alarm_state.h"
#include "clock.h"
#include "connection.h"
#include "core_test_util.h"
#include "dispatch.h"
#include "frame.h"
#include <kvdevice.h>
#include "registry.h"
#include "replies.h"
#include "request.h"
#include "simulation_api.h"

using kv::Bytes;
using namespace std::chrono_literals;

namespace {

// Drives the device library's wire and reply layers inside the process: frames are built, cut into
// arbitrary reads, reassembled, then routed by command into the reply slots, whose contents are
// checked. Most reply tests follow one order: Reset a slot, which sets what it expects and clears
// old results, then Set it or dispatch a frame, then read it through Wait, Snapshot or Value.
// Slots stay at 0xFF or not ready until something arrives, so a missing reply can be told from a
// zero one. Tests that let a wait run out shorten the global wait limit for their scope with
// ShortWait.
Bytes Frame(std::uint8_t cmd, const Bytes& payload) { return kv::BuildFrame(cmd, payload.data(), payload.size()); }

using coretest::ShortWait;
using coretest::Timed;

}  // namespace

// ---- frames and text ------------------------------------------------------

TEST(Frames, ByteExact) {
  // The smallest frame is five bytes: start 0x02, command, a two-byte payload length with the low
  // byte first, no payload, end 0x03.
  EXPECT_EQ(kv::BuildQuery(0x21), (Bytes{0x02, 0x21, 0x00, 0x00, 0x03}));

  // 300 is 0x012C, so the length bytes are 0x2C then 0x01; a length above 255 shows both bytes and
  // their order. The temporary payload lives until the full expression ends, long enough for
  // BuildFrame to read it.
  const Bytes big = kv::BuildFrame(0x41, Bytes(300, 0xAB).data(), 300);
  ASSERT_EQ(big.size(), 305u);
  EXPECT_EQ(big[2], 0x2C);
  EXPECT_EQ(big[3], 0x01);
  EXPECT_EQ(big.back(), 0x03);

  // std::tm counts years from 1900 and months from 0, while the frame carries the real numbers:
  // 2024 is 0x07E8, sent as E8 07, and tm_mon 2 goes out as 03. Year, month, day, hour, minute and
  // second make the seven payload bytes.
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  EXPECT_EQ(kv::BuildClockFrame(t),
            (Bytes{0x02, 0x13, 0x07, 0x00, 0xE8, 0x07, 0x03, 0x05, 0x0E, 0x07, 0x09, 0x03}));
}

// n delimiters give n + 1 pieces, with empty ones kept, so a trailing delimiter yields a last
// empty piece and an empty text yields one empty piece.
TEST(Frames, SplitText) {
  struct Case {
    const char* text;
    char delim;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"a.b.c.d", '.', {"a", "b", "c", "d"}},
      {"1,2;", ';', {"1,2", ""}},
      {"a,b,", ',', {"a", "b", ""}},
      {"", ',', {""}},
      {"a,,b", ',', {"a", "", "b"}},
      {"abc", ',', {"abc"}},
  };
  for (const Case& c : cases) {
    // The entry already in the vector proves that SplitText appends to its output and does not
    // clear it; a caller reusing a vector must empty it first.
    std::vector<std::string> out{"kept"};
    kv::SplitText(c.text, c.delim, out);
    std::vector<std::string> want{"kept"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(out, want) << "text '" << c.text << "'";
  }
}

// ---- reassembly -----------------------------------------------------------

namespace {

// One reassembler takes all the reads, so a frame begun in one read can end in a later one. Each
// frame's bytes are copied inside the callback, and the result does not depend on how long the
// view stays valid.
std::vector<Bytes> FeedAll(const std::vector<Bytes>& reads) {
  kv::FrameReassembler r;
  std::vector<Bytes> got;
  for (const Bytes& b : reads)
    r.Feed(b.data(), b.size(), [&](const kv::FrameView& f) { got.emplace_back(f.data, f.data + f.size); });
  return got;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

// The frames that come out must depend on the byte stream alone, not on how the reads cut it. Each
// stream is therefore fed whole, byte by byte and split in two at each inner position, with the
// same result wanted.
TEST(Reassembler, StreamCases) {
  const Bytes f1 = Frame(0x13, {0x00});
  const Bytes f2 = Frame(0x0A, {0x01, 0x02, 0x00, 0x05});
  const Bytes f3 = Frame(0x20, Bytes(40, 0x11));
  // Five bytes of each frame are not payload, so a payload of the maximum less 5 gives a frame of
  // exactly the maximum size, and one of the maximum less 4 is a byte too long. The filler 0x44 is
  // no start byte, so the search after a refused frame does not stop inside its payload.
  const Bytes maxFrame = Frame(0x08, Bytes(kv::kMaxReceivedFrame - 5, 0x44));
  const Bytes tooBig = Frame(0x08, Bytes(kv::kMaxReceivedFrame - 4, 0x44));
  const Bytes junk{0xFF, 0x00, 0x13, 0x55};

  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Bytes> want;
  };
  // In "false header waiting for bytes" the length 0x0040 announces 64 payload bytes, a 69-byte
  // frame, but the stream ends after 19. f1 and f2 must still come out, so an incomplete candidate
  // must not hold back whole frames behind it. In "wrong end byte" the length 2 puts the end byte
  // at index 6, where 0xCC stands; the search then goes on and finds f1.
  const Case cases[] = {
      {"one frame", f1, {f1}},
      {"coalesced", Cat({f1, f2, f3}), {f1, f2, f3}},
      {"garbage before and between", Cat({junk, f1, junk, f2}), {f1, f2}},
      {"start byte with an impossible length", Cat({{0x02, 0x01, 0xFF, 0xFF}, f1}), {f1}},
      {"oversized length field", Cat({{0x02, 0x09, 0xC4, 0x09, 0x00}, f2}), {f2}},
      {"wrong end byte", Cat({{0x02, 0x01, 0x02, 0x00, 0xAA, 0xBB, 0xCC}, f1}), {f1}},
      {"false header waiting for bytes", Cat({{0x02, 0x05, 0x40, 0x00}, f1, f2}), {f1, f2}},
      {"maximum-size frame", Cat({maxFrame, f1}), {maxFrame, f1}},
      {"one byte over the maximum", Cat({tooBig, f1}), {f1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FeedAll({c.stream}), c.want) << c.name << ", one read";
    std::vector<Bytes> bytes;
    for (std::uint8_t b : c.stream) bytes.push_back({b});
    EXPECT_EQ(FeedAll(bytes), c.want) << c.name << ", byte by byte";
    // Cuts at 0 and at the full size would only add an empty read to the one-read case. ASSERT
    // stops at the first bad cut, so a broken long stream does not report a failure for each of
    // its positions.
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
      const Bytes a(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(cut));
      const Bytes b(c.stream.begin() + static_cast<std::ptrdiff_t>(cut), c.stream.end());
      ASSERT_EQ(FeedAll({a, b}), c.want) << c.name << ", split at byte " << cut;
    }
  }
}

// ---- reply slots ----------------------------------------------------------

TEST(ReplySlots, CountedWaitReturnsWhatArrived) {
  ShortWait wait(150ms);
  kv::ChannelResultSlot slot(2, 16);
  // Three results are expected and two come, so Wait runs to the 150 ms limit and returns the
  // count it has. The buffer holds two channels for each of eight slots, at index slot * 2 +
  // channel.
  slot.Reset(3);
  EXPECT_TRUE(slot.Set(0, 0, 0x00));
  EXPECT_TRUE(slot.Set(0, 1, 0x01));
  std::uint8_t out[16];
  EXPECT_EQ(slot.Wait(out), 2);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0x01);
  EXPECT_EQ(out[2], 0xFF) << "the missing third result stays 0xFF";

  slot.Reset(0);
  // The 100 ms bound lies below the 150 ms limit, so a wait that ran out would fail here even
  // though it also returned 0.
  EXPECT_LT(Timed([&] { EXPECT_EQ(slot.Wait(out), 0); }), 100ms) << "expected 0 is ready at once";
}

TEST(ReplySlots, OutOfRangeResultsAreDropped) {
  // Set takes slot and channel counted from 0. Channel bytes in replies count from 1, so a byte of
  // 0 arrives here as -1 and must be refused, not used as an index.
  kv::ChannelResultSlot two(2, 0);
  two.Reset(16);
  EXPECT_FALSE(two.Set(8, 0, 1)) << "slot 8";
  EXPECT_FALSE(two.Set(-1, 0, 1)) << "slot -1";
  EXPECT_FALSE(two.Set(0, 2, 1)) << "third channel of a two-channel card";
  EXPECT_FALSE(two.Set(0, -1, 1)) << "channel byte 0";
  EXPECT_EQ(two.Received(), 0);

  kv::ChannelResultSlot three(3, 0);
  three.Reset(1);
  EXPECT_TRUE(three.Set(7, 2, 9));
  // The last place of a three-channel card: slot 7 * 3 + channel 2 = 23.
  EXPECT_EQ(three.Snapshot()[23], 9);

  ShortWait wait(50ms);
  kv::SlotResultListSlot list;
  list.Reset(10);
  for (int i = 0; i < 10; ++i) list.Set(static_cast<std::uint8_t>(i), 100u + i);
  // Each item takes five bytes, a slot byte and a 32-bit value with its low byte first. The buffer
  // has room for a ninth item filled with 0xEE, so a write past the eighth shows up in the test
  // and not as memory damage.
  std::uint8_t out[8 * 5 + 5] = {};
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(list.Wait(out), 8) << "a ninth item has no room";
  EXPECT_EQ(out[7 * 5], 7);
  EXPECT_EQ(kv::ReadU32(out + 7 * 5 + 1), 107u);
  EXPECT_EQ(out[8 * 5], 0xEE) << "nothing written past eight items";
}

// Slots differ in how they hand out a reply: the clock slot returns the reply byte itself,
// sign-extended, while the radio slot returns a status and stores the value through the pointer.
// What a timeout returns differs too, so callers cannot use one check for both clock and
// powerWarning.
TEST(ReplySlots, ValueKinds) {
  ShortWait wait(50ms);
  kv::ReplyStore store;
  const std::uint8_t ff = 0xFF, fd = 0xFD;
  store.clock.Reset();
  store.clock.Set(&ff, 1);
  EXPECT_EQ(store.clock.Wait(), -1) << "signed byte 0xFF";
  store.clock.Reset();
  store.clock.Set(&fd, 1);
  EXPECT_EQ(store.clock.Wait(), -3) << "signed byte 0xFD";
  store.clock.Reset();
  EXPECT_EQ(store.clock.Wait(), kv::kNoReply) << "nothing arrived";

  store.powerWarning.Reset();
  EXPECT_EQ(store.powerWarning.Wait(), -1) << "warning word times out with -1";

  const std::uint8_t five = 5;
  std::int32_t v = 0;
  store.radio.Reset();
  store.radio.Set(&five, 1);
  EXPECT_EQ(store.radio.Wait(&v), 0);
  EXPECT_EQ(v, 1) << "radio byte stored as 1 when nonzero";
}

TEST(ReplySlots, ReadinessRules) {
  ShortWait wait(100ms);
  kv::ReplyStore store;

  // The status is the second byte. A rejected reply leaves the slot waiting, and a later accepted
  // one completes it without another Reset; Wait then returns the status 5 and copies out the
  // eight bytes.
  const std::uint8_t rejected[8] = {0, 0x80};
  store.hvCurCalibration.Reset();
  store.hvCurCalibration.Set(rejected, 8);
  EXPECT_EQ(store.hvCurCalibration.Wait(nullptr), kv::kNoReply) << "status byte 0x80 never ready";
  const std::uint8_t accepted[8] = {0, 0x05, 0, 0, 1, 2, 3, 4};
  store.hvCurCalibration.Set(accepted, 8);
  std::uint8_t out8[8];
  EXPECT_EQ(store.hvCurCalibration.Wait(out8), 5);
  EXPECT_EQ(out8[4], 1);

  // 102 bytes is one calibration record: a 3-byte head and three entries of 33 bytes. The same
  // empty list counts as no reply for powerCalibration but as a valid result of 0 for analogInput.
  const std::uint8_t item[102] = {};
  store.powerCalibration.Reset();
  store.powerCalibration.Set(0, item, sizeof item);
  EXPECT_EQ(store.powerCalibration.Wait(nullptr, 8), kv::kNoReply) << "count 0 is not a reply";

  store.analogInput.Reset();
  store.analogInput.Set(0, item, sizeof item);
  EXPECT_EQ(store.analogInput.Wait(nullptr, 8), 0) << "analog input gives 0, not -3";
}

// The count in a reply is only a claim. It is limited by the slot's capacity, by the bytes there
// are and, in Wait, by the caller's room; a negative count byte becomes 0.
TEST(ReplySlots, ListCountsAreCheckedAgainstTheSlot) {
  kv::ReplyStore store;
  std::vector<std::uint8_t> items(2400, 0x5A);

  store.chargeVoltage.Reset();
  store.chargeVoltage.Set(200, items.data(), items.size());
  EXPECT_EQ(store.chargeVoltage.Count(), 8) << "fixed capacity 8";

  store.relayRead.Reset();
  store.relayRead.Set(static_cast<std::int8_t>(0x90), items.data(), items.size());
  EXPECT_EQ(store.relayRead.Count(), 0) << "negative count byte";

  store.resistanceRead.Reset();
  store.resistanceRead.Set(127, items.data(), items.size());
  EXPECT_EQ(store.resistanceRead.Count(), 11) << "only items within the frame buffer";

  // The caller's room bounds the copy.
  store.relayRead.Set(5, items.data(), items.size());
  // Room for three 33-byte items and one guard byte: of the five items stored three are copied,
  // and byte 99 must still be 0xEE.
  std::vector<std::uint8_t> out(3 * 33 + 1, 0xEE);
  EXPECT_EQ(store.relayRead.Wait(out.data(), 3), 3);
  EXPECT_EQ(out.back(), 0xEE);

  // A second reply replaces the first one's items.
  store.hvFormatRead.Set(3, items.data(), items.size());
  // The first reply stored three items of 29 bytes. Afterwards the snapshot must be exactly the
  // new 29 bytes, with no old items left behind them.
  const std::uint8_t one[29] = {0x77};
  store.hvFormatRead.Set(1, one, sizeof one);
  EXPECT_EQ(store.hvFormatRead.Snapshot(), Bytes(one, one + 29));
}

TEST(ReplySlots, WaitReturnsAsSoonAsSetAndAbortReleases) {
  kv::ValueSlot slot({kv::ValueSlot::Kind::kI8, 255});
  // Reset has to come before the thread starts; after it, it could wipe a result already set. The
  // wait limit is not shortened here, so a missed wake-up would overrun the one-second bound.
  slot.Reset();
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    const std::uint8_t b = 7;
    slot.Set(&b, 1);
  });
  int result = 0;
  EXPECT_LT(Timed([&] { result = slot.Wait(); }), 1000ms);
  EXPECT_EQ(result, 7);
  setter.join();

  // Abort ends a wait early with the same value as a timeout, so the caller cannot tell the two
  // apart by the result. The join keeps the slot alive until the thread has finished with it.
  slot.Reset();
  std::thread aborter([&] {
    std::this_thread::sleep_for(20ms);
    slot.Abort();
  });
  EXPECT_LT(Timed([&] { result = slot.Wait(); }), 1000ms);
  EXPECT_EQ(result, kv::kNoReply);
  aborter.join();
}

TEST(ReplySlots, StoreLayout) {
  kv::ReplyStore store;
  EXPECT_EQ(store.SlotCount(), 59u);
  EXPECT_EQ(store.version.size(), 465u);
  // Expected counts before any Reset: 16 is eight slots of two channels, 24 is eight slots of
  // three. powerMode starts at 0, so its request must set the count itself.
  EXPECT_EQ(store.powerOnOff.Expected(), 16);
  EXPECT_EQ(store.hvOnOff.Expected(), 24);
  EXPECT_EQ(store.powerMode.Expected(), 0);
  // ResetWith presets the leading bytes and leaves the rest at 0xFF, so the slot number is known
  // even when no reply comes.
  store.cardSn.ResetWith(Bytes{3}.data(), 1);
  EXPECT_EQ(store.cardSn.Snapshot(), (Bytes{3, 0xFF}));
  store.totalVolInfo.Reset();
  EXPECT_EQ(store.totalVolInfo.Snapshot(), Bytes(20, 0xFF));
}

// ---- dispatch -------------------------------------------------------------

namespace {

// The callback's signature has no context argument, so the frames it gets are kept in a global,
// which SetUp empties for each test.
std::vector<Bytes> g_callbackFrames;
void RecordCallback(unsigned char* frame, int length) { g_callbackFrames.emplace_back(frame, frame + length); }

}  // namespace

// Frames go straight to DispatchFrame, past the reassembler and on the test's own thread, so a
// slot can be read right after Feed without waiting.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    g_callbackFrames.clear();
    conn.SetCallback(RecordCallback);
  }
  void Feed(const Bytes& f) { conn.DispatchFrame(f.data(), f.size()); }
  kv::DeviceConnection conn;  // unconnected: the echo is refused, the rest runs
  // Refers into conn and is initialised from it, so it must stay declared after conn.
  kv::ReplyStore& r = conn.replies();
};

// The mask's high half is the slot and its low bits name the channels. Command 12 uses bit 0 for
// channel 0 and bit 2 for channel 1: 0x35 is slot 3 with bits 0 and 2, so indexes 3 * 2 + 0 and 3
// * 2 + 1. Command 144 uses bits 0 to 2 in turn: 0x72 is slot 7, bit 1, so index 7 * 3 + 1 = 22.
TEST_F(Dispatch, ChannelMaskReplies) {
  struct Case {
    std::uint8_t cmd, mask;
    int count;
    std::vector<int> indexes;
  };
  const Case cases[] = {
      {12, 0x35, 2, {6, 7}},  // slot 3, channels 0 and 1
      {12, 0x34, 1, {7}},     // slot 3, channel 1
      {12, 0x30, 0, {}},
      {144, 0x27, 3, {6, 7, 8}},  // slot 2, channels 0..2
      {144, 0x72, 1, {22}},       // slot 7, channel 1
  };
  for (const Case& c : cases) {
    kv::ChannelResultSlot& slot = c.cmd == 12 ? r.powerMode : r.hvMode;
    // Puts the places back to 0xFF; without it, the results of the case before would still stand
    // in the same slot.
    slot.Reset(8);
    Feed(Frame(c.cmd, {c.mask, 0x00}));
    EXPECT_EQ(slot.Received(), c.count) << "cmd " << int(c.cmd) << " mask " << int(c.mask);
    const Bytes s = slot.Snapshot();
    for (std::size_t i = 0; i < s.size(); ++i) {
      const bool want = std::find(c.indexes.begin(), c.indexes.end(), static_cast<int>(i)) != c.indexes.end();
      EXPECT_EQ(s[i], want ? 0x00 : 0xFF) << "cmd " << int(c.cmd) << " mask " << int(c.mask) << " index " << i;
    }
  }
}

TEST_F(Dispatch, PerChannelAndSlotResults) {
  r.powerOnOff.Reset(2);
  // The payload is slot from 0, channel from 1, a byte not checked here, then the result. Slot 2,
  // channel byte 2 lands at 2 * 2 + 1 = 5.
  Feed(Frame(10, {2, 2, 0, 0x01}));   // slot 2, channel B
  Feed(Frame(10, {9, 1, 0, 0x01}));   // slot 9: out of range
  Feed(Frame(10, {1, 0, 0, 0x01}));   // channel byte 0: out of range
  EXPECT_EQ(r.powerOnOff.Received(), 1);
  EXPECT_EQ(r.powerOnOff.Snapshot()[5], 0x01);

  r.digitalSet.Reset(1);
  Feed(Frame(21, {4, 0x78, 0x56, 0x34, 0x12}));
  std::uint8_t out[5];
  ASSERT_EQ(r.digitalSet.Wait(out), 1);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(kv::ReadU32(out + 1), 0x12345678u);
}

// The value sits eight bytes into the payload, low byte first. The 0xFF bytes behind it in the
// second frame show that the upper half of a four-byte value is dropped.
TEST_F(Dispatch, SharedSlotAndValueOffset) {
  Feed(Frame(15, {0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12}));
  EXPECT_EQ(r.enable.Value(), 0x1234);
  Feed(Frame(150, {0, 0, 0, 0, 0, 0, 0, 0, 0x21, 0x43, 0xFF, 0xFF}));
  EXPECT_EQ(r.enable.Value(), 0x4321) << "150 fills the slot of 15, low 16 bits";
}

TEST_F(Dispatch, ShortFramesReadZeros) {
  // This slot keeps the frame as it came, with head and end byte, in a fixed 293 bytes; what a
  // shorter frame does not fill reads as zero.
  const Bytes f = Frame(9, {0xAA, 0xBB, 0xCC, 0xDD});  // 9 bytes
  Feed(f);
  Bytes want(293, 0);
  std::copy(f.begin(), f.end(), want.begin());
  EXPECT_EQ(r.powerMonitor.Snapshot(), want);
}

// Bytes behind a short reply's payload (its end byte, then the zeroed buffer)
// are never read as data: not as a value, not as list items.
TEST_F(Dispatch, ShortRepliesAreReadOnlyAsFarAsTheirPayload) {
  Feed(Frame(23, {0x05}));  // warning value of one byte, field of four
  EXPECT_EQ(r.powerWarning.Value(), 0x05) << "the end byte 0x03 is not the value's second byte";

  r.relayRead.Reset();
  Bytes announced{5};  // five 33-byte items announced, two carried
  announced.resize(1 + 2 * 33, 0x44);
  Feed(Frame(38, announced));
  EXPECT_EQ(r.relayRead.Count(), 2);
}

// The 0x27 slot holds DigitCardFormat records (slot, count 8, items), the
// layout the JSON parser stores too, not the reply's raw 92-byte blocks.
TEST_F(Dispatch, DigitalConfigurationSlotHoldsRecords) {
  // Each block in the reply is 92 bytes: a slot, 88 channel bytes and three bytes that are
  // dropped. Behind the leading count byte, block b starts at 1 + b * 92 and its channel bytes at
  // 2 + b * 92. The b * 0x40 gives the blocks different contents, so a wrong stride is caught.
  Bytes payload{2};
  for (std::uint8_t b = 0; b < 2; ++b) {
    payload.push_back(static_cast<std::uint8_t>(5 + b));  // slot
    for (int i = 0; i < 88; ++i) payload.push_back(static_cast<std::uint8_t>(0x10 + b * 0x40 + i % 11));
    payload.insert(payload.end(), {0xEE, 0xEE, 0xEE});  // not kept
  }
  Feed(Frame(39, payload));
  const Bytes s = r.digitalConfigRead.Snapshot();
  ASSERT_EQ(s.size(), 2 * sizeof(DigitCardFormat));
  for (std::size_t b = 0; b < 2; ++b) {
    const std::uint8_t* rec = s.data() + b * sizeof(DigitCardFormat);
    EXPECT_EQ(rec[0], 5 + b) << "record " << b << ": slot";
    EXPECT_EQ(rec[1], 8) << "record " << b << ": count";
    EXPECT_EQ(Bytes(rec + 2, rec + 90), Bytes(payload.begin() + 2 + b * 92, payload.begin() + 90 + b * 92))
        << "record " << b << ": the 88 channel bytes";
  }
}

// Replies cut short before their result byte: the result reads 0, not the
// frame's end byte (0x03).
TEST_F(Dispatch, ShortRepliesNeverTakeTheEndByteAsResult) {
  r.digitalSet.Reset(1);
  Feed(Frame(21, {0x02}));  // slot byte only
  std::uint8_t items[5 * 8] = {};
  ASSERT_EQ(r.digitalSet.Wait(items), 1);
  EXPECT_EQ(items[0], 0x02);
  EXPECT_EQ(kv::ReadU32(items + 1), 0u) << "SlotResult of a reply without its result word";

  r.simulationOnOff.Reset(1);
  Feed(Frame(192, {0x01, 0x01, 0x00}));  // slot 1, channel 1, no result byte
  // Index 2 is slot 1, first channel, on a two-channel card. An untouched place would read 0xFF,
  // so 0x00 proves the cut reply was stored.
  EXPECT_EQ(r.simulationOnOff.Snapshot()[2], 0x00) << "0xC0 reply without its result byte";

  struct Case {
    const char* name;
    std::uint8_t cmd;
  };
  const Case uploads[] = {{"0x41 reply without payload", 65}, {"0xC1 reply without payload", 193}};
  for (const Case& c : uploads) {
    r.fileUpload.Reset();
    // The scope names the slot a 0xC1 reply fills while it lives. For 0x41 it gets null, and the
    // reply must reach fileUpload all the same.
    kv::ScopedSimulationImport waiting(c.cmd == 193 ? &r.fileUpload : nullptr);
    Feed(Frame(c.cmd, {}));
    ASSERT_TRUE(r.fileUpload.Ready()) << c.name;
    EXPECT_EQ(r.fileUpload.Value(), 0) << c.name;
  }

  Feed(Frame(52, {}));
  ASSERT_TRUE(conn.errReplies().uploadAck.Ready());
  EXPECT_EQ(conn.errReplies().uploadAck.Result(), 0) << "0x34 reply without its error byte";
}

TEST(ReplySlots, RepeatedResultForOneChannelCountsOnce) {
  ShortWait wait(150ms);
  kv::ChannelResultSlot slot(2, 16);
  slot.Reset(2);
  EXPECT_TRUE(slot.Set(1, 0, 0x00));
  EXPECT_TRUE(slot.Set(1, 0, 0x01));  // the rack repeats channel A
  // Slot 1, channel A is index 1 * 2 + 0 = 2. Places filled are counted, not replies, so Wait runs
  // to its limit and returns 1.
  EXPECT_EQ(slot.Received(), 1) << "a repeat must not make the request look complete";
  std::uint8_t out[16];
  EXPECT_EQ(slot.Wait(out), 1);
  EXPECT_EQ(out[2], 0x01) << "the latest result for the channel is kept";
  EXPECT_EQ(out[3], 0xFF);
}

// A command without a route, here 32 and 200, goes to the callback as the whole frame. With no
// callback set it is dropped.
TEST_F(Dispatch, DefaultPathAndIgnoredCommands) {
  const Bytes alarm = Frame(32, {1, 0, 0, 0, 5});
  Feed(alarm);
  Feed(Frame(200, {}));
  Feed(Frame(54, {1}));
  Feed(Frame(55, {1}));
  ASSERT_EQ(g_callbackFrames.size(), 2u) << "54 and 55 are consumed silently";
  EXPECT_EQ(g_callbackFrames[0], alarm);
  EXPECT_EQ(g_callbackFrames[1], Frame(200, {}));

  conn.SetCallback(nullptr);
  Feed(alarm);
  EXPECT_EQ(g_callbackFrames.size(), 2u);

  // Not frames: neither a slot nor the callback sees them.
  conn.SetCallback(RecordCallback);
  // 0x20 has no route and would show in the callback, while 0x13 would show in the clock slot, so
  // the pair watches both ways out. Four bytes is one short of the smallest frame, and the other
  // is one byte over the maximum.
  for (const std::uint8_t cmd : {0x20, 0x13}) {
    const Bytes tiny{0x02, cmd, 0x00, 0x00};
    conn.DispatchFrame(tiny.data(), tiny.size());
    Bytes huge(kv::kMaxReceivedFrame + 1, 0);
    huge[0] = 0x02;
    huge[1] = cmd;
    conn.DispatchFrame(huge.data(), huge.size());
  }
  EXPECT_EQ(g_callbackFrames.size(), 2u) << "passed to the callback";
  EXPECT_FALSE(r.clock.Ready()) << "stored as a clock reply";
}

TEST_F(Dispatch, EveryClaimedCommandHasARoute) {
  const int claimed[] = {4,  6,  7,  8,  9,  10, 11, 12, 15,  17,  18,  19,  20,  21,  22,  23,  24,
                         26, 28, 29, 31, 33, 34, 35, 36, 37,  38,  39,  40,  41,  42,  43,  44,  45,
                         46, 47, 48, 49, 50, 51, 52, 53, 54,  55,  64,  65,  96,  97,  98,  112, 113,
                         114, 115, 116, 132, 144, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 160,
                         192, 193};
  int routes = 0;
  // The counter is an int because an 8-bit one would wrap before 256 and never end. The listed
  // commands are distinct, so equal counts together with each one found mean that no other command
  // has a route; a new route must be added to the list.
  for (int c = 0; c < 256; ++c) routes += kv::FindRoute(static_cast<std::uint8_t>(c)) != nullptr;
  EXPECT_EQ(routes, static_cast<int>(std::size(claimed)));
  for (int c : claimed) EXPECT_NE(kv::FindRoute(static_cast<std::uint8_t>(c)), nullptr) << "command " << c;
  EXPECT_EQ(kv::FindRoute(32), nullptr);
}

TEST_F(Dispatch, VersionLayouts) {
  // The pattern runs from 1 to 250 and has no zero, so the zeroed gap stands out. Only the command
  // byte is set properly: the layout is chosen without a valid start byte or length field.
  Bytes f411(411);
  for (std::size_t i = 0; i < f411.size(); ++i) f411[i] = static_cast<std::uint8_t>(i % 250 + 1);
  f411[1] = 8;
  Feed(f411);
  Bytes v = r.version.Snapshot();
  // The 411-byte form lacks eight bytes that the 465-byte slot holds. Bytes 0 to 390 stay in
  // place, the last 20 move up to 399, and the 46 from 419 on are zero.
  EXPECT_TRUE(std::equal(f411.begin(), f411.begin() + 391, v.begin()));
  EXPECT_EQ(Bytes(v.begin() + 391, v.begin() + 399), Bytes(8, 0)) << "mask and gateway stay zero";
  EXPECT_TRUE(std::equal(f411.begin() + 391, f411.end(), v.begin() + 399));
  EXPECT_EQ(Bytes(v.begin() + 419, v.end()), Bytes(46, 0));

  Bytes f511(511);
  for (std::size_t i = 0; i < f511.size(); ++i) f511[i] = static_cast<std::uint8_t>(i % 200 + 1);
  f511[1] = 8;
  Feed(f511);
  v = r.version.Snapshot();
  // The 511-byte form is 46 bytes too long: bytes 372 to 417 are left out. What follows moves down
  // by 46, so byte 418 lands at 372 and the last byte, 510, at 464, the end of the slot.
  EXPECT_TRUE(std::equal(f511.begin(), f511.begin() + 372, v.begin()));
  EXPECT_TRUE(std::equal(f511.begin() + 418, f511.begin() + 445, v.begin() + 372)) << "ninth element dropped";
  EXPECT_TRUE(std::equal(f511.begin() + 445, f511.end(), v.begin() + 399));
}

TEST_F(Dispatch, CalibrationWalk) {
  // Entries in the reply vary in length, as the third head byte says how many 33-byte parts
  // follow: the first takes 3 + 33 = 36 bytes, so the second starts at payload byte 37. The slot
  // stores them at a fixed 102 bytes each, which is why the second is read at out[102].
  Bytes payload{2};
  payload.insert(payload.end(), {0, 0, 1});
  payload.insert(payload.end(), 33, 0x11);
  payload.insert(payload.end(), {1, 0, 2});
  payload.insert(payload.end(), 33, 0x21);
  payload.insert(payload.end(), 33, 0x22);
  Feed(Frame(132, payload));
  std::vector<std::uint8_t> out(8 * 102, 0);
  ASSERT_EQ(r.powerCalibration.Wait(out.data(), 8), 2);
  const std::uint8_t* second = &out[102];
  EXPECT_EQ(second[0], 1);
  EXPECT_EQ(second[2], 2);
  EXPECT_EQ(second[3], 0x21);
  EXPECT_EQ(second[36], 0x22);

  // An entry count beyond the record's three entries and beyond the payload
  // is cut to what fits.
  Feed(Frame(132, {1, 5, 0, 200, 0x33}));
  // The count of 200 is stored as 3, the most a record holds. The one data byte is kept and the
  // rest is zero, where the earlier record had left 0x11 in out[4].
  ASSERT_EQ(r.powerCalibration.Wait(out.data(), 8), 1);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], 0x33);
  EXPECT_EQ(out[4], 0x00);

  // Command 155 has a shorter head: its data starts at byte 2 of the record, not at byte 3 as for
  // command 132.
  Feed(Frame(155, {1, 9, 1, 0x44}));
  ASSERT_EQ(r.hvCalibration.Wait(out.data(), 8), 1);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(out[2], 0x44);
}

TEST_F(Dispatch, ErrAnalyRecordsAndUploadAck) {
  Bytes status = Frame(49, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});  // 15 bytes
  Feed(status);
  std::uint8_t out[13];
  // The record is the frame itself from its start byte on, so the 13 bytes hold the four head
  // bytes and the first nine of the payload.
  EXPECT_EQ(conn.errReplies().status.Wait(out), 13);
  EXPECT_TRUE(std::equal(status.begin(), status.begin() + 13, out)) << "all 13 bytes handed out";

  Feed(Frame(52, {0x06}));
  // WaitAck tells only that an acknowledgement came: it is true even with the nonzero byte 0x06,
  // so the caller must look at Result as well.
  EXPECT_TRUE(conn.errReplies().uploadAck.WaitAck());
  EXPECT_EQ(conn.errReplies().uploadAck.Result(), 0x06);
}

// ---- connection functions without a connection ------------------------------

TEST(ConnectionFunctions, UnknownHandles) {
  EXPECT_STREQ(GetDllVersionInfo(), "2.5.0");
  // The size is compared at the end because calls on an unknown handle, setting a callback among
  // them, must not create an entry for it.
  const std::size_t before = kv::ConnectionRegistry::Instance().Size();
  for (unsigned h : {0u, 12345u, 0xFFFFFFFFu}) {
    CloseSocket(h);
    SetCallBackFun(RecordCallback, h);
    EXPECT_FALSE(IsSocketConnect(h)) << h;
    EXPECT_STREQ(GetHostIp(h), "") << h;
    EXPECT_EQ(GetPort(h), -1) << h;
    EXPECT_EQ(kv::SendGenericQuery(0x21, h), -1) << h;
    EXPECT_EQ(BatUpdateSystemTime(h), -1) << h;
  }
  EXPECT_EQ(kv::ConnectionRegistry::Instance().Size(), before);

  kv::DeviceConnection unconnected;
  EXPECT_EQ(unconnected.SendFrame(kv::BuildQuery(0x21)), -1);
}

TEST(PowerAlarmState, HalvesAndClock) {
  // The state is global to the process: the first argument is the low 32 bits, the second the
  // high. It is set back to zero below so that no later test sees this value.
  kv::SetPowerAlarmState(0x11223344u, 0x55667788u);
  EXPECT_EQ(kv::PowerAlarmState(), 0x5566778811223344ull) << "low half first";
  EXPECT_EQ(kv::PowerAlarmExtra(), 0u);
  kv::SetPowerAlarmState(0, 0);
  EXPECT_EQ(kv::PowerAlarmState(), 0u);

  const std::int64_t t = kv::SystemTime100ns();
  // One second is 10,000,000 units of 100 ns. std::time drops the fraction of a second, so the two
  // readings can differ by almost a second even when right; the bound allows two.
  const std::int64_t want = static_cast<std::int64_t>(std::time(nullptr)) * 10000000;
  EXPECT_LT(std::llabs(t - want), 20000000) << "100-ns units since 1970";
}
