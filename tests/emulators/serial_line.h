// The page's end of a pty pair for the serial card emulator tests: writes
// request frames and reads what the card sent back.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "serialframe/SerialFrame.h"

namespace emutest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Pack(const Bytes& payload) {
  Bytes frame(2 * payload.size() + 16);
  const int n = kvserial::PackFrame(payload.data(), static_cast<int>(payload.size()), frame.data(),
                                    static_cast<int>(frame.size()));
  frame.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return frame;
}

// The payload of one whole frame, empty when it does not unwrap.
inline Bytes Unpack(const Bytes& frame) {
  Bytes out(frame.size());
  const int n = kvserial::UnpackFrame(frame.data(), static_cast<int>(frame.size()), out.data(),
                                      static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

inline std::string Hex(const Bytes& b) { return kvserial::ToHex(b); }

inline bool EndsWith(const Bytes& s, const Bytes& tail) {
  return s.size() >= tail.size() && std::equal(tail.begin(), tail.end(), s.end() - static_cast<long>(tail.size()));
}

class SerialLine {
 public:
  explicit SerialLine(int fd) : fd_(fd) {}

  bool Send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool SendPayload(const Bytes& payload) { return Send(Pack(payload)); }

  // Reads until the bytes read so far end with `tail` (bounded); returns them.
  Bytes ReadUntil(const Bytes& tail, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!EndsWith(got, tail)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      std::uint8_t buf[1024];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

 private:
  int fd_;
};

}  // namespace emutest
