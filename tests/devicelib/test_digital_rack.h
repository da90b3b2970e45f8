// Fixture of the resistance, relay and signal-card tests: an in-process rack
// with a chosen card per slot and one library connection to it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "emulator.h"
#include "frame.h"
#include <kvdevice.h>

namespace cardtest {

using kv::Bytes;

// A resistance channel item.
inline ResistanceChannelInfo Channel(std::uint8_t ch, std::uint8_t mode, std::int32_t value,
                                     const char* table = "") {
  ResistanceChannelInfo c;
  c.channel = ch;
  c.mode = mode;
  c.value = value;
  std::strncpy(c.text, table, sizeof c.text);
  return c;
}

// A digital output channel item.
inline DigitChannelFormat Out(std::uint8_t ch, std::uint32_t mv, std::uint32_t hz,
                              std::uint16_t duty) {
  DigitChannelFormat c;
  c.channel = ch;
  c.voltage = mv;
  c.frequency = hz;
  c.duty = duty;
  return c;
}

using coretest::ShortWait;

class CardRack : public ::testing::Test {
 protected:
  // Slots 0..7: resistance, relay, resistance, relay, digital, analog,
  // total-voltage, charge-signal.
  virtual std::array<std::uint8_t, 8> Cards() const { return {4, 6, 4, 6, 5, 7, 10, 9}; }

  void SetUp() override {
    rackemu::Options o;
    o.cardTypes = Cards();
    emu = std::make_unique<rackemu::RackEmulator>(o);
    std::string err;
    ASSERT_TRUE(emu->Start(&err)) << err;
    handle = Connect2Server("127.0.0.1", emu->Port());
    ASSERT_NE(handle, 0u);
    emu->ClearReceived();
  }
  void TearDown() override {
    if (handle) CloseSocket(handle);
    if (emu) emu->Stop();
  }

  // The frames of one command the rack received since SetUp.
  std::vector<Bytes> Sent(std::uint8_t cmd) const { return emu->ReceivedCommand(cmd); }

  // Makes the rack answer cmd with exactly this frame.
  void AnswerWith(std::uint8_t cmd, const Bytes& frame) {
    emu->SetHandler(cmd, [frame](rackemu::RackModel&, const kv::FrameView&,
                                 std::vector<Bytes>& replies) { replies.push_back(frame); });
  }

  template <class F>
  auto Model(F&& f) {
    return emu->model().With(std::forward<F>(f));
  }

  std::unique_ptr<rackemu::RackEmulator> emu;
  unsigned int handle = 0;
};

}  // namespace cardtest
