// Resistance-card payloads (0x25, 0x12, 0x40, 0x41). Bytes in, bytes or
// records out; no sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include <kvdevice.h>

namespace kv {

namespace cmd {
constexpr std::uint8_t kResistanceSet = 0x12;
constexpr std::uint8_t kResistanceStatus = 0x25;
constexpr std::uint8_t kResisFileNames = 0x40;
constexpr std::uint8_t kResisFileImport = 0x41;
}  // namespace cmd

constexpr int kResistanceChannels = 8;
constexpr int kMaxResisFileNames = 10;

// 0x12: slot, count and count 26-byte items. kBadArgument for count outside
// 0..8 or missing items.
int BuildResistanceSetFrame(int slot, int count, const ResistanceChannelInfo* items, Bytes& frame);
// "ch,mode,value;..." (ch 1-based) to items; kBadArgument for an item with
// fewer than three fields or more than eight items.
int ParseResistanceList(const std::string& text, std::vector<ResistanceChannelInfo>& items);
// Decimal prefix of a field: blanks skipped, optional sign, digits up to the
// first other character; 0 when none. Saturates instead of overflowing.
int ParseLeadingInt(const std::string& field);
// 0x41: only the first nameLength name bytes and dataLength data bytes.
// kBadArgument when either exceeds its field.
int BuildResisImportFrame(const ResisFilePacket& packet, Bytes& frame);

// 0x12 reply: u8 slot; u32 channelErrors; u32 extra (9 bytes).
ResistanceSetResult ReadResistanceSetResult(const std::uint8_t* reply);

}  // namespace kv
