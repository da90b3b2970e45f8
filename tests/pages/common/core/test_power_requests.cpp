// The power-card requests the pages send, against the rack emulator: a
// Source setting over a pair mask reaches exactly the pairs the mask names,
// on either half of the rack (pairs 9 to 16 are slots 5 to 8).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "emulators/rack/emulator.h"
#include <kvdevice.h>
#include "pages/common/core/PowerRequests.h"

namespace {

TEST(PowerRequests, SourceOverAPairMaskReachesThePairsItNames) {
  rackemu::Options o;
  o.cardTypes = {KV_CARD_POWER, KV_CARD_POWER, KV_CARD_POWER, KV_CARD_POWER,
                 KV_CARD_POWER, KV_CARD_POWER, KV_CARD_POWER, KV_CARD_ACTIVE_BALANCE};
  for (const std::uint16_t mask : {std::uint16_t{0x0001}, std::uint16_t{0x0100}, std::uint16_t{0x8000},
                                   std::uint16_t{0xFF00}, std::uint16_t{0x00FF}, std::uint16_t{0xA55A}}) {
    rackemu::RackEmulator emu(o);
    std::string error;
    ASSERT_TRUE(emu.Start(&error)) << error;
    const unsigned int handle = Connect2Server("127.0.0.1", emu.Port());
    ASSERT_NE(handle, 0u);
    kvpower::SourceSettings s;
    s.outputVoltage = 1234;
    ChannelResults results;
    int pairs = 0;
    for (int i = 0; i < 16; ++i) pairs += (mask >> i) & 1;
    EXPECT_EQ(kvpower::SendSourcePairs(handle, mask, s, &results), pairs) << "mask " << mask;
    for (int i = 0; i < 16; ++i) {
      const std::uint8_t mode =
          emu.model().With([&](rackemu::RackModel& m) { return m.power.slots[i / 2][i % 2].mode; });
      EXPECT_EQ(mode, ((mask >> i) & 1) ? KV_MODE_SOURCE : KV_MODE_NONE) << "mask " << mask << ", pair " << i + 1;
    }
    CloseSocket(handle);
    emu.Stop();
  }
}

}  // namespace
