// Helpers of the card handlers: a bounds-checked reader over a request
// payload and the slots that hold a given card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame.h"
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

}  // namespace rackemu
