/*
 * Builds the error-analysis card's request frames by appending fields in wire order and closing
 * with an explicit length value. For the settings that value equals the payload size; the firmware
 * frame passes a fixed constant instead.
 */
#include "erranaly_protocol.h"

#include <algorithm>
#include <cstring>

namespace kv {

Bytes BuildErrAnalySetStatus(const ErrAnalyCardStatusParams& p) {
  // The length 8 is the sum of the fields, 1 + 2 + 2 + 1 + 2, and must change with them.
  return FrameBuilder(kCmdErrAnalySetStatus)
      .U8(p.openGnd)
      .U16(p.openMask)
      .U16(p.plugMask)
      .U8(p.vsenseGnd)
      .U16(p.vsenseMask)
      .FinishWithLength(8);
}

Bytes BuildErrAnalyIp(const std::uint8_t ip[4]) {
  return FrameBuilder(kCmdErrAnalyIp).Append(ip, 4).FinishWithLength(4);
}

Bytes BuildErrAnalyCan(std::uint8_t setting, std::uint32_t value) {
  return FrameBuilder(kCmdErrAnalyCan).U8(setting).U32(value).FinishWithLength(5);
}

Bytes BuildFirmwareFrame(std::uint16_t index, const std::uint8_t* data, std::size_t n) {
  n = std::min(n, kFirmwareChunkSize);
  FrameBuilder b(kCmdErrAnalyFirmware);
  b.U16(index).Append(data, n).Zeros(kFirmwareChunkSize - n);
  return b.FinishWithLength(kFirmwareLengthField);
}

std::uint64_t FirmwareChunkCount(std::uint64_t fileSize) {
  // Rounds up: 2,501 bytes give 2 chunks, 0 bytes give 0.
  return (fileSize + kFirmwareChunkSize - 1) / kFirmwareChunkSize;
}

}  // namespace kv
