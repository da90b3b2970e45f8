#include "dispatch.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "frame.h"

namespace kv {

namespace {

constexpr std::size_t kPayloadSpace = kMaxReceivedFrame - 4;  // payload bytes in the work buffer

// The payload length a frame of n bytes really carries.
std::size_t PayloadLength(const std::uint8_t* frame, std::size_t n) {
  return std::min<std::size_t>(ReadU16(frame + 2), n >= kFrameOverhead ? n - kFrameOverhead : 0);
}

template <class T, class V>
struct IsAlternative;
template <class T, class... Ts>
struct IsAlternative<T, std::variant<Ts...>> : std::disjunction<std::is_same<T, Ts>...> {};

// The slot of type T that the row names, or null when it names another kind.
template <class T>
T* Target(const RouteRow& row, ReplyStores& s) {
  if constexpr (IsAlternative<T ReplyStore::*, SlotTarget>::value) {
    if (auto m = std::get_if<T ReplyStore::*>(&row.target)) return &(s.replies.**m);
  }
  if constexpr (IsAlternative<T ErrAnalyReplyStore::*, SlotTarget>::value) {
    if (auto m = std::get_if<T ErrAnalyReplyStore::*>(&row.target)) return &(s.errReplies.**m);
  }
  return nullptr;
}

// The record slot a whole-frame row names: a plain or an event record.
RecordSlot* FrameTarget(const RouteRow& row, ReplyStores& s) {
  if (auto* slot = Target<EventRecordSlot>(row, s)) return slot;
  return Target<RecordSlot>(row, s);
}

}  // namespace

std::uint8_t PayloadByte(const std::uint8_t* frame, std::size_t n, std::size_t i) {
  return i < PayloadLength(frame, n) ? frame[4 + i] : 0;
}

void ApplyRoute(const RouteRow& row, ReplyStores& s, const std::uint8_t* buf, std::size_t n) {
  const std::uint8_t* p = buf + 4;
  const std::size_t off = std::min<std::size_t>(row.offset, kPayloadSpace);
  // Payload bytes the frame really carries from the offset: what lies behind
  // them (the end byte, then zeros) is never taken as data.
  const std::size_t plen = PayloadLength(buf, n);
  const std::size_t avail = plen > off ? plen - off : 0;
  // The fixed-position routes read the first payload bytes from here: zeros
  // where a short reply ends, never its end byte.
  std::uint8_t h[5] = {};
  std::memcpy(h, p, std::min(plen, sizeof h));
  switch (row.route) {
    case Route::kIgnore:
      return;
    case Route::kFrame:
      if (auto* slot = FrameTarget(row, s)) {
        const std::size_t o = std::min<std::size_t>(row.offset, kMaxReceivedFrame);
        const std::size_t want = row.count ? row.count : slot->size();
        slot->Set(buf + o, std::min(want, kMaxReceivedFrame - o));
      }
      return;
    case Route::kRecord:
      if (auto* slot = Target<RecordSlot>(row, s)) {
        const std::size_t want = row.count ? row.count : slot->size();
        slot->Set(p + off, std::min(want, avail));
      }
      return;
    case Route::kValue:
      if (auto* slot = Target<ValueSlot>(row, s))
        slot->Set(p + off, std::min<std::size_t>(row.count ? row.count : 4, avail));
      return;
    case Route::kFlag:
      if (auto* slot = Target<FlagSlot>(row, s)) slot->Set();
      return;
    case Route::kChannelEach:
      if (auto* slot = Target<ChannelResultSlot>(row, s)) slot->Set(h[0], h[1] - 1, h[3]);
      return;
    case Route::kChannelMask2:
      if (auto* slot = Target<ChannelResultSlot>(row, s)) {
        const int sl = h[0] >> 4;
        if (h[0] & 0x01) slot->Set(sl, 0, h[1]);
        if (h[0] & 0x04) slot->Set(sl, 1, h[1]);
      }
      return;
    case Route::kChannelMask3:
      if (auto* slot = Target<ChannelResultSlot>(row, s)) {
        const int sl = h[0] >> 4;
        for (int ch = 0; ch < 3; ++ch)
          if (h[0] & (1 << ch)) slot->Set(sl, ch, h[1]);
      }
      return;
    case Route::kSlotResult:
      if (auto* slot = Target<SlotResultListSlot>(row, s)) slot->Set(h[0], ReadU32(h + 1));
      return;
    case Route::kList:
      if (auto* slot = Target<RecordListSlot>(row, s)) {
        // Lists sized to the reply read their count as a signed byte.
        const int count = slot->capacity() == 0 ? static_cast<std::int8_t>(p[0]) : p[0];
        const std::size_t o = std::min<std::size_t>(1 + off, kPayloadSpace);
        slot->Set(count, p + o, plen > o ? plen - o : 0, row.stride);
      }
      return;
    case Route::kSignal:
      if (auto* slot = Target<UploadAckEvent>(row, s)) slot->Signal(h[0]);
      return;
    case Route::kDecode:
      if (row.decode) row.decode(s, buf, n);
      return;
  }
}

void DecodeVersion(ReplyStores& s, const std::uint8_t* f, std::size_t n) {
  // The rack has answered in three layouts, told apart by the frame length.
  std::uint8_t v[465] = {};
  if (n == 411) {
    std::memcpy(v, f, 391);
    std::memcpy(v + 399, f + 391, 20);
  } else if (n == 511) {
    std::memcpy(v, f, 372);  // header and the first eight slot elements
    std::memcpy(v + 372, f + 418, 27);
    std::memcpy(v + 399, f + 445, 66);
  } else {
    std::memcpy(v, f, sizeof v);  // the buffer is zero behind a short frame
  }
  s.replies.version.Set(v, sizeof v);
}

namespace {

// Walks items of (header bytes, entry count k, k entries) over the payload
// after its count byte, storing each as a fixed record. Entries beyond the
// record's room are skipped; the walk never leaves the payload.
void WalkCalibration(RecordListSlot& slot, const std::uint8_t* f, std::size_t n, std::size_t header,
                     std::size_t entrySize, std::size_t maxEntries) {
  const std::uint8_t* pl = f + 4;
  const std::size_t len = PayloadLength(f, n);
  const std::size_t item = slot.itemSize();
  const std::size_t cap = slot.capacity();
  std::vector<std::uint8_t> records(cap * item, 0);
  std::size_t found = 0;
  std::size_t pos = 1;
  while (pos < len) {
    if (pos + header > len) break;  // a truncated item header
    const std::size_t k = pl[pos + header - 1];
    if (found < cap) {
      std::uint8_t* rec = &records[found * item];
      std::memcpy(rec, pl + pos, header);
      const std::size_t keep = std::min(k, maxEntries);
      rec[header - 1] = static_cast<std::uint8_t>(keep);
      const std::size_t bytes = std::min(keep * entrySize, len - std::min(len, pos + header));
      std::memcpy(rec + header, pl + pos + header, bytes);
      ++found;
    }
    pos += header + k * entrySize;
  }
  slot.SetRecords(len > 0 ? pl[0] : 0, records.data(), found);
}

}  // namespace

void DecodePowerCalibration(ReplyStores& s, const std::uint8_t* f, std::size_t n) {
  // slot, a second byte, entry count k, k × 33-byte channel entries (at most 3)
  WalkCalibration(s.replies.powerCalibration, f, n, 3, 33, 3);
}

void DecodeHvCalibration(ReplyStores& s, const std::uint8_t* f, std::size_t n) {
  // one byte, entry count k, k × 48-byte entries (at most 3)
  WalkCalibration(s.replies.hvCalibration, f, n, 2, 48, 3);
}

}  // namespace kv
