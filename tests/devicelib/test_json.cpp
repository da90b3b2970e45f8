// The JSON message variant: request texts, the request tail, the splitter
// and the reply parsers (well-formed, malformed and oversized messages).
#include <gtest/gtest.h>

#include <cJSON.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "connection.h"
#include "dispatch.h"
#include "json_messages.h"
#include <kvdevice.h>
#include "registry.h"
#include "test_emulated_rack.h"

namespace {

using kv::Bytes;

// Prints the tree and frees it in one step, so a builder's result can be passed straight in
// without anyone else having to hold the pointer. The text has to be made before the delete
// because JsonText reads the tree.
std::string Take(cJSON* o) {
  std::string s = kv::JsonText(o);
  cJSON_Delete(o);
  return s;
}

// The texts are compared character by character, so key order, key spelling and left-out keys are
// all pinned here. Slots and channels go out counted from 1, whether the caller gave a bit mask, a
// zero-based index or a plain number.
TEST(JsonRequests, Texts) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so tm_mon 2 is March and appears as " 3" in
  // request 100.
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  SystemInfo net;
  net.canIndex = 1;
  net.canBaudRate = 500000;
  net.impedanceMatching = 1;
  const uint8_t ip[4] = {192, 168, 1, 10};
  std::memcpy(net.ip, ip, 4);
  // The bytes are slot mask, channel mask and value. 0x02 has bit 1 set and gives slot 2; 0x03
  // gives channels 1 and 2. In the next array 0x81 has bits 0 and 7 set and gives slots 1 and 8,
  // both with channel 1.
  const uint8_t enable[3] = {0x02, 0x03, 1};
  const uint8_t onoff[3] = {0x81, 0x01, 0};
  // Starts at -1 so that the later check for 1 proves the builder wrote the number of slots it
  // found in slotMask.
  int slots = -1;
  // The UV 6000 and UC 4000 of the expected text are not set here; they are the record's own
  // starting values.
  kv::PowerModeConfig mode;
  mode.slotMask = 0x01;
  mode.channelMask = 0x02;
  mode.mode = 2;
  mode.cc = 150;
  mode.cr = 7;  // not sent
  mode.fb = 1;

  // The channel is zero-based, so 0 and 7 go out as 1 and 8, while the slot is a separate argument
  // that goes out as passed.
  ResistanceChannelInfo res[2];
  res[0].channel = 0;
  res[0].mode = 3;
  res[0].value = 1000;
  res[1].channel = 7;
  res[1].mode = 4;
  res[1].value = 25;
  std::memcpy(res[1].text, "NTC10K_TABLE_0123456", 20);  // fills the field, no NUL

  // The copies leave out the terminators, so name and content end only because the bytes behind
  // them are zero. The newline is a real one here; in the expected raw string it stands as the
  // two-character escape that JSON uses for it.
  ResisFilePacket file;
  std::memcpy(file.name, "t.csv", 5);
  std::memcpy(file.data, "0,100\n", 6);

  // Only the slot is zero-based in this record: slot 2 goes out as 3, but channel 3 goes out as
  // pass 3.
  DigitCardFormat dig;
  dig.slot = 2;
  dig.count = 1;
  dig.items[0].channel = 3;
  dig.items[0].voltage = 5000;
  dig.items[0].frequency = 100;
  dig.items[0].duty = 50;

  // The index in channels decides both type and pass: 1 gives type 1, pass 2; 10 gives type 2,
  // pass 11; 12 gives type 3, pass 13. Entries that are not enabled are left out, so the text
  // lists three.
  AnalyCardConfig an;
  an.slot = 0;
  an.channels[1].enable = 1;
  an.channels[1].value = 1200;
  an.channels[10].enable = 1;
  an.channels[10].value = 0xFFFF;  // read as signed: -1
  an.channels[12].enable = 1;
  an.channels[12].value = 33;

  ChargeCardFormat ch;
  ch.slot = 4;
  ch.cpDutyEnable = 1;
  ch.cpDuty = 53;
  ch.ccRc = 1500;

  // The initialisers call the builders, so the texts and the slots count are complete before the
  // loop starts. The slot argument differs between builders: the relay request takes a mask, where
  // 0x04 means slot 3, but the resistance request takes the number 3 itself.
  struct Case {
    const char* name;
    std::string got;
    const char* want;
  } cases[] = {
      {"cmd only", Take(kv::MakeJsonQuery(102)), R"({"cmd":102})"},
      {"100 blank-padded local time", Take(kv::MakeJsonTimeRequest(t)),
       R"({"cmd":100,"data":{"dateTime":"2024- 3- 5 14: 7: 9"}})"},
      {"101 network", Take(kv::MakeJsonSystemConfigRequest(net)),
       R"({"cmd":101,"can":{"id":1,"boaudrate":500000,"impedanceMatching":true},"network":{"ip":"192.168.1.10"}})"},
      {"220 mode", Take(kv::MakeJsonPowerModeRequest(mode, &slots)),
       R"({"cmd":220,"data":{"confList":[{"slot":1,"chList":[{"ch":2,"mode":2,"OV":0,"CC":150,"CV":0,"UV":6000,"LV":0,"UC":4000,"LC":0,"fb":true}]}]}})"},
      {"221 enable", Take(kv::MakeJsonPowerSwitchRequest(221, enable, nullptr)),
       R"({"cmd":221,"data":{"confList":[{"slot":2,"chList":[{"ch":1,"enable":true},{"ch":2,"enable":true}]}]}})"},
      {"222 on/off", Take(kv::MakeJsonPowerSwitchRequest(222, onoff, nullptr)),
       R"({"cmd":222,"data":{"confList":[{"slot":1,"chList":[{"ch":1,"on":false}]},{"slot":8,"chList":[{"ch":1,"on":false}]}]}})"},
      {"223 power ready", Take(kv::MakeJsonPowerReadyRequest()), R"({"cmd":223,"data":{"on":true}})"},
      {"300 ntcFile only for mode 4, bounded by its field", Take(kv::MakeJsonResistanceRequest(3, 2, res)),
       R"({"cmd":300,"data":{"confList":[{"slot":3,"chList":[{"ch":1,"mode":3,"value":1000},{"ch":8,"mode":4,"value":25,"ntcFile":"NTC10K_TABLE_0123456"}]}]}})"},
      {"303 file", Take(kv::MakeJsonResisFileRequest(file)),
       R"({"cmd":303,"data":{"name":"t.csv","content":"0,100\n"}})"},
      {"310 one relay", Take(kv::MakeJsonRelayRequest(0x04, 5, 1)),
       R"({"cmd":310,"data":{"confList":[{"slot":3,"chList":[{"ch":5,"on":1}]}]}})"},
      {"320 digital", Take(kv::MakeJsonDigitRequest(1, &dig)),
       R"({"cmd":320,"data":{"confList":[{"slot":3,"chList":[{"pass":3,"voltage":5000,"freq":100,"duty":50}]}]}})"},
      {"322 flag at top level", Take(kv::MakeJsonFlagRequest(322, "enable", true)),
       R"({"cmd":322,"enable":true})"},
      {"342 analog types and signed values", Take(kv::MakeJsonAnalyRequest(1, &an)),
       R"({"cmd":342,"data":{"confList":[{"slot":1,"chList":[{"type":1,"pass":2,"value":1200},{"type":2,"pass":11,"value":-1},{"type":3,"pass":13,"value":33}]}]}})"},
      {"350 charge (cpval)", Take(kv::MakeJsonChargeRequest(1, &ch)),
       R"({"cmd":350,"data":{"confList":[{"slot":5,"cpEn":1,"cpval":53,"ccRcEn":0,"ccRcVal":1500,"ccR4En":0,"ccR4Val":0,"cc2R3En":0,"cc2R3Val":0}]}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_EQ(slots, 1);

  // The tree is kept here instead of its text so that the entries can be counted, which also means
  // it has to be deleted by hand at the end.
  cJSON* all = kv::MakeJsonRelayRequest(0x01, 255, 0);
  const cJSON* chList = cJSON_GetObjectItem(
      cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(all, "data"), "confList"), 0), "chList");
  EXPECT_EQ(cJSON_GetArraySize(chList), 32) << "relay 255 lists all 32 relays";
  EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetArrayItem(chList, 31), "ch")->valueint, 32);
  cJSON_Delete(all);
}

// A refusal shows as a null tree. The array holds nine real records, so the digital case can only
// be refused for its count and not for missing data.
TEST(JsonRequests, RefusedArguments) {
  DigitCardFormat d[9];
  struct Case {
    const char* name;
    cJSON* got;
  } cases[] = {
      {"number without a cmd-only request", kv::MakeJsonQuery(999)},
      {"request that carries content", kv::MakeJsonQuery(100)},
      {"more records than slots", kv::MakeJsonDigitRequest(9, d)},
      {"negative count", kv::MakeJsonChargeRequest(-1, nullptr)},
      {"records missing", kv::MakeJsonAnalyRequest(2, nullptr)},
      {"more resistance channels than a card has", kv::MakeJsonResistanceRequest(1, 9, nullptr)},
      {"switch number", kv::MakeJsonPowerSwitchRequest(223, nullptr, nullptr)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, nullptr) << c.name;
    // cJSON_Delete accepts null, so the expected outcome needs no check, and a tree built against
    // expectation is still freed.
    cJSON_Delete(c.got);
  }
}

// Feeds NUL-separated texts through the splitter of an unconnected connection.
class JsonReplies : public ::testing::Test {
 protected:
  // Joins the texts as they would stand in a receive buffer and runs the splitter over them once.
  // Parsed values end up in the connection's reply store, which the tests read through r().
  void Feed(const std::vector<std::string>& texts) {
    std::string buf;
    // Adding the character '\0' appends a real zero byte. A string literal "\0" would append
    // nothing and the texts would run together.
    for (const auto& t : texts) buf += t + '\0';
    // The count goes in as the bytes available and comes back as the bytes not consumed, so left
    // is 0 when the splitter took the whole buffer.
    int n = static_cast<int>(buf.size());
    kv::SplitJsonTexts(c, &buf[0], &n);
    left = n;
  }
  kv::ReplyStore& r() { return c.replies(); }
  kv::DeviceConnection c;
  int left = -1;
};

// The table maps a reply number to its slot through a pointer to member. 1100 keeps the low byte
// as a signed number, 253 - 256 = -3, whereas 1322 keeps 70000 whole. 1221 sets a bit for result
// 1: slot 2, channel 2 is bit (2 - 1) * 2 + 1 = 3. 1310 sets a bit for result 0: relays 1 and 32
// give bits 0 and 31.
TEST_F(JsonReplies, ValuesAndFlags) {
  struct Case {
    const char* name;
    const char* text;
    kv::ValueSlot kv::ReplyStore::*slot;
    bool ready;
    int value;
  } cases[] = {
      {"1351 result 1 stores 0", R"({"cmd":1351,"result":1})", &kv::ReplyStore::chargeQuerySwitch, true, 0},
      {"1351 result 0 stores 1", R"({"cmd":1351,"result":0})", &kv::ReplyStore::chargeQuerySwitch, true, 1},
      {"1351 without result", R"({"cmd":1351})", &kv::ReplyStore::chargeQuerySwitch, false, 0},
      {"1100 time sync", R"({"cmd":1100,"result":253})", &kv::ReplyStore::clock, true, -3},
      {"1303 table import", R"({"cmd":1303,"result":4})", &kv::ReplyStore::fileUpload, true, 4},
      {"1322 digital switch", R"({"cmd":1322,"result":70000})", &kv::ReplyStore::digitalQuerySwitch, true, 70000},
      {"1221 result at top level stores nothing",
       R"({"cmd":1221,"result":1,"data":{"resultList":[{"slot":1,"chList":[{"ch":1,"result":1}]}]}})",
       &kv::ReplyStore::enable, false, 0},
      {"1221 enable bits", R"({"cmd":1221,"data":{"result":1,"resultList":[{"slot":2,"chList":[{"ch":2,"result":1},{"ch":1,"result":0}]}]}})",
       &kv::ReplyStore::enable, true, 1 << 3},
      {"1310 bit per relay that succeeded",
       R"({"cmd":1310,"data":{"resultList":[{"slot":1,"chList":[{"ch":1,"result":0},{"ch":32,"result":0},{"ch":2,"result":5},{"ch":33,"result":0}]}]}})",
       &kv::ReplyStore::relay, true, static_cast<int>(0x80000001u)},
      {"wrong type reads as 0", R"({"cmd":1100,"result":"7"})", &kv::ReplyStore::clock, true, 0},
  };
  for (const auto& cs : cases) {
    (r().*cs.slot).Reset();
    // The slot has just been reset because several rows share one. Without that, a value left by
    // an earlier row would make a row that expects no reply look ready.
    Feed({cs.text});
    EXPECT_EQ((r().*cs.slot).Ready(), cs.ready) << cs.name;
    if (cs.ready) EXPECT_EQ((r().*cs.slot).Value(), cs.value) << cs.name;
  }
  r().warningClear.Reset();
  Feed({R"({"cmd":1112,"result":0})"});
  EXPECT_TRUE(r().warningClear.Ready());
}

// Per-channel results are stored at (slot - 1) * 2 + (ch - 1), and bytes nobody wrote stay 0xFF.
TEST_F(JsonReplies, CountedAndListedResults) {
  r().powerMode.Reset(3);
  Feed({R"({"cmd":1220,"data":{"resultList":[{"slot":1,"chList":[{"ch":1,"result":0},{"ch":2,"result":5}]},)"
        R"({"slot":9,"chList":[{"ch":1,"result":0}]},{"slot":2,"chList":[{"ch":3,"result":0},{"result":1}]},)"
        R"({"chList":[{"ch":1,"result":0}]}]}})"});
  // Slot 1 fills bytes 0 and 1. Channel 3 of slot 2 would compute to byte 4, which belongs to slot
  // 3, so pm[4] shows that the channel is checked before the index is formed.
  const auto pm = r().powerMode.Snapshot();
  EXPECT_EQ(r().powerMode.Received(), 2) << "slot 9, channel 3 and entries without slot or ch are skipped";
  EXPECT_EQ(pm[0], 0);
  EXPECT_EQ(pm[1], 5);
  EXPECT_EQ(pm[2], 0xFF);
  EXPECT_EQ(pm[4], 0xFF);

  // Twelve results arrive for a slot that expects eight; the count must stop at eight.
  r().digitalSet.Reset(8);
  std::string many = R"({"cmd":1320,"data":{"confList":[)";
  for (int i = 0; i < 12; ++i) many += std::string(i ? "," : "") + R"({"slot":)" + std::to_string(i) + R"(,"result":)" + std::to_string(i * 10) + "}";
  many += "]}}";
  Feed({many});
  EXPECT_EQ(r().digitalSet.Received(), 8) << "more items than the slot holds";
}

// The store hands records out as bytes, so they are copied into a structure before their fields
// are read. The unary plus gives EXPECT_EQ a plain value instead of a reference to a field inside
// the record.
TEST_F(JsonReplies, Records) {
  // Both addresses carry one group too many. Four numbers of the IP and six hexadecimal groups of
  // the MAC are taken; the gateway is absent from the reply and stays zero.
  Feed({R"({"cmd":1102,"result":1,"data":{"can":{"id":3,"boaudrate":250000,"impedanceMatching":true},)"
        R"("network":{"ip":"10.0.0.254.99","mac":"a0-b1-c2-d3-e4-f5-66"}}})"});
  ASSERT_TRUE(r().systemConfigRead.Ready());
  SystemInfo si;
  std::memcpy(&si, r().systemConfigRead.Snapshot().data(), sizeof si);
  EXPECT_EQ(+si.canIndex, 3u);
  EXPECT_EQ(+si.canBaudRate, 250000u);
  EXPECT_EQ(si.impedanceMatching, 1);
  EXPECT_EQ(famtest::Hex(si.ip, 4), "0A 00 00 FE") << "a fifth field is ignored";
  EXPECT_EQ(famtest::Hex(si.mac, 6), "A0 B1 C2 D3 E4 F5");
  EXPECT_EQ(si.gateway[0], 0);

  // 39 characters plus the terminator are what remains of the 300.
  const std::string longName(300, 'p');
  Feed({R"({"cmd":1120,"data":{"filename":")" + longName + R"("}})"});
  const auto cap = r().screenCapture.Snapshot();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cap.data())), std::string(39, 'p'))
      << "a file name longer than the record is cut, NUL-terminated";

  // In this reply the slot number is used as the index unchanged: slot 2 lands in slot[2], unlike
  // the replies that count from 1. That makes 8 the first number out of range. The card version
  // "1.4.9" is split into three bytes, and the main board version is cut after ten characters.
  Feed({R"({"cmd":1201,"result":0,"data":{"mainBoard":{"appVer":"1.2.3-very-long-text","systemVer":"S1","qtVer":"Q5",)"
        R"("sn":"SN-1"},"extendBoardList":[{"slot":2,"type":3,"ver":"1.4.9","sn":"card"},{"slot":8,"type":4},{"slot":-1,"type":4}]}})"});
  BatteryVersionInfo v;
  std::memcpy(&v, r().version.Snapshot().data(), sizeof v);
  EXPECT_EQ(std::string(v.mainBoardVersion, 10), "1.2.3-very");
  EXPECT_EQ(v.mainBoardVersion[10], 0);
  EXPECT_STREQ(v.systemVersion, "S1");
  EXPECT_STREQ(v.softwareVersion, "Q5");
  EXPECT_STREQ(reinterpret_cast<const char*>(v.extra), "SN-1");
  EXPECT_EQ(v.slot[2].cardType, 3);
  EXPECT_EQ(famtest::Hex(v.slot[2].version, 3), "01 04 09");
  EXPECT_STREQ(reinterpret_cast<const char*>(v.slot[2].text), "card");
  for (int i : {0, 1, 3, 4, 5, 6, 7}) EXPECT_EQ(v.slot[i].cardType, 0) << "slot " << i;
  EXPECT_EQ(+v.system.canIndex, 0u) << "slot 8 must not land past the eight elements";

  // Slot 3, channel 2 is byte (3 - 1) * 2 + 1 = 5. The format slot must stay empty, since 1230 and
  // 1231 carry similar lists but belong to different reads.
  Feed({R"({"cmd":1231,"result":1,"data":{"confList":[{"slot":3,"chList":[{"ch":2,"enable":1}]}]}})"});
  EXPECT_EQ(r().powerEnableRead.Snapshot()[5], 1) << "1231 fills the enable read-back";
  EXPECT_FALSE(r().powerFormatRead.Ready());
  Feed({R"({"cmd":1230,"data":{"confList":[{"slot":3,"chList":[{"ch":2,"mode":5,"CV":3300}]}]}})"});
  ASSERT_TRUE(r().powerFormatRead.Ready()) << "1230 fills the format read-back";
  EXPECT_EQ(r().powerFormatRead.Count(), 1);
  kv::PowerModeConfig pmc;
  std::memcpy(&pmc, r().powerFormatRead.Snapshot().data(), sizeof pmc);
  // On reading back, slotMask holds the zero-based slot, 3 - 1 = 2, and not the bit 0x04 that a
  // request would use for slot 3.
  EXPECT_EQ(pmc.slotMask, 2);
  EXPECT_EQ(pmc.channelMask, 2);
  EXPECT_EQ(pmc.mode, 5);
  EXPECT_EQ(+pmc.cv, 3300);
  EXPECT_EQ(+pmc.uv, 6000) << "missing keys keep the constructor values";

  // Channel 2 fills the B half of slot[0] and leaves A untouched. OC 4000000000 is larger than a
  // signed 32-bit number can hold, so it shows that the value is stored unsigned.
  Feed({R"({"cmd":1233,"result":1,"data":{"monitorList":[{"slot":1,"chList":[{"ch":2,"OV":36000,"SV":35990,)"
        R"("OC":4000000000,"LC":12,"OVF":1,"BCF":1}]}]}})"});
  PowerCardMonitorInfo m;
  std::memcpy(&m, r().powerMonitor.Snapshot().data(), sizeof m);
  EXPECT_EQ(m.start, 0x02);
  EXPECT_EQ(m.slot[0].present, 1);
  EXPECT_EQ(m.slot[0].channelA, 0);
  EXPECT_EQ(m.slot[0].channelB, 2);
  const uint8_t* d = reinterpret_cast<const uint8_t*>(&m.slot[0].dataB);
  // The fields are little-endian: 36000 is 0x8CA0 and gives A0 8C, 35990 is 0x8C96 and gives 96
  // 8C, 4000000000 is 0xEE6B2800 and gives 00 28 6B EE, and LC 12 gives 0C 00 00 00.
  EXPECT_EQ(famtest::Hex(d, 16), "A0 8C 96 8C 00 00 00 28 6B EE 0C 00 00 00 01 02");

  // Here a non-zero result sets the channel's bit: channels 1 and 3 give 0x1 + 0x4 = 0x5. Channel
  // 9 is beyond the card and adds nothing.
  Feed({R"({"cmd":1300,"result":0,"data":{"resultList":[{"slot":2,"chList":[{"ch":1,"result":1},{"ch":3,"result":1},{"ch":9,"result":1}]}]}})"});
  ResistanceSetResult rs;
  std::memcpy(&rs, r().resistanceSet.Snapshot().data(), sizeof rs);
  EXPECT_EQ(rs.slot, 1);
  EXPECT_EQ(+rs.channelErrors, 0x5u);

  // Fifteen names are offered and each is too long. The first keeps 19 characters before its
  // terminator, so the names behind it still start at fixed places.
  std::string names = R"({"cmd":1302,"data":{"fileList":[)";
  for (int i = 0; i < 15; ++i) names += std::string(i ? "," : "") + R"({"name":"table_)" + std::to_string(i) + R"(_with_a_name_longer_than_twenty"})";
  names += "]}}";
  Feed({names});
  EXPECT_EQ(r().resistanceFileNames.Count(), 10) << "at most ten names";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r().resistanceFileNames.Snapshot().data())),
            "table_0_with_a_name");

  // Relay 32 is the last valid number and lands at index 31. Numbers 33 and 0 would compute to 32
  // and -1, just outside the array on either side.
  Feed({R"({"cmd":1311,"data":{"statusList":[{"slot":4,"chList":[{"ch":32,"result":1},{"ch":33,"result":1},{"ch":0,"result":1}]}]}})"});
  RelaySlotStatus rl;
  ASSERT_EQ(r().relayRead.Count(), 1);
  std::memcpy(&rl, r().relayRead.Snapshot().data(), sizeof rl);
  EXPECT_EQ(rl.slot, 3);
  EXPECT_EQ(rl.relay[31], 1);
  EXPECT_EQ(rl.relay[0], 0);

  Feed({R"({"cmd":1353,"result":1,"data":{"confList":[{"slot":1,"cpEn":1,"cpVal":42,"cc2R3Val":2200}]}})"});
  ChargeCardFormat cf;
  std::memcpy(&cf, r().chargeConfigRead.Snapshot().data(), sizeof cf);
  EXPECT_EQ(cf.cpDuty, 42) << "the reply key is cpVal";
  EXPECT_EQ(+cf.cc2R3, 2200);
  r().chargeVoltage.Reset();
  Feed({R"({"cmd":1352,"data":{"confList":[{"slot":1,"voltage":5}]}})"});
  EXPECT_FALSE(r().chargeVoltage.Ready()) << "1352 is stored only with a non-zero result";
}

// Every number a reply may hold, at the extremes a rack (or noise) can send,
// through every parser: as slot, channel and value alike, and with valid
// slot and channel numbers so the values behind them are reached. Nothing
// may overflow on the way (the sanitizers stop the test), an index out of
// range is skipped, and a value keeps within its field.
TEST_F(JsonReplies, ExtremeNumbers) {
  // Builds a minus sign and 24 * 4 + 1 = 97 digits.
  std::string hugeNegative = "-";
  for (int i = 0; i < 24; ++i) hugeNegative += "2555";
  hugeNegative += "5";
  // The list starts with the limits of a signed 64-bit integer and 2^64. 9007199254740993 is 2^53
  // + 1, the first whole number a double cannot hold exactly, and cJSON keeps numbers as doubles.
  const char* const numbers[] = {"-9223372036854775808", "9223372036854775807", "18446744073709551616",
                                 "1e300", "-1e300", "-1.5e19", "9007199254740993", "-0.5"};
  std::vector<std::string> values(std::begin(numbers), std::end(numbers));
  values.push_back(hugeNegative);
  const int cmds[] = {1100, 1101, 1102, 1112, 1120, 1201, 1210, 1220, 1221, 1222, 1223,
                      1230, 1231, 1232, 1233, 1300, 1301, 1302, 1303, 1310, 1311, 1320,
                      1321, 1322, 1323, 1342, 1344, 1350, 1351, 1352, 1353};
  const char* const itemKeys[] = {"type", "voltage", "volOn", "cpEn", "cpVal", "ccRcEn", "ccRcVal",
                                  "ccR4En", "ccR4Val", "cc2R3En", "cc2R3Val", "result", "id", "boaudrate"};
  const char* const channelKeys[] = {"result", "mode", "value", "OV", "CC", "CR", "CP", "CV", "UV", "LV",
                                     "UC", "LC", "SV", "OC", "OVF", "BVF", "OCF", "BCF", "enable", "on",
                                     "voltage", "freq", "duty", "dutyCycle", "type", "maA", "maB", "uaA",
                                     "uaB", "setA", "setB", "readA", "readB"};
  const char* const lists[] = {"resultList", "confList", "monitorList", "statusList", "paramList",
                               "extendBoardList", "fileList"};
  // Builds one reply that suits every parser: the same item stands under each list name, and
  // unknown keys are expected to be ignored. n fills the values, while index fills slot, ch and
  // pass separately, so that values can be extreme behind a valid address. A parser that reads a
  // new key or list is only covered once its name is added to the arrays above.
  auto reply = [&](int cmd, const std::string& n, const std::string& index) {
    std::string ch = R"({"ch":)" + index + R"(,"pass":)" + index;
    for (const char* k : channelKeys) ch += std::string(",\"") + k + "\":" + n;
    ch += "}";
    std::string item = R"({"slot":)" + index;
    for (const char* k : itemKeys) item += std::string(",\"") + k + "\":" + n;
    item += R"(,"chList":[)" + ch + "]}";
    std::string data = R"({"result":)" + n + R"(,"can":{"id":)" + n + R"(,"boaudrate":)" + n +
                       R"(,"impedanceMatching":)" + n + "}";
    for (const char* l : lists) data += std::string(",\"") + l + "\":[" + item + "]";
    data += "}";
    return R"({"cmd":)" + std::to_string(cmd) + R"(,"result":)" + n + R"(,"data":)" + data + "}";
  };
  for (const std::string& n : values)
    for (int cmd : cmds)
      for (const std::string& index : {n, std::string("1")}) {
        SCOPED_TRACE("cmd " + std::to_string(cmd) + ", number " + n + ", index " + index);
        // Reset on each round, so that the count read below belongs to this reply alone.
        r().powerOnOff.Reset(2);
        Feed({reply(cmd, n, index)});
        EXPECT_EQ(left, 0);
        // Holds for each number in the list, -0.5 included, because none of them names a slot from
        // 1 to 8.
        if (cmd == 1222 && index == n) EXPECT_EQ(r().powerOnOff.Received(), 0) << "an index out of range is skipped";
      }

  // The fuzzer's find: a channel number of 97 digits below zero.
  r().powerOnOff.Reset(1);
  Feed({R"({"cmd":1222,"data":{"resultList":[{"slot":1,"chList":[{"ch":)" + hugeNegative +
        R"(,"result":0},{"ch":2,"result":0}]}]}})"});
  EXPECT_EQ(r().powerOnOff.Received(), 1);
  EXPECT_EQ(r().powerOnOff.Snapshot()[1], 0) << "only channel 2 is stored";

  // A parameter beyond the float range is held at the float's largest value.
  Feed({R"({"cmd":1210,"data":{"paramList":[{"slot":1,"chList":[{"ch":1,"maA":1e300,"maB":-1e300,"setA":2.5}]}]}})"});
  ASSERT_EQ(r().powerCalibration.Count(), 1);
  PowerCardCalibrationInfo cal;
  std::memcpy(&cal, r().powerCalibration.Snapshot().data(), sizeof cal);
  EXPECT_EQ(cal.entries[0].mACurrent[0], std::numeric_limits<float>::max());
  EXPECT_EQ(cal.entries[0].mACurrent[1], -std::numeric_limits<float>::max());
  EXPECT_EQ(cal.entries[0].voltage[0], 2.5f);
}

TEST_F(JsonReplies, SplitterTakesWholeTextsOnly) {
  r().clock.Reset();
  r().systemConfigSet.Reset();
  Feed({R"({"cmd":1100,"result":1})", R"({"cmd":1101,"result":2})"});
  EXPECT_EQ(left, 0);
  EXPECT_EQ(r().clock.Value(), 1);
  EXPECT_EQ(r().systemConfigSet.Value(), 2);

  // A count of -1 stands for the whole buffer. The bytes left include the terminator of the text
  // that stopped the walk: the cut-off second text has 16 characters, so 17 remain.
  struct Case {
    const char* name;
    std::string buffer;
    int count;  // bytes handed to the splitter
    int left;
  } cases[] = {
      {"malformed second text stops the walk", std::string(R"({"cmd":1100,"result":3})") + '\0' + R"({"cmd":1100,"res)" + '\0', -1, 17},
      {"text without cmd is not consumed", std::string(R"({"result":1})") + '\0', -1, 13},
      {"cmd that is not a number", std::string(R"({"cmd":"1100","result":1})") + '\0', -1, 26},
      {"count shorter than the text", R"({"cmd":1100,"result":4})", 10, 10},
      {"last text without its NUL", R"({"cmd":1100,"result":5})", -1, 0},
      {"not an object", std::string("[1,2]") + '\0', -1, 6},
      {"unknown reply number is consumed and ignored", std::string(R"({"cmd":1999,"result":9})") + '\0', -1, 0},
  };
  for (auto& cs : cases) {
    std::string buf = cs.buffer;
    int n = cs.count < 0 ? static_cast<int>(buf.size()) : cs.count;
    // Added after n was computed, so the splitter is not told about these bytes. In the case
    // without a terminator they follow the text directly, and it must still be taken by its count.
    buf += std::string(8, 'X');  // bytes past the count must not be read
    kv::SplitJsonTexts(c, &buf[0], &n);
    EXPECT_EQ(n, cs.left) << cs.name;
  }
  // The 5 comes from the text without its terminator. The 4 never got in because its count was too
  // short, and the rows after it store nothing in clock.
  EXPECT_EQ(r().clock.Value(), 5) << "texts are dispatched in order";

  // The parser gives up on such depth instead of recursing on, and the buffer stays unconsumed.
  std::string deep(5000, '[');
  int n = static_cast<int>(deep.size());
  kv::SplitJsonTexts(c, &deep[0], &n);  // nesting far beyond cJSON's limit
  EXPECT_EQ(n, 5000);
}

class JsonTail : public famtest::EmulatedRack {};

TEST_F(JsonTail, ResetsOnlyItsSlotAndSendsTheText) {
  // The result is the number of bytes sent. An unknown handle gives -1, and arguments the builder
  // refuses give kJsonBadArgument.
  EXPECT_EQ(kv::JsonQuery(102, handle), 11) << R"(bytes of {"cmd":102})";
  EXPECT_EQ(kv::JsonQuery(102, famtest::kUnknownHandle), -1);
  EXPECT_EQ(kv::JsonQuery(100, handle), kv::kJsonBadArgument);
  EXPECT_EQ(kv::JsonSetDigitCard(9, nullptr, handle), kv::kJsonBadArgument);

  // Request 100 resets the time-sync slot and no other.
  // Replies of the rack stand in the slots (the emulator answers the clock).
  ASSERT_EQ(BatUpdateSystemTime(handle), 0);
  {
    auto conn = kv::ConnectionRegistry::Instance().Find(handle);
    ASSERT_TRUE(conn);
    // Filled by hand so that there is a second finished reply which a reset of too many slots
    // would wipe out.
    const uint8_t zero = 0;
    conn->replies().systemConfigSet.Set(&zero, 1);
    ASSERT_TRUE(conn->replies().clock.Ready());
    ASSERT_TRUE(conn->replies().systemConfigSet.Ready());
    EXPECT_GT(kv::JsonSetTime(handle), 0);
    // Relies on the rack not answering the JSON text; a reply would make the slot ready again.
    EXPECT_FALSE(conn->replies().clock.Ready());
    EXPECT_TRUE(conn->replies().systemConfigSet.Ready());

    // Mask 0x05 names slots 1 and 3, with two channels each. That makes four channels but two slot
    // entries, and the entries are what is counted.
    const uint8_t sel[3] = {0x05, 0x03, 1};
    EXPECT_GT(kv::JsonSetPowerOnOff(sel, handle), 0);
    EXPECT_EQ(conn->replies().powerOnOff.Expected(), 2) << "one expected reply per slot entry";
    // No records with a count of zero is a valid request; a null array is refused only when the
    // count promises records.
    EXPECT_GT(kv::JsonSetChargeCard(0, nullptr, handle), 0);
  }
}

}  // namespace
