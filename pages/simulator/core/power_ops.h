// Power and active-balance card requests over slot and channel masks, free of
// Qt: the page's buttons and the current-profile worker send them alike.
#pragma once

#include <cstdint>
#include <vector>

#include "kvdevice.h"

namespace kvpower {

// The switch values of the enable and on/off records.
constexpr std::uint8_t kEnable = 1;
constexpr std::uint8_t kDisable = 2;
constexpr std::uint8_t kOn = 1;
constexpr std::uint8_t kOff = 2;

// Sink modes of SinkModeFormat.
constexpr std::uint8_t kSinkCc = 2;
constexpr std::uint8_t kSinkCr = 3;
constexpr std::uint8_t kSinkCp = 4;
constexpr std::uint8_t kSinkCv = 5;

// Largest constant current the cards take, in 0.1 mA.
constexpr std::uint16_t kMaxSinkCurrent = 35000;

// Where the slots and channels go.
struct Selection {
  unsigned int handle = 0;
  std::uint8_t slotMask = 0;     // bit n - 1: slot n
  std::uint8_t channelMask = 0;  // bit 0: channel A, bit 1: channel B
  bool Empty() const { return slotMask == 0 || (channelMask & 0x03) == 0; }
};

// Result indexes (slot index * 2 + channel index) of the selected channels,
// ascending.
std::vector<int> SelectedChannelIndexes(std::uint8_t slotMask, std::uint8_t channelMask);

// True when every selected channel answered 0.
bool AllSelectedAccepted(const ChannelResults& results, std::uint8_t slotMask, std::uint8_t channelMask);

// The library's results, unchanged; `results` is cleared before each call.
int SendSink(const Selection& to, std::uint8_t mode, std::uint16_t value, ChannelResults* results);
int SendEnableValue(const Selection& to, std::uint8_t value);
int SendOnOff(const Selection& to, std::uint8_t value, ChannelResults* results);

}  // namespace kvpower
