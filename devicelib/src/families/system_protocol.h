// System command payloads (0x06, 0x07, 0x08, 0x0B, 0x1A, 0x21): pure
// builders, no sockets.
#pragma once

#include <cstdint>

#include "frame.h"
#include <kvdevice.h>

namespace kv {
namespace sys {

constexpr std::uint8_t kCmdScreenCapture = 0x06;
constexpr std::uint8_t kCmdCardSn = 0x07;
constexpr std::uint8_t kCmdVersion = 0x08;
constexpr std::uint8_t kCmdSystemConfig = 0x0B;
constexpr std::uint8_t kCmdRadio = 0x1A;
constexpr std::uint8_t kCmdSystemConfigRead = 0x21;

constexpr std::size_t kScreenCaptureName = 40;
constexpr int kBadAddress = -4;

// 0x0B: CAN index, baud rate, impedance byte, the address and, when asked,
// the subnet mask and gateway. kBadAddress (frame untouched) when a text
// does not split into exactly four dotted parts or has no terminator within
// its 20-byte field.
int BuildSystemConfigFrame(const SystemFormatConfig& config, bool withMaskAndGateway, Bytes& frame);

// The SystemFormatConfig that SetSystemConfig sends. kBadAddress when the
// address text is not terminated within its field.
int ConfigFromParam(const SystemConfigParam& param, SystemFormatConfig& config);

// 0x07: the 34 record bytes unchanged.
Bytes BuildCardSnFrame(const CardSN& card);

// 0x1A: the value byte unchanged.
Bytes BuildRadioFrame(std::uint8_t value);

}  // namespace sys
}  // namespace kv
