/*
 * Runs each piece of work on its own thread, counted in running_ until it ends. Ended threads are
 * joined at the next Run or in the destructor; mu_ guards the shared state.
 */
#include "Finisher.h"

#include <algorithm>
#include <utility>

namespace kvpage {

Finisher::~Finisher() {
  WaitAll();
  std::lock_guard<std::mutex> lock(mu_);
  JoinEndedLocked();
}

void Finisher::Run(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mu_);
  JoinEndedLocked();
  ++running_;
  threads_.emplace_back([this, work = std::move(work)] {
    work();
    // Id and count change under one lock, so whoever sees running_ at 0 finds every thread still
    // to be joined in ended_.
    std::lock_guard<std::mutex> done(mu_);
    ended_.push_back(std::this_thread::get_id());
    --running_;
    cv_.notify_all();
  });
}

void Finisher::WaitAll() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return running_ == 0; });
}

std::size_t Finisher::Running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return running_;
}

// A thread in ended_ has nothing left to do but return.
void Finisher::JoinEndedLocked() {
  for (const std::thread::id id : ended_) {
    const auto it = std::find_if(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == id; });
    if (it == threads_.end()) continue;
    // Joining with mu_ held cannot deadlock: the thread released it after adding its id.
    it->join();
    threads_.erase(it);
  }
  ended_.clear();
}

namespace {
Finisher& ProcessFinisher() {
  static Finisher finisher;
  return finisher;
}
}  // namespace

void FinishLater(std::function<void()> work) { ProcessFinisher().Run(std::move(work)); }

void FinishAll() { ProcessFinisher().WaitAll(); }

}  // namespace kvpage
