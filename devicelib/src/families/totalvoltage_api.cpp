// Total-voltage card commands: configure (0x71), read values (0x72), read
// configuration (0x73), switch (0x74). Out is written only when the reply
// came, so a caller's preset -1 values show a failure.
#include "digital_protocol.h"
#include <kvdevice.h>
#include "request.h"
#include "totalvoltage_protocol.h"

using kv::RecordSlot;
using kv::ReplyStore;

namespace {

// The slots keep the reply payload; Read turns it into the caller's record.
template <class Record, class Read>
int RequestToltalVol(unsigned int socket, const kv::Bytes& frame, RecordSlot ReplyStore::*slot,
                     Record* out, Read read) {
  std::uint8_t reply[sizeof(Record)];
  const int rc = kv::RequestRecord(socket, frame, slot, reply);
  if (rc == 0 && out != nullptr) *out = read(reply);
  return rc;
}

}  // namespace

int SetToltalVolConfig(const ToltalVolConfig* config, ToltalVolResult* out, unsigned int socket) {
  if (config == nullptr) return kv::kBadArgument;
  return RequestToltalVol(socket, kv::BuildToltalVolConfigFrame(*config),
                          &ReplyStore::totalVolConfigSet, out, kv::ReadToltalVolResult);
}

int GetToltalVolInfoQuery(unsigned char slot, ToltalVolInfo* out, unsigned int socket) {
  return RequestToltalVol(socket, kv::BuildToltalVolInfoFrame(slot), &ReplyStore::totalVolInfo, out,
                          kv::ReadToltalVolInfo);
}

int GetToltalVolConfigQuery(ToltalVolConfig* out, unsigned int socket) {
  return RequestToltalVol(socket, kv::BuildQuery(kv::cmd::kToltalVolConfigRead),
                          &ReplyStore::totalVolConfigRead, out, kv::ReadToltalVolConfig);
}

int SetToltalVolSwitch(const ToltalVolSwitchParams* params, ToltalVolResult* out,
                       unsigned int socket) {
  if (params == nullptr) return kv::kBadArgument;
  return RequestToltalVol(socket, kv::BuildToltalVolSwitchFrame(*params),
                          &ReplyStore::totalVolSwitch, out, kv::ReadToltalVolResult);
}
