// The card behind the serial line: what it keeps and how it answers the
// version query (08), the power or active-balance format (09) and the
// resistance channels (31). Payloads only; framing lives in SerialFrame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace serialcardemu {

using Bytes = std::vector<std::uint8_t>;

// Result word of a request the card cannot take (wrong length, channel or mode).
constexpr std::int32_t kBadRequest = 1;

struct ChannelSetting {
  std::uint8_t mode = 0;  // 0 never set, 1 short circuit, 2 open circuit, 3 resistance
  std::int32_t value = 0;
};

struct PowerFormat {
  bool set = false;
  std::uint8_t channel = 0;  // 1 channel 1, 2 channel 2, 3 both
  std::uint8_t mode = 0;     // 1 Source, 6 active balance
  std::uint16_t outputMv = 0;
  std::uint16_t sourceWord = 0;  // 3000 in Source mode
  std::uint16_t maxOutputMv = 0;
  std::uint16_t maxCurrentMa = 0;
  std::uint16_t microAmp = 0;  // 2 on
  std::uint16_t cvMv = 0;
  std::uint8_t remote = 0;
};

struct CardState {
  std::array<std::uint8_t, 3> version{1, 0, 3};
  std::array<ChannelSetting, 8> channels{};  // channel 1 first
  PowerFormat power;
  int resistanceRequests = 0;  // accepted 31 requests
};

// Applies one request payload to the card. Returns false for a payload the
// card does not answer (unknown command, not a request, shorter than 4
// bytes); otherwise fills `reply` with the reply payload.
// `result` is the result word the card reports for a request it takes.
bool Answer(CardState& card, const Bytes& request, std::int32_t result, Bytes& reply);

// Reply payloads as the card sends them.
Bytes VersionReply(const std::array<std::uint8_t, 3>& digits);
Bytes PowerReply(std::uint8_t channel, std::int32_t result);
Bytes ResistanceReply(std::int32_t result);

}  // namespace serialcardemu
