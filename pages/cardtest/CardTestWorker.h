// The thread on which the function-card test page talks to its rack: library
// calls wait for replies (seconds when a rack is silent) and the cards want
// settling pauses, none of which may hold up the window. No Qt here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace cardtest {

// Runs posted jobs one after the other, in the order they were posted.
class Worker {
 public:
  using Job = std::function<void()>;

  Worker();
  // Stops, then waits for the job in progress (a library call ends within its
  // reply wait).
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues a job; ignored once Stop() was called.
  void Post(Job job);
  // For a job: waits d; returns false at once (and early) when stopping.
  bool Pause(std::chrono::milliseconds d);
  // Drops the jobs that have not started and cuts a pause short.
  void Stop();
  bool Stopping() const;

 private:
  void Run();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts after the members it uses
};

}  // namespace cardtest
