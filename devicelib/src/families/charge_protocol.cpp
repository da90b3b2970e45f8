/*
 * Builds the charge-card request frames, writing fields one by one so that struct padding is never
 * sent.
 */
#include "charge_protocol.h"

#include "digital_protocol.h"

namespace kv {

int BuildChargeFormatFrame(int n, const ChargeCardFormat* items, Bytes& frame) {
  if (!ListArgsOk(n, items)) return kBadArgument;
  FrameBuilder b(cmd::kChargeFormat);
  b.U8(static_cast<std::uint8_t>(n));
  for (int i = 0; i < n; ++i) {
    const ChargeCardFormat& it = items[i];
    b.U8(it.slot).U8(it.cpDutyEnable).U8(it.cpDuty);
    // Three groups of enable byte and u16 follow, 9 bytes after the 3 above, which makes 12.
    b.U8(it.ccRcEnable).U16(it.ccRc);
    b.U8(it.ccR4Enable).U16(it.ccR4);
    b.U8(it.cc2R3Enable).U16(it.cc2R3);
  }
  frame = b.Finish();
  return 0;
}

Bytes BuildChargeVoltageSwitchFrame(std::uint8_t on) {
  return FrameBuilder(cmd::kChargeVoltageSwitch).U8(on).Finish();
}

}  // namespace kv
