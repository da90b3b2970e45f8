/*
 * Runs posted functions one at a time on one thread, from a queue guarded by mu_. Post numbers the
 * jobs, and Run, or RunWaiting inside a running job, takes them from the front. Stop empties the
 * queue and lets Run end.
 */
#include "JobThread.h"

#include <utility>

namespace kvpage {

JobThread::JobThread() : thread_([this] { Run(); }) {}

JobThread::~JobThread() {
  Stop();
  thread_.join();
}

void JobThread::Post(Job job) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    jobs_.push_back({++posted_, std::move(job)});
  }
  cv_.notify_all();
}

void JobThread::Stop() {
  std::deque<Queued> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  cv_.notify_all();
  // The dropped jobs are destroyed here, outside the lock.
}

bool JobThread::Stopping() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stopping_;
}

bool JobThread::TakeNextLocked(std::uint64_t upTo, Job& job) {
  if (stopping_ || jobs_.empty() || jobs_.front().number > upTo) return false;
  job = std::move(jobs_.front().job);
  jobs_.pop_front();
  return true;
}

void JobThread::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // No queued number exceeds posted_, so after the wait this fails only when stopping.
      if (!TakeNextLocked(posted_, job)) return;
    }
    job();
  }
}

void JobThread::RunWaiting() {
  std::uint64_t upTo = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // With posted_ at 5, jobs up to 5 run here; a job 6 posted meanwhile is left queued by this
    // call.
    upTo = posted_;
  }
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!TakeNextLocked(upTo, job)) return;
    }
    job();
  }
}

}  // namespace kvpage
