// The supply's thread against the SCPI emulator: connecting under remote
// lock, commands and queries in order, a silent supply cut short, and the
// lock released when the link goes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "pages/easupply/core/SupplyLink.h"
#include "emulators/scpi/scpi_emulator.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Answers = std::vector<SupplyLink::Answer>;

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
  // Connects and waits for the outcome.
  std::pair<bool, SupplyLink::Answer> Connect(SupplyLink& link, std::uint16_t port) {
    std::promise<std::pair<bool, SupplyLink::Answer>> p;
    link.Connect("127.0.0.1", port, "SYST:LOCK ON", "*IDN?",
                 [&](bool ok, SupplyLink::Answer idn) { p.set_value({ok, idn}); });
    auto f = p.get_future();
    EXPECT_EQ(f.wait_for(10s), std::future_status::ready);
    return f.get();
  }
  static Answers Query(SupplyLink& link, std::vector<std::string> q, std::chrono::seconds wait = 10s) {
    std::promise<Answers> p;
    link.Query(std::move(q), [&](Answers a) { p.set_value(std::move(a)); });
    auto f = p.get_future();
    EXPECT_EQ(f.wait_for(wait), std::future_status::ready);
    return f.get();
  }
  static bool Send(SupplyLink& link, const std::string& command) {
    std::promise<bool> p;
    link.Send(command, [&](bool sent) { p.set_value(sent); });
    auto f = p.get_future();
    EXPECT_EQ(f.wait_for(10s), std::future_status::ready);
    return f.get();
  }
  scpiemu::ScpiEmulator emu;
};

TEST_F(SupplyLinkTest, ConnectsUnderRemoteLockAndRunsJobsInOrder) {
  SupplyLink link("SYST:LOCK OFF");
  EXPECT_FALSE(link.Connected());
  EXPECT_FALSE(Send(link, "VOLT 1")) << "sent without a connection";
  const auto [ok, idn] = Connect(link, emu.Port());
  ASSERT_TRUE(ok);
  EXPECT_EQ(idn, SupplyLink::Answer(scpiemu::SupplyModel::Identity()));
  EXPECT_TRUE(link.Connected());
  EXPECT_TRUE(emu.model().State().remote);
  EXPECT_TRUE(Send(link, "CURR 2"));
  const Answers a = Query(link, {"MEAS:VOLT:DC?", "MEAS:CURR:DC?", "MEAS:POW:DC?"});
  EXPECT_EQ(a, Answers({"12.000", "1.200", "14.400"}));
  const std::vector<std::string> lines = {"SYST:LOCK ON", "*IDN?", "CURR 2", "MEAS:VOLT:DC?", "MEAS:CURR:DC?",
                                          "MEAS:POW:DC?"};
  EXPECT_EQ(emu.ReceivedTexts(), lines);

  std::promise<void> closed;
  link.Disconnect("SYST:LOCK OFF", [&] { closed.set_value(); });
  ASSERT_EQ(closed.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(link.Connected());
  ASSERT_TRUE(emu.WaitForClients(0, 2s));  // once closed, every line it sent is handled
  EXPECT_EQ(emu.ReceivedTexts().back(), "SYST:LOCK OFF");
  EXPECT_FALSE(emu.model().State().remote);
}

TEST_F(SupplyLinkTest, RefusedConnectSendsNothing) {
  ASSERT_TRUE(emu.SetRefuseConnections(true));
  SupplyLink link("SYST:LOCK OFF");
  const auto [ok, idn] = Connect(link, emu.Port());
  EXPECT_FALSE(ok);
  EXPECT_FALSE(idn.has_value());
  EXPECT_FALSE(link.Connected());
  EXPECT_TRUE(emu.ReceivedTexts().empty());
}

TEST_F(SupplyLinkTest, SilentSupplyIsCutShortAndTheNextJobRunsAsUsual) {
  SupplyLink link("SYST:LOCK OFF");
  ASSERT_TRUE(Connect(link, emu.Port()).first);
  emu.faults().silent = true;
  std::promise<Answers> p;
  link.Query({"MEAS:VOLT:DC?", "MEAS:CURR:DC?", "MEAS:POW:DC?"}, [&](Answers a) { p.set_value(std::move(a)); });
  ASSERT_TRUE(emu.WaitForLine("MEAS:VOLT:DC?", 2s));
  const auto t0 = Clock::now();
  link.CutWait();
  auto f = p.get_future();
  ASSERT_EQ(f.wait_for(2s), std::future_status::ready) << "the cut did not end the wait";
  EXPECT_LT(Clock::now() - t0, 1s);
  EXPECT_EQ(f.get(), Answers(3)) << "answers from a silent supply";
  EXPECT_EQ(emu.ReceivedTexts().back(), "MEAS:VOLT:DC?") << "the queries after the cut were asked all the same";
  emu.faults().silent = false;
  EXPECT_TRUE(Send(link, "OUTP 0"));
  EXPECT_EQ(Query(link, {"MEAS:CURR:DC?"}), Answers({"0.000"}));
}

// A disconnect cuts the wait in progress and the queries queued behind it:
// the lock-off must not wait for a round of queries to a silent supply.
TEST_F(SupplyLinkTest, CutSkipsTheQueriesQueuedBeforeIt) {
  SupplyLink link("SYST:LOCK OFF");
  ASSERT_TRUE(Connect(link, emu.Port()).first);
  emu.faults().silent = true;
  std::promise<Answers> first, second;
  link.Query({"MEAS:VOLT:DC?"}, [&](Answers a) { first.set_value(std::move(a)); });
  link.Query({"MEAS:CURR:DC?"}, [&](Answers a) { second.set_value(std::move(a)); });
  ASSERT_TRUE(emu.WaitForLine("MEAS:VOLT:DC?", 2s));
  const auto t0 = Clock::now();
  link.CutWait();
  std::promise<void> closed;
  link.Disconnect("SYST:LOCK OFF", [&] { closed.set_value(); });
  ASSERT_EQ(closed.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_LT(Clock::now() - t0, 1s) << "the lock-off waited for the queued query";
  EXPECT_EQ(first.get_future().get(), Answers(1));
  EXPECT_EQ(second.get_future().get(), Answers(1));
  ASSERT_TRUE(emu.WaitForClients(0, 2s));
  EXPECT_EQ(emu.ReceivedTexts(), (std::vector<std::string>{"SYST:LOCK ON", "*IDN?", "MEAS:VOLT:DC?", "SYST:LOCK OFF"}));
  // Jobs posted after the cut run as usual.
  emu.faults().silent = false;
  ASSERT_TRUE(Connect(link, emu.Port()).first);
  EXPECT_EQ(Query(link, {"MEAS:CURR:DC?"}), Answers({"0.500"}));
}

TEST_F(SupplyLinkTest, GoingAwayReleasesTheLockWithoutWaitingForASilentSupply) {
  auto link = std::make_unique<SupplyLink>("SYST:LOCK OFF");
  link->SetAnswerTimeout(ScpiLineClient::kAnswerTimeoutMs);
  ASSERT_TRUE(Connect(*link, emu.Port()).first);
  emu.faults().silent = true;
  link->Query({"MEAS:VOLT:DC?", "MEAS:CURR:DC?"}, [](Answers) {});
  link->Query({"MEAS:POW:DC?"}, [](Answers) {});
  ASSERT_TRUE(emu.WaitForLine("MEAS:VOLT:DC?", 2s));
  const auto t0 = Clock::now();
  link.reset();
  EXPECT_LT(Clock::now() - t0, 1s) << "the link waited for the silent supply";
  ASSERT_TRUE(emu.WaitForClients(0, 2s));
  EXPECT_EQ(emu.ReceivedTexts().back(), "SYST:LOCK OFF");
  EXPECT_FALSE(emu.model().State().remote);
  for (const auto& l : emu.ReceivedTexts()) {
    EXPECT_NE(l, "MEAS:CURR:DC?") << "the job in progress went on after the cut";
    EXPECT_NE(l, "MEAS:POW:DC?") << "a job queued behind ran after the end";
  }
}

TEST_F(SupplyLinkTest, GoingAwayUnconnectedSendsNothing) {
  { SupplyLink link("SYST:LOCK OFF"); }
  EXPECT_TRUE(emu.ReceivedTexts().empty());
}

}  // namespace
