// The process-wide power-card alarm state: three 32-bit values, the first two
// forming one 64-bit value (low half first).
#pragma once

#include <cstdint>

namespace kv {

// Stores the two halves and clears the third value.
void SetPowerAlarmState(std::uint32_t low, std::uint32_t high);
std::uint64_t PowerAlarmState();
std::uint32_t PowerAlarmExtra();
// Current system time as 100-ns intervals since 1970-01-01.
std::int64_t SystemTime100ns();

}  // namespace kv
