// Resistance-card commands: states (0x25), channel settings (0x12, three
// entry points), table file names (0x40) and table file upload (0x41).
#include <string>
#include <vector>

#include "digital_protocol.h"
#include <kvdevice.h>
#include "request.h"
#include "resistance_protocol.h"

using kv::ReplyStore;

namespace {

// Sends a channel-settings frame without waiting; the reply still fills the
// slot.
int SendResistanceSet(unsigned int socket, const kv::Bytes& frame) {
  // The slot is the one SetResistanceStatusInfo waits on, so all three ways of setting channels
  // share it.
  return kv::SendOnly(socket, frame, [](kv::DeviceConnection& c) { c.replies().resistanceSet.Reset(); });
}

}  // namespace

int GetResistanceStatusInfo(ResistanceSlotStatus* out, unsigned int socket) {
  // The buffer behind out must hold kMaxSlots records.
  return kv::RequestList(socket, kv::BuildQuery(kv::cmd::kResistanceStatus),
                         &ReplyStore::resistanceRead, out, kv::kMaxSlots);
}

int SetResistanceStatusInfo(int slot, int count, const ResistanceChannelInfo* items,
                            ResistanceSetResult* out, unsigned int socket) {
  kv::Bytes frame;
  // A bad count or missing items end the call before anything is sent.
  if (const int rc = kv::BuildResistanceSetFrame(slot, count, items, frame)) return rc;
  // A frame without items gets no awaited reply: its byte count is the result.
  if (count == 0) return SendResistanceSet(socket, frame);
  // The reply is taken as raw bytes and decoded field by field afterwards, so the caller's struct
  // is not filled straight from the wire.
  std::uint8_t reply[sizeof(ResistanceSetResult)];
  const int rc = kv::RequestRecord(socket, frame, &ReplyStore::resistanceSet, reply);
  // The result pointer is optional, and it is written only after a successful reply.
  if (rc == 0 && out != nullptr) *out = kv::ReadResistanceSetResult(reply);
  return rc;
}

int SetResistanceSingle(int slot, int channel, unsigned char mode, int value,
                        unsigned int socket) {
  ResistanceChannelInfo item;
  // Channels are 1-based for the caller and 0-based on the wire, so channel 1 becomes 0. The slot
  // is shifted the same way below.
  item.channel = static_cast<std::uint8_t>(channel - 1);
  item.mode = mode;
  item.value = value;
  kv::Bytes frame;
  // The return code can be ignored, since a count of 1 with a valid item pointer passes every
  // check in the builder.
  kv::BuildResistanceSetFrame(slot - 1, 1, &item, frame);
  return SendResistanceSet(socket, frame);
}

int SetResistanceMul(int slot, std::string list, unsigned int socket) {
  std::vector<ResistanceChannelInfo> items;
  // Parsing comes first, so a malformed entry anywhere in the list means that no channel is set.
  if (const int rc = kv::ParseResistanceList(list, items)) return rc;
  kv::Bytes frame;
  if (const int rc = kv::BuildResistanceSetFrame(slot - 1, static_cast<int>(items.size()),
                                                 items.data(), frame))
    return rc;
  return SendResistanceSet(socket, frame);
}

int GetResisConfigFileName(char* out, unsigned int socket) {
  // At most kMaxResisFileNames names are requested into out, which must have room for them.
  return kv::RequestList(socket, kv::BuildQuery(kv::cmd::kResisFileNames),
                         &ReplyStore::resistanceFileNames, out, kv::kMaxResisFileNames);
}

int ImportResisConfigFileInfo(const ResisFilePacket* packet, unsigned int socket) {
  if (packet == nullptr) return kv::kBadArgument;
  kv::Bytes frame;
  // Refuses a packet whose stated lengths exceed its own fields, before a byte is sent.
  if (const int rc = kv::BuildResisImportFrame(*packet, frame)) return rc;
  return kv::Request(socket, frame, &ReplyStore::fileUpload);
}
