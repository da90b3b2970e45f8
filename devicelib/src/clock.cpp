/*
 * Turns the host's local time into a clock frame and hands it to Request together with the clock
 * reply slot.
 */
#include "clock.h"

#include <ctime>

#include <kvdevice.h>
#include "request.h"

namespace kv {

Bytes BuildClockFrame(const std::tm& t) {
  return FrameBuilder(0x13)
      .U16(static_cast<std::uint16_t>(t.tm_year + 1900))
      .U8(static_cast<std::uint8_t>(t.tm_mon + 1))
      .U8(static_cast<std::uint8_t>(t.tm_mday))
      .U8(static_cast<std::uint8_t>(t.tm_hour))
      .U8(static_cast<std::uint8_t>(t.tm_min))
      .U8(static_cast<std::uint8_t>(t.tm_sec))
      .Finish();
}

}  // namespace kv

int BatUpdateSystemTime(unsigned int socket) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return kv::Request(socket, kv::BuildClockFrame(local), &kv::ReplyStore::clock);
}
