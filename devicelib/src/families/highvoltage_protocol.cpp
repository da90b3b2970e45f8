/*
 * Builds the high-voltage card's requests from slot and channel masks. SelectionBytes turns the
 * two masks into eight selector bytes and counts the picked channels; that count becomes
 * Request::expected, which the caller needs to match the per-channel results. Both mode builders
 * fill one common layout through ModeRequest, with the quantity they do not control set to 0. An
 * empty mask is refused before the caller's request is touched.
 */
#include "highvoltage_protocol.h"

#include <cmath>
#include <limits>

namespace kv {
namespace hv {
namespace {

constexpr int kRefused = -3;
constexpr std::uint8_t kModePrefix = 0x0B;
constexpr std::uint8_t kModeConstVoltage = 7;
constexpr std::uint8_t kModeConstCurrentFlag = 8;
constexpr std::uint8_t kModeConstCurrent = 9;

// value × 10 as the u32 the rack reads; wraps instead of overflowing.
std::uint32_t Tenfold(std::int32_t v) {
  // Widened to 64 bits first, as the product may not fit 32: 429,496,730 becomes 4,294,967,300 and
  // wraps to 4.
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(v) * 10);
}

// float × 10 truncated toward zero; NaN gives 0 and out-of-range values
// saturate, so no input makes the conversion undefined.
std::uint32_t Tenfold(float v) {
  // 12.34 gives 123 and -1.25 gives -12.
  const double t = std::trunc(static_cast<double>(v) * 10.0);
  // Must precede the cast: NaN fails both range comparisons below and would reach it.
  if (std::isnan(t)) return 0;
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::min());
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(t));
}

// voltage10 and current10 arrive already multiplied by ten, while second and third are scaled in
// here.
Request ModeRequest(std::uint8_t slotMask, std::uint8_t channelMask, std::uint8_t mode,
                    std::uint32_t voltage10, std::uint32_t current10, std::int32_t second,
                    std::int32_t third, bool flagTwo, bool flagOneByte) {
  std::uint8_t sel[8];
  Request r;
  r.expected = SelectionBytes(slotMask, channelMask, sel);
  FrameBuilder b(kCmdMode);
  b.U8(kModePrefix).Append(sel, 8).U8(mode);
  // On the wire third comes before second, the reverse of the parameter order.
  b.U32(voltage10).U32(current10).U32(Tenfold(third)).U32(Tenfold(second));
  b.Zeros(8).U8(flagTwo ? 1 : 0).U8(flagOneByte ? 1 : 0);
  r.frame = b.Finish();
  return r;
}

}  // namespace

// Each output byte holds the slot number in its high four bits and the picked channels as low
// bits. Slot mask 0x05 with channel mask 0x01 gives 01 10 21 30 40 50 60 70 and returns 2.
// Unpicked slots keep their number with no channel bit, and channel bits from kChannels up are
// ignored.
int SelectionBytes(std::uint8_t slotMask, std::uint8_t channelMask, std::uint8_t out[8]) {
  int picked = 0;
  for (int i = 0; i < 8; ++i) {
    std::uint8_t b = static_cast<std::uint8_t>(i << 4);
    if (slotMask & (1u << i)) {
      for (int k = 0; k < kChannels; ++k) {
        if (channelMask & (1u << k)) {
          b |= static_cast<std::uint8_t>(1u << k);
          ++picked;
        }
      }
    }
    out[i] = b;
  }
  return picked;
}

int BuildConstVolMode(const ConstVolModeFormat& f, Request& request) {
  if (!f.slotMask || !f.channelMask) return kRefused;
  request = ModeRequest(f.slotMask, f.channelMask, kModeConstVoltage, Tenfold(f.voltage), 0, f.second,
                        f.third, f.flagTwo != 0, f.flagOne != 0);
  return 0;
}

int BuildConstCurMode(const ConstCurModeFormat& f, Request& request) {
  if (!f.slotMask || !f.channelMask) return kRefused;
  // In this mode flagOne is expressed by the mode byte, 8 or 9, so the trailing flag byte is
  // passed as false.
  const std::uint8_t mode = f.flagOne ? kModeConstCurrentFlag : kModeConstCurrent;
  request = ModeRequest(f.slotMask, f.channelMask, mode, 0, Tenfold(f.current), f.second, f.third,
                        f.flagTwo != 0, false);
  return 0;
}

int BuildSwitch(std::uint8_t command, const HightPreSwitchStatus& s, int refusal, Request& request) {
  if (!s.slotMask || !s.channelMask) return refusal;
  std::uint8_t sel[8];
  std::uint8_t values[8];
  request.expected = SelectionBytes(s.slotMask, s.channelMask, sel);
  // Only the lowest bit counts: a value of 2 acts like 0.
  const std::uint8_t bit = s.value & 1u;
  for (int i = 0; i < 8; ++i) {
    values[i] = 0;
    if (!(s.slotMask & (1u << i))) continue;
    for (int k = 0; k < kChannels; ++k)
      if (s.channelMask & (1u << k)) values[i] |= static_cast<std::uint8_t>(bit << k);
  }
  request.frame = FrameBuilder(command).Append(sel, 8).Append(values, 8).Finish();
  return 0;
}

Bytes BuildCalibrationFrame(std::uint8_t command, const std::uint8_t* params, std::size_t n) {
  // n is both the number of bytes copied from params and the length field, so params must hold at
  // least n bytes.
  return FrameBuilder(command).Append(params, n).FinishWithLength(static_cast<std::uint16_t>(n));
}

Bytes BuildCalibrationReadFrame(int arg) {
  return FrameBuilder(kCmdCalibrationRead).U8(static_cast<std::uint8_t>(arg & 0xFF)).Finish();
}

}  // namespace hv
}  // namespace kv
