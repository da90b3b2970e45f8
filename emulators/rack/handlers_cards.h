// Helpers of the card handlers: a bounds-checked reader over a request
// payload, the slots that hold a given card and the reply shapes several
// card families share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame.h"
#include "handlers.h"
#include "model.h"

namespace rackemu {

// Reads a request payload front to back; a read past its end yields zeros
// and clears ok(), so handlers answer malformed requests without reading
// outside the frame.
class PayloadReader {
 public:
  explicit PayloadReader(const kv::FrameView& f) : p_(f.Payload()), n_(f.Length()) {}
  bool ok() const { return ok_; }
  std::size_t left() const { return n_ - at_; }
  bool Has(std::size_t n) const { return ok_ && left() >= n; }
  std::uint8_t U8() { return Take(1) ? p_[at_ - 1] : 0; }
  std::uint16_t U16() { return Take(2) ? kv::ReadU16(p_ + at_ - 2) : 0; }
  std::uint32_t U32() { return Take(4) ? kv::ReadU32(p_ + at_ - 4) : 0; }
  // Pointer to the next n bytes (null when they are not there).
  const std::uint8_t* Raw(std::size_t n) { return Take(n) ? p_ + at_ - n : nullptr; }

 private:
  bool Take(std::size_t n) {
    if (!Has(n)) {
      ok_ = false;
      return false;
    }
    at_ += n;
    return true;
  }
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

inline std::vector<int> SlotsWith(const RackModel& m, std::uint8_t type) {
  std::vector<int> out;
  for (int s = 0; s < kSlots; ++s)
    if (m.SlotHas(s, type)) out.push_back(s);
  return out;
}

// A per-slot result reply: u8 slot; u32 result.
inline Bytes SlotResultFrame(std::uint8_t cmd, std::uint8_t slot, std::uint32_t result) {
  return kv::FrameBuilder(cmd).U8(slot).U32(result).Finish();
}

// A query switch (one u8: open or close the read-back): a short request
// leaves the switch as it is and answers 1.
inline void HandleQuerySwitch(bool& open, const kv::FrameView& req, std::vector<Bytes>& replies) {
  PayloadReader in(req);
  const std::uint8_t on = in.U8();
  if (in.ok()) open = on != 0;
  Reply(req, replies, {static_cast<std::uint8_t>(in.ok() ? 0 : 1)});
}

// The result of a power-type card whose slot holds another card.
constexpr std::uint8_t kResultWrongCard = 6;

// Mode replies of the channel cards: one frame per slot that the request
// named, carrying the slot (high nibble), the channel bits it took and one
// result; a slot without the card answers kResultWrongCard.
template <class IsCard>
void ReplySlotResults(const kv::FrameView& req, std::vector<Bytes>& replies,
                      const std::array<std::uint8_t, kSlots>& taken, IsCard isCard, std::uint8_t result) {
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::uint8_t bits = taken[static_cast<std::size_t>(slot)];
    if (!bits) continue;
    Reply(req, replies, {static_cast<std::uint8_t>(slot << 4 | bits), isCard(slot) ? result : kResultWrongCard});
  }
}

// A list reply that starts with its item count: body(b) appends the items
// and returns how many it wrote.
template <class Body>
void ReplyCountedList(const kv::FrameView& req, std::vector<Bytes>& replies, Body body) {
  kv::FrameBuilder b(req.Command());
  b.U8(0);  // count, patched below
  const std::uint8_t n = body(b);
  Bytes f = b.Finish();
  f[4] = n;
  replies.push_back(f);
}

// One state byte (1 or 0) per slot and channel, slot by slot.
template <int Channels, class ChannelAt, class Pick>
void ReplyChannelStates(const kv::FrameView& req, std::vector<Bytes>& replies, ChannelAt channel, Pick pick) {
  kv::FrameBuilder b(req.Command());
  for (int slot = 0; slot < kSlots; ++slot)
    for (int ch = 0; ch < Channels; ++ch) b.U8(pick(channel(slot, ch)) ? 1 : 0);
  replies.push_back(b.Finish());
}

}  // namespace rackemu
