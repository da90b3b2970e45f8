// Programmable-load frames byte for byte, and the three commands against the
// in-process rack emulator.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <kvdevice.h>
#include "test_emulated_rack.h"
#include "progload_protocol.h"

namespace {

using famtest::Hex;
using kv::Bytes;

// Drops the start byte, the command and the two length bytes in front and the end byte behind; the
// frame must hold at least those five bytes.
Bytes Payload(const Bytes& frame) { return Bytes(frame.begin() + 4, frame.end() - 1); }

TEST(ProgramLoadRecord, ConstructorDefaults) {
  ProgramLoadPulseParams p;
  // Kind 12 is the 0C that opens the payloads below. Channel 1 is preset but the slot mask is
  // empty, so a caller has to choose the slots.
  EXPECT_EQ(p.kind, 12);
  EXPECT_EQ(p.slotMask, 0);
  EXPECT_EQ(p.channelMask, 1);
  EXPECT_EQ(p.period + p.highTime + p.highAmplitude + p.lowAmplitude + p.duration, 0u);
}

// A selected slot's byte is slot << 4, plus 0x08, plus 0x01 for channel 1 and 0x04 for channel 2:
// slot 2 with both gives 0x2D. With no channel selected the 0x08 is left out too. The values
// follow as four little-endian bytes each, in the order high amplitude, low amplitude, high time,
// period, duration, which differs from the order of the assignments below.
TEST(ProgramLoadFrames, PulseWorkedExamples) {
  struct Case {
    const char* name;
    uint8_t channelMask;
    const char* payload;
  } cases[] = {
      {"channel 1", 1,
       "0C 09 10 29 30 40 50 60 70 B8 0B 00 00 64 00 00 00 05 00 00 00 14 00 00 00 3C 00 00 00"},
      {"channel 2", 2,
       "0C 0C 10 2C 30 40 50 60 70 B8 0B 00 00 64 00 00 00 05 00 00 00 14 00 00 00 3C 00 00 00"},
      {"both channels", 3,
       "0C 0D 10 2D 30 40 50 60 70 B8 0B 00 00 64 00 00 00 05 00 00 00 14 00 00 00 3C 00 00 00"},
      // Bit 2 of the mask is not a channel: only bits 0 and 1 select.
      {"mask 4 selects nothing", 4,
       "0C 00 10 20 30 40 50 60 70 B8 0B 00 00 64 00 00 00 05 00 00 00 14 00 00 00 3C 00 00 00"},
  };
  for (const auto& c : cases) {
    ProgramLoadPulseParams p;
    p.slotMask = 0x05;
    p.channelMask = c.channelMask;
    p.period = 20;
    p.highTime = 5;
    p.highAmplitude = 3000;
    p.lowAmplitude = 100;
    p.duration = 60;
    const Bytes f = kv::BuildProgramLoadPulse(p);
    EXPECT_EQ(Hex(Payload(f)), c.payload) << c.name;
    EXPECT_EQ(f[1], 0x60) << c.name;
    // 29 is the kind, eight slot bytes and five values of four bytes; start, command, length and
    // end byte are not counted.
    EXPECT_EQ(f[2] | (f[3] << 8), 29) << c.name;
    EXPECT_EQ(f.back(), 0x03) << c.name;
  }
}

// The state is a 32-bit field, so -1 goes out as FF FF FF FF. The query carries its slot and
// channel byte as given, without the added 0x08.
TEST(ProgramLoadFrames, StateAndQuery) {
  EXPECT_EQ(Hex(kv::BuildProgramLoadState(0x80, 3, 1)),
            "02 61 0D 00 0C 00 10 20 30 40 50 60 7D 01 00 00 00 03");
  EXPECT_EQ(Hex(Payload(kv::BuildProgramLoadState(0x01, 1, -1))),
            "0C 09 10 20 30 40 50 60 70 FF FF FF FF");
  EXPECT_EQ(Hex(Payload(kv::BuildProgramLoadState(0x01, 1, 0))),
            "0C 09 10 20 30 40 50 60 70 00 00 00 00");
  EXPECT_EQ(Hex(kv::BuildProgramLoadQuery(0x13)), "02 62 02 00 0C 13 03");
}

}  // namespace

namespace {

using famtest::ShortWait;
using namespace std::chrono_literals;

class ProgramLoadRack : public famtest::EmulatedRack {
 protected:
  // Kind 12 sits in slots 0 and 2 and kind 3 in slot 3; the masks in the tests below rely on these
  // positions.
  ProgramLoadRack() : EmulatedRack({12, 0, 12, 3, 0, 0, 0, 0}) {}
  // Returns a copy of the channel's state taken inside the model access. ch counts from 0, so
  // channel 1 of the calls is index 0.
  rackemu::ProgramLoadChannel Channel(int slot, int ch) {
    return emu.model().With([&](rackemu::RackModel& m) {
      return m.programLoad.slots[static_cast<size_t>(slot)][static_cast<size_t>(ch)];
    });
  }
};

TEST_F(ProgramLoadRack, PulseSettingsLandInTheirFields) {
  ProgramLoadPulseParams p;
  p.slotMask = 0x05;  // slots 0 and 2 hold load cards
  p.channelMask = 2;
  p.period = 20;
  p.highTime = 5;
  p.highAmplitude = 3000;
  p.lowAmplitude = 100;
  p.duration = 60;
  EXPECT_EQ(SetProgramLoadPulse(&p, handle), 0);
  for (int slot : {0, 2}) {
    const auto c = Channel(slot, 1);
    EXPECT_TRUE(c.configured) << "slot " << slot;
    EXPECT_EQ(c.period, 20u) << "slot " << slot;
    EXPECT_EQ(c.highTime, 5u) << "slot " << slot;
    EXPECT_EQ(c.highAmplitude, 3000u) << "slot " << slot;
    EXPECT_EQ(c.lowAmplitude, 100u) << "slot " << slot;
    EXPECT_EQ(c.duration, 60u) << "slot " << slot;
    // Channel mask 2 selects the second channel only, so the first one must stay unconfigured.
    EXPECT_FALSE(Channel(slot, 0).configured) << "slot " << slot;
  }
  p.slotMask = 0x08;  // a power card: the rack refuses
  EXPECT_EQ(SetProgramLoadPulse(&p, handle), 1);
}

TEST_F(ProgramLoadRack, StartStopAndStateEachWaitForTheirOwnReply) {
  // Two successive calls: the second must not return the first's result.
  EXPECT_EQ(SetProgramLoadState(0x01, 0x03, 1, handle), 0);
  // Slot 3 holds no load card, so this call gives 1; a result left over from the call before would
  // give 0.
  EXPECT_EQ(SetProgramLoadState(0x08, 0x01, 1, handle), 1);
  EXPECT_TRUE(Channel(0, 0).running);
  EXPECT_TRUE(Channel(0, 1).running);
  EXPECT_EQ(QueryProgramLoadState(0x01, handle), 1);   // slot 0, channel 1
  EXPECT_EQ(QueryProgramLoadState(0x21, handle), 0);   // slot 2 not started
  EXPECT_EQ(QueryProgramLoadState(0x31, handle), -1);  // no load card: 0xFF, sign-extended
  EXPECT_EQ(SetProgramLoadState(0x01, 0x01, 0, handle), 0);
  EXPECT_FALSE(Channel(0, 0).running);
  EXPECT_TRUE(Channel(0, 1).running);
  EXPECT_EQ(QueryProgramLoadState(0x01, handle), 0);
}

TEST_F(ProgramLoadRack, ErrorCodes) {
  ShortWait quick(150ms);
  emu.faults().Withhold(0x60, true);
  emu.faults().Withhold(0x61, true);
  emu.faults().Withhold(0x62, true);
  ProgramLoadPulseParams p;
  p.slotMask = 1;
  // The calls run while this table is initialised, so the withheld replies and the short wait must
  // be in place before it. A missing reply gives -3, a null record -4 and an unknown handle -1.
  struct Case {
    const char* name;
    int got, want;
  } cases[] = {
      {"pulse, no reply", SetProgramLoadPulse(&p, handle), -3},
      {"state, no reply", SetProgramLoadState(1, 1, 1, handle), -3},
      {"query, no reply", QueryProgramLoadState(0x01, handle), -3},
      {"pulse, null params", SetProgramLoadPulse(nullptr, handle), -4},
      {"pulse, unknown handle", SetProgramLoadPulse(&p, famtest::kUnknownHandle), -1},
      {"state, unknown handle", SetProgramLoadState(1, 1, 1, famtest::kUnknownHandle), -1},
      {"query, unknown handle", QueryProgramLoadState(1, famtest::kUnknownHandle), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
