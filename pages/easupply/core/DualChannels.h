// Numbering and masks of the dual-simulator page's power channels. No Qt.
//
// Every power or active-balance channel on the page has a number: on
// simulator 1, slot s gives channel A the number s and channel B s + 8; on
// simulator 2, slots 1..6 give A 16 + s and B 22 + s, and slots 7 and 8 give
// A 22 + s and B 24 + s (29, 30 and 31, 32), so no two channels share one.
// A channel item carries its ChannelRef; masks are built from that, never
// from the number.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pages/common/core/RackSlots.h"

namespace dual {

constexpr int kRacks = 2;

struct ChannelRef {
  int rack = 0;     // 0 simulator 1, 1 simulator 2
  int slot = 1;     // 1..8
  int channel = 0;  // 0 A, 1 B
  bool operator==(const ChannelRef& o) const { return rack == o.rack && slot == o.slot && channel == o.channel; }
};

bool Valid(const ChannelRef& c);
// The channel's number; 0 for a reference out of range.
int ChannelNumber(const ChannelRef& c);
// Item data of a channel item: 0..31, and back (nothing for other values).
int Encode(const ChannelRef& c);
std::optional<ChannelRef> Decode(int data);

// 0-based indices of each rack's power and active-balance slots, in order.
using PowerSlots = std::array<std::vector<int>, kRacks>;

// The channels a choice names: every channel ("ALL"), or one.
struct Choice {
  bool all = false;
  ChannelRef one;
};

// Slot mask (bit i = slot i + 1) of a choice on a rack; 0 when the choice
// names nothing there.
std::uint8_t SlotMask(int rack, const Choice& choice, const PowerSlots& slots);
// Channel mask (bit 0 A, bit 1 B) of a choice.
std::uint8_t ChannelMask(const Choice& choice);

// The channels in series, in order: simulator 1's channels A of its power
// slots, then its channels B, then the same for simulator 2; the first
// seriesCount of them (all when there are fewer).
std::vector<ChannelRef> SeriesChannels(const PowerSlots& slots, int seriesCount);
// Pair mask (bit 2i channel A, 2i + 1 channel B of slot i + 1) of rack for
// the linked operations: with all (or "ALL") the rack's channels among the
// series channels; a single channel only when it is one of them.
std::uint16_t LinkedMask(int rack, const Choice& choice, bool all, const PowerSlots& slots, int seriesCount);

// The millivolts each of count series channels takes of a supply voltage,
// rounded half up (5 V over 3 channels: 1667 mV); a double, since the
// supply's voltage box goes far beyond an int's range. count must be above 0.
double SeriesShareMv(double volts, int count);

}  // namespace dual
