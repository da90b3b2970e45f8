// What the system, power and high-voltage functions send and make of odd
// replies, as one table across the three families: the query each call
// sends, replies shorter or longer than their records, and calibration
// lists with more entries per item than a record holds.
#include <cstring>
#include <functional>
#include <string>

#include "fam4_hex.h"

using famtest::EmulatedRack;
using famtest::Hex;
using rackemu::Bytes;

namespace {

// Calls the library through lambdas held in tables, so one fixture with one rack serves all three
// families. The query table pairs each call with the frame it must put on the wire. The reply
// table puts a crafted payload behind a command, then checks the return value, the copied bytes
// and a guard placed just behind the caller's record. The last test fills the emulator's model
// instead, because it is about how a reader steps through a list rather than how much it copies.
constexpr uint8_t kHv = rackemu::kCardHighVoltage;
// Power cards in slots 0 and 1, active balance, resistance, high voltage in 4 and 5.
constexpr std::array<uint8_t, 8> kCards = {3, 3, 8, 4, kHv, kHv, 0, 0};

class FamilyTest : public EmulatedRack {
 protected:
  FamilyTest() : EmulatedRack(kCards) {}
};

TEST_F(FamilyTest, QueriesSendTheirCommand)
{
  BatteryVersionInfo version;
  SystemInfo info;
  char name[40];
  PowerCardMonitorInfo monitor;
  PowerChannelFormat items[16];
  // Shared by the power and high-voltage state queries. The high-voltage ones fill 24 bytes, three
  // channels for each of eight slots, so the buffer has their size and not the 16 of the power
  // cards.
  uint8_t states[24];
  PowerCardCalibrationInfo cal[8];
  HightPreChannelFormat hvItems[24];
  HightPreMonitorInfo hvMonitor;
  HightPreWarningInfo warn;
  // Each string is a whole frame: start byte 02, command, payload length in two bytes with the low
  // one first, payload, end byte 03. Most queries here carry no payload, hence 00 00. SetUseRadio
  // carries one byte, so its frame has length 01 00 followed by the value 01.
  const famtest::QueryCase cases[] = {
      // system
      {"02 08 00 00 03", [&] { GetBatteryVersionInfo(&version, handle); }},
      {"02 21 00 00 03", [&] { GetBatterySystemFormat(&info, handle); }},
      {"02 06 00 00 03", [&] { ScreenCapture(name, handle); }},
      {"02 1A 01 00 01 03", [&] { uint8_t r; SetUseRadio(1, &r, handle); }},
      // power
      {"02 09 00 00 03", [&] { GetPowerCardMonitorInfo(&monitor, handle); }},
      {"02 11 00 00 03", [&] { PowerReadyOnOffStatus(handle); }},
      {"02 17 00 00 03", [&] { GetPowerCardWarningInfo(handle); }},
      {"02 18 00 00 03", [&] { ExitWarning(handle); }},
      {"02 22 00 00 03", [&] { GetPowerCardFormatConfigInfo(items, handle); }},
      {"02 23 00 00 03", [&] { GetPowerCardEnableDisableStatusInfo(states, handle); }},
      {"02 24 00 00 03", [&] { GetPowerCardOnOffStatusInfo(states, handle); }},
      {"02 84 00 00 03", [&] { CalibrationFomratInfo(cal, handle); }},
      // high voltage
      {"02 92 00 00 03", [&] { GetHightPrePowerCardFormatConfigInfo(hvItems, handle); }},
      {"02 93 00 00 03", [&] { GetHightPrePowerCardMonitorInfo(&hvMonitor, handle); }},
      {"02 95 00 00 03", [&] { GetHightPrePowerCardOnOffStatusInfo(states, handle); }},
      {"02 97 00 00 03", [&] { GetHightPrePowerCardEnableDisableStatusInfo(states, handle); }},
      {"02 98 00 00 03", [&] { GetHightPrePowerCardWarningInfo(&warn, handle); }},
  };
  // A calibration list with an item, so its read completes.
  emu.model().With([](rackemu::RackModel& m) { m.power.calibration[0].resize(1); });
  famtest::RunQueryCases(emu, cases);
}

TEST_F(FamilyTest, RepliesShorterOrLongerThanTheirRecords)
{
  // Each row gives a label, the command whose reply is replaced, the reply payload and the check
  // to run. Counting payloads number their bytes, so a value found in a record tells which payload
  // byte landed there.
  const famtest::ReplyCase cases[] = {
      // system
      {"configuration read, short: the rest is zero", 0x21, famtest::Counting(5),
       [&] {
         SystemInfo info;
         // Filled with 0xAA first, so the zeros expected in gateway must come from the call and
         // cannot be left over from the stack.
         std::memset(&info, 0xAA, sizeof info);
         ASSERT_EQ(GetBatterySystemFormat(&info, handle), 0);
         EXPECT_EQ(Hex(reinterpret_cast<uint8_t*>(&info), 5), "01 02 03 04 05");
         EXPECT_EQ(Hex(info.gateway, 4), "00 00 00 00");
       }},
      {"configuration read, long: cut at 27 bytes", 0x21, famtest::Counting(100),
       [&] {
         SystemInfo info[2];
         // Array elements are adjacent, so a copy longer than the first record would change this
         // marker. The cases below use the same trick with a second record or one spare byte.
         info[1].canIndex = 0x5A5A5A5A;
         ASSERT_EQ(GetBatterySystemFormat(&info[0], handle), 0);
         // The payload counts from 1, so 27 in the last gateway byte means that exactly 27 of the
         // 100 bytes were taken, starting at the first.
         EXPECT_EQ(info[0].gateway[3], 27);
         EXPECT_EQ(+info[1].canIndex, 0x5A5A5A5Au) << "written past the record";
       }},
      {"version, short frame", 0x08, famtest::Counting(60),
       [&] {
         BatteryVersionInfo v;
         ASSERT_EQ(GetBatteryVersionInfo(&v, handle), 465);
         // This record holds the frame with its 4-byte header, and the 48th payload byte falls on
         // the card type of slot 1. The 60-byte payload ends before slot 2, which therefore reads
         // zero. The return value stays 465, so it does not tell a caller how much arrived.
         EXPECT_EQ(v.slot[1].cardType, 48);
         EXPECT_EQ(v.slot[2].cardType, 0);
         EXPECT_EQ(v.trailer, 0);
       }},
      {"version, long frame: its first 465 bytes", 0x08, famtest::Counting(700, 0),
       [&] {
         BatteryVersionInfo v[2];
         v[1].start = 0x77;
         ASSERT_EQ(GetBatteryVersionInfo(&v[0], handle), 465);
         // The record's last byte is frame index 464, which is payload index 460 after the 4-byte
         // header. Counting starts at 0 here, so the byte holds 460 cut to eight bits, 204. In a
         // frame that is too long, the trailer field thus holds payload and not the end byte.
         EXPECT_EQ(v[0].trailer, static_cast<uint8_t>(460));
         EXPECT_EQ(v[1].start, 0x77) << "written past the record";
       }},
      {"configuration set, result 0xFF", 0x0B, {0xFF, 0x01},
       [&] {
         SystemFormatConfig cfg;
         // A result byte of 0xFF must reach the caller as -1 and not as 255.
         EXPECT_EQ(SetBatterySystemFormat(0, &cfg, handle), -1);
       }},
      // power
      {"power monitoring, 9-byte frame: zeros behind it", 0x09, famtest::Counting(4),
       [&] {
         PowerCardMonitorInfo info;
         ASSERT_EQ(GetPowerCardMonitorInfo(&info, handle), 293);
         // Header 02 09 04 00, four payload bytes and the end byte 03 make nine bytes, and the
         // tenth is the first zero of the padding. The end byte stays where the short frame put
         // it, so the trailer field at the end of the record remains zero.
         EXPECT_EQ(Hex(reinterpret_cast<uint8_t*>(&info), 10), "02 09 04 00 01 02 03 04 03 00");
         EXPECT_EQ(info.trailer, 0);
       }},
      {"power monitoring, long frame: cut at 293 bytes", 0x09, famtest::Counting(600),
       [&] {
         PowerCardMonitorInfo info[2];
         ASSERT_EQ(GetPowerCardMonitorInfo(&info[0], handle), 293);
         // Index 292 of the frame is payload index 288. Counting from 1 gives 289 there, or 33 in
         // eight bits.
         EXPECT_EQ(info[0].trailer, static_cast<uint8_t>(289));
         // Nothing in this case sets the second record, so 0x02 and 0 are the values it was
         // constructed with. An overrun would replace them with counting bytes.
         EXPECT_EQ(info[1].start, 0x02) << "written past the record";
         EXPECT_EQ(info[1].command, 0) << "written past the record";
       }},
      {"power on/off states, short", 0x24, {1, 1, 1},
       [&] {
         uint8_t on[17];
         std::memset(on, 0xAA, sizeof on);
         ASSERT_EQ(GetPowerCardOnOffStatusInfo(on, handle), 0);
         EXPECT_EQ(Hex(on, 3), "01 01 01");
         // Indices 4 to 15 are the twelve zeros and index 16 keeps its 0xAA. The call clears the
         // rest of its 16 bytes but goes no further.
         EXPECT_EQ(Hex(on + 4, 13), "00 00 00 00 00 00 00 00 00 00 00 00 AA");
       }},
      {"power enable states, long", 0x23, Bytes(40, 1),
       [&] {
         uint8_t en[17];
         en[16] = 0xAA;
         ASSERT_EQ(GetPowerCardEnableDisableStatusInfo(en, handle), 0);
         EXPECT_EQ(en[15], 1);
         EXPECT_EQ(en[16], 0xAA) << "written past the 16 bytes";
       }},
      // high voltage
      {"high-voltage monitoring, short frame: zeros behind it", 0x93, famtest::Counting(10),
       [&] {
         HightPreMonitorInfo info;
         ASSERT_EQ(GetHightPrePowerCardMonitorInfo(&info, handle), 333);
         EXPECT_EQ(info.slot[0].b0, 1);
         // Ten payload bytes end inside the part for slot 0, so slot 1 must come from the zero
         // padding.
         EXPECT_EQ(info.slot[1].b0, 0);
         EXPECT_EQ(info.trailer, 0);
       }},
      {"high-voltage monitoring, long frame: cut at 333 bytes", 0x93, Bytes(900, 0x42),
       [&] {
         HightPreMonitorInfo info[2];
         ASSERT_EQ(GetHightPrePowerCardMonitorInfo(&info[0], handle), 333);
         EXPECT_EQ(info[0].trailer, 0x42);
         EXPECT_EQ(info[1].start, 0x02) << "written past the record";
         EXPECT_EQ(info[1].command, 0) << "written past the record";
       }},
      {"high-voltage warnings, long: 128 bytes", 0x98, Bytes(200, 0x07),
       [&] {
         HightPreWarningInfo w[2];
         ASSERT_EQ(GetHightPrePowerCardWarningInfo(&w[0], handle), 128);
         EXPECT_EQ(w[0].bytes[127], 0x07);
         EXPECT_EQ(w[1].bytes[0], 0xFF) << "written past the record";
       }},
      {"high-voltage on/off states, long: 24 bytes", 0x95, Bytes(30, 1),
       [&] {
         uint8_t on[25];
         on[24] = 0xAA;
         ASSERT_EQ(GetHightPrePowerCardOnOffStatusInfo(on, handle), 0);
         EXPECT_EQ(on[23], 1);
         EXPECT_EQ(on[24], 0xAA) << "written past the 24 bytes";
       }},
      {"high-voltage calibration read, ten items: eight kept", 0x9B, [] {
         // Payload of a calibration read: an item count, then for each item its number, an entry
         // count and the entries. One entry is 48 bytes, twelve 4-byte floats. Ten items with one
         // entry each make 1 + 10 * 50 = 501 bytes. The lambda is called on the spot, so the table
         // stores the finished bytes.
         Bytes p{10};
         for (uint8_t i = 0; i < 10; ++i) {
           p.push_back(i);
           p.push_back(1);
           Bytes entry(48, i);
           p.insert(p.end(), entry.begin(), entry.end());
         }
         return p;
       }(),
       [&] {
         HightPreCalibrationInfo items[9];
         items[8].first = 0xEE;
         // The return value counts the items stored, 8, and not the 10 announced by the reply.
         // Callers can use it as a loop bound over their array.
         ASSERT_EQ(CalibrationHightPreFomratInfo(0, items, handle), 8);
         EXPECT_EQ(items[7].first, 7);
         EXPECT_EQ(items[8].first, 0xEE) << "written past eight items";
       }},
  };
  famtest::RunReplyCases(emu, cases);
}

// Slot 0 holds five calibration entries, slot 4 one; a record keeps three
// entries per item. What the read made of that, in the same terms for both
// families: each entry is marked by its channel (power) or its first value
// (high voltage).
struct CalibrationWalk {
  int items, firstItemEntries, firstItemThirdMark, secondItemSlot, secondItemMark;
  // Lets one EXPECT_EQ judge the whole walk, so a failure shows all five numbers together.
  bool operator==(const CalibrationWalk& o) const {
    return items == o.items && firstItemEntries == o.firstItemEntries &&
           firstItemThirdMark == o.firstItemThirdMark && secondItemSlot == o.secondItemSlot &&
           secondItemMark == o.secondItemMark;
  }
};
// GoogleTest finds this operator through the type's namespace and prints both walks with it.
// Without it a failure would show only raw bytes.
std::ostream& operator<<(std::ostream& os, const CalibrationWalk& w) {
  return os << "{" << w.items << " items, first: " << w.firstItemEntries << " entries, third marked "
            << w.firstItemThirdMark << "; second: slot " << w.secondItemSlot << ", marked " << w.secondItemMark << "}";
}

TEST_F(FamilyTest, CalibrationEntriesBeyondThreeAreDropped)
{
  // Each family supplies its own way to fill the model and to reduce what was read to a
  // CalibrationWalk, so both are held to the same expected value.
  const struct {
    const char* family;
    std::function<void(rackemu::RackModel&)> fill;
    std::function<CalibrationWalk()> read;
  } cases[] = {
      {"power",
       [](rackemu::RackModel& m) {
         rackemu::PowerCalibrationEntry e;
         for (uint8_t mark = 1; mark <= 5; ++mark) {
           e.channel = mark;
           m.power.calibration[0].push_back(e);
         }
         // Mark 9 is not used in the long item, so finding it proves that the second item was read
         // from its true start.
         e.channel = 9;
         m.power.calibration[4] = {e};
       },
       [&] {
         PowerCardCalibrationInfo items[8] = {};
         const int n = CalibrationFomratInfo(items, handle);
         return CalibrationWalk{n, items[0].entryCount, items[0].entries[2].channel, items[1].slot,
                                items[1].entries[0].channel};
       }},
      {"high voltage",
       [](rackemu::RackModel& m) {
         std::array<float, 12> e{};
         for (int mark = 1; mark <= 5; ++mark) {
           e[0] = static_cast<float>(mark);
           m.highVoltage.calibration[0].push_back(e);
         }
         e[0] = 9.0f;
         m.highVoltage.calibration[4] = {e};
       },
       [&] {
         HightPreCalibrationInfo items[8] = {};
         const int n = CalibrationHightPreFomratInfo(0, items, handle);
         // The marks are small whole numbers, which a float holds exactly, so the cast to int
         // loses nothing.
         return CalibrationWalk{n, items[0].entryCount, static_cast<int>(float(items[0].entries[2].values[0])),
                                items[1].first, static_cast<int>(float(items[1].entries[0].values[0]))};
       }},
  };
  for (const auto& c : cases) {
    // The fills touch separate parts of the model, so the power lists left from the first round do
    // not disturb the high-voltage read.
    emu.model().With(c.fill);
    // Two items, three entries kept in the first, the third marked 3, then slot 4 marked 9. A
    // reader that stepped over only the three kept entries would take the fourth entry's bytes for
    // the header of the second item.
    EXPECT_EQ(c.read(), (CalibrationWalk{2, 3, 3, 4, 9})) << c.family << ": the walk lost its place after the long item";
  }
}

}  // namespace
