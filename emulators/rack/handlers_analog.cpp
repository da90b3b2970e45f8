// Analog cards: total voltage (0x28) and its switch (0x29), channel
// configuration (0x2A) and switches (0x2B), configuration read (0x2C),
// input read-back (0x1F), calibration values (0x70). The read-back applies
// each channel's calibration to its set value.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "handlers.h"
#include "handlers_cards.h"

namespace rackemu {
namespace {

constexpr std::uint8_t kCmdInput = 0x1F, kCmdTotal = 0x28, kCmdTotalSwitch = 0x29,
                       kCmdChannels = 0x2A, kCmdChannelSwitch = 0x2B, kCmdConfigRead = 0x2C,
                       kCmdKB = 0x70;
constexpr int kChannels = 13, kVoltageChannels = 10;

// Result 0 doubles as the permission to write: the item handlers index slots with the request's
// raw slot byte only after this returned 0.
std::uint32_t CardResult(const RackModel& m, std::uint8_t slot) {
  return m.SlotHas(slot, kCardAnalog) ? 0 : kNoSuchCard;
}

// value * K + B, rounded; a calibration that leaves the i32 range saturates.
std::int32_t Calibrated(const AnalogChannel& ch) {
  // Worked in double: value 5000 with K 1.5 and B -20 gives 7480.
  const double v = ch.value * static_cast<double>(ch.k) + static_cast<double>(ch.b);
  // K and B are raw request bits, so NaN can occur. It fails both range tests below and would
  // reach lround, whose result is then unspecified.
  if (std::isnan(v)) return 0;
  // Both limits are tested before rounding because converting an out-of-range value to i32 would
  // not keep it.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(std::lround(v));
}

// Walks n fixed-size items; each gets one result.
template <class F>
void ForEachItem(const kv::FrameView& req, std::size_t itemSize, std::vector<Bytes>& replies,
                 F&& apply) {
  PayloadReader in(req);
  const std::uint8_t n = in.U8();
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* item = in.Raw(itemSize);
    // A count larger than the payload holds ends the walk at the first incomplete item; results
    // already appended stay. With n = 3, 3-byte items and 6 bytes after the count, two results go
    // out.
    if (item == nullptr) break;
    // Relies on every item layout starting with its slot byte.
    replies.push_back(SlotResultFrame(req.Command(), item[0], apply(item)));
  }
}

void HandleTotal(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ForEachItem(req, 3, replies, [&](const std::uint8_t* it) {
    const std::uint32_t r = CardResult(m, it[0]);
    if (r == 0) m.analog.slots[it[0]].totalVoltage = kv::ReadU16(it + 1);
    return r;
  });
}

void HandleTotalSwitch(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ForEachItem(req, 2, replies, [&](const std::uint8_t* it) {
    const std::uint32_t r = CardResult(m, it[0]);
    if (r == 0) m.analog.slots[it[0]].totalOn = it[1] != 0;
    return r;
  });
}

void HandleChannels(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  // One item is the slot plus 13 channels of 3 bytes, 40 bytes in all.
  ForEachItem(req, 1 + 3 * kChannels, replies, [&](const std::uint8_t* it) {
    const std::uint32_t r = CardResult(m, it[0]);
    if (r != 0) return r;
    for (int c = 0; c < kChannels; ++c) {
      AnalogChannel& ch = m.analog.slots[it[0]].channels[static_cast<std::size_t>(c)];
      // Channel index 2 has its enable byte at offset 7 and its value at 8 and 9. The enable byte
      // is stored as received, while HandleChannelSwitch stores 1 or 0.
      ch.enable = it[1 + 3 * c];
      ch.value = kv::ReadU16(it + 2 + 3 * c);
    }
    return r;
  });
}

// Items of variable length: slot, count, count pairs of channel and state.
void HandleChannelSwitch(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  PayloadReader in(req);
  const std::uint8_t n = in.U8();
  for (int i = 0; i < n && in.Has(2); ++i) {
    const std::uint8_t slot = in.U8(), count = in.U8();
    // Taking the pairs in one step moves the reader to the next item even when this one is refused
    // below. A count of 0 changes nothing but still gets a result.
    const std::uint8_t* pairs = in.Raw(2u * count);
    if (pairs == nullptr) break;
    std::uint32_t r = CardResult(m, slot);
    // All pairs are checked before the second loop writes, so one bad channel leaves the whole
    // card unchanged. Only channels 1 to 10 can be switched here, though 0x2A sets 13. A missing
    // card skips both loops and keeps kNoSuchCard.
    for (int p = 0; r == 0 && p < count; ++p)
      if (pairs[2 * p] < 1 || pairs[2 * p] > kVoltageChannels) r = kBadSetting;
    for (int p = 0; r == 0 && p < count; ++p)
      m.analog.slots[slot].channels[pairs[2 * p] - 1u].enable = pairs[2 * p + 1] ? 1 : 0;
    replies.push_back(SlotResultFrame(kCmdChannelSwitch, slot, r));
  }
}

void HandleConfigRead(RackModel& m, const kv::FrameView&, std::vector<Bytes>& replies) {
  const std::vector<int> cards = SlotsWith(m, kCardAnalog);
  kv::FrameBuilder b(kCmdConfigRead);
  b.U8(static_cast<std::uint8_t>(cards.size()));
  for (int s : cards) {
    // Per card the same field order that HandleChannels reads: slot, then enable and value for
    // each channel.
    b.U8(static_cast<std::uint8_t>(s));
    for (const AnalogChannel& ch : m.analog.slots[static_cast<std::size_t>(s)].channels)
      b.U8(ch.enable).U16(ch.value);
  }
  replies.push_back(b.Finish());
}

void HandleInput(RackModel& m, const kv::FrameView&, std::vector<Bytes>& replies) {
  const std::vector<int> cards = SlotsWith(m, kCardAnalog);
  kv::FrameBuilder b(kCmdInput);
  b.U8(static_cast<std::uint8_t>(cards.size()));
  for (int s : cards) {
    b.U8(static_cast<std::uint8_t>(s));
    for (const AnalogChannel& ch : m.analog.slots[static_cast<std::size_t>(s)].channels) {
      // A disabled channel reads 0 whatever its value and calibration. Negative results travel as
      // two's complement, so -20 is sent as 0xFFFFFFEC.
      b.U32(static_cast<std::uint32_t>(ch.enable ? Calibrated(ch) : 0));
    }
  }
  replies.push_back(b.Finish());
}

// u8 1; u8 slot; u32 channel; u32 type; f32 K; f32 B. Reply: one result byte.
void HandleKB(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  PayloadReader in(req);
  in.U8();
  const std::uint8_t slot = in.U8();
  const std::uint32_t channel = in.U32(), type = in.U32();
  const std::uint8_t* kb = in.Raw(8);
  // One ok() test after the reads covers them all, since a failed read keeps the reader failed; it
  // also guarantees that kb is not null. Channel 0 is refused here, before channel - 1 could wrap.
  const bool ok = in.ok() && m.SlotHas(slot, kCardAnalog) && channel >= 1 &&
                  channel <= static_cast<std::uint32_t>(kChannels) && type >= 1 && type <= 4;
  if (ok) {
    AnalogChannel& ch = m.analog.slots[slot].channels[channel - 1];
    // Copied bytewise because kb points into the frame and need not be aligned for a float.
    std::memcpy(&ch.k, kb, 4);
    std::memcpy(&ch.b, kb + 4, 4);
    ch.kbType = static_cast<std::int32_t>(type);
  }
  // A refused request stores nothing and answers with the model's kbBadResult.
  Reply(req, replies, {static_cast<std::uint8_t>(ok ? 0 : m.analog.kbBadResult)});
}

}  // namespace

void RegisterAnalogHandlers(HandlerTable& table) {
  // The Counted handlers append one frame per item; the three below append a single frame.
  table.Set(kCmdTotal, HandleTotal, ReplyKind::Counted);
  table.Set(kCmdTotalSwitch, HandleTotalSwitch, ReplyKind::Counted);
  table.Set(kCmdChannels, HandleChannels, ReplyKind::Counted);
  table.Set(kCmdChannelSwitch, HandleChannelSwitch, ReplyKind::Counted);
  table.Set(kCmdConfigRead, HandleConfigRead);
  table.Set(kCmdInput, HandleInput);
  table.Set(kCmdKB, HandleKB);
}

}  // namespace rackemu
