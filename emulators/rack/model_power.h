// Power and active-balance cards (two channels per slot): modes and their
// values, enable and on/off states, monitoring values, warnings, calibration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rackemu {

struct PowerChannel {
  std::uint8_t mode = 0;                 // 0 = not configured, 1..6
  std::array<std::uint16_t, 11> values{};  // the mode values as last written
  bool enabled = false;
  bool on = false;
  // Monitoring values (0.1 mV, 0.1 uA). Source mode sets the voltage from
  // its output voltage; tests may set any of them.
  std::uint16_t voltage = 0;
  std::uint32_t sourceCurrent = 0;
  std::uint32_t sinkCurrent = 0;
};

struct PowerCalibrationEntry {
  std::uint8_t channel = 0;
  std::array<float, 8> values{};
};

struct PowerState {
  std::array<std::array<PowerChannel, 2>, 8> slots{};
  std::uint32_t warning = 0;      // 0x17 word; 0x18 clears it
  bool ready = false;             // set by 0x11
  std::size_t warningClears = 0;
  // Result bytes the rack answers with (0 = accepted).
  std::uint8_t modeResult = 0;
  std::uint8_t onOffResult = 0;
  std::uint16_t enableResult = 0;
  // Calibration entries per slot (0x84); slots without entries are left out.
  std::array<std::vector<PowerCalibrationEntry>, 8> calibration{};
  std::uint32_t lastOtpValue = 0;
};

}  // namespace rackemu
