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
    jobs_.push_back(std::move(job));
  }
  cv_.notify_all();
}

void JobThread::Stop() {
  std::deque<Job> dropped;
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

void JobThread::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace kvpage
