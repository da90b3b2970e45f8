// Error-analysis card: switch masks, network and CAN settings, and the
// firmware image the card has received.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rackemu {

struct ErrAnalyState {
  std::array<std::uint8_t, 16> version{'E', 'A', '-', '1', '.', '0', '2'};
  // Switch settings as the status reply carries them (8 bytes: openGnd,
  // openMask, plugMask, vsenseGnd, vsenseMask; little-endian).
  std::uint8_t openGnd = 0;
  std::uint16_t openMask = 0, plugMask = 0;
  std::uint8_t vsenseGnd = 0;
  std::uint16_t vsenseMask = 0;
  std::array<std::uint8_t, 4> ip{192, 168, 1, 200};
  std::uint8_t canSetting = 0;
  std::uint32_t canValue = 0;
  std::uint8_t setResult = 0;  // result byte of 0x32, 0x33 and 0x35

  // Firmware upload: every chunk frame is kept as the card got it.
  struct Chunk {
    std::uint16_t index = 0;
    std::uint16_t lengthField = 0;
    std::size_t frameSize = 0;
    std::vector<std::uint8_t> data;  // the whole data field
  };
  std::vector<Chunk> chunks;
  // Switches: acknowledge chunks with this error byte from this chunk index
  // on (0 = accept), or send no acknowledgement at all.
  std::uint8_t ackError = 0;
  std::uint16_t ackErrorFromChunk = 0;
  bool ackWithheld = false;
};

}  // namespace rackemu
