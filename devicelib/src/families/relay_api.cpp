// Relay-card commands: states (0x26) and switching (0x14).
#include "digital_protocol.h"
#include <kvdevice.h>
#include "relay_protocol.h"
#include "request.h"

using kv::ReplyStore;

int GetRelayStatusInfo(RelaySlotStatus* out, unsigned int socket) {
  // The limit is kMaxSlots records, so out must have room for that many.
  return kv::RequestList(socket, kv::BuildQuery(kv::cmd::kRelayStatus), &ReplyStore::relayRead, out,
                         kv::kMaxSlots);
}

int SetRelayCardFormat(int slotMask, int relay, int state, unsigned int socket) {
  // Arguments are not range-checked; the builder keeps the low byte of each.
  return kv::Request(socket, kv::BuildRelaySwitchFrame(slotMask, relay, state), &ReplyStore::relay);
}

int SetRelayCard(int slotMask, int relay, int state, unsigned int socket) {
  // Sends the same frame as SetRelayCardFormat without waiting, after arranging for the shared
  // relay slot to be reset for the reply.
  return kv::SendOnly(socket, kv::BuildRelaySwitchFrame(slotMask, relay, state),
                      [](kv::DeviceConnection& c) { c.replies().relay.Reset(); });
}
