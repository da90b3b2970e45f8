// The serial framing of the cards: CRC, packing, unwrapping and the receive
// state machine. Expected frames were worked out independently of this code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "serialframe/SerialFrame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Comparing frames as hex text rather than as vectors makes a failed check print the differing
// bytes in readable form.
std::string Hex(const Bytes& b) { return kvserial::ToHex(b); }

// The buffer is allocated at full capacity first, then cut to the returned size. A refusal (-1)
// becomes an empty vector, so a caller sees it as a size of 0, not as an error.
Bytes Pack(const Bytes& payload, int capacity = kvserial::kSendBufferSize) {
  Bytes out(static_cast<std::size_t>(capacity));
  const int n = kvserial::PackFrame(payload.data(), static_cast<int>(payload.size()), out.data(), capacity);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// 0xCBF43926 is the well-known CRC-32 check value for the nine ASCII digits.
TEST(SerialFrame, CrcCheckValue) {
  const std::string digits = "123456789";
  EXPECT_EQ(kvserial::Crc32(reinterpret_cast<const std::uint8_t*>(digits.data()), 9), 0xCBF43926u);
  // The running form continues over split runs.
  const auto* d = reinterpret_cast<const std::uint8_t*>(digits.data());
  // CalcCrc32 takes and returns the raw register, so the caller supplies the 0xFFFFFFFF start and
  // the final inversion; Crc32 does both itself. Feeding 4 and then 5 digits must match the single
  // call.
  EXPECT_EQ(~kvserial::CalcCrc32(kvserial::CalcCrc32(0xFFFFFFFFu, d, 4), d + 4, 5), 0xCBF43926u);
}

TEST(SerialFrame, PackVectorsRoundTrip) {
  struct Case {
    const char* what;
    Bytes payload;
    Bytes frame;
  };
  // Layout: 55 AA, a little-endian length, 7E 7E, the stuffed payload and CRC, 7E 7E. The length
  // counts everything after itself: the version query's 16-byte frame holds 16 - 4 = 12 (0x0C). In
  // the body 7E becomes 7D 5E and 7D becomes 7D 5D, so stuffing lengthens the frame and its length
  // field too.
  const Case cases[] = {
      {"version query", {0x08, 0x07, 0x00, 0x00},
       {0x55, 0xAA, 0x0C, 0x00, 0x7E, 0x7E, 0x08, 0x07, 0x00, 0x00, 0x76, 0xE1, 0xBF, 0xE1, 0x7E, 0x7E}},
      {"payload 7E stuffed", {0x7E},
       {0x55, 0xAA, 0x0A, 0x00, 0x7E, 0x7E, 0x7D, 0x5E, 0xB6, 0xB3, 0xBF, 0x65, 0x7E, 0x7E}},
      {"payload 7D stuffed", {0x7D},
       {0x55, 0xAA, 0x0A, 0x00, 0x7E, 0x7E, 0x7D, 0x5D, 0x0C, 0xE2, 0xB6, 0xFC, 0x7E, 0x7E}},
      {"CRC bytes 7E and 7D stuffed", {0x31, 0x87, 0x18, 0x28},
       {0x55, 0xAA, 0x0E, 0x00, 0x7E, 0x7E, 0x31, 0x87, 0x18, 0x28, 0x7D, 0x5E, 0x7D, 0x5D, 0x07, 0x3A, 0x7E,
        0x7E}},
      {"empty resistance format", {0x31, 0x07, 0x00, 0x00, 0x00},
       {0x55, 0xAA, 0x0D, 0x00, 0x7E, 0x7E, 0x31, 0x07, 0x00, 0x00, 0x00, 0x92, 0x5E, 0xB4, 0xC7, 0x7E, 0x7E}},
  };
  for (const Case& c : cases) {
    const Bytes frame = Pack(c.payload);
    EXPECT_EQ(Hex(frame), Hex(c.frame)) << c.what;
    // FrameSize must already count the escapes, so it is checked against the whole frame and not
    // against payload plus 12.
    EXPECT_EQ(kvserial::FrameSize(c.payload.data(), static_cast<int>(c.payload.size())),
              static_cast<int>(c.frame.size()))
        << c.what;
    Bytes out(kvserial::kReceiveBufferSize);
    // Unpacking starts from the literal frame, not from Pack's output, so an error shared by both
    // directions cannot cancel out.
    const int n = kvserial::UnpackFrame(c.frame.data(), static_cast<int>(c.frame.size()), out.data(),
                                        static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(Hex(out), Hex(c.payload)) << c.what;
  }
}

TEST(SerialFrame, EmptyPayloadPacksButIsNotDelivered) {
  const Bytes frame = Pack({});
  EXPECT_EQ(Hex(frame), "55 AA 08 00 7E 7E 00 00 00 00 7E 7E");
  Bytes out(16, 0xEE);
  EXPECT_EQ(kvserial::UnpackFrame(frame.data(), static_cast<int>(frame.size()), out.data(), 16), 0);
}

TEST(SerialFrame, LengthFieldIsNeverStuffed) {
  // 118 plain bytes make a length of 126 (0x7E) in the unstuffed length field.
  const Bytes payload(118, 0x00);
  const Bytes frame = Pack(payload);
  // 118 payload bytes plus 12 of framing. This also proves that no CRC byte was escaped; otherwise
  // the length would not be 0x7E and the test would miss its point.
  ASSERT_EQ(frame.size(), 130u);
  EXPECT_EQ(frame[2], 0x7E);
  EXPECT_EQ(frame[3], 0x00);
  kvserial::FrameReceiver rx;
  EXPECT_EQ(rx.Feed(frame.data(), frame.size()), frame.size());
  ASSERT_TRUE(rx.Complete());
  Bytes out(kvserial::kReceiveBufferSize);
  EXPECT_EQ(rx.Take(out.data(), static_cast<int>(out.size())), 118);
}

TEST(SerialFrame, PayloadThatDoesNotFitIsRefusedBeforeWriting) {
  // The frame must fit the 1024-byte send buffer: 1012 plain bytes make
  // exactly 1024, 1013 one more; 504 stuffed bytes make 1020, 507 at least 1026.
  struct Case {
    std::size_t n;
    std::uint8_t fill;
    int size;
  };
  const Case cases[] = {{1012, 0x00, 1024}, {1013, 0x00, -1}, {504, 0x7E, 1020}, {507, 0x7E, -1}};
  for (const Case& c : cases) {
    const Bytes payload(c.n, c.fill);
    // The 0xEE fill makes a partial write visible when the frame is refused.
    Bytes out(kvserial::kSendBufferSize, 0xEE);
    EXPECT_EQ(kvserial::PackFrame(payload.data(), static_cast<int>(c.n), out.data(), kvserial::kSendBufferSize),
              c.size)
        << c.n << " bytes of " << int(c.fill);
    if (c.size < 0) EXPECT_EQ(out, Bytes(kvserial::kSendBufferSize, 0xEE)) << "nothing written, " << c.n;
  }
  Bytes out(16);
  // A negative size and a null payload with a nonzero size are refused with the same -1 as a frame
  // that is too long.
  EXPECT_EQ(kvserial::PackFrame(out.data(), -1, out.data(), 16), -1);
  EXPECT_EQ(kvserial::PackFrame(nullptr, 4, out.data(), 16), -1);
}

TEST(SerialFrame, UnpackRejects) {
  const Bytes good = Pack({0x08, 0x07, 0x00, 0x00});
  struct Case {
    const char* what;
    Bytes frame;
  };
  Bytes badCrc = good;
  // Index 12 is the third CRC byte, BF, which becomes BE: neither a flag nor an escape, so the
  // framing stays valid and only the CRC check can reject it.
  badCrc[12] ^= 0x01;
  Bytes longLength = good;
  // 13 + 4 = 17 bytes are claimed, but 16 are stored.
  longLength[2] = 0x0D;
  // A 7E put between payload bytes: the rest of the frame, CRC included,
  // still unwraps to the payload, so only the flag rule rejects it.
  Bytes strayFlag = good;
  strayFlag.insert(strayFlag.begin() + 8, 0x7E);
  // The length is brought up to the new 17 bytes (13), so that the length check does not reject
  // the frame first.
  strayFlag[2] = static_cast<std::uint8_t>(strayFlag.size() - 4);
  Bytes badEscape = good;
  badEscape[7] = 0x7D;  // 7D 00: not an escape
  const Case cases[] = {
      {"CRC mismatch", badCrc},
      {"length beyond the stored bytes", longLength},
      {"stray 7E in the body", strayFlag},
      {"bad escape", badEscape},
      {"fewer than four bytes", {0x55, 0xAA, 0x07, 0x00, 0x7E, 0x7E, 0x01, 0x02, 0x03, 0x7E, 0x7E}},
      {"not a frame start", Cat({{0x55, 0x55}, Bytes(good.begin() + 2, good.end())})},
      {"too short for a length", {0x55, 0xAA, 0x0C}},
  };
  for (const Case& c : cases) {
    Bytes out(kvserial::kReceiveBufferSize);
    EXPECT_EQ(kvserial::UnpackFrame(c.frame.data(), static_cast<int>(c.frame.size()), out.data(),
                                    static_cast<int>(out.size())),
              0)
        << c.what;
  }
  // An output buffer too small for the payload rejects rather than overruns.
  Bytes small(3);
  // The payload has 4 bytes, one more than the buffer holds.
  EXPECT_EQ(kvserial::UnpackFrame(good.data(), static_cast<int>(good.size()), small.data(), 3), 0);
}

// Feeds a stream as the page does: chunks of `chunk` bytes (0: all at once),
// taking every complete frame and carrying on with the rest of the chunk.
std::vector<Bytes> Receive(const Bytes& stream, std::size_t chunk) {
  // One receiver serves all chunks, so a frame split between them is continued from its kept
  // state.
  kvserial::FrameReceiver rx;
  std::vector<Bytes> payloads;
  const std::size_t step = chunk ? chunk : stream.size();
  for (std::size_t at = 0; at < stream.size(); at += step) {
    const std::size_t end = std::min(stream.size(), at + step);
    std::size_t pos = at;
    while (pos < end) {
      // Feed stops at the end of a frame and returns what it consumed, so the rest of the chunk is
      // offered again after Take.
      pos += rx.Feed(stream.data() + pos, end - pos);
      if (!rx.Complete()) continue;
      Bytes out(kvserial::kReceiveBufferSize);
      const int n = rx.Take(out.data(), static_cast<int>(out.size()));
      // Take must free the receiver even when it rejects the frame; otherwise Feed would accept
      // nothing more and this loop would not end.
      EXPECT_FALSE(rx.Complete());
      // Zero stands for a rejected frame as well as an empty payload; neither is listed.
      if (n > 0) payloads.emplace_back(out.begin(), out.begin() + n);
    }
  }
  return payloads;
}

TEST(SerialFrame, ReceiveStateMachine) {
  const Bytes version{0x08, 0x07, 0x00, 0x00};
  const Bytes reply{0x31, 0x87, 0x18, 0x28};
  const Bytes v = Pack(version), r = Pack(reply);
  Bytes badCrc = v;
  badCrc[12] ^= 0x01;
  // 587 plain bytes make a 599-byte frame, which fits; 588 make 600, which does not.
  const Bytes fits(587, 0x00), tooLong(588, 0x00);
  // These sizes hold only if no CRC byte needs an escape. An extra byte would move both frames off
  // the limit they are meant to straddle.
  ASSERT_EQ(Pack(fits).size(), 599u);
  ASSERT_EQ(Pack(tooLong).size(), 600u);
  struct Case {
    const char* what;
    Bytes stream;
    std::vector<Bytes> payloads;
  };
  const Case cases[] = {
      {"one frame", v, {version}},
      {"noise before 55 AA", Cat({{0x00, 0x55, 0x13, 0x7E, 0x7E, 0xAA, 0x7D, 0xFF}, v}), {version}},
      {"55 55 AA keeps the frame", Cat({{0x55}, v}), {version}},
      {"two frames in one read", Cat({v, r}), {version, reply}},
      {"stuffed CRC", r, {reply}},
      {"rejected frame, then a good one", Cat({badCrc, r}), {reply}},
      {"three start flags break the frame",
       Cat({{0x55, 0xAA, 0x0D, 0x00, 0x7E, 0x7E, 0x7E}, Bytes(v.begin() + 6, v.end()), r}),
       {reply}},
      {"lone 7E in the body breaks the frame", Cat({Bytes(v.begin(), v.begin() + 8), {0x7E, 0x00}, r}), {reply}},
      {"a 55 after a broken flag starts a frame", Cat({{0x55, 0xAA, 0x0C, 0x00, 0x7E}, v}), {version}},
      {"599-byte frame", Pack(fits), {fits}},
      {"600-byte frame is dropped, the next is found", Cat({Pack(tooLong), r}), {reply}},
      {"empty payload is not delivered", Cat({Pack({}), v}), {version}},
  };
  for (const Case& c : cases) {
    // Single bytes split a frame at every position, chunks of 7 let one frame end and the next
    // begin within a chunk, and 0 passes everything at once.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{0}}) {
      const std::vector<Bytes> got = Receive(c.stream, chunk);
      // An assertion, because the loop below indexes c.payloads by got's size.
      ASSERT_EQ(got.size(), c.payloads.size()) << c.what << ", chunks of " << chunk;
      for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(Hex(got[i]), Hex(c.payloads[i])) << c.what << ", chunks of " << chunk << ", frame " << i;
    }
  }
}

TEST(SerialFrame, CompleteFrameWaitsAndLaterBytesAreKept) {
  const Bytes v = Pack({0x08, 0x07, 0x00, 0x00});
  // The trailing 55 AA begins a next frame. Feed must leave it to the caller, returning 16 of the
  // 18 bytes.
  const Bytes stream = Cat({v, {0x55, 0xAA}});
  kvserial::FrameReceiver rx;
  EXPECT_EQ(rx.Feed(stream.data(), stream.size()), v.size()) << "stops at the end of the first frame";
  EXPECT_TRUE(rx.Complete());
  EXPECT_FALSE(rx.ParseByte(0x00)) << "no byte is taken while a frame waits";
  EXPECT_EQ(rx.Count(), static_cast<int>(v.size()));
  // Reset discards the waiting frame without a Take, so the Take below finds nothing.
  rx.Reset();
  EXPECT_EQ(rx.state(), kvserial::FrameReceiver::kHunting);
  EXPECT_EQ(rx.Count(), 0);
  Bytes out(8);
  EXPECT_EQ(rx.Take(out.data(), 8), 0) << "nothing waits";
}

}  // namespace
