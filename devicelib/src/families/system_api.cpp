// Exported system commands: versions, CAN and network configuration, card
// serial numbers, screen capture, radio use.
#include <cstring>

#include <kvdevice.h>
#include "request.h"
#include "system_protocol.h"

using R = kv::ReplyStore;

int GetBatteryVersionInfo(BatteryVersionInfo* out, unsigned int socket) {
  return kv::RequestRecord(socket, kv::BuildQuery(kv::sys::kCmdVersion), &R::version, out);
}

int QueryCardVersionInfo(BatteryVersionInfo* /*unused*/, unsigned int socket) {
  // Clears the slot that GetBatteryVersionInfo also uses, so a version kept from an earlier query
  // is not taken for the answer to this one.
  return kv::SendOnly(socket, kv::BuildQuery(kv::sys::kCmdVersion),
                      [](kv::DeviceConnection& c) { c.replies().version.Reset(); });
}

int SetBatterySystemFormat(uint8_t withMaskAndGateway, const SystemFormatConfig* config,
                           unsigned int socket) {
  if (!config) return kv::sys::kBadAddress;
  kv::Bytes frame;
  const int rc = kv::sys::BuildSystemConfigFrame(*config, withMaskAndGateway != 0, frame);
  // The frame is filled only when the texts parse, so a bad address returns here with nothing
  // sent.
  if (rc) return rc;
  return kv::Request(socket, frame, &R::systemConfigSet);
}

int SetSystemConfig(const SystemConfigParam* param, unsigned int socket) {
  if (!param) return kv::sys::kBadAddress;
  SystemFormatConfig config;
  kv::Bytes frame;
  int rc = kv::sys::ConfigFromParam(*param, config);
  // ConfigFromParam checks only that the text is terminated; the split into four parts is checked
  // here, so "1.2.3" passes the first step and fails this one. Mask and gateway stay out because
  // the param fills only the address.
  if (rc == 0) rc = kv::sys::BuildSystemConfigFrame(config, false, frame);
  if (rc) return rc;
  return kv::SendOnly(socket, frame, [](kv::DeviceConnection& c) { c.replies().systemConfigSet.Reset(); });
}

int ScreenCapture(char* out, unsigned int socket) {
  char name[kv::sys::kScreenCaptureName];
  const int rc = kv::RequestRecord(socket, kv::BuildQuery(kv::sys::kCmdScreenCapture), &R::screenCapture, name);
  if (rc == 0 && out) {
    // The caller uses it as a file name: never hand out an unterminated text.
    name[sizeof(name) - 1] = '\0';
    // All 40 bytes are copied, whatever the length of the text, so out needs room for 40. On
    // failure it is left untouched.
    std::memcpy(out, name, sizeof(name));
  }
  return rc;
}

int SetUseRadio(uint8_t value, uint8_t* result, unsigned int socket) {
  std::int32_t stored = 0;
  const int rc = kv::Request(socket, kv::sys::BuildRadioFrame(value), &R::radio, &stored);
  // Folds the stored reply to 0 or 1, so a reply of 5 reads as 1.
  if (rc == 0 && result) *result = static_cast<uint8_t>(stored ? 1 : 0);
  return rc;
}

KV_API int GetBatterySystemFormat(SystemInfo* out, unsigned int socket) {
  return kv::RequestRecord(socket, kv::BuildQuery(kv::sys::kCmdSystemConfigRead), &R::systemConfigRead, out);
}

KV_API int SendCardSNtoARM(CardSN* cards, int count, CardSNret* results, unsigned int socket) {
  int result = 0;
  // Null cards or a count of zero or less sends nothing and returns 0.
  for (int i = 0; cards && i < count; ++i) {
    const CardSN& card = cards[i];
    // Preset for the reply slot, made of this card's slot number and 0xFF, in place of what the
    // previous card's reply left there.
    const std::uint8_t init[2] = {card.slot, 0xFF};
    CardSNret* slotOut = results ? &results[i] : nullptr;
    const int rc = kv::Transact(
        socket, kv::sys::BuildCardSnFrame(card), kv::SlotOf(&R::cardSn),
        [&](kv::RecordSlot& s) { s.ResetWith(init, sizeof(init)); },
        [&](kv::RecordSlot& s) { return s.Wait(slotOut); });
    // Without a working connection the remaining cards cannot succeed either, so the loop stops.
    // Any other negative code is remembered and the next card is still sent: if only the second of
    // three fails, its code is returned.
    if (rc == kv::kNotConnected || rc == kv::kSendFailed) return rc;
    if (rc < 0) result = rc;
  }
  return result;
}
