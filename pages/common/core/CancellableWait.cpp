#include "CancellableWait.h"

namespace kvpage {

bool CancellableWait::Pause(std::chrono::milliseconds d, const std::function<bool()>& cut) {
  std::unique_lock<std::mutex> lock(mu_);
  return !cv_.wait_for(lock, d, [&cut] { return cut && cut(); });
}

// Taking the lock orders the change the cut reads before the pause's next
// look: a pause about to wait sees it, one waiting is woken.
void CancellableWait::Wake() {
  { std::lock_guard<std::mutex> lock(mu_); }
  cv_.notify_all();
}

}  // namespace kvpage
