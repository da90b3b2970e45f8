// Digital-card payloads (0x15, 0x27, 0x1C, 0x16, 0xA0) and the argument
// checks shared by the signal-card families. Bytes in, bytes or records out;
// no sockets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame.h"
#include <kvdevice.h>

namespace kv {

// Argument refusal of the card-command builders (nothing is sent).
constexpr int kBadArgument = -4;
// Room of the callers' list buffers and of the per-slot result lists.
constexpr int kMaxSlots = 8;

namespace cmd {
constexpr std::uint8_t kDigitFormat = 0x15;
constexpr std::uint8_t kDigitMonitor = 0x16;
constexpr std::uint8_t kDigitInputSwitch = 0x1C;
constexpr std::uint8_t kDigitFormatRead = 0x27;
constexpr std::uint8_t kDigitVoltage = 0xA0;
}  // namespace cmd

// A caller's list of n records: n within 0..8, items present when n > 0.
bool ListArgsOk(int n, const void* items);

// 0x15: n records, each slot, count and its first count channel items.
// kBadArgument for n outside 0..8 or a record count above 8.
int BuildDigitFormatFrame(int n, const DigitCardFormat* items, Bytes& frame);
// Distance between the record blocks of the 0x27 reply.
constexpr std::size_t kDigitFormatBlock = 92;
// One block of the 0x27 reply (slot, eight 11-byte channel items, further
// bytes not kept) as a record; the count is always 8.
DigitCardFormat DigitFormatFromBlock(const std::uint8_t* block);
// 0x1C request: the one on/off byte.
Bytes BuildDigitInputSwitchFrame(std::uint8_t on);
// 0xA0 request "u8 slot; u32 point"; the reply's voltage sits at bytes 5..8.
Bytes BuildDigitVoltageFrame(std::uint8_t slot, int point);

}  // namespace kv
