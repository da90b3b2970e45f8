// The control page's rack work without its window: whether On may follow the
// battery simulation switch, On and Off on the rack's channels, and the
// digital read-back's switch closed also when the page goes while the cards
// measure. Plain C++: runs in the thread-sanitizer tree too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulators/rack/emulator.h"
#include <kvdevice.h>
#include "base/Finisher.h"
#include "pages/common/core/JobRunner.h"
#include "pages/simulator/core/card_work.h"
#include "pages/simulator/core/power_work.h"
#include "tests/pages/common/core/page_loop.h"

namespace {

using namespace std::chrono_literals;

SimulationSwitchParams Params(std::uint8_t slotMask, std::uint8_t channelMask) {
  SimulationSwitchParams p;
  p.slotMask = slotMask;
  p.channelMask = channelMask;
  p.on = 1;
  return p;
}

// On follows the simulation switch only when every selected channel took
// it; the answers of channels nobody selected do not count.
TEST(SimulationSwitch, OnFollowsOnlyWhatEverySelectedChannelTook) {
  struct Case {
    const char* what;
    bool asked;
    int rc;
    std::vector<std::pair<int, std::uint8_t>> results;  // index, code; the rest 0xFF
    bool onFollows;
  };
  // Slots 1 and 3, channel A: result indexes 0 and 4.
  const Case cases[] = {
      {"not asked", false, -3, {}, true},
      {"both took it", true, 2, {{0, 0}, {4, 0}}, true},
      {"one did not answer", true, 1, {{0, 0}}, false},
      {"one has no such file", true, 2, {{0, 0}, {4, 2}}, false},
      {"a transport failure", true, -1, {{0, 0}, {4, 0}}, false},
      {"a channel nobody selected refused", true, 3, {{0, 0}, {1, 7}, {4, 0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kvcontrol::SimulationSwitch s;
    s.asked = c.asked;
    s.params = Params(0x05, 0x01);
    kvcontrol::ChannelAnswer a;
    a.rc = c.rc;
    for (std::uint8_t& r : a.results.result) r = 0xFF;
    for (const auto& [k, code] : c.results) a.results.result[k] = code;
    EXPECT_EQ(kvcontrol::OnMayFollow(s, a), c.onFollows);
  }
  ChannelResults r;
  r.result[0] = 0;
  r.result[4] = 2;
  const std::vector<kvcontrol::SimulationChannel> channels = kvcontrol::SimulationChannels(Params(0x05, 0x01), r);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].slot, 1);
  EXPECT_EQ(channels[0].channel, 1);
  EXPECT_EQ(channels[1].slot, 3);
  EXPECT_EQ(channels[1].code, 2);
}

class RackWork : public ::testing::Test {
 protected:
  void SetUp() override {
    rackemu::Options o;
    o.cardTypes = {3, 3, 3, 5};  // power cards in slots 1 to 3, a digital card in slot 4
    rack = std::make_unique<rackemu::RackEmulator>(o);
    std::string error;
    ASSERT_TRUE(rack->Start(&error)) << error;
    handle = Connect2Server("127.0.0.1", rack->Port());
    ASSERT_NE(handle, 0u);
    rack->ClearReceived();
  }
  void TearDown() override {
    if (handle) CloseSocket(handle);
    rack->Stop();
  }
  // Channel A and B of each power slot: on or not.
  std::vector<bool> OnStates() {
    return rack->model().With([](rackemu::RackModel& m) {
      std::vector<bool> on;
      for (int s = 0; s < 3; ++s)
        for (int c = 0; c < 2; ++c) on.push_back(m.power.slots[static_cast<size_t>(s)][static_cast<size_t>(c)].on);
      return on;
    });
  }
  std::unique_ptr<rackemu::RackEmulator> rack;
  unsigned int handle = 0;
};

// On switches the chosen channels on and Off switches them off; the others
// keep their state (slot 2's channel A was on before and stays on).
TEST_F(RackWork, OnAndOffSwitchTheChosenChannelsOnly) {
  rack->model().With([](rackemu::RackModel& m) { return m.power.slots[1][0].on = true; });
  kvcontrol::OnRequest on;
  on.to = {handle, 0x05, 0x01};
  const kvcontrol::OnOutcome o = kvcontrol::SwitchOn(on);
  EXPECT_TRUE(o.onSent);
  EXPECT_EQ(o.on.rc, 2);
  EXPECT_TRUE(o.status.powerRead);
  EXPECT_EQ(OnStates(), (std::vector<bool>{true, false, true, false, true, false}));
  const kvcontrol::OffOutcome off = kvcontrol::SwitchOff(on.to);
  EXPECT_EQ(off.off.rc, 2);
  EXPECT_EQ(OnStates(), (std::vector<bool>{false, false, true, false, false, false}));

  // A simulation switch that slot 4 (no power card) refuses: On is not sent.
  rack->ClearReceived();
  on.to.slotMask = 0x09;
  on.simulation.asked = true;
  on.simulation.params = Params(0x09, 0x01);
  std::strncpy(on.simulation.params.fileName, "model.csv", sizeof on.simulation.params.fileName);
  const kvcontrol::OnOutcome refused = kvcontrol::SwitchOn(on);
  EXPECT_FALSE(refused.onSent);
  EXPECT_EQ(rack->ReceivedCommand(0xC0).size(), 1u);
  EXPECT_TRUE(rack->ReceivedCommand(0x0A).empty());
  EXPECT_EQ(OnStates(), (std::vector<bool>{false, false, true, false, false, false}));
}

// The page goes while the digital cards measure: the measuring is cut short
// and nothing is read, but the query switch is closed on the connection.
TEST_F(RackWork, TheDigitalSwitchIsClosedWhenThePageGoesWhileTheCardsMeasure) {
  kvtest::PageLoop loop;
  auto runner = std::make_unique<kvpage::JobRunner>([&loop](kvpage::JobRunner::Call c) { loop.Post(std::move(c)); });
  std::atomic<bool> ended{false};
  auto cut = std::make_shared<std::atomic<bool>>(false);
  runner->Run(
      [h = handle, &ended, cut](kvpage::Job& job) {
        const kvcontrol::DigitRead r = kvcontrol::ReadDigitInputs(job, h);
        cut->store(!r.read);
        ended.store(true);
        return r.close.rc;
      },
      [](int) { ADD_FAILURE() << "a result reached a page that went"; });
  ASSERT_TRUE(rack->WaitForFrames(0x1C, 1, 5s));
  runner->Leave();
  ASSERT_TRUE(rack->WaitForFrames(0x1C, 2, 5s)) << "the switch was left open";
  kvpage::FinishAll();
  EXPECT_TRUE(ended.load());
  EXPECT_TRUE(cut->load()) << "the measuring was not cut short";
  const std::vector<rackemu::Bytes> switches = rack->ReceivedCommand(0x1C);
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_EQ(switches[0].at(4), 1);
  EXPECT_EQ(switches[1].at(4), 0);
  EXPECT_TRUE(rack->ReceivedCommand(0x16).empty()) << "a reading nobody would see";
  loop.RunQueued();
}

}  // namespace
