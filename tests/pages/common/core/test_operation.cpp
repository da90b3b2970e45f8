// The pages' operations: one at a time in the order started, each reading
// its form when its turn comes; every way an operation ends (shown, refused,
// forgotten, the page gone) ends it by itself, lets its hold go and lets the
// next one run. Plain C++: runs in the thread-sanitizer tree too.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Finisher.h"
#include "pages/common/core/JobRunner.h"
#include "pages/common/core/Operation.h"
#include "tests/pages/common/core/page_loop.h"

namespace {

using namespace std::chrono_literals;
using kvpage::Job;
using kvpage::OperationQueue;
using kvtest::Gate;
using kvtest::PageLoop;

// What an operation holds: a button that counts as out of use while it lives.
struct Button {
  int holds = 0;
  bool Usable() const { return holds == 0; }
  OperationQueue::Hold Hold() {
    ++holds;
    return std::shared_ptr<void>(nullptr, [this](void*) { --holds; });
  }
};

class OperationTest : public ::testing::Test {
 protected:
  ~OperationTest() override {
    queue.reset();
    runner.reset();
    kvpage::FinishAll();
  }
  // Waits until nothing is under way or waiting.
  bool Settle() {
    return loop.RunUntil([&] { return !queue->Busy() && queue->Waiting() == 0; });
  }
  // An operation that logs its parts under `name`, its work returning
  // `code` (a failing library call: negative).
  void Logged(Button& b, const std::string& name, int code = 0) {
    queue->Start(
        b.Hold(),
        [this, name]() -> std::optional<std::string> {
          seen.push_back(name + " read");
          return name;
        },
        [code](std::string& request) { return std::make_pair(request, code); },
        [this](const std::pair<std::string, int>& r) {
          seen.push_back(r.first + (r.second < 0 ? " failed " : " shown ") + std::to_string(r.second));
        });
  }

  // An operation whose work settles for a minute unless cut short; the
  // gate says when it began.
  OperationQueue::Ticket StartPausing(Button& b) {
    return queue->Start(
        b.Hold(), [] { return std::optional<int>(1); },
        [this](int&, Job& job) {
          gate.reached.set_value();
          pauseCut = !job.Pause(60s);
          pauseEnded.set_value();
          return 1;
        },
        [](int) { ADD_FAILURE() << "an operation that ended unshown was shown"; });
  }

  PageLoop loop;
  Gate gate;
  std::atomic<bool> pauseCut{false};
  std::promise<void> pauseEnded;
  std::unique_ptr<kvpage::JobRunner> runner =
      std::make_unique<kvpage::JobRunner>([this](kvpage::JobRunner::Call c) { loop.Post(std::move(c)); });
  std::unique_ptr<OperationQueue> queue = std::make_unique<OperationQueue>(*runner);
  std::vector<std::string> seen;
};

// Each reads when the one before has been shown, also when it refuses or
// its work fails; every button is usable again after its own end.
TEST_F(OperationTest, EveryEndLetsTheNextRun) {
  Button shown, refused, failed, last;
  Logged(shown, "a");
  queue->Start(
      refused.Hold(),
      [this]() -> std::optional<int> {
        seen.push_back("b refused");
        return std::nullopt;
      },
      [](int&) {
        ADD_FAILURE() << "refused work ran";
        return 0;
      },
      [](int) { ADD_FAILURE() << "a refusal was shown"; });
  Logged(failed, "c", -3);
  Logged(last, "d");
  EXPECT_FALSE(shown.Usable() || refused.Usable() || failed.Usable() || last.Usable())
      << "out of use from the click";
  EXPECT_EQ(queue->Waiting(), 3u);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(seen, (std::vector<std::string>{"a read", "a shown 0", "b refused", "c read", "c failed -3", "d read",
                                            "d shown 0"}));
  EXPECT_TRUE(shown.Usable() && refused.Usable() && failed.Usable() && last.Usable());

  // A refusal with nothing after it ends at once.
  queue->Start(
      refused.Hold(), [] { return std::optional<int>(); }, [](int& r) { return r; }, [](int) {});
  EXPECT_TRUE(refused.Usable());
  EXPECT_FALSE(queue->Busy());
}

// Each reads the form as it is when its turn comes, not as it was at the
// click: the second one sees what was typed while the first one ran.
TEST_F(OperationTest, ReadsTheFormWhenItsTurnComes) {
  Button a, b;
  int form = 1;
  for (Button* button : {&a, &b})
    queue->Start(
        button->Hold(), [&] { return std::optional<int>(form); }, [](int& read) { return read * 2; },
        [this](int r) { seen.push_back(std::to_string(r)); });
  form = 5;
  ASSERT_TRUE(Settle());
  EXPECT_EQ(seen, (std::vector<std::string>{"2", "10"}));
}

// The hold goes before show: show has the last word on its button.
TEST_F(OperationTest, TheHoldGoesBeforeShow) {
  Button b;
  bool usableInShow = false;
  queue->Start(
      b.Hold(), [] { return std::optional<int>(1); }, [](int& r) { return r; },
      [&](int) { usableInShow = b.Usable(); });
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(usableInShow);
}

// Steps come to the page in order, before the result; work gets the request
// as read and runs off the page's thread.
TEST_F(OperationTest, StepsThenTheResult) {
  Button b;
  const auto page = std::this_thread::get_id();
  queue->Start(
      b.Hold(), [] { return std::optional<int>(3); },
      [page](int& n, Job& job) {
        EXPECT_NE(std::this_thread::get_id(), page);
        for (int i = 1; i <= n; ++i) job.Step(i);
        return n * 10;
      },
      [this](int r) { seen.push_back("shown " + std::to_string(r)); },
      [this](int step) { seen.push_back("step " + std::to_string(step)); });
  ASSERT_TRUE(Settle());
  EXPECT_EQ(seen, (std::vector<std::string>{"step 1", "step 2", "step 3", "shown 30"}));
}

// A disconnect while one works and one waits: both end at once with their
// holds let go, nothing of them is shown, and what is started afterwards
// runs at once. A settling pause of the forgotten work is cut short.
TEST_F(OperationTest, ForgetEndsTheOneUnderWayAndThoseWaiting) {
  Button working, waiting, after;
  StartPausing(working);
  Logged(waiting, "waiting");
  gate.reached.get_future().wait();
  queue->Forget();
  EXPECT_TRUE(working.Usable() && waiting.Usable());
  EXPECT_FALSE(queue->Busy());
  Logged(after, "after");
  ASSERT_TRUE(Settle());
  EXPECT_EQ(seen, (std::vector<std::string>{"after read", "after shown 0"}));
  EXPECT_TRUE(after.Usable());
  queue.reset();
  runner.reset();
  kvpage::FinishAll();
  EXPECT_TRUE(pauseCut) << "the pause went on after the disconnect";
}

// A click a disconnect must not lose (the supply's own, waiting on the
// racks' queue) is handed on when a forget finds it waiting, once the holds
// are back; not when it began, nor when it was cancelled or the page went.
TEST_F(OperationTest, AForgetHandsOnWhatWaitsAndNothingElse) {
  Button working, handedOn, cancelled, plain;
  StartPausing(working);
  const auto waitingTicket = queue->Start(
      handedOn.Hold(), [] { return std::optional<int>(1); }, [](int& r) { return r; },
      [](int) { ADD_FAILURE() << "forgotten, yet shown"; });
  std::vector<std::string> handed;
  queue->OnForgotten(waitingTicket, [&] {
    handed.push_back(handedOn.Usable() && working.Usable() ? "waiting, holds back" : "waiting, held");
  });
  const auto cancelledTicket = queue->Start(
      cancelled.Hold(), [] { return std::optional<int>(1); }, [](int& r) { return r; }, [](int) {});
  queue->OnForgotten(cancelledTicket, [&] { handed.push_back("cancelled"); });
  Logged(plain, "plain");
  gate.reached.get_future().wait();
  queue->Cancel(cancelledTicket);
  queue->Forget();
  EXPECT_EQ(handed, std::vector<std::string>{"waiting, holds back"});
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(seen.empty());

  // Begun at once, or gone with the page: nothing is handed on.
  Button begun, left;
  const auto begunTicket =
      queue->Start(begun.Hold(), [] { return std::optional<int>(1); }, [](int& r) { return r; }, [](int) {});
  queue->OnForgotten(begunTicket, [&] { handed.push_back("begun"); });
  const auto leftTicket =
      queue->Start(left.Hold(), [] { return std::optional<int>(1); }, [](int& r) { return r; }, [](int) {});
  queue->OnForgotten(leftTicket, [&] { handed.push_back("left"); });
  ASSERT_EQ(queue->Waiting(), 1u);
  queue->Leave();
  EXPECT_EQ(handed, std::vector<std::string>{"waiting, holds back"});
}

// The one under way, its request read but its work still waiting for the
// job thread behind other work there (a poll's round that a silent rack
// holds): nothing of it went out, so a forget hands it on, before the ones
// waiting for their turn. Once its work began, a forget does not. Whether
// it began is what the job thread recorded as it began it.
TEST_F(OperationTest, AForgetHandsOnTheOneUnderWayWhoseWorkHadNotBegun) {
  for (const bool began : {false, true}) {
    SCOPED_TRACE(began ? "its work began" : "its work waited for the job thread");
    Gate round;
    runner->Run(
        [&round] {
          round.reached.set_value();
          round.opened.wait();
        },
        [] {});
    round.reached.get_future().wait();
    Button underWay, waiting;
    std::atomic<bool> workRan{false};
    Gate work;
    const auto underWayTicket = queue->Start(
        underWay.Hold(), [] { return std::optional<int>(1); },
        [&](int& r) {
          workRan = true;
          work.reached.set_value();
          work.opened.wait();
          return r;
        },
        [](int) { ADD_FAILURE() << "forgotten, yet shown"; });
    const auto waitingTicket = queue->Start(
        waiting.Hold(), [] { return std::optional<int>(2); }, [](int& r) { return r; },
        [](int) { ADD_FAILURE() << "forgotten, yet shown"; });
    std::vector<std::string> handed;
    queue->OnForgotten(underWayTicket, [&] { handed.push_back(underWay.Usable() ? "under way" : "under way, held"); });
    queue->OnForgotten(waitingTicket, [&] { handed.push_back("waiting"); });
    ASSERT_TRUE(queue->Busy());
    if (began) {
      round.open.set_value();
      work.reached.get_future().wait();
    }
    queue->Forget();
    EXPECT_EQ(handed, began ? std::vector<std::string>{"waiting"} : (std::vector<std::string>{"under way", "waiting"}));
    if (!began) round.open.set_value();
    work.open.set_value();
    ASSERT_TRUE(Settle());
    // The runner's own record: a job forgotten before it began never runs.
    std::promise<void> after;
    runner->Run([&after] { after.set_value(); }, [] {});
    after.get_future().wait();
    EXPECT_EQ(workRan.load(), began);
  }
}

// The same for one that waited for its turn: its turn came, and its work
// then waited for the job thread behind a poll's round.
TEST_F(OperationTest, AForgetHandsOnOneWhoseTurnCameButWhoseWorkHadNotBegun) {
  Button first, second;
  Gate firstWork, round;
  std::atomic<bool> secondRan{false};
  queue->Start(
      first.Hold(), [] { return std::optional<int>(1); },
      [&firstWork](int& r) {
        firstWork.reached.set_value();
        firstWork.opened.wait();
        return r;
      },
      [this](int) { seen.push_back("first shown"); });
  const auto secondTicket = queue->Start(
      second.Hold(), [] { return std::optional<int>(2); },
      [&secondRan](int& r) {
        secondRan = true;
        return r;
      },
      [](int) { ADD_FAILURE() << "forgotten, yet shown"; });
  std::vector<std::string> handed;
  queue->OnForgotten(secondTicket, [&] { handed.push_back(second.Usable() ? "second" : "second, held"); });
  firstWork.reached.get_future().wait();
  // The round goes to the job thread after the first's work, before the second's.
  runner->Run(
      [&round] {
        round.reached.set_value();
        round.opened.wait();
      },
      [] {});
  firstWork.open.set_value();
  round.reached.get_future().wait();
  ASSERT_TRUE(loop.RunUntil([&] { return queue->Busy() && queue->Waiting() == 0; }));
  ASSERT_EQ(seen, std::vector<std::string>{"first shown"});
  queue->Forget();
  EXPECT_EQ(handed, std::vector<std::string>{"second"});
  round.open.set_value();
  ASSERT_TRUE(Settle());
  std::promise<void> after;
  runner->Run([&after] { after.set_value(); }, [] {});
  after.get_future().wait();
  EXPECT_FALSE(secondRan.load()) << "forgotten before it began, yet its work ran";
}

// The one under way whose work had begun when the forget came: it is handed
// on once that work has ended, when the work asked its peer and none of its
// requests went out (the handle it was given was dead already, went dead
// before its first request, or its connection closed under the request),
// whether the work ended before the forget or after it; not when one went
// out, it asked nothing, or the page went first.
TEST_F(OperationTest, AForgetHandsOnTheOneUnderWayOfWhichNothingWentOutOnceItsWorkEnded) {
  struct Row {
    const char* name;
    // What its work's way to the peer noted, in order: a request went out
    // (o) or not (n), or the library answered that the last one sent
    // nothing (x).
    const char* notes;
    bool pageGoes;
    bool handed;
  };
  const Row rows[] = {
      {"its one request did not go out", "n", false, true},
      {"none of its requests went out", "nn", false, true},
      {"its second request went out", "no", false, false},
      {"its first request went out", "on", false, false},
      {"its one request found its connection closed", "ox", false, true},
      {"the first went out, the second's handle was dead", "onx", false, false},
      {"the first found its connection closed, the second went out", "oxo", false, false},
      {"it asked nothing", "", false, false},
      {"nothing went out, but the page went", "n", true, false},
  };
  for (const Row& row : rows) {
    for (const bool endedFirst : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (endedFirst ? ", its work ended before the forget" : ", it ended after"));
      Button underWay;
      Gate work;
      std::atomic<bool> workEnded{false};
      const auto ticket = queue->Start(
          underWay.Hold(), [] { return std::optional<int>(1); },
          [&](int& r) {
            work.reached.set_value();
            work.opened.wait();
            for (const char* n = row.notes; *n; ++n) {
              if (*n == 'x') kvpage::NoteNotSent();
              else kvpage::NoteRequest(*n == 'o');
            }
            workEnded = true;
            return r;
          },
          [](int) { ADD_FAILURE() << "forgotten, yet shown"; });
      std::vector<std::string> handed;
      queue->OnForgotten(ticket, [&] {
        handed.push_back(std::string(workEnded ? "after its work" : "before its work ended") +
                         (underWay.Usable() ? "" : ", held"));
      });
      work.reached.get_future().wait();
      std::promise<void> behind;
      if (endedFirst) {
        work.open.set_value();
        // Its end is recorded before the job thread takes the next.
        runner->Run([&behind] { behind.set_value(); }, [] {});
        behind.get_future().wait();
      }
      queue->Forget();
      // Its work not ended: whether it says anything is not known yet.
      if (!endedFirst) EXPECT_TRUE(runner->MayHandOn());
      if (row.pageGoes) queue->Leave();
      if (!endedFirst) {
        work.open.set_value();
        if (row.pageGoes) {
          kvpage::FinishAll();  // the thread the page left ends with its work
        } else {
          runner->Run([&behind] { behind.set_value(); }, [] {});
          behind.get_future().wait();
        }
      }
      // What its end handed to the page's thread is queued by now, and
      // the runner says it is on its way.
      EXPECT_EQ(runner->Watching(), row.handed);
      loop.RunQueued();
      EXPECT_FALSE(runner->Watching());
      EXPECT_FALSE(runner->MayHandOn());
      EXPECT_EQ(handed, row.handed ? std::vector<std::string>{"after its work"} : std::vector<std::string>{});
      if (row.pageGoes) {
        // A page that went takes nothing more: a fresh queue and runner.
        queue.reset();
        runner = std::make_unique<kvpage::JobRunner>([this](kvpage::JobRunner::Call c) { loop.Post(std::move(c)); });
        queue = std::make_unique<OperationQueue>(*runner);
      }
    }
  }
}

// One operation cancelled (the supply went during a linked run): under way,
// it ends at once — its pause cut short, Stale() set, nothing shown — and
// the next one runs; waiting, it never runs. Other work goes on.
TEST_F(OperationTest, CancelEndsThatOneOnly) {
  Button working, cancelledWaiting, next;
  std::atomic<bool> staleAfter{false};
  const auto ticket = queue->Start(
      working.Hold(), [] { return std::optional<int>(1); },
      [&](int&, Job& job) {
        gate.reached.set_value();
        pauseCut = !job.Pause(60s);
        staleAfter = job.Stale();
        return 1;
      },
      [](int) { ADD_FAILURE() << "a cancelled operation was shown"; });
  const auto waitingTicket = queue->Start(
      cancelledWaiting.Hold(), [] { return std::optional<int>(1); }, [](int& r) { return r; },
      [](int) { ADD_FAILURE() << "a cancelled operation ran"; });
  Logged(next, "next");
  bool otherDone = false;
  runner->Run([] { return 5; }, [&](int) { otherDone = true; });
  gate.reached.get_future().wait();
  queue->Cancel(waitingTicket);
  EXPECT_TRUE(cancelledWaiting.Usable());
  EXPECT_FALSE(working.Usable());
  queue->Cancel(ticket);
  EXPECT_TRUE(working.Usable());
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(loop.RunUntil([&] { return otherDone; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"next read", "next shown 0"}));
  queue->Cancel(ticket);  // ended: nothing
  queue.reset();
  runner.reset();
  kvpage::FinishAll();
  EXPECT_TRUE(pauseCut);
  EXPECT_TRUE(staleAfter);
}

// The page goes mid-way: nothing waits for the work, nothing is shown, the
// holds go, and the work's pause is cut short.
TEST_F(OperationTest, APageThatGoesEndsItsOperations) {
  Button working, waiting;
  StartPausing(working);
  Logged(waiting, "waiting");
  gate.reached.get_future().wait();
  queue->Leave();
  EXPECT_TRUE(working.Usable() && waiting.Usable());
  // The queue's going alone, its runner still there, ends the pause.
  ASSERT_EQ(pauseEnded.get_future().wait_for(10s), std::future_status::ready)
      << "the page's going did not cut the work's pause short";
  EXPECT_TRUE(pauseCut);
  runner.reset();
  kvpage::FinishAll();
  loop.RunQueued();
  EXPECT_TRUE(seen.empty());
}

// show may start the next operation or disconnect: the one that ends then
// ends nothing of the others.
TEST_F(OperationTest, ShowMayStartOrForget) {
  Button first, second, third;
  queue->Start(
      first.Hold(), [] { return std::optional<int>(1); }, [](int& r) { return r; },
      [&](int) {
        seen.push_back("first shown");
        queue->Forget();  // e.g. the rack dropped: the page disconnects
        Logged(second, "second");
        EXPECT_TRUE(queue->Busy()) << "started at once after the forget";
      });
  Logged(third, "third");  // waiting behind the first: forgotten with it
  ASSERT_TRUE(Settle());
  EXPECT_EQ(seen, (std::vector<std::string>{"first shown", "second read", "second shown 0"}));
  EXPECT_TRUE(first.Usable() && second.Usable() && third.Usable());
}

}  // namespace
