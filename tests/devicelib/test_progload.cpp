// Programmable-load frames byte for byte, and the three commands against the
// in-process rack emulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvdevice.h"
#include "test_emulated_rack.h"
#include "progload_protocol.h"

namespace {

using famtest::Hex;
using kv::Bytes;

Bytes Payload(const Bytes& frame) { return Bytes(frame.begin() + 4, frame.end() - 1); }

TEST(ProgramLoadRecord, ConstructorDefaults) {
  ProgramLoadPulseParams p;
  EXPECT_EQ(p.kind, 12);
  EXPECT_EQ(p.slotMask, 0);
  EXPECT_EQ(p.channelMask, 1);
  EXPECT_EQ(p.period + p.highTime + p.highAmplitude + p.lowAmplitude + p.duration, 0u);
}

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
    EXPECT_EQ(f[2] | (f[3] << 8), 29) << c.name;
    EXPECT_EQ(f.back(), 0x03) << c.name;
  }
}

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
