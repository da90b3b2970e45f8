// Rack discovery datagrams: the request and the reading of one answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame.h"
#include <kvdevice.h>

namespace kv {
namespace discovery {

constexpr std::uint8_t kCmdDiscovery = 0x03;
constexpr std::uint16_t kRequestPort = 12530;
constexpr std::uint16_t kAnswerPort = 12531;
constexpr std::size_t kAnswerHeader = 4;  // 02 03, a length that is not read
constexpr std::size_t kMaxDatagram = 1024;

// 02 03 00 00 03.
Bytes BuildRequest();

// One answer: 02 03, two length bytes, the 59-byte record. An answer too
// short to hold the whole record gives the record with zeros beyond the
// datagram; bytes beyond the record are not read. False (out untouched) for
// a datagram that does not start 02 03.
bool ReadAnswer(const std::uint8_t* datagram, std::size_t n, BatNetInfo& out);

}  // namespace discovery
}  // namespace kv
