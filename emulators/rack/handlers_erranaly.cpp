// Error-analysis card: version, status, switch, IP and CAN settings, and the
// firmware upload acknowledged chunk by chunk.
#include "handlers.h"

namespace rackemu {
namespace {

// 0x30: the 16 version bytes.
void HandleVersion(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  const auto& v = m.errAnaly.version;
  Reply(req, replies, Bytes(v.begin(), v.end()));
}

Bytes StatusBytes(const ErrAnalyState& s) {
  return {s.openGnd,
          static_cast<std::uint8_t>(s.openMask), static_cast<std::uint8_t>(s.openMask >> 8),
          static_cast<std::uint8_t>(s.plugMask), static_cast<std::uint8_t>(s.plugMask >> 8),
          s.vsenseGnd,
          static_cast<std::uint8_t>(s.vsenseMask), static_cast<std::uint8_t>(s.vsenseMask >> 8)};
}

// 0x31: the eight switch bytes.
void HandleStatus(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  Reply(req, replies, StatusBytes(m.errAnaly));
}

// 0x32: openGnd, openMask, plugMask, vsenseGnd, vsenseMask.
void HandleSetStatus(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ErrAnalyState& s = m.errAnaly;
  if (req.size < 13) {
    Reply(req, replies, {1});
    return;
  }
  const std::uint8_t* p = req.Payload();
  s.openGnd = p[0];
  s.openMask = kv::ReadU16(p + 1);
  s.plugMask = kv::ReadU16(p + 3);
  s.vsenseGnd = p[5];
  s.vsenseMask = kv::ReadU16(p + 6);
  Reply(req, replies, {s.setResult});
}

// 0x33: four address bytes.
void HandleIp(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ErrAnalyState& s = m.errAnaly;
  if (req.size < 9) {
    Reply(req, replies, {1});
    return;
  }
  std::copy(req.Payload(), req.Payload() + 4, s.ip.begin());
  Reply(req, replies, {s.setResult});
}

// 0x35: u8 setting, u32 value.
void HandleCan(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ErrAnalyState& s = m.errAnaly;
  if (req.size < 10) {
    Reply(req, replies, {1});
    return;
  }
  s.canSetting = req.Payload()[0];
  s.canValue = kv::ReadU32(req.Payload() + 1);
  Reply(req, replies, {s.setResult});
}

// 0x34: 02 34 02 04, u16 index, 2,500 data bytes, 03 — the length field does
// not give the frame's size, so the frame is taken as the bytes received.
void HandleFirmware(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ErrAnalyState& s = m.errAnaly;
  if (req.size < 7) return;
  ErrAnalyState::Chunk c;
  c.index = kv::ReadU16(req.data + 4);
  c.lengthField = req.Length();
  c.frameSize = req.size;
  c.data.assign(req.data + 6, req.data + req.size - 1);
  s.chunks.push_back(std::move(c));
  if (s.ackWithheld) return;
  const std::uint8_t error = (s.ackError != 0 && s.chunks.back().index >= s.ackErrorFromChunk)
                                 ? s.ackError : std::uint8_t{0};
  Reply(req, replies, {error});
}

}  // namespace

std::size_t FirmwareFrameSize(const std::uint8_t* header) {
  return header[1] == 0x34 && header[2] == 0x02 && header[3] == 0x04 ? 2507 : 0;
}

void RegisterErrAnalyHandlers(HandlerTable& table) {
  table.Set(0x30, HandleVersion);
  table.Set(0x31, HandleStatus);
  table.Set(0x32, HandleSetStatus);
  table.Set(0x33, HandleIp);
  table.Set(0x34, HandleFirmware);
  table.Set(0x35, HandleCan);
}

}  // namespace rackemu
