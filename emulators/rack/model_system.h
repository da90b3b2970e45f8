// Rack-wide state: network and CAN settings, serial number, clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rackemu {

// The rack's network record as it travels in replies and discovery answers
// (27 bytes: CAN index, CAN baud rate, impedance matching, IPv4, MAC, mask,
// gateway; integers little-endian).
struct NetworkSettings {
  std::uint32_t canIndex = 0;
  std::uint32_t canBaudRate = 500000;
  std::uint8_t impedanceMatching = 0;
  std::array<std::uint8_t, 4> ip{127, 0, 0, 1};
  std::array<std::uint8_t, 6> mac{0x02, 0x4B, 0x56, 0x00, 0x00, 0x01};
  std::array<std::uint8_t, 4> subnetMask{255, 0, 0, 0};
  std::array<std::uint8_t, 4> gateway{127, 0, 0, 1};

  static constexpr std::size_t kRecordSize = 27;
  std::array<std::uint8_t, kRecordSize> Record() const;
};

// The last clock the rack was given (command 0x13).
struct ClockState {
  bool set = false;
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::size_t updates = 0;     // accepted clock commands
  std::uint8_t result = 0;     // result byte of the reply to a valid clock
  std::uint8_t badResult = 1;  // result byte when the date or time is invalid
};

struct SystemState {
  NetworkSettings network;
  std::string serialNumber = "KVEMU-0001";  // at most 32 bytes travel
  ClockState clock;
};

}  // namespace rackemu
