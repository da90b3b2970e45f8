/*
 * Keeps a mutex-guarded map from handle to shared connection. Insert picks the handle, Find copies
 * a reference out, and Remove moves the map's own reference out.
 */
#include "registry.h"

namespace kv {

ConnectionRegistry& ConnectionRegistry::Instance() {
  static ConnectionRegistry* r = new ConnectionRegistry;  // never destroyed: see the header
  return *r;
}

std::shared_ptr<DeviceConnection> ConnectionRegistry::Find(std::uint32_t handle) const {
  std::lock_guard<std::mutex> lk(mu_);
  const auto it = map_.find(handle);
  return it == map_.end() ? nullptr : it->second;
}

std::uint32_t ConnectionRegistry::Insert(std::shared_ptr<DeviceConnection> conn) {
  std::lock_guard<std::mutex> lk(mu_);
  std::uint32_t h = next_;
  while (h == 0 || map_.count(h)) ++h;  // 0 is the failure result
  // After 0xFFFFFFFF this wraps to 0, which the loop skips on the next Insert.
  next_ = h + 1;
  conn->SetHandle(h);
  map_.emplace(h, std::move(conn));
  return h;
}

std::shared_ptr<DeviceConnection> ConnectionRegistry::Remove(std::uint32_t handle) {
  std::lock_guard<std::mutex> lk(mu_);
  const auto it = map_.find(handle);
  if (it == map_.end()) return nullptr;
  // Moved out, so a last reference is dropped by the caller after mu_ is released.
  std::shared_ptr<DeviceConnection> c = std::move(it->second);
  map_.erase(it);
  return c;
}

std::size_t ConnectionRegistry::Size() const {
  std::lock_guard<std::mutex> lk(mu_);
  return map_.size();
}

}  // namespace kv
