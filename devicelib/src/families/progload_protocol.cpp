/*
 * Builds the three programmable-load requests as complete frames. Each payload starts with the
 * card-type byte; the pulse and state requests follow it with the same eight-byte slot block and
 * 32-bit values, while the query names a single slot by number.
 */
#include "progload_protocol.h"

namespace kv {

// Slot mask 0x02 with channel mask 0x02 makes byte 1 equal to 0x1C (0x10, 0x04 and 0x08 combined),
// while the other bytes hold only their slot number.
std::array<std::uint8_t, 8> ProgramLoadSlotBlock(std::uint8_t slotMask, std::uint8_t channelMask) {
  std::array<std::uint8_t, 8> block{};
  for (unsigned i = 0; i < 8; ++i) {
    std::uint8_t b = static_cast<std::uint8_t>(i << 4);
    if (slotMask & (1u << i)) {
      if (channelMask & 0x01) b |= 0x01;
      if (channelMask & 0x02) b |= 0x04;
      if (channelMask & 0x03) b |= 0x08;
    }
    block[i] = b;
  }
  return block;
}

Bytes BuildProgramLoadPulse(const ProgramLoadPulseParams& p) {
  const auto block = ProgramLoadSlotBlock(p.slotMask, p.channelMask);
  return FrameBuilder(kCmdProgramLoadPulse)
      .U8(kProgramLoadKind)
      .Append(block.data(), block.size())
      .U32(p.highAmplitude)
      .U32(p.lowAmplitude)
      .U32(p.highTime)
      .U32(p.period)
      .U32(p.duration)
      .Finish();
}

Bytes BuildProgramLoadState(std::uint8_t slotMask, std::uint8_t channelMask, signed char state) {
  const auto block = ProgramLoadSlotBlock(slotMask, channelMask);
  // The signed state is widened, so -1 goes out as FF FF FF FF.
  const auto wide = static_cast<std::uint32_t>(static_cast<std::int32_t>(state));
  return FrameBuilder(kCmdProgramLoadState)
      .U8(kProgramLoadKind)
      .Append(block.data(), block.size())
      .U32(wide)
      .Finish();
}

Bytes BuildProgramLoadQuery(std::uint8_t slot) {
  // The slot is sent as a plain number, not as a mask bit.
  return FrameBuilder(kCmdProgramLoadQuery).U8(kProgramLoadKind).U8(slot).Finish();
}

}  // namespace kv
