// Error-analysis card frames (commands 0x30..0x35): request builders and the
// firmware chunk frame. Bytes in, bytes out; no sockets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame.h"
#include <kvdevice.h>

namespace kv {

constexpr std::uint8_t kCmdErrAnalyVersion = 0x30;
constexpr std::uint8_t kCmdErrAnalyStatus = 0x31;
constexpr std::uint8_t kCmdErrAnalySetStatus = 0x32;
constexpr std::uint8_t kCmdErrAnalyIp = 0x33;
constexpr std::uint8_t kCmdErrAnalyFirmware = 0x34;
constexpr std::uint8_t kCmdErrAnalyCan = 0x35;

// Whole reply frames the version and status slots keep.
constexpr std::size_t kErrAnalyVersionFrameSize = 21;
constexpr std::size_t kErrAnalyStatusFrameSize = 13;

// Firmware frame: 02 34, a length field that is always 0x0402, u16 chunk
// index, 2,500 data bytes, 03.
constexpr std::size_t kFirmwareChunkSize = 2500;
constexpr std::size_t kFirmwareFrameSize = kFirmwareChunkSize + 7;
constexpr std::uint16_t kFirmwareLengthField = 0x0402;
// The chunk index is 16 bits wide; longer files cannot be numbered.
constexpr std::uint64_t kFirmwareMaxChunks = 0x10000;

Bytes BuildErrAnalySetStatus(const ErrAnalyCardStatusParams& p);
Bytes BuildErrAnalyIp(const std::uint8_t ip[4]);
Bytes BuildErrAnalyCan(std::uint8_t setting, std::uint32_t value);

// One firmware chunk frame carrying the n (at most 2,500) given bytes; the
// rest of the data field is zero, so a short last chunk carries no stale
// bytes.
Bytes BuildFirmwareFrame(std::uint16_t index, const std::uint8_t* data, std::size_t n);

// Chunks a file of the given size needs (the last one may be short).
std::uint64_t FirmwareChunkCount(std::uint64_t fileSize);

}  // namespace kv
