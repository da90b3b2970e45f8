// Exported power and active-balance card functions: mode settings,
// switching, monitoring, warnings and read-back.
#include "alarm_state.h"
#include <kvdevice.h>
#include "power_protocol.h"
#include "request.h"

using R = kv::ReplyStore;
using kv::power::Request;

namespace {

// ModeRequest returns this for a null record unless its caller passes another code; it equals the
// refusal most builders give for an empty mask.
constexpr int kRefusedNoRecord = -3;

// Contract of the builders passed in below: 0 means the request is filled, and any other value
// means the request must not be sent.
template <class Record>
using Builder = int (*)(const Record&, Request&);

// Counted 0x0C request of a mode record: noRecord without one, the builder's
// refusal, or the results received.
template <class Record>
int ModeRequest(const Record* f, Builder<Record> build, ChannelResults* out, unsigned int socket,
                int noRecord = kRefusedNoRecord) {
  // The record is dereferenced on the next steps, so a null pointer has to leave here with the
  // caller's chosen code.
  if (!f) return noRecord;
  Request r;
  // A nonzero builder code ends the call before anything is sent, and the caller gets that code
  // unchanged.
  if (const int built = build(*f, r)) return built;
  // The expected count serves twice, for the counted request and as the cap on its result. With 4
  // picked channels a count of 6 is returned as 4, while a negative code passes through as it is.
  return kv::power::CountedResult(kv::RequestCounted(socket, r.frame, &R::powerMode, r.expected, out), r.expected);
}

// Send-only 0x0C of the composites; the replies land in the counted slot.
template <class Record>
int ModeSendOnly(const Record* p, Builder<Record> build, unsigned int socket) {
  // A missing record counts as nothing to do and gives 0 here, while ModeRequest reports it as a
  // refusal.
  if (!p) return 0;
  Request r;
  const int built = build(*p, r);
  // This test must stay ahead of the general one below: kNothingToSend is 1 and would otherwise
  // reach the caller as a nonzero result.
  if (built == kv::power::kNothingToSend) return 0;
  if (built) return built;
  // The powerMode slot is reset with the number of channels this frame picks, so its replies are
  // counted just as they are for ModeRequest.
  return kv::SendOnly(socket, r.frame, [&](kv::DeviceConnection& c) { c.replies().powerMode.Reset(r.expected); });
}

// Shared by the waiting and the send-only enable paths, so both put the same bytes on the wire for
// the same pair mask and value.
Request EnableRequest(std::uint16_t pair, std::uint8_t value) {
  return kv::power::BuildSwitchRequest(kv::power::kCmdEnable, pair, value);
}

Request OnOffRequest(std::uint16_t pair, std::uint8_t value) {
  return kv::power::BuildSwitchRequest(kv::power::kCmdOnOff, pair, value);
}

// The request's expected count is not used: the enable slot takes no channel count, unlike the
// on/off slot.
int Enable(const Request& r, unsigned int socket) { return kv::Request(socket, r.frame, &R::enable); }

// Returns a negative code unchanged, or the number of results received, capped at the number of
// channels picked.
int OnOff(const Request& r, ChannelResults* out, unsigned int socket) {
  return kv::power::CountedResult(kv::RequestCounted(socket, r.frame, &R::powerOnOff, r.expected, out), r.expected);
}

// Only the pair-mask entry points check with this. The record-based ones pass the value on, and
// SwitchBytes keeps its low two bits, so 5 goes out as 1.
bool ValidSwitchValue(std::uint8_t v) { return v == 1 || v == 2; }

}  // namespace

// ---- Mode settings ---------------------------------------------------------

int SetPowerCardFormat(const PowerCardFormat* f, ChannelResults* out, unsigned int socket) {
  return ModeRequest(f, kv::power::BuildPowerCardFormat, out, socket);
}

int SetPowerCardFormat2(const PowerCardFormat2* f, ChannelResults* out, unsigned int socket) {
  return ModeRequest(f, kv::power::BuildPowerCardFormat2, out, socket);
}

int SetSourceModeFormat(const SourceModeFormat* f, ChannelResults* out, unsigned int socket) {
  return ModeRequest(f, kv::power::BuildSourceMode, out, socket);
}

int SetSourceModeFormat2(const SourceModeFormat2* f, ChannelResults* out, unsigned int socket) {
  return ModeRequest(f, kv::power::BuildSourceMode2, out, socket);
}

int SetSinkModeFormat(const SinkModeFormat* f, ChannelResults* out, unsigned int socket) {
  return ModeRequest(f, kv::power::BuildSinkMode, out, socket);
}

int SetSinkModeFormat2(const SinkModeFormat2* f, ChannelResults* out, unsigned int socket) {
  return ModeRequest(f, kv::power::BuildSinkMode2, out, socket);
}

int SetBalanceModeFormat(const BalanceModeFormat* f, ChannelResults* out, unsigned int socket) {
  // The explicit -1 keeps a null record in line with BuildBalanceMode, which also answers -1 for
  // an empty slot or channel mask; the other mode layouts use -3 for both.
  return ModeRequest(f, kv::power::BuildBalanceMode, out, socket, -1);
}

int SetBalanceModeFormat2(const BalanceModeFormat2* f, ChannelResults* out, unsigned int socket) {
  return ModeRequest(f, kv::power::BuildBalanceMode2, out, socket);
}

int SetPowerCard(const PowerCardParam* p, unsigned int socket) {
  // Gives 0 without sending for a null record or a mode that has no layout, but a source or sink
  // record with an empty mask still returns the layout's negative refusal.
  return ModeSendOnly(p, kv::power::BuildPowerCard, socket);
}

int SetBalanceCard(const BalanceCardParam* p, unsigned int socket) {
  return ModeSendOnly(p, kv::power::BuildBalanceCard, socket);
}

// ---- Enable / on-off ---------------------------------------------------------

int SetPowerCardEnableDisableStatus(const PowerCardEnableStatus* s, unsigned int socket) {
  // An empty mask on either side would pick no channel at all, so it is refused together with a
  // null record.
  if (!s || !s->slotMask || !s->channelMask) return -4;
  return Enable(EnableRequest(kv::power::PairMask(s->slotMask, s->channelMask), s->value), socket);
}

int SetPowerCardEnableDisableStatus2(uint16_t pairMask, uint8_t value, unsigned int socket) {
  // The mask is tested before the value, so a call with both wrong returns -4 and not -5.
  if (!pairMask) return -4;
  if (!ValidSwitchValue(value)) return -5;
  return Enable(EnableRequest(pairMask, value), socket);
}

int SetPowerCardOnOffStatus_tcp(const PowerCardOnOffStatus* s, ChannelResults* out, unsigned int socket) {
  // Same test as for enable, but the on/off family refuses with -3.
  if (!s || !s->slotMask || !s->channelMask) return -3;
  return OnOff(OnOffRequest(kv::power::PairMask(s->slotMask, s->channelMask), s->value), out, socket);
}

int SetPowerCardOnOffStatus2_tcp(uint16_t pairMask, uint8_t value, ChannelResults* out, unsigned int socket) {
  if (!pairMask) return -3;
  // The codes sit one step away from the enable variant: here -3 means an empty mask and -4 a bad
  // value, there -4 and -5.
  if (!ValidSwitchValue(value)) return -4;
  return OnOff(OnOffRequest(pairMask, value), out, socket);
}

int SetChannel(const ChannelSwitchParam* p, unsigned int socket) {
  // Operation 1 selects enable and 2 selects on/off. Any other operation, like a null record,
  // returns 0 with nothing sent.
  if (!p || (p->operation != 1 && p->operation != 2)) return 0;
  // The refusal follows the operation, so it matches what the waiting enable (-4) and on/off (-3)
  // functions return for an empty mask.
  if (!p->slotMask || !p->channelMask) return p->operation == 1 ? -4 : -3;
  const std::uint16_t pair = kv::power::PairMask(p->slotMask, p->channelMask);
  if (p->operation == 1) {
    const Request r = EnableRequest(pair, p->value);
    // Reset without a count, since the enable slot is not counted per channel.
    return kv::SendOnly(socket, r.frame, [](kv::DeviceConnection& c) { c.replies().enable.Reset(); });
  }
  const Request r = OnOffRequest(pair, p->value);
  // The on/off slot needs the number of picked channels, which BuildSwitchRequest stored in the
  // request.
  return kv::SendOnly(socket, r.frame, [&](kv::DeviceConnection& c) { c.replies().powerOnOff.Reset(r.expected); });
}

bool PowerReadyOnOffStatus(unsigned int socket) {
  // Only a result of exactly 1 is true; an error code or another status value reads as false.
  return kv::Request(socket, kv::BuildQuery(kv::power::kCmdReady), &R::powerReady) == 1;
}

// ---- Monitoring ----------------------------------------------------------------

int GetPowerCardMonitorInfo(PowerCardMonitorInfo* out, unsigned int socket) {
  return kv::RequestRecord(socket, kv::BuildQuery(kv::power::kCmdMonitor), &R::powerMonitor, out);
}

// First half of a split query: it resets the monitor slot and sends, and GetMonitorData collects
// the record later on the same socket.
int QueryMonitorInfo(int /*unused1*/, int /*unused2*/, unsigned int socket) {
  return kv::SendOnly(socket, kv::BuildQuery(kv::power::kCmdMonitor),
                      [](kv::DeviceConnection& c) { c.replies().powerMonitor.Reset(); });
}

int GetMonitorData(PowerCardMonitorInfo* out, unsigned int socket) {
  // Sends nothing itself, so it depends on an earlier QueryMonitorInfo to have asked for the
  // record.
  return kv::WithConnection(socket, [&](kv::DeviceConnection& c) { return c.replies().powerMonitor.Wait(out); });
}

int GetPowerCardMonitorOTPInfo(PowerCardMonitorOTPInfo* out, uint32_t value, unsigned int socket) {
  return kv::RequestRecord(socket, kv::power::BuildMonitorOtpFrame(value), &R::powerMonitorOtp, out);
}

// ---- Warnings ------------------------------------------------------------------

int GetPowerCardWarningInfo(unsigned int socket) {
  return kv::Transact(
      socket, kv::BuildQuery(kv::power::kCmdWarning), kv::SlotOf(&R::powerWarning),
      [](kv::ValueSlot& s) { s.Reset(); },
      [](kv::ValueSlot& s) {
        // The slot gives -1 when nothing came; so does an all-ones word.
        const int v = s.Wait();
        // The caller therefore sees one no-reply code for both cases and cannot tell an all-ones
        // word from silence.
        return v == -1 ? kv::kNoReply : v;
      });
}

int QueryWarning(unsigned int socket) {
  // Resets the same slot that GetPowerCardWarningInfo and WarningResult wait on, so overlapping
  // use on one connection shares a single reply.
  return kv::SendOnly(socket, kv::BuildQuery(kv::power::kCmdWarning),
                      [](kv::DeviceConnection& c) { c.replies().powerWarning.Reset(); });
}

bool WarningResult(unsigned int socket) {
  // Every nonzero outcome is true, including the -1 that the slot gives when nothing came.
  return kv::WithConnection(socket, [](kv::DeviceConnection& c) { return c.replies().powerWarning.Wait(); }) != 0;
}

bool ExitWarning(unsigned int socket) {
  return kv::Request(socket, kv::BuildQuery(kv::power::kCmdWarningClear), &R::warningClear) == 1;
}

// Same command as ExitWarning, but only sent: no reply slot is named, so the outcome is not
// reported.
int ClearWarning(unsigned int socket) { return kv::Send(socket, kv::BuildQuery(kv::power::kCmdWarningClear)); }

// ---- Read-back -------------------------------------------------------------------

int GetPowerCardFormatConfigInfo(PowerChannelFormat* out, unsigned int socket) {
  // The limit passed along is 16 entries, two channels for each of eight slots, so out must have
  // room for that many.
  return kv::RequestList(socket, kv::BuildQuery(kv::power::kCmdFormatRead), &R::powerFormatRead, out,
                         kv::power::kMaxFormatItems);
}

int GetPowerCardEnableDisableStatusInfo(uint8_t* out, unsigned int socket) {
  return kv::RequestRecord(socket, kv::BuildQuery(kv::power::kCmdEnableRead), &R::powerEnableRead, out);
}

int GetPowerCardOnOffStatusInfo(uint8_t* out, unsigned int socket) {
  return kv::RequestRecord(socket, kv::BuildQuery(kv::power::kCmdOnOffRead), &R::powerOnOffRead, out);
}

int CalibrationFomratInfo(PowerCardCalibrationInfo* out, unsigned int socket) {
  // The buffer behind out must hold kMaxCalibrationItems records, the limit given to the list
  // request.
  return kv::RequestList(socket, kv::BuildQuery(kv::power::kCmdCalibration), &R::powerCalibration, out,
                         kv::power::kMaxCalibrationItems);
}

int PowerCardOnOffAlarmInit(void) {
  // Clears the library's own alarm state only; no socket is involved and the result is 0 every
  // time.
  kv::SetPowerAlarmState(0, 0);
  return 0;
}
