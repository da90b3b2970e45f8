// Rack-wide commands.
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

void RegisterSystemHandlers(HandlerTable& table) { table.Set(kCmdClock, HandleClock); }

}  // namespace rackemu
