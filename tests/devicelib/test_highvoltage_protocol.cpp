// Byte-exact request frames of the high-voltage power-card commands.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "fam4_hex.h"
#include "highvoltage_protocol.h"

using famtest::FromHex;
using famtest::Hex;
using kv::hv::Request;

namespace {

// Builds requests without a rack or connection and compares them byte for byte. A builder returns
// 0 and fills a Request with the frame and the number of channel results to wait for, or returns a
// negative code and leaves the frame empty. Each case wraps one builder call, so the loop can
// check mode and switch commands alike. Clamping and calibration frames have tests of their own,
// since they look at single fields or at frames returned directly.
struct FrameCase {
  const char* name;
  std::function<int(Request&)> build;
  int result;
  const char* payload;  // expected payload when result is 0
  int expected;
};

TEST(HighVoltageProtocol, RequestFrames)
{
  // In a mode payload, bytes 1 to 8 hold one slot each, slot number in the high half and channel
  // mask in the low half. Byte 9 is the mode, and the values follow in tenths with the low byte
  // first. The field for third comes before the one for second: 200 gives D0 07 (2000), then 100
  // gives E8 03 (1000). A current of -5 becomes -50, or CE FF FF FF. For constant current, flagOne
  // chooses mode 08 over 09 and is not sent itself.
  const FrameCase cases[] = {
      {"constant voltage", [](Request& r) {
         ConstVolModeFormat f; f.slotMask = 0x01; f.channelMask = 0x07; f.voltage = 12.34f;
         f.second = 100; f.third = 200; f.flagOne = 1;
         return kv::hv::BuildConstVolMode(f, r); }, 0,
       "0B 07 10 20 30 40 50 60 70 07 7B 00 00 00 00 00 00 00 D0 07 00 00 E8 03 00 00 "
       "00 00 00 00 00 00 00 00 00 01", 3},
      {"constant current, flag one off", [](Request& r) {
         ConstCurModeFormat f; f.slotMask = 0x80; f.channelMask = 0x02; f.current = -5;
         f.flagTwo = 1;
         return kv::hv::BuildConstCurMode(f, r); }, 0,
       "0B 00 10 20 30 40 50 60 72 09 00 00 00 00 CE FF FF FF 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 01 00", 1},
      {"constant current, flag one on", [](Request& r) {
         ConstCurModeFormat f; f.slotMask = 0x01; f.channelMask = 0x01; f.current = 7; f.flagOne = 3;
         return kv::hv::BuildConstCurMode(f, r); }, 0,
       "0B 01 10 20 30 40 50 60 70 08 00 00 00 00 46 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00", 1},
      {"mode refused without channels", [](Request& r) {
         ConstVolModeFormat f; f.slotMask = 1;
         return kv::hv::BuildConstVolMode(f, r); }, -3, nullptr, 0},
      {"mode refused without slots", [](Request& r) {
         ConstCurModeFormat f; f.channelMask = 1;
         return kv::hv::BuildConstCurMode(f, r); }, -3, nullptr, 0},
      {"on", [](Request& r) {
         HightPreSwitchStatus s; s.slotMask = 0x02; s.channelMask = 0x05; s.value = 1;
         return kv::hv::BuildSwitch(kv::hv::kCmdOnOff, s, -3, r); }, 0,
       "00 15 20 30 40 50 60 70 00 05 00 00 00 00 00 00", 2},
      {"enable, value 3 keeps to each channel's bit", [](Request& r) {
         HightPreSwitchStatus s; s.slotMask = 0x01; s.channelMask = 0x03; s.value = 3;
         return kv::hv::BuildSwitch(kv::hv::kCmdEnable, s, -4, r); }, 0,
       "03 10 20 30 40 50 60 70 03 00 00 00 00 00 00 00", 2},
      {"off, channel bits above 3 ignored", [](Request& r) {
         HightPreSwitchStatus s; s.slotMask = 0x01; s.channelMask = 0xF8; s.value = 0;
         return kv::hv::BuildSwitch(kv::hv::kCmdOnOff, s, -3, r); }, 0,
       "00 10 20 30 40 50 60 70 00 00 00 00 00 00 00 00", 0},
      {"enable refused", [](Request& r) {
         HightPreSwitchStatus s; s.slotMask = 0x01;
         return kv::hv::BuildSwitch(kv::hv::kCmdEnable, s, -4, r); }, -4, nullptr, 0},
  };
  // A switch payload has eight slot-and-mask bytes, then eight bytes of channel states. For slot 1
  // with mask 5 and value 1 these are 15 and 05. Mask 0xF8 is not zero, so it is accepted, yet it
  // selects no channel and expects 0 results.
  for (const FrameCase& c : cases) {
    Request r;
    // ASSERT leaves the whole test, so the cases after a wrong return code do not run.
    ASSERT_EQ(c.build(r), c.result) << c.name;
    if (c.result != 0) {
      EXPECT_TRUE(r.frame.empty()) << c.name << ": refused call built a frame";
      continue;
    }
    // Four header bytes and the end byte are the least a frame can have. A shorter one would make
    // the iterator range below invalid.
    ASSERT_GE(r.frame.size(), 5u) << c.name;
    EXPECT_EQ(Hex(kv::Bytes(r.frame.begin() + 4, r.frame.end() - 1)), Hex(FromHex(c.payload))) << c.name;
    EXPECT_EQ(kv::ReadU16(&r.frame[2]), r.frame.size() - 5) << c.name;
    EXPECT_EQ(r.expected, c.expected) << c.name;
  }
}

TEST(HighVoltageProtocol, VoltageOutsideTheU32RangeIsClampedNotUndefined)
{
  const struct {
    const char* name;
    float voltage;
    uint32_t tenfold;
  } cases[] = {
      {"negative truncates toward zero", -1.26f, static_cast<uint32_t>(-12)},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
      {"huge", 1e30f, 0x7FFFFFFFu},
      {"minus infinity", -std::numeric_limits<float>::infinity(), 0x80000000u},
  };
  for (const auto& c : cases) {
    ConstVolModeFormat f;
    f.slotMask = 1;
    f.channelMask = 1;
    f.voltage = c.voltage;
    Request r;
    ASSERT_EQ(kv::hv::BuildConstVolMode(f, r), 0) << c.name;
    // Offset 14 is the 4-byte header plus payload byte 10, where the voltage starts.
    EXPECT_EQ(kv::ReadU32(&r.frame[14]), c.tenfold) << c.name;
  }
}

TEST(HighVoltageProtocol, CalibrationFrames)
{
  uint8_t params[21];
  for (int i = 0; i < 21; ++i) params[i] = static_cast<uint8_t>(i + 1);
  const kv::Bytes cur = kv::hv::BuildCalibrationFrame(kv::hv::kCmdCurCalibration, params, 21);
  ASSERT_EQ(cur.size(), 26u);
  EXPECT_EQ(Hex(kv::Bytes(cur.begin(), cur.begin() + 5)), "02 99 15 00 01");
  // Parameter 20, the last one, sits at 4 + 20 = 24, just before the end byte.
  EXPECT_EQ(cur[24], 21);
  const kv::Bytes vol = kv::hv::BuildCalibrationFrame(kv::hv::kCmdVolCalibration, params, 20);
  ASSERT_EQ(vol.size(), 25u);
  // Length 0x14 is 20, against 0x15 for current, so the 21st parameter stays out of the voltage
  // frame.
  EXPECT_EQ(Hex(kv::Bytes(vol.begin(), vol.begin() + 4)), "02 9A 14 00");
  EXPECT_EQ(Hex(kv::hv::BuildCalibrationReadFrame(0x102)), "02 9B 01 00 02 03");
}

}  // namespace
