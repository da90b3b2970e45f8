// The page's side of the job-runner tests: the test's own thread plays the
// page's thread and PageLoop its event loop; a Gate holds work on the job
// thread until the test opens it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

namespace kvtest {

using namespace std::chrono_literals;

// The page's event loop: calls queued from any thread, run on the test's.
class PageLoop {
 public:
  void Post(std::function<void()> call) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      calls_.push_back(std::move(call));
    }
    cv_.notify_all();
  }
  // Runs queued calls until pred holds (checked between calls).
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      std::function<void()> call;
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (!cv_.wait_until(lock, until, [this] { return !calls_.empty(); })) return false;
        call = std::move(calls_.front());
        calls_.pop_front();
      }
      call();
    }
    return true;
  }
  // Runs what is queued now, and nothing that waits to come.
  void RunQueued() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> lock(mu_);
      now.swap(calls_);
    }
    for (auto& c : now) c();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> calls_;
};

// A gate the job thread waits at until the test opens it.
struct Gate {
  std::promise<void> reached, open;
  std::shared_future<void> opened{open.get_future().share()};
};

}  // namespace kvtest
