// Helpers shared by the error-analysis, upload, programmable-load,
// simulation and JSON tests: hex texts, a short reply wait, and a connection
// to an in-process rack emulator on loopback.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "emulator.h"
#include <kvdevice.h>

namespace famtest {

inline std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string Hex(const std::vector<std::uint8_t>& b) { return Hex(b.data(), b.size()); }

using coretest::ShortWait;
using coretest::Timed;

inline rackemu::Options RackWith(const std::array<std::uint8_t, 8>& cards) {
  rackemu::Options o;
  o.cardTypes = cards;
  return o;
}

// A rack emulator on 127.0.0.1 (ephemeral port) and one library connection.
class EmulatedRack : public ::testing::Test {
 protected:
  explicit EmulatedRack(const std::array<std::uint8_t, 8>& cards = {}) : emu(RackWith(cards)) {}
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(emu.Start(&error)) << error;
    handle = Connect2Server("127.0.0.1", emu.Port());
    ASSERT_NE(handle, 0u) << "no connection to the emulator";
    emu.ClearReceived();  // forget the clock frame of the connect
  }
  void TearDown() override {
    if (handle) CloseSocket(handle);
    emu.Stop();
  }
  rackemu::RackEmulator emu;
  unsigned int handle = 0;
};

// A handle that was never returned by Connect2Server.
constexpr unsigned int kUnknownHandle = 0x7FFFFFF0u;

}  // namespace famtest
