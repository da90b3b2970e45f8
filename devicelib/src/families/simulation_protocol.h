// Battery-simulation frames (commands 0xC0, 0xC1): request builders. Bytes
// in, bytes out; no sockets.
#pragma once

#include <cstdint>

#include "frame.h"
#include <kvdevice.h>

namespace kv {

constexpr std::uint8_t kCmdSimulationSwitch = 0xC0;
constexpr std::uint8_t kCmdSimulationFile = 0xC1;
constexpr std::size_t kSimulationNameField = sizeof(SimulationFilePacket::fileName);
constexpr std::size_t kSimulationDataField = sizeof(SimulationFilePacket::data);

// The 0xC0 frame: eight selection bytes (i << 4 plus 1, 2, 4 for channels
// 1..3 of an addressed slot), eight value bytes (on in the same bits), the
// 40 name bytes. *expected receives the replies that have a place in
// ChannelResults (channels 1 and 2 of every addressed slot).
Bytes BuildSimulationSwitch(const SimulationSwitchParams& p, int* expected);

// The 0xC1 frame with the first nameLength name bytes and the first
// dataLength data bytes. False (out untouched) when either length exceeds
// its field.
bool BuildSimulationFilePacket(const SimulationFilePacket& p, Bytes* out);

}  // namespace kv
