// Channel numbers and masks of the dual-simulator page.
#include <gtest/gtest.h>

#include <set>

#include "pages/easupply/core/DualChannels.h"

namespace {

using dual::ChannelRef;
using dual::Choice;
using dual::PowerSlots;

// The reference stays at its defaults; the masks expected below for this choice come from the flag
// and the slot lists.
Choice All() { return Choice{true, {}}; }
// Slots count from 1, and channel 0 is A, 1 is B. Nothing is checked here, so a case can pass slot
// 9 to see it refused.
Choice One(int rack, int slot, int channel) { return Choice{false, {rack, slot, channel}}; }

TEST(DualChannels, NumbersAreUniqueAndKeepThePagesScheme) {
  // Simulator 1 numbers its A channels 1..8, then its B channels 9..16. Simulator 2 first numbers
  // slots 1..6 (A 17..22, B 23..28) and then slots 7 and 8 (A 29, 30, B 31, 32), so slot 3 B is 22
  // + 3 = 25. A rack, slot or channel out of range gives 0.
  const struct {
    ChannelRef c;
    int number;
  } kCases[] = {
      {{0, 1, 0}, 1},  {{0, 8, 0}, 8},  {{0, 1, 1}, 9},  {{0, 8, 1}, 16}, {{1, 1, 0}, 17}, {{1, 6, 0}, 22},
      {{1, 1, 1}, 23}, {{1, 3, 0}, 19}, {{1, 3, 1}, 25}, {{1, 6, 1}, 28}, {{1, 7, 0}, 29}, {{1, 8, 0}, 30},
      {{1, 7, 1}, 31}, {{1, 8, 1}, 32}, {{2, 1, 0}, 0},  {{0, 0, 0}, 0},  {{0, 9, 0}, 0},  {{0, 1, 2}, 0},
  };
  for (const auto& k : kCases)
    EXPECT_EQ(dual::ChannelNumber(k.c), k.number) << k.c.rack << "/" << k.c.slot << "/" << k.c.channel;
  // Sets drop duplicates: 32 distinct numbers with least 1 and greatest 32 leave no gap in 1..32.
  std::set<int> numbers, data;
  for (int rack = 0; rack < 2; ++rack)
    for (int slot = 1; slot <= 8; ++slot)
      for (int ch = 0; ch < 2; ++ch) {
        const ChannelRef c{rack, slot, ch};
        numbers.insert(dual::ChannelNumber(c));
        data.insert(dual::Encode(c));
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(dual::Decode(dual::Encode(c)).has_value());
        EXPECT_TRUE(*dual::Decode(dual::Encode(c)) == c);
      }
  EXPECT_EQ(numbers.size(), 32u) << "two channels share a number";
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 32);
  EXPECT_EQ(data.size(), 32u);
  for (int bad : {-1, 32, 1000}) EXPECT_FALSE(dual::Decode(bad).has_value()) << bad;
  EXPECT_EQ(dual::Encode({0, 0, 0}), -1);
}

TEST(DualChannels, SlotAndChannelMasks) {
  // These lists hold indices from 0, while a ChannelRef's slot counts from 1; either way slot n is
  // bit n - 1, so {1, 4} gives 0x02 + 0x10 = 0x12.
  PowerSlots slots;
  slots[0] = {1, 4};  // slots 2 and 5 of simulator 1
  slots[1] = {2};     // slot 3 of simulator 2
  // A single choice does not consult the slot lists: slot 7 of simulator 2 is not listed, yet
  // gives 0x40. In the channel mask A is 1, B is 2 and both are 3.
  const struct {
    const char* name;
    Choice choice;
    int slot1, slot2, channel;
  } kCases[] = {
      {"ALL", All(), 0x12, 0x04, 3},
      {"13: channel B of slot 5", One(0, 5, 1), 0x10, 0, 2},
      {"19: channel A of slot 3 on simulator 2", One(1, 3, 0), 0, 0x04, 1},
      {"25: channel B of the same slot", One(1, 3, 1), 0, 0x04, 2},
      {"slot 7 of simulator 2", One(1, 7, 1), 0, 0x40, 2},
      {"a reference out of range", One(0, 9, 0), 0, 0, 0},
  };
  for (const auto& k : kCases) {
    EXPECT_EQ(dual::SlotMask(0, k.choice, slots), k.slot1) << k.name;
    EXPECT_EQ(dual::SlotMask(1, k.choice, slots), k.slot2) << k.name;
    EXPECT_EQ(dual::ChannelMask(k.choice), k.channel) << k.name;
  }
  EXPECT_EQ(dual::SlotMask(2, All(), slots), 0);
  PowerSlots odd;
  odd[0] = {-1, 3, 8};  // indices from nowhere but the rack count nothing
  // Of the three only index 3 lies in 0..7, and 1 << 3 is 0x08.
  EXPECT_EQ(dual::SlotMask(0, All(), odd), 0x08);
}

TEST(DualChannels, LinkedMasksFollowTheSeries) {
  PowerSlots slots;
  slots[0] = {0, 1};  // slots 1 and 2 of simulator 1
  slots[1] = {0};     // slot 1 of simulator 2
  // A linked mask has two bits a slot, A at 2 * (slot - 1) and B just above it. Three in series
  // are A1, A2 and B1: 1 + 4 + 2 = 7. A single channel counts only if its place in the series is
  // within the count: slot 2 B is fourth, so 4 in series gives 0x0008 and 3 gives 0.
  const struct {
    const char* name;
    Choice choice;
    bool all;
    int series;
    int mask1, mask2;
  } kCases[] = {
      {"ALL, 3 in series: A1, A2, B1", All(), false, 3, 0x0007, 0},
      {"ALL, 6 in series", All(), false, 6, 0x000F, 0x0003},
      {"all channels asked for, one chosen", One(0, 1, 0), true, 5, 0x000F, 0x0001},
      {"ALL, none in series", All(), false, 0, 0, 0},
      {"ALL, more in series than channels", All(), false, 40, 0x000F, 0x0003},
      {"one channel in the series", One(0, 2, 1), false, 4, 0x0008, 0},
      {"one channel past the series", One(0, 2, 1), false, 3, 0, 0},
      {"simulator 2's channel A", One(1, 1, 0), false, 5, 0, 0x0001},
      {"simulator 2's channel B maps as the normal masks do", One(1, 1, 1), false, 6, 0, 0x0002},
  };
  for (const auto& k : kCases) {
    EXPECT_EQ(dual::LinkedMask(0, k.choice, k.all, slots, k.series), k.mask1) << k.name;
    EXPECT_EQ(dual::LinkedMask(1, k.choice, k.all, slots, k.series), k.mask2) << k.name;
  }
  const auto series = dual::SeriesChannels(slots, 6);
  ASSERT_EQ(series.size(), 6u);
  // The A channels of a simulator come before its B channels, and simulator 1 is used up before
  // simulator 2.
  const ChannelRef order[] = {{0, 1, 0}, {0, 2, 0}, {0, 1, 1}, {0, 2, 1}, {1, 1, 0}, {1, 1, 1}};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(series[i] == order[i]) << i;
}

// A supply voltage spread over the series channels, half up: 5 V over 3
// tells it from truncation (1666) and from rounding down a third.
TEST(DualChannels, SeriesShareRoundsHalfUp) {
  const struct {
    double volts;
    int count;
    // Whole millivolts held in a double: 1e10 V is 1e13 mV, more than a 32-bit integer can hold.
    double mv;
  } kCases[] = {{12, 4, 3000}, {3.7, 3, 1233}, {5, 3, 1667}, {0.0004, 1, 0}, {1e10, 1, 1e13}};
  for (const auto& k : kCases) EXPECT_EQ(dual::SeriesShareMv(k.volts, k.count), k.mv) << k.volts << " V over " << k.count;
}

}  // namespace
