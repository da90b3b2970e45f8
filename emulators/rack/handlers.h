// The reply table: one handler per command byte. A handler reads the request,
// updates the model and appends the frames the rack answers with; the server
// applies the fault switches to whatever it appends.
//
// Each card family registers its handlers in its own handlers_<family>.cpp
// through one Register<Family>Handlers function, declared here and called from
// the list in RegisterAllHandlers (handlers.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "frame.h"
#include "model.h"

namespace rackemu {

using Bytes = std::vector<std::uint8_t>;

// Called with the model's mutex held.
using Handler =
    std::function<void(RackModel& model, const kv::FrameView& request, std::vector<Bytes>& replies)>;

// Single: the handler's frames are one answer. Counted: each frame carries
// results the library counts (per slot or per channel); the count faults
// (fewer, extra, duplicate results) apply to these only.
enum class ReplyKind { Single, Counted };

struct HandlerEntry {
  Handler fn;
  ReplyKind kind = ReplyKind::Single;
};

class HandlerTable {
 public:
  void Set(std::uint8_t cmd, Handler fn, ReplyKind kind = ReplyKind::Single);
  // Replaces the function and keeps the command's reply kind.
  void Replace(std::uint8_t cmd, Handler fn);
  void Remove(std::uint8_t cmd);
  // The entry in force, or null when the rack does not know the command.
  std::shared_ptr<const HandlerEntry> Find(std::uint8_t cmd) const;

 private:
  mutable std::mutex mu_;
  std::array<std::shared_ptr<const HandlerEntry>, 256> entries_{};
};

// Appends a reply frame of the request's command with the given payload.
void Reply(const kv::FrameView& request, std::vector<Bytes>& replies, const Bytes& payload);

void RegisterSystemHandlers(HandlerTable& table);  // handlers_system.cpp
// Card families: one declaration per family.
void RegisterResistanceHandlers(HandlerTable& table);    // handlers_resistance.cpp
void RegisterRelayHandlers(HandlerTable& table);         // handlers_relay.cpp
void RegisterDigitalHandlers(HandlerTable& table);       // handlers_digital.cpp
void RegisterTotalVoltageHandlers(HandlerTable& table);  // handlers_totalvoltage.cpp
void RegisterAnalogHandlers(HandlerTable& table);        // handlers_analog.cpp
void RegisterChargeHandlers(HandlerTable& table);        // handlers_charge.cpp
void RegisterPowerHandlers(HandlerTable& table);        // handlers_power.cpp
void RegisterHighVoltageHandlers(HandlerTable& table);  // handlers_highvoltage.cpp
void RegisterErrAnalyHandlers(HandlerTable& table);     // handlers_erranaly.cpp
void RegisterProgramLoadHandlers(HandlerTable& table);  // handlers_progload.cpp
void RegisterSimulationHandlers(HandlerTable& table);   // handlers_simulation.cpp
// Firmware chunks (02 34 02 04 ...) are 2,507 bytes whatever their length
// field says: the size rule of the session's reassembler.
std::size_t FirmwareFrameSize(const std::uint8_t* header);  // handlers_erranaly.cpp

void RegisterAllHandlers(HandlerTable& table);

}  // namespace rackemu
