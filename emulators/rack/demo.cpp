/*
 * Sets up the power and active-balance slots of a rack as running channels, then lets one thread
 * move their readings and push alarms. Start writes the set values before the first Move, which
 * derives each reading afresh from set value and phase, so no drift builds up. Run holds mu_ only
 * around its wait on stop_, not while it touches the rack, so Stop can raise the flag during an
 * update.
 */
#include "demo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rackemu {
namespace {
constexpr std::uint16_t kSourceVoltage = 3700;   // mV
constexpr std::uint16_t kBalanceVoltage = 3650;  // mV
constexpr std::uint8_t kOverVoltage = 2, kSlot1Channel1 = 0x11;

bool IsPowerCard(std::uint8_t type) { return type == kCardPower || type == kCardActiveBalance; }

// A monitoring value as its unsigned field carries it: a voltage wandering
// below a set value of 0 stays at 0 (its word would wrap to 6.5 V), one
// near the top stays at the top.
template <class Field>
Field InField(double value) {
  // Clamps before the cast, so for a 16-bit field -150 becomes 0 and 65680 becomes 65535 instead
  // of wrapping.
  return static_cast<Field>(std::lround(std::clamp(value, 0.0, double(std::numeric_limits<Field>::max()))));
}
}  // namespace

DemoRack::DemoRack(RackEmulator& rack, DemoOptions options) : rack_(rack), options_(options) {}

DemoRack::~DemoRack() { Stop(); }

void DemoRack::Start() {
  rack_.model().With([](RackModel& m) {
    for (int slot = 0; slot < kSlots; ++slot) {
      const std::uint8_t type = m.cardTypes[static_cast<std::size_t>(slot)];
      if (!IsPowerCard(type)) continue;
      for (PowerChannel& c : m.power.slots[static_cast<std::size_t>(slot)]) {
        if (type == kCardPower) {
          c.mode = 1;
          c.values[1] = kSourceVoltage;
          c.values[5] = 5500;
          c.values[6] = 3000;
        } else {
          c.mode = 6;
          c.values[9] = kBalanceVoltage;
        }
        c.enabled = c.on = true;
      }
      // Calibration values for the calibration listing: gain 1, offset 0.
      auto& calibration = m.power.calibration[static_cast<std::size_t>(slot)];
      // Cleared first, so starting again does not append a second pair of entries.
      calibration.clear();
      for (std::uint8_t ch = 1; ch <= 2; ++ch) calibration.push_back({ch, {1, 0, 1, 0, 1, 0, 1, 0}});
    }
    return 0;
  });
  // Gives the channels readings before the thread's first step is due.
  Move(0);
  thread_ = std::thread([this] { Run(); });
}

void DemoRack::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Each on channel wanders around its set value; its current around 0.5 A.
void DemoRack::Move(double phase) {
  rack_.model().With([phase](RackModel& m) {
    for (int slot = 0; slot < kSlots; ++slot)
      for (int ch = 0; ch < 2; ++ch) {
        PowerChannel& c = m.power.slots[static_cast<std::size_t>(slot)][static_cast<std::size_t>(ch)];
        if (!c.on) continue;
        const double set = c.mode == 6 ? c.values[9] : c.values[1];
        const double wave = std::sin(phase + slot + 0.5 * ch);
        // At the crest of the wave a set value of 3700 mV gives (3700 + 15) * 10 = 37150.
        c.voltage = InField<std::uint16_t>((set + 15 * wave) * 10);  // 0.1 mV
        c.sourceCurrent = InField<std::uint32_t>((500 + 200 * wave) * 10000);  // 0.1 uA
        c.sinkCurrent = 0;
      }
    return 0;
  });
}

void DemoRack::Run() {
  using Clock = std::chrono::steady_clock;
  double phase = 0;
  bool connected = false, alarmed = false;
  Clock::time_point since{};
  std::unique_lock<std::mutex> lock(mu_);
  // A timeout returns false and runs one step; a set stop_ returns true and ends the loop.
  while (!wake_.wait_for(lock, options_.step, [this] { return stop_; })) {
    lock.unlock();
    phase += 0.2;
    Move(phase);
    const bool now = rack_.ClientCount() > 0;
    // Only the change from no client to some restarts the timer; a second client joining does not.
    if (now && !connected) {
      since = Clock::now();
      alarmed = false;
    }
    connected = now;
    if (connected && !alarmed && Clock::now() - since >= options_.alarmAfter) {
      rack_.Push(BuildAlarmReport(kOverVoltage, kSlot1Channel1));
      alarmed = true;
    }
    lock.lock();
  }
}

}  // namespace rackemu
