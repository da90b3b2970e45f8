#include "discovery_protocol.h"

#include <cstring>

namespace kv {
namespace discovery {

Bytes BuildRequest() { return BuildQuery(kCmdDiscovery); }

bool ReadAnswer(const std::uint8_t* datagram, std::size_t n, BatNetInfo& out) {
  if (!datagram || n < kAnswerHeader + sizeof(BatNetInfo)) return false;
  if (datagram[0] != kFrameStart || datagram[1] != kCmdDiscovery) return false;
  std::memcpy(static_cast<void*>(&out), datagram + kAnswerHeader, sizeof(BatNetInfo));
  return true;
}

}  // namespace discovery
}  // namespace kv
