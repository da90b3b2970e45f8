// Programmable-load frames (commands 0x60..0x62): request builders. Bytes
// in, bytes out; no sockets.
#pragma once

#include <array>
#include <cstdint>

#include "frame.h"
#include <kvdevice.h>

namespace kv {

constexpr std::uint8_t kCmdProgramLoadPulse = 0x60;
constexpr std::uint8_t kCmdProgramLoadState = 0x61;
constexpr std::uint8_t kCmdProgramLoadQuery = 0x62;
// Card-type byte that leads every programmable-load payload.
constexpr std::uint8_t kProgramLoadKind = 0x0C;

// Eight bytes, byte i for slot i: i in bits 7..4; for an addressed slot bit 0
// for channel 1, bit 2 for channel 2 and bit 3 when either is selected.
std::array<std::uint8_t, 8> ProgramLoadSlotBlock(std::uint8_t slotMask, std::uint8_t channelMask);

// Wire order of the values: amplitudes, high time, period, duration.
Bytes BuildProgramLoadPulse(const ProgramLoadPulseParams& p);
Bytes BuildProgramLoadState(std::uint8_t slotMask, std::uint8_t channelMask, signed char state);
Bytes BuildProgramLoadQuery(std::uint8_t slot);

}  // namespace kv
