/*
 * Holds three alarm words behind one mutex, so a reader cannot join the low half of one update to
 * the high half of another.
 */
#include "alarm_state.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace kv {

namespace {
std::mutex g_mu;
std::uint32_t g_low = 0, g_high = 0, g_extra = 0;
}  // namespace

void SetPowerAlarmState(std::uint32_t low, std::uint32_t high) {
  std::lock_guard<std::mutex> lk(g_mu);
  g_low = low;
  g_high = high;
  g_extra = 0;
}

std::uint64_t PowerAlarmState() {
  std::lock_guard<std::mutex> lk(g_mu);
  // Widening before the shift keeps the upper half: high 1 and low 2 give 0x100000002.
  return (static_cast<std::uint64_t>(g_high) << 32) | g_low;
}

std::uint32_t PowerAlarmExtra() {
  std::lock_guard<std::mutex> lk(g_mu);
  return g_extra;
}

std::int64_t SystemTime100ns() {
  using namespace std::chrono;
  return duration_cast<duration<std::int64_t, std::ratio<1, 10000000>>>(
             system_clock::now().time_since_epoch()).count();
}

}  // namespace kv
