/*
 * Turns channel references into numbers, item codes and bit masks, keeping no state between calls.
 * LinkedMask starts from SeriesChannels, so one order and one cut-off decide what is in series;
 * SlotMask and ChannelMask do not look at the series. Slots are 1-based in a ChannelRef and
 * 0-based in PowerSlots, hence the shifts by one.
 */
#include "DualChannels.h"

#include <algorithm>
#include <cmath>

namespace dual {

bool Valid(const ChannelRef& c) {
  return c.rack >= 0 && c.rack < kRacks && c.slot >= 1 && c.slot <= kvrack::kSlots &&
         (c.channel == 0 || c.channel == 1);
}

int ChannelNumber(const ChannelRef& c) {
  if (!Valid(c)) return 0;
  if (c.rack == 0) return c.slot + (c.channel ? 8 : 0);
  if (c.slot <= 6) return c.slot + (c.channel ? 22 : 16);
  return c.slot + (c.channel ? 24 : 22);
}

int Encode(const ChannelRef& c) { return Valid(c) ? c.rack * 16 + (c.slot - 1) * 2 + c.channel : -1; }

std::optional<ChannelRef> Decode(int data) {
  if (data < 0 || data >= kRacks * kvrack::kSlots * 2) return std::nullopt;
  // Undoes Encode: simulator 2, slot 3, channel B is 16 + 4 + 1 = 21, and 21 gives back rack 1,
  // slot 5 / 2 + 1 = 3 and channel 1.
  return ChannelRef{data / 16, (data % 16) / 2 + 1, data % 2};
}

std::uint8_t SlotMask(int rack, const Choice& choice, const PowerSlots& slots) {
  if (rack < 0 || rack >= kRacks) return 0;
  std::uint8_t mask = 0;
  if (choice.all) {
    for (int j : slots[static_cast<std::size_t>(rack)])
      if (j >= 0 && j < kvrack::kSlots) mask |= static_cast<std::uint8_t>(1u << j);
  } else if (Valid(choice.one) && choice.one.rack == rack) {
    mask = static_cast<std::uint8_t>(1u << (choice.one.slot - 1));
  }
  return mask;
}

std::uint8_t ChannelMask(const Choice& choice) {
  if (choice.all) return 3;
  return Valid(choice.one) ? static_cast<std::uint8_t>(1u << choice.one.channel) : 0;
}

std::vector<ChannelRef> SeriesChannels(const PowerSlots& slots, int seriesCount) {
  std::vector<ChannelRef> order;
  for (int rack = 0; rack < kRacks; ++rack)
    for (int channel = 0; channel < 2; ++channel)
      for (int j : slots[static_cast<std::size_t>(rack)])
        if (j >= 0 && j < kvrack::kSlots) order.push_back({rack, j + 1, channel});
  // A negative count becomes 0 before the unsigned cast, and the smaller size wins, so resize only
  // cuts and never pads with default references.
  order.resize(std::min(order.size(), static_cast<std::size_t>(std::max(0, seriesCount))));
  return order;
}

std::uint16_t LinkedMask(int rack, const Choice& choice, bool all, const PowerSlots& slots, int seriesCount) {
  const std::vector<ChannelRef> series = SeriesChannels(slots, seriesCount);
  std::uint16_t mask = 0;
  for (const ChannelRef& c : series) {
    if (c.rack != rack) continue;
    if (!(all || choice.all) && !(c == choice.one)) continue;
    // Slot 3, channel B sets bit 5.
    mask |= static_cast<std::uint16_t>(1u << ((c.slot - 1) * 2 + c.channel));
  }
  return mask;
}

double SeriesShareMv(double volts, int count) { return std::floor(volts * 1000.0 / count + 0.5); }

}  // namespace dual
