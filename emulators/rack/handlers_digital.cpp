// Digital IO cards: output configuration (0x15) and its read (0x27), input
// query switch (0x1C), input monitor (0x16), pin voltage (0xA0).
#include "handlers.h"
#include "handlers_cards.h"

namespace rackemu {
namespace {

constexpr std::uint8_t kCmdFormat = 0x15, kCmdMonitor = 0x16, kCmdInputSwitch = 0x1C,
                       kCmdFormatRead = 0x27, kCmdVoltage = 0xA0;
// Channel u8, voltage u32, frequency u32 and duty u16.
constexpr std::size_t kChannelItem = 11;
// The three bytes that end each 0x27 block carry nothing the library keeps.
constexpr std::uint8_t kBlockFiller = 0xEE;

// One result per record; a record whose channel items run past the payload
// ends the walk.
void HandleFormat(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  PayloadReader in(req);
  const std::uint8_t n = in.U8();
  for (int i = 0; i < n && in.Has(2); ++i) {
    const std::uint8_t slot = in.U8(), count = in.U8();
    // Checks all items of the record at once, so the reads in the loop below cannot fail; a count
    // of 2 needs 22 bytes.
    if (!in.Has(count * kChannelItem)) break;
    std::uint32_t result = m.SlotHas(slot, kCardDigital) ? 0 : kNoSuchCard;
    // A refused record still has its items read, which leaves the reader at the start of the next
    // record.
    if (result == 0 && count > 8) result = kBadSetting;
    for (int c = 0; c < count; ++c) {
      const std::uint8_t channel = in.U8();
      DigitalOutput o;
      o.set = true;
      o.voltage = in.U32();
      o.frequency = in.U32();
      o.duty = in.U16();
      if (channel < 1 || channel > 8) {
        // The first error is kept, so a record for a missing card still answers kNoSuchCard.
        if (result == 0) result = kBadSetting;
        continue;
      }
      // Items are stored as they are read. In a record with channels 1, 9 and 2, channel 1 is
      // stored, 9 sets kBadSetting and 2 is then skipped.
      if (result == 0) m.digital.slots[slot].outputs[channel - 1u] = o;
    }
    replies.push_back(SlotResultFrame(kCmdFormat, slot, result));
  }
}

void HandleFormatRead(RackModel& m, const kv::FrameView&, std::vector<Bytes>& replies) {
  const std::vector<int> cards = SlotsWith(m, kCardDigital);
  kv::FrameBuilder b(kCmdFormatRead);
  b.U8(static_cast<std::uint8_t>(cards.size()));
  for (int s : cards) {
    b.U8(static_cast<std::uint8_t>(s));
    for (int c = 0; c < 8; ++c) {
      const DigitalOutput& o = m.digital.slots[static_cast<std::size_t>(s)].outputs[static_cast<std::size_t>(c)];
      // Channels go out numbered from 1, as HandleFormat expects them. With the slot byte and the
      // filler a block is 1 + 8 × 11 + 3 = 92 bytes.
      b.U8(static_cast<std::uint8_t>(c + 1)).U32(o.voltage).U32(o.frequency).U16(o.duty);
    }
    b.U8(kBlockFiller).U8(kBlockFiller).U8(kBlockFiller);
  }
  replies.push_back(b.Finish());
}

void HandleInputSwitch(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  HandleQuerySwitch(m.digital.inputQueryOpen, req, replies);
}

void HandleMonitor(RackModel& m, const kv::FrameView&, std::vector<Bytes>& replies) {
  std::vector<int> cards;
  // While the query is closed no card is listed, but the reply still goes out with a count of 0.
  if (m.digital.inputQueryOpen) cards = SlotsWith(m, kCardDigital);
  kv::FrameBuilder b(kCmdMonitor);
  b.U8(static_cast<std::uint8_t>(cards.size()));
  for (int s : cards) {
    b.U8(static_cast<std::uint8_t>(s));
    for (const DigitalInput& i : m.digital.slots[static_cast<std::size_t>(s)].inputs)
      b.U32(i.frequency).U16(i.duty);
  }
  replies.push_back(b.Finish());
}

// Points 1..8 are the inputs, 9..16 the outputs (their configured voltage).
// Reply: slot, u32 point, u32 voltage.
void HandleVoltage(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  PayloadReader in(req);
  const std::uint8_t slot = in.U8();
  const std::uint32_t point = in.U32();
  // Stays 0 for a short request, a slot without a digital card or a point outside 1 to 16; the
  // reply has no separate error field.
  std::uint32_t mv = 0;
  if (in.ok() && m.SlotHas(slot, kCardDigital)) {
    const DigitalCard& card = m.digital.slots[slot];
    if (point >= 1 && point <= 8) mv = card.inputs[point - 1].voltage;
    // Point 9 is outputs[0] and point 16 is outputs[7].
    if (point >= 9 && point <= 16) mv = card.outputs[point - 9].voltage;
  }
  // Slot and point are echoed as read, with 0 for a field the request was too short to hold.
  replies.push_back(kv::FrameBuilder(kCmdVoltage).U8(slot).U32(point).U32(mv).Finish());
}

}  // namespace

void RegisterDigitalHandlers(HandlerTable& table) {
  // Counted because HandleFormat appends one result frame per record.
  table.Set(kCmdFormat, HandleFormat, ReplyKind::Counted);
  table.Set(kCmdFormatRead, HandleFormatRead);
  table.Set(kCmdInputSwitch, HandleInputSwitch);
  table.Set(kCmdMonitor, HandleMonitor);
  table.Set(kCmdVoltage, HandleVoltage);
}

}  // namespace rackemu
