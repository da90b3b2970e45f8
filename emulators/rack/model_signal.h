// Digital, analog, charge-signal and total-voltage cards: what the library
// configures and what the cards measure. Tests may set the measured values.
#pragma once

#include <array>
#include <cstdint>

namespace rackemu {

// Result of a per-slot setting addressed to a slot without the card.
constexpr std::uint32_t kNoSuchCard = 1;
// Result of a per-slot setting with values out of range.
constexpr std::uint32_t kBadSetting = 2;

struct DigitalOutput {
  bool set = false;
  std::uint32_t voltage = 0, frequency = 0;
  std::uint16_t duty = 0;
};
struct DigitalInput {
  std::uint32_t frequency = 0;
  std::uint16_t duty = 0;
  std::uint32_t voltage = 0;  // pin voltage read back, mV
};
struct DigitalCard {
  std::array<DigitalOutput, 8> outputs{};
  std::array<DigitalInput, 8> inputs{};
};
struct DigitalState {
  std::array<DigitalCard, 8> slots{};
  bool inputQueryOpen = false;  // 0x1C; monitoring answers with no cards while closed
};

struct AnalogChannel {
  std::uint8_t enable = 0;
  std::uint16_t value = 0;
  float k = 1.0f, b = 0.0f;      // calibration, applied to the read-back
  std::int32_t kbType = 0;       // type of the last calibration
};
struct AnalogCard {
  std::uint16_t totalVoltage = 0;
  bool totalOn = false;
  std::array<AnalogChannel, 13> channels{};  // voltage 1..10, CC 1, 2, CV 1
};
struct AnalogState {
  std::array<AnalogCard, 8> slots{};
  std::uint8_t kbBadResult = 1;  // calibration of a missing card or channel
};

struct ChargeCard {
  std::uint8_t cpDuty = 0;
  std::uint16_t ccRc = 1, ccR4 = 1, cc2R3 = 1;  // open circuit until set
  std::uint32_t voltage = 0;                    // read back by 0x2E
};
struct ChargeState {
  std::array<ChargeCard, 8> slots{};
  bool voltageQueryOpen = false;  // 0x1D; read-back answers with no cards while closed
};

struct TotalVoltageCard {
  bool configured = false, on = false;
  std::uint32_t totalVoltage = 0, ovp = 0, ocp = 0;
  std::uint32_t current = 0;   // uA, drawn while on
  std::uint8_t state = 0;      // 0 normal
};
struct TotalVoltageState {
  std::array<TotalVoltageCard, 8> slots{};
  int lastConfigured = -1;  // the slot that 0x73 describes
};

}  // namespace rackemu
