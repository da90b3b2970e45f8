// Battery simulation: the simulation switch per slot and channel, and the
// files uploaded in packets.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rackemu {

struct SimulationChannel {
  bool on = false;
  std::string fileName;
};

struct SimulationFile {
  std::uint16_t packetCount = 0;
  std::map<std::uint16_t, std::vector<std::uint8_t>> packets;  // by index
  bool Complete() const { return packetCount != 0 && packets.size() == packetCount; }
  std::vector<std::uint8_t> Content() const {
    std::vector<std::uint8_t> all;
    for (const auto& p : packets) all.insert(all.end(), p.second.begin(), p.second.end());
    return all;
  }
};

struct SimulationState {
  // Three channels per slot: the rack answers for channel 3 as well.
  std::array<std::array<SimulationChannel, 3>, 8> slots{};
  std::map<std::string, SimulationFile> files;
  std::uint8_t packetResult = 0;  // result byte of an accepted packet
};

}  // namespace rackemu
