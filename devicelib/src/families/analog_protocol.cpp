/*
 * Turns the caller's analog-card records into complete request frames. The list builders check
 * their arguments first, write the item count and then each item field by field, so padding in the
 * structs never reaches the wire. They assign the output frame only at the end, which leaves it
 * unchanged on a refusal.
 */
#include "analog_protocol.h"

#include "digital_protocol.h"

namespace kv {

int BuildAnalyTotalVoltageFrame(int n, const AnalySlotValue* items, Bytes& frame) {
  if (!ListArgsOk(n, items)) return kBadArgument;
  FrameBuilder b(cmd::kAnalyTotalVoltage);
  b.U8(static_cast<std::uint8_t>(n));
  for (int i = 0; i < n; ++i) b.U8(items[i].slot).U16(items[i].value);
  frame = b.Finish();
  return 0;
}

int BuildAnalyVoltageSwitchFrame(int n, const AnalySlotValue* items, Bytes& frame) {
  if (!ListArgsOk(n, items)) return kBadArgument;
  FrameBuilder b(cmd::kAnalyVoltageSwitch);
  b.U8(static_cast<std::uint8_t>(n));
  // Only the low byte is sent: a value of 0x0102 goes out as 0x02.
  for (int i = 0; i < n; ++i) b.U8(items[i].slot).U8(static_cast<std::uint8_t>(items[i].value));
  frame = b.Finish();
  return 0;
}

int BuildAnalyChannelConfigFrame(int n, const AnalyCardConfig* items, Bytes& frame) {
  if (!ListArgsOk(n, items)) return kBadArgument;
  FrameBuilder b(cmd::kAnalyChannelConfig);
  b.U8(static_cast<std::uint8_t>(n));
  for (int i = 0; i < n; ++i) {
    b.U8(items[i].slot);
    for (const AnalyChannelItem& ch : items[i].channels) b.U8(ch.enable).U16(ch.value);
  }
  frame = b.Finish();
  return 0;
}

int BuildAnalyChannelSwitchFrame(int n, const AnalyChannelSwitch* items, Bytes& frame) {
  if (!ListArgsOk(n, items)) return kBadArgument;
  FrameBuilder b(cmd::kAnalyChannelSwitch);
  b.U8(static_cast<std::uint8_t>(n));
  for (int i = 0; i < n; ++i) {
    const AnalyChannelSwitch& it = items[i];
    // Checked before the pairs are read, since count bounds the loop below. One bad item refuses
    // the whole list.
    if (it.count > kAnalySwitchPairs) return kBadArgument;
    b.U8(it.slot).U8(it.count);
    for (int p = 0; p < it.count; ++p) b.U8(it.pairs[p].channel).U8(it.pairs[p].on);
  }
  frame = b.Finish();
  return 0;
}

// There is no list check here: the leading 1 fixes the item count at one.
Bytes BuildAnalyKBFrame(const AnalyCardKBValue& item) {
  return FrameBuilder(cmd::kAnalyKB)
      .U8(1)
      .U8(item.slot)
      .U32(static_cast<std::uint32_t>(item.channel))
      .U32(static_cast<std::uint32_t>(item.type))
      .Append(&item.k, sizeof item.k)
      .Append(&item.b, sizeof item.b)
      .Finish();
}

}  // namespace kv
