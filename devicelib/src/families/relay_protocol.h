// Relay-card payloads (0x26, 0x14). Bytes in, bytes or records out.
#pragma once

#include <cstdint>

#include "frame.h"
#include <kvdevice.h>

namespace kv {

namespace cmd {
constexpr std::uint8_t kRelaySwitch = 0x14;
constexpr std::uint8_t kRelayStatus = 0x26;
}  // namespace cmd

// 0x14: u8 slotMask; u8 relay; u8 state, low bytes of the arguments; the
// length field is always 3.
Bytes BuildRelaySwitchFrame(int slotMask, int relay, int state);

}  // namespace kv
