// Analog-card commands: total voltage (0x28), its switch (0x29), channel
// configuration (0x2A), channel switches (0x2B), configuration read (0x2C),
// input read-back (0x1F), calibration values (0x70).
#include "analog_protocol.h"
#include "digital_api.h"
#include "digital_protocol.h"
#include <kvdevice.h>
#include "request.h"

using kv::ReplyStore;

int SetAnalyTotalVoltage(int n, const AnalySlotValue* items, SlotResult* out,
                         unsigned int socket) {
  kv::Bytes frame;
  if (const int rc = kv::BuildAnalyTotalVoltageFrame(n, items, frame)) return rc;
  return kv::RequestSlotResults(socket, frame, &ReplyStore::analogTotalVoltage, n, out);
}

int SetAnalyVoltageSwitch(int n, const AnalySlotValue* items, SlotResult* out,
                          unsigned int socket) {
  kv::Bytes frame;
  if (const int rc = kv::BuildAnalyVoltageSwitchFrame(n, items, frame)) return rc;
  return kv::RequestSlotResults(socket, frame, &ReplyStore::analogVoltageSwitch, n, out);
}

int SetAnalyChannelFarmatConfig(int n, const AnalyCardConfig* items, SlotResult* out,
                                unsigned int socket) {
  kv::Bytes frame;
  if (const int rc = kv::BuildAnalyChannelConfigFrame(n, items, frame)) return rc;
  return kv::RequestSlotResults(socket, frame, &ReplyStore::analogChannelConfig, n, out);
}

int SetAnalyChannelSwitch(int n, const AnalyChannelSwitch* items, SlotResult* out,
                          unsigned int socket) {
  kv::Bytes frame;
  if (const int rc = kv::BuildAnalyChannelSwitchFrame(n, items, frame)) return rc;
  return kv::RequestSlotResults(socket, frame, &ReplyStore::analogChannelSwitch, n, out);
}

int QueryAnalyConfigStatus(AnalyCardConfig* out, unsigned int socket) {
  return kv::RequestList(socket, kv::BuildQuery(kv::cmd::kAnalyConfigRead),
                         &ReplyStore::analogConfigRead, out, kv::kMaxSlots);
}

int ReadAnalyCardInputInfo(AnalyInputInfo* out, unsigned int socket) {
  // The slot is ready only for a reply with records and yields 0 when none
  // came; to the caller that is no reply, not an empty success.
  const int n = kv::RequestList(socket, kv::BuildQuery(kv::cmd::kAnalyInput),
                                &ReplyStore::analogInput, out, kv::kMaxSlots);
  return n == 0 ? kv::kNoReply : n;
}

int SetAnalyCardKBValue(const AnalyCardKBValue* item, unsigned int socket) {
  if (item == nullptr) return kv::kBadArgument;
  return kv::Request(socket, kv::BuildAnalyKBFrame(*item), &ReplyStore::analogKb);
}
