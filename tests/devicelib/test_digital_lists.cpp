// Every list reply of the resistance, relay and signal cards against good,
// short and oversized replies: the count is capped by the caller's room and
// by the items the payload really carries, and nothing is copied past
// either. Also: an unregistered handle sends nothing anywhere.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "digital_protocol.h"
#include "test_digital_rack.h"

namespace {

using namespace std::chrono_literals;
using cardtest::Bytes;
using cardtest::CardRack;
using cardtest::ShortWait;

// Differs from the bytes ListReply puts in items (0x10 + i and 0x40 + i, with i up to 10 here), so
// a byte still holding it was not copied from a reply.
constexpr uint8_t kSentinel = 0xCC;

// The buffer is passed as void* so that one loop can drive functions with different record types.
// The loops trust these numbers for buffer sizes and offsets, so a record layout change needs its
// row changed too.
struct ListCommand {
  const char* name;
  uint8_t cmd;
  size_t wireItem;    // bytes per item in the reply
  size_t record;      // bytes per record in the caller's buffer
  // This is not passed to the function under test, which gets only the buffer and the handle. It
  // restates the limit that function must apply by itself.
  int room;           // records the caller's buffer holds
  bool returnsCount;  // false: 0 on success (resistance states)
  std::function<int(void*, unsigned)> call;
};

const std::vector<ListCommand>& Commands() {
  static const std::vector<ListCommand> cmds = {
      {"resistance states", 0x25, 210, 210, 8, false,
       [](void* b, unsigned h) { return GetResistanceStatusInfo(static_cast<ResistanceSlotStatus*>(b), h); }},
      {"table file names", 0x40, 20, 20, 10, true,
       [](void* b, unsigned h) { return GetResisConfigFileName(static_cast<char*>(b), h); }},
      {"relay states", 0x26, 33, 33, 8, true,
       [](void* b, unsigned h) { return GetRelayStatusInfo(static_cast<RelaySlotStatus*>(b), h); }},
      {"digital configuration", 0x27, 92, 90, 8, true,
       [](void* b, unsigned h) { return GetDigitCardFarmat(static_cast<DigitCardFormat*>(b), h); }},
      {"digital monitor", 0x16, 49, 49, 8, true,
       [](void* b, unsigned h) { return GetDigitMonitor(static_cast<DigitMonitorInfo*>(b), h); }},
      {"analog configuration", 0x2C, 40, 40, 8, true,
       [](void* b, unsigned h) { return QueryAnalyConfigStatus(static_cast<AnalyCardConfig*>(b), h); }},
      {"analog inputs", 0x1F, 53, 53, 8, true,
       [](void* b, unsigned h) { return ReadAnalyCardInputInfo(static_cast<AnalyInputInfo*>(b), h); }},
      {"charge voltages", 0x2E, 5, 5, 8, true,
       [](void* b, unsigned h) { return QueryChargeCardVoltageInfo(static_cast<ChargeVoltageInfo*>(b), h); }},
      {"charge configuration", 0x2F, 12, 12, 8, true,
       [](void* b, unsigned h) {
         return QueryChargeCardConfigFarmatInfo(static_cast<ChargeCardFormat*>(b), h);
       }},
  };
  return cmds;
}

// A reply announcing `count` items and carrying `carried` of them; item i
// starts with the byte 0x10 + i and is filled with 0x40 + i.
Bytes ListReply(uint8_t cmd, int count, int carried, size_t item) {
  // The announced count is one byte and is independent of `carried`, which is how a reply can
  // promise more than it holds. Counts above 255 would wrap.
  Bytes payload{static_cast<uint8_t>(count)};
  for (int i = 0; i < carried; ++i) {
    payload.push_back(static_cast<uint8_t>(0x10 + i));
    // An item needs at least one byte, because `item - 1` is unsigned and would wrap at zero. Two
    // charge voltages of 5 bytes give 10 40 40 40 40 11 41 41 41 41 after the count byte.
    payload.insert(payload.end(), item - 1, static_cast<uint8_t>(0x40 + i));
  }
  return kv::BuildFrame(cmd, payload.data(), payload.size());
}

using ListRack = CardRack;

TEST_F(ListRack, CountsAreCappedByRoomAndPayload) {
  // Counts 200 and 0x80 have the top bit set. Read as a signed byte they would be -56 and -128, so
  // these rows also catch a reader that forgets the count is unsigned.
  struct Shape {
    const char* name;
    int count, carried;
  } shapes[] = {
      {"good", 2, 2},
      {"short: three announced, two carried", 3, 2},
      {"oversized: eleven carried", 11, 11},  // within the 2500-byte frame limit
      {"count byte 200, three carried", 200, 3},
      {"count byte 0x80, two carried", 0x80, 2},
  };
  for (const ListCommand& c : Commands()) {
    for (const Shape& s : shapes) {
      const std::string what = std::string(c.name) + ", " + s.name;
      // The reply has to be in place before the call below asks for it.
      AnswerWith(c.cmd, ListReply(c.cmd, s.count, s.carried, c.wireItem));
      // Twelve records exceed the largest room of 10, so the probe at record `room` stays in
      // bounds. Copying all eleven carried items would also land inside the vector and fail an
      // expectation instead of overrunning it.
      std::vector<uint8_t> buf(c.record * 12, kSentinel);
      // For the oversized reply this is min(11, 11, 8) = 8, or 10 for the table file names. For
      // count byte 200 with three carried it is 3.
      const int expected = std::min({s.count, s.carried, c.room});
      const int rc = c.call(buf.data(), handle);
      // Resistance states answer 0 for each shape, so for them only the buffer checks below show
      // how many records were copied.
      EXPECT_EQ(rc, c.returnsCount ? expected : 0) << what;
      for (int i = 0; i < expected; ++i)
        EXPECT_EQ(buf[i * c.record], 0x10 + i) << what << ": record " << i;
      // Only the first byte of the next record is probed. When `expected` equals the room, this
      // and the following check look at the same byte.
      EXPECT_EQ(buf[expected * c.record], kSentinel) << what << ": nothing past the count";
      EXPECT_EQ(buf[c.room * c.record], kSentinel) << what << ": nothing past the room";
    }
  }
}

// A single item is the tightest case: its last byte sits directly before the frame's 0x03, so a
// copy shifted by one byte would bring in the end byte instead of the filler 0x40.
TEST_F(ListRack, ItemBytesArriveWhole) {
  // The last byte of a carried item is its own, not the frame's end byte.
  for (const ListCommand& c : Commands()) {
    // A 92-byte item becomes a 90-byte record, so its last bytes do not line up and the check
    // below would not apply.
    if (c.wireItem != c.record) continue;  // the digital configuration is rebuilt
    AnswerWith(c.cmd, ListReply(c.cmd, 1, 1, c.wireItem));
    std::vector<uint8_t> buf(c.record * 8, kSentinel);
    // Success is 0 for resistance states and 1 for the others, hence the lower bound. A failure
    // here ends the test, leaving the remaining commands unchecked.
    ASSERT_GE(c.call(buf.data(), handle), 0) << c.name;
    EXPECT_EQ(buf[c.record - 1], 0x40) << c.name;
  }
}

TEST_F(ListRack, EmptyReplyCopiesNothing) {
  // A named object, so it lives until the test ends and spans every call in the loop.
  ShortWait wait(200ms);
  for (const ListCommand& c : Commands()) {
    AnswerWith(c.cmd, kv::BuildQuery(c.cmd));  // 02 cc 00 00 03: not even a count
    std::vector<uint8_t> buf(c.record * 8, kSentinel);
    const int rc = c.call(buf.data(), handle);
    // Analog inputs are the exception. For the other functions an empty reply gives 0, which for
    // resistance states is the same value as success.
    if (c.cmd == 0x1F)
      EXPECT_EQ(rc, -3) << c.name << ": no records is no reply";
    else
      EXPECT_EQ(rc, 0) << c.name;
    EXPECT_EQ(buf[0], kSentinel) << c.name;
  }
}

// Every exported function of these families with a handle that was never
// returned by Connect2Server: -1, nothing sent.
TEST_F(ListRack, UnregisteredHandleSendsNothing) {
  const unsigned bad = handle + 1000;
  // Sized for the largest list, eight resistance records of 210 bytes, so the one scratch buffer
  // can serve each list function below.
  std::vector<uint8_t> big(8 * 210);
  void* b = big.data();
  ResistanceChannelInfo rci;
  ResisFilePacket pkt;
  DigitCardFormat dcf;
  AnalySlotValue asv;
  AnalyCardConfig acc;
  AnalyChannelSwitch acs;
  AnalyCardKBValue kb;
  ChargeCardFormat ccf;
  ToltalVolConfig tvc;
  ToltalVolSwitchParams tvs;
  int v = 0;
  // The lambdas capture by reference and run only in the loop below, so the buffer and structures
  // above must stay declared before this table and outlive it.
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"GetResistanceStatusInfo", [&] { return GetResistanceStatusInfo(static_cast<ResistanceSlotStatus*>(b), bad); }},
      {"SetResistanceStatusInfo", [&] { return SetResistanceStatusInfo(0, 1, &rci, nullptr, bad); }},
      {"SetResistanceSingle", [&] { return SetResistanceSingle(1, 1, 1, 0, bad); }},
      {"SetResistanceMul", [&] { return SetResistanceMul(1, "1,1,0", bad); }},
      {"GetResisConfigFileName", [&] { return GetResisConfigFileName(static_cast<char*>(b), bad); }},
      {"ImportResisConfigFileInfo", [&] { return ImportResisConfigFileInfo(&pkt, bad); }},
      {"GetRelayStatusInfo", [&] { return GetRelayStatusInfo(static_cast<RelaySlotStatus*>(b), bad); }},
      {"SetRelayCardFormat", [&] { return SetRelayCardFormat(1, 1, 1, bad); }},
      {"SetRelayCard", [&] { return SetRelayCard(1, 1, 1, bad); }},
      {"SetDigitCardFarmat", [&] { return SetDigitCardFarmat(1, &dcf, nullptr, bad); }},
      {"GetDigitCardFarmat", [&] { return GetDigitCardFarmat(static_cast<DigitCardFormat*>(b), bad); }},
      {"SetDigitCardInputInfoQuerySwitch", [&] { return SetDigitCardInputInfoQuerySwitch(1, &v, bad); }},
      {"GetDigitMonitor", [&] { return GetDigitMonitor(static_cast<DigitMonitorInfo*>(b), bad); }},
      {"GetDigitVoltage", [&] { return GetDigitVoltage(0, 1, &v, bad); }},
      {"SetToltalVolConfig", [&] { return SetToltalVolConfig(&tvc, nullptr, bad); }},
      {"GetToltalVolInfoQuery", [&] { return GetToltalVolInfoQuery(0, nullptr, bad); }},
      {"GetToltalVolConfigQuery", [&] { return GetToltalVolConfigQuery(nullptr, bad); }},
      {"SetToltalVolSwitch", [&] { return SetToltalVolSwitch(&tvs, nullptr, bad); }},
      {"SetAnalyTotalVoltage", [&] { return SetAnalyTotalVoltage(1, &asv, nullptr, bad); }},
      {"SetAnalyVoltageSwitch", [&] { return SetAnalyVoltageSwitch(1, &asv, nullptr, bad); }},
      {"SetAnalyChannelFarmatConfig", [&] { return SetAnalyChannelFarmatConfig(1, &acc, nullptr, bad); }},
      {"SetAnalyChannelSwitch", [&] { return SetAnalyChannelSwitch(1, &acs, nullptr, bad); }},
      {"QueryAnalyConfigStatus", [&] { return QueryAnalyConfigStatus(static_cast<AnalyCardConfig*>(b), bad); }},
      {"ReadAnalyCardInputInfo", [&] { return ReadAnalyCardInputInfo(static_cast<AnalyInputInfo*>(b), bad); }},
      {"SetAnalyCardKBValue", [&] { return SetAnalyCardKBValue(&kb, bad); }},
      {"SetChargeCardFarmat", [&] { return SetChargeCardFarmat(1, &ccf, nullptr, bad); }},
      {"SetChargeCardQueryVoltageSwitch", [&] { return SetChargeCardQueryVoltageSwitch(1, &v, bad); }},
      {"QueryChargeCardVoltageInfo", [&] { return QueryChargeCardVoltageInfo(static_cast<ChargeVoltageInfo*>(b), bad); }},
      {"QueryChargeCardConfigFarmatInfo", [&] { return QueryChargeCardConfigFarmatInfo(static_cast<ChargeCardFormat*>(b), bad); }},
  };
  for (const auto& c : calls) EXPECT_EQ(c.second(), -1) << c.first;
  // Checked once after all the calls, so a failure tells that something was sent but not which
  // function sent it.
  EXPECT_TRUE(emu->Received().empty());
}

}  // namespace
