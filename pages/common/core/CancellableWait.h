// The one wait that something else cuts short. A job's pause (Job::Pause)
// waits here, whether the job runs on a page's job thread or on a worker's
// own thread under its run flag: whatever cuts it (a disconnect, a cancel,
// the page's going, the flag going off) changes what cut() reads and wakes
// the wait. No Qt here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kvpage {

class CancellableWait {
 public:
  // Waits d; false at once, or as soon as it holds, when cut() holds
  // (looked at first and after every Wake()); true after the whole wait.
  bool Pause(std::chrono::milliseconds d, const std::function<bool()>& cut);
  // A pause under way looks at its cut again: call it after changing what
  // the cut reads.
  void Wake();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
};

}  // namespace kvpage
