// The supply's link against the SCPI emulator: connecting under remote
// lock, commands and queries, a silent supply's wait cut short from another
// thread, two threads' exchanges taking turns, and the lock released when
// the last holder lets go, also while work still waits for a silent supply;
// exchanges with places go out in the order the places were taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "emulators/scpi/scpi_emulator.h"
#include "pages/common/core/JobRunner.h"
#include "pages/easupply/core/SupplyLink.h"
#include "pages/easupply/core/SupplyWork.h"
#include "tests/pages/easupply/core/supply_link_peer.h"


namespace dual {
// Failure messages name what became of a line.
void PrintTo(SupplySent s, std::ostream* os) {
  const char* const kNames[] = {"kSent", "kLetGo", "kNotConnected", "kBroke"};
  *os << kNames[static_cast<int>(s)];
}
}  // namespace dual

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

class SupplyLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(emu.Start());
    scpiemu::SupplyState s;
    s.voltage = 12;
    s.current = 0.5;
    s.power = 100;
    s.output = true;  // 5.000 V, 0.500 A, 2.500 W
    emu.model().SetState(s);
  }
  // Connects under remote lock, as the page's connect does.
  static bool Open(SupplyLink& link, std::uint16_t port) {
    SupplyLink::Exchange x = link.Begin(link.Current());
    if (!x.Connect("127.0.0.1", port)) return false;
    return x.Send("SYST:LOCK ON");
  }
  // Whether pred came to hold (looked at until it does, 5 s at most).
  static bool Eventually(const std::function<bool()>& pred) {
    const auto until = Clock::now() + 5s;
    while (!pred() && Clock::now() < until) std::this_thread::yield();
    return pred();
  }
  // A connected link of its own, the emulator's record emptied first.
  std::shared_ptr<SupplyLink> OpenAnew() {
    emu.ClearReceived();
    auto link = std::make_shared<SupplyLink>("SYST:LOCK OFF");
    EXPECT_TRUE(Open(*link, emu.Port()));
    return link;
  }
  // A click's orders for the link's session, with the next place.
  static dual::SupplyOrders Orders(const std::shared_ptr<SupplyLink>& link) {
    dual::SupplyOrders to;
    to.link = link;
    to.session = link->Current();
    to.place = link->TakePlace();
    return to;
  }
  // The VOLT lines the emulator took, in order.
  Lines Volts() const {
    Lines volts;
    for (const std::string& l : emu.ReceivedTexts())
      if (l.rfind("VOLT", 0) == 0) volts.push_back(l);
    return volts;
  }
  scpiemu::ScpiEmulator emu;
};

TEST_F(SupplyLinkTest, ConnectsUnderRemoteLockAndCloses) {
  SupplyLink link("SYST:LOCK OFF");
  EXPECT_FALSE(link.Connected());
  {
    SupplyLink::Exchange x = link.Begin(link.Current());
    EXPECT_FALSE(x.Send("VOLT 1")) << "sent without a connection";
    EXPECT_FALSE(x.Query("*IDN?").has_value());
  }
  ASSERT_TRUE(Open(link, emu.Port()));
  EXPECT_TRUE(link.Connected());
  SupplyLink::Exchange x = link.Begin(link.Current());
  EXPECT_EQ(x.Query("*IDN?"), SupplyLink::Answer(scpiemu::SupplyModel::Identity()));
  EXPECT_TRUE(emu.model().State().remote);
  EXPECT_TRUE(x.Send("CURR 2"));
  EXPECT_EQ(x.Query("MEAS:CURR:DC?"), SupplyLink::Answer("1.200"));
  x.Close("SYST:LOCK OFF");
  EXPECT_FALSE(link.Connected());
  ASSERT_TRUE(emu.WaitForClients(0, 2s));  // once closed, every line it sent is handled
  EXPECT_EQ(emu.ReceivedTexts(), (Lines{"SYST:LOCK ON", "*IDN?", "CURR 2", "MEAS:CURR:DC?", "SYST:LOCK OFF"}));
  EXPECT_FALSE(emu.model().State().remote);
}

TEST_F(SupplyLinkTest, RefusedConnectSendsNothing) {
  ASSERT_TRUE(emu.SetRefuseConnections(true));
  SupplyLink link("SYST:LOCK OFF");
  EXPECT_FALSE(Open(link, emu.Port()));
  EXPECT_FALSE(link.Connected());
  EXPECT_TRUE(emu.ReceivedTexts().empty());
}

// A cut from another thread ends the wait in progress; one that comes when
// no wait is in progress ends the next wait of the same exchange; the next
// exchange (Begin) waits as usual.
TEST_F(SupplyLinkTest, ACutEndsTheWaitOfItsExchangeOnly) {
  SupplyLink link("SYST:LOCK OFF");
  ASSERT_TRUE(Open(link, emu.Port()));
  emu.faults().silent = true;
  auto answer = std::async(std::launch::async, [&] { return link.Begin(link.Current()).Query("MEAS:VOLT:DC?"); });
  ASSERT_TRUE(emu.WaitForLine("MEAS:VOLT:DC?", 2s));
  const auto t0 = Clock::now();
  link.CutWait();
  ASSERT_EQ(answer.wait_for(2s), std::future_status::ready) << "the cut did not end the wait";
  EXPECT_LT(Clock::now() - t0, 1s);
  EXPECT_FALSE(answer.get().has_value()) << "an answer from a silent supply";
  emu.faults().silent = false;

  {
    SupplyLink::Exchange x = link.Begin(link.Current());
    link.CutWait();
    const auto t1 = Clock::now();
    EXPECT_FALSE(x.Query("MEAS:CURR:DC?").has_value()) << "a cut made before the wait";
    EXPECT_LT(Clock::now() - t1, 1s);
    link.CutWait();
  }
  SupplyLink::Exchange x = link.Begin(link.Current());
  EXPECT_TRUE(x.Send("OUTP 0"));
  EXPECT_EQ(x.Query("MEAS:CURR:DC?"), SupplyLink::Answer("0.000")) << "a cut meant for the exchange before";
}

// Two threads, as the page's racks' runner (a linked run) and its supply's
// runner (the timed query): their exchanges take turns, each query gets its
// own answer, and no line is cut into another.
TEST_F(SupplyLinkTest, TwoThreadsTakeTurns) {
  SupplyLink link("SYST:LOCK OFF");
  ASSERT_TRUE(Open(link, emu.Port()));
  constexpr int kRounds = 40;
  std::atomic<int> wrong{0};
  std::thread switching([&] {
    for (int i = 0; i < kRounds; ++i) {
      SupplyLink::Exchange x = link.Begin(link.Current());
      x.Send(i % 2 ? "OUTP 0" : "OUTP 1");
      if (x.Query("*IDN?") != SupplyLink::Answer(scpiemu::SupplyModel::Identity())) ++wrong;
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    const SupplyLink::Answer a = link.Begin(link.Current()).Query("MEAS:CURR:DC?");
    // 0.500 A into the load while on, 0.000 while off: never the identity.
    if (!a || (*a != "0.500" && *a != "0.000")) ++wrong;
  }
  switching.join();
  EXPECT_EQ(wrong, 0);
  ASSERT_TRUE(emu.WaitForLines(1 + 3 * kRounds, 2s));
  const Lines lines = emu.ReceivedTexts();
  for (const std::string& l : lines)
    EXPECT_TRUE(l == "SYST:LOCK ON" || l == "OUTP 0" || l == "OUTP 1" || l == "*IDN?" || l == "MEAS:CURR:DC?") << l;
}

// The link goes in the order it was asked for: an exchange that asked while
// another was under way goes before that thread's next one (a click asked
// during a query goes out before the round's next query).
TEST_F(SupplyLinkTest, AnExchangeAskedDuringAnotherGoesBeforeThatThreadsNext) {
  const std::shared_ptr<SupplyLink> link = OpenAnew();
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    emu.ClearReceived();
    std::promise<void> release;
    std::thread first([&, ended = release.get_future()] {
      {
        SupplyLink::Exchange x = link->Begin(link->Current());
        x.Send("VOLT 1");
        ended.wait();
      }
      link->Begin(link->Current()).Send("VOLT 3");
    });
    ASSERT_TRUE(emu.WaitForLine("VOLT 1", 5s));
    std::thread second([&] { link->Begin(link->Current()).Send("VOLT 2"); });
    ASSERT_TRUE(Eventually([&] { return SupplyLinkTestPeer::Waiting(*link) == 1; }));
    release.set_value();
    first.join();
    second.join();
    ASSERT_TRUE(emu.WaitForLine("VOLT 3", 5s));
    ASSERT_TRUE(emu.WaitForLine("VOLT 2", 5s));
    EXPECT_EQ(Volts(), (Lines{"VOLT 1", "VOLT 2", "VOLT 3"}));
  }
}

// Places taken in order: an exchange begun with a later place waits until
// every earlier one is done, used or dropped unused, whichever thread asks
// first; the supply let go ends such a wait at once, and its exchange sends
// nothing.
TEST_F(SupplyLinkTest, ExchangesGoOutInTheOrderTheirPlacesWereTaken) {
  const struct {
    const char* name;
    bool firstUsed, letGo;
    Lines lines;
  } kCases[] = {
      {"the first used", true, false, {"VOLT 1", "VOLT 2", "VOLT 3"}},
      {"the first dropped unused", false, false, {"VOLT 2", "VOLT 3"}},
      {"the supply let go while they wait", false, true, {}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    SupplyLink link("SYST:LOCK OFF");
    ASSERT_TRUE(Open(link, emu.Port()));
    emu.ClearReceived();
    const SupplyLink::Session session = link.Current();
    std::shared_ptr<const SupplyLink::Place> first = link.TakePlace(), second = link.TakePlace(),
                                             third = link.TakePlace();
    const auto send = [&link, session](std::shared_ptr<const SupplyLink::Place> place, std::string line) {
      return std::async(std::launch::async, [&link, session, place = std::move(place), line] {
        return link.Begin(session, place).Send(line);
      });
    };
    const auto waiting = [&link](int n) { return Eventually([&] { return SupplyLinkTestPeer::Waiting(link) == n; }); };
    // The last place asks first.
    auto last = send(std::move(third), "VOLT 3");
    ASSERT_TRUE(waiting(1));
    auto middle = send(std::move(second), "VOLT 2");
    ASSERT_TRUE(waiting(2));
    if (k.letGo) {
      link.LetGo();
      // Ended while the first place is still held.
      EXPECT_FALSE(middle.get());
      EXPECT_FALSE(last.get());
      first.reset();
    } else {
      if (k.firstUsed) EXPECT_TRUE(link.Begin(session, first).Send("VOLT 1"));
      first.reset();
      EXPECT_TRUE(middle.get());
      EXPECT_TRUE(last.get());
      ASSERT_TRUE(emu.WaitForLine(k.lines.back(), 2s));
    }
    EXPECT_EQ(Volts(), k.lines);
  }
}

// Several places done out of turn, in any order, before the first: once
// the first is done every one of them counts, and the places taken after
// them go out at once (not at the next 断开).
TEST_F(SupplyLinkTest, PlacesDoneOutOfTurnAllCountOnceTheFirstIsDone) {
  SupplyLink link("SYST:LOCK OFF");
  ASSERT_TRUE(Open(link, emu.Port()));
  const SupplyLink::Session session = link.Current();
  std::shared_ptr<const SupplyLink::Place> first = link.TakePlace();
  std::vector<std::shared_ptr<const SupplyLink::Place>> ahead;
  for (int i = 0; i < 3; ++i) ahead.push_back(link.TakePlace());
  for (const int i : {2, 0, 1}) ahead[static_cast<std::size_t>(i)].reset();
  first.reset();
  for (const char* line : {"VOLT 5", "VOLT 6"}) {
    SCOPED_TRACE(line);
    auto sent = std::async(std::launch::async, [&link, session, place = link.TakePlace(), line]() mutable {
      const bool ok = link.Begin(session, place).Send(line);
      place.reset();  // done
      return ok;
    });
    if (sent.wait_for(5s) != std::future_status::ready) {
      ADD_FAILURE() << "a later place waits for places long done";
      link.LetGo();  // ends the wait
    }
    EXPECT_TRUE(sent.get());
  }
  EXPECT_TRUE(emu.WaitForLine("VOLT 6", 2s));
  EXPECT_EQ(Volts(), (Lines{"VOLT 5", "VOLT 6"}));
}

// The supply's lines as the page's work sends them, for a click (its job
// still wanted) and for a linked run's half (the run still wanting it).
struct SupplyLine {
  const char* name;
  std::function<dual::SupplySent(const dual::SupplyOrders&, const std::string&)> send;
};
const SupplyLine kSupplyLines[] = {
    {"a click", [](const dual::SupplyOrders& to, const std::string& line) {
       kvpage::RunFlag wanted;
       wanted.Set(true);
       kvpage::Job job = wanted.AsJob();
       return dual::SendToSupply(to, line, job);
     }},
    {"a linked run's half", [](const dual::SupplyOrders& to, const std::string& line) {
       return dual::SendLinkedHalf(to, line, [] { return true; });
     }},
};

// The supply let go while a line waits for the link, just before it goes
// out (the page lets the supply go before it ends the work): the line is
// said let go, not sent and not taken for a supply never connected.
TEST_F(SupplyLinkTest, ALineWhoseSupplyIsLetGoAsItIsToGoOutIsLetGo) {
  for (const SupplyLine& k : kSupplyLines) {
    SCOPED_TRACE(k.name);
    const std::shared_ptr<SupplyLink> link = OpenAnew();
    const dual::SupplyOrders to = Orders(link);
    std::optional<SupplyLink::Exchange> busy(link->Begin(link->Current()));
    auto sent = std::async(std::launch::async, [&] { return k.send(to, "VOLT 6"); });
    ASSERT_TRUE(Eventually([&] { return SupplyLinkTestPeer::Waiting(*link) == 1; }));
    link->LetGo();
    busy.reset();
    EXPECT_EQ(sent.get(), dual::SupplySent::kLetGo);
    link->Begin(link->Current()).Close("SYST:LOCK OFF");
    ASSERT_TRUE(emu.WaitForClients(0, 2s));
    EXPECT_EQ(Volts(), Lines{}) << "the line went out";
  }
}

// A line with a place waits for every place taken before it, though the
// link is free meanwhile; it goes out once the earlier one is done.
TEST_F(SupplyLinkTest, ALineWaitsForTheEarlierPlaceStillHeld) {
  for (const SupplyLine& k : kSupplyLines) {
    SCOPED_TRACE(k.name);
    const std::shared_ptr<SupplyLink> link = OpenAnew();
    dual::SupplyOrders earlier = Orders(link);
    const dual::SupplyOrders later = Orders(link);
    auto sent = std::async(std::launch::async, [&] { return k.send(later, "VOLT 2"); });
    ASSERT_TRUE(Eventually([&] {
      return SupplyLinkTestPeer::WaitingForPlace(*link) == 1 || sent.wait_for(0s) == std::future_status::ready;
    }));
    ASSERT_EQ(SupplyLinkTestPeer::WaitingForPlace(*link), 1) << "the line did not wait for its place";
    EXPECT_EQ(k.send(earlier, "VOLT 1"), dual::SupplySent::kSent);
    earlier.place.reset();
    EXPECT_EQ(sent.get(), dual::SupplySent::kSent);
    ASSERT_TRUE(emu.WaitForLine("VOLT 2", 2s));
    EXPECT_EQ(Volts(), (Lines{"VOLT 1", "VOLT 2"}));
  }
}

// The supply's runner waits for an answer that does not come while a linked
// run's command waits for its turn: cutting the wait (the supply's 断开)
// ends the one under way, and the exchange that follows on the other thread
// is not cut by it.
TEST_F(SupplyLinkTest, ACutForOneThreadLeavesTheOthersExchangeAlone) {
  SupplyLink link("SYST:LOCK OFF");
  ASSERT_TRUE(Open(link, emu.Port()));
  std::promise<void> asked, release;
  std::shared_future<void> released = release.get_future().share();
  emu.SetLineHook([&asked, released](const std::string& line) {
    if (line != "MEAS:VOLT:DC?") return;
    asked.set_value();
    released.wait();  // the answer is held until the cut has been made
  });
  struct Release {
    std::promise<void>& p;
    bool done = false;
    void operator()() {
      if (!done) p.set_value();
      done = true;
    }
    ~Release() { (*this)(); }
  } releaseAnswer{release};
  auto held = std::async(std::launch::async, [&] { return link.Begin(link.Current()).Query("MEAS:VOLT:DC?"); });
  asked.get_future().wait();
  std::promise<void> waiting;
  auto next = std::async(std::launch::async, [&] {
    waiting.set_value();
    SupplyLink::Exchange x = link.Begin(link.Current());
    return x.Send("OUTP 1") && x.Query("*IDN?") == SupplyLink::Answer(scpiemu::SupplyModel::Identity());
  });
  waiting.get_future().wait();
  link.CutWait();
  ASSERT_EQ(held.wait_for(2s), std::future_status::ready) << "the cut did not end the wait";
  EXPECT_FALSE(held.get().has_value());
  releaseAnswer();  // the late answer comes, and is no answer to the next query
  EXPECT_TRUE(next.get()) << "the other thread's exchange was cut";
  emu.SetLineHook({});
}

// The page hands its share away and cuts the wait: the work under way ends
// at once, and the lock goes off where that work lets go.
TEST_F(SupplyLinkTest, TheLastHolderReleasesTheLockWithoutWaitingForASilentSupply) {
  auto link = std::make_shared<SupplyLink>("SYST:LOCK OFF");
  ASSERT_TRUE(Open(*link, emu.Port()));
  emu.faults().silent = true;
  std::promise<void> asked;
  std::thread work([held = link, &asked]() mutable {
    {
      SupplyLink::Exchange x = held->Begin(held->Current());
      asked.set_value();
      x.Query("MEAS:VOLT:DC?");
    }
    held.reset();  // the work has ended
  });
  asked.get_future().wait();
  ASSERT_TRUE(emu.WaitForLine("MEAS:VOLT:DC?", 2s));
  const auto t0 = Clock::now();
  link->CutWait();
  link.reset();
  ASSERT_TRUE(emu.WaitForLine("SYST:LOCK OFF", 2s));
  EXPECT_LT(Clock::now() - t0, 1s) << "the lock-off waited for the silent supply";
  work.join();
  ASSERT_TRUE(emu.WaitForClients(0, 2s));
  EXPECT_FALSE(emu.model().State().remote);
  EXPECT_EQ(emu.ReceivedTexts().back(), "SYST:LOCK OFF");
}

// The page lets the supply go (its 断开): an exchange read for the session
// before sends nothing, asks nothing and connects nothing, on whichever
// thread it gets the link; the 断开's own farewell still reaches the
// connection it lets go.
// The farewell closes the connection standing when it was opened in the
// farewell's session, or in one before it: a 断开 whose own farewell never
// ran (a 连接 right after it let it go), then a second 断开 before that
// 连接 began.
TEST_F(SupplyLinkTest, ALetGoSessionDrivesNothingButItsFarewell) {
  for (const bool ownFarewell : {true, false}) {
    SCOPED_TRACE(ownFarewell ? "its own farewell" : "a later session's farewell");
    emu.ClearReceived();
    SupplyLink link("SYST:LOCK OFF");
    ASSERT_TRUE(Open(link, emu.Port()));
    ASSERT_TRUE(emu.WaitForLine("SYST:LOCK ON", 2s));
    const SupplyLink::Session old = link.Current();
    const SupplyLink::Session now = link.LetGo();
    EXPECT_NE(now, old);
    EXPECT_FALSE(link.Connected()) << "a connection let go counts as none";
    auto late = std::async(std::launch::async, [&] {
      SupplyLink::Exchange x = link.Begin(old);
      return x.Send("VOLT 6") || x.Query("*IDN?").has_value() || x.Connect("127.0.0.1", emu.Port());
    });
    EXPECT_FALSE(late.get()) << "work read before the let-go drove the supply";
    EXPECT_FALSE(link.Begin(now).Send("OUTPut 1")) << "the new session has no connection of its own";
    link.Begin(ownFarewell ? old : link.LetGo()).Close("SYST:LOCK OFF");
    ASSERT_TRUE(emu.WaitForClients(0, 2s));
    EXPECT_EQ(emu.ReceivedTexts(), (Lines{"SYST:LOCK ON", "SYST:LOCK OFF"}));
    EXPECT_FALSE(emu.model().State().remote);
  }
}

// Connecting again, or a connect whose port cannot be one: the connection
// standing closes first, without farewell; what the old session still
// sends reaches neither supply, and its farewell does not close the new
// connection.
TEST_F(SupplyLinkTest, AConnectAgainClosesTheOldConnectionWithoutAFarewell) {
  scpiemu::ScpiEmulator other;
  ASSERT_TRUE(other.Start());
  SupplyLink link("SYST:LOCK OFF");
  ASSERT_TRUE(Open(link, emu.Port()));
  ASSERT_TRUE(emu.WaitForLine("SYST:LOCK ON", 2s));
  const SupplyLink::Session first = link.Current();
  const SupplyLink::Session second = link.LetGo();
  ASSERT_TRUE(link.Begin(second).Connect("127.0.0.1", other.Port()));
  ASSERT_TRUE(emu.WaitForClients(0, 2s));
  EXPECT_TRUE(link.Connected());
  EXPECT_FALSE(link.Begin(first).Send("VOLT 6"));
  link.Begin(first).Close("SYST:LOCK OFF");
  EXPECT_TRUE(link.Begin(second).Send("OUTPut 1"));
  ASSERT_TRUE(other.WaitForLine("OUTPut 1", 2s));
  EXPECT_EQ(emu.ReceivedTexts(), Lines{"SYST:LOCK ON"});
  EXPECT_EQ(other.ReceivedTexts(), Lines{"OUTPut 1"});

  // Not tried (the page found the port out of range): only the close.
  const SupplyLink::Session third = link.LetGo();
  link.Begin(third).Disconnect();
  ASSERT_TRUE(other.WaitForClients(0, 2s));
  EXPECT_FALSE(link.Connected());
  EXPECT_FALSE(link.Begin(second).Send("OUTPut 0"));
  EXPECT_EQ(other.ReceivedTexts(), Lines{"OUTPut 1"});
}

TEST_F(SupplyLinkTest, GoingAwayUnconnectedSendsNothing) {
  { SupplyLink link("SYST:LOCK OFF"); }
  EXPECT_TRUE(emu.ReceivedTexts().empty());
}

}  // namespace
