// High-voltage power cards (three channels per slot): modes (0x90), on/off
// (0x94), enable (0x96), read-back (0x92, 0x95, 0x97), monitoring (0x93),
// warnings (0x98) and calibration (0x99, 0x9A, 0x9B).
#include "handlers.h"
#include "handlers_cards.h"

namespace rackemu {
namespace {

constexpr int kChannels = 3;

bool IsHvSlot(const RackModel& m, int slot) { return m.SlotHas(slot, kCardHighVoltage); }

HighVoltageChannel& Channel(RackModel& m, int slot, int ch) {
  return m.highVoltage.slots[static_cast<std::size_t>(slot)][static_cast<std::size_t>(ch)];
}

// Selection bytes: slot in the high nibble, bits 0..2 for channels 1..3.
template <class F>
void ForEachSelected(const std::uint8_t* sel, F&& f) {
  for (int i = 0; i < 8; ++i) {
    const int slot = sel[i] >> 4;
    if (slot >= kSlots) continue;
    for (int k = 0; k < kChannels; ++k)
      if (sel[i] & (1u << k)) f(i, slot, k);
  }
}

// 0x90: one reply per slot naming its channels, one result.
void HandleMode(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  if (req.Length() < 36) return;
  const std::uint8_t* p = req.Payload();
  std::array<std::uint8_t, kSlots> taken{};
  ForEachSelected(p + 1, [&](int, int slot, int k) {
    taken[static_cast<std::size_t>(slot)] |= static_cast<std::uint8_t>(1u << k);
    if (!IsHvSlot(m, slot)) return;
    HighVoltageChannel& c = Channel(m, slot, k);
    c.mode = p[9];
    c.voltage10 = kv::ReadU32(p + 10);
    c.current10 = kv::ReadU32(p + 14);
    c.third10 = kv::ReadU32(p + 18);
    c.second10 = kv::ReadU32(p + 22);
    c.flagTwo = p[34];
    c.flagOne = p[35];
  });
  ReplySlotResults(req, replies, taken, [&](int slot) { return IsHvSlot(m, slot); }, m.highVoltage.modeResult);
}

// 0x94: selection bytes, then value bytes; one reply per channel.
void HandleOnOff(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  if (req.Length() < 16) return;
  const std::uint8_t* p = req.Payload();
  ForEachSelected(p, [&](int i, int slot, int k) {
    std::uint8_t result = kResultWrongCard;
    if (IsHvSlot(m, slot)) {
      Channel(m, slot, k).on = (p[8 + i] >> k) & 1;
      result = m.highVoltage.onOffResult;
    }
    Reply(req, replies, {static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(k + 1), 0, result});
  });
}

// 0x96: the 16 request bytes' first 8 back, then the u32 result.
void HandleEnable(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  if (req.Length() < 16) return;
  const std::uint8_t* p = req.Payload();
  ForEachSelected(p, [&](int i, int slot, int k) {
    if (IsHvSlot(m, slot)) Channel(m, slot, k).enabled = (p[8 + i] >> k) & 1;
  });
  replies.push_back(kv::FrameBuilder(req.Command()).Append(p, 8).U32(m.highVoltage.enableResult).Finish());
}

// 0x92: count, then a 29-byte item per configured channel.
void HandleFormatRead(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ReplyCountedList(req, replies, [&](kv::FrameBuilder& b) {
    std::uint8_t n = 0;
    for (int slot = 0; slot < kSlots; ++slot) {
      for (int k = 0; k < kChannels; ++k) {
        const HighVoltageChannel& c = Channel(m, slot, k);
        if (!c.mode) continue;
        b.U8(static_cast<std::uint8_t>(slot)).U8(static_cast<std::uint8_t>(k)).U8(c.mode);
        b.U32(c.voltage10).U32(c.current10).U32(c.third10).U32(c.second10);
        b.U8(c.flagTwo).U8(c.flagOne).Zeros(8);
        ++n;
      }
    }
    return n;
  });
}

template <class Pick>
void ReplyStates(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies, Pick pick) {
  ReplyChannelStates<kChannels>(
      req, replies, [&](int slot, int k) -> const HighVoltageChannel& { return Channel(m, slot, k); }, pick);
}

void HandleOnOffRead(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ReplyStates(m, req, replies, [](const HighVoltageChannel& c) { return c.on; });
}

void HandleEnableRead(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ReplyStates(m, req, replies, [](const HighVoltageChannel& c) { return c.enabled; });
}

// 0x93: eight 41-byte slot elements: slot, present, channel count, then per
// channel an 11-byte block (voltage, current, channel number, enabled, on)
// with one spare byte after the first two blocks' ends.
void HandleMonitor(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  kv::FrameBuilder b(req.Command());
  for (int slot = 0; slot < kSlots; ++slot) {
    const bool present = IsHvSlot(m, slot);
    b.U8(static_cast<std::uint8_t>(slot)).U8(present ? 1 : 0).U8(present ? kChannels : 0);
    for (int k = 0; k < kChannels; ++k) {
      const HighVoltageChannel& c = Channel(m, slot, k);
      b.U32(c.on ? c.voltage10 : 0).U32(c.on ? c.current10 : 0);
      b.U8(static_cast<std::uint8_t>(k + 1)).U8(c.enabled ? 1 : 0).U8(c.on ? 1 : 0);
      if (k == 0) b.Zeros(2);  // bytes 14, 15
      if (k == 1) b.Zeros(2);  // bytes 27, 28
    }
    b.Zeros(1);  // byte 40
  }
  replies.push_back(b.Finish());
}

void HandleWarning(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  const auto& w = m.highVoltage.warnings;
  replies.push_back(kv::BuildFrame(req.Command(), w.data(), w.size()));
}

// 0x99 / 0x9A: the parameters are kept; the reply names the slot of the first
// parameter byte and carries the status at byte 1.
void HandleCalibrationSet(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  const std::uint8_t* p = req.Payload();
  m.highVoltage.lastCalibration.assign(p, p + req.Length());
  const std::uint8_t slot = req.Length() ? p[0] : 0;
  replies.push_back(kv::FrameBuilder(req.Command())
                        .U8(slot)
                        .U8(m.highVoltage.calibrationStatus)
                        .Zeros(2)
                        .U32(static_cast<std::uint32_t>(req.Length()))
                        .Finish());
}

// 0x9B: count, then per slot with entries: slot, k, k × 48 bytes.
void HandleCalibrationRead(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ReplyCountedList(req, replies, [&](kv::FrameBuilder& b) {
    std::uint8_t n = 0;
    for (int slot = 0; slot < kSlots; ++slot) {
      const auto& entries = m.highVoltage.calibration[static_cast<std::size_t>(slot)];
      if (entries.empty()) continue;
      b.U8(static_cast<std::uint8_t>(slot)).U8(static_cast<std::uint8_t>(entries.size()));
      for (const auto& e : entries) b.Append(e.data(), sizeof(e));
      ++n;
    }
    return n;
  });
}

}  // namespace

void RegisterHighVoltageHandlers(HandlerTable& table) {
  table.Set(0x90, HandleMode, ReplyKind::Counted);
  table.Set(0x94, HandleOnOff, ReplyKind::Counted);
  table.Set(0x96, HandleEnable);
  table.Set(0x92, HandleFormatRead);
  table.Set(0x95, HandleOnOffRead);
  table.Set(0x97, HandleEnableRead);
  table.Set(0x93, HandleMonitor);
  table.Set(0x98, HandleWarning);
  table.Set(0x99, HandleCalibrationSet);
  table.Set(0x9A, HandleCalibrationSet);
  table.Set(0x9B, HandleCalibrationRead);
}

}  // namespace rackemu
