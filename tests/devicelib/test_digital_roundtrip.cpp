// Digital, analog, charge-signal and total-voltage cards through the
// exported functions against the in-process rack: settings reach the rack's
// state and read back, per-slot results come back per slot, and the count
// faults of the rack never overrun the caller's arrays.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "digital_protocol.h"
#include "test_digital_rack.h"
#include "test_emulated_rack.h"

namespace {

using namespace std::chrono_literals;
using cardtest::Bytes;
using cardtest::CardRack;
using cardtest::Out;
using cardtest::ShortWait;
using famtest::Hex;

// Slots: 4 digital, 5 analog, 6 total-voltage, 7 charge-signal.
constexpr uint8_t kDigital = 4, kAnalog = 5, kTotal = 6, kCharge = 7;

using DigitalRack = CardRack;

// The call returns the number of slot results that came back, refusals included: two cards are
// sent and 2 is returned, and only res[1].result tells that slot 0 was refused.
TEST_F(DigitalRack, OutputsReadBackAndResultsComePerSlot) {
  DigitCardFormat f[2];
  f[0].slot = kDigital;
  f[0].count = 2;
  f[0].items[0] = Out(1, 5000, 1000, 50);
  f[0].items[1] = Out(8, 12000, 20, 99);
  f[1].slot = 0;  // a resistance card
  f[1].count = 1;
  f[1].items[0] = Out(3, 1, 1, 1);
  SlotResult res[3];
  // One entry more than the call asks for is marked, so a write past the two requested results
  // would show as a changed slot.
  res[2].slot = 0x55;
  ASSERT_EQ(SetDigitCardFarmat(2, f, res, handle), 2);
  EXPECT_EQ(+res[0].slot, kDigital);
  EXPECT_EQ(+res[0].result, 0u);
  EXPECT_EQ(+res[1].slot, 0);
  EXPECT_NE(+res[1].result, 0u) << "no digital card in slot 0";
  EXPECT_EQ(+res[2].slot, 0x55);
  Bytes expected;
  // The expected frame is built from the same array with the refused slot still in it, so the rack
  // must have been sent the full list: the library leaves the decision about slot 0 to the rack.
  ASSERT_EQ(kv::BuildDigitFormatFrame(2, f, expected), 0);
  EXPECT_EQ(Hex(Sent(0x15).at(0)), Hex(expected));

  DigitCardFormat back[8];
  // One record, because only slot 4 holds a digital card. Its items are placed by channel number
  // minus one and not in the order they were set: the second item sent, for channel 8, comes back
  // as items[7].
  ASSERT_EQ(GetDigitCardFarmat(back, handle), 1);
  EXPECT_EQ(+back[0].slot, kDigital);
  EXPECT_EQ(+back[0].count, 8);
  EXPECT_EQ(+back[0].items[0].channel, 1);
  EXPECT_EQ(+back[0].items[0].voltage, 5000u);
  EXPECT_EQ(+back[0].items[0].frequency, 1000u);
  EXPECT_EQ(+back[0].items[0].duty, 50);
  EXPECT_EQ(+back[0].items[7].channel, 8);
  EXPECT_EQ(+back[0].items[7].voltage, 12000u);
  EXPECT_EQ(+back[0].items[7].duty, 99);
  EXPECT_EQ(+back[0].items[3].voltage, 0u) << "an output never set";

  // Pin voltages: outputs report what was set, inputs what the card measures.
  Model([](rackemu::RackModel& m) {
    m.digital.slots[kDigital].inputs[1].voltage = 3300;
    return 0;
  });
  int mv = -1;
  // Pin 16 reads the 12000 set on output 8. Pin 2, queried next, reads inputs[1] of the model,
  // because pins count from 1 and the array from 0.
  ASSERT_EQ(GetDigitVoltage(kDigital, 16, &mv, handle), 0);
  EXPECT_EQ(mv, 12000);
  ASSERT_EQ(GetDigitVoltage(kDigital, 2, &mv, handle), 0);
  EXPECT_EQ(mv, 3300);
  // This is the second voltage query: length 5, slot 4, then the pin number 2 as four bytes with
  // the low byte first, and the end byte 03.
  EXPECT_EQ(Hex(Sent(0xA0).at(1)), "02 A0 05 00 04 02 00 00 00 03");
}

TEST_F(DigitalRack, InputMonitoringFollowsTheQuerySwitch) {
  Model([](rackemu::RackModel& m) {
    m.digital.slots[kDigital].inputs[0] = {1000, 25, 0};
    // 70000 needs more than 16 bits. A frequency cut to that width on the way would read back as
    // 4464.
    m.digital.slots[kDigital].inputs[7] = {70000, 75, 0};
    return 0;
  });
  DigitMonitorInfo info[8];
  // The result is a count of cards, so a closed switch gives 0 and not a negative error code, even
  // though the model already holds measurements.
  EXPECT_EQ(GetDigitMonitor(info, handle), 0) << "switch still closed";
  int status = -1;
  ASSERT_EQ(SetDigitCardInputInfoQuerySwitch(1, &status, handle), 0);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(GetDigitMonitor(info, handle), 1);
  EXPECT_EQ(+info[0].slot, kDigital);
  EXPECT_EQ(+info[0].inputs[0].frequency, 1000u);
  EXPECT_EQ(+info[0].inputs[0].duty, 25);
  EXPECT_EQ(+info[0].inputs[7].frequency, 70000u);
  EXPECT_EQ(+info[0].inputs[7].duty, 75);
  ASSERT_EQ(SetDigitCardInputInfoQuerySwitch(0, &status, handle), 0);
  // The closed switch is checked in the rack's own state, which shows that the command arrived and
  // took effect there and was not merely acknowledged.
  EXPECT_FALSE(Model([](rackemu::RackModel& m) { return m.digital.inputQueryOpen; }));
}

using TotalVoltageRack = CardRack;

TEST_F(TotalVoltageRack, ConfigurationSwitchAndReading) {
  ToltalVolConfig cfg;
  cfg.slot = kTotal;
  // 60000 and 65000 lie above the signed 16-bit limit of 32767 and would read back as -5536 and
  // -536 if sign-extended from 16 bits. The 5000000 below needs more than 16 bits altogether.
  cfg.totalVoltage = 60000;
  cfg.ovp = 65000;
  cfg.ocp = 5000000;
  ToltalVolResult r;
  ASSERT_EQ(SetToltalVolConfig(&cfg, &r, handle), 0);
  EXPECT_EQ(+r.slot, kTotal);
  EXPECT_EQ(+r.result, 0);

  ToltalVolConfig back;
  ASSERT_EQ(GetToltalVolConfigQuery(&back, handle), 0);
  EXPECT_EQ(+back.slot, kTotal);
  EXPECT_EQ(+back.totalVoltage, 60000);
  EXPECT_EQ(+back.ovp, 65000);
  EXPECT_EQ(+back.ocp, 5000000);

  ToltalVolInfo info;
  // The configured 60000 must not appear yet: the reading follows the output, which the
  // configuration alone does not turn on.
  ASSERT_EQ(GetToltalVolInfoQuery(kTotal, &info, handle), 0);
  EXPECT_EQ(+info.voltage, 0) << "output still off";
  Model([](rackemu::RackModel& m) {
    // The load current has no setter among the calls used here, so it is placed in the model
    // directly to give the later reading a value to report.
    m.totalVoltage.slots[kTotal].current = 1500;
    return 0;
  });
  ToltalVolSwitchParams on;
  on.slot = kTotal;
  on.on = 1;
  ASSERT_EQ(SetToltalVolSwitch(&on, &r, handle), 0);
  EXPECT_EQ(+r.result, 0);
  // With the output on, both voltage and vsense follow the configured 60000, and the current comes
  // from the model.
  ASSERT_EQ(GetToltalVolInfoQuery(kTotal, &info, handle), 0);
  EXPECT_EQ(+info.state, 0);
  EXPECT_EQ(+info.slot, kTotal);
  EXPECT_EQ(+info.voltage, 60000);
  EXPECT_EQ(+info.current, 1500);
  EXPECT_EQ(+info.vsense, 60000);

  // The rack's refusal is passed on with the slot it names.
  cfg.slot = 2;
  // A return of 0 means only that the exchange worked. A caller has to look at r.result as well to
  // learn that the rack refused the setting.
  ASSERT_EQ(SetToltalVolConfig(&cfg, &r, handle), 0);
  EXPECT_EQ(+r.slot, 2);
  EXPECT_NE(+r.result, 0);
  EXPECT_EQ(SetToltalVolConfig(nullptr, &r, handle), kv::kBadArgument);
}

TEST_F(TotalVoltageRack, NoReplyLeavesThePresetRecord) {
  // The reply wait is shortened first, since the call below returns only after that wait has run
  // out.
  ShortWait wait(200ms);
  emu->faults().Withhold(0x72, true);
  ToltalVolInfo info;
  EXPECT_EQ(GetToltalVolInfoQuery(kTotal, &info, handle), -3);
  // -1 in the fields keeps a failed reading apart from a real one, where an output that is off
  // reports a voltage of 0.
  EXPECT_EQ(+info.state, -1);
  EXPECT_EQ(+info.voltage, -1);
  EXPECT_EQ(+info.vsense, -1);
}

using AnalogRack = CardRack;

TEST_F(AnalogRack, ChannelsSwitchesAndCalibrationReadBack) {
  AnalyCardConfig cfg;
  cfg.slot = kAnalog;
  for (int c = 0; c < KV_ANALY_CHANNELS; ++c) {
    cfg.channels[c].enable = 1;
    // Each channel gets its own value, so a shifted or swapped channel would show: channel 13, at
    // index 12, must read back as 13000.
    cfg.channels[c].value = static_cast<uint16_t>(1000 * (c + 1));
  }
  SlotResult res[8];
  ASSERT_EQ(SetAnalyChannelFarmatConfig(1, &cfg, res, handle), 1);
  EXPECT_EQ(+res[0].slot, kAnalog);
  EXPECT_EQ(+res[0].result, 0u);

  AnalyChannelSwitch sw;
  sw.slot = kAnalog;
  sw.count = 1;
  sw.pairs[0].channel = 3;
  sw.pairs[0].on = 0;
  // The switch names channel 3 alone. The read-back below checks index 2 for the change and index
  // 12 to see that unnamed channels stay enabled.
  ASSERT_EQ(SetAnalyChannelSwitch(1, &sw, res, handle), 1);
  EXPECT_EQ(+res[0].result, 0u);

  AnalyCardConfig back[8];
  ASSERT_EQ(QueryAnalyConfigStatus(back, handle), 1);
  EXPECT_EQ(+back[0].slot, kAnalog);
  EXPECT_EQ(+back[0].channels[0].value, 1000);
  EXPECT_EQ(+back[0].channels[2].enable, 0) << "switched off";
  EXPECT_EQ(+back[0].channels[12].enable, 1);
  EXPECT_EQ(+back[0].channels[12].value, 13000);

  AnalyCardKBValue kb;
  kb.slot = kAnalog;
  kb.channel = 1;
  kb.type = 1;
  kb.k = 1.1f;
  kb.b = -5.0f;
  ASSERT_EQ(SetAnalyCardKBValue(&kb, handle), 0);
  kb.slot = 0;
  // There is no SlotResult for this command, so the refusal for slot 0, a resistance card, is the
  // return value itself: positive, unlike the library's own negative codes.
  EXPECT_EQ(SetAnalyCardKBValue(&kb, handle), 1) << "the rack's refusal byte";

  AnalyInputInfo in[8];
  ASSERT_EQ(ReadAnalyCardInputInfo(in, handle), 1);
  EXPECT_EQ(+in[0].slot, kAnalog);
  // Only channel 1 was calibrated, so its 1000 becomes 1100 - 5 = 1095, while channel 2 returns
  // its 2000 unchanged.
  EXPECT_EQ(+in[0].values[0], 1095) << "1000 * 1.1 - 5";
  EXPECT_EQ(+in[0].values[1], 2000);
  EXPECT_EQ(+in[0].values[2], 0) << "channel 3 is off";

  AnalySlotValue total;
  total.slot = kAnalog;
  total.value = 12000;
  ASSERT_EQ(SetAnalyTotalVoltage(1, &total, res, handle), 1);
  // The same record now carries a switch state in value, which is why it is overwritten between
  // the two calls.
  total.value = 1;
  ASSERT_EQ(SetAnalyVoltageSwitch(1, &total, res, handle), 1);
  EXPECT_EQ(Model([](rackemu::RackModel& m) { return m.analog.slots[kAnalog].totalVoltage; }),
            12000);
  EXPECT_TRUE(Model([](rackemu::RackModel& m) { return m.analog.slots[kAnalog].totalOn; }));
  // 12000 is 0x2EE0 and travels as E0 2E after the slot count and the slot. The switch frame below
  // has a single value byte, so its length is 3 and not 4.
  EXPECT_EQ(Hex(Sent(0x28).at(0)), "02 28 04 00 01 05 E0 2E 03");
  EXPECT_EQ(Hex(Sent(0x29).at(0)), "02 29 03 00 01 05 01 03");
}

TEST_F(AnalogRack, InputReadWithoutRecordsIsNoReply) {
  ShortWait wait(200ms);
  AnalyInputInfo in[8];
  emu->faults().Withhold(0x1F, true);
  EXPECT_EQ(ReadAnalyCardInputInfo(in, handle), -3) << "silent rack";
  emu->faults().Withhold(0x1F, false);
  // The payload is one zero byte with no record behind it. This call reports it like silence, with
  // -3, whereas GetDigitMonitor returns 0 when there is nothing to list.
  AnswerWith(0x1F, kv::BuildFrame(0x1F, "\x00", 1));
  EXPECT_EQ(ReadAnalyCardInputInfo(in, handle), -3) << "a reply without records";
}

using ChargeRack = CardRack;

TEST_F(ChargeRack, ConfigurationAndVoltagesReadBack) {
  ChargeCardFormat f;
  f.slot = kCharge;
  f.cpDutyEnable = 1;
  f.cpDuty = 50;
  f.ccRcEnable = 1;
  f.ccRc = 1500;
  f.ccR4Enable = 0;
  // The enable flag decides, not the value: 220 is ignored because its flag is 0, and the
  // read-back gives 1. The next pair is the opposite case, an enabled resistance of 0 that must
  // come back as 0.
  f.ccR4 = 220;  // not applied
  f.cc2R3Enable = 1;
  f.cc2R3 = 0;
  SlotResult res[8];
  ASSERT_EQ(SetChargeCardFarmat(1, &f, res, handle), 1);
  EXPECT_EQ(+res[0].slot, kCharge);
  EXPECT_EQ(+res[0].result, 0u);

  ChargeCardFormat back[8];
  ASSERT_EQ(QueryChargeCardConfigFarmatInfo(back, handle), 1);
  EXPECT_EQ(+back[0].slot, kCharge);
  EXPECT_EQ(+back[0].cpDuty, 50);
  EXPECT_EQ(+back[0].ccRc, 1500);
  EXPECT_EQ(+back[0].ccR4, 1) << "R4 stays open";
  EXPECT_EQ(+back[0].cc2R3, 0);

  Model([](rackemu::RackModel& m) {
    m.charge.slots[kCharge].voltage = 6000;
    return 0;
  });
  ChargeVoltageInfo v[8];
  // A closed switch yields no records, although the model already holds 6000 for this card.
  EXPECT_EQ(QueryChargeCardVoltageInfo(v, handle), 0) << "read-back switch closed";
  int status = -1;
  ASSERT_EQ(SetChargeCardQueryVoltageSwitch(1, &status, handle), 0);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(QueryChargeCardVoltageInfo(v, handle), 1);
  EXPECT_EQ(+v[0].slot, kCharge);
  EXPECT_EQ(+v[0].voltage, 6000u);
}

// The rack answers one frame per slot; how many it really sends is its
// business, the caller's array holds the count it asked for.
TEST_F(ChargeRack, SlotResultCountsNeverOverrunTheCaller) {
  // Cases with too few results end only when this wait runs out, so it is kept short.
  ShortWait wait(300ms);
  ChargeCardFormat f[2];
  f[0].slot = kCharge;
  f[1].slot = 1;
  struct Case {
    const char* name;
    int delta;
    bool duplicate;
    int asked, expected;
  } cases[] = {
      {"exact", 0, false, 2, 2},
      {"one missing", -1, false, 2, 1},
      {"three extra", 3, false, 1, 1},
      {"first one twice", 0, true, 1, 1},
      {"none", -2, false, 2, 0},
  };
  // All results in one write: the extra ones land before the caller wakes.
  emu->faults().coalesceReplies = true;
  for (const auto& c : cases) {
    // The delta is added to the number of slots asked for: one asked with +3 gives four result
    // frames, of which the caller may get one, and two asked with -2 gives none.
    emu->faults().countDelta = c.delta;
    emu->faults().duplicateResults = c.duplicate;
    SlotResult res[8];
    // The array is larger than any case asks for and is marked afresh each time, so an entry
    // written beyond the expected count is noticed.
    for (SlotResult& r : res) r.slot = 0xEE;
    EXPECT_EQ(SetChargeCardFarmat(c.asked, f, res, handle), c.expected) << c.name;
    for (int i = c.expected; i < 8; ++i) EXPECT_EQ(+res[i].slot, 0xEE) << c.name << " item " << i;
    if (c.expected > 0) EXPECT_EQ(+res[0].slot, kCharge) << c.name;
    // Late extra results must not count for the next case: one more round
    // trip on the connection has them dispatched first.
    int status = -1;
    ASSERT_EQ(SetChargeCardQueryVoltageSwitch(0, &status, handle), 0) << c.name;
  }
}

TEST_F(ChargeRack, CountRefusalsSendNothing) {
  // Nine entries really exist, so the refusal below concerns the count itself and not a missing
  // array.
  ChargeCardFormat f[9];
  DigitCardFormat d;
  d.count = 9;
  AnalyChannelSwitch sw;
  sw.count = 11;
  SlotResult res[8];
  EXPECT_EQ(SetChargeCardFarmat(9, f, res, handle), kv::kBadArgument);
  EXPECT_EQ(SetChargeCardFarmat(-1, f, res, handle), kv::kBadArgument);
  EXPECT_EQ(SetDigitCardFarmat(1, &d, res, handle), kv::kBadArgument);
  EXPECT_EQ(SetAnalyChannelSwitch(1, &sw, res, handle), kv::kBadArgument);
  EXPECT_EQ(SetAnalyCardKBValue(nullptr, handle), kv::kBadArgument);
  // SetUp cleared the received list after connecting, so a single frame from any of the refused
  // calls would make this fail.
  EXPECT_TRUE(emu->Received().empty());
  EXPECT_EQ(SetChargeCardFarmat(0, nullptr, res, handle), 0) << "an empty list asks for nothing";
}

}  // namespace
