// Rack-wide information beyond the network settings: versions, the last
// configuration written, card serial numbers, screen captures, radio use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rackemu {

struct RackInfoState {
  // Length of the version reply frame: 465, 411 or 511 (the rack's layouts).
  std::size_t versionLayout = 465;
  std::string mainBoardVersion = "MB-1.2.3";
  std::string systemVersion = "SYS-2.0.1";
  std::string softwareVersion = "SW-3.4.5";
  std::uint8_t systemConfigResult = 0;   // reply byte of 0x0B
  std::size_t systemConfigWrites = 0;
  std::array<std::array<std::uint8_t, 32>, 8> cardSerials{};
  std::array<std::uint8_t, 8> cardIdent{};
  std::array<bool, 8> cardSnSilent{};    // slots whose 0x07 gets no reply
  std::uint8_t cardSnResult = 0;
  std::size_t captures = 0;              // 0x06 requests
  std::string captureName = "capture";   // picture names: <captureName>_<n>.png
  // When set, a capture stores a copy of this picture under the name it
  // answers, in the picture's folder (where an FTP service can serve it).
  std::string capturePicture;
  std::uint8_t radio = 0;                // the last 0x1A value
};

}  // namespace rackemu
