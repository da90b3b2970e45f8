// Battery-simulation files on their way to the rack, free of Qt: the content
// as the rack expects it, and the packets it is sent in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <kvdevice.h>

namespace kvsimfile {

constexpr std::size_t kPacketData = sizeof(SimulationFilePacket::data);  // 1,024
constexpr std::size_t kMaxName = sizeof(SimulationFilePacket::fileName);  // 40
constexpr std::size_t kMaxPackets = 65535;                               // packetCount is 16 bits

// The file as read in text mode: every "\r\n" becomes "\n".
std::string TextModeContent(const std::string& raw);

std::size_t PacketCount(std::size_t size);

enum class UploadCheck { kOk, kEmpty, kNameTooLong, kTooLarge };
// Whether a file of `size` bytes (after TextModeContent) named `name` (the
// bytes the rack gets) can be sent. Checked before the first packet.
UploadCheck CheckUpload(const std::string& name, std::size_t size);

// Packet `index` of content; the name must have passed CheckUpload.
SimulationFilePacket BuildPacket(const std::string& name, const std::string& content, std::size_t index);

// Copies name into a 40-byte field, zero-padded; false (field untouched)
// when it is longer than the field.
bool FillName(const std::string& name, char (&field)[kMaxName]);

}  // namespace kvsimfile
