// Byte-exact request frames of the power and active-balance card commands.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fam4_hex.h"
#include "power_protocol.h"

using famtest::FromHex;
using famtest::Hex;
using kv::power::Request;

namespace {

// The eleven mode values as hex of their u16 little-endian bytes.
std::string ValuesHex(std::initializer_list<uint16_t> v)
{
  // Each value goes out low byte first, so 4000 (0x0FA0) becomes "A0 0F"; eleven values give the
  // 22 bytes that the fixed length in ModeFrame counts on.
  kv::Bytes b;
  for (uint16_t x : v) {
    b.push_back(static_cast<uint8_t>(x));
    b.push_back(static_cast<uint8_t>(x >> 8));
  }
  return Hex(b);
}

// Header, selection bytes and mode of a 0x0C frame, then its values.
std::string ModeFrame(const char* selection, const char* mode, std::initializer_list<uint16_t> v)
{
  // The length 0x20 is a constant 32: one zero byte, eight selection bytes, the mode byte and 22
  // value bytes, so callers must pass exactly eleven values. With the start byte, command, two
  // length bytes and the closing 03, the frame has 37 bytes.
  return std::string("02 0C 20 00 00 ") + selection + " " + mode + " " + ValuesHex(v) + " 03";
}

struct FrameCase {
  const char* name;
  std::function<int(Request&)> build;
  int result;
  const char* frame;  // expected when result is 0
  int expected;
};

TEST(PowerProtocol, ModeFrames)
{
  // Spelled out in full, so this frame does not depend on ModeFrame. Slots 0 and 2 with both
  // channels read 05 and 25: the high nibble is the slot, 0x01 selects channel A and 0x04 channel
  // B. 3300 sits at value index 1, the presets 4000 and 3500 at 5 and 6.
  const std::string source = "02 0C 20 00 00 05 10 25 30 40 50 60 70 01 00 00 E4 0C 00 00 00 00 00 00 "
                             "A0 0F AC 0D 00 00 00 00 00 00 00 00 03";
  // Index 1 is the requested voltage plus 300, so 3700 gives 4000, while index 9 carries 3700
  // itself. Index 6 is maxCurrent and index 10 remote sense; 3000 and 6000 do not come from the
  // fields the case sets.
  const std::string balance = ModeFrame("01 10 20 30 40 50 60 70", "06",
                                        {0, 4000, 3000, 0, 0, 6000, 2000, 0, 0, 3700, 1});
  const std::string balance2 = ModeFrame("05 10 20 30 40 50 60 70", "06",
                                         {0, 4000, 3000, 0, 0, 6000, 2000, 0, 0, 3700, 0});
  // The sink mode decides where the single value lands: mode 3 uses index 3, mode 5 in the next
  // frame uses index 9.
  const std::string sinkCr = ModeFrame("01 10 20 30 40 50 60 70", "03", {0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0});
  const std::string sinkCv = ModeFrame("04 10 20 30 40 50 60 70", "05", {0, 0, 0, 0, 0, 0, 0, 0, 0, 900, 0});
  // Pair bit 1 is slot 0 channel B, hence selection byte 04. The microAmpMonitor of 9 goes out as
  // 2 at index 7, not as 9.
  const std::string source2 = ModeFrame("04 10 20 30 40 50 60 70", "01",
                                        {0, 1200, 0, 0, 0, 4000, 3500, 2, 0, 0, 1});
  const std::string raw = ModeFrame("00 10 20 30 40 50 60 70", "04", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  // 65300 + 300 is 65600, which exceeds 16 bits and leaves 64 at index 1; index 9 still holds
  // 65300. With maxCurrent not set, index 6 is 0.
  const std::string wrap = ModeFrame("01 10 20 30 40 50 60 70", "06",
                                     {0, 64, 3000, 0, 0, 6000, 0, 0, 0, 65300, 0});

  // The rows keep raw c_str() pointers, so the strings above must outlive the table and stay
  // unchanged. Refusal codes differ: BuildBalanceMode gives -1 where the other refused builders
  // give -3. A channel mask of 0x04 is no refusal: the frame is built with no channel selected and
  // expected is 0.
  const FrameCase cases[] = {
      {"source", [](Request& r) {
         SourceModeFormat f; f.slotMask = 0x05; f.channelMask = 0x03; f.outputVoltage = 3300;
         return kv::power::BuildSourceMode(f, r); }, 0, source.c_str(), 4},
      {"source refused without voltage", [](Request& r) {
         SourceModeFormat f; f.slotMask = 1; f.channelMask = 1;
         return kv::power::BuildSourceMode(f, r); }, -3, nullptr, 0},
      {"source refused without slots", [](Request& r) {
         SourceModeFormat f; f.channelMask = 1; f.outputVoltage = 1;
         return kv::power::BuildSourceMode(f, r); }, -3, nullptr, 0},
      {"source2 slot 0 channel B, microamp and remote sense", [](Request& r) {
         SourceModeFormat2 f; f.pairMask = 0x0002; f.outputVoltage = 1200; f.microAmpMonitor = 9;
         f.remoteSense = 1;
         return kv::power::BuildSourceMode2(f, r); }, 0, source2.c_str(), 1},
      {"sink CR", [](Request& r) {
         SinkModeFormat f; f.slotMask = 1; f.channelMask = 1; f.mode = 3; f.value = 50;
         return kv::power::BuildSinkMode(f, r); }, 0, sinkCr.c_str(), 1},
      {"sink2 CV", [](Request& r) {
         SinkModeFormat2 f; f.pairMask = 0x0002; f.mode = 5; f.value = 900;
         return kv::power::BuildSinkMode2(f, r); }, 0, sinkCv.c_str(), 1},
      {"sink mode 6 refused", [](Request& r) {
         SinkModeFormat f; f.slotMask = 1; f.channelMask = 1; f.mode = 6; f.value = 5;
         return kv::power::BuildSinkMode(f, r); }, -3, nullptr, 0},
      {"sink mode 1 refused", [](Request& r) {
         SinkModeFormat2 f; f.pairMask = 1; f.mode = 1; f.value = 5;
         return kv::power::BuildSinkMode2(f, r); }, -3, nullptr, 0},
      {"sink value 0 refused", [](Request& r) {
         SinkModeFormat f; f.slotMask = 1; f.channelMask = 1; f.mode = 2;
         return kv::power::BuildSinkMode(f, r); }, -3, nullptr, 0},
      {"balance", [](Request& r) {
         BalanceModeFormat f; f.slotMask = 1; f.channelMask = 1; f.voltage = 3700; f.maxCurrent = 2000;
         f.remoteSense = 1;
         return kv::power::BuildBalanceMode(f, r); }, 0, balance.c_str(), 1},
      {"balance output wraps at 16 bits", [](Request& r) {
         BalanceModeFormat f; f.slotMask = 1; f.channelMask = 1; f.voltage = 65300;
         return kv::power::BuildBalanceMode(f, r); }, 0, wrap.c_str(), 1},
      {"balance refused with -1", [](Request& r) {
         BalanceModeFormat f; f.slotMask = 1;
         return kv::power::BuildBalanceMode(f, r); }, -1, nullptr, 0},
      {"balance2 never sends remote sense", [](Request& r) {
         BalanceModeFormat2 f; f.pairMask = 0x0001 | 0x0002; f.voltage = 3700; f.maxCurrent = 2000;
         return kv::power::BuildBalanceMode2(f, r); }, 0, balance2.c_str(), 2},
      {"balance2 refused", [](Request& r) {
         BalanceModeFormat2 f;
         return kv::power::BuildBalanceMode2(f, r); }, -3, nullptr, 0},
      {"raw format: channel 0x04 picks nothing", [](Request& r) {
         PowerCardFormat f; f.slotMask = 1; f.channelMask = 0x04; f.mode = 4;
         for (int i = 0; i < 11; ++i) f.values.values[i] = static_cast<uint16_t>(i + 1);
         return kv::power::BuildPowerCardFormat(f, r); }, 0, raw.c_str(), 0},
      {"raw format refused without mode", [](Request& r) {
         PowerCardFormat f; f.slotMask = 1; f.channelMask = 1;
         return kv::power::BuildPowerCardFormat(f, r); }, -3, nullptr, 0},
      {"raw format2 refused without mask", [](Request& r) {
         PowerCardFormat2 f; f.mode = 1;
         return kv::power::BuildPowerCardFormat2(f, r); }, -3, nullptr, 0},
  };
  for (const FrameCase& c : cases) {
    Request r;
    ASSERT_EQ(c.build(r), c.result) << c.name;
    if (c.result != 0) {
      EXPECT_TRUE(r.frame.empty()) << c.name << ": refused call built a frame";
      // Refused rows have a null frame, which must not reach FromHex.
      continue;
    }
    EXPECT_EQ(Hex(r.frame), Hex(FromHex(c.frame))) << c.name;
    EXPECT_EQ(r.expected, c.expected) << c.name;
  }
}

struct CompositeCase {
  const char* name;
  int mode;
  int index;  // ModeValues index that carries the value, -1 = nothing sent
  uint16_t value;
};

// Runs one filled record through each listed mode. The record is taken by value, so setting mode
// here leaves the caller's copy alone. It must select slot 0 channel A only, since the selection
// bytes and expected are checked for exactly that.
template <class Param, class Build>
void CheckComposite(const char* family, Param p, std::initializer_list<CompositeCase> cases, Build build)
{
  for (const CompositeCase& c : cases) {
    p.mode = static_cast<uint8_t>(c.mode);
    Request r;
    const int rc = build(p, r);
    if (c.index < 0) {
      EXPECT_EQ(rc, kv::power::kNothingToSend) << family << " " << c.name;
      EXPECT_TRUE(r.frame.empty()) << family << " " << c.name;
      continue;
    }
    ASSERT_EQ(rc, 0) << family << " " << c.name;
    // The size must be settled before the frame is indexed. Values start at byte 14 and take two
    // bytes each, so index 9 is read from bytes 32 and 33, and the last one, index 10, ends just
    // before the closing byte 36.
    ASSERT_EQ(r.frame.size(), 37u) << family << " " << c.name;
    EXPECT_EQ(r.frame[13], c.mode) << family << " " << c.name;
    EXPECT_EQ(kv::ReadU16(&r.frame[14 + 2 * c.index]), c.value) << family << " " << c.name;
    EXPECT_EQ(r.frame[5], 0x01) << family << " " << c.name;  // slot 0 channel A
    EXPECT_EQ(r.frame[6], 0x10) << family << " " << c.name;  // slot 1 not picked
    EXPECT_EQ(r.expected, 1) << family << " " << c.name;
  }
}

TEST(PowerProtocol, CompositesPickTheLayoutByMode)
{
  // PowerCardParam: CC 12, CR 14, CP 16, CV 22; BalanceCardParam: CV 12, CR 14, CC 16, CP 18.
  PowerCardParam p;
  p.slotMask = 1;
  p.channelMask = 1;
  // The four values differ, so a builder that takes the wrong field for a mode shows up by number.
  p.ccValue = 11;
  p.crValue = 22;
  p.cpValue = 33;
  p.cvValue = 44;
  CheckComposite("power", p,
                 {{"CC", 2, 2, 11}, {"CR", 3, 3, 22}, {"CP", 4, 4, 33}, {"CV", 5, 9, 44},
                  {"mode 0", 0, -1, 0}, {"mode 6", 6, -1, 0}, {"mode 7", 7, -1, 0}},
                 [](const PowerCardParam& x, Request& r) { return kv::power::BuildPowerCard(x, r); });

  BalanceCardParam b;
  b.slotMask = 1;
  b.channelMask = 1;
  b.cvValue = 3700;
  b.crValue = 22;
  b.ccValue = 11;
  b.cpValue = 33;
  b.maxCurrent = 1500;
  CheckComposite("balance", b,
                 {{"CC", 2, 2, 11}, {"CR", 3, 3, 22}, {"CP", 4, 4, 33}, {"CV", 5, 9, 3700},
                  {"balance", 6, 9, 3700}, {"mode 0", 0, -1, 0}, {"mode 9", 9, -1, 0}},
                 [](const BalanceCardParam& x, Request& r) { return kv::power::BuildBalanceCard(x, r); });
  // CheckComposite changed only its own copy, so the mode has to be set here before the
  // balance-only values are read.
  b.mode = 6;
  Request r;
  ASSERT_EQ(kv::power::BuildBalanceCard(b, r), 0);
  EXPECT_EQ(kv::ReadU16(&r.frame[14 + 2 * 6]), 1500) << "balance maximum current";
  EXPECT_EQ(kv::ReadU16(&r.frame[14 + 2 * 10]), 0) << "balance remote sense off";

  // Source through the composite: flags are nonzero-means-on.
  PowerCardParam s;
  s.mode = 1;
  s.slotMask = 1;
  s.channelMask = 1;
  s.outputVoltage = 3300;
  // The low byte of 0x100 is zero, so cutting the field to 8 bits before the nonzero test would
  // switch the flag off.
  s.microAmpMonitor = 0x100;
  ASSERT_EQ(kv::power::BuildPowerCard(s, r), 0);
  EXPECT_EQ(kv::ReadU16(&r.frame[14 + 2 * 1]), 3300);
  EXPECT_EQ(kv::ReadU16(&r.frame[14 + 2 * 5]), 6000);  // the record's preset
  EXPECT_EQ(kv::ReadU16(&r.frame[14 + 2 * 7]), 2);
  // Not set above: a fresh record already has remote sense at 1.
  EXPECT_EQ(kv::ReadU16(&r.frame[14 + 2 * 10]), 1);
  s.outputVoltage = 0;
  EXPECT_EQ(kv::power::BuildPowerCard(s, r), -3) << "source without voltage";
}

// Each channel has two bits in its slot's byte, A bits 0 and 1, B bits 2 and 3, and the value is
// written into each selected pair. Value 2 on slot 1 channel B gives 0x10 | 2 << 2 = 0x18; on both
// channels of slot 0 it gives 0x0A. A value of 7 is cut to 3, so it cannot spill into channel B.
TEST(PowerProtocol, SwitchFrames)
{
  struct Case {
    const char* name;
    uint8_t command;
    uint16_t pair;
    uint8_t value;
    const char* frame;
    int expected;
  };
  const Case cases[] = {
      {"enable slot 0 both", 0x0F, kv::power::PairMask(0x01, 0x03), 1,
       "02 0F 08 00 05 10 20 30 40 50 60 70 03", 2},
      {"disable slot 1 channel B", 0x0F, kv::power::PairMask(0x02, 0x02), 2,
       "02 0F 08 00 00 18 20 30 40 50 60 70 03", 1},
      {"off by pair mask", 0x0A, 0x0003, 2, "02 0A 08 00 0A 10 20 30 40 50 60 70 03", 2},
      {"slot 3 channel B is pair bit 7", 0x0A, 0x0080, 1, "02 0A 08 00 00 10 20 34 40 50 60 70 03", 1},
      {"value stays in its field", 0x0A, 0x0001, 0x07, "02 0A 08 00 03 10 20 30 40 50 60 70 03", 1},
  };
  for (const Case& c : cases) {
    const Request r = kv::power::BuildSwitchRequest(c.command, c.pair, c.value);
    EXPECT_EQ(Hex(r.frame), Hex(FromHex(c.frame))) << c.name;
    EXPECT_EQ(r.expected, c.expected) << c.name;
  }
  // PairMask puts slot s, channel c at bit 2 * s + c, so slot 3 channel B is bit 7, 0x0080.
  // Channel bits above bit 1 are dropped, which makes the last result 0.
  EXPECT_EQ(kv::power::PairMask(0xFF, 0x03), 0xFFFF);
  EXPECT_EQ(kv::power::PairMask(0x08, 0x02), 0x0080);
  EXPECT_EQ(kv::power::PairMask(0x08, 0x04), 0x0000);
}

// The argument fills four little-endian bytes: 258 is 0x0102 and goes out as 02 01 00 00, which a
// one-byte field could not carry.
TEST(PowerProtocol, MonitorOtpFrame)
{
  EXPECT_EQ(Hex(kv::power::BuildMonitorOtpFrame(1)), "02 04 04 00 01 00 00 00 03");
  EXPECT_EQ(Hex(kv::power::BuildMonitorOtpFrame(258)), "02 04 04 00 02 01 00 00 03");
}

}  // namespace
