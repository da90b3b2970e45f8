// Rack-wide commands.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "handlers.h"

namespace rackemu {
namespace {

constexpr std::uint8_t kCmdClock = 0x13;

bool ValidClock(const std::uint8_t* p) {
  const int month = p[2], day = p[3], hour = p[4], minute = p[5], second = p[6];
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
         second <= 59;
}

// 0x13: year u16, month, day, hour, minute, second; the reply is one result byte.
void HandleClock(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ClockState& c = m.system.clock;
  if (req.Length() < 7 || !ValidClock(req.Payload())) {
    Reply(req, replies, {c.badResult});
    return;
  }
  const std::uint8_t* p = req.Payload();
  c.set = true;
  c.year = kv::ReadU16(p);
  c.month = p[2];
  c.day = p[3];
  c.hour = p[4];
  c.minute = p[5];
  c.second = p[6];
  ++c.updates;
  Reply(req, replies, {c.result});
}

// 0x08: versions and the card type of every slot, in the layout the model
// names (465, 411 or 511 bytes).
void HandleVersion(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  const RackInfoState& info = m.rackInfo;
  auto text = [](kv::FrameBuilder& b, const std::string& t, std::size_t n) {
    const std::size_t k = std::min(t.size(), n);
    b.Append(t.data(), k).Zeros(n - k);
  };
  auto slotElement = [&](kv::FrameBuilder& b, int slot) {
    const std::uint8_t type = slot < kSlots ? m.cardTypes[static_cast<std::size_t>(slot)] : 0;
    b.U8(static_cast<std::uint8_t>(slot)).U8(type);
    b.U8(1).U8(0).U8(static_cast<std::uint8_t>(slot));  // card version
    b.Zeros(9);
    text(b, "CARD-" + std::to_string(slot), 32);
  };
  kv::FrameBuilder b(req.Command());
  for (int slot = 0; slot < kSlots; ++slot) slotElement(b, slot);
  const auto net = m.system.network.Record();
  if (info.versionLayout == 411) {
    // No subnet mask or gateway; 19 bytes of version text follow the MAC.
    b.Append(net.data(), 19);
    text(b, info.mainBoardVersion, 11);
    text(b, info.systemVersion, 8);
  } else {
    if (info.versionLayout == 511) slotElement(b, kSlots);  // a ninth element
    b.Append(net.data(), net.size());
    text(b, info.mainBoardVersion, 11);
    text(b, info.systemVersion, 11);
    text(b, info.softwareVersion, 11);
    b.Zeros(32);
  }
  replies.push_back(b.Finish());
}

// 0x0B: CAN and network settings (13 bytes, or 21 with mask and gateway).
void HandleSystemConfig(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  RackInfoState& info = m.rackInfo;
  if (req.Length() != 13 && req.Length() != 21) {
    Reply(req, replies, {1});
    return;
  }
  const std::uint8_t* p = req.Payload();
  NetworkSettings& n = m.system.network;
  n.canIndex = kv::ReadU32(p);
  n.canBaudRate = kv::ReadU32(p + 4);
  n.impedanceMatching = p[8];
  std::copy(p + 9, p + 13, n.ip.begin());
  if (req.Length() == 21) {
    std::copy(p + 13, p + 17, n.subnetMask.begin());
    std::copy(p + 17, p + 21, n.gateway.begin());
  }
  ++info.systemConfigWrites;
  Reply(req, replies, {info.systemConfigResult});
}

void HandleSystemConfigRead(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  const auto net = m.system.network.Record();
  replies.push_back(kv::BuildFrame(req.Command(), net.data(), net.size()));
}

// 0x07: slot, identification byte, 32 serial bytes; the reply names the slot.
void HandleCardSn(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  RackInfoState& info = m.rackInfo;
  if (req.Length() < 34) return;
  const std::uint8_t* p = req.Payload();
  if (p[0] >= kSlots) {
    Reply(req, replies, {p[0], 1});
    return;
  }
  if (info.cardSnSilent[p[0]]) return;
  info.cardIdent[p[0]] = p[1];
  std::copy(p + 2, p + 34, info.cardSerials[p[0]].begin());
  Reply(req, replies, {p[0], info.cardSnResult});
}

// A picture that cannot be stored is said on stderr; the rack answers with
// its name all the same, as a rack whose storage failed would.
void StorePicture(const std::string& picture, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path from(picture);
  fs::copy_file(from, from.parent_path() / name, fs::copy_options::overwrite_existing, ec);
  if (ec) std::fprintf(stderr, "rack-emulator: capture %s not stored: %s\n", name.c_str(), ec.message().c_str());
}

// 0x06: the rack stores a picture and answers with its NUL-terminated name.
void HandleScreenCapture(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  RackInfoState& info = m.rackInfo;
  const std::string name = info.captureName + "_" + std::to_string(++info.captures) + ".png";
  if (!info.capturePicture.empty()) StorePicture(info.capturePicture, name);
  kv::FrameBuilder b(req.Command());
  const std::size_t k = std::min<std::size_t>(name.size(), 39);
  b.Append(name.data(), k).Zeros(40 - k);
  replies.push_back(b.Finish());
}

// 0x1A: the value is kept and echoed.
void HandleRadio(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  m.rackInfo.radio = req.Length() ? req.Payload()[0] : 0;
  Reply(req, replies, {m.rackInfo.radio});
}

}  // namespace

std::array<std::uint8_t, NetworkSettings::kRecordSize> NetworkSettings::Record() const {
  std::array<std::uint8_t, kRecordSize> r{};
  for (int i = 0; i < 4; ++i) {
    r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(canIndex >> (8 * i));
    r[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(canBaudRate >> (8 * i));
  }
  r[8] = impedanceMatching;
  std::copy(ip.begin(), ip.end(), r.begin() + 9);
  std::copy(mac.begin(), mac.end(), r.begin() + 13);
  std::copy(subnetMask.begin(), subnetMask.end(), r.begin() + 19);
  std::copy(gateway.begin(), gateway.end(), r.begin() + 23);
  return r;
}

void RegisterSystemHandlers(HandlerTable& table) {
  table.Set(kCmdClock, HandleClock);
  table.Set(0x08, HandleVersion);
  table.Set(0x0B, HandleSystemConfig);
  table.Set(0x21, HandleSystemConfigRead);
  table.Set(0x07, HandleCardSn);
  table.Set(0x06, HandleScreenCapture);
  table.Set(0x1A, HandleRadio);
}

}  // namespace rackemu
