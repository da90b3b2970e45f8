// The card-state reads the control and dual pages share, against the rack
// emulator: the order of their frames over several racks, where the first
// failing read ends them, and what they leave out of replies whose slot and
// channel bytes name nothing on the rack.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulators/rack/emulator.h"
#include <kvdevice.h>
#include "pages/common/core/RackReads.h"

namespace {

using rackemu::Bytes;

// A reply's payload, little-endian as the rack writes it.
struct Payload {
  Bytes b;
  Payload& U8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Payload& U16(std::uint16_t v) { return U8(static_cast<std::uint8_t>(v)).U8(static_cast<std::uint8_t>(v >> 8)); }
  Payload& U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16)); }
  Payload& Zeros(std::size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
};

class RackReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rackemu::Options o;
    o.cardTypes = {KV_CARD_POWER, KV_CARD_RESISTANCE, 0, KV_CARD_POWER, 0, 0, 0, KV_CARD_ACTIVE_BALANCE};
    emu = std::make_unique<rackemu::RackEmulator>(o);
    std::string error;
    ASSERT_TRUE(emu->Start(&error)) << error;
    // Two racks as the dual page has them: two connections to one emulator,
    // whose frames arrive in one list in the order sent.
    for (unsigned int& h : handles) {
      h = Connect2Server("127.0.0.1", emu->Port());
      ASSERT_NE(h, 0u);
    }
    emu->ClearReceived();
  }
  void TearDown() override {
    for (unsigned int h : handles) CloseSocket(h);
    emu->Stop();
  }
  std::vector<int> Commands() const {
    std::vector<int> out;
    for (const Bytes& f : emu->Received()) out.push_back(f.size() > 1 ? f[1] : -1);
    return out;
  }
  // cmd answers with `payload`; with dropNext the rack then drops the
  // connection that sends the next request, instead of answering it.
  void Answer(std::uint8_t cmd, Bytes payload, bool dropNext = false) {
    rackemu::RackEmulator* rack = emu.get();
    emu->SetHandler(cmd, [=](rackemu::RackModel&, const kv::FrameView& req, std::vector<Bytes>& out) {
      kv::FrameBuilder b(req.Command());
      b.Append(payload.data(), payload.size());
      out.push_back(b.Finish());
      if (dropNext) rack->faults().closeOnNextRequest = true;
    });
  }
  std::unique_ptr<rackemu::RackEmulator> emu;
  unsigned int handles[2] = {};
};

// A settings item of reply 0x22: slot, channel, mode, eleven values.
Bytes SettingsItem(std::uint8_t slot, std::uint8_t channel, std::uint8_t mode, int valueIndex = 0,
                   std::uint16_t value = 0) {
  Payload item;
  item.U8(slot).U8(channel).U8(mode);
  for (int i = 0; i < KV_MV_COUNT; ++i) item.U16(i == valueIndex ? value : 0);
  return item.b;
}

// Where a channel entry stands and what its states say.
struct ChannelExpect {
  int rack, slot, channel, mode;
  bool on, enabled;
};
void ExpectChannel(const kvrack::PowerChannelStatus& c, const ChannelExpect& e) {
  EXPECT_EQ(c.rack, e.rack);
  EXPECT_EQ(c.slot, e.slot);
  EXPECT_EQ(c.channel, e.channel);
  EXPECT_EQ(c.mode, e.mode);
  EXPECT_EQ(c.on != 0, e.on);
  EXPECT_EQ(c.enabled != 0, e.enabled);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(RackReadsTest, PowerStatusReadsPhaseByPhaseOverTheRacks) {
  emu->model().With([](rackemu::RackModel& m) {
    rackemu::PowerChannel& a = m.power.slots[0][0];
    a.mode = KV_MODE_SOURCE;
    a.values[KV_MV_SOURCE_VOLTAGE] = 3700;
    a.values[KV_MV_SOURCE_MAX_CURRENT] = 2000;
    a.enabled = a.on = true;
    rackemu::PowerChannel& b = m.power.slots[3][1];
    b.mode = KV_MODE_CC;
    b.values[KV_MV_SINK_CC] = 1000;
    b.enabled = true;
    return 0;
  });
  const kvrack::PowerStatus s = kvrack::ReadPowerStatus({handles[0], handles[1]});
  // Settings of both racks, then the on/off states of both, then enable.
  EXPECT_EQ(Commands(), (std::vector<int>{0x22, 0x22, 0x24, 0x24, 0x23, 0x23}));
  EXPECT_EQ(s.failed, kvrack::PowerStatusFailure::kNone);
  ASSERT_EQ(s.channels.size(), 4u);
  for (int rack = 0; rack < 2; ++rack) {
    SCOPED_TRACE(rack);
    const std::size_t first = static_cast<std::size_t>(rack * 2);
    ExpectChannel(s.channels[first], {rack, 0, 0, KV_MODE_SOURCE, true, true});
    EXPECT_EQ(s.channels[first].values[KV_MV_SOURCE_VOLTAGE], 3700);
    EXPECT_EQ(s.channels[first].values[KV_MV_SOURCE_MAX_CURRENT], 2000);
    // The states at slot * 2 + channel.
    ExpectChannel(s.channels[first + 1], {rack, 3, 1, KV_MODE_CC, false, true});
    EXPECT_EQ(s.channels[first + 1].values[KV_MV_SINK_CC], 1000);
  }
}

TEST_F(RackReadsTest, PowerStatusLeavesOutItemsThatNameNoChannel) {
  emu->model().With([](rackemu::RackModel& m) {
    m.power.slots[7][1].on = true;
    m.power.slots[7][1].enabled = true;
    return 0;
  });
  // Six items announced, five carried: slot 8, channel 2, slot 200 and an
  // unconfigured channel name nothing the page may index with.
  Answer(0x22, Join({{6}, SettingsItem(8, 0, KV_MODE_SOURCE), SettingsItem(7, 2, KV_MODE_SOURCE),
                     SettingsItem(200, 1, KV_MODE_CC), SettingsItem(1, 0, KV_MODE_NONE),
                     SettingsItem(7, 1, KV_MODE_CV, KV_MV_CV, 4100)}));
  const kvrack::PowerStatus s = kvrack::ReadPowerStatus({handles[0]});
  ASSERT_EQ(s.failed, kvrack::PowerStatusFailure::kNone);
  ASSERT_EQ(s.channels.size(), 1u);
  ExpectChannel(s.channels[0], {0, 7, 1, KV_MODE_CV, true, true});  // state bytes 15
  EXPECT_EQ(s.channels[0].values[KV_MV_CV], 4100);

  // A count beyond the 16 items the library keeps.
  Bytes many = {40};
  for (int i = 0; i < 20; ++i) {
    const Bytes item = SettingsItem(static_cast<std::uint8_t>(i % 8), static_cast<std::uint8_t>(i / 8 % 2), 1);
    many.insert(many.end(), item.begin(), item.end());
  }
  Answer(0x22, many);
  EXPECT_EQ(kvrack::ReadPowerStatus({handles[0]}).channels.size(), 16u);
}

TEST_F(RackReadsTest, PowerStatusEndsAtTheFirstFailingRead) {
  const Bytes states(16, 1);
  struct Case {
    const char* name;
    int closedRack;         // read too, closed before the read (-1: none)
    std::uint8_t answered;  // answered, then the next request drops the connection (0: none)
    kvrack::PowerStatusFailure failed;
    std::vector<int> commands;
  };
  const Case cases[] = {
      {"second rack's settings", 1, 0, kvrack::PowerStatusFailure::kSettings, {0x22}},
      {"first rack's on/off states", -1, 0x22, kvrack::PowerStatusFailure::kOnOff, {0x22, 0x24}},
      {"first rack's enable states", -1, 0x24, kvrack::PowerStatusFailure::kEnable, {0x22, 0x24, 0x23}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::vector<kvpage::LinkHandle> racks = {handles[0]};
    if (c.closedRack == 1) {
      racks.push_back(handles[1]);
      CloseSocket(handles[1]);
      handles[1] = 0;
    }
    if (c.answered == 0x22) Answer(0x22, Join({{1}, SettingsItem(0, 0, KV_MODE_SOURCE)}), true);
    if (c.answered == 0x24) Answer(0x24, states, true);
    const kvrack::PowerStatus s = kvrack::ReadPowerStatus(racks);
    EXPECT_EQ(s.failed, c.failed);
    EXPECT_LT(s.rc, 0);
    EXPECT_TRUE(s.channels.empty()) << "a failed read shows nothing";
    EXPECT_EQ(Commands(), c.commands);
  }
}

// A monitor element: slot, presence, channel A's number and data, channel
// B's.
struct ChannelData {
  std::uint8_t number;
  std::uint16_t voltage;
  std::uint32_t source, sink;
};
Bytes MonitorElement(std::uint8_t slot, std::uint8_t present, ChannelData a, ChannelData b) {
  Payload e;
  e.U8(slot).U8(present);
  for (const ChannelData& c : {a, b}) e.U8(c.number).U16(0).U16(c.voltage).U16(0).U32(c.source).U32(c.sink).Zeros(2);
  return e.b;
}

TEST_F(RackReadsTest, MonitorScalesAndChecksTheRacksBytes) {
  const ChannelData none{0, 0, 0, 0};
  Bytes reply = Join({
      MonitorElement(0, 1, {1, 37123, 254321, 150000}, {7, 11111, 22222, 33333}),
      MonitorElement(9, 1, {1, 1, 1, 1}, none),  // names no slot
      MonitorElement(3, 0, {1, 1, 1, 1}, none),  // carries no data
      MonitorElement(5, 4, {2, 20, 30, 40}, {1, 50, 60, 70}),
  });
  for (int s = 4; s < 8; ++s) {
    const Bytes empty = MonitorElement(static_cast<std::uint8_t>(s), 0, none, none);
    reply.insert(reply.end(), empty.begin(), empty.end());
  }
  Answer(0x09, reply);
  const kvrack::MonitorSample m = kvrack::ReadMonitor(handles[0]);
  ASSERT_TRUE(m.Ok()) << m.rc;
  ASSERT_EQ(m.elements.size(), 2u);
  const kvrack::MonitorSlot& first = m.elements[0];
  EXPECT_EQ(first.slot, 0);
  EXPECT_EQ(first.a.number, 1);
  EXPECT_DOUBLE_EQ(first.a.Millivolts(), 3712.3);
  EXPECT_DOUBLE_EQ(first.a.SourceMilliamps(), 25.4321);
  EXPECT_DOUBLE_EQ(first.a.SinkMilliamps(), 15.0);
  EXPECT_EQ(first.b.number, 0) << "7 names no channel of a slot";
  EXPECT_DOUBLE_EQ(first.b.Millivolts(), 1111.1) << "its values stay, for the curves";
  const kvrack::MonitorSlot& second = m.elements[1];
  EXPECT_EQ(second.slot, 5);
  EXPECT_EQ(second.present, 4);
  EXPECT_EQ(second.a.number, 2);
  EXPECT_EQ(second.b.number, 1);
  EXPECT_EQ(second.b.voltage, 50);

  emu->faults().closeOnNextRequest = true;
  const kvrack::MonitorSample failed = kvrack::ReadMonitor(handles[0]);
  EXPECT_FALSE(failed.Ok());
  EXPECT_TRUE(failed.elements.empty());
}

// A resistance state of reply 0x25: slot, valid, eight channel items.
Bytes ResistanceState(std::uint8_t slot, std::uint8_t valid, const std::vector<std::uint8_t>& channels,
                      const std::vector<std::uint8_t>& modes) {
  Payload s;
  s.U8(slot).U8(valid);
  for (std::size_t i = 0; i < 8; ++i) s.U8(channels[i]).U8(modes[i]).U32(static_cast<std::uint32_t>(-20 + int(i))).Zeros(20);
  return s.b;
}

TEST_F(RackReadsTest, ResistanceStatusChecksSlotsAndChannels) {
  const std::vector<std::uint8_t> modes = {1, 2, 3, 4, 9, 0, 3, 3};
  Answer(0x25, Join({{3},
                     ResistanceState(9, 1, {0, 1, 2, 3, 4, 5, 6, 7}, modes),
                     ResistanceState(1, 1, {0, 1, 2, 3, 4, 5, 200, 8}, modes),
                     ResistanceState(2, 0, {0, 1, 2, 3, 4, 5, 6, 7}, modes)}));
  const kvrack::ResistanceStatus s = kvrack::ReadResistanceStatus({handles[0], handles[1]});
  EXPECT_EQ(s.rc, 0);
  ASSERT_EQ(s.channels.size(), 12u) << "six channels of slot 2 on each rack";
  for (std::size_t i = 0; i < s.channels.size(); ++i) {
    const kvrack::ResistanceChannelState& c = s.channels[i];
    EXPECT_EQ(c.rack, int(i / 6));
    EXPECT_EQ(c.slot, 1);
    EXPECT_EQ(c.channel, int(i % 6));
    EXPECT_EQ(c.mode, modes[i % 6]) << "other modes are kept as sent";
    EXPECT_EQ(c.value, -20 + int(i % 6));
  }

  // The second rack fails: the first rack's states stay, its failure is told.
  emu->ClearReceived();
  CloseSocket(handles[1]);
  handles[1] = 0;
  const kvrack::ResistanceStatus partly = kvrack::ReadResistanceStatus({handles[0], handles[1]});
  EXPECT_LT(partly.rc, 0);
  EXPECT_EQ(partly.channels.size(), 6u);
  EXPECT_EQ(Commands(), (std::vector<int>{0x25}));
}

}  // namespace
