/*
 * Runs a job queue on one thread: Post appends under the mutex, Run takes from the front, and Stop
 * sets a flag that ends both the loop and a Pause.
 */
#include "CardTestWorker.h"

#include <utility>

namespace cardtest {

Worker::Worker() : thread_([this] { Run(); }) {}

Worker::~Worker() {
  Stop();
  thread_.join();
}

void Worker::Post(Job job) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_all();
}

bool Worker::Pause(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mu_);
  // wait_for returns the predicate's value: a full wait gives true, a stop false.
  return !cv_.wait_for(lock, d, [this] { return stopping_; });
}

void Worker::Stop() {
  std::deque<Job> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  cv_.notify_all();
  // The dropped jobs are destroyed here, outside the lock.
}

bool Worker::Stopping() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stopping_;
}

void Worker::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Called with the mutex released, so the job can itself call Post or Pause, which lock it.
    job();
  }
}

}  // namespace cardtest
