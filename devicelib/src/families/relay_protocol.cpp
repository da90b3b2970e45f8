/*
 * Builds the relay switching frame by cutting each argument to its low byte, so a slot mask of
 * 0x101 goes out as 0x01.
 */
#include "relay_protocol.h"

namespace kv {

Bytes BuildRelaySwitchFrame(int slotMask, int relay, int state) {
  return FrameBuilder(cmd::kRelaySwitch)
      .U8(static_cast<std::uint8_t>(slotMask))
      .U8(static_cast<std::uint8_t>(relay))
      .U8(static_cast<std::uint8_t>(state))
      .FinishWithLength(3);
}

}  // namespace kv
