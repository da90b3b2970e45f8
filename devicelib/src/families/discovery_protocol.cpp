#include "discovery_protocol.h"

#include <algorithm>
#include <cstring>

namespace kv {
namespace discovery {

Bytes BuildRequest() { return BuildQuery(kCmdDiscovery); }

bool ReadAnswer(const std::uint8_t* datagram, std::size_t n, BatNetInfo& out) {
  if (!datagram || n < 2) return false;
  if (datagram[0] != kFrameStart || datagram[1] != kCmdDiscovery) return false;
  BatNetInfo record;  // zero-filled: a short answer leaves zeros beyond its end
  if (n > kAnswerHeader)
    std::memcpy(static_cast<void*>(&record), datagram + kAnswerHeader,
                std::min(n - kAnswerHeader, sizeof(BatNetInfo)));
  out = record;
  return true;
}

}  // namespace discovery
}  // namespace kv
