#include "power_ops.h"

namespace kvpower {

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
