// High-voltage power cards (three channels per slot).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rackemu {

// Card-type code the emulator reports for a high-voltage power card.
constexpr std::uint8_t kCardHighVoltage = 11;

struct HighVoltageChannel {
  std::uint8_t mode = 0;  // 0 = not configured, 7 CV, 8/9 CC
  std::uint32_t voltage10 = 0, current10 = 0, second10 = 0, third10 = 0;
  std::uint8_t flagOne = 0, flagTwo = 0;
  bool enabled = false;
  bool on = false;
};

struct HighVoltageState {
  std::array<std::array<HighVoltageChannel, 3>, 8> slots{};
  std::array<std::uint8_t, 128> warnings{};  // 0x98 payload
  std::uint8_t modeResult = 0;
  std::uint8_t onOffResult = 0;
  std::uint32_t enableResult = 0;  // bytes 8..11 of the 0x96 reply
  std::uint8_t calibrationStatus = 0;  // byte 1 of the 0x99 / 0x9A reply
  std::vector<std::uint8_t> lastCalibration;  // parameter bytes of the last 0x99 / 0x9A
  // Entries (twelve floats each) per slot for 0x9B.
  std::array<std::vector<std::array<float, 12>>, 8> calibration{};
};

}  // namespace rackemu
