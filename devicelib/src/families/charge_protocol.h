// Charge-signal card payloads (0x2D, 0x1D, 0x2E, 0x2F). Bytes in, bytes or
// records out; no sockets.
#pragma once

#include <cstdint>

#include "frame.h"
#include <kvdevice.h>

namespace kv {

namespace cmd {
constexpr std::uint8_t kChargeVoltageSwitch = 0x1D;
constexpr std::uint8_t kChargeFormat = 0x2D;
constexpr std::uint8_t kChargeVoltage = 0x2E;
constexpr std::uint8_t kChargeFormatRead = 0x2F;
}  // namespace cmd

// 0x2D: u8 n; n x 12 bytes in field order. kBadArgument for n outside 0..8.
int BuildChargeFormatFrame(int n, const ChargeCardFormat* items, Bytes& frame);
// 0x1D: u8 on.
Bytes BuildChargeVoltageSwitchFrame(std::uint8_t on);

}  // namespace kv
