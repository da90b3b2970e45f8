// Exported functions of the error-analysis card (commands 0x30..0x35).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

#include "erranaly_protocol.h"
#include <kvdevice.h>
#include "request.h"

namespace kv {
namespace {

constexpr int kBadArgument = -4;
using E = ErrAnalyReplyStore;

// The result readers hand back the card's byte; their pointer stays as it is.
int WaitValue(std::uint32_t handle, ValueSlot E::*slot) {
  return WithConnection(handle, [&](DeviceConnection& c) { return (c.errReplies().*slot).Wait(); });
}

// The record counterpart of WaitValue: the slot's Wait gets out to fill, and its return value is
// passed on.
int WaitRecord(std::uint32_t handle, RecordSlot E::*slot, std::uint8_t* out) {
  return WithConnection(handle, [&](DeviceConnection& c) { return (c.errReplies().*slot).Wait(out); });
}

// First half of the two-step calls. It hands SendOnly the reset of the slot that the matching
// reader later waits on, so both halves must name the same slot.
template <class Slot>
int SendWithReset(std::uint32_t handle, const Bytes& frame, Slot E::*slot) {
  return SendOnly(handle, frame, [&](DeviceConnection& c) { (c.errReplies().*slot).Reset(); });
}

// Sends the file chunk by chunk, each one waiting for the acknowledgement of the one before.
// Returns 0 once all are acknowledged with 0, -1 for a file problem, a connection or send code, or
// the card's first non-zero acknowledgement byte. An empty file sends nothing and returns 0.
int Upload(const char* path, std::uint32_t handle) {
  if (!path) return -1;
  // Opened at its end so that tellg gives the size; seekg then goes back for the reading.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return -1;
  const std::streamoff size = file.tellg();
  if (size < 0) return -1;
  file.seekg(0);
  // The shared_ptr keeps the connection object alive for the whole upload, even if the registry
  // lets go of it meanwhile.
  std::shared_ptr<DeviceConnection> c = ConnectionRegistry::Instance().Find(handle);
  if (!c) return kNotConnected;
  const auto total = static_cast<std::uint64_t>(size);
  // Exactly 65,536 chunks (163,840,000 bytes) still pass: the last index is 65,535, and the wrap
  // to 0 after it does no harm because sent has reached total.
  if (FirmwareChunkCount(total) > kFirmwareMaxChunks) return kBadArgument;

  // One upload per connection at a time; each chunk's acknowledgement is
  // cleared before the chunk goes out, so neither an error byte nor a late
  // acknowledgement of an earlier upload carries over.
  UploadAckEvent& ack = c->errReplies().uploadAck;
  std::lock_guard<std::mutex> turn(ack.RequestTurn());
  std::vector<std::uint8_t> chunk(kFirmwareChunkSize);
  std::uint64_t sent = 0;
  for (std::uint16_t index = 0; sent < total; ++index) {
    // A file of 6,000 bytes goes out as 2,500, 2,500 and 1,000 bytes.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kFirmwareChunkSize, total - sent));
    // Fails if the file shrank after it was measured; chunks sent before that are not taken back.
    if (!file.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(n))) return -1;
    const Bytes frame = BuildFirmwareFrame(index, chunk.data(), n);
    // Must come before SendFrame: a reset after it could wipe an acknowledgement that has already
    // arrived.
    ack.Reset();
    const int rc = c->SendFrame(frame);
    if (rc < 0) {
      std::printf("sendBuff error , len : %d\r\n", rc);
      return kSendFailed;
    }
    sent += n;
    if (!ack.WaitAck()) {
      // Closed meanwhile (by CloseSocket or by the rack): no acknowledgement
      // can come any more.
      return c->IsConnected() ? kNoReply : kNotConnected;
    }
    // The first non-zero result ends the upload, and the remaining chunks are not sent.
    if (ack.Result() != 0) return ack.Result();
  }
  return 0;
}

}  // namespace
}  // namespace kv

using kv::E;

// The version, status and setting commands each come in two forms: a send function followed by a
// separate reader, or one call that does both. The two forms share one slot, so a send resets what
// an earlier call on that connection may still be waiting for.
int QueryErrAnalyCardVersion(unsigned int socket) {
  return kv::SendWithReset(socket, kv::BuildQuery(kv::kCmdErrAnalyVersion), &E::version);
}

int GetErrAnalyCardVersion(uint8_t* out, unsigned int socket) {
  return kv::WaitRecord(socket, &E::version, out);
}

int GetErrAnalyCardVersionInfo(uint8_t* out, unsigned int socket) {
  // Sends and waits in one call, on the slot that the query and reader pair above uses.
  return kv::RequestRecord(socket, kv::BuildQuery(kv::kCmdErrAnalyVersion), &E::version, out);
}

int QueryErrAnalyCardStatus(unsigned int socket) {
  return kv::SendWithReset(socket, kv::BuildQuery(kv::kCmdErrAnalyStatus), &E::status);
}

int GetErrAnalyCardStatus(uint8_t* out, unsigned int socket) {
  return kv::WaitRecord(socket, &E::status, out);
}

int GetErrAnalyCardStatusInfo(uint8_t* out, unsigned int socket) {
  return kv::RequestRecord(socket, kv::BuildQuery(kv::kCmdErrAnalyStatus), &E::status, out);
}

int SetErrAnalyCardStatus(uint8_t openGnd, uint16_t openMask, uint16_t plugMask, uint8_t vsenseGnd,
                          uint16_t vsenseMask, unsigned int socket) {
  ErrAnalyCardStatusParams p;
  p.openGnd = openGnd;
  p.openMask = openMask;
  p.plugMask = plugMask;
  p.vsenseGnd = vsenseGnd;
  p.vsenseMask = vsenseMask;
  // Packs the loose arguments into the struct so that this form and SetErrAnalyCardStatus2 build
  // their frames through the same function.
  return kv::SendWithReset(socket, kv::BuildErrAnalySetStatus(p), &E::statusSet);
}

int GetErrAnalyCardSetStatusResult(uint8_t* /*result*/, unsigned int socket) {
  return kv::WaitValue(socket, &E::statusSet);
}

int SetErrAnalyCardStatus2(ErrAnalyCardStatusParams params, uint8_t* /*result*/, unsigned int socket) {
  return kv::Request(socket, kv::BuildErrAnalySetStatus(params), &E::statusSet);
}

int SetErrAnalyCardFormatIpConfig(const uint8_t* ip, unsigned int socket) {
  // Checked here because the builder reads four bytes from ip without a test of its own.
  if (!ip) return kv::kBadArgument;
  return kv::SendWithReset(socket, kv::BuildErrAnalyIp(ip), &E::ipSet);
}

int GetErrAnalyCardFormatIpConfigResult(uint8_t* /*result*/, unsigned int socket) {
  return kv::WaitValue(socket, &E::ipSet);
}

int SetErrAnalyCardFormatIp(const uint8_t* ip, uint8_t* /*result*/, unsigned int socket) {
  if (!ip) return kv::kBadArgument;
  return kv::Request(socket, kv::BuildErrAnalyIp(ip), &E::ipSet);
}

int SetErrAnalyCardFormatCanConfig(uint8_t setting, uint32_t value, unsigned int socket) {
  return kv::SendWithReset(socket, kv::BuildErrAnalyCan(setting, value), &E::canSet);
}

int GetErrAnalyCardFormatCanConfigResult(uint8_t* /*result*/, unsigned int socket) {
  return kv::WaitValue(socket, &E::canSet);
}

int SetErrAnalyCardFormatCan(const ErrAnalyCardCanConfig* config, uint8_t* /*result*/,
                             unsigned int socket) {
  // config is dereferenced while the frame is built, so null has to be refused before that.
  if (!config) return kv::kBadArgument;
  return kv::Request(socket, kv::BuildErrAnalyCan(config->setting, config->value), &E::canSet);
}

// Both exported names run the same upload and share its per-connection lock.
int UpdateErrAnalyCard(const char* path, unsigned int socket) { return kv::Upload(path, socket); }

int UpgradeErrAnalyCardSoftware(const char* path, unsigned int socket) {
  return kv::Upload(path, socket);
}
