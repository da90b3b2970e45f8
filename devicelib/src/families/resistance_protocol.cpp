/*
 * Encodes resistance-card settings and table files into frames and decodes the settings reply. A
 * text list is first parsed into channel items, which then go through the same frame builder as
 * items given directly. Lengths and counts are checked before any item or packet data is read, and
 * output arguments change only on success.
 */
#include "resistance_protocol.h"

#include <cctype>
#include <climits>

#include "digital_protocol.h"

namespace kv {

int BuildResistanceSetFrame(int slot, int count, const ResistanceChannelInfo* items,
                            Bytes& frame) {
  // A null item pointer is accepted only with a count of 0, which yields a frame holding just the
  // slot and the count.
  if (count < 0 || count > kResistanceChannels || (count > 0 && items == nullptr))
    return kBadArgument;
  FrameBuilder b(cmd::kResistanceSet);
  b.U8(static_cast<std::uint8_t>(slot)).U8(static_cast<std::uint8_t>(count));
  for (int i = 0; i < count; ++i) {
    const ResistanceChannelInfo& it = items[i];
    // A negative value keeps its two's complement bits, so -1 is sent as 0xFFFFFFFF.
    b.U8(it.channel).U8(it.mode).U32(static_cast<std::uint32_t>(it.value));
    // The whole text field is appended whatever it holds, which keeps every item the same size.
    b.Append(it.text, sizeof it.text);
  }
  frame = b.Finish();
  return 0;
}

int ParseLeadingInt(const std::string& field) {
  std::size_t i = 0;
  while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
  bool negative = false;
  // At most one sign is consumed, so "+-5" stops at the second sign and gives 0.
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  long long v = 0;
  for (; i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])); ++i) {
    v = v * 10 + (field[i] - '0');
    // Clamping after each digit keeps the next multiplication in range however long the number is.
    // The bound is one above INT_MAX so that a minus sign can still reach INT_MIN.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  // Only a positive number can still be one too large here, and it becomes INT_MAX.
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

int ParseResistanceList(const std::string& text, std::vector<ResistanceChannelInfo>& items) {
  std::vector<std::string> pieces;
  SplitText(text, ';', pieces);
  if (pieces.size() > static_cast<std::size_t>(kResistanceChannels)) return kBadArgument;
  std::vector<ResistanceChannelInfo> parsed;
  for (const std::string& piece : pieces) {
    std::vector<std::string> fields;
    SplitText(piece, ',', fields);
    // Fields beyond the third are ignored.
    if (fields.size() < 3) return kBadArgument;
    ResistanceChannelInfo it;
    it.channel = static_cast<std::uint8_t>(ParseLeadingInt(fields[0]) - 1);
    it.mode = static_cast<std::uint8_t>(ParseLeadingInt(fields[1]));
    it.value = ParseLeadingInt(fields[2]);
    parsed.push_back(it);
  }
  // Swapping only after every piece has parsed leaves the caller's list unchanged on an error.
  items.swap(parsed);
  return 0;
}

int BuildResisImportFrame(const ResisFilePacket& packet, Bytes& frame) {
  // Both lengths are checked against their arrays, since Append below reads that many bytes from
  // each.
  if (packet.nameLength > sizeof packet.name || packet.dataLength > sizeof packet.data)
    return kBadArgument;
  FrameBuilder b(cmd::kResisFileImport);
  b.U8(packet.nameLength).Append(packet.name, packet.nameLength);
  b.U16(packet.dataLength).Append(packet.data, packet.dataLength);
  frame = b.Finish();
  return 0;
}

// The caller must supply at least 9 bytes: the slot at offset 0 and the two 32-bit words at 1 and
// 5.
ResistanceSetResult ReadResistanceSetResult(const std::uint8_t* b) {
  ResistanceSetResult r;
  r.slot = b[0];
  r.channelErrors = ReadU32(b + 1);
  r.extra = ReadU32(b + 5);
  return r;
}

}  // namespace kv
