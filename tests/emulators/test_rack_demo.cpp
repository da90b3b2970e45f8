// The demonstration rack: its power channels start on, their values move, and
// a connected client gets one over-voltage alarm after the set delay.
#include <gtest/gtest.h>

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

}  // namespace
