// The dual page's linked run on its job thread against two rack emulators
// and the SCPI supply emulator: the steps in their order as the page sees
// them, what the racks' channels and the supply did, the supply's link used
// from a second thread meanwhile (as the page's timed query does), and a
// run let go during its delay, which ends there and leaves the supply alone.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <kvdevice.h>

#include "emulators/rack/emulator.h"
#include "emulators/scpi/scpi_emulator.h"
#include "base/Finisher.h"
#include "pages/easupply/core/RackWork.h"
#include "pages/easupply/core/SupplyLink.h"
#include "tests/pages/common/core/page_loop.h"

// SupplyLink's internals a test needs to see.
class SupplyLinkTestPeer {
 public:
  // Exchanges waiting for the link while another holds it.
  static int Waiting(const SupplyLink& link) { return link.waiting_; }
};

namespace {

using namespace std::chrono_literals;
using dual::LinkStep;

std::string Name(const dual::LinkedProgress& p) {
  switch (p.step) {
    case LinkStep::Racks: {
      bool ok = true;
      for (const dual::RackAnswer& a : p.racks) ok = ok && a.Switched();
      // The racks' states come with their step, read after the switch.
      const bool states = p.status && p.status->status.failed == kvrack::PowerStatusFailure::kNone &&
                          p.status->racks == std::vector<int>{0, 1};
      return std::string(ok ? "racks" : "racks failed") + (states ? "" : " without states");
    }
    case LinkStep::Supply: return p.sent ? "supply" : "supply unsent";
    case LinkStep::SupplyOff: return p.sent ? "supply off" : "supply off unsent";
    case LinkStep::Wait: return "wait";
  }
  return "?";
}

class LinkedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& r : rack) {
      rackemu::Options o;
      o.cardTypes = {KV_CARD_POWER};
      r = std::make_unique<rackemu::RackEmulator>(o);
      std::string error;
      ASSERT_TRUE(r->Start(&error)) << error;
    }
    ASSERT_TRUE(supply.Start());
    scpiemu::SupplyState s;
    s.voltage = 12;
    s.current = 0.5;
    s.power = 100;
    supply.model().SetState(s);
    for (int r = 0; r < 2; ++r) {
      handles[r] = Connect2Server("127.0.0.1", rack[r]->Port());
      ASSERT_NE(handles[r], 0u);
    }
    link = std::make_shared<SupplyLink>("SYST:LOCK OFF");
    SupplyLink::Exchange x = link->Begin(link->Current());
    ASSERT_TRUE(x.Connect("127.0.0.1", supply.Port()));
    ASSERT_TRUE(x.Send("SYST:LOCK ON"));
  }
  void TearDown() override {
    runner.reset();
    kvpage::FinishAll();
    for (unsigned int h : handles) CloseSocket(h);
  }
  // Three channels in series: simulator 1's A and B of slot 1, simulator
  // 2's A; simulator 2's B stays out.
  dual::LinkedRequest Request(bool on) {
    dual::LinkedRequest r;
    r.on = on;
    r.masks.pairs = true;
    r.masks.taking = {true, true};
    r.masks.handles = {handles[0], handles[1]};
    r.masks.pairMask = {0x3, 0x1};
    r.status.Add(0, handles[0]);
    r.status.Add(1, handles[1]);
    r.supply = dual::SupplyOrders{link, link->Current(), "OUTPut 1", "OUTPut 0", ""};
    return r;
  }
  bool On(int r, int channel) {
    return rack[r]->model().With([&](rackemu::RackModel& m) { return m.power.slots[0][channel].on; });
  }
  // Runs the request on the job thread; the steps as the page gets them.
  std::vector<std::string> Run(const dual::LinkedRequest& r) {
    std::vector<std::string> steps;
    bool ended = false;
    runner->Run([r](kvpage::Job& job) { return dual::RunLinked(r, job); }, [&](bool) { ended = true; },
                [&](const dual::LinkedProgress& p) { steps.push_back(Name(p)); });
    EXPECT_TRUE(loop.RunUntil([&] { return ended; }));
    return steps;
  }

  // Starts a run the test cancels: its steps as the page gets them, and
  // once its work has ended, whether it ran to its end (1) or not (0).
  std::uint64_t RunToBeCancelled(const dual::LinkedRequest& r, std::vector<std::string>* steps,
                                 std::atomic<int>* result) {
    return runner->Run(
        [r, result, this](kvpage::Job& j) {
          *result = dual::RunLinked(r, j) ? 1 : 0;
          loop.Post([] {});  // wakes the test's loop
        },
        [] { ADD_FAILURE() << "a cancelled run was shown"; },
        [steps](const dual::LinkedProgress& p) { steps->push_back(Name(p)); });
  }

  std::array<std::unique_ptr<rackemu::RackEmulator>, 2> rack;
  scpiemu::ScpiEmulator supply;
  std::array<unsigned int, 2> handles{};
  std::shared_ptr<SupplyLink> link;
  kvtest::PageLoop loop;
  std::unique_ptr<kvpage::JobRunner> runner =
      std::make_unique<kvpage::JobRunner>([this](kvpage::JobRunner::Call c) { loop.Post(std::move(c)); });
};

// While the run goes, another thread asks the supply as the timed query
// does: both take turns on the link, and every answer is a reading.
TEST_F(LinkedRunTest, StepsInOrderWhileTheSupplyIsAskedFromAnotherThread) {
  std::atomic<bool> stop{false};
  std::atomic<int> asked{0}, wrong{0};
  std::thread query([&] {
    while (!stop) {
      const SupplyLink::Answer a = link->Begin(link->Current()).Query("MEAS:VOLT:DC?");
      ++asked;
      if (!a || (*a != "0.000" && *a != "5.000")) ++wrong;
    }
  });
  const struct {
    const char* name;
    bool on, advanced, supplyFirst;
    int delayMs;
    std::vector<std::string> steps;
    bool supplyOn;
  } kCases[] = {
      {"on, plain", true, false, false, 0, {"racks", "supply"}, true},
      {"off, racks first", false, true, false, 20, {"racks", "supply"}, false},
      {"on, supply first", true, true, true, 20, {"supply", "racks"}, true},
      {"off, supply first", false, true, true, 0, {"supply", "racks"}, false},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    dual::LinkedRequest r = Request(k.on);
    r.advanced = k.advanced;
    r.supplyFirst = k.supplyFirst;
    r.delayMs = k.delayMs;
    supply.ClearReceived();
    EXPECT_EQ(Run(r), k.steps);
    // A command's step ends when its bytes are on their way: the state once
    // the supply has taken it.
    ASSERT_TRUE(supply.WaitForLine(k.on ? "OUTPut 1" : "OUTPut 0", 2s));
    EXPECT_EQ(On(0, 0), k.on);
    EXPECT_EQ(On(0, 1), k.on);
    EXPECT_EQ(On(1, 0), k.on);
    EXPECT_FALSE(On(1, 1)) << "a channel outside the series";
    EXPECT_EQ(supply.model().State().output, k.supplyOn);
  }
  stop = true;
  query.join();
  EXPECT_GT(asked, 0);
  EXPECT_EQ(wrong, 0);
}

// Racks that refuse: switching on, a supply that went on first goes off
// again; one that was to follow stays off.
TEST_F(LinkedRunTest, RacksThatFailToGoOnLeaveTheSupplyOff) {
  rack[1]->model().With([](rackemu::RackModel& m) { m.power.onOffResult = 1; });
  dual::LinkedRequest r = Request(true);
  EXPECT_EQ(Run(r), std::vector<std::string>{"racks failed"});
  EXPECT_FALSE(supply.model().State().output);
  r.advanced = r.supplyFirst = true;
  EXPECT_EQ(Run(r), (std::vector<std::string>{"supply", "racks failed", "supply off"}));
  ASSERT_TRUE(supply.WaitForLine("OUTPut 0", 2s));
  EXPECT_FALSE(supply.model().State().output);
}

// Let go during its delay (the supply's 断开 cancels it): the pause ends at
// once, nothing more is shown and the supply is never switched.
TEST_F(LinkedRunTest, ARunLetGoDuringItsDelayEndsThere) {
  dual::LinkedRequest r = Request(true);
  r.advanced = true;
  r.delayMs = 60000;
  std::vector<std::string> steps;
  std::atomic<int> result{-1};
  const std::uint64_t job = RunToBeCancelled(r, &steps, &result);
  ASSERT_TRUE(loop.RunUntil([&] { return !steps.empty(); }));
  EXPECT_EQ(steps, std::vector<std::string>{"racks"});
  runner->Cancel(job);
  ASSERT_TRUE(loop.RunUntil([&] { return result >= 0; }, 5s)) << "the delay was not cut short";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(steps.size(), 1u);
  EXPECT_TRUE(On(0, 0));
  EXPECT_FALSE(supply.model().State().output);
  for (const auto& l : supply.ReceivedTexts()) EXPECT_NE(l, "OUTPut 1");
}

// Let go while its supply command waits for the link (another exchange
// holds it, as the timed query does while a supply is slow to answer): once
// the link is free the command does not go out.
TEST_F(LinkedRunTest, ARunLetGoWhileItWaitsForTheSupplyLinkSendsItNothing) {
  const dual::LinkedRequest r = Request(true);  // the racks, then the supply at once
  std::vector<std::string> steps;
  std::atomic<int> result{-1};
  std::optional<SupplyLink::Exchange> busy(link->Begin(link->Current()));
  const std::uint64_t job = RunToBeCancelled(r, &steps, &result);
  // The racks' step has been shown, and the run's supply command waits for
  // the link.
  ASSERT_TRUE(loop.RunUntil([&] { return !steps.empty(); }));
  EXPECT_EQ(steps, std::vector<std::string>{"racks"});
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (SupplyLinkTestPeer::Waiting(*link) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(SupplyLinkTestPeer::Waiting(*link), 1) << "the run's supply command never waited for the link";
  runner->Cancel(job);
  busy.reset();
  ASSERT_TRUE(loop.RunUntil([&] { return result >= 0; }, 5s));
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(On(0, 0));
  // A line after it: had the command gone out, it would be in by then.
  EXPECT_TRUE(link->Begin(link->Current()).Query("*IDN?").has_value());
  for (const auto& l : supply.ReceivedTexts()) EXPECT_NE(l, "OUTPut 1") << "sent after the run was let go";
  EXPECT_FALSE(supply.model().State().output);
}

}  // namespace
