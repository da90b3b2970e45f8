// A plain blocking POSIX TCP client for driving the rack emulator byte by byte.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "frame.h"

namespace rackemu_test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

class RawClient {
 public:
  explicit RawClient(std::uint16_t port, const char* address = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool Send(const Bytes& b) { return Send(b.data(), b.size()); }
  bool Send(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  // One read of whatever has arrived, waiting up to timeout for the first
  // byte. Empty on time-out; sets eof() when the peer closed.
  Bytes ReadSome(std::chrono::milliseconds timeout) {
    Bytes out;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return out;
    std::uint8_t buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      eof_ = true;
      return out;
    }
    ++reads_;
    raw_.insert(raw_.end(), buf, buf + n);
    out.assign(buf, buf + n);
    return out;
  }

  // Reads until `count` frames have been cut from the stream (or the deadline
  // passes, or the peer closes); returns the frames in order.
  std::vector<Bytes> ReadFrames(std::size_t count, std::chrono::milliseconds timeout = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (frames_.size() < count && !eof_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const Bytes chunk = ReadSome(left);
      reassembler_.Feed(chunk.data(), chunk.size(), [&](const kv::FrameView& f) {
        frames_.emplace_back(f.data, f.data + f.size);
      });
    }
    const std::size_t n = std::min(count, frames_.size());
    std::vector<Bytes> out(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(n));
    frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
  }
  Bytes ReadFrame(std::chrono::milliseconds timeout = 3000ms) {
    auto f = ReadFrames(1, timeout);
    return f.empty() ? Bytes{} : f.front();
  }

  // True once the peer has closed (reads until then, bounded).
  bool WaitForEof(std::chrono::milliseconds timeout = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!eof_ && std::chrono::steady_clock::now() < deadline) ReadSome(100ms);
    return eof_;
  }

  bool eof() const { return eof_; }
  std::size_t reads() const { return reads_; }
  const Bytes& raw() const { return raw_; }  // every byte received so far
  std::size_t skipped() const { return reassembler_.Discarded(); }

 private:
  int fd_ = -1;
  bool eof_ = false;
  std::size_t reads_ = 0;
  Bytes raw_;
  kv::FrameReassembler reassembler_{65540};
  std::vector<Bytes> frames_;
};

// A clock request (0x13) for the given date and time.
inline Bytes ClockRequest(std::uint16_t year, std::uint8_t month, std::uint8_t day,
                          std::uint8_t hour, std::uint8_t minute, std::uint8_t second) {
  return kv::FrameBuilder(0x13).U16(year).U8(month).U8(day).U8(hour).U8(minute).U8(second).Finish();
}

}  // namespace rackemu_test
