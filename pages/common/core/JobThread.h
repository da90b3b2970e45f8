// One thread that runs posted jobs one after another, in the order posted.
// A page posts here what may take seconds (library calls waiting for a
// silent rack or supply, a card's settling pause), so its window never
// waits; the jobs hand their results back themselves. A job's pauses are
// its runner's business (Job::Pause). No Qt here.
#pragma once

#include <condition_variable>
#include <cstdint>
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
  // Only from a job running on this thread, holding nothing the jobs
  // waiting may need: runs the jobs posted before this call, in order, and
  // then returns to the job, which goes on. Jobs posted meanwhile wait as
  // usual.
  void RunWaiting();
  bool Stopping() const;

 private:
  void Run();
  // Under mu_: takes the next job when one is queued whose number is at
  // most upTo; false when stopping or when none is.
  bool TakeNextLocked(std::uint64_t upTo, Job& job);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  struct Queued {
    std::uint64_t number;  // in the order posted
    Job job;
  };
  std::deque<Queued> jobs_;
  std::uint64_t posted_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // last: starts after the members it uses
};

}  // namespace kvpage
