// Serial frames of the resistance, power and active-balance cards:
//   55 AA, u16 length (frame size - 4), 7E 7E, stuffed payload,
//   stuffed CRC-32 of the payload (low byte first), 7E 7E.
// 7D and 7E inside the payload and the CRC go out as 7D 5D and 7D 5E.
// Pure code, no Qt and no port: the serial page and the serial card emulator
// share this one implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvserial {

constexpr std::uint8_t kStart0 = 0x55;
constexpr std::uint8_t kStart1 = 0xAA;
constexpr std::uint8_t kFlag = 0x7E;
constexpr std::uint8_t kEscape = 0x7D;

// A frame is built in a buffer of this size.
constexpr int kSendBufferSize = 1024;
// Received frames are stored in a buffer of this size; a frame of this size
// or more is dropped while it comes in.
constexpr int kReceiveBufferSize = 600;

// Commands of the cards. Requests carry kRequest in payload byte 1, the
// replies the page accepts kReply.
constexpr std::uint8_t kCmdVersion = 0x08;
constexpr std::uint8_t kCmdPowerFormat = 0x09;
constexpr std::uint8_t kCmdResistanceFormat = 0x31;
constexpr std::uint8_t kRequest = 0x07;
constexpr std::uint8_t kReply = 0x87;

// Little-endian fields of the payloads.
inline std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::int32_t ReadI32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
inline void AppendU16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void AppendI32(std::vector<std::uint8_t>& b, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// "55 AA 0C ..." for logs and test messages.
std::string ToHex(const std::uint8_t* data, std::size_t n);
inline std::string ToHex(const std::vector<std::uint8_t>& b) { return ToHex(b.data(), b.size()); }

// Bitwise CRC-32 update (IEEE 802.3 / zlib polynomial, reflected), no table.
// Framing starts it at 0xFFFFFFFF and inverts the result.
std::uint32_t CalcCrc32(std::uint32_t crc, const std::uint8_t* data, int count);
// The finished CRC-32 of a run of bytes.
std::uint32_t Crc32(const std::uint8_t* data, int count);

// Size of the frame PackFrame writes for this payload.
int FrameSize(const std::uint8_t* payload, int len);

// Writes the frame of `len` payload bytes into out (room for `capacity`
// bytes) and returns its size; -1, writing nothing, when it would not fit
// or the arguments are bad.
int PackFrame(const std::uint8_t* payload, int len, std::uint8_t* out, int capacity);

// Checks and unwraps a stored frame (from its 55 AA, `count` bytes) into out
// (room for `capacity` bytes). Returns the payload length, or 0 for a frame
// that fails (bad length, bad stuffing, stray 7E, CRC mismatch) and for a
// valid frame with an empty payload.
int UnpackFrame(const std::uint8_t* frame, int count, std::uint8_t* out, int capacity);

// The receive state machine. Bytes go in one at a time; once a frame is
// complete it waits in the buffer until Take() or Reset(), and further bytes
// are not taken (the caller keeps them and feeds them after the Take).
class FrameReceiver {
 public:
  enum State : std::uint8_t {
    kHunting = 0,      // waiting for 55
    kAfterStart = 1,   // 55 seen, waiting for AA
    kLength = 2,       // the two length bytes
    kStartFlags = 3,   // 7E 7E
    kBody = 4,         // stuffed payload and CRC
    kFirstEndFlag = 5, // 7E seen, waiting for the second
    kComplete = 6,     // a frame waits
  };

  // Feeds one byte. False when a complete frame waits and the byte was not
  // taken.
  bool ParseByte(std::uint8_t b);
  // Feeds bytes until a frame completes; returns how many were taken.
  std::size_t Feed(const std::uint8_t* data, std::size_t n);

  bool Complete() const { return state_ == kComplete; }
  // Unwraps the waiting frame into out, then resets. Returns the payload
  // length (0 for a rejected frame, and when no frame waits).
  int Take(std::uint8_t* out, int capacity);
  void Reset();

  State state() const { return static_cast<State>(state_); }
  // The frame in progress or the waiting one, from its 55 on.
  const std::uint8_t* Stored() const { return buffer_; }
  int Count() const { return count_; }

 private:
  void Drop() { count_ = 0; }
  void Judge(std::uint8_t b);

  std::uint8_t state_ = kHunting;
  std::uint8_t pairs_ = 0;
  int count_ = 0;
  std::uint8_t buffer_[kReceiveBufferSize] = {};
};

}  // namespace kvserial
