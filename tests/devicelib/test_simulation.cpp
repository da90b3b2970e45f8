// Battery-simulation frames byte for byte, and the two commands against the
// in-process rack emulator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvdevice.h"
#include "test_emulated_rack.h"
#include "simulation_protocol.h"

namespace {

using famtest::Hex;
using kv::Bytes;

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
  for (const auto& c : cases) {
    SimulationSwitchParams p;
    p.slotMask = c.slotMask;
    p.channelMask = c.channelMask;
    p.on = c.on;
    std::strcpy(p.fileName, "bat.sim");
    int expected = -1;
    const Bytes f = kv::BuildSimulationSwitch(p, &expected);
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
  ASSERT_EQ(f.size(), 5u + 1 + 8 + 6 + 1024);
  EXPECT_EQ(Hex(f.data(), 4), "02 C1 0F 04");
  EXPECT_EQ(f[4], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[5]), 8), "cell.sim");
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
    Bytes f{0xEE};
    EXPECT_EQ(kv::BuildSimulationFilePacket(p, &f), c.ok) << c.name;
    if (!c.ok) EXPECT_EQ(f, Bytes{0xEE}) << c.name;
    else EXPECT_EQ(f.size(), 5u + 1 + c.nameLength + 6 + c.dataLength) << c.name;
  }
}

}  // namespace
