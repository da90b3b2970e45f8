// Programmable-load cards: pulse settings (0x60), start/stop (0x61), state
// read (0x62).
#include "handlers.h"

namespace rackemu {
namespace {

constexpr std::uint8_t kResultOk = 0;
constexpr std::uint8_t kResultNoCard = 1;  // an addressed slot holds no load card
constexpr std::uint8_t kKind = 0x0C;

// Walks the eight-byte slot block: byte i carries i in its high nibble, bit 0
// for channel 1 and bit 2 for channel 2. Returns false when an addressed slot
// holds no programmable load card.
template <class F>
bool ForEachAddressed(const RackModel& m, const std::uint8_t* block, F&& f) {
  bool ok = true;
  for (int i = 0; i < 8; ++i) {
    const int slot = block[i] >> 4;
    const bool ch1 = block[i] & 0x01, ch2 = block[i] & 0x04;
    if (slot >= kSlots || (!ch1 && !ch2)) continue;
    if (!m.SlotHas(slot, kCardProgramLoad)) {
      ok = false;
      continue;
    }
    if (ch1) f(slot, 0);
    if (ch2) f(slot, 1);
  }
  return ok;
}

void HandlePulse(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ProgramLoadState& s = m.programLoad;
  ++s.pulseRequests;
  if (req.Length() < 29 || req.size < 34) {
    Reply(req, replies, {kKind, kResultNoCard});
    return;
  }
  const std::uint8_t* p = req.Payload();
  const std::uint8_t* v = p + 9;
  const bool ok = ForEachAddressed(m, p + 1, [&](int slot, int ch) {
    ProgramLoadChannel& c = s.slots[static_cast<std::size_t>(slot)][static_cast<std::size_t>(ch)];
    c.highAmplitude = kv::ReadU32(v);
    c.lowAmplitude = kv::ReadU32(v + 4);
    c.highTime = kv::ReadU32(v + 8);
    c.period = kv::ReadU32(v + 12);
    c.duration = kv::ReadU32(v + 16);
    c.configured = true;
  });
  Reply(req, replies, {kKind, ok ? kResultOk : kResultNoCard});
}

void HandleState(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ProgramLoadState& s = m.programLoad;
  ++s.stateRequests;
  if (req.Length() < 13 || req.size < 18) {
    Reply(req, replies, {kKind, kResultNoCard});
    return;
  }
  const std::uint8_t* p = req.Payload();
  s.lastState = static_cast<std::int32_t>(kv::ReadU32(p + 9));
  const bool run = s.lastState == 1;
  const bool ok = ForEachAddressed(m, p + 1, [&](int slot, int ch) {
    s.slots[static_cast<std::size_t>(slot)][static_cast<std::size_t>(ch)].running = run;
  });
  Reply(req, replies, {kKind, ok ? kResultOk : kResultNoCard});
}

// 0x62: one selection byte (slot in the high nibble, channel bits as in the
// block); the state byte is 1 while a selected channel runs, 0 when none
// does, 0xFF when the slot holds no load card.
void HandleQuery(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  if (req.Length() < 2 || req.size < 7) {
    Reply(req, replies, {kKind, 0xFF});
    return;
  }
  const std::uint8_t sel = req.Payload()[1];
  const int slot = sel >> 4;
  if (!m.SlotHas(slot, kCardProgramLoad)) {
    Reply(req, replies, {kKind, 0xFF});
    return;
  }
  const auto& ch = m.programLoad.slots[static_cast<std::size_t>(slot)];
  const bool any = (sel & 0x05) == 0 ? (ch[0].running || ch[1].running)
                                     : (((sel & 0x01) && ch[0].running) ||
                                        ((sel & 0x04) && ch[1].running));
  Reply(req, replies, {kKind, static_cast<std::uint8_t>(any ? 1 : 0)});
}

}  // namespace

void RegisterProgramLoadHandlers(HandlerTable& table) {
  table.Set(0x60, HandlePulse);
  table.Set(0x61, HandleState);
  table.Set(0x62, HandleQuery);
}

}  // namespace rackemu
