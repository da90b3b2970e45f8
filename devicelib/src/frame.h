// Device frames: 02, command, u16 payload length (little-endian), payload, 03.
// Pure functions and a stream reassembler; no sockets here, so the library and
// the rack emulator share one implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv {

constexpr std::uint8_t kFrameStart = 0x02;
constexpr std::uint8_t kFrameEnd = 0x03;
constexpr std::size_t kFrameOverhead = 5;
// Largest frame a rack sends; receive buffers and queue entries are this size.
constexpr std::size_t kMaxReceivedFrame = 2500;

using Bytes = std::vector<std::uint8_t>;

// Assembles one request frame; the length is patched by Finish().
class FrameBuilder {
 public:
  explicit FrameBuilder(std::uint8_t command);
  FrameBuilder& U8(std::uint8_t v);
  FrameBuilder& U16(std::uint16_t v);
  FrameBuilder& U32(std::uint32_t v);
  FrameBuilder& Append(const void* data, std::size_t n);
  FrameBuilder& Zeros(std::size_t n);
  // Appends the end byte and writes (size - 5) into the length field.
  Bytes Finish();
  // Appends the end byte and writes a fixed length (a few commands do).
  Bytes FinishWithLength(std::uint16_t length);
  std::size_t PayloadSize() const { return buf_.size() - 4; }

 private:
  Bytes buf_;
};

Bytes BuildFrame(std::uint8_t command, const void* payload = nullptr, std::size_t n = 0);

// The five-byte query 02 cc 00 00 03.
Bytes BuildQuery(std::uint8_t command);

inline std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A view of one whole frame inside a byte buffer.
struct FrameView {
  const std::uint8_t* data = nullptr;  // starts at the 0x02
  std::size_t size = 0;                // whole frame, payload + 5
  std::uint8_t Command() const { return data[1]; }
  std::uint16_t Length() const { return ReadU16(data + 2); }
  const std::uint8_t* Payload() const { return data + 4; }
};

// Cuts whole frames out of a byte stream however it was split into reads:
// frames split over several reads, several frames in one read, garbage before
// or between frames, and length fields larger than a frame may be.
class FrameReassembler {
 public:
  using Sink = std::function<void(const FrameView&)>;
  explicit FrameReassembler(std::size_t maxFrame = kMaxReceivedFrame);

  // Appends bytes and calls sink for every frame completed by them, in order.
  void Feed(const std::uint8_t* data, std::size_t n, const Sink& sink);
  // For frames whose length field does not give their size (the rack's side
  // of the firmware upload: 2,507-byte frames with a fixed length field of
  // 0x0402): given the four header bytes, returns the whole frame size, or 0
  // for the usual payload length + 5.
  using SizeRule = std::size_t (*)(const std::uint8_t* header);
  void SetSizeRule(SizeRule rule) { sizeRule_ = rule; }
  // Bytes skipped so far because they could not start a frame.
  std::size_t Discarded() const { return discarded_; }
  // Bytes held back while waiting for the rest of a frame.
  std::size_t Pending() const { return buf_.size() - head_; }
  void Reset();

 private:
  bool TryCandidate(std::size_t at, std::size_t* total) const;
  bool FramesRunToEnd(std::size_t at) const;
  std::size_t maxFrame_;
  Bytes buf_;
  std::size_t head_ = 0;
  std::size_t discarded_ = 0;
  SizeRule sizeRule_ = nullptr;
};

// Appends the pieces of text between occurrences of delim; the rest after the
// last hit is always appended, also when empty.
void SplitText(const std::string& text, char delim, std::vector<std::string>& out);

}  // namespace kv
