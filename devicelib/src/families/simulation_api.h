// Battery simulation: the file-import reply slot that commands 0x41
// (resistance table) and 0xC1 (simulation file) share, as the dispatch table
// routes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dispatch.h"

namespace kv {

// While a simulation import waits on a connection, a 0x41 reply is not
// stored (it would complete the wrong wait); a 0xC1 reply is stored only
// while a simulation import waits, so a resistance import never takes it.
void DecodeResisFileImportReply(ReplyStores& stores, const std::uint8_t* frame, std::size_t n);
void DecodeSimulationFileImportReply(ReplyStores& stores, const std::uint8_t* frame, std::size_t n);

// A resistance-table import result that arrives another way (the JSON
// reply): stored under the same rule as a 0x41 reply.
void StoreResisFileImportResult(ReplyStores& stores, std::uint8_t result);

// Marks a simulation import as waiting on the slot for its lifetime.
class ScopedSimulationImport {
 public:
  explicit ScopedSimulationImport(const ValueSlot* slot);
  ~ScopedSimulationImport();
  ScopedSimulationImport(const ScopedSimulationImport&) = delete;
  ScopedSimulationImport& operator=(const ScopedSimulationImport&) = delete;

 private:
  const ValueSlot* slot_;
};

}  // namespace kv
