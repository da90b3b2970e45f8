// Request helpers shared by the signal-card families (digital, analog,
// charge-signal), and the list-reply decoder their routes use.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dispatch.h"
#include "frame.h"
#include <kvdevice.h>
#include "replies.h"

namespace kv {

// A list reply "u8 n; n items" into its slot. The count byte is read
// unsigned and capped by the whole items the payload itself carries, so the
// zero-filled buffer behind a short reply is never taken for items; the slot
// caps it by its capacity.
template <RecordListSlot ReplyStore::*Slot, std::size_t Stride = 0>
void DecodeListReply(ReplyStores& stores, const std::uint8_t* frame, std::size_t n) {
  RecordListSlot& slot = stores.replies.*Slot;
  const std::size_t len =
      n >= kFrameOverhead ? std::min<std::size_t>(ReadU16(frame + 2), n - kFrameOverhead) : 0;
  if (len == 0) {
    slot.Set(0, nullptr, 0, Stride);
    return;
  }
  slot.Set(frame[4], frame + 5, len - 1, Stride);
}

// The 0x27 reply "u8 n; n blocks of 92 bytes" into its slot as DigitCardFormat
// records (slot, count 8, the eight channel items), only for blocks the
// payload carries.
void DecodeDigitFormatRead(ReplyStores& stores, const std::uint8_t* frame, std::size_t n);

// A setting answered by one SlotResult per slot: resets the list for n
// results, sends, waits, and copies at most n results (the caller's room)
// to out. Returns how many it copied, or -1 / -2.
int RequestSlotResults(std::uint32_t handle, const Bytes& frame,
                       SlotResultListSlot ReplyStore::*slot, int n, SlotResult* out);

}  // namespace kv
