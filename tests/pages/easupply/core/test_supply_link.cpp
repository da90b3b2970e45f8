// The supply's link against the SCPI emulator: connecting under remote
// lock, commands and queries, a silent supply's wait cut short from another
// thread, and the lock released when the last holder lets go, also while
// work still waits for a silent supply.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulators/scpi/scpi_emulator.h"
#include "pages/easupply/core/SupplyLink.h"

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
    link.Begin();
    if (!link.Connect("127.0.0.1", port)) return false;
    return link.Send("SYST:LOCK ON");
  }
  scpiemu::ScpiEmulator emu;
};

TEST_F(SupplyLinkTest, ConnectsUnderRemoteLockAndCloses) {
  SupplyLink link("SYST:LOCK OFF");
  EXPECT_FALSE(link.Connected());
  link.Begin();
  EXPECT_FALSE(link.Send("VOLT 1")) << "sent without a connection";
  EXPECT_FALSE(link.Query("*IDN?").has_value());
  ASSERT_TRUE(Open(link, emu.Port()));
  EXPECT_TRUE(link.Connected());
  EXPECT_EQ(link.Query("*IDN?"), SupplyLink::Answer(scpiemu::SupplyModel::Identity()));
  EXPECT_TRUE(emu.model().State().remote);
  EXPECT_TRUE(link.Send("CURR 2"));
  EXPECT_EQ(link.Query("MEAS:CURR:DC?"), SupplyLink::Answer("1.200"));
  link.Close("SYST:LOCK OFF");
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
// no wait is in progress ends the next wait of the same work; the next work
// (Begin) waits as usual.
TEST_F(SupplyLinkTest, ACutEndsTheWaitOfItsWorkOnly) {
  SupplyLink link("SYST:LOCK OFF");
  ASSERT_TRUE(Open(link, emu.Port()));
  emu.faults().silent = true;
  auto answer = std::async(std::launch::async, [&] { return link.Query("MEAS:VOLT:DC?"); });
  ASSERT_TRUE(emu.WaitForLine("MEAS:VOLT:DC?", 2s));
  const auto t0 = Clock::now();
  link.CutWait();
  ASSERT_EQ(answer.wait_for(2s), std::future_status::ready) << "the cut did not end the wait";
  EXPECT_LT(Clock::now() - t0, 1s);
  EXPECT_FALSE(answer.get().has_value()) << "an answer from a silent supply";
  emu.faults().silent = false;

  link.CutWait();
  const auto t1 = Clock::now();
  EXPECT_FALSE(link.Query("MEAS:CURR:DC?").has_value()) << "a cut made before the wait";
  EXPECT_LT(Clock::now() - t1, 1s);
  link.CutWait();
  link.Begin();
  EXPECT_TRUE(link.Send("OUTP 0"));
  EXPECT_EQ(link.Query("MEAS:CURR:DC?"), SupplyLink::Answer("0.000")) << "a cut meant for the work before";
}

// The page hands its share away and cuts the wait: the work under way ends
// at once, and the lock goes off where that work lets go.
TEST_F(SupplyLinkTest, TheLastHolderReleasesTheLockWithoutWaitingForASilentSupply) {
  auto link = std::make_shared<SupplyLink>("SYST:LOCK OFF");
  ASSERT_TRUE(Open(*link, emu.Port()));
  emu.faults().silent = true;
  std::promise<void> asked;
  std::thread work([held = link, &asked]() mutable {
    held->Begin();
    asked.set_value();
    held->Query("MEAS:VOLT:DC?");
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

TEST_F(SupplyLinkTest, GoingAwayUnconnectedSendsNothing) {
  { SupplyLink link("SYST:LOCK OFF"); }
  EXPECT_TRUE(emu.ReceivedTexts().empty());
}

}  // namespace
