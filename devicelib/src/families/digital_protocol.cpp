/*
 * Converts between digital-card records and wire bytes. The builders append fields in wire order
 * and close the frame with Finish; the block reader walks fixed offsets instead. A list is checked
 * as a whole first and then record by record, and the caller's frame is assigned only after the
 * last record passed.
 */
#include "digital_protocol.h"

namespace kv {

bool ListArgsOk(int n, const void* items) {
  return n >= 0 && n <= kMaxSlots && (n == 0 || items != nullptr);
}

int BuildDigitFormatFrame(int n, const DigitCardFormat* items, Bytes& frame) {
  if (!ListArgsOk(n, items)) return kBadArgument;
  FrameBuilder b(cmd::kDigitFormat);
  b.U8(static_cast<std::uint8_t>(n));
  for (int i = 0; i < n; ++i) {
    const DigitCardFormat& rec = items[i];
    // Tested before the loop indexes rec.items; a refusal drops the half-built b.
    if (rec.count > 8) return kBadArgument;
    b.U8(rec.slot).U8(rec.count);
    for (int c = 0; c < rec.count; ++c) {
      const DigitChannelFormat& ch = rec.items[c];
      b.U8(ch.channel).U32(ch.voltage).U32(ch.frequency).U16(ch.duty);
    }
  }
  frame = b.Finish();
  return 0;
}

DigitCardFormat DigitFormatFromBlock(const std::uint8_t* block) {
  DigitCardFormat rec;
  rec.slot = block[0];
  rec.count = 8;
  for (int c = 0; c < 8; ++c) {
    // Items follow the slot byte, 11 bytes apart, so item 2 starts at block + 23.
    const std::uint8_t* it = block + 1 + c * sizeof(DigitChannelFormat);
    rec.items[c].channel = it[0];
    rec.items[c].voltage = ReadU32(it + 1);
    rec.items[c].frequency = ReadU32(it + 5);
    rec.items[c].duty = ReadU16(it + 9);
  }
  return rec;
}

Bytes BuildDigitInputSwitchFrame(std::uint8_t on) {
  return FrameBuilder(cmd::kDigitInputSwitch).U8(on).Finish();
}

Bytes BuildDigitVoltageFrame(std::uint8_t slot, int point) {
  return FrameBuilder(cmd::kDigitVoltage).U8(slot).U32(static_cast<std::uint32_t>(point)).Finish();
}

}  // namespace kv
