// When requests reached the rack emulator: the card pauses of the
// function-card test page are measured on the wire, where a request cannot
// arrive earlier than the pause allows. No Qt here.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "emulators/rack/emulator.h"

namespace cardtest_test {

// The arrival times of one command's frames, in order.
inline std::vector<std::chrono::steady_clock::time_point> ArrivalsOf(const rackemu::RackEmulator& emu,
                                                                     std::uint8_t cmd) {
  // Times first: a frame arriving in between lengthens only the frame list.
  const auto times = emu.ReceivedTimes();
  const auto frames = emu.Received();
  std::vector<std::chrono::steady_clock::time_point> out;
  for (std::size_t i = 0; i < std::min(times.size(), frames.size()); ++i)
    if (frames[i].size() > 1 && frames[i][1] == cmd) out.push_back(times[i]);
  return out;
}

}  // namespace cardtest_test
