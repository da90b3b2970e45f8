// Power and active-balance card payloads (0x04, 0x09, 0x0A, 0x0C, 0x0F, 0x11,
// 0x17, 0x18, 0x22..0x24, 0x84): pure builders, no sockets.
#pragma once

#include <cstdint>

#include "frame.h"
#include <kvdevice.h>

namespace kv {
namespace power {

constexpr std::uint8_t kCmdMonitorOtp = 0x04;
constexpr std::uint8_t kCmdMonitor = 0x09;
constexpr std::uint8_t kCmdOnOff = 0x0A;
constexpr std::uint8_t kCmdMode = 0x0C;
constexpr std::uint8_t kCmdEnable = 0x0F;
constexpr std::uint8_t kCmdReady = 0x11;
constexpr std::uint8_t kCmdWarning = 0x17;
constexpr std::uint8_t kCmdWarningClear = 0x18;
constexpr std::uint8_t kCmdFormatRead = 0x22;
constexpr std::uint8_t kCmdEnableRead = 0x23;
constexpr std::uint8_t kCmdOnOffRead = 0x24;
constexpr std::uint8_t kCmdCalibration = 0x84;

constexpr int kChannelResultCount = 16;
// Room the callers give the 0x22 read-back: every channel of eight slots.
constexpr int kMaxFormatItems = 16;
constexpr int kMaxCalibrationItems = 8;

// A request ready to send and the number of per-channel results it expects.
struct Request {
  Bytes frame;
  int expected = 0;
};

// Result of a counted read: the rack may repeat a result or send more than
// were asked for; the caller learns at most as many as its request picked.
inline int CountedResult(int received, int expected) {
  return received < 0 ? received : (received > expected ? expected : received);
}

// Pair mask (bit 2i = slot i channel A, 2i+1 = channel B) of a slot mask and
// a channel mask.
std::uint16_t PairMask(std::uint8_t slotMask, std::uint8_t channelMask);

// Slot i's byte: high nibble i, channel A's 2-bit field in bits 0..1 and
// channel B's in bits 2..3 holding `value` (masked to the field) when the
// channel is picked, else 0. Returns the number of picked channels.
int SwitchBytes(std::uint16_t pairMask, std::uint8_t value, std::uint8_t out[8]);

// 0x0C from a pair mask, the mode byte and the eleven values.
Request BuildModeRequest(std::uint16_t pairMask, std::uint8_t mode, const ModeValues& values);

// The eight mode-setting layouts. Each returns 0 with `request` filled, or
// its refusal code (nothing to send).
int BuildPowerCardFormat(const PowerCardFormat& f, Request& request);
int BuildPowerCardFormat2(const PowerCardFormat2& f, Request& request);
int BuildSourceMode(const SourceModeFormat& f, Request& request);
int BuildSourceMode2(const SourceModeFormat2& f, Request& request);
int BuildSinkMode(const SinkModeFormat& f, Request& request);
int BuildSinkMode2(const SinkModeFormat2& f, Request& request);
int BuildBalanceMode(const BalanceModeFormat& f, Request& request);
int BuildBalanceMode2(const BalanceModeFormat2& f, Request& request);

// Composites: 1 when the mode selects no layout (nothing is sent), else as
// the layout builder used.
constexpr int kNothingToSend = 1;
int BuildPowerCard(const PowerCardParam& p, Request& request);
int BuildBalanceCard(const BalanceCardParam& p, Request& request);

// 0x0F and 0x0A: eight switch bytes, length field 8.
Request BuildSwitchRequest(std::uint8_t command, std::uint16_t pairMask, std::uint8_t value);

// 0x04 with its u32 value.
Bytes BuildMonitorOtpFrame(std::uint32_t value);

}  // namespace power
}  // namespace kv
