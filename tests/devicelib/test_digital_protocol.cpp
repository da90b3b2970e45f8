// Digital, analog, charge-signal and total-voltage card frames byte for byte,
// the readers that turn reply bytes into records, and the argument checks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <kvdevice.h>
#include "analog_protocol.h"
#include "charge_protocol.h"
#include "digital_protocol.h"
#include "test_digital_rack.h"
#include "test_emulated_rack.h"
#include "totalvoltage_protocol.h"

namespace {

using famtest::Hex;
using cardtest::Out;
using kv::Bytes;

// Checks start, command, length and end, and returns the payload as hex.
std::string PayloadOf(const Bytes& f, uint8_t command) {
  // Five bytes is the frame without payload: start, command, two length bytes and end. Returning
  // early keeps the indexing in bounds and the subtraction below from wrapping, and the text
  // returned cannot match an expected payload.
  if (f.size() < 5) return "short frame";
  EXPECT_EQ(f[0], 0x02);
  EXPECT_EQ(f[1], command);
  // The length is low byte first and counts the payload alone. The six-byte frame 02 72 01 00 06
  // 03 therefore carries length 1.
  EXPECT_EQ(static_cast<size_t>(f[2] | (f[3] << 8)), f.size() - 5);
  EXPECT_EQ(f.back(), 0x03);
  return Hex(Bytes(f.begin() + 4, f.end() - 1));
}

// The record has eight channel items and nothing here checks the list against that, so callers
// must pass at most eight.
DigitCardFormat Digit(uint8_t slot, std::vector<DigitChannelFormat> chans) {
  DigitCardFormat d;
  d.slot = slot;
  d.count = static_cast<uint8_t>(chans.size());
  for (size_t i = 0; i < chans.size(); ++i) d.items[i] = chans[i];
  return d;
}

// Some builders return the frame, while those that can refuse return a status and fill `f`.
// Wrapping both kinds in a lambda lets one loop compare them. Because `f` is shared, a builder
// must replace its contents rather than append.
TEST(SignalCardFrames, WorkedExamples) {
  Bytes f;
  struct Case {
    const char* name;
    uint8_t command;
    std::function<Bytes()> build;
    const char* payload;
  };
  const std::vector<Case> cases = {
      {"digital output, one record", 0x15,
       [&] {
         // Traced through the payload: 01 record, slot 02, 01 channel, then channel 03, 88 13 00
         // 00 = 5000, E8 03 00 00 = 1000 and 32 00 = 50, each low byte first.
         const DigitCardFormat d = Digit(2, {Out(3, 5000, 1000, 50)});
         EXPECT_EQ(kv::BuildDigitFormatFrame(1, &d, f), 0);
         return f;
       },
       "01 02 01 03 88 13 00 00 E8 03 00 00 32 00"},
      {"digital output, only count items per record", 0x15,
       [&] {
         // Slot 0 with no channels still takes its two bytes, 00 00. Records vary in length on the
         // wire, so each count is needed to find where the next record starts.
         DigitCardFormat d[2] = {Digit(0, {}), Digit(7, {Out(1, 1, 2, 3), Out(8, 4, 5, 6)})};
         d[0].items[0] = Out(9, 9, 9, 9);  // beyond count 0: not sent
         EXPECT_EQ(kv::BuildDigitFormatFrame(2, d, f), 0);
         return f;
       },
       "02 00 00 07 02 01 01 00 00 00 02 00 00 00 03 00 08 04 00 00 00 05 00 00 00 06 00"},
      {"digital voltage read-back", 0xA0, [] { return kv::BuildDigitVoltageFrame(0, 9); },
       "00 09 00 00 00"},
      {"digital input switch", 0x1C, [] { return kv::BuildDigitInputSwitchFrame(1); }, "01"},
      {"total-voltage configuration", 0x71,
       [] {
         ToltalVolConfig c;
         c.slot = 2;
         // 60000 and 65000 do not fit a signed 16-bit value and 5000000 (40 4B 4C 00) needs three
         // bytes, so narrowing any of these fields would change the expected bytes.
         c.totalVoltage = 60000;
         c.ovp = 65000;
         c.ocp = 5000000;
         return kv::BuildToltalVolConfigFrame(c);
       },
       "02 60 EA 00 00 E8 FD 00 00 40 4B 4C 00"},
      {"total-voltage switch", 0x74,
       [] {
         ToltalVolSwitchParams p;
         p.slot = 4;
         p.on = 1;
         return kv::BuildToltalVolSwitchFrame(p);
       },
       "04 01"},
      {"total-voltage reading", 0x72, [] { return kv::BuildToltalVolInfoFrame(6); }, "06"},
      {"analog total voltage", 0x28,
       [&] {
         AnalySlotValue v;
         v.slot = 3;
         // The value travels in two bytes: 12000 is 0x2EE0, sent as E0 2E.
         v.value = 12000;
         EXPECT_EQ(kv::BuildAnalyTotalVoltageFrame(1, &v, f), 0);
         return f;
       },
       "01 03 E0 2E"},
      {"analog voltage switch sends the value's low byte", 0x29,
       [&] {
         AnalySlotValue v[2];
         v[0].slot = 1;
         v[0].value = 1;
         v[1].slot = 5;
         // 256 is nonzero but its low byte is 00, so it goes out the same as 0. A caller cannot
         // use just any nonzero value to mean 1.
         v[1].value = 0x0100;
         EXPECT_EQ(kv::BuildAnalyVoltageSwitchFrame(2, v, f), 0);
         return f;
       },
       "02 01 01 05 00"},
      {"analog channel switches, only count pairs", 0x2B,
       [&] {
         AnalyChannelSwitch s;
         s.slot = 4;
         s.count = 2;
         s.pairs[0].channel = 1;
         s.pairs[0].on = 1;
         s.pairs[1].channel = 10;
         s.pairs[1].on = 0;
         s.pairs[2].channel = 3;  // beyond count: not sent
         EXPECT_EQ(kv::BuildAnalyChannelSwitchFrame(1, &s, f), 0);
         return f;
       },
       "01 04 02 01 01 0A 00"},
      {"analog calibration, channel 300", 0x70,
       [] {
         AnalyCardKBValue kb;
         kb.slot = 1;
         // 300 is 0x012C and would lose its high byte in a one-byte field; it goes out as 2C 01 00
         // 00. Slot plus four fields of four bytes make 17 bytes, and the payload has one more 01
         // in front.
         kb.channel = 300;
         kb.type = 4;
         kb.k = 1.0f;   // 00 00 80 3F
         kb.b = -2.5f;  // 00 00 20 C0
         return kv::BuildAnalyKBFrame(kb);
       },
       "01 01 2C 01 00 00 04 00 00 00 00 00 80 3F 00 00 20 C0"},
      {"charge-signal configuration", 0x2D,
       [&] {
         // Members not set below are sent too, as 00, because every field has a fixed place in the
         // 12-byte record. The expected bytes therefore depend on the structure starting out
         // zeroed.
         ChargeCardFormat c;
         c.slot = 0;
         c.cpDutyEnable = 1;
         c.cpDuty = 50;
         c.ccRcEnable = 1;
         c.ccRc = 1500;
         c.cc2R3Enable = 1;
         EXPECT_EQ(kv::BuildChargeFormatFrame(1, &c, f), 0);
         return f;
       },
       "01 00 01 32 01 DC 05 00 00 00 01 00 00"},
      {"charge-signal voltage switch", 0x1D, [] { return kv::BuildChargeVoltageSwitchFrame(0); },
       "00"},
  };
  // The checks inside PayloadOf do not print the case name; only a payload mismatch does.
  for (const auto& c : cases) EXPECT_EQ(PayloadOf(c.build(), c.command), c.payload) << c.name;
}

// Forty bytes are the slot plus 13 channels of three bytes: an enable byte and a 16-bit value.
TEST(SignalCardFrames, AnalogChannelConfigIsFortyBytesPerRecord) {
  AnalyCardConfig cfg[2];
  cfg[0].slot = 1;
  cfg[1].slot = 6;
  for (int i = 0; i < KV_ANALY_CHANNELS; ++i) {
    cfg[1].channels[i].enable = i & 1;
    // Both bytes of the value equal the index, so index 5 carries 05 05 and a misplaced channel
    // shows at once. Swapped bytes would not show here; the -200 check at the end settles the
    // order.
    cfg[1].channels[i].value = static_cast<uint16_t>(0x0100 * i + i);
  }
  // Set after the loop, which would otherwise overwrite it. In the unsigned field -200 becomes
  // 0xFF38, sent as 38 FF.
  cfg[1].channels[12].value = static_cast<uint16_t>(-200);
  Bytes f;
  ASSERT_EQ(kv::BuildAnalyChannelConfigFrame(2, cfg, f), 0);
  ASSERT_EQ(f.size(), 5u + 1 + 80);
  EXPECT_EQ(f[4], 2);
  EXPECT_EQ(f[5], 1);
  // The first record starts at f[5], after four header bytes and the count, so the second starts
  // 40 bytes later.
  const uint8_t* r = &f[5 + 40];
  EXPECT_EQ(r[0], 6);
  for (int i = 0; i < KV_ANALY_CHANNELS; ++i) {
    EXPECT_EQ(r[1 + 3 * i], i & 1) << "enable of channel " << i + 1;
    if (i < 12) {
      EXPECT_EQ(r[2 + 3 * i] | (r[3 + 3 * i] << 8), 0x0101 * i) << "value of channel " << i + 1;
    }
  }
  // Index 12 sits at 1 + 3 * 12 = 37 within the record. Its enable byte is 00 because 12 is even.
  EXPECT_EQ(Hex(r + 1 + 36, 3), "00 38 FF") << "constant voltage -200 mA";
}

// The arrays hold nine entries, so a builder that missed the limit of eight would still read valid
// memory and fail on its return value.
TEST(SignalCardFrames, CountRefusals) {
  DigitCardFormat d[9];
  AnalySlotValue v[9];
  AnalyCardConfig cfg[9];
  AnalyChannelSwitch sw[9];
  ChargeCardFormat ch[9];
  // A marker byte that shows whether a refused call touched the output. It is not reset between
  // cases, so one builder that writes to it makes the later cases fail as well.
  Bytes f{0xEE};
  struct Case {
    const char* name;
    std::function<int()> build;
  };
  DigitCardFormat overfull;
  // One more than the eight items a record holds. Accepting it would read past the array.
  overfull.count = 9;
  AnalyChannelSwitch tooManyPairs;
  tooManyPairs.count = 11;
  const std::vector<Case> cases = {
      {"digital, nine records", [&] { return kv::BuildDigitFormatFrame(9, d, f); }},
      {"digital, negative count", [&] { return kv::BuildDigitFormatFrame(-1, d, f); }},
      {"digital, no records", [&] { return kv::BuildDigitFormatFrame(1, nullptr, f); }},
      {"digital, record count 9", [&] { return kv::BuildDigitFormatFrame(1, &overfull, f); }},
      {"analog total voltage, nine", [&] { return kv::BuildAnalyTotalVoltageFrame(9, v, f); }},
      {"analog switch, negative", [&] { return kv::BuildAnalyVoltageSwitchFrame(-2, v, f); }},
      {"analog config, nine", [&] { return kv::BuildAnalyChannelConfigFrame(9, cfg, f); }},
      {"analog channel switch, nine", [&] { return kv::BuildAnalyChannelSwitchFrame(9, sw, f); }},
      {"analog channel switch, 11 pairs",
       [&] { return kv::BuildAnalyChannelSwitchFrame(1, &tooManyPairs, f); }},
      {"charge, nine", [&] { return kv::BuildChargeFormatFrame(9, ch, f); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.build(), kv::kBadArgument) << c.name;
    EXPECT_EQ(f, Bytes{0xEE}) << c.name << ": nothing built";
  }
  // Eight records and ten pairs are the full room, not refused.
  AnalyChannelSwitch full;
  full.count = 10;
  EXPECT_EQ(kv::BuildAnalyChannelSwitchFrame(1, &full, f), 0);
  EXPECT_EQ(f.size(), 5u + 1 + 2 + 20);
  EXPECT_EQ(kv::BuildChargeFormatFrame(8, ch, f), 0);
  EXPECT_EQ(f.size(), 5u + 1 + 8 * 12);
  // A null list is accepted with count 0 but refused with count 1 above. The resulting payload is
  // just the count byte 00.
  EXPECT_EQ(kv::BuildAnalyTotalVoltageFrame(0, nullptr, f), 0) << "empty list";
  EXPECT_EQ(Hex(f), "02 28 01 00 00 03");
}

TEST(SignalCardReaders, DigitalFormatBlock) {
  uint8_t block[kv::kDigitFormatBlock];
  // Rising bytes tie each value to its offset: the first channel is A1 from offset 1, and its
  // voltage comes from offsets 2 to 5, low byte first, giving 0xA5A4A3A2.
  for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<uint8_t>(0xA0 + i);
  block[0] = 5;
  // Channel item 8 (offset 1 + 77): channel 8, 12000 mV, 2000 Hz, duty 75.
  const uint8_t item8[11] = {8, 0xE0, 0x2E, 0, 0, 0xD0, 0x07, 0, 0, 75, 0};
  std::memcpy(block + 1 + 77, item8, sizeof item8);
  // The reader gets a pointer and no length, so its caller must make sure that a whole block is
  // there.
  const DigitCardFormat d = kv::DigitFormatFromBlock(block);
  // The unary plus turns byte fields into int, so a failure prints numbers rather than characters,
  // and it hands the macro a temporary instead of a reference to the field.
  EXPECT_EQ(+d.slot, 5);
  EXPECT_EQ(+d.count, 8) << "the count is 8 whatever the reply holds";
  EXPECT_EQ(+d.items[0].channel, 0xA1);
  EXPECT_EQ(+d.items[0].voltage, 0xA5A4A3A2u);
  EXPECT_EQ(+d.items[7].channel, 8);
  EXPECT_EQ(+d.items[7].voltage, 12000u);
  EXPECT_EQ(+d.items[7].frequency, 2000u);
  EXPECT_EQ(+d.items[7].duty, 75);
}

TEST(SignalCardReaders, TotalVoltageReplies) {
  // Reading: slot 3, 1000 mV, 20 uA, 999 mV, state 1 -> {1, 3, 1000, 20, 999}.
  const uint8_t info[14] = {3, 0xE8, 3, 0, 0, 20, 0, 0, 0, 0xE7, 3, 0, 0, 1};
  const ToltalVolInfo i = kv::ReadToltalVolInfo(info);
  EXPECT_EQ(+i.state, 1);
  EXPECT_EQ(+i.slot, 3);
  EXPECT_EQ(+i.voltage, 1000);
  EXPECT_EQ(+i.current, 20);
  EXPECT_EQ(+i.vsense, 999);
  // Slot and state bytes widen to non-negative values.
  const uint8_t high[14] = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
  EXPECT_EQ(+kv::ReadToltalVolInfo(high).slot, 255);
  EXPECT_EQ(+kv::ReadToltalVolInfo(high).state, 128);

  // The slot is an unsigned byte while the result is a signed 32-bit value, low byte first: FE FF
  // FF FF is -2.
  const uint8_t result[5] = {0x86, 0xFE, 0xFF, 0xFF, 0xFF};
  const ToltalVolResult r = kv::ReadToltalVolResult(result);
  EXPECT_EQ(+r.slot, 0x86);
  EXPECT_EQ(+r.result, -2);

  // The same 13 bytes that the configuration builder is expected to produce in WorkedExamples, so
  // writing and reading are held to one layout. Change both together.
  const uint8_t cfg[13] = {2, 0x60, 0xEA, 0, 0, 0xE8, 0xFD, 0, 0, 0x40, 0x4B, 0x4C, 0};
  const ToltalVolConfig c = kv::ReadToltalVolConfig(cfg);
  EXPECT_EQ(+c.slot, 2);
  EXPECT_EQ(+c.totalVoltage, 60000);
  EXPECT_EQ(+c.ovp, 65000);
  EXPECT_EQ(+c.ocp, 5000000);
}

}  // namespace
