// Relay cards: states (0x26) and switching (0x14; relay 255 = all 32).
#include "handlers.h"
#include "handlers_cards.h"

namespace rackemu {
namespace {

// Answers two commands from the relay bytes the model keeps per slot: one lists them for the slots
// with a relay card, the other sets them to 0 or 1 in the slots a bit mask names. A switch request
// is checked in full before the first write, so a refused one leaves the relays as they were.
constexpr std::uint8_t kCmdSwitch = 0x14, kCmdStatus = 0x26;
constexpr std::uint8_t kAllRelays = 255;

void HandleStatus(RackModel& m, const kv::FrameView&, std::vector<Bytes>& replies) {
  const std::vector<int> cards = SlotsWith(m, kCardRelay);
  kv::FrameBuilder b(kCmdStatus);
  b.U8(static_cast<std::uint8_t>(cards.size()));
  for (int s : cards) {
    const auto& relays = m.relay.slots[static_cast<std::size_t>(s)];
    b.U8(static_cast<std::uint8_t>(s)).Append(relays.data(), relays.size());
  }
  replies.push_back(b.Finish());
}

// Reply: the three request bytes, then the u32 result (0 = done).
void HandleSwitch(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  PayloadReader in(req);
  const std::uint8_t mask = in.U8(), relay = in.U8(), state = in.U8();
  // Relay 0 has to fail here, because the write below indexes relay - 1.
  bool ok = in.ok() && mask != 0 && (relay == kAllRelays || (relay >= 1 && relay <= 32));
  // Stops at the first addressed slot without a relay card: mask 0x05 with a card only in slot 0
  // fails at slot 2, and slot 0 isn't switched either.
  for (int s = 0; ok && s < kSlots; ++s)
    if ((mask >> s) & 1) ok = m.SlotHas(s, kCardRelay);
  if (ok) {
    for (int s = 0; s < kSlots; ++s) {
      if (!((mask >> s) & 1)) continue;
      auto& relays = m.relay.slots[static_cast<std::size_t>(s)];
      if (relay == kAllRelays)
        relays.fill(state ? 1 : 0);
      else
        relays[relay - 1u] = state ? 1 : 0;
    }
  }
  replies.push_back(kv::FrameBuilder(kCmdSwitch)
                        .U8(mask)
                        .U8(relay)
                        .U8(state)
                        .U32(ok ? 0 : m.relay.badResult)
                        .Finish());
}

}  // namespace

void RegisterRelayHandlers(HandlerTable& table) {
  table.Set(kCmdStatus, HandleStatus);
  table.Set(kCmdSwitch, HandleSwitch);
}

}  // namespace rackemu
