#include "system_protocol.h"

#include <cstring>
#include <string>
#include <vector>

namespace kv {
namespace sys {
namespace {

// Decimal prefix as the rack's configuration tool reads it: blanks skipped,
// optional sign, digits up to the first other character, none gives 0.
// Arithmetic wraps (unsigned) so long digit runs cannot overflow.
std::uint8_t AddressPiece(const std::string& piece) {
  std::size_t i = 0;
  while (i < piece.size() && (piece[i] == ' ' || (piece[i] >= '\t' && piece[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
    negative = piece[i] == '-';
    ++i;
  }
  std::uint32_t v = 0;
  for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i)
    v = v * 10u + static_cast<std::uint32_t>(piece[i] - '0');
  if (negative) v = 0u - v;
  return static_cast<std::uint8_t>(v & 0xFFu);
}

// The text of a fixed 20-byte field; false when it has no terminator there.
bool FieldText(const char (&field)[20], std::string& text) {
  const void* end = std::memchr(field, '\0', sizeof(field));
  if (!end) return false;
  text.assign(field, static_cast<const char*>(end));
  return true;
}

// Four address bytes of a dotted text, or false.
bool AddressBytes(const char (&field)[20], std::uint8_t out[4]) {
  std::string text;
  if (!FieldText(field, text)) return false;
  std::vector<std::string> pieces;
  SplitText(text, '.', pieces);
  if (pieces.size() != 4) return false;
  for (int i = 0; i < 4; ++i) out[i] = AddressPiece(pieces[static_cast<std::size_t>(i)]);
  return true;
}

}  // namespace

int BuildSystemConfigFrame(const SystemFormatConfig& config, bool withMaskAndGateway, Bytes& frame) {
  std::uint8_t ip[4], mask[4], gateway[4];
  if (!AddressBytes(config.ipText, ip)) return kBadAddress;
  if (withMaskAndGateway &&
      (!AddressBytes(config.maskText, mask) || !AddressBytes(config.gatewayText, gateway)))
    return kBadAddress;
  FrameBuilder b(kCmdSystemConfig);
  b.U32(config.canIndex).U32(config.canBaudRate).U8(config.impedanceMatching).Append(ip, 4);
  if (withMaskAndGateway) b.Append(mask, 4).Append(gateway, 4);
  frame = b.Finish();
  return 0;
}

int ConfigFromParam(const SystemConfigParam& param, SystemFormatConfig& config) {
  std::string ip;
  if (!FieldText(param.ipText, ip)) return kBadAddress;
  config = SystemFormatConfig();
  config.canIndex = param.canIndex;
  config.canBaudRate = param.canBaudRate;
  config.impedanceMatching = param.impedanceMatching ? 1 : 0;
  std::memset(config.ipText, 0, sizeof(config.ipText));
  std::memcpy(config.ipText, ip.data(), ip.size());  // at most 19 bytes
  return 0;
}

Bytes BuildCardSnFrame(const CardSN& card) { return BuildFrame(kCmdCardSn, &card, sizeof(card)); }

Bytes BuildRadioFrame(std::uint8_t value) { return BuildFrame(kCmdRadio, &value, 1); }

}  // namespace sys
}  // namespace kv
