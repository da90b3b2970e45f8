// Exported high-voltage power-card functions (commands 0x90..0x9B).
#include "highvoltage_protocol.h"
#include <kvdevice.h>
#include "request.h"

using R = kv::ReplyStore;
using kv::hv::Request;

namespace {

// Refusals made before anything is sent; the code differs by function, so callers must read it per
// function.
constexpr int kRefused = -3;
constexpr int kEnableRefused = -4;
constexpr int kNoParams = -4;

// Common end of the mode and on/off settings. A non-zero built is a refusal and goes straight back
// without sending. Otherwise r.expected, the number of channels the masks picked, goes along with
// both the request and the evaluation of its result, so it must come from the same build as
// r.frame.
int Counted(int built, const Request& r, kv::ChannelResultSlot R::*slot, HightPreChannelResults* out,
            unsigned int socket) {
  if (built) return built;
  return kv::power::CountedResult(kv::RequestCounted(socket, r.frame, slot, r.expected, out), r.expected);
}

}  // namespace

int SetConstVolModeFormat(const ConstVolModeFormat* f, HightPreChannelResults* out, unsigned int socket) {
  // For a null f the request stays unbuilt, which is harmless because Counted returns the refusal
  // before it looks at r.
  Request r;
  return Counted(f ? kv::hv::BuildConstVolMode(*f, r) : kRefused, r, &R::hvMode, out, socket);
}

int SetConstCurModeFormat(const ConstCurModeFormat* f, HightPreChannelResults* out, unsigned int socket) {
  Request r;
  // Uses the same slot as the constant-voltage call, since both modes go out under one command.
  return Counted(f ? kv::hv::BuildConstCurMode(*f, r) : kRefused, r, &R::hvMode, out, socket);
}

int SetHightPrePowerCardOnOffStatus_tcp(const HightPreSwitchStatus* s, HightPreChannelResults* out,
                                        unsigned int socket) {
  Request r;
  return Counted(s ? kv::hv::BuildSwitch(kv::hv::kCmdOnOff, *s, kRefused, r) : kRefused, r, &R::hvOnOff, out,
                 socket);
}

int SetHightPrePowerCardEnableDisableStatus(const HightPreSwitchStatus* s, unsigned int socket) {
  Request r;
  // The same builder as for on/off, but with another command and its own refusal code.
  const int built = s ? kv::hv::BuildSwitch(kv::hv::kCmdEnable, *s, kEnableRefused, r) : kEnableRefused;
  if (built) return built;
  // The answer is awaited as a single value and not per channel, so r.expected plays no part here.
  return kv::Request(socket, r.frame, &R::enable);
}

int GetHightPrePowerCardFormatConfigInfo(HightPreChannelFormat* out, unsigned int socket) {
  // The item limit travels with out, so the caller's array should have room for kMaxFormatItems
  // records.
  return kv::RequestList(socket, kv::BuildQuery(kv::hv::kCmdFormatRead), &R::hvFormatRead, out,
                         kv::hv::kMaxFormatItems);
}

int GetHightPrePowerCardOnOffStatusInfo(uint8_t* out, unsigned int socket) {
  // This and the next three readers send a query without arguments and wait on a slot of their
  // own, so a reply to one does not land in another's slot.
  return kv::RequestRecord(socket, kv::BuildQuery(kv::hv::kCmdOnOffRead), &R::hvOnOffRead, out);
}

int GetHightPrePowerCardEnableDisableStatusInfo(uint8_t* out, unsigned int socket) {
  return kv::RequestRecord(socket, kv::BuildQuery(kv::hv::kCmdEnableRead), &R::hvEnableRead, out);
}

int GetHightPrePowerCardMonitorInfo(HightPreMonitorInfo* out, unsigned int socket) {
  return kv::RequestRecord(socket, kv::BuildQuery(kv::hv::kCmdMonitor), &R::hvMonitor, out);
}

int GetHightPrePowerCardWarningInfo(HightPreWarningInfo* out, unsigned int socket) {
  return kv::RequestRecord(socket, kv::BuildQuery(kv::hv::kCmdWarning), &R::hvWarning, out);
}

int CurCalibrationHightPreFomratInfo(const uint8_t* params, HightPreCalibrationResult* out, unsigned int socket) {
  // Only null can be detected; the caller must supply at least kCurCalibrationBytes readable
  // bytes, as the builder copies that many.
  if (!params) return kNoParams;
  return kv::RequestRecord(socket,
                           kv::hv::BuildCalibrationFrame(kv::hv::kCmdCurCalibration, params,
                                                         kv::hv::kCurCalibrationBytes),
                           &R::hvCurCalibration, out);
}

int VolCalibrationHightPreFomratInfo(const uint8_t* params, HightPreCalibrationResult* out, unsigned int socket) {
  // The same rule as for the current calibration, with kVolCalibrationBytes as the length.
  if (!params) return kNoParams;
  return kv::RequestRecord(socket,
                           kv::hv::BuildCalibrationFrame(kv::hv::kCmdVolCalibration, params,
                                                         kv::hv::kVolCalibrationBytes),
                           &R::hvVolCalibration, out);
}

int CalibrationHightPreFomratInfo(int arg, HightPreCalibrationInfo* out, unsigned int socket) {
  // Only the low byte of arg reaches the card, so 257 asks for the same as 1.
  return kv::RequestList(socket, kv::hv::BuildCalibrationReadFrame(arg), &R::hvCalibration, out,
                         kv::hv::kMaxCalibrationItems);
}
