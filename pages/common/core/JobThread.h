// One thread that runs posted jobs one after another, in the order posted.
// A page posts here what may take seconds (library calls waiting for a
// silent rack or supply, a card's settling pause), so its window never
// waits; the jobs hand their results back themselves. A job's pauses are
// its runner's business (Job::Pause). No Qt here.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kvpage {

class JobThread {
 public:
  using Job = std::function<void()>;

  JobThread();
  // Stops, then waits for the job in progress (a library call ends within
  // its reply wait).
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Queues a job; ignored once Stop() was called.
  void Post(Job job);
  // Drops the jobs that have not started.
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

}  // namespace kvpage
