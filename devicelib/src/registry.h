// The process-wide table of connections by socket handle. Handles come from a
// counter (never 0, never reused while registered), not from file
// descriptors, so a closed handle never names a later connection. Lookups
// hand out shared ownership: a connection removed by CloseSocket lives on
// until the last request that found it has finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "connection.h"

namespace kv {

class ConnectionRegistry {
 public:
  // The one registry of the process; it lives to the process end, like the
  // connections still registered then.
  static ConnectionRegistry& Instance();

  // Null when the handle is not registered. Never adds an entry.
  std::shared_ptr<DeviceConnection> Find(std::uint32_t handle) const;
  // Registers the connection under a fresh handle (also stored in it).
  std::uint32_t Insert(std::shared_ptr<DeviceConnection> conn);
  // Unregisters and returns the connection (null when unknown).
  std::shared_ptr<DeviceConnection> Remove(std::uint32_t handle);
  std::size_t Size() const;

 private:
  ConnectionRegistry() = default;

  mutable std::mutex mu_;  // held only inside the operations above
  std::map<std::uint32_t, std::shared_ptr<DeviceConnection>> map_;
  std::uint32_t next_ = 1;
};

}  // namespace kv
