#include "frame.h"

#include <algorithm>
#include <cstring>

namespace kv {

FrameBuilder::FrameBuilder(std::uint8_t command) {
  buf_.reserve(64);
  buf_.push_back(kFrameStart);
  buf_.push_back(command);
  buf_.push_back(0);
  buf_.push_back(0);
}

FrameBuilder& FrameBuilder::U8(std::uint8_t v) {
  buf_.push_back(v);
  return *this;
}

FrameBuilder& FrameBuilder::U16(std::uint16_t v) {
  buf_.push_back(static_cast<std::uint8_t>(v & 0xFF));
  buf_.push_back(static_cast<std::uint8_t>(v >> 8));
  return *this;
}

FrameBuilder& FrameBuilder::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}

FrameBuilder& FrameBuilder::Append(const void* data, std::size_t n) {
  if (n == 0) return *this;
  const auto* p = static_cast<const std::uint8_t*>(data);
  buf_.insert(buf_.end(), p, p + n);
  return *this;
}

FrameBuilder& FrameBuilder::Zeros(std::size_t n) {
  buf_.insert(buf_.end(), n, 0);
  return *this;
}

Bytes FrameBuilder::Finish() {
  const std::size_t len = buf_.size() - 4;
  return FinishWithLength(static_cast<std::uint16_t>(len));
}

Bytes FrameBuilder::FinishWithLength(std::uint16_t length) {
  buf_.push_back(kFrameEnd);
  buf_[2] = static_cast<std::uint8_t>(length & 0xFF);
  buf_[3] = static_cast<std::uint8_t>(length >> 8);
  return std::move(buf_);
}

Bytes BuildFrame(std::uint8_t command, const void* payload, std::size_t n) {
  return FrameBuilder(command).Append(payload, n).Finish();
}

Bytes BuildQuery(std::uint8_t command) { return BuildFrame(command); }

FrameReassembler::FrameReassembler(std::size_t maxFrame)
    : maxFrame_(std::max(maxFrame, kFrameOverhead)) {}

void FrameReassembler::Reset() {
  buf_.clear();
  head_ = 0;
}

// A candidate at `at` is a frame when its length fits the limit, all its bytes
// are in and its last byte is the end byte. Returns false and total = 0 when it
// can never be one; false with total set when more bytes are needed.
bool FrameReassembler::TryCandidate(std::size_t at, std::size_t* total) const {
  *total = 0;
  const std::size_t avail = buf_.size() - at;
  if (avail < 4) {
    *total = kFrameOverhead;  // need more
    return false;
  }
  const std::size_t len = ReadU16(&buf_[at + 2]);
  const std::size_t ruled = sizeRule_ ? sizeRule_(&buf_[at]) : 0;
  const std::size_t whole = ruled ? ruled : len + kFrameOverhead;
  if (whole > maxFrame_) return false;
  if (avail < whole) {
    *total = whole;
    return false;
  }
  if (buf_[at + whole - 1] != kFrameEnd) return false;
  *total = whole;
  return true;
}

bool FrameReassembler::FramesRunToEnd(std::size_t at) const {
  std::size_t frames = 0;
  while (at < buf_.size()) {
    if (buf_[at] != kFrameStart) return false;
    std::size_t t = 0;
    if (!TryCandidate(at, &t)) return frames > 0 && t > 0;  // t > 0: still arriving
    ++frames;
    at += t;
  }
  return frames > 0;
}

void FrameReassembler::Feed(const std::uint8_t* data, std::size_t n, const Sink& sink) {
  if (n) buf_.insert(buf_.end(), data, data + n);
  for (;;) {
    // Skip to the next start byte.
    std::size_t start = head_;
    while (start < buf_.size() && buf_[start] != kFrameStart) ++start;
    discarded_ += start - head_;
    head_ = start;
    if (head_ >= buf_.size()) break;

    std::size_t total = 0;
    if (TryCandidate(head_, &total)) {
      sink(FrameView{&buf_[head_], total});
      head_ += total;
      continue;
    }
    if (total == 0) {  // this 02 cannot start a frame
      ++head_;
      ++discarded_;
      continue;
    }
    // The candidate is incomplete. If a later start byte begins a run of
    // whole frames, back to back up to where the data so far ends (or up to
    // one more frame still arriving), the candidate was garbage that only
    // looked like a header: take the later frames rather than hold them back
    // behind bytes that may never come.
    bool resynced = false;
    for (std::size_t p = head_ + 1; p + kFrameOverhead <= buf_.size(); ++p) {
      if (buf_[p] != kFrameStart) continue;
      if (FramesRunToEnd(p)) {
        discarded_ += p - head_;
        head_ = p;
        resynced = true;
        break;
      }
    }
    if (!resynced) break;
  }
  // Compact what has been consumed.
  if (head_ > 0 && (head_ == buf_.size() || head_ > 4096)) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void SplitText(const std::string& text, char delim, std::vector<std::string>& out) {
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text.find(delim, pos);
    if (hit == std::string::npos) break;
    out.push_back(text.substr(pos, hit - pos));
    pos = hit + 1;
  }
  out.push_back(text.substr(pos));
}

}  // namespace kv
