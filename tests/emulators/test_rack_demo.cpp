// The demonstration rack: its power channels start on, their values move, and
// a connected client gets one over-voltage alarm after the set delay.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "demo.h"
#include "raw_client.h"

namespace {

using namespace rackemu_test;

TEST(RackDemo, ChannelsAreOnValuesMoveAndAnAlarmComes) {
  rackemu::Options o;
  o.cardTypes = {rackemu::kCardPower, rackemu::kCardActiveBalance, rackemu::kCardRelay};
  rackemu::RackEmulator emu(o);
  ASSERT_TRUE(emu.Start());
  rackemu::DemoRack demo(emu, {std::chrono::milliseconds(5), std::chrono::milliseconds(100)});
  demo.Start();

  const auto sample = [&](int slot, int ch) {
    return emu.model().With([&](rackemu::RackModel& m) {
      return m.power.slots[static_cast<size_t>(slot)][static_cast<size_t>(ch)];
    });
  };
  const rackemu::PowerChannel source = sample(0, 0), balance = sample(1, 1), relay = sample(2, 0);
  EXPECT_TRUE(source.on && source.enabled);
  EXPECT_EQ(source.mode, 1);
  EXPECT_NEAR(source.voltage, 37000, 200);
  EXPECT_EQ(balance.mode, 6);
  EXPECT_NEAR(balance.voltage, 36500, 200);
  EXPECT_FALSE(relay.on) << "no power card in slot 3";
  // Power cards have calibration values to list, the others none.
  const auto calibrated = [&](int slot) {
    return emu.model().With([&](rackemu::RackModel& m) { return m.power.calibration[static_cast<size_t>(slot)].size(); });
  };
  EXPECT_EQ(calibrated(0), 2u);
  EXPECT_EQ(calibrated(1), 2u);
  EXPECT_EQ(calibrated(2), 0u);
  // The values move while nobody asks.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (sample(0, 0).voltage == source.voltage && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_NE(sample(0, 0).voltage, source.voltage);

  RawClient client(emu.Port());
  ASSERT_TRUE(client.Connected());
  const std::vector<Bytes> frames = client.ReadFrames(1, 5000ms);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], rackemu::BuildAlarmReport(2, 0x11));
  demo.Stop();
  emu.Stop();
}

// Whatever a channel was set to, the values the demo moves stay in their
// fields: a voltage swinging around a set value near 0 must not go below it
// (as an unsigned 0.1 mV word it read 6.5 V), nor one near the top above it.
// Each channel is on in its own mode, its values as a setting of that mode
// leaves them (a sink setting leaves the source voltage 0).
TEST(RackDemo, MovedValuesStayInTheirFieldsInEveryMode) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    std::size_t index;  // of the mode's value
    std::uint16_t value;
    double aboutMv;  // where the voltage should stay near
  };
  const std::array<Case, 8> cases{{
      {"Source near 0", 1, 1, 5, 5},
      {"Source near the top of the field", 1, 1, 6550, 6550},
      {"Sink CC", 2, 2, 1000, 0},
      {"Sink CR", 3, 3, 100, 0},
      {"Sink CP", 4, 4, 500, 0},
      {"Sink CV near 0", 5, 9, 5, 0},
      {"active balance near 0", 6, 9, 5, 5},
      {"on without a mode", 0, 1, 0, 0},
  }};
  constexpr double kSwingMv = 50;                 // the demo's wander, with room to spare
  constexpr std::uint32_t kCardCurrent = 35000000;  // 3.5 A in 0.1 uA
  rackemu::Options o;
  o.cardTypes = {rackemu::kCardPower, rackemu::kCardPower, rackemu::kCardPower, rackemu::kCardActiveBalance};
  rackemu::RackEmulator emu(o);
  ASSERT_TRUE(emu.Start());
  rackemu::DemoRack demo(emu, {std::chrono::milliseconds(2), std::chrono::hours(1)});
  demo.Start();
  using Channels = std::array<rackemu::PowerChannel, 8>;
  const auto channel = [](rackemu::RackModel& m, std::size_t i) -> rackemu::PowerChannel& {
    return m.power.slots[i / 2][i % 2];
  };
  emu.model().With([&](rackemu::RackModel& m) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      rackemu::PowerChannel& c = channel(m, i);
      c.mode = cases[i].mode;
      c.values = {};
      c.values[cases[i].index] = cases[i].value;
      c.enabled = c.on = true;
    }
    return 0;
  });
  const auto sample = [&] {
    return emu.model().With([&](rackemu::RackModel& m) {
      Channels all;
      for (std::size_t i = 0; i < all.size(); ++i) all[i] = channel(m, i);
      return all;
    });
  };
  // Every value the demo writes from the next step on, over more than one
  // whole swing (a step moves the phase by 0.2).
  Channels seen = sample();
  int steps = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (steps < 40 && !::testing::Test::HasFailure() && std::chrono::steady_clock::now() < deadline) {
    const Channels now = sample();
    if (now[0].sourceCurrent == seen[0].sourceCurrent) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    seen = now;
    ++steps;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const rackemu::PowerChannel& c = now[i];
      EXPECT_NEAR(c.voltage, cases[i].aboutMv * 10, kSwingMv * 10) << cases[i].name << ", step " << steps;
      EXPECT_LE(c.sourceCurrent, kCardCurrent) << cases[i].name << ", step " << steps;
      EXPECT_LE(c.sinkCurrent, kCardCurrent) << cases[i].name << ", step " << steps;
    }
  }
  if (!::testing::Test::HasFailure()) EXPECT_EQ(steps, 40) << "the values stopped moving";
  demo.Stop();
  emu.Stop();
}

}  // namespace
