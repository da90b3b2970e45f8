/*
 * Keeps an array indexed by the command byte, each element a shared pointer to an immutable entry.
 * Changes swap the pointer under the mutex and lookups copy it out. An entry already looked up
 * therefore stays alive and unchanged while another thread replaces or removes its command.
 */
#include "handlers.h"

#include <utility>

namespace rackemu {

void HandlerTable::Set(std::uint8_t cmd, Handler fn, ReplyKind kind) {
  auto entry = std::make_shared<const HandlerEntry>(HandlerEntry{std::move(fn), kind});
  std::lock_guard<std::mutex> lock(mu_);
  entries_[cmd] = std::move(entry);
}

void HandlerTable::Replace(std::uint8_t cmd, Handler fn) {
  std::lock_guard<std::mutex> lock(mu_);
  // Read before the element is overwritten. An empty element falls back to Single, so Replace also
  // works on a command that was never set or was removed.
  const ReplyKind kind = entries_[cmd] ? entries_[cmd]->kind : ReplyKind::Single;
  entries_[cmd] = std::make_shared<const HandlerEntry>(HandlerEntry{std::move(fn), kind});
}

void HandlerTable::Remove(std::uint8_t cmd) {
  std::lock_guard<std::mutex> lock(mu_);
  entries_[cmd].reset();
}

std::shared_ptr<const HandlerEntry> HandlerTable::Find(std::uint8_t cmd) const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_[cmd];
}

void Reply(const kv::FrameView& request, std::vector<Bytes>& replies, const Bytes& payload) {
  replies.push_back(kv::BuildFrame(request.Command(), payload.data(), payload.size()));
}

void RegisterAllHandlers(HandlerTable& table) {
  RegisterSystemHandlers(table);
  // Card families: one line per family.
  RegisterResistanceHandlers(table);
  RegisterRelayHandlers(table);
  RegisterDigitalHandlers(table);
  RegisterTotalVoltageHandlers(table);
  RegisterAnalogHandlers(table);
  RegisterChargeHandlers(table);
  RegisterPowerHandlers(table);
  RegisterHighVoltageHandlers(table);
  RegisterErrAnalyHandlers(table);
  RegisterProgramLoadHandlers(table);
  RegisterSimulationHandlers(table);
}

}  // namespace rackemu
