// Battery-simulation frames byte for byte, and the two commands against the
// in-process rack emulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <kvdevice.h>
#include "test_emulated_rack.h"
#include "connection.h"
#include "simulation_api.h"
#include "simulation_protocol.h"

namespace {

using famtest::Hex;
using kv::Bytes;

// Pins the bytes of the simulation switch and file-packet frames, then runs both commands against
// an emulated rack. A switch builds one frame and collects a result per slot and channel, and the
// builder also reports how many results to wait for. A file goes up as numbered packets, each
// answered on its own. The upload reply lands in a slot shared with the resistance import, so the
// last tests check that a reply completes just the kind of import that is waiting.
TEST(SimulationFrames, SwitchSelectionValueAndExpectedCount) {
  struct Case {
    const char* name;
    uint8_t slotMask, channelMask, on;
    const char* select;
    const char* value;
    int expected;
  } cases[] = {
      {"slot 1 both channels on", 0x01, 0x03, 1, "03 10 20 30 40 50 60 70",
       "03 00 00 00 00 00 00 00", 2},
      {"slot 1 both channels off", 0x01, 0x03, 0, "03 10 20 30 40 50 60 70",
       "00 00 00 00 00 00 00 00", 2},
      {"slots 2 and 8 channel 2", 0x82, 0x02, 1, "00 12 20 30 40 50 60 72",
       "00 02 00 00 00 00 00 02", 2},
      // Channel 3 is switched but its result has no place in ChannelResults.
      {"three channels", 0x01, 0x07, 1, "07 10 20 30 40 50 60 70",
       "07 00 00 00 00 00 00 00", 2},
      {"channel 3 only", 0x04, 0x04, 1, "00 10 24 30 40 50 60 70",
       "00 00 04 00 00 00 00 00", 0},
  };
  // A select byte holds the slot index in its high half and the channel mask in its low half if
  // the slot is chosen, so slot 8 with channel 2 gives 72. The value byte repeats the mask for on
  // and is 00 for off.
  for (const auto& c : cases) {
    SimulationSwitchParams p;
    p.slotMask = c.slotMask;
    p.channelMask = c.channelMask;
    p.on = c.on;
    std::strcpy(p.fileName, "bat.sim");
    // Starts at -1 so that the 0 expected for channel 3 alone has to come from the builder.
    int expected = -1;
    const Bytes f = kv::BuildSimulationSwitch(p, &expected);
    // 5 framing bytes, 8 select bytes, 8 value bytes and the 40-byte name field make 61; the body
    // length 0x38 is the 56 without framing.
    ASSERT_EQ(f.size(), 61u) << c.name;
    EXPECT_EQ(Hex(f.data(), 4), "02 C0 38 00") << c.name;
    EXPECT_EQ(Hex(f.data() + 4, 8), c.select) << c.name;
    EXPECT_EQ(Hex(f.data() + 12, 8), c.value) << c.name;
    EXPECT_EQ(0, std::memcmp(f.data() + 20, p.fileName, 40)) << c.name;
    EXPECT_EQ(f.back(), 0x03) << c.name;
    EXPECT_EQ(expected, c.expected) << c.name;
  }
}

TEST(SimulationFrames, FilePacketCarriesOnlyTheUsedBytes) {
  SimulationFilePacket p;
  p.nameLength = 8;
  std::memcpy(p.fileName, "cell.sim!!!!", 12);  // bytes past nameLength are not sent
  p.packetCount = 3;
  p.dataLength = 1024;
  p.packetIndex = 2;
  for (int i = 0; i < 1024; ++i) p.data[i] = static_cast<uint8_t>(i);
  Bytes f;
  ASSERT_TRUE(kv::BuildSimulationFilePacket(p, &f));
  // The body is 1 + 8 + 6 + 1024 = 1039 bytes, 0x040F, sent low byte first as 0F 04.
  ASSERT_EQ(f.size(), 5u + 1 + 8 + 6 + 1024);
  EXPECT_EQ(Hex(f.data(), 4), "02 C1 0F 04");
  EXPECT_EQ(f[4], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[5]), 8), "cell.sim");
  // Three 16-bit values, low byte first: packet count 3, data length 1024, packet index 2. They
  // start at offset 13, after the 4-byte header, the name length and 8 name bytes.
  EXPECT_EQ(Hex(&f[13], 6), "03 00 00 04 02 00");
  EXPECT_EQ(0, std::memcmp(&f[19], p.data, 1024));
  EXPECT_EQ(f.back(), 0x03);

  SimulationFilePacket small;
  small.nameLength = 1;
  small.fileName[0] = 'a';
  small.packetCount = 1;
  small.dataLength = 2;
  small.data[0] = 0xAA;
  small.data[1] = 0xBB;
  small.data[2] = 0xCC;  // stale byte beyond dataLength
  // Reuses f, which still holds the long frame; the whole-frame comparison below would show any
  // bytes left over from it.
  ASSERT_TRUE(kv::BuildSimulationFilePacket(small, &f));
  EXPECT_EQ(Hex(f.data(), f.size()), "02 C1 0A 00 01 61 01 00 02 00 00 00 AA BB 03");
}

TEST(SimulationFrames, OversizedPacketFieldsAreRefused) {
  struct Case {
    const char* name;
    unsigned nameLength, dataLength;
    bool ok;
  } cases[] = {
      {"largest name and data", 40, 1024, true},
      {"name one past its field", 41, 10, false},
      {"name 255", 255, 10, false},
      {"data one past its field", 4, 1025, false},
      {"data 65535", 4, 65535, false},
  };
  for (const auto& c : cases) {
    SimulationFilePacket p;
    p.nameLength = static_cast<uint8_t>(c.nameLength);
    p.dataLength = static_cast<uint16_t>(c.dataLength);
    // A marker byte shows that a refused packet leaves the caller's buffer as it was.
    Bytes f{0xEE};
    EXPECT_EQ(kv::BuildSimulationFilePacket(p, &f), c.ok) << c.name;
    if (!c.ok) EXPECT_EQ(f, Bytes{0xEE}) << c.name;
    else EXPECT_EQ(f.size(), 5u + 1 + c.nameLength + 6 + c.dataLength) << c.name;
  }
}

}  // namespace

namespace {

using famtest::ShortWait;
using famtest::Timed;
using namespace std::chrono_literals;

// Slots 0 and 2 have the same card type, slot 1 a balance card and slot 3 a resistance card; the
// last four entries are 0.
class SimulationRack : public famtest::EmulatedRack {
 protected:
  SimulationRack() : EmulatedRack({3, 8, 3, 4, 0, 0, 0, 0}) {}
};

TEST_F(SimulationRack, SwitchResultsPerSlotAndChannel) {
  SimulationSwitchParams p;
  p.slotMask = 0x0B;  // slots 0, 1 (power, balance) and 3 (resistance: refused)
  p.channelMask = 0x03;
  p.on = 1;
  std::strcpy(p.fileName, "cell.sim");
  ChannelResults r;
  // Three slots with two channels each give 6 answers. A refusal counts as an answer, so the
  // return value alone does not tell whether the channels were switched.
  EXPECT_EQ(SetSimulationBatteryOnOff(&p, &r, handle), 6);
  // The result of slot s, channel c (both from 0) is at index 2s + c. Slot 2 was not asked and
  // stays 0xFF; slot 3 holds the refusal code 1.
  const uint8_t want[16] = {0, 0, 0, 0, 0xFF, 0xFF, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Hex(r.result, 16), Hex(want, 16));
  emu.model().With([](rackemu::RackModel& m) {
    EXPECT_TRUE(m.simulation.slots[1][1].on);
    EXPECT_EQ(m.simulation.slots[1][1].fileName, "cell.sim");
    EXPECT_FALSE(m.simulation.slots[2][0].on);
  });
}

TEST_F(SimulationRack, ChannelThreeResultNeverLandsInTheNextSlot) {
  // The rack answers for channel 3 too; ChannelResults has two places per
  // slot, so that answer must not become slot 1's channel 1 result.
  SimulationSwitchParams p;
  p.slotMask = 0x01;
  p.channelMask = 0x07;
  p.on = 1;
  ChannelResults r;
  int got = 0;
  const auto took = Timed([&] { got = SetSimulationBatteryOnOff(&p, &r, handle); });
  EXPECT_EQ(got, 2);
  // Waiting for three results would run into the reply timeout, since the third is never stored.
  EXPECT_LT(took, 2000ms) << "waited for a result that has no place";
  EXPECT_EQ(r.result[0], 0);
  EXPECT_EQ(r.result[1], 0);
  EXPECT_EQ(r.result[2], 0xFF);
  ASSERT_TRUE(emu.WaitForFrames(0xC0, 1, 1s));
  EXPECT_EQ(emu.ReceivedCommand(0xC0)[0][4], 0x07);  // channel 3 is still switched
}

TEST_F(SimulationRack, RefusalsAndMissingReplies) {
  // Keeps the cases with a missing reply below from waiting the normal time.
  ShortWait quick(150ms);
  SimulationSwitchParams p;
  ChannelResults r;
  p.channelMask = 1;
  EXPECT_EQ(SetSimulationBatteryOnOff(&p, &r, handle), -3) << "empty slot mask";
  p.slotMask = 1;
  p.channelMask = 0;
  EXPECT_EQ(SetSimulationBatteryOnOff(&p, &r, handle), -3) << "empty channel mask";
  EXPECT_TRUE(emu.ReceivedCommand(0xC0).empty()) << "a refused switch was sent";
  // Both masks are valid from here on, so the next results depend on the null pointers and the
  // handle alone.
  p.channelMask = 3;
  EXPECT_EQ(SetSimulationBatteryOnOff(nullptr, &r, handle), -4);
  EXPECT_EQ(SetSimulationBatteryOnOff(&p, nullptr, handle), -4);
  EXPECT_EQ(SetSimulationBatteryOnOff(&p, &r, famtest::kUnknownHandle), -1);

  emu.faults().countDelta = -1;  // the rack answers one channel fewer
  EXPECT_EQ(SetSimulationBatteryOnOff(&p, &r, handle), 1);
  // Either channel may be the one left without an answer, so the test accepts 0xFF in either
  // place.
  EXPECT_EQ(r.result[0] == 0xFF || r.result[1] == 0xFF, true);
  emu.faults().countDelta = 0;

  SimulationFilePacket packet;
  packet.nameLength = 41;
  EXPECT_EQ(ImportSimulationBatConfigFileInfo(&packet, handle), -4) << "name beyond its field";
  packet.nameLength = 4;
  packet.dataLength = 1025;
  EXPECT_EQ(ImportSimulationBatConfigFileInfo(&packet, handle), -4) << "data beyond its field";
  EXPECT_EQ(ImportSimulationBatConfigFileInfo(nullptr, handle), -4);
  EXPECT_TRUE(emu.ReceivedCommand(0xC1).empty()) << "a refused packet was sent";
  // With both lengths in range, the packet gets past the size checks and the remaining results
  // come from the handle and the withheld reply.
  packet.dataLength = 10;
  EXPECT_EQ(ImportSimulationBatConfigFileInfo(&packet, famtest::kUnknownHandle), -1);
  emu.faults().Withhold(0xC1, true);
  EXPECT_EQ(ImportSimulationBatConfigFileInfo(&packet, handle), -3);
}

TEST_F(SimulationRack, FileUploadedInPackets) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += std::to_string(i * 7) + ",3600\n";
  // Rounds up to whole packets: the text has 2840 bytes, so count is 3 and the last packet carries
  // 792.
  const size_t count = (text.size() + 1023) / 1024;
  ASSERT_GT(count, 1u);
  for (size_t i = 0; i < count; ++i) {
    SimulationFilePacket pk;
    pk.nameLength = 8;
    std::memcpy(pk.fileName, "cell.sim", 8);
    pk.packetCount = static_cast<uint16_t>(count);
    pk.packetIndex = static_cast<uint16_t>(i);
    pk.dataLength = static_cast<uint16_t>(std::min<size_t>(1024, text.size() - i * 1024));
    std::memcpy(pk.data, text.data() + i * 1024, pk.dataLength);
    EXPECT_EQ(ImportSimulationBatConfigFileInfo(&pk, handle), 0) << "packet " << i;
  }
  emu.model().With([&](rackemu::RackModel& m) {
    const auto& f = m.simulation.files["cell.sim"];
    EXPECT_TRUE(f.Complete());
    const auto content = f.Content();
    EXPECT_EQ(std::string(content.begin(), content.end()), text);
    m.simulation.packetResult = 5;
  });
  SimulationFilePacket pk;
  pk.nameLength = 1;
  pk.fileName[0] = 'x';
  pk.packetCount = 1;
  // The non-zero result set in the model just above reaches the caller unchanged.
  EXPECT_EQ(ImportSimulationBatConfigFileInfo(&pk, handle), 5);
}

// Replies 0x41 and 0xC1 share one slot; neither may complete the other's wait.
TEST_F(SimulationRack, ResistanceImportReplyIsNotTakenForTheSimulationImport) {
  // The rack first answers with a stray 0x41 reply, then with its own.
  emu.SetHandler(0xC1, [](rackemu::RackModel&, const kv::FrameView&, std::vector<kv::Bytes>& out) {
    out.push_back(kv::BuildFrame(0x41, "\x07", 1));
    // Sent second on purpose: if the stray reply completed the wait, the call would return 7
    // instead of 9.
    out.push_back(kv::BuildFrame(0xC1, "\x09", 1));
  });
  SimulationFilePacket pk;
  pk.nameLength = 1;
  pk.fileName[0] = 'x';
  pk.packetCount = 1;
  EXPECT_EQ(ImportSimulationBatConfigFileInfo(&pk, handle), 9);
}

TEST(SimulationImportSlot, ReplyOfTheOtherImportIsNotStored) {
  kv::DeviceConnection c;  // unconnected: dispatch only
  const kv::Bytes sim = kv::BuildFrame(0xC1, "\x09", 1);
  const kv::Bytes resis = kv::BuildFrame(0x41, "\x07", 1);
  // A reference to the connection's own slot, so what DispatchFrame stores is visible here
  // directly.
  kv::ValueSlot& slot = c.replies().fileUpload;

  // No simulation import waits: a 0xC1 reply is not for a resistance import.
  slot.Reset();
  c.DispatchFrame(sim.data(), sim.size());
  EXPECT_FALSE(slot.Ready()) << "0xC1 reply stored while only a resistance import can wait";
  c.DispatchFrame(resis.data(), resis.size());
  ASSERT_TRUE(slot.Ready());
  EXPECT_EQ(slot.Value(), 7);

  // A simulation import waits: a 0x41 reply is not for it.
  {
    // While this object lives, the slot takes 0xC1 replies and ignores 0x41 ones, the reverse of
    // the case above.
    kv::ScopedSimulationImport waiting(&slot);
    // The slot is still ready with 7 from the first half; without a reset the check for an ignored
    // reply would fail.
    slot.Reset();
    c.DispatchFrame(resis.data(), resis.size());
    EXPECT_FALSE(slot.Ready()) << "0x41 reply stored while a simulation import waits";
    c.DispatchFrame(sim.data(), sim.size());
    ASSERT_TRUE(slot.Ready());
    EXPECT_EQ(slot.Value(), 9);
  }
}

}  // namespace
