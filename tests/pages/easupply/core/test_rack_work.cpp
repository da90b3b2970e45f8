// The dual page's linked runs on their runner against two rack emulators
// and the SCPI supply emulator: the halves in their order as the page sees
// them, what the racks' channels and the supply did, the supply's link used
// from a second thread meanwhile (as the page's timed query does), a side
// let go during a run (its half still to come is not sent, the other side's
// goes out as planned), runs that keep the order they came in whichever
// side is let go, and the window's going (a pressed OFF goes on to its end,
// an ON's rest is not sent).
#include <gtest/gtest.h>

#include <algorithm>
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
#include "pages/easupply/core/LinkedRunner.h"
#include "pages/easupply/core/SupplyLink.h"
#include "tests/pages/easupply/core/supply_link_peer.h"
#include "tests/pages/common/core/page_loop.h"


namespace {

using namespace std::chrono_literals;
using dual::EndedBy;
using dual::LinkSide;
using dual::LinkStep;
using dual::SupplySent;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

std::string Name(const dual::LinkedOutcome& o) {
  const auto by = [&o] {
    switch (o.endedBy) {
      case EndedBy::kRacks: return std::string(" (racks)");
      case EndedBy::kSupply: return std::string(" (supply)");
      case EndedBy::kWindow: return std::string(" (window)");
      case EndedBy::kSupplyNotConnected: return std::string(" (not connected)");
    }
    return std::string(" (?)");
  };
  switch (o.step) {
    case LinkStep::Racks: {
      if (o.unsent) return "racks unsent" + by();
      if (o.source) return o.source->ok ? "racks set" : "racks not set";
      bool ok = true;
      for (const dual::RackAnswer& a : o.racks) ok = ok && a.Switched();
      // The racks' states come with their half, read after the switch.
      const bool states = o.status && o.status->status.failed == kvrack::PowerStatusFailure::kNone &&
                          o.status->racks == std::vector<int>{0, 1};
      return std::string(ok ? "racks" : "racks failed") + (states ? "" : " without states");
    }
    case LinkStep::Supply:
    case LinkStep::SupplyOff: {
      const std::string name = o.step == LinkStep::Supply ? "supply" : "supply off";
      if (o.unsent) return name + " unsent" + by();
      return name + (o.supply == SupplySent::kSent ? "" : " not sent");
    }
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
    ConnectSupply();
  }
  void TearDown() override {
    runner.reset();
    kvpage::FinishAll();
    for (unsigned int h : handles) CloseSocket(h);
  }
  void ConnectSupply() {
    SupplyLink::Exchange x = link->Begin(link->Current());
    ASSERT_TRUE(x.Connect("127.0.0.1", supply.Port()));
    ASSERT_TRUE(x.Send("SYST:LOCK ON"));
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
    r.supply = dual::SupplyOrders{link, link->Current(), "OUTPut 1", "OUTPut 0", "VOLT 9"};
    return r;
  }
  dual::LinkedRequest Advanced(bool on, bool supplyFirst, int delayMs) {
    dual::LinkedRequest r = Request(on);
    r.advanced = true;
    r.supplyFirst = supplyFirst;
    r.delayMs = delayMs;
    return r;
  }
  bool On(int r, int channel) {
    return rack[r]->model().With([&](rackemu::RackModel& m) { return m.power.slots[0][channel].on; });
  }
  bool SeriesOn() { return On(0, 0) && On(0, 1) && On(1, 0); }
  bool SeriesOff() { return !On(0, 0) && !On(0, 1) && !On(1, 0); }
  void Start(bool racksOn, bool supplyOn) {
    for (int r = 0; r < 2; ++r) rack[r]->model().With([&](rackemu::RackModel& m) {
      for (auto& ch : m.power.slots[0]) ch.on = racksOn;
      return 0;
    });
    scpiemu::SupplyState st = supply.model().State();
    st.output = supplyOn;
    supply.model().SetState(st);
    supply.ClearReceived();
    for (auto& r : rack) r->ClearReceived();
  }
  // What the page is shown of a run: each outcome as the call that carries
  // it comes, and that it is over.
  void Follow(const std::shared_ptr<dual::LinkedRun>& run) {
    runner->Carry(
        run, [this](const dual::LinkedOutcome& o) { shown.push_back(Name(o)); },
        [this, run] { over.push_back(run); });
  }
  std::shared_ptr<dual::LinkedRun> Carry(const dual::LinkedRequest& r) {
    auto run = std::make_shared<dual::LinkedRun>(r);
    Follow(run);
    return run;
  }
  // The page was told it is over: every outcome came before.
  bool Shown(const std::shared_ptr<dual::LinkedRun>& run) const {
    return std::find(over.begin(), over.end(), run) != over.end();
  }
  bool WaitShown(const std::shared_ptr<dual::LinkedRun>& run, std::chrono::milliseconds limit = 10s) {
    return loop.RunUntil([&] { return Shown(run); }, limit);
  }
  // Carries the request to its end; what was shown.
  Lines Run(const dual::LinkedRequest& r) {
    shown.clear();
    const auto run = Carry(r);
    EXPECT_TRUE(WaitShown(run));
    return shown;
  }
  // When the supply received `line` (the last time).
  std::optional<Clock::time_point> SupplyAt(const std::string& line) {
    std::optional<Clock::time_point> at;
    for (const auto& l : supply.Received())
      if (l.text == line) at = l.at;
    return at;
  }
  // A line after: had an earlier command gone out, it would be in by then.
  void SupplySettled() {
    if (!link->Connected()) ConnectSupply();
    EXPECT_TRUE(link->Begin(link->Current()).Query("*IDN?").has_value());
  }
  Lines SupplyCommands() {
    Lines out;
    for (const auto& l : supply.ReceivedTexts())
      if (l.rfind("OUTPut", 0) == 0 || l.rfind("VOLT ", 0) == 0) out.push_back(l);
    return out;
  }

  std::array<std::unique_ptr<rackemu::RackEmulator>, 2> rack;
  scpiemu::ScpiEmulator supply;
  std::array<unsigned int, 2> handles{};
  std::shared_ptr<SupplyLink> link;
  kvtest::PageLoop loop;
  Lines shown;
  // Held, so that a later run never takes an address already told over.
  std::vector<std::shared_ptr<dual::LinkedRun>> over;
  std::unique_ptr<dual::LinkedRunner> runner =
      std::make_unique<dual::LinkedRunner>([this](dual::LinkedRunner::Call c) { loop.Post(std::move(c)); });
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
    Lines steps;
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
    // A command's half ends when its bytes are on their way: the state once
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
// again; one that was to follow stays off. A Source voltage the racks
// refuse leaves the supply's voltage as it was.
TEST_F(LinkedRunTest, RacksThatFailToGoOnLeaveTheSupplyOff) {
  rack[1]->model().With([](rackemu::RackModel& m) { m.power.onOffResult = 1; });
  dual::LinkedRequest r = Request(true);
  EXPECT_EQ(Run(r), Lines{"racks failed"});
  EXPECT_FALSE(supply.model().State().output);
  r.advanced = r.supplyFirst = true;
  EXPECT_EQ(Run(r), (Lines{"supply", "racks failed", "supply off"}));
  ASSERT_TRUE(supply.WaitForLine("OUTPut 0", 2s));
  EXPECT_FALSE(supply.model().State().output);

  dual::LinkedRequest source = Request(true);
  source.kind = dual::LinkedRequest::Kind::kSource;
  source.settings.outputVoltage = 3000;
  EXPECT_EQ(Run(source), (Lines{"racks set", "supply"}));
  ASSERT_TRUE(supply.WaitForLine("VOLT 9", 2s));
  supply.ClearReceived();
  source.settings.outputVoltage = 0;  // the library refuses 0 mV
  EXPECT_EQ(Run(source), Lines{"racks not set"});
  SupplySettled();
  EXPECT_EQ(SupplyCommands(), Lines{});
}

// One side let go during the delay, as the page does at a 断开 (its half
// still to come is taken back): the other side's half goes out once the
// delay is over, and nothing of the side let go does. Both let go: the
// delay ends at once.
TEST_F(LinkedRunTest, ASideLetGoDuringTheDelayEndsItsOwnHalfOnly) {
  constexpr int kDelayMs = 1500;
  const struct {
    const char* name;
    bool supplyFirst;
    std::vector<LinkSide> gone;
    Lines shown;
  } kCases[] = {
      {"racks first, the supply let go", false, {LinkSide::kSupply}, {"racks", "supply unsent (supply)"}},
      {"racks first, the racks let go", false, {LinkSide::kRacks}, {"racks", "supply"}},
      {"supply first, the racks let go", true, {LinkSide::kRacks}, {"supply", "racks unsent (racks)"}},
      {"supply first, the supply let go", true, {LinkSide::kSupply}, {"supply", "racks"}},
      {"racks first, both", false, {LinkSide::kRacks, LinkSide::kSupply}, {"racks", "supply unsent (supply)"}},
      {"supply first, both", true, {LinkSide::kSupply, LinkSide::kRacks}, {"supply", "racks unsent (racks)"}},
      // Its 断开 pressed again: said once.
      {"racks first, the supply let go twice", false, {LinkSide::kSupply, LinkSide::kSupply},
       {"racks", "supply unsent (supply)"}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    Start(false, false);
    shown.clear();
    const auto run = Carry(Advanced(true, k.supplyFirst, kDelayMs));
    ASSERT_TRUE(loop.RunUntil([&] { return !shown.empty(); }));  // the first half ended: the delay runs
    const auto firstEnded = Clock::now();
    for (LinkSide side : k.gone) {
      if (side == LinkSide::kSupply) link->LetGo();
      run->LetGo(side);
    }
    ASSERT_TRUE(WaitShown(run, 5s));
    const auto overAt = Clock::now();
    EXPECT_EQ(shown, k.shown);
    const auto gone = [&k](LinkSide s) { return std::find(k.gone.begin(), k.gone.end(), s) != k.gone.end(); };
    const bool racksGo = !k.supplyFirst || !gone(LinkSide::kRacks);
    const bool supplyGoes = k.supplyFirst || !gone(LinkSide::kSupply);
    // No half left to follow it: the delay ends at once.
    if (!(k.supplyFirst ? racksGo : supplyGoes))
      EXPECT_LT(overAt - firstEnded, std::chrono::milliseconds(kDelayMs / 2)) << "the delay was not cut short";
    EXPECT_EQ(SeriesOn(), racksGo);
    if (supplyGoes) {
      ASSERT_TRUE(supply.WaitForLine("OUTPut 1", 2s));
      EXPECT_TRUE(supply.model().State().output);
      // The second half came once the delay was over, not before.
      if (!k.supplyFirst) EXPECT_GE(*SupplyAt("OUTPut 1") - firstEnded, std::chrono::milliseconds(kDelayMs) - 50ms);
    } else {
      SupplySettled();
      EXPECT_EQ(SupplyCommands(), Lines{}) << "the supply's half went out";
    }
    if (!link->Connected()) ConnectSupply();
  }
}

// The racks let go in two runs as one (the page's 断开): the first, in its
// delay, ends at once, and the run after it does not begin before it is let
// go too, so nothing of it goes out. The same for the window's going.
TEST_F(LinkedRunTest, RunsLetGoAsOneBeginNothingInBetween) {
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window ? "the window went" : "the racks let go");
    Start(false, false);
    shown.clear();
    const auto first = Carry(Advanced(true, true, 60000));
    const auto second = Carry(Advanced(true, true, 0));
    ASSERT_TRUE(loop.RunUntil([&] { return !shown.empty(); }));  // the first in its delay
    ASSERT_TRUE(supply.WaitForLine("OUTPut 1", 5s));
    supply.ClearReceived();
    runner->AsOne([&] {
      if (window) first->WindowGone();
      else first->LetGo(LinkSide::kRacks);
      // The runner is done with the first: the second would begin now.
      const auto until = Clock::now() + 5s;
      while (!first->Over() && Clock::now() < until) std::this_thread::yield();
      ASSERT_TRUE(first->Over());
      EXPECT_FALSE(supply.WaitForLine("OUTPut 1", 200ms)) << "the second began before it was let go";
      if (window) second->WindowGone();
      else second->LetGo(LinkSide::kRacks);
    });
    ASSERT_TRUE(WaitShown(second, 5s));
    SupplySettled();
    EXPECT_EQ(SupplyCommands(), Lines{}) << "the second run's supply half went out";
    EXPECT_TRUE(SeriesOff());
    // The second's first half is the one said: the supply's, when the window went.
    EXPECT_EQ(shown, window ? (Lines{"supply", "racks unsent (window)", "supply unsent (window)"})
                            : (Lines{"supply", "racks unsent (racks)", "racks unsent (racks)"}));
  }
}

// The supply's half under way when sides are let go, its command waiting
// for the link (another exchange holds it, as the timed query does while a
// supply is slow to answer). The supply let go: once the link is free the
// command does not go out, and the run says so once, whichever side went
// first. The racks alone let go: it still goes out.
TEST_F(LinkedRunTest, TheSupplysHalfWaitingForTheLinkWhenSidesAreLetGo) {
  const struct {
    const char* name;
    std::vector<LinkSide> gone;
    Lines shown;
  } kCases[] = {
      {"the supply let go", {LinkSide::kSupply}, {"racks", "supply unsent (supply)"}},
      {"the racks let go", {LinkSide::kRacks}, {"racks", "supply"}},
      {"the racks, then the supply", {LinkSide::kRacks, LinkSide::kSupply}, {"racks", "supply unsent (supply)"}},
      {"the supply, then the racks", {LinkSide::kSupply, LinkSide::kRacks}, {"racks", "supply unsent (supply)"}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    Start(false, false);
    shown.clear();
    std::optional<SupplyLink::Exchange> busy(link->Begin(link->Current()));
    const auto run = Carry(Request(true));  // the racks, then the supply at once
    ASSERT_TRUE(loop.RunUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, Lines{"racks"});
    const auto until = Clock::now() + 5s;
    while (SupplyLinkTestPeer::Waiting(*link) == 0 && Clock::now() < until) std::this_thread::yield();
    ASSERT_EQ(SupplyLinkTestPeer::Waiting(*link), 1) << "the run's supply command never waited for the link";
    for (LinkSide side : k.gone) {
      if (side == LinkSide::kSupply) link->LetGo();
      run->LetGo(side);
    }
    busy.reset();
    ASSERT_TRUE(WaitShown(run, 5s));
    EXPECT_EQ(shown, k.shown);
    const bool supplyGoes = k.shown.back() == "supply";
    if (supplyGoes) ASSERT_TRUE(supply.WaitForLine("OUTPut 1", 2s));
    SupplySettled();
    EXPECT_EQ(SupplyCommands(), supplyGoes ? Lines{"OUTPut 1"} : Lines{});
    EXPECT_EQ(supply.model().State().output, supplyGoes);
  }
}

// Let go before the run began (it waited behind another): an OFF's half of
// that side is said at once and the other side's goes out, with no half
// before it to wait after. An ON sends nothing at all once a side is gone
// before anything of it went out: one line says which half, and why. A
// Source voltage whose racks were let go sends the supply nothing: it
// follows only what the channels took.
TEST_F(LinkedRunTest, ASideLetGoBeforeTheRunBeganEndsAnOnAndGivesAnOffItsOtherHalfAtOnce) {
  const struct {
    const char* name;
    dual::LinkedRequest request;
    LinkSide gone;
    Lines shown, supplyLines;
    bool racksAsked;
  } kCases[] = {
      {"off, the racks let go", Advanced(false, false, 60000), LinkSide::kRacks,
       {"racks unsent (racks)", "supply"}, {"OUTPut 0"}, false},
      {"off, supply first, the supply let go", Advanced(false, true, 60000), LinkSide::kSupply,
       {"supply unsent (supply)", "racks"}, {}, true},
      {"on, the racks let go", Advanced(true, false, 60000), LinkSide::kRacks, {"racks unsent (racks)"}, {}, false},
      {"on, the supply let go", Advanced(true, false, 60000), LinkSide::kSupply, {"supply unsent (supply)"}, {}, false},
      {"on, supply first, the supply let go", Advanced(true, true, 60000), LinkSide::kSupply,
       {"supply unsent (supply)"}, {}, false},
      {"on, supply first, the racks let go", Advanced(true, true, 60000), LinkSide::kRacks,
       {"racks unsent (racks)"}, {}, false},
      {"a Source voltage, the racks let go", [this] {
         dual::LinkedRequest r = Request(true);
         r.kind = dual::LinkedRequest::Kind::kSource;
         r.settings.outputVoltage = 3000;
         return r;
       }(),
       LinkSide::kRacks, {"racks unsent (racks)", "supply unsent (racks)"}, {}, false},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    Start(false, false);
    shown.clear();
    const auto run = std::make_shared<dual::LinkedRun>(k.request);
    if (k.gone == LinkSide::kSupply) link->LetGo();
    run->LetGo(k.gone);
    const auto t0 = Clock::now();
    Follow(run);
    ASSERT_TRUE(WaitShown(run, 5s));
    EXPECT_LT(Clock::now() - t0, 5s) << "the run waited its delay for nothing";
    EXPECT_EQ(shown, k.shown);
    if (!k.supplyLines.empty()) ASSERT_TRUE(supply.WaitForLine(k.supplyLines.back(), 2s));
    SupplySettled();
    EXPECT_EQ(SupplyCommands(), k.supplyLines);
    EXPECT_EQ(!rack[0]->Received().empty(), k.racksAsked);
    if (!link->Connected()) ConnectSupply();
  }
}

// The first half of a switching did not go out, as the run found it: the
// supply not connected, its connection ended by the supply, or no rack's
// connection left. Switching on, nothing of the other side goes out, and
// its one outcome says why. Switching off, the other side's half still goes
// out, at once: the delay lies between two halves that went out.
TEST_F(LinkedRunTest, AFirstHalfThatDidNotGoOut) {
  constexpr int kDelayMs = 3000;
  enum class Fault { kSupplyClosed, kSupplyEnded, kRacksClosed };
  const struct {
    const char* name;
    bool on, supplyFirst;
    Fault fault;
    Lines shown;
    bool racksAsked, supplyOn;
  } kCases[] = {
      {"on, supply first, not connected", true, true, Fault::kSupplyClosed, {"supply not sent"}, false, false},
      {"on, supply first, ended by the supply", true, true, Fault::kSupplyEnded, {"supply not sent"}, false, false},
      {"on, racks first, no rack connected", true, false, Fault::kRacksClosed, {"racks failed without states"}, true,
       false},
      {"off, supply first, not connected", false, true, Fault::kSupplyClosed, {"supply not sent", "racks without states"},
       true, true},
      {"off, racks first, no rack connected", false, false, Fault::kRacksClosed,
       {"racks failed without states", "supply"}, true, false},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    Start(!k.on, !k.on);
    shown.clear();
    dual::LinkedRequest r = Advanced(k.on, k.supplyFirst, kDelayMs);
    r.status = {};
    std::array<unsigned int, 2> closed{};
    switch (k.fault) {
      case Fault::kSupplyClosed: link->Begin(link->Current()).Disconnect(); break;
      case Fault::kSupplyEnded:
        supply.CloseClients();
        break;
      case Fault::kRacksClosed:
        for (int i = 0; i < 2; ++i) {
          closed[i] = handles[i];
          CloseSocket(handles[i]);
        }
        break;
    }
    const auto t0 = Clock::now();
    const auto run = Carry(r);
    ASSERT_TRUE(WaitShown(run, 10s));
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(kDelayMs)) << "the delay followed a half that did not go out";
    EXPECT_EQ(shown, k.shown);
    EXPECT_EQ(!rack[0]->Received().empty() || !rack[1]->Received().empty(),
              k.racksAsked && k.fault != Fault::kRacksClosed);
    if (k.on) EXPECT_FALSE(SeriesOn()) << "racks switched on";
    else if (k.fault != Fault::kRacksClosed) EXPECT_TRUE(SeriesOff());
    if (k.fault == Fault::kRacksClosed) {
      for (int i = 0; i < 2; ++i) {
        handles[i] = Connect2Server("127.0.0.1", rack[i]->Port());
        ASSERT_NE(handles[i], 0u);
      }
    }
    if (!link->Connected()) ConnectSupply();
    SupplySettled();
    EXPECT_EQ(supply.model().State().output, k.supplyOn);
    const Lines sent = SupplyCommands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "OUTPut 1"), 0) << "the supply went on";
  }
}

// Racks that refuse an ON after the supply went on first, when the supply
// was let go during the delay: switching it off again is said not sent. Let
// go before the run began, nothing of the ON goes out: the racks are not
// asked, and nothing is said of switching off again.
TEST_F(LinkedRunTest, RacksThatRefuseAfterTheSupplyWasLetGo) {
  rack[1]->model().With([](rackemu::RackModel& m) { m.power.onOffResult = 1; });
  for (const bool duringTheDelay : {true, false}) {
    SCOPED_TRACE(duringTheDelay ? "let go during the delay" : "let go before the run began");
    Start(false, false);
    shown.clear();
    const auto run = std::make_shared<dual::LinkedRun>(Advanced(true, true, 300));
    if (!duringTheDelay) {
      link->LetGo();
      run->LetGo(LinkSide::kSupply);
    }
    Follow(run);
    if (duringTheDelay) {
      ASSERT_TRUE(loop.RunUntil([&] { return !shown.empty(); }));
      link->LetGo();
      run->LetGo(LinkSide::kSupply);
    }
    ASSERT_TRUE(WaitShown(run, 5s));
    const Lines expected =
        duringTheDelay ? Lines{"supply", "racks failed", "supply off unsent (supply)"} : Lines{"supply unsent (supply)"};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(!rack[0]->Received().empty(), duringTheDelay);
    SupplySettled();
    EXPECT_EQ(SupplyCommands(), duringTheDelay ? Lines{"OUTPut 1"} : Lines());
    if (!link->Connected()) ConnectSupply();
  }
}

// A supply whose ON did not go out, whatever the reason the side gives:
// nothing is said of switching it off again, and the racks are not asked.
TEST_F(LinkedRunTest, NoSwitchingOffAgainIsSaidOfASupplyThatNeverWentOn) {
  for (const SupplySent notSent : {SupplySent::kNotConnected, SupplySent::kBroke, SupplySent::kLetGo}) {
    SCOPED_TRACE(static_cast<int>(notSent));
    dual::LinkedRun run(Advanced(true, true, 0));
    Lines said;
    run.Tell([&said](dual::LinkedOutcome o) { said.push_back(Name(o)); });
    dual::LinkedSides sides;
    sides.racks = [](const dual::LinkedRequest&, bool* succeeded, const std::function<bool()>&) {
      ADD_FAILURE() << "the racks were asked after the supply's ON did not go out";
      dual::RackAnswer refused;
      refused.rc = -3;
      dual::LinkedOutcome o;
      o.racks = {refused};
      *succeeded = false;
      return o;
    };
    sides.supply = [notSent](const dual::SupplyOrders&, const std::string&, const std::function<bool()>&) {
      return notSent;
    };
    kvpage::CancellableWait wait;
    dual::RunLinked(run, sides, wait, [] {});
    EXPECT_EQ(said, Lines{notSent == SupplySent::kLetGo ? "supply unsent (supply)" : "supply not sent"});
    EXPECT_TRUE(run.Over());
  }
}

// Every rack took an ON's racks' half before the racks' 断开 came (their
// states were still being read): the half went out, so the supply follows.
// Some rack did not take it: the supply does not go on, and says so.
TEST_F(LinkedRunTest, RacksThatTookTheirHalfBeforeTheirDisconnectLetTheSupplyFollow) {
  for (const bool allTook : {true, false}) {
    SCOPED_TRACE(allTook ? "every rack took it" : "one rack did not");
    dual::LinkedRun run(Request(true));
    Lines said;
    run.Tell([&said](dual::LinkedOutcome o) { said.push_back(Name(o)); });
    std::promise<void> inRacks, letGo;
    std::vector<std::string> toSupply;
    dual::LinkedSides sides;
    sides.racks = [&](const dual::LinkedRequest&, bool* succeeded, const std::function<bool()>&) {
      inRacks.set_value();
      letGo.get_future().wait();
      dual::LinkedOutcome o;
      for (int r = 0; r < 2; ++r) {
        dual::RackAnswer a;
        a.rack = r;
        a.asked = {0};
        a.results.result[0] = 0;
        if (!allTook && r == 1) a.rc = -3;
        o.racks.push_back(a);
      }
      *succeeded = allTook;
      return o;
    };
    sides.supply = [&](const dual::SupplyOrders&, const std::string& line, const std::function<bool()>& wanted) {
      if (!wanted()) return SupplySent::kLetGo;
      toSupply.push_back(line);
      return SupplySent::kSent;
    };
    kvpage::CancellableWait wait;
    std::thread carrier([&] { dual::RunLinked(run, sides, wait, [] {}); });
    inRacks.get_future().wait();
    run.LetGo(LinkSide::kRacks);
    letGo.set_value();
    carrier.join();
    EXPECT_EQ(toSupply, allTook ? Lines{"OUTPut 1"} : Lines{});
    EXPECT_EQ(said, allTook ? (Lines{"racks without states", "supply"})
                            : (Lines{"racks failed without states", "supply unsent (racks)"}));
  }
}

// The window goes while an ON's supply half waits for the link: once the
// link is free, nothing is switched on for the window that went.
TEST_F(LinkedRunTest, AnOnsSupplyHalfWaitingForTheLinkIsNotSentOnceTheWindowWent) {
  Start(false, false);
  std::optional<SupplyLink::Exchange> busy(link->Begin(link->Current()));
  const auto run = Carry(Request(true));
  ASSERT_TRUE(loop.RunUntil([&] { return !shown.empty(); }));
  const auto until = Clock::now() + 5s;
  while (SupplyLinkTestPeer::Waiting(*link) == 0 && Clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(SupplyLinkTestPeer::Waiting(*link), 1);
  runner->Leave();
  busy.reset();
  runner.reset();
  kvpage::FinishAll();
  EXPECT_TRUE(run->Over());
  loop.RunQueued();
  EXPECT_EQ(shown, Lines{"racks"}) << "shown after the page went";
  SupplySettled();
  EXPECT_EQ(SupplyCommands(), Lines{});
  EXPECT_FALSE(supply.model().State().output);
}

// A run waits for the one before to end, whichever side is let go: an ON
// whose racks were let go during its delay still switches the supply on
// when the delay ends, and an OFF carried after it switches the supply off
// after that, not before.
TEST_F(LinkedRunTest, RunsKeepTheOrderTheyCameIn) {
  constexpr int kDelayMs = 800;
  Start(false, false);
  const auto first = Carry(Advanced(true, false, kDelayMs));
  ASSERT_TRUE(loop.RunUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(shown, Lines{"racks"});
  const auto delayFrom = Clock::now();
  first->LetGo(LinkSide::kRacks);
  const auto second = Carry(Request(false));
  ASSERT_TRUE(WaitShown(second, 5s));
  ASSERT_TRUE(supply.WaitForLine("OUTPut 0", 2s));
  EXPECT_EQ(SupplyCommands(), (Lines{"OUTPut 1", "OUTPut 0"}));
  EXPECT_GE(*SupplyAt("OUTPut 1") - delayFrom, std::chrono::milliseconds(kDelayMs) - 50ms);
  EXPECT_FALSE(supply.model().State().output) << "the later OFF was overtaken";
  EXPECT_TRUE(SeriesOff());
  EXPECT_EQ(shown, (Lines{"racks", "supply", "racks", "supply"}));
  EXPECT_EQ(over, (std::vector<std::shared_ptr<dual::LinkedRun>>{first, second}));
}

// The supply's own ON or OFF, not linked, is a run of its one half: the
// racks are not asked and nothing is said of them. Behind a linked OFF in
// its delay when the window goes, the supply's own OFF still goes out after
// it; its own ON does not.
TEST_F(LinkedRunTest, TheSupplysOwnSwitchIsARunOfItsOneHalf) {
  const auto own = [this](bool on) {
    dual::LinkedRequest r = Request(on);
    r.racksPart = false;
    return r;
  };
  Start(false, false);
  EXPECT_EQ(Run(own(true)), Lines{"supply"});
  ASSERT_TRUE(supply.WaitForLine("OUTPut 1", 2s));
  EXPECT_TRUE(supply.model().State().output);
  EXPECT_TRUE(rack[0]->Received().empty() && rack[1]->Received().empty()) << "the racks were asked";

  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "its own ON behind" : "its own OFF behind");
    Start(true, true);
    shown.clear();
    Carry(Advanced(false, false, 500));
    const auto behind = Carry(own(on));
    ASSERT_TRUE(loop.RunUntil([&] { return !shown.empty(); }));
    runner->Leave();
    runner.reset();
    kvpage::FinishAll();
    SupplySettled();
    EXPECT_EQ(SupplyCommands(), on ? Lines{"OUTPut 0"} : (Lines{"OUTPut 0", "OUTPut 0"}));
    EXPECT_FALSE(supply.model().State().output);
    EXPECT_TRUE(behind->Over());
    runner = std::make_unique<dual::LinkedRunner>([this](dual::LinkedRunner::Call c) { loop.Post(std::move(c)); });
  }
}

// The window goes during a run's delay (the runner is left): an OFF goes on
// to its end after the delay, and the program's end waits for it; an ON's
// half still to come is not sent. Nothing reaches the page any more.
TEST_F(LinkedRunTest, APressedOffOutlivesItsWindowAndAnOnDoesNot) {
  constexpr int kDelayMs = 500;
  const struct {
    const char* name;
    bool on, supplyFirst;
  } kCases[] = {{"off, racks first", false, false},
                {"off, supply first", false, true},
                {"on, racks first", true, false},
                {"on, supply first", true, true}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    Start(!k.on, !k.on);
    shown.clear();
    // The delay begins once the first half ended, after this.
    const auto carried = Clock::now();
    const auto run = Carry(Advanced(k.on, k.supplyFirst, kDelayMs));
    ASSERT_TRUE(loop.RunUntil([&] { return !shown.empty(); }));
    const auto leftAt = Clock::now();
    runner->Leave();
    runner.reset();
    kvpage::FinishAll();  // as the program's end does
    const auto ended = Clock::now();
    if (!k.on) {
      EXPECT_GE(ended - carried, std::chrono::milliseconds(kDelayMs)) << "the delay was not kept";
      ASSERT_TRUE(supply.WaitForLine("OUTPut 0", 2s));
      EXPECT_TRUE(SeriesOff());
      EXPECT_FALSE(supply.model().State().output);
    } else {
      EXPECT_LT(ended - leftAt, std::chrono::milliseconds(kDelayMs)) << "an ON waited for nothing";
      SupplySettled();
      EXPECT_EQ(supply.model().State().output, k.supplyFirst) << "the supply's half after the window went";
      EXPECT_EQ(SeriesOn(), !k.supplyFirst) << "the racks' half after the window went";
    }
    loop.RunQueued();
    EXPECT_EQ(shown.size(), 1u) << "shown after the page went";
    EXPECT_TRUE(run->Over());
    runner = std::make_unique<dual::LinkedRunner>([this](dual::LinkedRunner::Call c) { loop.Post(std::move(c)); });
  }
}

}  // namespace
