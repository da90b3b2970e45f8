// Power and active-balance cards against the in-process rack emulator:
// modes written by 0x0C and read back by 0x22, enable and on/off with their
// state reads, monitoring, warnings, calibration values and the checks on
// what the rack sends back.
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

// Slots 0 and 1 power cards, slot 2 active balance, slot 3 a resistance card.
constexpr std::array<uint8_t, 8> kCards = {3, 3, 8, 4, 0, 0, 0, 0};

// Starts the emulated rack with the cards in kCards. The tests compare what the library returns
// with the rack's own state, which they read or change through emu.
class PowerTest : public EmulatedRack {
 protected:
  PowerTest() : EmulatedRack(kCards) {}
  rackemu::PowerChannel Channel(int slot, int ch) {
    return emu.model().With([&](rackemu::RackModel& m) { return m.power.slots[slot][ch]; });
  }
};

// Shows the whole array, so bytes that no reply touched stay visible as FF. A channel's byte is
// slot * 2 + channel, with A as 0 and B as 1.
std::string Results(const ChannelResults& r) { return Hex(r.result, sizeof(r.result)); }

TEST_F(PowerTest, ModesWrittenAreReadBack)
{
  ChannelResults out;
  SourceModeFormat source;
  // One slot with both channels asks for two results, hence the return value 2 and the two leading
  // zero bytes.
  source.slotMask = 0x01;
  source.channelMask = 0x03;
  source.outputVoltage = 3300;
  ASSERT_EQ(SetSourceModeFormat(&source, &out, handle), 2);
  EXPECT_EQ(Results(out), "00 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF");

  SinkModeFormat2 sink;
  // In a pair mask the bit number is the same index as in the results: slot 1, channel B is 1 * 2
  // + 1 = 3, which is 0x0008.
  sink.pairMask = 0x0008;  // slot 1 channel B
  sink.mode = 3;
  sink.value = 50;
  ASSERT_EQ(SetSinkModeFormat2(&sink, &out, handle), 1);
  EXPECT_EQ(out.result[3], 0);

  BalanceModeFormat balance;
  balance.slotMask = 0x0C;  // the balance card and the resistance card
  balance.channelMask = 0x01;
  balance.voltage = 3700;
  balance.maxCurrent = 2000;
  // The return value counts the answers, not the successes: both cards reply, one of them with the
  // refusal code 6.
  ASSERT_EQ(SetBalanceModeFormat(&balance, &out, handle), 2);
  EXPECT_EQ(out.result[4], 0);
  EXPECT_EQ(out.result[6], 6) << "a resistance card refuses a power mode";

  // Four channels were accepted, so four items come back, ordered by slot and then channel. The
  // refused write to slot 3 leaves no item.
  PowerChannelFormat items[16];
  ASSERT_EQ(GetPowerCardFormatConfigInfo(items, handle), 4);
  const struct {
    int slot, channel, mode, index;
    uint16_t value;
  } want[] = {{0, 0, 1, 1, 3300}, {0, 1, 1, 5, 4000}, {1, 1, 3, 3, 50}, {2, 0, 6, 9, 3700}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    EXPECT_EQ(items[i].slot, want[i].slot);
    EXPECT_EQ(items[i].channel, want[i].channel);
    EXPECT_EQ(items[i].mode, want[i].mode);
    EXPECT_EQ(+items[i].values.values[want[i].index], want[i].value);
  }
  EXPECT_EQ(+items[3].values.values[1], 4000) << "balance output = voltage + 300";

  // Refused arguments send nothing.
  emu.ClearReceived();
  SinkModeFormat badSink;
  badSink.slotMask = 1;
  badSink.channelMask = 1;
  badSink.mode = 6;
  badSink.value = 1;
  EXPECT_EQ(SetSinkModeFormat(&badSink, &out, handle), -3);
  BalanceModeFormat badBalance;
  EXPECT_EQ(SetBalanceModeFormat(&badBalance, &out, handle), -1);
  EXPECT_EQ(SetPowerCardFormat(nullptr, &out, handle), -3);
  EXPECT_TRUE(emu.Received().empty());
}

TEST_F(PowerTest, CompositesSendWithoutWaiting)
{
  emu.faults().Withhold(0x0C, true);  // would stall a call that waits
  // The composite calls return the number of bytes sent, 37 for one frame, and 0 when the mode
  // does not belong to the card.
  PowerCardParam p;
  p.slotMask = 1;
  p.channelMask = 1;
  p.mode = 4;
  p.cpValue = 1234;
  const auto took = famtest::Timed([&] { EXPECT_EQ(SetPowerCard(&p, handle), 37); });
  EXPECT_LT(took.count(), 1000);
  p.mode = 0;
  EXPECT_EQ(SetPowerCard(&p, handle), 0);
  BalanceCardParam b;
  b.slotMask = 4;
  b.channelMask = 2;
  b.mode = 6;
  b.cvValue = 3600;
  EXPECT_EQ(SetBalanceCard(&b, handle), 37);
  b.mode = 7;
  EXPECT_EQ(SetBalanceCard(&b, handle), 0);
  ASSERT_TRUE(emu.WaitForFrames(0x0C, 2, std::chrono::seconds(2)));
  const auto sent = emu.ReceivedCommand(0x0C);
  // The refused call with mode 0 was made between the two good ones, so a frame from it would show
  // up here.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0][13], 4);
  // The mode is byte 13 and the two-byte values start at byte 14. The power value is number 4, at
  // 14 + 8 = 22; the balance voltage below is number 9, at 14 + 18 = 32.
  EXPECT_EQ(kv::ReadU16(&sent[0][14 + 2 * 4]), 1234);
  // The high half of the byte is the slot and the low half the channels, where B is 4 and both
  // channels together are 5.
  EXPECT_EQ(sent[1][7], 0x24) << "slot 2 channel B";
  EXPECT_EQ(sent[1][13], 6);
  EXPECT_EQ(kv::ReadU16(&sent[1][14 + 2 * 9]), 3600);
}

TEST_F(PowerTest, CountedRepliesWithFewerExtraOrDuplicateResults)
{
  PowerCardOnOffStatus on;
  on.slotMask = 0x03;
  on.channelMask = 0x03;
  on.value = 1;
  ChannelResults out;
  ASSERT_EQ(SetPowerCardOnOffStatus_tcp(&on, &out, handle), 4);
  EXPECT_EQ(Results(out), "00 00 00 00 FF FF FF FF FF FF FF FF FF FF FF FF");

  // Extra and repeated results never count beyond the channels asked for.
  ShortWait wait(std::chrono::milliseconds(300));
  // The pair mask sets how many results are asked for: 0x0003 asks for two and gets one, while the
  // others ask for one channel and must return 1 however many results arrive.
  const struct {
    const char* name;
    int delta;
    bool duplicate;
    uint16_t pair;
    int count;
  } cases[] = {{"one fewer", -1, false, 0x0003, 1}, {"two extra", 2, false, 0x0004, 1},
               {"duplicate", 0, true, 0x0008, 1}, {"duplicate and extra", 3, true, 0x0001, 1}};
  for (const auto& c : cases) {
    emu.faults().countDelta = c.delta;
    emu.faults().duplicateResults = c.duplicate;
    ChannelResults r;
    EXPECT_EQ(SetPowerCardOnOffStatus2_tcp(c.pair, 2, &r, handle), c.count) << c.name;
    if (c.delta < 0) EXPECT_EQ(r.result[1], 0xFF) << c.name << ": the missing result";
  }
  // Put back before the fences, which need the rack to answer normally.
  emu.faults().countDelta = 0;
  emu.faults().duplicateResults = false;
  // Refused before anything goes out. A clock request is the fence (one
  // connection keeps its order): once the rack has it, it has every frame
  // sent before it. One fence before counting (stray results of the cases
  // above may have answered the last request before the rack read it), one
  // behind the refused calls.
  const auto fence = [&] {
    const std::size_t clocks = emu.ReceivedCommand(0x13).size();
    BatUpdateSystemTime(handle);
    ASSERT_TRUE(emu.WaitForFrames(0x13, clocks + 1, std::chrono::seconds(2)));
  };
  fence();
  const std::size_t onOffSent = emu.ReceivedCommand(0x0A).size();
  // Value 3 is refused with -4 and an empty mask with -3. The on/off values used in these tests
  // are 1 for on and 2 for off.
  EXPECT_EQ(SetPowerCardOnOffStatus2_tcp(0x0001, 3, &out, handle), -4);
  EXPECT_EQ(SetPowerCardOnOffStatus2_tcp(0, 1, &out, handle), -3);
  on.slotMask = 0;
  EXPECT_EQ(SetPowerCardOnOffStatus_tcp(&on, &out, handle), -3);
  fence();
  EXPECT_EQ(emu.ReceivedCommand(0x0A).size(), onOffSent) << "a refused on/off request was sent";
}

TEST_F(PowerTest, ResultsOutsideTheRecordAreDropped)
{
  // The rack names slot 9, channel 0 and channel 3 besides one good result.
  emu.SetHandler(0x0A, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<Bytes>& out) {
    rackemu::Reply(req, out, {9, 1, 0, 0x11});
    rackemu::Reply(req, out, {0, 0, 0, 0x22});
    rackemu::Reply(req, out, {0, 3, 0, 0x33});
    rackemu::Reply(req, out, {7, 2, 0, 0x44});
  });
  emu.SetHandler(0x0C, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<Bytes>& out) {
    rackemu::Reply(req, out, {0x95, 0x55});  // slot 9
    rackemu::Reply(req, out, {0x75, 0x66});  // slot 7, both channels
  });
  ShortWait wait(std::chrono::milliseconds(300));
  ChannelResults out;
  // Sixteen results are asked for and one counts, so the call runs into the shortened wait and
  // still returns what it has.
  EXPECT_EQ(SetPowerCardOnOffStatus2_tcp(0xFFFF, 1, &out, handle), 1);
  EXPECT_EQ(Results(out), "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 44");
  SourceModeFormat2 f;
  f.pairMask = 0xFFFF;
  f.outputVoltage = 1;
  EXPECT_EQ(SetSourceModeFormat2(&f, &out, handle), 2);
  EXPECT_EQ(Results(out), "FF FF FF FF FF FF FF FF FF FF FF FF FF FF 66 66");

  // A read-back announcing more items than the caller's 16 writes 16.
  emu.SetHandler(0x22, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<Bytes>& out) {
    // The braces make a single byte with the value 20, the item count. Parentheses, as used for
    // item below, would make 20 bytes instead.
    Bytes p{20};
    for (int i = 0; i < 20; ++i) {
      Bytes item(25, 0);
      item[0] = static_cast<uint8_t>(i);
      item[2] = 1;
      p.insert(p.end(), item.begin(), item.end());
    }
    rackemu::Reply(req, out, p);
  });
  // One element more than callers provide; the last one is a marker that must survive the read.
  PowerChannelFormat items[17];
  items[16].slot = 0xAB;
  EXPECT_EQ(GetPowerCardFormatConfigInfo(items, handle), 16);
  EXPECT_EQ(items[15].slot, 15);
  EXPECT_EQ(items[16].slot, 0xAB) << "written past the room callers give";

  // A count byte read as negative writes nothing.
  emu.SetHandler(0x22, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<Bytes>& out) {
    // 0x80 is 128 unsigned but -128 as a signed byte. The payload has room for two items, so it is
    // the count and not a short frame that is tested.
    rackemu::Reply(req, out, Bytes(1 + 25 * 2, 0x80));
  });
  items[0].slot = 0xCD;
  EXPECT_EQ(GetPowerCardFormatConfigInfo(items, handle), 0);
  EXPECT_EQ(items[0].slot, 0xCD);
}

TEST_F(PowerTest, EnableAndOnOffStatesAreReadBack)
{
  PowerCardEnableStatus en;
  en.slotMask = 0x02;
  en.channelMask = 0x02;
  en.value = 1;
  // The enable calls return the word the rack sends, not a number of channels, so a recognisable
  // value is planted in the model.
  emu.model().With([](rackemu::RackModel& m) { m.power.enableResult = 0x1234; });
  EXPECT_EQ(SetPowerCardEnableDisableStatus(&en, handle), 0x1234);
  EXPECT_EQ(SetPowerCardEnableDisableStatus2(0x0001, 1, handle), 0x1234);
  // Value 0 is refused with -5, because disabling is written as 2. An empty slot, channel or pair
  // mask gives -4.
  EXPECT_EQ(SetPowerCardEnableDisableStatus2(0x0001, 0, handle), -5);
  EXPECT_EQ(SetPowerCardEnableDisableStatus2(0, 1, handle), -4);
  en.channelMask = 0;
  EXPECT_EQ(SetPowerCardEnableDisableStatus(&en, handle), -4);

  ChannelResults out;
  EXPECT_EQ(SetPowerCardOnOffStatus2_tcp(0x0009, 1, &out, handle), 2);  // slot 0 A, slot 1 B

  uint8_t enabled[16], on[16];
  ASSERT_EQ(GetPowerCardEnableDisableStatusInfo(enabled, handle), 0);
  ASSERT_EQ(GetPowerCardOnOffStatusInfo(on, handle), 0);
  // Bytes 0 and 3 are set: slot 0 A through the pair mask 0x0001, and slot 1 B through the
  // separate masks 0x02 and 0x02. For the outputs, 0x0009 holds the same two bits.
  EXPECT_EQ(Hex(enabled, 16), "01 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(Hex(on, 16), "01 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00");

  // SetChannel sends and returns the bytes sent; the rack still acts on it.
  ChannelSwitchParam sw;
  sw.slotMask = 0x01;
  sw.channelMask = 0x01;
  // Operation 2 switches the output and operation 1 the enable state; value 2 turns either off.
  // With an empty slot mask each gives the refusal code of its own call, -3 and -4. An unknown
  // operation sends nothing and returns 0.
  sw.operation = 2;
  sw.value = 2;
  EXPECT_EQ(SetChannel(&sw, handle), 13);
  sw.operation = 1;
  EXPECT_EQ(SetChannel(&sw, handle), 13);
  sw.operation = 3;
  EXPECT_EQ(SetChannel(&sw, handle), 0);
  sw.operation = 1;
  sw.slotMask = 0;
  EXPECT_EQ(SetChannel(&sw, handle), -4);
  sw.operation = 2;
  EXPECT_EQ(SetChannel(&sw, handle), -3);
  // Two enable frames were sent earlier in the test, so the third is the one from SetChannel. The
  // on/off frame went out before it on the same connection and has arrived as well.
  ASSERT_TRUE(emu.WaitForFrames(0x0F, 3, std::chrono::seconds(2)));
  ASSERT_EQ(GetPowerCardOnOffStatusInfo(on, handle), 0);
  EXPECT_EQ(on[0], 0);
  ASSERT_EQ(GetPowerCardEnableDisableStatusInfo(enabled, handle), 0);
  EXPECT_EQ(enabled[0], 0);
}

TEST_F(PowerTest, MonitoringFollowsTheOutputs)
{
  SourceModeFormat source;
  source.slotMask = 0x01;
  source.channelMask = 0x01;
  source.outputVoltage = 3300;
  ChannelResults out;
  ASSERT_EQ(SetSourceModeFormat(&source, &out, handle), 1);
  // The current is set directly in the model because no request in this test writes it.
  emu.model().With([](rackemu::RackModel& m) { m.power.slots[0][0].sourceCurrent = 123456; });

  PowerCardMonitorInfo info;
  // The record keeps the whole frame, with its start byte, command and trailer, and the return
  // value is its length in bytes.
  ASSERT_EQ(GetPowerCardMonitorInfo(&info, handle), 293);
  EXPECT_EQ(info.start, 0x02);
  EXPECT_EQ(info.command, 0x09);
  EXPECT_EQ(info.trailer, 0x03);
  EXPECT_EQ(info.slot[0].present, 1);
  EXPECT_EQ(info.slot[3].present, 0);
  EXPECT_EQ(+info.slot[0].dataA.voltage, 0) << "output still off";

  PowerCardOnOffStatus on;
  on.slotMask = 1;
  on.channelMask = 1;
  on.value = 1;
  ASSERT_EQ(SetPowerCardOnOffStatus_tcp(&on, &out, handle), 1);
  // The send-only query and the separate read.
  ASSERT_EQ(QueryMonitorInfo(0, 0, handle), 5);
  ASSERT_EQ(GetMonitorData(&info, handle), 293);
  EXPECT_EQ(info.slot[0].channelA, 1);
  // The monitor reports the voltage in steps ten times finer than the setting: 3300 * 10 = 33000.
  EXPECT_EQ(+info.slot[0].dataA.voltage, 33000);
  EXPECT_EQ(+info.slot[0].dataA.sourceCurrent, 123456u);
  EXPECT_EQ(+info.slot[1].dataB.voltage, 0);

  PowerCardMonitorOTPInfo otp;
  // 258 is 0x0102, two different bytes, so a value cut to one byte or read in the wrong byte order
  // would not match.
  ASSERT_EQ(GetPowerCardMonitorOTPInfo(&otp, 258, handle), 61);
  EXPECT_EQ(+otp.slot[1].value, 258u);
  EXPECT_EQ(otp.slot[0].b2, 1) << "slot 0 channel A mode";

  ShortWait wait(std::chrono::milliseconds(150));
  emu.faults().Withhold(0x09, true);
  PowerCardMonitorInfo untouched;
  EXPECT_EQ(GetPowerCardMonitorInfo(&untouched, handle), -3);
  EXPECT_EQ(untouched.command, 0) << "a timed-out read leaves the record";
  EXPECT_EQ(GetMonitorData(&untouched, kUnknownHandle), -1);
}

TEST_F(PowerTest, WarningsAndTheirClearing)
{
  // The word has a bit set in both 16-bit halves, so losing either half would show.
  emu.model().With([](rackemu::RackModel& m) { m.power.warning = 0x00010004; });
  EXPECT_EQ(GetPowerCardWarningInfo(handle), 0x00010004);
  // WarningResult judges the reply to this query, so a new query is needed after the warning is
  // cleared before it can return false.
  ASSERT_EQ(QueryWarning(handle), 5);
  EXPECT_TRUE(WarningResult(handle));
  EXPECT_TRUE(ExitWarning(handle));
  EXPECT_EQ(GetPowerCardWarningInfo(handle), 0);
  ASSERT_EQ(QueryWarning(handle), 5);
  EXPECT_FALSE(WarningResult(handle));
  EXPECT_EQ(ClearWarning(handle), 5);
  // One frame came from ExitWarning, which waits for its answer, and one from ClearWarning, which
  // only sends.
  ASSERT_TRUE(emu.WaitForFrames(0x18, 2, std::chrono::seconds(2)));
  EXPECT_TRUE(PowerReadyOnOffStatus(handle));

  // An all-ones word reads as no reply.
  emu.model().With([](rackemu::RackModel& m) { m.power.warning = 0xFFFFFFFFu; });
  EXPECT_EQ(GetPowerCardWarningInfo(handle), -3);

  ShortWait wait(std::chrono::milliseconds(150));
  emu.faults().Withhold(0x17, true);
  emu.faults().Withhold(0x18, true);
  emu.faults().Withhold(0x11, true);
  EXPECT_EQ(GetPowerCardWarningInfo(handle), -3);
  ASSERT_EQ(QueryWarning(handle), 5);
  EXPECT_TRUE(WarningResult(handle)) << "no reply counts as a warning";
  EXPECT_FALSE(ExitWarning(handle));
  EXPECT_FALSE(PowerReadyOnOffStatus(handle));
  EXPECT_EQ(GetPowerCardWarningInfo(kUnknownHandle), -1);
  // Without a connection the answer also leans towards a warning, while ExitWarning reports
  // failure.
  EXPECT_TRUE(WarningResult(kUnknownHandle));
  EXPECT_FALSE(ExitWarning(kUnknownHandle));
  EXPECT_EQ(PowerCardOnOffAlarmInit(), 0);
}

TEST_F(PowerTest, CalibrationValuesPerSlot)
{
  emu.model().With([](rackemu::RackModel& m) {
    // The entry is copied into the model, so changing its channel afterwards affects slot 1 alone.
    // Its second value comes back as mACurrent[1] and its last as voltage[3].
    rackemu::PowerCalibrationEntry e;
    e.channel = 1;
    e.values = {1.5f, 2.5f, 0, 0, 0, 0, 0, 4.25f};
    m.power.calibration[0] = {e};
    e.channel = 2;
    m.power.calibration[1] = {e, e};
  });
  PowerCardCalibrationInfo items[8];
  // Only slots with entries are returned, one for slot 0 and one for slot 1, and entryCount says
  // how many entries of each are filled.
  ASSERT_EQ(CalibrationFomratInfo(items, handle), 2);
  EXPECT_EQ(items[0].slot, 0);
  EXPECT_EQ(items[0].entryCount, 1);
  EXPECT_EQ(items[0].entries[0].channel, 1);
  EXPECT_FLOAT_EQ(float(items[0].entries[0].mACurrent[1]), 2.5f);
  EXPECT_EQ(items[1].slot, 1);
  EXPECT_EQ(items[1].entryCount, 2);
  EXPECT_FLOAT_EQ(float(items[1].entries[1].voltage[3]), 4.25f);

  // A count of 0 never completes the read.
  emu.model().With([](rackemu::RackModel& m) { m.power.calibration = {}; });
  ShortWait wait(std::chrono::milliseconds(150));
  EXPECT_EQ(CalibrationFomratInfo(items, handle), -3);
}

TEST_F(PowerTest, UnknownHandlesAndRefusalsComeFirst)
{
  ChannelResults out;
  SourceModeFormat source;
  source.slotMask = 1;
  source.channelMask = 1;
  source.outputVoltage = 1;
  SourceModeFormat noVoltage;
  PowerCardEnableStatus en;
  en.slotMask = 1;
  en.channelMask = 1;
  PowerCardMonitorInfo monitor;
  uint8_t states[16];
  // The calls run while the table is being built. The refused ones return their own code, -3 or
  // -5, although the handle is unknown too, which shows that arguments are checked before the
  // lookup.
  const struct {
    const char* name;
    int result;
    int want;
  } cases[] = {
      {"source", SetSourceModeFormat(&source, &out, kUnknownHandle), -1},
      {"source refused before the lookup", SetSourceModeFormat(&noVoltage, &out, kUnknownHandle), -3},
      {"enable", SetPowerCardEnableDisableStatus(&en, kUnknownHandle), -1},
      {"enable2 refused", SetPowerCardEnableDisableStatus2(1, 7, kUnknownHandle), -5},
      {"on/off2", SetPowerCardOnOffStatus2_tcp(1, 1, &out, kUnknownHandle), -1},
      {"monitor", GetPowerCardMonitorInfo(&monitor, kUnknownHandle), -1},
      {"query monitor", QueryMonitorInfo(0, 0, kUnknownHandle), -1},
      {"states", GetPowerCardOnOffStatusInfo(states, kUnknownHandle), -1},
      {"clear warning", ClearWarning(kUnknownHandle), -1},
      {"ready", PowerReadyOnOffStatus(kUnknownHandle) ? 1 : 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.want) << c.name;

  // A channel mask naming no real channel passes the check, sends and
  // returns at once with nothing to wait for.
  PowerCardFormat none;
  none.slotMask = 1;
  // Bit 2 is set but only bits 0 and 1 are channels. The mask is not zero and so is accepted, yet
  // it asks for no results.
  none.channelMask = 0x04;
  none.mode = 1;
  const auto took = famtest::Timed([&] { EXPECT_EQ(SetPowerCardFormat(&none, &out, handle), 0); });
  EXPECT_LT(took.count(), 1000);
  // The return value 0 is the number of results here, not a sign that nothing was sent.
  EXPECT_TRUE(emu.WaitForFrames(0x0C, 1, std::chrono::seconds(2)));
}

}  // namespace
