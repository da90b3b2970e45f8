// Arbitrary bytes through the frame reassembler and the reply dispatch of an
// unconnected connection (no sockets, no threads). The first input byte picks
// the read sizes, so splits at every place get explored; a few slots are
// reset with counts taken from the input so counted paths run as well.
#include <cstddef>
#include <cstdint>

#include "connection.h"
#include "frame.h"

namespace {

int g_callbacks = 0;
void Callback(unsigned char* frame, int length) {
  // Touch every byte handed out: the sanitizers check it is all valid.
  unsigned sum = 0;
  for (int i = 0; i < length; ++i) sum += frame[i];
  g_callbacks += static_cast<int>(sum & 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static kv::DeviceConnection conn;
  conn.SetCallback(Callback);
  kv::ReplyStore& r = conn.replies();
  r.powerOnOff.Reset(data[1] & 0x1F);
  r.hvMode.Reset(data[1] >> 3);
  r.digitalSet.Reset(data[1] & 0x0F);

  kv::FrameReassembler reassembler;
  const std::size_t step = static_cast<std::size_t>(data[0]) + 1;
  const kv::FrameReassembler::Sink sink = [](const kv::FrameView& f) { conn.DispatchFrame(f.data, f.size); };
  for (std::size_t at = 2; at < size; at += step) {
    const std::size_t n = at + step <= size ? step : size - at;
    reassembler.Feed(data + at, n, sink);
  }
  // The raw bytes as one frame as well, whatever they hold.
  conn.DispatchFrame(data + 2, size - 2);
  return 0;
}
