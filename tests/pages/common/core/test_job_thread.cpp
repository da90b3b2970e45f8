// The pages' job thread: order, the thread jobs run on, stopping (a pause
// cut short, queued jobs dropped) and the wait for the job in progress.
// Plain C++: runs in the thread-sanitizer tree too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "pages/common/core/JobThread.h"

namespace {

using namespace std::chrono_literals;

TEST(JobThread, RunsJobsInOrderOffTheCallerAndWaitsForTheRunningOne) {
  std::vector<int> ran;
  std::thread::id jobThread;
  {
    kvpage::JobThread jobs;
    for (int i = 0; i < 50; ++i) jobs.Post([&, i] { ran.push_back(i); jobThread = std::this_thread::get_id(); });
    std::promise<void> drained;
    jobs.Post([&] { drained.set_value(); });
    drained.get_future().wait();
    std::vector<int> inOrder;
    for (int i = 0; i < 50; ++i) inOrder.push_back(i);
    EXPECT_EQ(ran, inOrder);
    EXPECT_NE(jobThread, std::this_thread::get_id());

    std::promise<void> started;
    jobs.Post([&] {
      started.set_value();
      std::this_thread::sleep_for(50ms);  // a library call that takes a while
      ran.push_back(100);
    });
    started.get_future().wait();
  }  // returns only after the running job
  ASSERT_EQ(ran.size(), 51u);
  EXPECT_EQ(ran.back(), 100);
}

// A settling pause must not hold up a page's end: stopping cuts it short
// and drops what was still queued. (Were the pause not cut short, the
// destructor would wait a minute and the test would time out.)
TEST(JobThread, StopCutsAPauseShortAndDropsQueuedJobs) {
  std::promise<bool> paused;
  std::promise<void> started;
  std::atomic<bool> laterRan{false};
  {
    kvpage::JobThread jobs;
    jobs.Post([&] {
      started.set_value();
      paused.set_value(jobs.Pause(60s));
    });
    jobs.Post([&] { laterRan = true; });
    started.get_future().wait();
    jobs.Stop();
    EXPECT_TRUE(jobs.Stopping());
    jobs.Post([&] { laterRan = true; });
  }
  EXPECT_FALSE(paused.get_future().get()) << "a stopped pause reports that it was cut short";
  EXPECT_FALSE(laterRan) << "jobs queued behind the pause, or posted after Stop, must not run";
}

TEST(JobThread, PauseRunsItsTimeWhenNotStopped) {
  std::promise<bool> paused;
  kvpage::JobThread jobs;
  const auto t0 = std::chrono::steady_clock::now();
  jobs.Post([&] { paused.set_value(jobs.Pause(30ms)); });
  EXPECT_TRUE(paused.get_future().get());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
}

}  // namespace
