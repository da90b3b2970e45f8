// The finisher that takes over what a page must still wait for when it goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "base/Finisher.h"

namespace {

using namespace std::chrono_literals;

// What a page hands over when it goes runs at once, each on a thread of its
// own, and the Finisher waits for all of it before it ends.
TEST(Finisher, RunsWorkAtOnceSideBySideAndWaitsForItAtTheEnd) {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  bool release = false;
  std::atomic<int> ended{0};
  {
    kvpage::Finisher finisher;
    for (int i = 0; i < 3; ++i)
      finisher.Run([&] {
        std::unique_lock<std::mutex> lock(mu);
        ++started;
        cv.notify_all();
        // All three wait here together: none waits for another to end.
        EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return started == 3; }));
        cv.wait(lock, [&] { return release; });
        ++ended;
      });
    EXPECT_EQ(finisher.Running(), 3u) << "Run returned with the work still waiting";
    {
      std::unique_lock<std::mutex> lock(mu);
      EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return started == 3; }));
      release = true;
    }
    cv.notify_all();
    finisher.WaitAll();
    EXPECT_EQ(ended.load(), 3);
    EXPECT_EQ(finisher.Running(), 0u);

    // Work still running when the Finisher ends is waited for.
    std::promise<void> go;
    std::shared_future<void> gone = go.get_future().share();
    finisher.Run([gone, &ended] {
      gone.wait();
      ++ended;
    });
    go.set_value();
  }
  EXPECT_EQ(ended.load(), 4);
}

// What a page handed to the process's Finisher is over once FinishAll
// returns, as a program waits for it before its application object goes.
TEST(Finisher, FinishAllWaitsForWhatWasHandedOver) {
  std::promise<void> go;
  std::shared_future<void> gone = go.get_future().share();
  std::atomic<bool> ended{false};
  kvpage::FinishLater([gone, &ended] {
    gone.wait();
    ended = true;
  });
  EXPECT_FALSE(ended.load());
  go.set_value();
  kvpage::FinishAll();
  EXPECT_TRUE(ended.load());
}

}  // namespace
