#include "registry.h"

#include <map>
#include <mutex>

namespace kv {

namespace {

struct Registry {
  std::mutex mu;
  std::map<std::uint32_t, std::shared_ptr<DeviceConnection>> map;
  std::uint32_t next = 1;
};

Registry& TheRegistry() {
  static Registry* r = new Registry;  // lives to the process end, like its connections
  return *r;
}

}  // namespace

std::shared_ptr<DeviceConnection> FindConnection(std::uint32_t handle) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.mu);
  const auto it = r.map.find(handle);
  return it == r.map.end() ? nullptr : it->second;
}

std::uint32_t InsertConnection(std::shared_ptr<DeviceConnection> conn) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.mu);
  std::uint32_t h = r.next;
  while (h == 0 || r.map.count(h)) ++h;  // 0 is the failure result
  r.next = h + 1;
  conn->SetHandle(h);
  r.map.emplace(h, std::move(conn));
  return h;
}

std::shared_ptr<DeviceConnection> RemoveConnection(std::uint32_t handle) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.mu);
  const auto it = r.map.find(handle);
  if (it == r.map.end()) return nullptr;
  std::shared_ptr<DeviceConnection> c = std::move(it->second);
  r.map.erase(it);
  return c;
}

std::size_t RegisteredConnections() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.mu);
  return r.map.size();
}

}  // namespace kv
