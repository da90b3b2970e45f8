// Total-voltage cards: configure (0x71), read values (0x72), read
// configuration (0x73), switch the output (0x74).
#include "handlers.h"
#include "handlers_cards.h"

namespace rackemu {
namespace {

// Configures, switches and reads back total-voltage cards, with one record per slot in the model.
// Configuring stores the voltage and both limits but leaves the output switch alone, so a card
// that is already on shows its new voltage at the next value read. The configuration read takes no
// slot from the request: it follows the slot configured last.
constexpr std::uint8_t kCmdConfig = 0x71, kCmdInfo = 0x72, kCmdConfigRead = 0x73,
                       kCmdSwitch = 0x74;
constexpr std::uint8_t kStateFault = 1;

void HandleConfig(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  PayloadReader in(req);
  const std::uint8_t slot = in.U8();
  const std::uint32_t volts = in.U32(), ovp = in.U32(), ocp = in.U32();
  std::uint32_t result = m.SlotHas(slot, kCardTotalVoltage) ? 0 : kNoSuchCard;
  // The card check comes first, so a short request to a wrong slot still reports kNoSuchCard. A
  // voltage equal to ovp passes; 500 against an ovp of 400 is refused, and the stored settings
  // stay as they were.
  if (result == 0 && (!in.ok() || volts > ovp)) result = kBadSetting;
  if (result == 0) {
    TotalVoltageCard& c = m.totalVoltage.slots[slot];
    c.configured = true;
    c.totalVoltage = volts;
    c.ovp = ovp;
    c.ocp = ocp;
    // Set only on success, so a refused request doesn't change which slot the configuration read
    // reports.
    m.totalVoltage.lastConfigured = slot;
  }
  replies.push_back(SlotResultFrame(kCmdConfig, slot, result));
}

// Reply: slot, voltage, current, vsense, state. The output shows its
// voltage only while on; the sense line reads what the output drives.
void HandleInfo(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  PayloadReader in(req);
  const std::uint8_t slot = in.U8();
  kv::FrameBuilder b(kCmdInfo);
  if (!in.ok() || !m.SlotHas(slot, kCardTotalVoltage)) {
    // Same 14-byte layout as the normal reply, with the readings zeroed and the fault state in the
    // last byte.
    b.U8(slot).U32(0).U32(0).U32(0).U8(kStateFault);
  } else {
    const TotalVoltageCard& c = m.totalVoltage.slots[slot];
    const std::uint32_t v = c.on ? c.totalVoltage : 0;
    b.U8(slot).U32(v).U32(c.on ? c.current : 0).U32(v).U8(c.state);
  }
  replies.push_back(b.Finish());
}

void HandleConfigRead(RackModel& m, const kv::FrameView&, std::vector<Bytes>& replies) {
  int slot = m.totalVoltage.lastConfigured;
  // Negative means that no card has been configured yet. The first card found stands in, or slot 0
  // when there is none, which keeps the index below valid.
  if (slot < 0) {
    const std::vector<int> cards = SlotsWith(m, kCardTotalVoltage);
    slot = cards.empty() ? 0 : cards.front();
  }
  const TotalVoltageCard& c = m.totalVoltage.slots[static_cast<std::size_t>(slot)];
  replies.push_back(kv::FrameBuilder(kCmdConfigRead)
                        .U8(static_cast<std::uint8_t>(slot))
                        .U32(c.totalVoltage)
                        .U32(c.ovp)
                        .U32(c.ocp)
                        .Finish());
}

void HandleSwitch(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  PayloadReader in(req);
  const std::uint8_t slot = in.U8(), on = in.U8();
  std::uint32_t result = m.SlotHas(slot, kCardTotalVoltage) ? 0 : kNoSuchCard;
  if (result == 0 && !in.ok()) result = kBadSetting;
  // Any nonzero byte switches on. The slot is a valid index here because result is 0 only if
  // SlotHas accepted it.
  if (result == 0) m.totalVoltage.slots[slot].on = on != 0;
  replies.push_back(SlotResultFrame(kCmdSwitch, slot, result));
}

}  // namespace

void RegisterTotalVoltageHandlers(HandlerTable& table) {
  table.Set(kCmdConfig, HandleConfig);
  table.Set(kCmdInfo, HandleInfo);
  table.Set(kCmdConfigRead, HandleConfigRead);
  table.Set(kCmdSwitch, HandleSwitch);
}

}  // namespace rackemu
