// The dual page's linked run on its job threads against two rack emulators
// and the SCPI supply emulator: the steps in their order as the page sees
// them, what the racks' channels and the supply did, the supply's link used
// from a second thread meanwhile (as the page's timed query does), and a
// side let go during the run: its half still to come is not sent, the other
// side's goes out as planned, on the supply's own job thread once the racks
// were let go.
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
#include "pages/easupply/core/LinkedRun.h"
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
using dual::LinkSide;
using dual::LinkStep;
using dual::SupplySent;

std::string Name(const dual::LinkedOutcome& o) {
  switch (o.step) {
    case LinkStep::Racks: {
      if (o.unsent) return "racks unsent";
      bool ok = true;
      for (const dual::RackAnswer& a : o.racks) ok = ok && a.Switched();
      // The racks' states come with their step, read after the switch.
      const bool states = o.status && o.status->status.failed == kvrack::PowerStatusFailure::kNone &&
                          o.status->racks == std::vector<int>{0, 1};
      return std::string(ok ? "racks" : "racks failed") + (states ? "" : " without states");
    }
    case LinkStep::Supply:
    case LinkStep::SupplyOff: {
      const std::string name = o.step == LinkStep::Supply ? "supply" : "supply off";
      if (o.unsent) return name + " unsent";
      return name + (o.supply == SupplySent::kSent ? "" : o.supply == SupplySent::kLetGo ? " let go" : " not sent");
    }
    case LinkStep::Wait: return "wait";
  }
  return "?";
}

using Runner = std::unique_ptr<kvpage::JobRunner>;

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
    racks.reset();
    supplySide.reset();
    kvpage::FinishAll();
    for (unsigned int h : handles) CloseSocket(h);
  }
  Runner MakeRunner() {
    return std::make_unique<kvpage::JobRunner>([this](kvpage::JobRunner::Call c) { loop.Post(std::move(c)); });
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
  // What of the run the page has been shown, as it would show it.
  void Take(dual::LinkedRun& run) {
    for (const dual::LinkedOutcome& o : run.TakeEnded()) shown.push_back(Name(o));
  }
  // Starts `me`'s side of the run on that runner; *result is 1 when the
  // run came to its end there, 0 when it stopped, -1 until its work ended.
  void Start(kvpage::JobRunner& on, const std::shared_ptr<dual::LinkedRun>& run, LinkSide me,
             std::shared_ptr<std::atomic<int>> result) {
    on.Run(
        [run, me, result, this](kvpage::Job& job) {
          *result = dual::RunLinked(run, me, job) ? 1 : 0;
          loop.Post([] {});  // wakes the test's loop
        },
        [this, run] { Take(*run); }, [this](const dual::LinkedStepped& s) { Take(*s.run); });
  }
  // Runs the request to its end on the racks' job thread; what was shown.
  std::vector<std::string> Run(const dual::LinkedRequest& r) {
    shown.clear();
    const auto run = std::make_shared<dual::LinkedRun>(r);
    auto result = std::make_shared<std::atomic<int>>(-1);
    Start(*racks, run, LinkSide::kRacks, result);
    EXPECT_TRUE(loop.RunUntil([&] { return *result >= 0 && racks->Pending() == 0; }));
    EXPECT_EQ(*result, 1);
    return shown;
  }

  std::array<std::unique_ptr<rackemu::RackEmulator>, 2> rack;
  scpiemu::ScpiEmulator supply;
  std::array<unsigned int, 2> handles{};
  std::shared_ptr<SupplyLink> link;
  kvtest::PageLoop loop;
  std::vector<std::string> shown;
  Runner racks = MakeRunner();
  Runner supplySide = MakeRunner();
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

// One side let go during the delay, as the page does at a 断开 (the side's
// runner forgets what it started, its half still to come is taken back):
// the other side's half goes out once the delay is over, the racks' on the
// racks' job thread, the supply's on the supply's, and nothing of the side
// let go does.
TEST_F(LinkedRunTest, ASideLetGoDuringTheDelayEndsItsOwnHalfOnly) {
  constexpr int kDelayMs = 1500;
  const struct {
    const char* name;
    bool supplyFirst;
    LinkSide gone;
    std::vector<std::string> shown;
  } kCases[] = {
      {"racks first, the supply let go", false, LinkSide::kSupply, {"racks", "supply unsent"}},
      {"racks first, the racks let go", false, LinkSide::kRacks, {"racks", "supply"}},
      {"supply first, the racks let go", true, LinkSide::kRacks, {"supply", "racks unsent"}},
      {"supply first, the supply let go", true, LinkSide::kSupply, {"supply", "racks"}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    for (int r = 0; r < 2; ++r) rack[r]->model().With([](rackemu::RackModel& m) {
      for (auto& ch : m.power.slots[0]) ch.on = false;
      return 0;
    });
    scpiemu::SupplyState st = supply.model().State();
    st.output = false;
    supply.model().SetState(st);
    supply.ClearReceived();
    shown.clear();
    dual::LinkedRequest req = Request(true);
    req.advanced = true;
    req.supplyFirst = k.supplyFirst;
    req.delayMs = kDelayMs;
    const auto run = std::make_shared<dual::LinkedRun>(req);
    auto racksResult = std::make_shared<std::atomic<int>>(-1);
    Start(*racks, run, LinkSide::kRacks, racksResult);
    ASSERT_TRUE(loop.RunUntil([&] { return !shown.empty(); }));  // the first half ended: the delay runs
    const auto firstEnded = std::chrono::steady_clock::now();
    auto supplyResult = std::make_shared<std::atomic<int>>(-1);
    // Handed on when the supply's half is still to come.
    const bool handedOn = k.gone == LinkSide::kRacks && !k.supplyFirst;
    if (k.gone == LinkSide::kRacks) {
      ASSERT_EQ(run->LetGo(LinkSide::kRacks), handedOn);
      Take(*run);
      racks->Forget();
      if (handedOn) Start(*supplySide, run, LinkSide::kSupply, supplyResult);
    } else {
      link->LetGo();
      EXPECT_FALSE(run->LetGo(LinkSide::kSupply));
      Take(*run);
    }
    // The racks' side stops at once when it has nothing left to do: the
    // racks let go, or the supply let go with only its half to come; else
    // it switches the racks once the delay is over.
    ASSERT_TRUE(loop.RunUntil([&] { return *racksResult >= 0; }, 5s));
    const bool racksWait = k.supplyFirst && k.gone == LinkSide::kSupply;
    if (racksWait) EXPECT_EQ(*racksResult, 1);
    else EXPECT_LT(std::chrono::steady_clock::now() - firstEnded, std::chrono::milliseconds(kDelayMs / 2))
        << "the delay was not cut short";
    if (handedOn) {
      ASSERT_TRUE(loop.RunUntil([&] { return *supplyResult >= 0 && supplySide->Pending() == 0; }, 5s));
      EXPECT_EQ(*supplyResult, 1);
    } else {
      ASSERT_TRUE(loop.RunUntil([&] { return racks->Pending() == 0; }, 5s));
    }
    EXPECT_EQ(shown, k.shown);
    EXPECT_TRUE(run->Over());
    const bool racksOn = On(0, 0) && On(0, 1) && On(1, 0);
    const bool racksGo = !k.supplyFirst || k.gone == LinkSide::kSupply;
    EXPECT_EQ(racksOn, racksGo);
    const bool supplyGoes = k.supplyFirst || k.gone == LinkSide::kRacks;
    if (supplyGoes) {
      ASSERT_TRUE(supply.WaitForLine("OUTPut 1", 2s));
      EXPECT_TRUE(supply.model().State().output);
    }
    // The second half came once the delay was over, not before.
    if (!k.supplyFirst && supplyGoes) {
      std::optional<std::chrono::steady_clock::time_point> at;
      for (const auto& l : supply.Received())
        if (l.text == "OUTPut 1") at = l.at;
      ASSERT_TRUE(at);
      EXPECT_GE(*at - firstEnded, std::chrono::milliseconds(kDelayMs) - 50ms) << "the supply went early";
    }
    if (!supplyGoes) {
      // A line after: had the command gone out, it would be in by then.
      if (k.gone == LinkSide::kSupply) {
        SupplyLink::Exchange x = link->Begin(link->Current());
        ASSERT_TRUE(x.Connect("127.0.0.1", supply.Port()));
      }
      EXPECT_TRUE(link->Begin(link->Current()).Query("*IDN?").has_value());
      for (const auto& l : supply.ReceivedTexts()) EXPECT_NE(l, "OUTPut 1") << "the supply's half went out";
    }
    if (k.gone == LinkSide::kSupply && supplyGoes) {
      SupplyLink::Exchange x = link->Begin(link->Current());
      ASSERT_TRUE(x.Connect("127.0.0.1", supply.Port()));
    }
    racks = MakeRunner();
  }
}

// The supply's half under way when a side is let go, its command waiting
// for the link (another exchange holds it, as the timed query does while a
// supply is slow to answer). The supply let go: once the link is free the
// command does not go out, and the run says so. The racks let go: it still
// goes out, and the supply's side, going on after it, shows it.
TEST_F(LinkedRunTest, TheSupplysHalfWaitingForTheLinkWhenASideIsLetGo) {
  for (const LinkSide gone : {LinkSide::kSupply, LinkSide::kRacks}) {
    SCOPED_TRACE(gone == LinkSide::kSupply ? "the supply let go" : "the racks let go");
    shown.clear();
    supply.ClearReceived();
    const auto run = std::make_shared<dual::LinkedRun>(Request(true));  // the racks, then the supply at once
    auto racksResult = std::make_shared<std::atomic<int>>(-1), supplyResult = std::make_shared<std::atomic<int>>(-1);
    std::optional<SupplyLink::Exchange> busy(link->Begin(link->Current()));
    Start(*racks, run, LinkSide::kRacks, racksResult);
    ASSERT_TRUE(loop.RunUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, std::vector<std::string>{"racks"});
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (SupplyLinkTestPeer::Waiting(*link) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_EQ(SupplyLinkTestPeer::Waiting(*link), 1) << "the run's supply command never waited for the link";
    if (gone == LinkSide::kSupply) {
      link->LetGo();
      EXPECT_FALSE(run->LetGo(LinkSide::kSupply));
      Take(*run);
    } else {
      ASSERT_TRUE(run->LetGo(LinkSide::kRacks));
      Take(*run);
      racks->Forget();
      Start(*supplySide, run, LinkSide::kSupply, supplyResult);
    }
    busy.reset();
    ASSERT_TRUE(loop.RunUntil([&] { return *racksResult >= 0; }, 5s));
    if (gone == LinkSide::kRacks)
      ASSERT_TRUE(loop.RunUntil([&] { return *supplyResult >= 0 && supplySide->Pending() == 0; }, 5s));
    else
      ASSERT_TRUE(loop.RunUntil([&] { return racks->Pending() == 0; }, 5s));
    if (gone == LinkSide::kSupply) {
      EXPECT_EQ(shown, (std::vector<std::string>{"racks", "supply let go"}));
      SupplyLink::Exchange x = link->Begin(link->Current());
      ASSERT_TRUE(x.Connect("127.0.0.1", supply.Port()));
      EXPECT_TRUE(x.Query("*IDN?").has_value());
      for (const auto& l : supply.ReceivedTexts()) EXPECT_NE(l, "OUTPut 1") << "sent after the supply was let go";
      EXPECT_FALSE(supply.model().State().output);
    } else {
      EXPECT_EQ(shown, (std::vector<std::string>{"racks", "supply"}));
      ASSERT_TRUE(supply.WaitForLine("OUTPut 1", 2s));
      EXPECT_TRUE(supply.model().State().output);
      scpiemu::SupplyState st = supply.model().State();
      st.output = false;
      supply.model().SetState(st);
    }
    racks = MakeRunner();
    supplySide = MakeRunner();
  }
}

// Let go before its work began (it waited for the racks' job thread): the
// racks' half is taken back and the supply's goes out at once, there being
// no half before it to wait after.
TEST_F(LinkedRunTest, TheRacksLetGoBeforeTheRunBeganGiveTheSupplyItsHalfAtOnce) {
  dual::LinkedRequest req = Request(false);
  req.advanced = true;
  req.delayMs = 60000;
  for (auto& r : rack) r->ClearReceived();
  const auto run = std::make_shared<dual::LinkedRun>(req);
  ASSERT_TRUE(run->LetGo(LinkSide::kRacks));
  Take(*run);
  auto result = std::make_shared<std::atomic<int>>(-1);
  Start(*supplySide, run, LinkSide::kSupply, result);
  ASSERT_TRUE(loop.RunUntil([&] { return *result >= 0 && supplySide->Pending() == 0; }, 5s));
  EXPECT_EQ(*result, 1);
  EXPECT_EQ(shown, (std::vector<std::string>{"racks unsent", "supply"}));
  EXPECT_TRUE(supply.WaitForLine("OUTPut 0", 2s));
  EXPECT_TRUE(rack[0]->Received().empty() && rack[1]->Received().empty()) << "the racks were asked";
}

}  // namespace
