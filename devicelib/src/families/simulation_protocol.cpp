/*
 * Turns battery-simulation records into request frames by appending their fields in wire order and
 * letting FrameBuilder fill in the length. The switch builder also counts the replies its caller
 * has to wait for, while the file builder checks both lengths before it copies anything.
 */
#include "simulation_protocol.h"

namespace kv {

Bytes BuildSimulationSwitch(const SimulationSwitchParams& p, int* expected) {
  std::uint8_t select[8];
  std::uint8_t value[8];
  int count = 0;
  const std::uint8_t on = p.on;
  for (unsigned i = 0; i < 8; ++i) {
    select[i] = static_cast<std::uint8_t>(i << 4);
    value[i] = 0;
    if (!(p.slotMask & (1u << i))) continue;
    for (unsigned ch = 0; ch < 3; ++ch) {
      if (!(p.channelMask & (1u << ch))) continue;
      // Slot bit 2 with channelMask 5 and on 1 gives select 0x20 + 1 + 4 = 0x25 and value 5; an
      // unaddressed slot keeps its bare index.
      select[i] = static_cast<std::uint8_t>(select[i] + (1u << ch));
      value[i] = static_cast<std::uint8_t>(value[i] + (on << ch));
      if (ch < 2) ++count;  // a channel-3 result has no place to land
    }
  }
  if (expected) *expected = count;
  return FrameBuilder(kCmdSimulationSwitch)
      .Append(select, sizeof select)
      .Append(value, sizeof value)
      .Append(p.fileName, sizeof p.fileName)
      .Finish();
}

bool BuildSimulationFilePacket(const SimulationFilePacket& p, Bytes* out) {
  if (p.nameLength > kSimulationNameField || p.dataLength > kSimulationDataField) return false;
  *out = FrameBuilder(kCmdSimulationFile)
             .U8(p.nameLength)
             .Append(p.fileName, p.nameLength)
             .U16(p.packetCount)
             .U16(p.dataLength)
             .U16(p.packetIndex)
             .Append(p.data, p.dataLength)
             .Finish();
  return true;
}

}  // namespace kv
