/*
 * Prepares a simulation file for upload: line ends are normalised, name and size checked, and the
 * content cut into fixed-size packets. The steps must run in that order, because the size check
 * and the packet count both depend on the normalised length.
 */
#include "simulation_file.h"

#include <algorithm>
#include <cstring>

namespace kvsimfile {

std::string TextModeContent(const std::string& raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A lone "\r" stays, so "\r\r\n" becomes "\r\n".
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  return out;
}

// Rounds up: 1,024 bytes need one packet, 1,025 need two.
std::size_t PacketCount(std::size_t size) { return (size + kPacketData - 1) / kPacketData; }

UploadCheck CheckUpload(const std::string& name, std::size_t size) {
  if (name.size() > kMaxName) return UploadCheck::kNameTooLong;
  if (size == 0) return UploadCheck::kEmpty;
  if (PacketCount(size) > kMaxPackets) return UploadCheck::kTooLarge;
  return UploadCheck::kOk;
}

bool FillName(const std::string& name, char (&field)[kMaxName]) {
  if (name.size() > kMaxName) return false;
  // A name of exactly 40 bytes leaves no terminating zero; BuildPacket sends its length
  // separately.
  std::memset(field, 0, kMaxName);
  std::memcpy(field, name.data(), name.size());
  return true;
}

SimulationFilePacket BuildPacket(const std::string& name, const std::string& content, std::size_t index) {
  SimulationFilePacket p;
  if (!FillName(name, p.fileName)) return p;
  p.nameLength = static_cast<std::uint8_t>(name.size());
  p.packetCount = static_cast<std::uint16_t>(std::min(PacketCount(content.size()), kMaxPackets));
  p.packetIndex = static_cast<std::uint16_t>(index);
  // Index 2 of 2,500 bytes starts at 2,048 and carries 452.
  const std::size_t from = index * kPacketData;
  if (from < content.size()) {
    const std::size_t n = std::min(kPacketData, content.size() - from);
    p.dataLength = static_cast<std::uint16_t>(n);
    std::memcpy(p.data, content.data() + from, n);
  }
  return p;
}

}  // namespace kvsimfile
