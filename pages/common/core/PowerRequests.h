// Power and active-balance card requests over slot and channel masks, free of
// Qt: the one place their records are filled. The control page's buttons and
// current profile, the dual-simulator page and the stress workers send them
// alike (the switch values and the channel rules are PowerRules.h).
#pragma once

#include <cstdint>

#include <kvdevice.h>
#include "pages/common/core/PowerRules.h"
#include "pages/common/core/RackLink.h"

namespace kvpower {

// Largest constant current the cards take, in 0.1 mA.
constexpr std::uint16_t kMaxSinkCurrent = 35000;

// Where the slots and channels go.
struct Selection {
  kvpage::LinkHandle handle;
  std::uint8_t slotMask = 0;     // bit n - 1: slot n
  std::uint8_t channelMask = 0;  // bit 0: channel A, bit 1: channel B
  bool Empty() const { return slotMask == 0 || (channelMask & 0x03) == 0; }
};

// A Source setting: output voltage and its limits (mV, mA); the flags 1 on,
// 0 off. What is not set stays as the library's record has it.
struct SourceSettings {
  std::uint16_t outputVoltage = 0;
  std::uint16_t maxVoltage = 4000;
  std::uint16_t maxCurrent = 3500;
  std::uint8_t microAmpMonitor = 0;
  std::uint8_t remoteSense = 0;
};

// The library's results, unchanged; `results` is cleared before each call.
// mode: KV_MODE_CC, KV_MODE_CR, KV_MODE_CP or KV_MODE_CV.
int SendSource(const Selection& to, const SourceSettings& s, ChannelResults* results);
// Source over a pair mask (bit i: result index i).
int SendSourcePairs(const kvpage::LinkHandle& handle, std::uint16_t pairMask, const SourceSettings& s, ChannelResults* results);
int SendSink(const Selection& to, std::uint8_t mode, std::uint16_t value, ChannelResults* results);
int SendEnableValue(const Selection& to, std::uint8_t value);
int SendOnOff(const Selection& to, std::uint8_t value, ChannelResults* results);

}  // namespace kvpower
