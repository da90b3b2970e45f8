// Teardown that has to wait (a worker's last request to a silent rack, a
// connection attempt, the join of a worker's thread) for a window that is
// going away: it runs on a thread of its own, so the window does not wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kvpage {

class Finisher {
 public:
  Finisher() = default;
  // Waits for everything handed over.
  ~Finisher();
  Finisher(const Finisher&) = delete;
  Finisher& operator=(const Finisher&) = delete;

  // Starts work on a thread of its own and returns at once.
  void Run(std::function<void()> work);
  // Waits until everything handed over so far has ended.
  void WaitAll();
  // Work handed over that has not ended yet.
  std::size_t Running() const;

 private:
  void JoinEndedLocked();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> ended_;
  std::size_t running_ = 0;
};

// The process's Finisher; what is still running when the process ends is
// waited for then.
void FinishLater(std::function<void()> work);
// Waits for what was handed to FinishLater; a program calls it before its
// application object goes, so that work ends while the application is there.
void FinishAll();

}  // namespace kvpage
