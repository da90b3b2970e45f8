// Charge-signal cards: configuration (0x2D), voltage read-back switch (0x1D),
// voltage read-back (0x2E), configuration read (0x2F).
#include "handlers.h"
#include "handlers_cards.h"

namespace rackemu {
namespace {

constexpr std::uint8_t kCmdVoltageSwitch = 0x1D, kCmdFormat = 0x2D, kCmdVoltage = 0x2E,
                       kCmdFormatRead = 0x2F;
// Slot, then four groups of enable byte and value: 1 + 2 + 3 + 3 + 3 bytes.
constexpr std::size_t kRecord = 12;

// Each field applies only when its enable byte is 1.
void HandleFormat(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  PayloadReader in(req);
  const std::uint8_t n = in.U8();
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* r = in.Raw(kRecord);
    if (r == nullptr) break;
    const std::uint8_t slot = r[0];
    std::uint32_t result = m.SlotHas(slot, kCardChargeSignal) ? 0 : kNoSuchCard;
    // Checked before any field is stored, so a duty above 100 refuses the whole record, including
    // its other enabled fields. A duty of 150 with enable byte 0 is ignored and the rest still
    // applies.
    if (result == 0 && r[1] == 1 && r[2] > 100) result = kBadSetting;
    if (result == 0) {
      ChargeCard& c = m.charge.slots[slot];
      if (r[1] == 1) c.cpDuty = r[2];
      if (r[3] == 1) c.ccRc = kv::ReadU16(r + 4);
      if (r[6] == 1) c.ccR4 = kv::ReadU16(r + 7);
      if (r[9] == 1) c.cc2R3 = kv::ReadU16(r + 10);
    }
    replies.push_back(SlotResultFrame(kCmdFormat, slot, result));
  }
}

void HandleVoltageSwitch(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  HandleQuerySwitch(m.charge.voltageQueryOpen, req, replies);
}

void HandleVoltage(RackModel& m, const kv::FrameView&, std::vector<Bytes>& replies) {
  std::vector<int> cards;
  // With the read-back closed the list stays empty, and the reply is still sent with a count of 0.
  if (m.charge.voltageQueryOpen) cards = SlotsWith(m, kCardChargeSignal);
  kv::FrameBuilder b(kCmdVoltage);
  b.U8(static_cast<std::uint8_t>(cards.size()));
  for (int s : cards)
    b.U8(static_cast<std::uint8_t>(s)).U32(m.charge.slots[static_cast<std::size_t>(s)].voltage);
  replies.push_back(b.Finish());
}

void HandleFormatRead(RackModel& m, const kv::FrameView&, std::vector<Bytes>& replies) {
  const std::vector<int> cards = SlotsWith(m, kCardChargeSignal);
  kv::FrameBuilder b(kCmdFormatRead);
  b.U8(static_cast<std::uint8_t>(cards.size()));
  for (int s : cards) {
    const ChargeCard& c = m.charge.slots[static_cast<std::size_t>(s)];
    // Enable bytes are written as 1, which gives each card the 12-byte layout HandleFormat reads;
    // changing one layout means changing the other.
    b.U8(static_cast<std::uint8_t>(s)).U8(1).U8(c.cpDuty);
    b.U8(1).U16(c.ccRc).U8(1).U16(c.ccR4).U8(1).U16(c.cc2R3);
  }
  replies.push_back(b.Finish());
}

}  // namespace

void RegisterChargeHandlers(HandlerTable& table) {
  // Only the configuration command answers with one frame per record. The others append one frame
  // however many cards it lists.
  table.Set(kCmdFormat, HandleFormat, ReplyKind::Counted);
  table.Set(kCmdVoltageSwitch, HandleVoltageSwitch);
  table.Set(kCmdVoltage, HandleVoltage);
  table.Set(kCmdFormatRead, HandleFormatRead);
}

}  // namespace rackemu
