// High-voltage power-card payloads (0x90..0x9B): pure builders, no sockets.
#pragma once

#include <cstdint>

#include "frame.h"
#include <kvdevice.h>
#include "power_protocol.h"

namespace kv {
namespace hv {

constexpr std::uint8_t kCmdMode = 0x90;
constexpr std::uint8_t kCmdFormatRead = 0x92;
constexpr std::uint8_t kCmdMonitor = 0x93;
constexpr std::uint8_t kCmdOnOff = 0x94;
constexpr std::uint8_t kCmdOnOffRead = 0x95;
constexpr std::uint8_t kCmdEnable = 0x96;
constexpr std::uint8_t kCmdEnableRead = 0x97;
constexpr std::uint8_t kCmdWarning = 0x98;
constexpr std::uint8_t kCmdCurCalibration = 0x99;
constexpr std::uint8_t kCmdVolCalibration = 0x9A;
constexpr std::uint8_t kCmdCalibrationRead = 0x9B;

constexpr int kChannels = 3;
constexpr int kChannelResultCount = 24;
// Room the callers give the 0x92 read-back: every channel of eight slots.
constexpr int kMaxFormatItems = 24;
constexpr int kMaxCalibrationItems = 8;
constexpr std::size_t kCurCalibrationBytes = 21;
constexpr std::size_t kVolCalibrationBytes = 20;

using power::Request;

// Slot i's selection byte: high nibble i, bits 0..2 = channels 1..3 picked.
// Returns the number of picked channels.
int SelectionBytes(std::uint8_t slotMask, std::uint8_t channelMask, std::uint8_t out[8]);

// 0x90. -3 when slotMask or channelMask is 0.
int BuildConstVolMode(const ConstVolModeFormat& f, Request& request);
int BuildConstCurMode(const ConstCurModeFormat& f, Request& request);

// 0x94 (on/off) and 0x96 (enable): selection bytes, then per slot the value
// bit of every picked channel (value & 1, so it never reaches a neighbour's
// bit). refusal when slotMask or channelMask is 0.
int BuildSwitch(std::uint8_t command, const HightPreSwitchStatus& s, int refusal, Request& request);

// 0x99 / 0x9A: the caller's 21 or 20 bytes unchanged.
Bytes BuildCalibrationFrame(std::uint8_t command, const std::uint8_t* params, std::size_t n);
// 0x9B: the low byte of arg.
Bytes BuildCalibrationReadFrame(int arg);

}  // namespace hv
}  // namespace kv
