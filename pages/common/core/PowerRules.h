// Power and active-balance cards as the pages address them, free of Qt: the
// switch values of the enable and on/off records, the channels a selection
// asks, and which of them took a command. The control page, its current
// profile and the dual-simulator page use these alike.
#pragma once

#include <cstdint>
#include <vector>

#include <kvdevice.h>

namespace kvpower {

// The switch values of the enable and on/off records.
constexpr std::uint8_t kEnable = 1;
constexpr std::uint8_t kDisable = 2;
constexpr std::uint8_t kOn = 1;
constexpr std::uint8_t kOff = 2;

// Result indexes (slot index * 2 + channel index) of the channels a slot
// mask (bit n - 1: slot n) and a channel mask (bit 0: A, bit 1: B) select,
// ascending.
std::vector<int> SelectedChannelIndexes(std::uint8_t slotMask, std::uint8_t channelMask);
// Result indexes of a pair mask (bit i: result index i), ascending.
std::vector<int> PairChannelIndexes(std::uint16_t pairMask);

// How many of the asked channels answered 0 (took the command).
int AcceptedCount(const ChannelResults& results, const std::vector<int>& asked);
// True when there are asked channels and every one answered 0.
bool AllAccepted(const ChannelResults& results, const std::vector<int>& asked);
bool AllSelectedAccepted(const ChannelResults& results, std::uint8_t slotMask, std::uint8_t channelMask);

}  // namespace kvpower
