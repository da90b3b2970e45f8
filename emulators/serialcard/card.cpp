/*
 * Turns a request payload into a reply payload and keeps the settings that accepted requests
 * carry. Answer() picks the command from the first byte and hands format requests to a Take
 * function, which checks the whole request before it changes the card. A refused format still gets
 * a reply, with kBadRequest as its result word. Nothing here locks, so the caller must guard the
 * CardState.
 */
#include "card.h"

#include "serialframe/SerialFrame.h"

namespace serialcardemu {

namespace {

// Neither reader checks bounds; callers compare the payload size first.
std::uint16_t U16(const Bytes& b, std::size_t at) { return kvserial::ReadU16(b.data() + at); }
std::int32_t I32(const Bytes& b, std::size_t at) { return kvserial::ReadI32(b.data() + at); }

// 09 07, length 25, then the format; the whole payload is 29 bytes.
bool TakePowerFormat(CardState& card, const Bytes& r) {
  // The length field leaves out the four leading bytes, hence 29 - 4 = 25. The size test stands
  // first so that U16 cannot read past a short payload.
  if (r.size() != 29 || U16(r, 2) != 25) return false;
  const std::uint8_t channel = r[4];
  if (channel < 1 || channel > 3 || r[5] != channel) return false;
  if (r[6] != 1 && r[6] != 6) return false;
  PowerFormat f;
  f.set = true;
  f.channel = channel;
  f.mode = r[6];
  f.outputMv = U16(r, 9);
  f.sourceWord = U16(r, 11);
  f.maxOutputMv = U16(r, 17);
  f.maxCurrentMa = U16(r, 19);
  f.microAmp = U16(r, 21);
  f.cvMv = U16(r, 25);
  f.remote = r[27];
  card.power = f;
  return true;
}

// 31 07, length 6 x count, count, then per channel: number 1-8, mode 1-3, i32 value.
bool TakeResistanceFormat(CardState& card, const Bytes& r) {
  if (r.size() < 5) return false;
  const std::size_t count = r[4];
  // Two channels need a length field of 12 and 5 + 12 = 17 bytes in all. A count of 0 passes with
  // 5 bytes, changes no channel and still counts as accepted.
  if (count > 8 || U16(r, 2) != 6 * count || r.size() != 5 + 6 * count) return false;
  // Entries go into a copy, so a bad one late in the list leaves all channels as they were. If a
  // number appears twice, the later entry wins.
  auto channels = card.channels;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = 5 + 6 * k;
    const std::uint8_t number = r[at];
    const std::uint8_t mode = r[at + 1];
    if (number < 1 || number > 8 || mode < 1 || mode > 3) return false;
    channels[number - 1] = ChannelSetting{mode, I32(r, at + 2)};
  }
  card.channels = channels;
  ++card.resistanceRequests;
  return true;
}

}  // namespace

Bytes VersionReply(const std::array<std::uint8_t, 3>& digits) {
  // Length 12: the three version digits and nine bytes the page does not read.
  Bytes b{kvserial::kCmdVersion, kvserial::kReply, 12, 0, digits[0], digits[1], digits[2]};
  b.resize(16, 0);
  return b;
}

Bytes PowerReply(std::uint8_t channel, std::int32_t result) {
  Bytes b{kvserial::kCmdPowerFormat, kvserial::kReply, 5, 0, channel};
  kvserial::AppendI32(b, result);
  return b;
}

Bytes ResistanceReply(std::int32_t result) {
  Bytes b{kvserial::kCmdResistanceFormat, kvserial::kReply, 4, 0};
  kvserial::AppendI32(b, result);
  return b;
}

bool Answer(CardState& card, const Bytes& request, std::int32_t result, Bytes& reply) {
  if (request.size() < 4 || request[1] != kvserial::kRequest) return false;
  switch (request[0]) {
    case kvserial::kCmdVersion:
      reply = VersionReply(card.version);
      return true;
    case kvserial::kCmdPowerFormat: {
      const bool taken = TakePowerFormat(card, request);
      // A four-byte request has no channel byte to echo, so 0 stands in. The caller's result
      // replaces success only in the reply: the format is stored even when that result is nonzero.
      reply = PowerReply(request.size() > 4 ? request[4] : 0, taken ? result : kBadRequest);
      return true;
    }
    case kvserial::kCmdResistanceFormat:
      reply = ResistanceReply(TakeResistanceFormat(card, request) ? result : kBadRequest);
      return true;
    default:
      return false;
  }
}

}  // namespace serialcardemu
