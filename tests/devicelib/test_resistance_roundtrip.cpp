// Resistance and relay cards through the exported functions against the
// in-process rack: what goes on the wire, what the rack keeps, what reads
// back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "digital_protocol.h"
#include "resistance_protocol.h"
#include "relay_protocol.h"
#include "test_digital_rack.h"
#include "test_emulated_rack.h"

namespace {

using cardtest::Bytes;
using cardtest::CardRack;
using cardtest::Channel;
using famtest::Hex;

// Uploads resistance tables, sets resistance channels and switches relays through the exported
// calls, then compares the frames the rack received, the state its model holds and what the status
// calls read back. Packet takes its declared lengths from the strings, while its copies stop at
// the field sizes. Send-only calls return a byte count without waiting for the rack, so the tests
// wait for the expected number of frames before looking at them. Both fixture names stand for the
// same CardRack.
ResisFilePacket Packet(const std::string& name, const std::string& content) {
  ResisFilePacket p;
  p.nameLength = static_cast<uint8_t>(name.size());
  std::memcpy(p.name, name.data(), std::min<size_t>(name.size(), sizeof p.name));
  p.dataLength = static_cast<uint16_t>(content.size());
  std::memcpy(p.data, content.data(), std::min<size_t>(content.size(), sizeof p.data));
  return p;
}

using ResistanceRack = CardRack;

TEST_F(ResistanceRack, UploadedTablesAppearInTheNameList) {
  EXPECT_EQ(ImportResisConfigFileInfo(nullptr, handle), kv::kBadArgument);
  const ResisFilePacket a = Packet("NTC10K.csv", "0,32650\n25,10000\n");
  const ResisFilePacket b = Packet("PT100.csv", "0,100\n");
  ASSERT_EQ(ImportResisConfigFileInfo(&a, handle), 0);
  ASSERT_EQ(ImportResisConfigFileInfo(&b, handle), 0);
  ASSERT_EQ(ImportResisConfigFileInfo(&a, handle), 0) << "a second upload replaces, not adds";
  // Body length 0x12 is 18: one name-length byte, 9 name bytes, two data-length bytes and 6 data
  // bytes, with lengths sent low byte first.
  EXPECT_EQ(Hex(Sent(0x41).at(1)),
            "02 41 12 00 09 50 54 31 30 30 2E 63 73 76 06 00 30 2C 31 30 30 0A 03");

  char names[10 * 20];
  std::memset(names, 0x7E, sizeof names);
  // Three uploads leave two names. Entries lie 20 bytes apart, so names[40] is the first byte past
  // the second one.
  ASSERT_EQ(GetResisConfigFileName(names, handle), 2);
  EXPECT_STREQ(names, "NTC10K.csv");
  EXPECT_STREQ(names + 20, "PT100.csv");
  EXPECT_EQ(names[40], 0x7E) << "room past the names is left alone";
  // The two lines have 8 and 9 characters, newlines included; appending the repeated upload would
  // have given 34.
  EXPECT_EQ(Model([](rackemu::RackModel& m) { return m.resistance.tables.at(0).content.size(); }),
            17u);
}

TEST_F(ResistanceRack, OversizedPacketsAreRefusedBeforeSending) {
  struct Case {
    const char* name;
    uint8_t nameLength;
    uint16_t dataLength;
  } cases[] = {{"name field overrun", 21, 4}, {"data field overrun", 4, 1025}};
  for (const auto& c : cases) {
    ResisFilePacket p = Packet("abcd", "data");
    // Replaces the valid lengths Packet computed, so the declared length alone causes the refusal.
    p.nameLength = c.nameLength;
    p.dataLength = c.dataLength;
    EXPECT_EQ(ImportResisConfigFileInfo(&p, handle), kv::kBadArgument) << c.name;
  }
  EXPECT_TRUE(Sent(0x41).empty());
  char names[10 * 20] = {};
  EXPECT_EQ(GetResisConfigFileName(names, handle), 0) << "nothing reached the rack";
}

TEST_F(ResistanceRack, ChannelSettingsReadBack) {
  const ResisFilePacket table = Packet("NTC10K", "25,10000\n");
  ASSERT_EQ(ImportResisConfigFileInfo(&table, handle), 0);
  const ResistanceChannelInfo items[] = {Channel(0, 3, 4700), Channel(1, 1, 0),
                                         Channel(7, 4, -20, "NTC10K")};
  ResistanceSetResult res;
  // Starts non-zero so that the zero expected below proves the call wrote the field.
  res.extra = 99;
  ASSERT_EQ(SetResistanceStatusInfo(2, 3, items, &res, handle), 0);
  EXPECT_EQ(+res.slot, 2);
  EXPECT_EQ(+res.channelErrors, 0u);
  EXPECT_EQ(+res.extra, 0u);
  Bytes expected;
  ASSERT_EQ(kv::BuildResistanceSetFrame(2, 3, items, expected), 0);
  ASSERT_EQ(Sent(0x12).size(), 1u);
  EXPECT_EQ(Hex(Sent(0x12)[0]), Hex(expected));

  // Records are packed in card order, not indexed by slot: slot 2 comes back in st[1], and the
  // valid flag shows where the answers end.
  ResistanceSlotStatus st[8];
  ASSERT_EQ(GetResistanceStatusInfo(st, handle), 0) << "0, not the count";
  // Resistance cards sit in slots 0 and 2.
  EXPECT_EQ(+st[0].slot, 0);
  EXPECT_EQ(+st[0].valid, 1);
  EXPECT_EQ(+st[1].slot, 2);
  EXPECT_EQ(+st[1].channels[0].mode, 3);
  EXPECT_EQ(+st[1].channels[0].value, 4700);
  EXPECT_EQ(+st[1].channels[1].mode, 1);
  EXPECT_EQ(+st[1].channels[7].channel, 7);
  EXPECT_EQ(+st[1].channels[7].mode, 4);
  EXPECT_EQ(+st[1].channels[7].value, -20);
  EXPECT_STREQ(st[1].channels[7].text, "NTC10K");
  EXPECT_EQ(+st[2].valid, 0) << "only two cards answered";
}

TEST_F(ResistanceRack, RefusedChannelsSetTheirTwoErrorBits) {
  // Channel n owns bits 2n and 2n+1 of channelErrors, so channel 2 starts at bit 4 and channel 5
  // at bit 10. The call still returns 0, which means a caller has to look at the bits to notice a
  // refusal.
  const ResistanceChannelInfo items[] = {Channel(2, 4, 25, "MISSING"), Channel(5, 9, 1),
                                         Channel(6, 3, 1000)};
  ResistanceSetResult res;
  ASSERT_EQ(SetResistanceStatusInfo(0, 3, items, &res, handle), 0);
  EXPECT_EQ(+res.channelErrors, (1u << 4) | (3u << 10)) << "unknown table (ch 2): one bit; bad mode (ch 5): both";
  ASSERT_EQ(SetResistanceStatusInfo(1, 1, items + 2, &res, handle), 0);
  EXPECT_EQ(+res.channelErrors, 3u << 12) << "slot 1 holds a relay card";
}

TEST_F(ResistanceRack, SendOnlyEntryPoints) {
  // No items: the 7-byte frame goes out and its size is the result.
  EXPECT_EQ(SetResistanceStatusInfo(0, 0, nullptr, nullptr, handle), 7);
  // Slot and channel count from 1 here and in the text form but from 0 on the wire: slot 3,
  // channel 1 go out as 02 and 00. The size is 5 framing bytes, 2 for slot and count, and 26 per
  // channel: 33 for one, 59 for two.
  ASSERT_EQ(SetResistanceSingle(3, 1, 4, 25, handle), 33);
  EXPECT_EQ(SetResistanceMul(3, "1,3,4700;2,1,0", handle), 59);
  ASSERT_TRUE(emu->WaitForFrames(0x12, 3, std::chrono::seconds(2)));
  const std::vector<Bytes> sent = Sent(0x12);
  EXPECT_EQ(Hex(sent[0]), "02 12 02 00 00 00 03");
  const std::string twenty = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
  EXPECT_EQ(Hex(sent[1]), "02 12 1C 00 02 01 00 04 19 00 00 00 " + twenty + " 03");
  EXPECT_EQ(Hex(sent[2]), "02 12 36 00 02 02 00 03 5C 12 00 00 " + twenty + " 01 01 00 00 00 00 " +
                              twenty + " 03");
  // The rack still applied them (the read is answered after them).
  ResistanceSlotStatus st[8];
  ASSERT_EQ(GetResistanceStatusInfo(st, handle), 0);
  // The later frame wins: channel 0 was first set to mode 4, value 25.
  EXPECT_EQ(+st[1].channels[0].mode, 3);
  EXPECT_EQ(+st[1].channels[0].value, 4700);
  EXPECT_EQ(+st[1].channels[1].mode, 1);

  // Too few fields, an empty item after the last semicolon, and no item at all.
  const char* bad[] = {"1,3", "1,3,4700;", ""};
  for (const char* text : bad)
    EXPECT_EQ(SetResistanceMul(3, text, handle), kv::kBadArgument) << '"' << text << '"';
  ResistanceChannelInfo nine[9];
  EXPECT_EQ(SetResistanceStatusInfo(0, 9, nine, nullptr, handle), kv::kBadArgument);
  EXPECT_EQ(Sent(0x12).size(), 3u) << "refusals send nothing";
}

using RelayRack = CardRack;

TEST_F(RelayRack, SwitchingReadsBack) {
  // Relay cards sit in slots 1 and 3.
  ASSERT_EQ(SetRelayCardFormat(0x0A, KV_RELAY_ALL, 1, handle), 0);
  EXPECT_EQ(Hex(Sent(0x14).at(0)), "02 14 03 00 0A FF 01 03");
  // The slot mask has bit n for slot n, so 0x08 is slot 3 and 0x0A is slots 1 and 3. Relay numbers
  // count from 1.
  ASSERT_EQ(SetRelayCardFormat(0x08, 5, 0, handle), 0);
  EXPECT_EQ(SetRelayCard(0x02, 32, 0, handle), 8) << "bytes sent, no wait";
  ASSERT_TRUE(emu->WaitForFrames(0x14, 3, std::chrono::seconds(2)));

  RelaySlotStatus st[9];
  st[2].slot = 0x55;
  ASSERT_EQ(GetRelayStatusInfo(st, handle), 2);
  EXPECT_EQ(st[0].slot, 1);
  EXPECT_EQ(st[1].slot, 3);
  // relay[] counts from 0, so relay 32 of slot 1 is index 31 and relay 5 of slot 3 is index 4; the
  // other relays keep the state set by the first call.
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(st[0].relay[k], k == 31 ? 0 : 1) << "slot 1 relay " << k + 1;
    EXPECT_EQ(st[1].relay[k], k == 4 ? 0 : 1) << "slot 3 relay " << k + 1;
  }
  EXPECT_EQ(st[2].slot, 0x55) << "room past the items is left alone";

  // A slot without a relay card, or relay 33: the rack's non-zero result.
  EXPECT_EQ(SetRelayCardFormat(0x01, 1, 1, handle), 1);
  EXPECT_EQ(SetRelayCardFormat(0x02, 33, 1, handle), 1);
}

TEST_F(RelayRack, ResultIsReadFromReplyBytesThreeToSix) {
  // The first three data bytes echo the request; the next four are the result, low byte first, so
  // 78 56 34 12 reads as 0x12345678.
  AnswerWith(0x14, kv::BuildFrame(0x14, "\x0A\xFF\x01\x78\x56\x34\x12", 7));
  EXPECT_EQ(SetRelayCardFormat(0x0A, 255, 1, handle), 0x12345678);
}

}  // namespace
