/*
 * Converts total-voltage card records to request frames and reply payloads back to records.
 * Multi-byte values travel as little-endian 32-bit words after a leading slot byte. The readers
 * take a bare pointer and check no length, so the caller must supply enough payload bytes.
 */
#include "totalvoltage_protocol.h"

namespace kv {

namespace {
// Restores the sign of values sent as unsigned words: FF FF FF FF reads as -1.
std::int32_t I32(const std::uint8_t* p) { return static_cast<std::int32_t>(ReadU32(p)); }
}  // namespace

Bytes BuildToltalVolConfigFrame(const ToltalVolConfig& config) {
  return FrameBuilder(cmd::kToltalVolConfig)
      .U8(static_cast<std::uint8_t>(config.slot))
      .U32(static_cast<std::uint32_t>(config.totalVoltage))
      .U32(static_cast<std::uint32_t>(config.ovp))
      .U32(static_cast<std::uint32_t>(config.ocp))
      .Finish();
}

Bytes BuildToltalVolInfoFrame(std::uint8_t slot) {
  return FrameBuilder(cmd::kToltalVolInfo).U8(slot).Finish();
}

Bytes BuildToltalVolSwitchFrame(const ToltalVolSwitchParams& params) {
  return FrameBuilder(cmd::kToltalVolSwitch)
      .U8(static_cast<std::uint8_t>(params.slot))
      .U8(params.on)
      .Finish();
}

ToltalVolResult ReadToltalVolResult(const std::uint8_t* b) {
  ToltalVolResult r;
  r.slot = b[0];
  r.result = I32(b + 1);
  return r;
}

ToltalVolInfo ReadToltalVolInfo(const std::uint8_t* b) {
  ToltalVolInfo r;
  r.slot = b[0];
  r.voltage = I32(b + 1);
  r.current = I32(b + 5);
  r.vsense = I32(b + 9);
  // The last byte read here is index 13, so this reply needs 14 bytes: 1 + 3 * 4 + 1.
  r.state = b[13];
  return r;
}

ToltalVolConfig ReadToltalVolConfig(const std::uint8_t* b) {
  ToltalVolConfig r;
  r.slot = b[0];
  r.totalVoltage = I32(b + 1);
  r.ovp = I32(b + 5);
  r.ocp = I32(b + 9);
  return r;
}

}  // namespace kv
