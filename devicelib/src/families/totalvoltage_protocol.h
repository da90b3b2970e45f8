// Total-voltage card payloads (0x71..0x74). Bytes in, bytes or records out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame.h"
#include <kvdevice.h>

namespace kv {

namespace cmd {
constexpr std::uint8_t kToltalVolConfig = 0x71;
constexpr std::uint8_t kToltalVolInfo = 0x72;
constexpr std::uint8_t kToltalVolConfigRead = 0x73;
constexpr std::uint8_t kToltalVolSwitch = 0x74;
}  // namespace cmd

// 0x71: u8 slot; u32 totalVoltage; u32 ovp; u32 ocp.
Bytes BuildToltalVolConfigFrame(const ToltalVolConfig& config);
// 0x72: u8 slot.
Bytes BuildToltalVolInfoFrame(std::uint8_t slot);
// 0x74: u8 slot; u8 on.
Bytes BuildToltalVolSwitchFrame(const ToltalVolSwitchParams& params);

// Replies, from their payload bytes (the slots keep at least 14):
// 0x71 and 0x74: u8 slot; u32 result.
ToltalVolResult ReadToltalVolResult(const std::uint8_t* reply);
// 0x72: u8 slot; u32 voltage; u32 current; u32 vsense; u8 state.
ToltalVolInfo ReadToltalVolInfo(const std::uint8_t* reply);
// 0x73: u8 slot; u32 totalVoltage; u32 ovp; u32 ocp.
ToltalVolConfig ReadToltalVolConfig(const std::uint8_t* reply);

}  // namespace kv
