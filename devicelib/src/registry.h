// The process-wide table of connections by socket handle. Handles come from a
// counter (never 0, never reused while registered), not from file
// descriptors, so a closed handle never names a later connection. Lookups
// hand out shared ownership: a connection removed by CloseSocket lives on
// until the last request that found it has finished.
#pragma once

#include <cstdint>
#include <memory>

#include "connection.h"

namespace kv {

// Null when the handle is not registered. Never adds an entry.
std::shared_ptr<DeviceConnection> FindConnection(std::uint32_t handle);
// Registers the connection under a fresh handle (also stored in it).
std::uint32_t InsertConnection(std::shared_ptr<DeviceConnection> conn);
// Unregisters and returns the connection (null when unknown).
std::shared_ptr<DeviceConnection> RemoveConnection(std::uint32_t handle);
std::size_t RegisteredConnections();

}  // namespace kv
