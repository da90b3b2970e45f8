// Arbitrary bytes from a serial card through the receive state machine and
// the unwrapping of every frame it completes. The first input byte picks the
// read sizes, so frames split at every place get explored. Every payload
// that comes out must pack and unwrap to itself again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "serialframe/SerialFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  kvserial::FrameReceiver rx;
  std::uint8_t payload[kvserial::kReceiveBufferSize];
  for (std::size_t at = 1; at < size;) {
    const std::size_t end = at + chunk < size ? at + chunk : size;
    while (at < end) {
      at += rx.Feed(data + at, end - at);
      if (!rx.Complete()) continue;
      const int n = rx.Take(payload, sizeof payload);
      if (n <= 0) continue;
      std::uint8_t frame[kvserial::kSendBufferSize];
      std::uint8_t again[kvserial::kReceiveBufferSize];
      const int f = kvserial::PackFrame(payload, n, frame, sizeof frame);
      if (f < 0) std::abort();  // a payload that came out of 600 bytes fits 1024
      if (kvserial::UnpackFrame(frame, f, again, sizeof again) != n || std::memcmp(again, payload, n) != 0)
        std::abort();
    }
  }
  return 0;
}
