// The pages' job thread: order, the thread jobs run on, stopping (queued
// jobs dropped) and the wait for the job in progress.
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

// What was queued behind the job in progress, or posted after Stop, does
// not run.
TEST(JobThread, StopDropsQueuedJobs) {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> laterRan{false};
  {
    kvpage::JobThread jobs;
    jobs.Post([&] {
      started.set_value();
      released.wait();
    });
    jobs.Post([&] { laterRan = true; });
    started.get_future().wait();
    jobs.Stop();
    EXPECT_TRUE(jobs.Stopping());
    jobs.Post([&] { laterRan = true; });
    release.set_value();
  }
  EXPECT_FALSE(laterRan) << "jobs queued behind the running one, or posted after Stop, must not run";
}

}  // namespace
