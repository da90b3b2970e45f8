// Power and active-balance cards: modes (0x0C), enable (0x0F), on/off (0x0A),
// power ready (0x11), monitoring (0x09, 0x04), warnings (0x17, 0x18),
// read-back (0x22..0x24) and calibration values (0x84).
#include "handlers.h"
#include "handlers_cards.h"

namespace rackemu {
namespace {

bool IsPowerSlot(const RackModel& m, int slot) {
  return m.SlotHas(slot, kCardPower) || m.SlotHas(slot, kCardActiveBalance);
}

PowerChannel& Channel(RackModel& m, int slot, int ch) {
  return m.power.slots[static_cast<std::size_t>(slot)][static_cast<std::size_t>(ch)];
}

// The eight selection or switch bytes of a request: slot in the high nibble,
// channel A's field in bits 0..1, channel B's in bits 2..3. Calls f(slot,
// channel, field) for every nonzero field.
template <class F>
void ForEachField(const std::uint8_t* bytes, F&& f) {
  for (int i = 0; i < 8; ++i) {
    const int slot = bytes[i] >> 4;
    if (slot >= kSlots) continue;
    if (bytes[i] & 0x03) f(slot, 0, bytes[i] & 0x03);
    if (bytes[i] & 0x0C) f(slot, 1, (bytes[i] >> 2) & 0x03);
  }
}

// 0x0C: one reply per slot, naming the channels it took and one result.
void HandleMode(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  if (req.Length() < 32) return;
  const std::uint8_t* p = req.Payload();
  const std::uint8_t mode = p[9];
  std::array<std::uint8_t, kSlots> taken{};
  ForEachField(p + 1, [&](int slot, int ch, int) {
    taken[static_cast<std::size_t>(slot)] |= static_cast<std::uint8_t>(ch == 0 ? 0x01 : 0x04);
    if (!IsPowerSlot(m, slot)) return;
    PowerChannel& c = Channel(m, slot, ch);
    c.mode = mode;
    for (int i = 0; i < 11; ++i) c.values[static_cast<std::size_t>(i)] = kv::ReadU16(p + 10 + 2 * i);
    if (mode == 1) c.voltage = static_cast<std::uint16_t>(c.values[1] * 10u);
  });
  ReplySlotResults(req, replies, taken, [&](int slot) { return IsPowerSlot(m, slot); }, m.power.modeResult);
}

// 0x0A: one reply per channel: slot, channel 1/2, 0, result.
void HandleOnOff(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  if (req.Length() < 8) return;
  ForEachField(req.Payload(), [&](int slot, int ch, int value) {
    std::uint8_t result = kResultWrongCard;
    if (IsPowerSlot(m, slot)) {
      if (value == 1 || value == 2) Channel(m, slot, ch).on = value == 1;
      result = m.power.onOffResult;
    }
    Reply(req, replies, {static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(ch + 1), 0, result});
  });
}

// 0x0F: the switch bytes back, then the u16 result word.
void HandleEnable(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  if (req.Length() < 8) return;
  ForEachField(req.Payload(), [&](int slot, int ch, int value) {
    if (IsPowerSlot(m, slot) && (value == 1 || value == 2)) Channel(m, slot, ch).enabled = value == 1;
  });
  replies.push_back(kv::FrameBuilder(req.Command()).Append(req.Payload(), 8).U16(m.power.enableResult).Finish());
}

void HandleReady(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  m.power.ready = true;
  Reply(req, replies, {});
}

// 0x09: header, eight 36-byte slot elements, trailer (293 bytes).
void HandleMonitor(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  kv::FrameBuilder b(req.Command());
  for (int slot = 0; slot < kSlots; ++slot) {
    const bool present = IsPowerSlot(m, slot);
    b.U8(static_cast<std::uint8_t>(slot)).U8(present ? 1 : 0);
    for (int ch = 0; ch < 2; ++ch) {
      const PowerChannel& c = Channel(m, slot, ch);
      const bool live = present && c.on;
      b.U8(present ? static_cast<std::uint8_t>(ch + 1) : 0).U16(0).U16(live ? c.voltage : 0).U16(0);
      b.U32(live ? c.sourceCurrent : 0).U32(live ? c.sinkCurrent : 0);
      b.U8(c.enabled ? 1 : 0).U8(c.on ? 1 : 0);
    }
  }
  replies.push_back(b.Finish());
}

// 0x04: eight 7-byte elements (slot, present, mode of channel A, the request
// value).
void HandleMonitorOtp(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  const std::uint32_t value = req.Length() >= 4 ? kv::ReadU32(req.Payload()) : 0;
  m.power.lastOtpValue = value;
  kv::FrameBuilder b(req.Command());
  for (int slot = 0; slot < kSlots; ++slot)
    b.U8(static_cast<std::uint8_t>(slot)).U8(IsPowerSlot(m, slot) ? 1 : 0).U8(Channel(m, slot, 0).mode).U32(value);
  replies.push_back(b.Finish());
}

void HandleWarning(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  replies.push_back(kv::FrameBuilder(req.Command()).U32(m.power.warning).Finish());
}

void HandleWarningClear(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  m.power.warning = 0;
  ++m.power.warningClears;
  Reply(req, replies, {});
}

// 0x22: count, then one 25-byte item per configured channel.
void HandleFormatRead(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ReplyCountedList(req, replies, [&](kv::FrameBuilder& b) {
    std::uint8_t n = 0;
    for (int slot = 0; slot < kSlots; ++slot) {
      for (int ch = 0; ch < 2; ++ch) {
        const PowerChannel& c = Channel(m, slot, ch);
        if (!c.mode) continue;
        b.U8(static_cast<std::uint8_t>(slot)).U8(static_cast<std::uint8_t>(ch)).U8(c.mode);
        for (std::uint16_t v : c.values) b.U16(v);
        ++n;
      }
    }
    return n;
  });
}

template <class Pick>
void ReplyStates(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies, Pick pick) {
  ReplyChannelStates<2>(req, replies, [&](int slot, int ch) -> const PowerChannel& { return Channel(m, slot, ch); },
                        pick);
}

void HandleEnableRead(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ReplyStates(m, req, replies, [](const PowerChannel& c) { return c.enabled; });
}

void HandleOnOffRead(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ReplyStates(m, req, replies, [](const PowerChannel& c) { return c.on; });
}

// 0x84: count, then per slot with entries: slot, 0, k, k × 33 bytes.
void HandleCalibration(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ReplyCountedList(req, replies, [&](kv::FrameBuilder& b) {
    std::uint8_t n = 0;
    for (int slot = 0; slot < kSlots; ++slot) {
      const auto& entries = m.power.calibration[static_cast<std::size_t>(slot)];
      if (entries.empty()) continue;
      b.U8(static_cast<std::uint8_t>(slot)).U8(0).U8(static_cast<std::uint8_t>(entries.size()));
      for (const PowerCalibrationEntry& e : entries) b.U8(e.channel).Append(e.values.data(), sizeof(e.values));
      ++n;
    }
    return n;
  });
}

}  // namespace

void RegisterPowerHandlers(HandlerTable& table) {
  table.Set(0x0C, HandleMode, ReplyKind::Counted);
  table.Set(0x0A, HandleOnOff, ReplyKind::Counted);
  table.Set(0x0F, HandleEnable);
  table.Set(0x11, HandleReady);
  table.Set(0x09, HandleMonitor);
  table.Set(0x04, HandleMonitorOtp);
  table.Set(0x17, HandleWarning);
  table.Set(0x18, HandleWarningClear);
  table.Set(0x22, HandleFormatRead);
  table.Set(0x23, HandleEnableRead);
  table.Set(0x24, HandleOnOffRead);
  table.Set(0x84, HandleCalibration);
}

}  // namespace rackemu
