// Resistance and relay cards: channel settings, uploaded temperature-
// resistance tables, relay states.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rackemu {

struct ResistanceChannel {
  std::uint8_t mode = 2;  // 1 short, 2 open, 3 resistance, 4 temperature
  std::int32_t value = 0;
  std::array<char, 20> table{};  // mode 4: table file name
};

struct ResistanceTable {
  std::string name;
  std::vector<std::uint8_t> content;
};

struct ResistanceState {
  std::array<std::array<ResistanceChannel, 8>, 8> slots{};
  // Tables in upload order; a second upload of a name replaces its content.
  std::vector<ResistanceTable> tables;
  // Result byte of an upload whose name does not fit 20 bytes, and of one
  // whose packet is malformed.
  std::uint8_t nameTooLong = 1, writeFailed = 2;
  std::size_t setRequests = 0;
};

struct RelayState {
  std::array<std::array<std::uint8_t, 32>, 8> slots{};  // 0 off, 1 on
  std::uint32_t badResult = 1;  // an addressed slot holds no relay card, or a bad relay number
};

}  // namespace rackemu
