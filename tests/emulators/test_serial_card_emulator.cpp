// The serial card emulator on a pty pair: its answers, the state it keeps,
// refused requests and every fault switch, as the page's end of the line sees
// them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "emulator.h"
#include "pty.h"
#include "serial_line.h"

namespace {

using namespace std::chrono_literals;
using emutest::Bytes;
using emutest::Hex;
using emutest::Pack;
using emutest::Unpack;
using serialcardemu::SerialCardEmulator;

// A payload starts with the command, then 07 for a request or 87 for a reply, then a length with
// the low byte first. The version reply's 0C 00 stands for the 12 bytes after it.
const Bytes kVersionQuery{0x08, 0x07, 0x00, 0x00};
const Bytes kVersionReply{0x08, 0x87, 0x0C, 0x00, 0x01, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Channel 2 open circuit, channel 5 1000 ohm.
const Bytes kResistanceRequest{0x31, 0x07, 0x0C, 0x00, 0x02, 0x02, 0x02, 0x00, 0x00,
                               0x00, 0x00, 0x05, 0x03, 0xE8, 0x03, 0x00, 0x00};
// The last four bytes are the result, a signed number with the low byte first; 0 means accepted.
const Bytes kResistanceOk{0x31, 0x87, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
// Source mode, both channels, 3700 / 5000 / 2000 mA, CV 3400.
const Bytes kPowerRequest{0x09, 0x07, 0x19, 0x00, 0x03, 0x03, 0x01, 0x00, 0x00, 0x74, 0x0E, 0xB8, 0x0B, 0x00, 0x00,
                          0x00, 0x00, 0x88, 0x13, 0xD0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x48, 0x0D, 0x00, 0x00};
// The power reply has one byte, 03, ahead of its four-byte result, hence length 5.
const Bytes kPowerOk{0x09, 0x87, 0x05, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00};

class SerialCardLine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pty_.Open(&error)) << error;
    line_ = emutest::SerialLine(pty_.Slave());
    Begin(serialcardemu::Options{});
  }

  // Replaces the emulator with a fresh one that has no state, faults or records. The old one is
  // destroyed before the new one starts on the same pty master, so two never read it at once. The
  // options come by value: gapMs is overwritten in the copy and the caller can use its own again.
  void Begin(serialcardemu::Options o) {
    emu_.reset();
    o.gapMs = 2;
    emu_ = std::make_unique<SerialCardEmulator>(o);
    std::string error;
    ASSERT_TRUE(emu_->Start(pty_.Master(), &error)) << error;
  }

  // Sends one request; returns what the line carried for it.
  Bytes Ask(const Bytes& request) {
    // The count is taken before sending, so a request handled at once is not missed. After the
    // wait, a version query marks the end of the output, which lets a request without an answer
    // return empty bytes instead of waiting for a timeout.
    const std::size_t before = emu_->Handled();
    EXPECT_TRUE(line_.SendPayload(request));
    EXPECT_TRUE(emu_->WaitForHandled(before + 1, 5s));
    return BeforeNextVersionReply();
  }

  // Sends a version query and reads up to its reply; returns what came
  // before it, which is all the card still had to say about earlier requests
  // (the pty keeps the order of writes).
  Bytes BeforeNextVersionReply() {
    EXPECT_TRUE(line_.SendPayload(kVersionQuery));
    const Bytes tail = Pack(kVersionReply);
    const Bytes got = line_.ReadUntil(tail);
    EXPECT_TRUE(emutest::EndsWith(got, tail)) << Hex(got);
    // If the version reply never came, everything read is returned, so the caller's comparison
    // prints it.
    return emutest::EndsWith(got, tail) ? Bytes(got.begin(), got.end() - static_cast<long>(tail.size())) : got;
  }

  serialcardemu::PtyPair pty_;
  // The -1 only fills the place until SetUp has opened the pty and can hand over its slave end.
  emutest::SerialLine line_{-1};
  std::unique_ptr<SerialCardEmulator> emu_;
};

TEST_F(SerialCardLine, AnswersTheThreeRequestsAndKeepsWhatItWasGiven) {
  // This does not go through Ask, which cuts off the version reply as its end mark.
  line_.SendPayload(kVersionQuery);
  EXPECT_EQ(Hex(Unpack(line_.ReadUntil(Pack(kVersionReply)))), Hex(kVersionReply));

  EXPECT_EQ(Hex(Unpack(Ask(kResistanceRequest))), Hex(kResistanceOk));
  EXPECT_EQ(Hex(Unpack(Ask(kPowerRequest))), Hex(kPowerOk));
  const serialcardemu::CardState s = emu_->State();
  for (int ch = 0; ch < 8; ++ch) {
    const auto& c = s.channels[static_cast<std::size_t>(ch)];
    // Channels are numbered from 1 on the wire and from 0 in the state: channel 2 is index 1 with
    // mode 2, and channel 5 is index 4 with mode 3. The others keep mode 0.
    const int mode = ch == 1 ? 2 : ch == 4 ? 3 : 0;
    EXPECT_EQ(c.mode, mode) << "channel " << ch + 1;
    EXPECT_EQ(c.value, ch == 4 ? 1000 : 0) << "channel " << ch + 1;
  }
  EXPECT_TRUE(s.power.set);
  EXPECT_EQ(s.power.channel, 3);
  EXPECT_EQ(s.power.mode, 1);
  EXPECT_EQ(s.power.outputMv, 3700);
  EXPECT_EQ(s.power.sourceWord, 3000);
  EXPECT_EQ(s.power.maxOutputMv, 5000);
  EXPECT_EQ(s.power.maxCurrentMa, 2000);
  EXPECT_EQ(s.power.microAmp, 0);
  EXPECT_EQ(s.power.cvMv, 3400);
  EXPECT_EQ(s.power.remote, 0);

  // The empty resistance format is answered and changes no channel.
  EXPECT_EQ(Hex(Unpack(Ask({0x31, 0x07, 0x00, 0x00, 0x00}))), Hex(kResistanceOk));
  EXPECT_EQ(emu_->State().channels[4].value, 1000);
  EXPECT_EQ(emu_->State().resistanceRequests, 2);

  // The request is a good one, so the -7 can only come from this setting. As 32 bits with the low
  // byte first it reads F9 FF FF FF.
  emu_->SetResult(0x31, -7);
  EXPECT_EQ(Hex(Unpack(Ask(kResistanceRequest))), "31 87 04 00 F9 FF FF FF");

  // Requests are recorded as they came over the wire.
  const std::vector<Bytes> got = emu_->Received();
  ASSERT_GE(got.size(), 2u);
  // The length 0C 00 counts the 12 bytes after it: the opening 7E 7E, four of payload, four of
  // checksum and the closing 7E 7E.
  EXPECT_EQ(Hex(got[0]), "55 AA 0C 00 7E 7E 08 07 00 00 76 E1 BF E1 7E 7E");
  // Requests holds the payloads without their frames. Index 0 is the version query sent first, so
  // index 1 is the resistance request.
  EXPECT_EQ(Hex(emu_->Requests()[1]), Hex(kResistanceRequest));
}

TEST_F(SerialCardLine, RefusesMalformedRequestsWithoutChangingState) {
  struct Case {
    const char* what;
    Bytes request;
    Bytes reply;  // empty: no answer at all
  };
  const Bytes badResult{0x31, 0x87, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
  Bytes badCrc = Pack(kResistanceRequest);
  // The frame ends in 7E 7E, so the third byte from the end is the last of the checksum. Changing
  // one bit there leaves the payload intact.
  badCrc[badCrc.size() - 3] ^= 0x01;
  // A resistance entry is six bytes: channel, mode and a four-byte value. The length covers the
  // entries but not the count byte, so a count of two would need 12 and not 6. Refusals of a known
  // command are answered with result 1; the last two cases get no answer.
  const Case cases[] = {
      {"count says two, one entry", {0x31, 0x07, 0x06, 0x00, 0x02, 0x01, 0x03, 0x10, 0x00, 0x00, 0x00}, badResult},
      {"channel 9", {0x31, 0x07, 0x06, 0x00, 0x01, 0x09, 0x03, 0x10, 0x00, 0x00, 0x00}, badResult},
      {"mode 4", {0x31, 0x07, 0x06, 0x00, 0x01, 0x01, 0x04, 0x10, 0x00, 0x00, 0x00}, badResult},
      {"power format one byte short", Bytes(kPowerRequest.begin(), kPowerRequest.end() - 1),
       {0x09, 0x87, 0x05, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00}},
      {"power mode 2", [] {
         // Index 6 is the mode byte, which is 1 in the good request.
         Bytes b = kPowerRequest;
         b[6] = 2;
         return b;
       }(),
       {0x09, 0x87, 0x05, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00}},
      {"a reply, not a request", kResistanceOk, {}},
      {"unknown command", {0x40, 0x07, 0x00, 0x00}, {}},
  };
  for (const Case& c : cases) {
    const Bytes before = Ask(c.request);
    EXPECT_EQ(Hex(Unpack(before)), Hex(c.reply)) << c.what;
    // Unpack also returns nothing for bytes it cannot unwrap, so the raw bytes are checked as well
    // to prove that the line stayed quiet.
    if (c.reply.empty()) EXPECT_TRUE(before.empty()) << c.what << ": " << Hex(before);
  }
  // A frame that fails its CRC is not answered either.
  const std::size_t handled = emu_->Handled();
  // Send writes the bytes as they are. SendPayload would wrap them in a new frame with a correct
  // checksum.
  line_.Send(badCrc);
  ASSERT_TRUE(emu_->WaitForHandled(handled + 1, 5s));
  EXPECT_EQ(Hex(BeforeNextVersionReply()), "");

  // A refused request leaves no trace in the state, and the count of resistance requests stays at
  // 0 too.
  const serialcardemu::CardState s = emu_->State();
  for (const auto& ch : s.channels) EXPECT_EQ(ch.mode, 0);
  EXPECT_FALSE(s.power.set);
  EXPECT_EQ(s.resistanceRequests, 0);
}

TEST_F(SerialCardLine, FaultSwitches) {
  const Bytes ok = Pack(kResistanceOk);
  const Bytes other = Pack(kPowerOk);
  Bytes oversize = kResistanceOk;
  // Only the payload grows, filled up with zeros; its own length field still says 4.
  oversize.resize(600, 0);
  struct Case {
    const char* what;
    unsigned fault;
    Bytes expected;  // what the line carries for the resistance request
  };
  const Case cases[] = {
      {"none", 0, ok},
      {"no reply", serialcardemu::kNoReply, {}},
      {"another command", serialcardemu::kOtherCommand, other},
      {"short reply", serialcardemu::kShortReply, Pack({0x31, 0x87, 0x04, 0x00, 0x00, 0x00, 0x00})},
      {"split over writes", serialcardemu::kSplit, ok},
      {"noise first", serialcardemu::kNoise, [&] {
         Bytes b = serialcardemu::kNoiseBytes;
         b.insert(b.end(), ok.begin(), ok.end());
         return b;
       }()},
      {"55 55 AA", serialcardemu::kDoubleStart, [&] {
         Bytes b{0x55};
         b.insert(b.end(), ok.begin(), ok.end());
         return b;
       }()},
      {"two frames in one write", serialcardemu::kTwoFrames, [&] {
         Bytes b = other;
         b.insert(b.end(), ok.begin(), ok.end());
         return b;
       }()},
      {"result that needs stuffing", serialcardemu::kStuffedResult,
       Pack({0x31, 0x87, 0x04, 0x00, 0x7E, 0x7D, 0x00, 0x00})},
      {"600 bytes or more", serialcardemu::kOversize, Pack(oversize)},
  };
  for (const Case& c : cases) {
    // The fault is set for command 31 alone, so the version query that ends each Ask is still
    // answered normally.
    emu_->SetFaults(0x31, c.fault);
    // The comparison is on the bytes of the line, because noise, a doubled start byte or a second
    // frame would not be visible in one unwrapped payload.
    EXPECT_EQ(Hex(Ask(kResistanceRequest)), Hex(c.expected)) << c.what;
  }
  EXPECT_GE(Pack(oversize).size(), 600u);
  // Inside a frame 7E is sent as 7D 5E and 7D as 7D 5D, so the stuffed result is two bytes longer
  // on the line.
  EXPECT_NE(Hex(Pack({0x31, 0x87, 0x04, 0x00, 0x7E, 0x7D, 0x00, 0x00})).find("7D 5E 7D 5D"), std::string::npos);

  // A wrong CRC: a frame of the same shape that does not unwrap.
  for (unsigned fault : {unsigned(serialcardemu::kBadCrc), unsigned(serialcardemu::kBadCrcThenGood)}) {
    emu_->SetFaults(0x31, fault);
    const Bytes got = Ask(kResistanceRequest);
    const bool thenGood = fault == serialcardemu::kBadCrcThenGood;
    // The slices below rely on this size, so a wrong one has to stop the test here.
    ASSERT_EQ(got.size(), thenGood ? 2 * ok.size() : ok.size()) << Hex(got);
    const Bytes bad(got.begin(), got.begin() + static_cast<long>(ok.size()));
    EXPECT_TRUE(Unpack(bad).empty()) << Hex(bad);
    // The first ten bytes are the start, the length, 7E 7E and the four-byte payload header, so
    // the bad frame looks like the good one until its checksum is tested.
    EXPECT_EQ(Hex(Bytes(bad.begin(), bad.begin() + 10)), Hex(Bytes(ok.begin(), ok.begin() + 10)));
    if (thenGood) EXPECT_EQ(Hex(Bytes(got.begin() + static_cast<long>(ok.size()), got.end())), Hex(ok));
  }

  // A version reply that needs stuffing carries 7E 7D after its digits.
  emu_->SetFaults(0x31, 0);
  // Ask is of no use from here on: it waits for the plain version reply, and this fault changes
  // that reply.
  emu_->SetFaults(0x08, serialcardemu::kStuffedResult);
  line_.SendPayload(kVersionQuery);
  Bytes stuffedVersion = kVersionReply;
  stuffedVersion[7] = 0x7E;
  stuffedVersion[8] = 0x7D;
  EXPECT_EQ(Hex(Unpack(line_.ReadUntil(Pack(stuffedVersion)))), Hex(stuffedVersion));
}

TEST_F(SerialCardLine, LateReplyComesWithTheNextRequestOrAfterItsTime) {
  // Held for a minute: the next request releases it, ahead of its own answer.
  serialcardemu::Options o;
  // A minute is far longer than the waits in this test, so only the next request can bring the
  // reply out.
  o.lateMs = 60000;
  Begin(o);
  emu_->SetFaults(0x31, serialcardemu::kLate);
  // The next request is the version query that Ask sends itself. The held reply comes before the
  // version reply and is therefore what Ask returns.
  EXPECT_EQ(Hex(Ask(kResistanceRequest)), Hex(Pack(kResistanceOk)));

  // Held for 300 ms without another request: it comes on its own, not before.
  o.lateMs = 300;
  Begin(o);
  emu_->SetFaults(0x31, serialcardemu::kLate);
  // The clock starts before the request is sent, so the time measured cannot come out shorter than
  // the hold.
  const auto start = std::chrono::steady_clock::now();
  // Ask would follow up with a version query and release the reply early, so the request is sent
  // by itself.
  line_.SendPayload(kResistanceRequest);
  EXPECT_EQ(Hex(line_.ReadUntil(Pack(kResistanceOk))), Hex(Pack(kResistanceOk)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(SerialCardLine, HangUpEndsServing) {
  // A wait of 0 ms only looks at the present state: the emulator must still be serving before the
  // slave is closed.
  EXPECT_FALSE(emu_->WaitForEnd(0ms));
  pty_.CloseSlave();
  EXPECT_TRUE(emu_->WaitForEnd(5s));
  EXPECT_TRUE(emu_->HungUp());
}

// Names are separated by commas and their bits combined into one mask. One unknown name refuses
// the whole list, and the error gives both that name and the valid ones.
TEST(SerialCardFaults, NamesParse) {
  unsigned mask = 0;
  std::string error;
  EXPECT_TRUE(serialcardemu::ParseFaults("late,split", &mask, &error));
  EXPECT_EQ(mask, unsigned(serialcardemu::kLate | serialcardemu::kSplit));
  EXPECT_FALSE(serialcardemu::ParseFaults("late,bogus", &mask, &error));
  EXPECT_NE(error.find("bogus"), std::string::npos);
  EXPECT_NE(error.find("bad-crc-then-good"), std::string::npos) << "names the choices";
}

}  // namespace
