// Arbitrary bytes from a client through the rack emulator's request path,
// without sockets: the session's framing (firmware chunks included), then
// each request's handler on a fresh rack of every card type. The first input
// byte picks the read sizes. Every reply must be a well-formed frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "emulator.h"

namespace {

rackemu::Options EveryCard() {
  rackemu::Options o;
  o.cardTypes = {3, 8, 4, 6, 5, 7, rackemu::kCardHighVoltage, 12};
  o.record = false;
  return o;
}

void CheckFrame(const rackemu::Bytes& f) {
  if (f.size() < kv::kFrameOverhead || f.front() != 0x02 || f.back() != 0x03) std::abort();
  if (static_cast<std::size_t>(f[2] | f[3] << 8) != f.size() - kv::kFrameOverhead) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  rackemu::RackEmulator rack(EveryCard());
  kv::FrameReassembler reassembler = rack.RequestReassembler();
  const std::size_t step = static_cast<std::size_t>(data[0]) + 1;
  const kv::FrameReassembler::Sink sink = [&](const kv::FrameView& f) {
    for (const rackemu::Bytes& reply : rack.Answer(f)) CheckFrame(reply);
  };
  for (std::size_t at = 1; at < size; at += step) reassembler.Feed(data + at, std::min(step, size - at), sink);
  return 0;
}
