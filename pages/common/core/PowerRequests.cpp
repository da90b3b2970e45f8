/*
 * Each function fills one library record from a selection or a pair mask and the wanted values,
 * and sends it with one library call whose return code goes back as it came. The link handle turns
 * into a number only as that call's argument, so a disconnect before then still makes it 0.
 */
#include "PowerRequests.h"

namespace kvpower {

namespace {

// Either Source record's values.
template <class Format>
void FillSource(Format* f, const SourceSettings& s) {
  f->outputVoltage = s.outputVoltage;
  f->maxVoltage = s.maxVoltage;
  f->maxCurrent = s.maxCurrent;
  f->microAmpMonitor = s.microAmpMonitor;
  f->remoteSense = s.remoteSense;
}

}  // namespace

// An Empty() selection is sent like any other, so the caller tests for that first.
int SendSource(const Selection& to, const SourceSettings& s, ChannelResults* results) {
  SourceModeFormat format;
  format.slotMask = to.slotMask;
  format.channelMask = to.channelMask;
  FillSource(&format, s);
  *results = ChannelResults();
  return SetSourceModeFormat(&format, results, to.handle);
}

// Mask 0x0005 asks result indexes 0 and 2, channel A of the first two slots.
int SendSourcePairs(const kvpage::LinkHandle& handle, std::uint16_t pairMask, const SourceSettings& s, ChannelResults* results) {
  SourceModeFormat2 format;
  format.pairMask = pairMask;
  FillSource(&format, s);
  *results = ChannelResults();
  return SetSourceModeFormat2(&format, results, handle);
}

int SendSink(const Selection& to, std::uint8_t mode, std::uint16_t value, ChannelResults* results) {
  SinkModeFormat format;
  format.slotMask = to.slotMask;
  format.channelMask = to.channelMask;
  format.mode = mode;
  format.value = value;
  *results = ChannelResults();
  return SetSinkModeFormat(&format, results, to.handle);
}

// The return code is the only answer here, with no results per channel. Off is kDisable (2), not
// 0.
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
