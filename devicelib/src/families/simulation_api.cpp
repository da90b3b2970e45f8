// Exported functions of battery simulation (commands 0xC0, 0xC1).
#include "simulation_api.h"

#include <map>
#include <memory>
#include <mutex>

#include <kvdevice.h>
#include "request.h"
#include "simulation_protocol.h"

namespace kv {
namespace {

// Held only for the map lookups and updates, so reply decoding and importing callers can use the
// map from different threads.
std::mutex g_importsMu;
// A count rather than a flag: two imports on one slot raise it to 2, and the slot stays marked
// until both have ended.
std::map<const ValueSlot*, int> g_simulationImports;  // waiting imports per slot

bool SimulationImportWaiting(const ValueSlot* slot) {
  std::lock_guard<std::mutex> lk(g_importsMu);
  return g_simulationImports.count(slot) != 0;
}

}  // namespace

ScopedSimulationImport::ScopedSimulationImport(const ValueSlot* slot) : slot_(slot) {
  std::lock_guard<std::mutex> lk(g_importsMu);
  ++g_simulationImports[slot_];
}

ScopedSimulationImport::~ScopedSimulationImport() {
  std::lock_guard<std::mutex> lk(g_importsMu);
  auto it = g_simulationImports.find(slot_);
  // Erasing at zero keeps presence in the map equal to "waiting", which is all
  // SimulationImportWaiting tests; a leftover zero entry would block resistance results for good.
  if (it != g_simulationImports.end() && --it->second <= 0) g_simulationImports.erase(it);
}

void StoreResisFileImportResult(ReplyStores& stores, std::uint8_t result) {
  ValueSlot& slot = stores.replies.fileUpload;
  if (!SimulationImportWaiting(&slot)) slot.Set(&result, 1);
}

void DecodeResisFileImportReply(ReplyStores& stores, const std::uint8_t* frame, std::size_t n) {
  StoreResisFileImportResult(stores, PayloadByte(frame, n, 0));
}

void DecodeSimulationFileImportReply(ReplyStores& stores, const std::uint8_t* frame, std::size_t n) {
  ValueSlot& slot = stores.replies.fileUpload;
  const std::uint8_t result = PayloadByte(frame, n, 0);
  if (SimulationImportWaiting(&slot)) slot.Set(&result, 1);
}

}  // namespace kv

using R = kv::ReplyStore;

int SetSimulationBatteryOnOff(const SimulationSwitchParams* params, ChannelResults* out,
                              unsigned int socket) {
  if (!params || !out) return -4;
  // An empty mask addresses nothing, so it is refused with its own code before a frame is built.
  if (params->slotMask == 0 || params->channelMask == 0) return -3;
  int expected = 0;
  const kv::Bytes frame = kv::BuildSimulationSwitch(*params, &expected);
  return kv::RequestCounted(socket, frame, &R::simulationOnOff, expected, out->result);
}

int ImportSimulationBatConfigFileInfo(const SimulationFilePacket* packet, unsigned int socket) {
  kv::Bytes frame;
  if (!packet || !kv::BuildSimulationFilePacket(*packet, &frame)) return -4;
  std::shared_ptr<kv::DeviceConnection> c = kv::ConnectionRegistry::Instance().Find(socket);
  if (!c) return kv::kNotConnected;
  // The mark must stand before the request goes out, or a quick 0xC1 reply would be dropped as
  // unwanted. It is keyed by the slot's address; c is declared earlier, so it outlives the mark
  // and keeps that slot alive.
  kv::ScopedSimulationImport waiting(&c->replies().fileUpload);
  return kv::Request(socket, frame, &R::fileUpload);
}
