/*
 * Fills the library's request records from a slot and channel selection and sends them. It also
 * maps the two masks to positions in ChannelResults, which is how the per-channel answers are
 * judged. Nothing is kept between calls.
 */
#include "power_ops.h"

namespace kvpower {

// Slot mask 0x05 with channel mask 0x03 gives 0, 1, 4, 5; channel bits above the second are
// ignored.
std::vector<int> SelectedChannelIndexes(std::uint8_t slotMask, std::uint8_t channelMask) {
  std::vector<int> out;
  for (int slot = 0; slot < 8; ++slot) {
    if (!(slotMask & (1u << slot))) continue;
    for (int ch = 0; ch < 2; ++ch)
      if (channelMask & (1u << ch)) out.push_back(slot * 2 + ch);
  }
  return out;
}

bool AllSelectedAccepted(const ChannelResults& results, std::uint8_t slotMask, std::uint8_t channelMask) {
  const std::vector<int> selected = SelectedChannelIndexes(slotMask, channelMask);
  // Without this an empty selection would pass, as the loop below would find nothing to refuse.
  if (selected.empty()) return false;
  for (int k : selected)
    if (results.result[k] != 0) return false;
  return true;
}

// The results pointer is written before the call, so it must not be null.
int SendSink(const Selection& to, std::uint8_t mode, std::uint16_t value, ChannelResults* results) {
  SinkModeFormat format;
  format.slotMask = to.slotMask;
  format.channelMask = to.channelMask;
  format.mode = mode;
  format.value = value;
  *results = ChannelResults();
  return SetSinkModeFormat(&format, results, to.handle);
}

int SendEnableValue(const Selection& to, std::uint8_t value) {
  PowerCardEnableStatus status;
  status.slotMask = to.slotMask;
  status.channelMask = to.channelMask;
  status.value = value;
  return SetPowerCardEnableDisableStatus(&status, to.handle);
}

int SendOnOff(const Selection& to, std::uint8_t value, ChannelResults* results) {
  PowerCardOnOffStatus status;
  status.slotMask = to.slotMask;
  status.channelMask = to.channelMask;
  status.value = value;
  *results = ChannelResults();
  return SetPowerCardOnOffStatus_tcp(&status, results, to.handle);
}

}  // namespace kvpower
