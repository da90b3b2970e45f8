// The one cancellable wait: a wake that lands between a pause's look at what
// cuts it and the wait itself is not lost (a stop pressed just as a
// profile's long row begins its wait ends that wait). Plain C++: runs in
// the thread-sanitizer tree too.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "pages/common/core/CancellableWait.h"

namespace {

using namespace std::chrono_literals;

// A thread's state as the kernel shows it: 'S' while it sleeps, waiting for
// a lock among others; 'R' while it runs or is ready to.
char ThreadState(long tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::size_t name = stat.rfind(')');
  return name != std::string::npos && name + 2 < stat.size() ? stat[name + 2] : '?';
}

TEST(CancellableWaitTest, AWakeBetweenTheLookAndTheWaitIsNotLost) {
  kvpage::CancellableWait wait;
  std::atomic<bool> cut{false};
  std::atomic<long> wakerTid{0};
  std::atomic<bool> waking{false}, woke{false};
  std::thread waker;
  int looks = 0;
  // The pause's first look finds nothing to cut it. Before that look ends,
  // the waker changes what it reads and wakes the pause, and the look waits
  // until the wake is either over or asleep on the wait's lock: the wake
  // lands after the look and before the wait, every time.
  const auto look = [&] {
    if (++looks > 1) return cut.load();
    waker = std::thread([&] {
      wakerTid = syscall(SYS_gettid);
      cut = true;
      waking = true;
      wait.Wake();
      woke = true;
    });
    while (!woke && !(waking && ThreadState(wakerTid) == 'S')) std::this_thread::yield();
    return false;
  };
  auto paused = std::async(std::launch::async, [&] { return wait.Pause(10s, look); });
  const bool ended = paused.wait_for(5s) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the wake was lost: the pause ran on to its end";
  EXPECT_FALSE(paused.get()) << "a pause cut short says so";
  EXPECT_GE(looks, 2) << "the pause looked again after the wake";
  waker.join();
}

}  // namespace
