// Battery simulation: switch per slot and channel (0xC0, one reply per
// channel), simulation file packets (0xC1).
#include "handlers.h"

#include <string>

namespace rackemu {
namespace {

constexpr std::uint8_t kResultOk = 0;
constexpr std::uint8_t kResultRefused = 1;

bool SimulationCard(const RackModel& m, int slot) {
  return m.SlotHas(slot, kCardPower) || m.SlotHas(slot, kCardActiveBalance);
}

// 0xC0: eight selection bytes (slot << 4 plus 1, 2, 4 for channels 1..3),
// eight value bytes (on in the same bits), 40 name bytes. One reply per
// selected channel: slot, channel (1-based), 0, result.
void HandleSwitch(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  if (req.Length() < 56 || req.size < 61) return;
  const std::uint8_t* p = req.Payload();
  const char* name = reinterpret_cast<const char*>(p + 16);
  std::string file(name, 40);
  file.resize(file.find('\0') == std::string::npos ? 40 : file.find('\0'));
  for (int i = 0; i < 8; ++i) {
    const int slot = p[i] >> 4;
    if (slot >= kSlots) continue;
    for (int ch = 0; ch < 3; ++ch) {
      if (!(p[i] & (1 << ch))) continue;
      std::uint8_t result = kResultRefused;
      if (SimulationCard(m, slot)) {
        SimulationChannel& c = m.simulation.slots[static_cast<std::size_t>(slot)][static_cast<std::size_t>(ch)];
        c.on = (p[8 + i] >> ch) & 1;
        c.fileName = file;
        result = kResultOk;
      }
      Reply(req, replies, {static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(ch + 1), 0, result});
    }
  }
}

// 0xC1: u8 N, N name bytes, u16 packetCount, u16 dataLength D, u16
// packetIndex, D data bytes. The reply is one result byte.
void HandleFile(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  const std::size_t len = req.Length();
  const std::uint8_t* p = req.Payload();
  if (len < 1 || req.size != len + 5) {
    Reply(req, replies, {kResultRefused});
    return;
  }
  const std::size_t n = p[0];
  if (len < 1 + n + 6) {
    Reply(req, replies, {kResultRefused});
    return;
  }
  const std::uint16_t count = kv::ReadU16(p + 1 + n);
  const std::uint16_t dataLength = kv::ReadU16(p + 3 + n);
  const std::uint16_t index = kv::ReadU16(p + 5 + n);
  if (len != 1 + n + 6 + dataLength || count == 0 || index >= count) {
    Reply(req, replies, {kResultRefused});
    return;
  }
  SimulationFile& f = m.simulation.files[std::string(reinterpret_cast<const char*>(p + 1), n)];
  if (f.packetCount != count) f = SimulationFile{count, {}};
  f.packets[index].assign(p + 7 + n, p + 7 + n + dataLength);
  Reply(req, replies, {m.simulation.packetResult});
}

}  // namespace

void RegisterSimulationHandlers(HandlerTable& table) {
  table.Set(0xC0, HandleSwitch, ReplyKind::Counted);
  table.Set(0xC1, HandleFile);
}

}  // namespace rackemu
