// Charge-signal card commands: configuration (0x2D), voltage read-back
// switch (0x1D), voltage read-back (0x2E), configuration read (0x2F).
#include "charge_protocol.h"
#include "digital_api.h"
#include "digital_protocol.h"
#include <kvdevice.h>
#include "request.h"

using kv::ReplyStore;

int SetChargeCardFarmat(int n, const ChargeCardFormat* items, SlotResult* out,
                        unsigned int socket) {
  kv::Bytes frame;
  // A nonzero code means the arguments were refused, and it is returned before anything is sent.
  if (const int rc = kv::BuildChargeFormatFrame(n, items, frame)) return rc;
  return kv::RequestSlotResults(socket, frame, &ReplyStore::chargeSet, n, out);
}

// Command 0x1D is 29, whose routing row decodes one payload byte into chargeQuerySwitch. The slot
// waited on here must be the one that row names.
int SetChargeCardQueryVoltageSwitch(unsigned char on, int* out, unsigned int socket) {
  return kv::Request(socket, kv::BuildChargeVoltageSwitchFrame(on), &ReplyStore::chargeQuerySwitch,
                     out);
}

// The function takes no array size; kMaxSlots is the limit passed on, so out needs room for that
// many records.
int QueryChargeCardVoltageInfo(ChargeVoltageInfo* out, unsigned int socket) {
  return kv::RequestList(socket, kv::BuildQuery(kv::cmd::kChargeVoltage),
                         &ReplyStore::chargeVoltage, out, kv::kMaxSlots);
}

int QueryChargeCardConfigFarmatInfo(ChargeCardFormat* out, unsigned int socket) {
  return kv::RequestList(socket, kv::BuildQuery(kv::cmd::kChargeFormatRead),
                         &ReplyStore::chargeConfigRead, out, kv::kMaxSlots);
}
