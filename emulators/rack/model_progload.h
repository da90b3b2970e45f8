// Programmable-load cards: pulse settings and run state per slot and channel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rackemu {

struct ProgramLoadChannel {
  std::uint32_t highAmplitude = 0, lowAmplitude = 0, highTime = 0, period = 0, duration = 0;
  bool configured = false;
  bool running = false;
};

struct ProgramLoadState {
  std::array<std::array<ProgramLoadChannel, 2>, 8> slots{};
  std::size_t pulseRequests = 0, stateRequests = 0;
  std::int32_t lastState = 0;  // the i32 state of the last 0x61 request
};

}  // namespace rackemu
