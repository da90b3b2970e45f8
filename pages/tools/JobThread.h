// One thread that runs posted jobs one after another. A dialog posts its
// library calls here, so a card that does not answer never freezes the
// window; the jobs hand their results back to the dialog themselves.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kvtools {

class JobThread {
 public:
  JobThread();
  // Waits for the job that is running; jobs still queued are dropped.
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  void Post(std::function<void()> job);

 private:
  void Run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;  // last: starts after the members it uses
};

}  // namespace kvtools
