// High-voltage power cards (three channels per slot) against the in-process
// rack emulator.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "fam4_hex.h"

using famtest::EmulatedRack;
using famtest::Hex;
using famtest::kUnknownHandle;
using famtest::ShortWait;
using rackemu::Bytes;

namespace {

// Sends mode, switch and calibration commands to the emulated rack and reads the outcome back
// through the matching queries. Per-channel results land in a 24-byte record at slot * 3 +
// channel, both counted from 0, and 0xFF marks a channel without a result. Tests shape the rack's
// answers by editing its model, injecting faults or replacing a command's handler. Where a reply
// is meant to stay incomplete, a ShortWait keeps the call from holding up the run.
constexpr uint8_t kHv = rackemu::kCardHighVoltage;
// High-voltage cards in slots 1 and 2, a power card in slot 0.
constexpr std::array<uint8_t, 8> kCards = {3, kHv, kHv, 0, 0, 0, 0, 0};

class HighVoltageTest : public EmulatedRack {
 protected:
  HighVoltageTest() : EmulatedRack(kCards) {}
};

// Compares all 24 bytes at once, so a result written to the wrong channel shows up as well as a
// missing one.
std::string Results(const HightPreChannelResults& r) { return Hex(r.result, sizeof(r.result)); }

TEST_F(HighVoltageTest, ModesOnThreeChannelsAreReadBack)
{
  ConstVolModeFormat cv;
  cv.slotMask = 0x03;  // slot 0 is no high-voltage card
  cv.channelMask = 0x07;
  cv.voltage = 12.34f;
  cv.second = 100;
  cv.third = 200;
  cv.flagOne = 1;
  HightPreChannelResults out;
  // Two slots with three channels each give six results. The return value counts the answers
  // received, including the 06 that slot 0 gives for each of its channels.
  ASSERT_EQ(SetConstVolModeFormat(&cv, &out, handle), 6);
  EXPECT_EQ(Results(out), "06 06 06 00 00 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF");

  ConstCurModeFormat cc;
  cc.slotMask = 0x04;
  cc.channelMask = 0x02;
  cc.current = 55;
  ASSERT_EQ(SetConstCurModeFormat(&cc, &out, handle), 1);
  // Slot 2, channel 1 lands at 2 * 3 + 1 = 7.
  EXPECT_EQ(out.result[7], 0);
  cc.channelMask = 0;
  EXPECT_EQ(SetConstCurModeFormat(&cc, &out, handle), -3);

  HightPreChannelFormat items[24];
  // Three channels of slot 1 and one of slot 2. Slot 0 answered with 06 and adds no item.
  ASSERT_EQ(GetHightPrePowerCardFormatConfigInfo(items, handle), 4);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("channel " + std::to_string(i));
    EXPECT_EQ(items[i].bytes[0], 1);
    EXPECT_EQ(items[i].bytes[1], i);
    EXPECT_EQ(items[i].bytes[2], 7);
    // Voltage travels in tenths and is cut, not rounded: 12.34 becomes 123.
    EXPECT_EQ(kv::ReadU32(&items[i].bytes[3]), 123u);
  }
  EXPECT_EQ(items[3].bytes[0], 2);
  EXPECT_EQ(items[3].bytes[2], 9);
  // The current has its own field four bytes after the voltage, also in tenths, so 55 reads back
  // as 550.
  EXPECT_EQ(kv::ReadU32(&items[3].bytes[7]), 550u);
}

TEST_F(HighVoltageTest, SwitchingAndStates)
{
  HightPreSwitchStatus s;
  s.slotMask = 0x02;
  s.channelMask = 0x05;
  s.value = 1;
  HightPreChannelResults out;
  ASSERT_EQ(SetHightPrePowerCardOnOffStatus_tcp(&s, &out, handle), 2);
  // Mask 0x05 selects channels 0 and 2, so slot 1 fills indices 3 and 5 and leaves 4 at 0xFF.
  EXPECT_EQ(Results(out), "FF FF FF 00 FF 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF");

  emu.model().With([](rackemu::RackModel& m) { m.highVoltage.enableResult = 0x01001234; });
  s.channelMask = 0x02;
  // The 0x01 in the top byte of the 32-bit result does not reach the caller.
  EXPECT_EQ(SetHightPrePowerCardEnableDisableStatus(&s, handle), 0x1234);
  s.slotMask = 0;
  // The same empty slot mask gives -4 here and -3 from the on/off call below, so callers cannot
  // share one error check for both.
  EXPECT_EQ(SetHightPrePowerCardEnableDisableStatus(&s, handle), -4);
  EXPECT_EQ(SetHightPrePowerCardOnOffStatus_tcp(&s, &out, handle), -3);

  uint8_t on[24], enabled[24];
  ASSERT_EQ(GetHightPrePowerCardOnOffStatusInfo(on, handle), 0);
  ASSERT_EQ(GetHightPrePowerCardEnableDisableStatusInfo(enabled, handle), 0);
  // Channels 0 and 2 of slot 1 are on, while only channel 1 was enabled. On/off and enable are
  // separate states, and the two refused calls changed neither.
  EXPECT_EQ(Hex(on, 6), "00 00 00 01 00 01");
  EXPECT_EQ(Hex(enabled, 6), "00 00 00 00 01 00");

  // Off again, counted with one result missing.
  ShortWait wait(std::chrono::milliseconds(300));
  emu.faults().countDelta = -1;
  s.slotMask = 0x02;
  s.channelMask = 0x05;
  s.value = 0;
  EXPECT_EQ(SetHightPrePowerCardOnOffStatus_tcp(&s, &out, handle), 1);
  // The first switch left 00 at this index, so 0xFF shows that the record was reset before the
  // results were filled in again.
  EXPECT_EQ(out.result[5], 0xFF);
}

TEST_F(HighVoltageTest, ResultsOutsideTheRecordAreDropped)
{
  // Replies to this command number channels from 1, so the index is slot * 3 + channel - 1.
  // Unchecked, channel 0 of slot 1 would land on index 2, which belongs to slot 0, and channel 4
  // on index 6, which belongs to slot 2. Slot 7, channel 3 gives 23, the last valid index.
  emu.SetHandler(0x94, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<Bytes>& o) {
    rackemu::Reply(req, o, {8, 1, 0, 0x11});  // slot 8
    rackemu::Reply(req, o, {1, 0, 0, 0x22});  // channel 0
    rackemu::Reply(req, o, {1, 4, 0, 0x33});  // channel 4
    rackemu::Reply(req, o, {7, 3, 0, 0x44});  // slot 7 channel 3: the last index
  });
  // The high half of the first byte is the slot and the low half a mask of channels, with the
  // status behind it. Bit 3 of slot 0 would map to index 3, the first channel of slot 1.
  emu.SetHandler(0x90, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<Bytes>& o) {
    rackemu::Reply(req, o, {0x87, 0x55});  // slot 8
    rackemu::Reply(req, o, {0x0F, 0x66});  // slot 0, bit 3 is no channel
  });
  emu.SetHandler(0x92, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<Bytes>& o) {
    Bytes p{30};
    for (int i = 0; i < 30; ++i) {
      Bytes item(29, static_cast<uint8_t>(i));
      p.insert(p.end(), item.begin(), item.end());
    }
    rackemu::Reply(req, o, p);
  });
  ShortWait wait(std::chrono::milliseconds(300));
  HightPreSwitchStatus s;
  s.slotMask = 0xFF;
  s.channelMask = 0x07;
  s.value = 1;
  HightPreChannelResults out;
  // Full masks ask for 24 results. Only the one that fits the record is counted, so the call ends
  // by running out of time.
  EXPECT_EQ(SetHightPrePowerCardOnOffStatus_tcp(&s, &out, handle), 1);
  EXPECT_EQ(out.result[23], 0x44);
  EXPECT_EQ(std::count(out.result, out.result + 24, 0xFF), 23);

  ConstVolModeFormat cv;
  cv.slotMask = 0xFF;
  cv.channelMask = 0x07;
  EXPECT_EQ(SetConstVolModeFormat(&cv, &out, handle), 3);
  EXPECT_EQ(Hex(out.result, 4), "66 66 66 FF");

  HightPreChannelFormat items[25];
  // One element more than the 24 the function may fill, used as a guard.
  items[24].bytes[0] = 0xEE;
  EXPECT_EQ(GetHightPrePowerCardFormatConfigInfo(items, handle), 24);
  EXPECT_EQ(items[23].bytes[0], 23);
  EXPECT_EQ(items[24].bytes[0], 0xEE) << "written past the room callers give";
}

TEST_F(HighVoltageTest, MonitoringAndWarnings)
{
  emu.model().With([](rackemu::RackModel& m) {
    m.highVoltage.slots[2][1].on = true;
    m.highVoltage.slots[2][1].voltage10 = 4000;
    m.highVoltage.warnings[5] = 0x81;
  });
  HightPreMonitorInfo info;
  ASSERT_EQ(GetHightPrePowerCardMonitorInfo(&info, handle), 333);
  EXPECT_EQ(info.command, 0x93);
  EXPECT_EQ(info.trailer, 0x03);
  EXPECT_EQ(info.slot[2].b1, 1);
  // The model's channel 1 counts from 0 and is channel2 in the record. The voltage arrives as
  // stored, without scaling.
  EXPECT_EQ(+info.slot[2].channel2.value0, 4000u);
  EXPECT_EQ(info.slot[2].channel2.b10, 1);
  EXPECT_EQ(info.slot[0].b1, 0);

  HightPreWarningInfo warn;
  ASSERT_EQ(GetHightPrePowerCardWarningInfo(&warn, handle), 128);
  EXPECT_EQ(warn.bytes[5], 0x81);
  EXPECT_EQ(warn.bytes[6], 0);

  ShortWait wait(std::chrono::milliseconds(150));
  emu.faults().Withhold(0x98, true);
  HightPreWarningInfo fresh;
  EXPECT_EQ(GetHightPrePowerCardWarningInfo(&fresh, handle), -3);
  // With the reply withheld the record reads 0xFF, so a failed read differs from a quiet byte,
  // which is 0 as above.
  EXPECT_EQ(fresh.bytes[0], 0xFF);
  EXPECT_EQ(GetHightPrePowerCardMonitorInfo(&info, kUnknownHandle), -1);
}

TEST_F(HighVoltageTest, Calibration)
{
  uint8_t params[21];
  for (int i = 0; i < 21; ++i) params[i] = static_cast<uint8_t>(i + 1);
  HightPreCalibrationResult r;
  emu.model().With([](rackemu::RackModel& m) { m.highVoltage.calibrationStatus = 5; });
  EXPECT_EQ(CurCalibrationHightPreFomratInfo(params, &r, handle), 5);
  EXPECT_EQ(r.b0, 1);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(+r.value, 21u);
  EXPECT_EQ(VolCalibrationHightPreFomratInfo(params, &r, handle), 5);
  // Both calls get the same 21-byte array, but the voltage command sends only its first 20 bytes,
  // as the size kept by the emulator confirms.
  EXPECT_EQ(+r.value, 20u);
  emu.model().With([](rackemu::RackModel& m) { EXPECT_EQ(m.highVoltage.lastCalibration.size(), 20u); });
  EXPECT_EQ(CurCalibrationHightPreFomratInfo(nullptr, &r, handle), -4);

  emu.model().With([](rackemu::RackModel& m) {
    std::array<float, 12> e{};
    // Only the last of the twelve floats is set. Finding it in the third entry, at payload offset
    // 3 + 2 * 48 + 11 * 4 = 143, checks both the entry size and the order of the values.
    e[11] = 9.5f;
    m.highVoltage.calibration[2] = {e, e, e};
  });
  HightPreCalibrationInfo items[8];
  ASSERT_EQ(CalibrationHightPreFomratInfo(0x102, items, handle), 1);
  EXPECT_EQ(items[0].first, 2);
  EXPECT_EQ(items[0].entryCount, 3);
  EXPECT_FLOAT_EQ(float(items[0].entries[2].values[11]), 9.5f);
  const auto sent = emu.ReceivedCommand(0x9B);
  ASSERT_EQ(sent.size(), 1u);
  // The slot number is sent as one byte, so 0x102 goes out as 02.
  EXPECT_EQ(Hex(sent[0]), "02 9B 01 00 02 03");

  // A status of 0x80 or more never completes the read.
  ShortWait wait(std::chrono::milliseconds(150));
  emu.model().With([](rackemu::RackModel& m) { m.highVoltage.calibrationStatus = 0x80; });
  // Clears the status 5 left by the earlier calls, so a zero afterwards proves that the failed
  // call stored nothing.
  r = HightPreCalibrationResult();
  EXPECT_EQ(CurCalibrationHightPreFomratInfo(params, &r, handle), -3);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
