/*
 * Packs payloads into byte-stuffed frames with a CRC and recovers them from a byte stream. On the
 * way in, Feed passes bytes through ParseByte to Judge, which looks only for the start bytes and
 * flag pairs that mark a frame's ends. Take then has UnpackFrame check length, stuffing and CRC,
 * and resets the receiver. A complete frame blocks further bytes until Take or Reset, so the
 * caller must alternate Feed and Take.
 */
#include "SerialFrame.h"

#include <cstdio>

namespace kvserial {

namespace {

// Both values lose bit 5 when sent (7E becomes 5E, 7D becomes 5D), so no bare 7E can appear
// between the flag pairs.
bool NeedsStuffing(std::uint8_t b) { return b == kFlag || b == kEscape; }

int StuffedSize(const std::uint8_t* data, int n) {
  int size = 0;
  for (int i = 0; i < n; ++i) size += NeedsStuffing(data[i]) ? 2 : 1;
  return size;
}

std::uint8_t* PutStuffed(std::uint8_t* out, const std::uint8_t* data, int n) {
  for (int i = 0; i < n; ++i) {
    if (NeedsStuffing(data[i])) {
      *out++ = kEscape;
      *out++ = static_cast<std::uint8_t>(data[i] ^ 0x20);
    } else {
      *out++ = data[i];
    }
  }
  return out;
}

void CrcBytes(std::uint32_t crc, std::uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

}  // namespace

std::string ToHex(const std::uint8_t* data, std::size_t n) {
  std::string s;
  char part[4];
  for (std::size_t i = 0; i < n; ++i) {
    // part just holds the longest piece: a space, two digits and the terminator.
    std::snprintf(part, sizeof part, i ? " %02X" : "%02X", data[i]);
    s += part;
  }
  return s;
}

std::uint32_t CalcCrc32(std::uint32_t crc, const std::uint8_t* data, int count) {
  for (int i = 0; i < count; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// The nine ASCII digits 123456789 give CBF43926, a quick check after a change.
std::uint32_t Crc32(const std::uint8_t* data, int count) { return ~CalcCrc32(0xFFFFFFFFu, data, count); }

int FrameSize(const std::uint8_t* payload, int len) {
  std::uint8_t crc[4];
  CrcBytes(Crc32(payload, len), crc);
  // 55 AA, length and start flags make 6, the end flags 2. A two-byte payload with nothing to
  // stuff gives 6 + 2 + 4 + 2 = 14, and a length field of 10.
  return 6 + StuffedSize(payload, len) + StuffedSize(crc, 4) + 2;
}

int PackFrame(const std::uint8_t* payload, int len, std::uint8_t* out, int capacity) {
  if (len < 0 || (len > 0 && !payload) || !out) return -1;
  // Checked before anything is written: a payload that does not fit is refused whole.
  if (len > capacity) return -1;
  const int size = FrameSize(payload, len);
  if (size > capacity || size - 4 > 0xFFFF) return -1;
  std::uint8_t crc[4];
  CrcBytes(Crc32(payload, len), crc);
  std::uint8_t* p = out;
  *p++ = kStart0;
  *p++ = kStart1;
  *p++ = static_cast<std::uint8_t>((size - 4) & 0xFF);
  *p++ = static_cast<std::uint8_t>((size - 4) >> 8);
  *p++ = kFlag;
  *p++ = kFlag;
  p = PutStuffed(p, payload, len);
  p = PutStuffed(p, crc, 4);
  *p++ = kFlag;
  *p++ = kFlag;
  return size;
}

int UnpackFrame(const std::uint8_t* frame, int count, std::uint8_t* out, int capacity) {
  if (!frame || !out || count < 4 || frame[0] != kStart0 || frame[1] != kStart1) return 0;
  const int length = frame[2] | (frame[3] << 8);
  if (length > count - 4) return 0;
  enum { kOutside, kInside, kEscaped } mode = kOutside;
  int n = 0;
  for (int pos = 0; pos < length; ++pos) {
    const std::uint8_t b = frame[4 + pos];
    if (mode == kOutside) {
      // Skips both start flags and the last end flag; the first other byte falls through and is
      // handled as body.
      if (b == kFlag) continue;
      mode = kInside;
    }
    if (mode == kEscaped) {
      if (b != 0x5E && b != 0x5D) return 0;
      if (n >= capacity) return 0;
      out[n++] = static_cast<std::uint8_t>(b ^ 0x20);
      mode = kInside;
    } else if (b == kEscape) {
      mode = kEscaped;
    } else if (b == kFlag) {
      // Only the first end flag may stand here; the last one is skipped outside.
      if (pos != length - 2) return 0;
      // With length 10 the flags sit at 0, 1, 8 and 9, so a 7E after the body is accepted only at
      // 8.
      mode = kOutside;
    } else {
      if (n >= capacity) return 0;
      out[n++] = b;
    }
  }
  // out holds payload plus CRC at this point, so its capacity must be at least four bytes more
  // than the payload.
  if (n < 4) return 0;
  const std::uint32_t got = static_cast<std::uint32_t>(out[n - 4]) | (static_cast<std::uint32_t>(out[n - 3]) << 8) |
                            (static_cast<std::uint32_t>(out[n - 2]) << 16) |
                            (static_cast<std::uint32_t>(out[n - 1]) << 24);
  return got == Crc32(out, n - 4) ? n - 4 : 0;
}

// --- receive state machine ---------------------------------------------------

bool FrameReceiver::ParseByte(std::uint8_t b) {
  if (state_ == kComplete) return false;
  // Stored before Judge, which may empty the buffer again or put this byte back as the first.
  buffer_[count_++] = b;
  Judge(b);
  if (count_ >= kReceiveBufferSize) {
    // Too long for the buffer: drop it and hunt for the next 55.
    count_ = 0;
    state_ = kHunting;
  }
  return true;
}

void FrameReceiver::Judge(std::uint8_t b) {
  // A byte that breaks the sequence may itself begin the next frame
  // (55 55 AA, or 55 right after a broken flag), so it is judged again as
  // the first byte.
  auto restart = [&] {
    count_ = 0;
    state_ = kHunting;
    if (b == kStart0) {
      buffer_[count_++] = b;
      state_ = kAfterStart;
    }
  };
  switch (state_) {
    case kHunting:
      if (b == kStart0) {
        state_ = kAfterStart;
      } else {
        Drop();
      }
      break;
    case kAfterStart:
      if (b == kStart1) {
        state_ = kLength;
        pairs_ = 0;
      } else {
        restart();
      }
      break;
    case kLength:
      // The length bytes are only counted here; their value is checked in UnpackFrame.
      if (++pairs_ == 2) {
        state_ = kStartFlags;
        pairs_ = 0;
      }
      break;
    case kStartFlags:
      if (b != kFlag) {
        restart();
      } else if (++pairs_ == 2) {
        state_ = kBody;
        pairs_ = 0;
      }
      break;
    case kBody:
      if (b == kFlag) state_ = kFirstEndFlag;
      break;
    case kFirstEndFlag:
      if (b == kFlag) {
        state_ = kComplete;
      } else {
        restart();
      }
      break;
    default:
      break;
  }
}

std::size_t FrameReceiver::Feed(const std::uint8_t* data, std::size_t n) {
  std::size_t taken = 0;
  while (taken < n && ParseByte(data[taken])) ++taken;
  return taken;
}

int FrameReceiver::Take(std::uint8_t* out, int capacity) {
  if (state_ != kComplete) return 0;
  const int n = UnpackFrame(buffer_, count_, out, capacity);
  // A rejected frame is discarded too, as is one that did not fit out.
  Reset();
  return n;
}

void FrameReceiver::Reset() {
  state_ = kHunting;
  pairs_ = 0;
  count_ = 0;
}

}  // namespace kvserial
