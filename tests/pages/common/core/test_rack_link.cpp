// A page's connection: a disconnect makes every runner served forget and
// closes every handle; a connect's handle becomes the page's when taken; the
// page's going closes the connection, or leaves it open, as the page says,
// and a connection some work still holds closes when that work lets go.
// Plain C++: runs in the thread-sanitizer tree too.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Finisher.h"
#include "pages/common/core/JobRunner.h"
#include "pages/common/core/RackLink.h"
#include "tests/pages/common/core/page_loop.h"

namespace {

using kvpage::RackLink;
using Handles = std::vector<unsigned int>;

struct Closed {
  std::mutex mu;
  Handles handles;
  std::function<void(unsigned int)> Closer() {
    return [this](unsigned int h) {
      std::lock_guard<std::mutex> lock(mu);
      handles.push_back(h);
    };
  }
  Handles Get() {
    std::lock_guard<std::mutex> lock(mu);
    return handles;
  }
};

class RackLinkTest : public ::testing::Test {
 protected:
  ~RackLinkTest() override {
    runner.reset();
    kvpage::FinishAll();
  }
  kvtest::PageLoop loop;
  Closed closed;
  std::unique_ptr<kvpage::JobRunner> runner =
      std::make_unique<kvpage::JobRunner>([this](kvpage::JobRunner::Call c) { loop.Post(std::move(c)); });
};

TEST_F(RackLinkTest, ADisconnectForgetsEveryRunnerAndClosesEveryHandle) {
  RackLink link(RackLink::WhenPageGoes::kClose, 2, closed.Closer());
  int forgotten = 0;
  link.Serve([&] { ++forgotten; });
  link.Serve([&] { ++forgotten; });
  link.Take(0, 11, *runner);
  link.Take(1, 12, *runner);
  EXPECT_EQ(link.Handle(0), 11u);
  EXPECT_EQ(link.Handle(1), 12u);
  EXPECT_TRUE(link.Drop());
  EXPECT_EQ(forgotten, 2);
  EXPECT_EQ(closed.Get(), (Handles{11, 12}));
  EXPECT_FALSE(link.Connected());
  EXPECT_FALSE(link.Drop()) << "nothing was open the second time";
  EXPECT_EQ(forgotten, 4) << "runners forget also when nothing was open: a connect may be under way";
}

// Two racks' connections dropped as one disconnect: work that the first
// closing wakes, going on to the second rack, finds its handle dead, and
// every runner forgot before any handle closed.
TEST_F(RackLinkTest, ConnectionsDroppedAsOneAreAllDeadBeforeAnyCloses) {
  kvpage::LinkHandle second;
  std::vector<std::string> seen;
  const auto closer = [&](unsigned int h) {
    seen.push_back("closed " + std::to_string(h) + ", the second reads " +
                   std::to_string(static_cast<unsigned int>(second)));
  };
  RackLink a(RackLink::WhenPageGoes::kClose, 1, closer), b(RackLink::WhenPageGoes::kClose, 1, closer);
  for (RackLink* link : {&a, &b}) link->Serve([&] { seen.push_back("forgot"); });
  a.Take(0, 11, *runner);
  b.Take(0, 12, *runner);
  second = b.Handle();
  EXPECT_TRUE(RackLink::Drop({&a, &b}));
  EXPECT_EQ(seen, (std::vector<std::string>{"forgot", "forgot", "closed 11, the second reads 0",
                                            "closed 12, the second reads 0"}));
  EXPECT_FALSE(RackLink::Drop({&a, &b})) << "nothing was open the second time";
}

// Dropped as one, the answer is whether any of them was open, whichever.
TEST_F(RackLinkTest, ConnectionsDroppedAsOneSayWhetherAnyWasOpen) {
  const struct {
    const char* name;
    bool first, second;
  } kCases[] = {{"the first open", true, false}, {"the second open", false, true}, {"both", true, true}, {"neither", false, false}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    RackLink a(RackLink::WhenPageGoes::kClose, 1, closed.Closer()), b(RackLink::WhenPageGoes::kClose, 1, closed.Closer());
    if (k.first) a.Take(0, 11, *runner);
    if (k.second) b.Take(0, 12, *runner);
    EXPECT_EQ(RackLink::Drop({&a, &b}), k.first || k.second);
  }
}

TEST_F(RackLinkTest, TakingANewHandleClosesTheOneItReplaces) {
  RackLink link(RackLink::WhenPageGoes::kStayOpen, 1, closed.Closer());
  link.Take(0, 5, *runner);
  link.Take(0, 5, *runner);  // the same connection kept
  EXPECT_TRUE(closed.Get().empty());
  link.Take(0, 6, *runner);
  EXPECT_EQ(closed.Get(), (Handles{5}));
  link.Take(3, 9, *runner);  // no such rack: nobody could close it later
  EXPECT_EQ(closed.Get(), (Handles{5, 9}));

  // An operation that ends the connection itself closes it, and only it.
  int forgotten = 0;
  link.Serve([&] { ++forgotten; });
  EXPECT_TRUE(link.Close(0));
  EXPECT_FALSE(link.Close(0));
  EXPECT_EQ(closed.Get(), (Handles{5, 9, 6}));
  EXPECT_EQ(forgotten, 0);
  EXPECT_EQ(link.Handle(), 0u);
}

// A handle work kept is the page's only once taken: a disconnect before
// that closes it (the runner's forget), taking it keeps it open.
TEST_F(RackLinkTest, AKeptHandleIsClosedUnlessTaken) {
  auto closing = std::make_shared<Closed>();
  runner = std::make_unique<kvpage::JobRunner>([this](kvpage::JobRunner::Call c) { loop.Post(std::move(c)); },
                                               closing->Closer());
  RackLink link(RackLink::WhenPageGoes::kClose, 1, closed.Closer());
  link.Serve([&] { runner->Forget(); });
  unsigned int got = 0;
  runner->Run([](kvpage::Job& job) { return job.Keep(21); }, [&](unsigned int h) { got = h; });
  ASSERT_TRUE(loop.RunUntil([&] { return got != 0; }));
  link.Take(0, got, *runner);
  runner->Run([](kvpage::Job& job) { return job.Keep(22); }, [&](unsigned int h) { got = h; });
  ASSERT_TRUE(loop.RunUntil([&] { return got == 22; }));
  link.Drop();  // before 22 was taken
  EXPECT_EQ(closing->Get(), (Handles{22})) << "the runner closed what the page never took";
  EXPECT_EQ(closed.Get(), (Handles{21})) << "the link closed what the page had";
}

TEST_F(RackLinkTest, WhatThePageGoingDoes) {
  {
    RackLink link(RackLink::WhenPageGoes::kClose, 1, closed.Closer());
    link.Take(0, 7, *runner);
  }
  EXPECT_EQ(closed.Get(), (Handles{7}));
  {
    RackLink link(RackLink::WhenPageGoes::kStayOpen, 1, closed.Closer());
    link.Take(0, 8, *runner);
  }
  EXPECT_EQ(closed.Get(), (Handles{7})) << "a connection the page leaves open stays open";
}

// Work that must still send on the connection (a query switch closed after
// its reading) holds it: the page's going closes it only when the last held
// handle goes (its copies count as one), on the thread where that happens; a
// disconnect closes it at once.
TEST_F(RackLinkTest, AHeldConnectionClosesWhenTheLastHoldGoes) {
  kvpage::LinkHandle first, second, copy;
  {
    RackLink link(RackLink::WhenPageGoes::kClose, 1, closed.Closer());
    link.Take(0, 9, *runner);
    first = link.Hold();
    second = link.Hold();
    copy = second;
  }
  EXPECT_TRUE(closed.Get().empty()) << "closed under the work that holds it";
  first = kvpage::LinkHandle();
  second = kvpage::LinkHandle();
  EXPECT_TRUE(closed.Get().empty()) << "closed while a copy of a held handle lives";
  std::thread([&] { copy = kvpage::LinkHandle(); }).join();
  EXPECT_EQ(closed.Get(), (Handles{9}));

  RackLink link(RackLink::WhenPageGoes::kClose, 1, closed.Closer());
  EXPECT_FALSE(link.Hold().Held()) << "nothing to hold before a connection";
  link.Take(0, 10, *runner);
  kvpage::LinkHandle held = link.Hold();
  EXPECT_TRUE(held.Held());
  link.Drop();
  EXPECT_EQ(closed.Get(), (Handles{9, 10})) << "a disconnect does not wait for a hold";
  EXPECT_EQ(static_cast<unsigned int>(held), 0u) << "a disconnect ends a held handle too";
  held = kvpage::LinkHandle();
  EXPECT_EQ(closed.Get(), (Handles{9, 10})) << "closed once";
}

// What the page gives its work is a handle that goes dead when the page
// disconnects or goes: a loop of requests sends nothing after that, also on
// a connection that stays open when the page goes, and also while other work
// holds the connection; only the held handle itself goes on.
TEST_F(RackLinkTest, AHandleGivenToWorkReadsNoneOnceThePageDisconnectedOrWent) {
  EXPECT_EQ(static_cast<unsigned int>(kvpage::LinkHandle(5)), 5u) << "a handle of no page's connection";
  EXPECT_EQ(static_cast<unsigned int>(kvpage::LinkHandle()), 0u);
  {
    RackLink link(RackLink::WhenPageGoes::kClose, 1, closed.Closer());
    link.Take(0, 11, *runner);
    const kvpage::LinkHandle h = link.Handle();
    EXPECT_EQ(static_cast<unsigned int>(h), 11u);
    link.Drop();
    EXPECT_EQ(static_cast<unsigned int>(h), 0u) << "a disconnect left the work's handle usable";
    link.Take(0, 12, *runner);
    EXPECT_EQ(static_cast<unsigned int>(h), 0u) << "the old connection's handle came back to life";
    EXPECT_EQ(static_cast<unsigned int>(link.Handle()), 12u);
  }
  const struct {
    RackLink::WhenPageGoes whenGone;
    bool held;
    Handles closedAfter;
  } kCases[] = {
      {RackLink::WhenPageGoes::kStayOpen, false, {}},
      {RackLink::WhenPageGoes::kStayOpen, true, {}},
      {RackLink::WhenPageGoes::kClose, true, {20}},
  };
  for (const auto& c : kCases) {
    Closed closing;
    kvpage::LinkHandle plain, held;
    {
      RackLink link(c.whenGone, 1, closing.Closer());
      link.Take(0, 20, *runner);
      plain = link.Handle();
      if (c.held) held = link.Hold();
    }
    EXPECT_EQ(static_cast<unsigned int>(plain), 0u) << "held " << c.held << ": the page's other work goes on";
    EXPECT_EQ(static_cast<unsigned int>(held), c.held ? 20u : 0u) << "held " << c.held;
    {
      const kvpage::LinkHandle copy = held;
      held = kvpage::LinkHandle();
      EXPECT_EQ(static_cast<unsigned int>(copy), c.held ? 20u : 0u) << "held " << c.held;
      EXPECT_EQ(closing.Get(), Handles{}) << "held " << c.held << ": closed under a copy";
    }
    EXPECT_EQ(closing.Get(), c.closedAfter) << "held " << c.held;
  }
}

// A disconnect stops a poll and forgets its round; one whose ticks go on
// across a disconnect is only forgotten.
TEST_F(RackLinkTest, ADisconnectStopsAndForgetsItsPolls) {
  struct Poll : kvpage::Served {
    int stops = 0, forgets = 0;
    void Stop() override { ++stops; }
    void Forget() override { ++forgets; }
  } stopped, ticking;
  RackLink link(RackLink::WhenPageGoes::kClose, 1, closed.Closer());
  link.Serve(stopped);
  link.Serve(ticking, RackLink::Ticking::kKeepTicking);
  link.Drop();
  EXPECT_EQ(stopped.stops, 1);
  EXPECT_EQ(stopped.forgets, 1);
  EXPECT_EQ(ticking.stops, 0);
  EXPECT_EQ(ticking.forgets, 1);
}

}  // namespace
