// The one model of the emulated rack's state. Handlers read and write it with
// its mutex held (the server locks it around every handler call); tests take
// the lock through Lock() or With().
//
// Each card family keeps its state in a struct of its own header
// (model_<family>.h) and adds one member below.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "devicelib/include/kvdevice.h"  // the card-type codes
#include "model_system.h"
// Card families: one include per family.
#include "model_resistance.h"  // resistance and relay cards
#include "model_signal.h"      // digital, analog, charge-signal, total-voltage cards
#include "model_highvoltage.h"
#include "model_power.h"
#include "model_rackinfo.h"
#include "model_erranaly.h"
#include "model_progload.h"
#include "model_simulation.h"

namespace rackemu {

constexpr int kSlots = 8;

// Card-type codes a slot may report: the library's.
enum CardType : std::uint8_t {
  kCardNone = KV_CARD_NONE,
  kCardPower = KV_CARD_POWER,
  kCardResistance = KV_CARD_RESISTANCE,
  kCardDigital = KV_CARD_DIGITAL,
  kCardRelay = KV_CARD_RELAY,
  kCardAnalog = KV_CARD_ANALOG,
  kCardActiveBalance = KV_CARD_ACTIVE_BALANCE,
  kCardChargeSignal = KV_CARD_CHARGE_SIGNAL,
  kCardTotalVoltage = KV_CARD_TOTAL_VOLTAGE,
  kCardProgramLoad = KV_CARD_PROGRAM_LOAD,
  kCardUnknown = KV_CARD_UNRECOGNISED,
};

class RackModel {
 public:
  RackModel() = default;
  explicit RackModel(const std::array<std::uint8_t, kSlots>& cards) : cardTypes(cards) {}
  RackModel(const RackModel&) = delete;
  RackModel& operator=(const RackModel&) = delete;

  std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mu_); }
  template <class F>
  auto With(F&& f) {
    std::lock_guard<std::mutex> lock(mu_);
    return f(*this);
  }

  // Card type per slot (index 0..7).
  std::array<std::uint8_t, kSlots> cardTypes{};
  bool SlotHas(int slot, std::uint8_t type) const {
    return slot >= 0 && slot < kSlots && cardTypes[static_cast<std::size_t>(slot)] == type;
  }

  SystemState system;
  // Card families: one member per family.
  ResistanceState resistance;
  RelayState relay;
  DigitalState digital;
  AnalogState analog;
  ChargeState charge;
  TotalVoltageState totalVoltage;
  RackInfoState rackInfo;
  PowerState power;
  HighVoltageState highVoltage;
  ErrAnalyState errAnaly;
  ProgramLoadState programLoad;
  SimulationState simulation;

 private:
  mutable std::mutex mu_;
};

}  // namespace rackemu
