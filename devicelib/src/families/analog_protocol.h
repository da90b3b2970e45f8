// Analog-card payloads (0x28..0x2C, 0x1F, 0x70). Bytes in, bytes or records
// out; no sockets.
#pragma once

#include <cstdint>

#include "frame.h"
#include <kvdevice.h>

namespace kv {

namespace cmd {
constexpr std::uint8_t kAnalyInput = 0x1F;
constexpr std::uint8_t kAnalyTotalVoltage = 0x28;
constexpr std::uint8_t kAnalyVoltageSwitch = 0x29;
constexpr std::uint8_t kAnalyChannelConfig = 0x2A;
constexpr std::uint8_t kAnalyChannelSwitch = 0x2B;
constexpr std::uint8_t kAnalyConfigRead = 0x2C;
constexpr std::uint8_t kAnalyKB = 0x70;
}  // namespace cmd

constexpr int kAnalySwitchPairs = 10;

// Each builder takes the caller's n records (0..8) and refuses with
// kBadArgument otherwise.
// 0x28: u8 n; n x (u8 slot, u16 value).
int BuildAnalyTotalVoltageFrame(int n, const AnalySlotValue* items, Bytes& frame);
// 0x29: u8 n; n x (u8 slot, low byte of value).
int BuildAnalyVoltageSwitchFrame(int n, const AnalySlotValue* items, Bytes& frame);
// 0x2A: u8 n; n x 40 bytes in field order.
int BuildAnalyChannelConfigFrame(int n, const AnalyCardConfig* items, Bytes& frame);
// 0x2B: u8 n; per item slot, count, count pairs; a count above 10 is refused.
int BuildAnalyChannelSwitchFrame(int n, const AnalyChannelSwitch* items, Bytes& frame);
// 0x70: u8 1; u8 slot; u32 channel; u32 type; K and B as they lie in memory.
Bytes BuildAnalyKBFrame(const AnalyCardKBValue& item);

}  // namespace kv
