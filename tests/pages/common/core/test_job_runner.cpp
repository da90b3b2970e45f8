// The pages' job runner: results and steps come back on the page's thread in
// order; a forgotten era and a page that went take nothing; the window never
// waits for work under way; handles work opened and the page never took are
// closed. Plain C++: runs
// in the thread-sanitizer tree too. The test's own thread plays the page's
// thread; its queue plays the event loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Finisher.h"
#include "pages/common/core/JobRunner.h"
#include "tests/pages/common/core/page_loop.h"

namespace {

using namespace std::chrono_literals;

using kvtest::Gate;
using kvtest::PageLoop;

struct Closed {
  std::mutex mu;
  std::vector<unsigned int> handles;
  void Add(unsigned int h) {
    std::lock_guard<std::mutex> lock(mu);
    handles.push_back(h);
  }
  std::vector<unsigned int> Get() {
    std::lock_guard<std::mutex> lock(mu);
    return handles;
  }
};

class JobRunnerTest : public ::testing::Test {
 protected:
  ~JobRunnerTest() override { kvpage::FinishAll(); }
  std::unique_ptr<kvpage::JobRunner> MakeRunner() {
    return std::make_unique<kvpage::JobRunner>([this](kvpage::JobRunner::Call c) { loop.Post(std::move(c)); },
                                               [this](unsigned int h) { closed.Add(h); });
  }
  PageLoop loop;
  Closed closed;
  const std::thread::id page = std::this_thread::get_id();
};

TEST_F(JobRunnerTest, ResultsAndStepsComeBackOnThePageThreadInOrder) {
  auto runner = MakeRunner();
  std::vector<std::string> seen;
  std::vector<std::thread::id> workThreads;
  std::mutex workMu;
  for (int i = 0; i < 20; ++i) {
    runner->Run(
        [i, &workThreads, &workMu](kvpage::Job& job) {
          {
            std::lock_guard<std::mutex> lock(workMu);
            workThreads.push_back(std::this_thread::get_id());
          }
          job.Step(std::string("step ") + std::to_string(i));
          return i * 10;
        },
        [&, i](int r) {
          EXPECT_EQ(std::this_thread::get_id(), page);
          seen.push_back("done " + std::to_string(i) + "=" + std::to_string(r));
        },
        [&](const std::string& s) {
          EXPECT_EQ(std::this_thread::get_id(), page);
          seen.push_back(s);
        });
  }
  runner->Run([] {}, [&] { seen.push_back("void"); });
  EXPECT_EQ(runner->Pending(), 21u);
  ASSERT_TRUE(loop.RunUntil([&] { return runner->Pending() == 0; }));
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    expected.push_back("step " + std::to_string(i));
    expected.push_back("done " + std::to_string(i) + "=" + std::to_string(i * 10));
  }
  expected.push_back("void");
  EXPECT_EQ(seen, expected);
  for (const auto& t : workThreads) EXPECT_NE(t, page) << "work runs off the page's thread";
}

// A disconnect: the work under way finishes but its result and steps are
// dropped, the work queued behind it never runs, and the handlers go on the
// page's thread.
TEST_F(JobRunnerTest, ForgetDropsWhatWasStartedBefore) {
  auto runner = MakeRunner();
  Gate gate;
  std::atomic<int> ran{0};
  std::vector<std::string> seen;
  struct OnPage {
    std::thread::id page;
    ~OnPage() { EXPECT_EQ(std::this_thread::get_id(), page) << "a handler is destroyed on the page's thread"; }
  };
  auto held = std::make_shared<OnPage>(OnPage{page});
  runner->Run(
      [&](kvpage::Job& job) {
        gate.reached.set_value();
        gate.opened.wait();
        job.Step(1);
        ++ran;
        return 1;
      },
      [&, held](int) { seen.push_back("first"); }, [&](int) { seen.push_back("first step"); });
  runner->Run([&] { ++ran; }, [&, held] { seen.push_back("queued"); });
  held.reset();
  gate.reached.get_future().wait();
  runner->Forget();
  EXPECT_EQ(runner->Pending(), 0u);
  runner->Run([&] { ++ran; return 7; }, [&](int r) { seen.push_back("after " + std::to_string(r)); });
  gate.open.set_value();
  ASSERT_TRUE(loop.RunUntil([&] { return runner->Pending() == 0; }));
  EXPECT_EQ(seen, std::vector<std::string>{"after 7"});
  EXPECT_EQ(ran.load(), 2) << "the work under way finished; the queued one did not run";
}

// The page goes while its work waits for a rack that does not answer: the
// page does not wait, nothing reaches it afterwards, and the work ends on
// its own.
TEST_F(JobRunnerTest, APageThatGoesDoesNotWaitAndTakesNothing) {
  auto runner = MakeRunner();
  Gate gate;
  std::atomic<bool> finished{false}, queuedRan{false}, pauseCut{false};
  runner->Run(
      [&] {
        gate.reached.set_value();
        gate.opened.wait();
        finished = true;
        return 1;
      },
      [](int) { ADD_FAILURE() << "a result reached a page that went"; });
  runner->Run([&] { queuedRan = true; }, [] { ADD_FAILURE() << "queued work ran for a page that went"; });
  gate.reached.get_future().wait();
  const auto before = std::chrono::steady_clock::now();
  runner.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "the window waited for the rack";
  gate.open.set_value();
  kvpage::FinishAll();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(queuedRan);
  loop.RunQueued();

  // A settling pause is cut short when the page goes.
  runner = MakeRunner();
  std::promise<void> pausing;
  runner->Run(
      [&](kvpage::Job& job) {
        pausing.set_value();
        pauseCut = !job.Pause(60s);
        EXPECT_TRUE(job.Stopping());
      },
      [] {});
  pausing.get_future().wait();
  runner.reset();
  kvpage::FinishAll();
  EXPECT_TRUE(pauseCut);
}

// Handles a connect opened: adopted ones stay open; the rest are closed when
// the page forgets or goes, or at once when it already has.
TEST_F(JobRunnerTest, HandlesThePageNeverTookAreClosed) {
  auto runner = MakeRunner();
  unsigned int taken = 0;
  runner->Run([](kvpage::Job& job) { return job.Keep(11); },
              [&](unsigned int h) {
                runner->Adopt(h);
                taken = h;
              });
  ASSERT_TRUE(loop.RunUntil([&] { return runner->Pending() == 0; }));
  EXPECT_EQ(taken, 11u);

  // Kept, its result not yet taken: a disconnect closes it.
  std::promise<void> kept;
  runner->Run(
      [&](kvpage::Job& job) {
        job.Keep(12);
        kept.set_value();
        return 0;
      },
      [](int) { ADD_FAILURE() << "a forgotten result arrived"; });
  kept.get_future().wait();
  runner->Forget();
  EXPECT_EQ(closed.Get(), std::vector<unsigned int>{12});

  // A connect that ends after the disconnect: closed at once.
  Gate gate;
  std::promise<unsigned int> late;
  runner->Run(
      [&](kvpage::Job& job) {
        gate.reached.set_value();
        gate.opened.wait();
        late.set_value(job.Keep(13));
        return 0;
      },
      [](int) {});
  gate.reached.get_future().wait();
  runner->Forget();
  gate.open.set_value();
  EXPECT_EQ(late.get_future().get(), 0u);
  EXPECT_EQ(closed.Get(), (std::vector<unsigned int>{12, 13}));

  // One job cancelled: what it kept, before or after, is closed; another
  // job's kept handle is not.
  std::promise<void> keptOther, keptFirst;
  Gate cancelGate;
  std::promise<unsigned int> afterCancel;
  runner->Run(
      [&](kvpage::Job& job) {
        job.Keep(15);
        keptOther.set_value();
        return 0;
      },
      [](int) {});
  keptOther.get_future().wait();
  const std::uint64_t cancelled = runner->Run(
      [&](kvpage::Job& job) {
        job.Keep(16);
        keptFirst.set_value();
        cancelGate.opened.wait();
        afterCancel.set_value(job.Keep(17));
        return 0;
      },
      [](int) { ADD_FAILURE() << "a cancelled job's result arrived"; });
  keptFirst.get_future().wait();
  runner->Cancel(cancelled);
  cancelGate.open.set_value();
  EXPECT_EQ(afterCancel.get_future().get(), 0u);
  EXPECT_EQ(closed.Get(), (std::vector<unsigned int>{12, 13, 16, 17}));
  runner->Adopt(15);

  // The page goes before it took the handle.
  std::promise<void> kept2;
  runner->Run(
      [&](kvpage::Job& job) {
        job.Keep(14);
        kept2.set_value();
        return 0;
      },
      [](int) {});
  kept2.get_future().wait();
  runner.reset();
  kvpage::FinishAll();
  EXPECT_EQ(closed.Get(), (std::vector<unsigned int>{12, 13, 16, 17, 14}));
  loop.RunQueued();
}

// A job's pause is the one wait that ends as soon as the job is not wanted:
// a disconnect (Forget), a cancel of that job, the page's going. Left
// alone it runs its time.
TEST_F(JobRunnerTest, APauseEndsAsSoonAsItsJobIsNotWanted) {
  const struct {
    const char* name;
    std::function<void(std::unique_ptr<kvpage::JobRunner>&, std::uint64_t)> cut;
  } kCuts[] = {
      {"a disconnect", [](std::unique_ptr<kvpage::JobRunner>& r, std::uint64_t) { r->Forget(); }},
      {"its cancel", [](std::unique_ptr<kvpage::JobRunner>& r, std::uint64_t job) { r->Cancel(job); }},
      {"the page's going", [](std::unique_ptr<kvpage::JobRunner>& r, std::uint64_t) { r->Leave(); }},
  };
  for (const auto& c : kCuts) {
    auto runner = MakeRunner();
    std::promise<void> pausing;
    std::promise<bool> paused;
    const std::uint64_t job = runner->Run(
        [&](kvpage::Job& j) {
          pausing.set_value();
          const bool whole = j.Pause(60s);
          EXPECT_TRUE(j.Stale()) << c.name;
          paused.set_value(whole);
        },
        [] {});
    pausing.get_future().wait();
    EXPECT_TRUE(runner->Awaits(job)) << c.name;
    c.cut(runner, job);
    EXPECT_FALSE(runner->Awaits(job)) << c.name;
    auto f = paused.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready) << c.name << " did not cut the pause short";
    EXPECT_FALSE(f.get()) << c.name << ": a cut pause reports that it was cut";
    runner.reset();
    kvpage::FinishAll();
    loop.RunQueued();
  }

  auto runner = MakeRunner();
  std::promise<bool> paused;
  const auto t0 = std::chrono::steady_clock::now();
  runner->Run([&](kvpage::Job& j) { paused.set_value(j.Pause(30ms)); }, [] {});
  EXPECT_TRUE(paused.get_future().get());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
}

// Work that asks several things lets what waits run between two of them:
// the jobs posted before that moment run then, in their order (a cancelled
// one not), and the work goes on after them, its result still to come
// meanwhile; a job posted after that moment waits for its end.
TEST_F(JobRunnerTest, WorkThatLetsWhatWaitsRunGoesOnAfterWhatWasPostedBefore) {
  auto runner = MakeRunner();
  Gate asking, clicked;
  std::mutex mu;
  std::vector<std::string> ran;  // on the job thread
  const auto note = [&](const char* what) {
    std::lock_guard<std::mutex> lock(mu);
    ran.push_back(what);
  };
  std::vector<std::string> shown;
  const std::uint64_t round = runner->Run(
      [&](kvpage::Job& job) {
        note("first question");
        asking.reached.set_value();
        asking.opened.wait();
        job.RunWaiting();
        note("second question");
      },
      [&] { shown.push_back("round"); });
  asking.reached.get_future().wait();
  runner->Run([&] { note("click 1"); }, [&] { shown.push_back("click 1"); });
  const std::uint64_t cancelled = runner->Run([&] { note("cancelled"); }, [&] { shown.push_back("cancelled"); });
  runner->Run(
      [&] {
        note("click 2");
        clicked.reached.set_value();
        clicked.opened.wait();
      },
      [&] { shown.push_back("click 2"); });
  runner->Cancel(cancelled);
  asking.open.set_value();
  clicked.reached.get_future().wait();
  runner->Run([&] { note("click 3"); }, [&] { shown.push_back("click 3"); });
  EXPECT_TRUE(runner->Awaits(round)) << "the round is over while it lets the clicks run";
  clicked.open.set_value();
  ASSERT_TRUE(loop.RunUntil([&] { return runner->Pending() == 0; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"first question", "click 1", "click 2", "second question", "click 3"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"click 1", "click 2", "round", "click 3"}));
}

// A job cancelled while it waits its turn behind a busy one never runs.
TEST_F(JobRunnerTest, AJobCancelledWhileItWaitsItsTurnNeverRuns) {
  auto runner = MakeRunner();
  Gate gate;
  std::atomic<bool> cancelledRan{false};
  runner->Run(
      [&] {
        gate.reached.set_value();
        gate.opened.wait();  // a rack that takes its time
      },
      [] {});
  const std::uint64_t waiting = runner->Run([&] { cancelledRan = true; }, [] { ADD_FAILURE() << "a cancelled job was shown"; });
  bool afterDone = false;
  runner->Run([] {}, [&] { afterDone = true; });
  gate.reached.get_future().wait();
  runner->Cancel(waiting);
  gate.open.set_value();
  ASSERT_TRUE(loop.RunUntil([&] { return afterDone; }));
  EXPECT_FALSE(cancelledRan) << "the cancelled job's work ran when its turn came";
}

// A worker with a thread of its own runs under its run flag: its job's
// pause ends as the flag goes off, and the job is stale while it is off.
TEST(RunFlag, ItsJobPausesUntilTheFlagGoesOff) {
  kvpage::RunFlag flag;
  EXPECT_FALSE(flag.IsSet());
  EXPECT_TRUE(flag.AsJob().Stale());
  EXPECT_FALSE(flag.AsJob().Pause(60s)) << "a pause under a flag that is off waits";
  flag.Set(true);
  kvpage::Job job = flag.AsJob();
  EXPECT_FALSE(job.Stale());
  EXPECT_TRUE(job.Pause(5ms));
  std::promise<void> pausing;
  std::promise<bool> paused;
  std::thread worker([&] {
    kvpage::Job j = flag.AsJob();
    pausing.set_value();
    paused.set_value(j.Pause(60s));
  });
  pausing.get_future().wait();
  flag.Set(false);
  auto f = paused.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready) << "the flag going off did not end the pause";
  EXPECT_FALSE(f.get());
  worker.join();
  EXPECT_TRUE(job.Stale());
  EXPECT_EQ(job.Keep(7), 7u) << "a worker's job keeps nothing for a page";
}

// Many pages' work at once, each page with its own runner (the
// thread-sanitizer tree checks the hand-over).
TEST_F(JobRunnerTest, SeveralRunnersAtOnce) {
  std::vector<std::unique_ptr<kvpage::JobRunner>> runners;
  for (int i = 0; i < 4; ++i) runners.push_back(MakeRunner());
  int total = 0;
  for (int n = 0; n < 200; ++n)
    for (auto& r : runners) r->Run([n](kvpage::Job& job) { job.Step(n); return n; }, [&](int v) { total += v; },
                                   [](int) {});
  ASSERT_TRUE(loop.RunUntil([&] {
    for (auto& r : runners)
      if (r->Pending()) return false;
    return true;
  }));
  EXPECT_EQ(total, 4 * (199 * 200 / 2));
  runners[1]->Forget();
  runners.clear();
  loop.RunQueued();
}

}  // namespace
