/*
 * Turns power and balance card settings into frames paired with the number of channels they pick.
 * Slot and channel masks are folded into one 16-bit pair mask, which SwitchBytes spreads over
 * eight slot bytes for both mode and switch frames. The mode layouts check their fields, fill a
 * value table and hand it to BuildModeRequest, while the composites copy their fields into a
 * layout record and reuse its builder. Nothing is shared between calls, and a refused layout
 * leaves the caller's request untouched.
 */
#include "power_protocol.h"

namespace kv {
namespace power {

// Every picked slot gets the same channel choice. Slot mask 0x05 with channel mask 0x03 picks
// slots 0 and 2 and gives 0x33. Channel bits above the lowest two are ignored, so a channel mask
// of 0x04 gives 0.
std::uint16_t PairMask(std::uint8_t slotMask, std::uint8_t channelMask) {
  std::uint16_t pair = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(slotMask & (1u << i))) continue;
    if (channelMask & 0x01) pair |= static_cast<std::uint16_t>(1u << (2 * i));
    if (channelMask & 0x02) pair |= static_cast<std::uint16_t>(1u << (2 * i + 1));
  }
  return pair;
}

// Pair mask 0x0009 picks channel A of slot 0 and channel B of slot 1; with value 2 the first two
// bytes are 0x02 and 0x18, the rest 0x20 to 0x70, and the result is 2.
int SwitchBytes(std::uint16_t pairMask, std::uint8_t value, std::uint8_t out[8]) {
  const std::uint8_t field = value & 0x03;  // never spills into the other channel
  int picked = 0;
  for (int i = 0; i < 8; ++i) {
    // The slot number goes into the high nibble even when the slot is not picked, so the block
    // covers all eight slots.
    std::uint8_t b = static_cast<std::uint8_t>(i << 4);
    if (pairMask & (1u << (2 * i))) {
      b |= field;
      ++picked;
    }
    if (pairMask & (1u << (2 * i + 1))) {
      b |= static_cast<std::uint8_t>(field << 2);
      ++picked;
    }
    out[i] = b;
  }
  return picked;
}

// Payload order is a zero byte, the eight selection bytes, the mode byte and then the 16-bit
// values in index order. The KV_MV indices thus fix the wire positions.
Request BuildModeRequest(std::uint16_t pairMask, std::uint8_t mode, const ModeValues& values) {
  std::uint8_t sel[8];
  Request r;
  r.expected = SwitchBytes(pairMask, 1, sel);  // selection: bit 0 = A, bit 2 = B
  FrameBuilder b(kCmdMode);
  b.U8(0).Append(sel, 8).U8(mode);
  for (int i = 0; i < KV_MV_COUNT; ++i) b.U16(values.values[i]);  // packed: no references
  r.frame = b.Finish();
  return r;
}

namespace {

constexpr int kRefused = -3;

ModeValues SourceValues(std::uint16_t output, std::uint16_t maxVoltage, std::uint16_t maxCurrent,
                        bool microAmp, bool remoteSense) {
  ModeValues v;
  v.values[KV_MV_SOURCE_VOLTAGE] = output;
  v.values[KV_MV_SOURCE_MAX_VOLTAGE] = maxVoltage;
  v.values[KV_MV_SOURCE_MAX_CURRENT] = maxCurrent;
  // This flag goes out as 2 when set, whereas remote sense below uses 1.
  v.values[KV_MV_MICROAMP] = microAmp ? 2 : 0;
  v.values[KV_MV_REMOTE_SENSE] = remoteSense ? 1 : 0;
  return v;
}

// Index of a sink mode's value, or -1 for a mode that is not a sink mode.
int SinkIndex(std::uint8_t mode) {
  switch (mode) {
    case KV_MODE_CC: return KV_MV_SINK_CC;
    case KV_MODE_CR: return KV_MV_SINK_CR;
    case KV_MODE_CP: return KV_MV_SINK_CP;
    case KV_MODE_CV: return KV_MV_CV;
    default: return -1;
  }
}

// Places the value at the one index that belongs to the mode and sets no other entry.
int Sink(std::uint16_t pair, std::uint8_t mode, std::uint16_t value, Request& request) {
  const int index = SinkIndex(mode);
  // Checked before the table is written, because the index is -1 for a mode that is not a sink
  // mode. A value of 0 is refused as well.
  if (index < 0 || value == 0) return kRefused;
  ModeValues v;
  v.values[index] = value;
  request = BuildModeRequest(pair, mode, v);
  return 0;
}

// The balance load's fixed companions: output = voltage + 300 mV (16-bit
// wrap), 3000 at index 2 and 6000 at index 5.
ModeValues BalanceValues(std::uint16_t voltage, std::uint16_t maxCurrent, bool remoteSense) {
  ModeValues v;
  // A voltage of 4200 gives 4500; 65300 would reach 65600 and is sent as 64.
  v.values[KV_MV_SOURCE_VOLTAGE] = static_cast<std::uint16_t>(voltage + 300u);
  v.values[KV_MV_SINK_CC] = 3000;
  v.values[KV_MV_SOURCE_MAX_VOLTAGE] = 6000;
  v.values[KV_MV_SOURCE_MAX_CURRENT] = maxCurrent;
  v.values[KV_MV_CV] = voltage;
  v.values[KV_MV_REMOTE_SENSE] = remoteSense ? 1 : 0;
  return v;
}

}  // namespace

int BuildPowerCardFormat(const PowerCardFormat& f, Request& request) {
  // Only a zero mode is refused here; any other mode byte goes into the frame as given.
  if (!f.slotMask || !f.channelMask || !f.mode) return kRefused;
  request = BuildModeRequest(PairMask(f.slotMask, f.channelMask), f.mode, f.values);
  return 0;
}

int BuildPowerCardFormat2(const PowerCardFormat2& f, Request& request) {
  if (!f.pairMask || !f.mode) return kRefused;
  request = BuildModeRequest(f.pairMask, f.mode, f.values);
  return 0;
}

int BuildSourceMode(const SourceModeFormat& f, Request& request) {
  // A zero output voltage is refused, but the two limits are passed on without a check.
  if (!f.slotMask || !f.channelMask || !f.outputVoltage) return kRefused;
  request = BuildModeRequest(PairMask(f.slotMask, f.channelMask), KV_MODE_SOURCE,
                             SourceValues(f.outputVoltage, f.maxVoltage, f.maxCurrent,
                                          f.microAmpMonitor != 0, f.remoteSense != 0));
  return 0;
}

int BuildSourceMode2(const SourceModeFormat2& f, Request& request) {
  if (!f.pairMask || !f.outputVoltage) return kRefused;
  request = BuildModeRequest(f.pairMask, KV_MODE_SOURCE,
                             SourceValues(f.outputVoltage, f.maxVoltage, f.maxCurrent,
                                          f.microAmpMonitor != 0, f.remoteSense != 0));
  return 0;
}

int BuildSinkMode(const SinkModeFormat& f, Request& request) {
  if (!f.slotMask || !f.channelMask) return kRefused;
  // The mode and value checks are left to Sink, which both sink layouts share.
  return Sink(PairMask(f.slotMask, f.channelMask), f.mode, f.value, request);
}

int BuildSinkMode2(const SinkModeFormat2& f, Request& request) {
  if (!f.pairMask) return kRefused;
  return Sink(f.pairMask, f.mode, f.value, request);
}

int BuildBalanceMode(const BalanceModeFormat& f, Request& request) {
  // This layout refuses with -1, not kRefused. The voltage is not checked, so 0 still builds a
  // frame with an output of 300.
  if (!f.slotMask || !f.channelMask) return -1;
  request = BuildModeRequest(PairMask(f.slotMask, f.channelMask), KV_MODE_BALANCE,
                             BalanceValues(f.voltage, f.maxCurrent, f.remoteSense != 0));
  return 0;
}

int BuildBalanceMode2(const BalanceModeFormat2& f, Request& request) {
  if (!f.pairMask) return kRefused;
  // This record form passes a fixed false, so the remote-sense value goes out as 0.
  request = BuildModeRequest(f.pairMask, KV_MODE_BALANCE,
                             BalanceValues(f.voltage, f.maxCurrent, false));
  return 0;
}

namespace {

// Both composite records name their fields alike (at different offsets).
template <class Param>
int SourceFrom(const Param& p, Request& request) {
  SourceModeFormat f;
  f.slotMask = p.slotMask;
  f.channelMask = p.channelMask;
  f.outputVoltage = p.outputVoltage;
  f.maxVoltage = p.maxVoltage;
  f.maxCurrent = p.maxCurrent;
  f.microAmpMonitor = p.microAmpMonitor ? 1 : 0;
  f.remoteSense = p.remoteSense ? 1 : 0;
  return BuildSourceMode(f, request);
}

template <class Param>
int SinkFrom(const Param& p, Request& request) {
  SinkModeFormat f;
  f.slotMask = p.slotMask;
  f.channelMask = p.channelMask;
  f.mode = p.mode;
  // The last arm stands for CV. The composites call this only after IsSinkMode, so source and
  // balance modes do not reach it.
  f.value = p.mode == KV_MODE_CC ? p.ccValue
          : p.mode == KV_MODE_CR ? p.crValue
          : p.mode == KV_MODE_CP ? p.cpValue
                                 : p.cvValue;
  return BuildSinkMode(f, request);
}

// A range test that relies on the sink mode constants lying together, with CC lowest and CV
// highest. A value inside the range that SinkIndex does not know would still be refused there.
bool IsSinkMode(std::uint8_t mode) { return mode >= KV_MODE_CC && mode <= KV_MODE_CV; }

}  // namespace

int BuildPowerCard(const PowerCardParam& p, Request& request) {
  if (p.mode == KV_MODE_SOURCE) return SourceFrom(p, request);
  if (IsSinkMode(p.mode)) return SinkFrom(p, request);
  // A positive code keeps this case apart from the negative refusals; ModeSendOnly turns it into
  // 0.
  return kNothingToSend;
}

int BuildBalanceCard(const BalanceCardParam& p, Request& request) {
  if (p.mode == KV_MODE_SOURCE) return SourceFrom(p, request);
  if (IsSinkMode(p.mode)) return SinkFrom(p, request);
  if (p.mode == KV_MODE_BALANCE) {
    BalanceModeFormat f;
    f.slotMask = p.slotMask;
    f.channelMask = p.channelMask;
    // The balance voltage comes from the composite's cvValue field, and BalanceValues derives the
    // output voltage from it.
    f.voltage = p.cvValue;
    f.maxCurrent = p.maxCurrent;
    return BuildBalanceMode(f, request);
  }
  return kNothingToSend;
}

Request BuildSwitchRequest(std::uint8_t command, std::uint16_t pairMask, std::uint8_t value) {
  std::uint8_t bytes[8];
  Request r;
  // Counts picked channels whatever the value is, so switching with value 0 still expects one
  // result per channel.
  r.expected = SwitchBytes(pairMask, value, bytes);
  r.frame = FrameBuilder(command).Append(bytes, 8).FinishWithLength(8);
  return r;
}

Bytes BuildMonitorOtpFrame(std::uint32_t value) { return FrameBuilder(kCmdMonitorOtp).U32(value).Finish(); }

}  // namespace power
}  // namespace kv
