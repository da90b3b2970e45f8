// Resistance- and relay-card frames byte for byte, and the argument checks
// that keep bad caller input off the wire.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <kvdevice.h>
#include "digital_protocol.h"
#include "relay_protocol.h"
#include "resistance_protocol.h"
#include "test_digital_rack.h"
#include "test_emulated_rack.h"

namespace {

using famtest::Hex;
using cardtest::Channel;
using kv::Bytes;

// Gives n zero bytes as text with single spaces between them and none at either end, so callers
// add the separators around it.
std::string Zeros(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += i ? " 00" : "00";
  return s;
}

// An item takes 26 bytes: channel, mode, a four-byte little-endian value and 20 text bytes padded
// with zeros. With the slot and the count, one item makes a length of 28 (0x1C) and two make 54
// (0x36).
TEST(ResistanceFrames, ChannelSettings) {
  struct Case {
    const char* name;
    int slot;
    std::vector<ResistanceChannelInfo> items;
    std::string frame;
  } cases[] = {
      {"no items is the 7-byte frame", 4, {}, "02 12 02 00 04 00 03"},
      {"temperature with table name", 2, {Channel(0, 4, 25, "NTC10K")},
       "02 12 1C 00 02 01 00 04 19 00 00 00 4E 54 43 31 30 4B " + Zeros(14) + " 03"},
      {"negative value, two items", 7, {Channel(1, 3, -2), Channel(7, 1, 0)},
       "02 12 36 00 07 02 01 03 FE FF FF FF " + Zeros(20) + " 07 01 00 00 00 00 " + Zeros(20) +
           " 03"},
  };
  for (const auto& c : cases) {
    Bytes f;
    // For the row without items data() may be null; with a count of 0 the call must still build a
    // frame.
    ASSERT_EQ(kv::BuildResistanceSetFrame(c.slot, static_cast<int>(c.items.size()),
                                          c.items.data(), f),
              0)
        << c.name;
    EXPECT_EQ(Hex(f), c.frame) << c.name;
  }
}

TEST(ResistanceFrames, ChannelSettingsRefusals) {
  ResistanceChannelInfo items[9];
  // Preset with one marker byte, so a build that clears or extends the output before it has
  // checked its arguments is caught at the end.
  Bytes f{0xAA};
  EXPECT_EQ(kv::BuildResistanceSetFrame(0, 9, items, f), kv::kBadArgument) << "nine channels";
  EXPECT_EQ(kv::BuildResistanceSetFrame(0, -1, items, f), kv::kBadArgument) << "negative count";
  EXPECT_EQ(kv::BuildResistanceSetFrame(0, 2, nullptr, f), kv::kBadArgument) << "no items";
  EXPECT_EQ(f, Bytes{0xAA}) << "a refused build leaves the frame alone";
}

// Channels count from 1 in the text and from 0 in the record. Numbers are read by their leading
// digits, so "-25x" gives -25 and "abc" gives 0. Fields after the third are ignored, and the
// record's text stays zero.
TEST(ResistanceFrames, ListParsing) {
  struct Case {
    const char* text;
    std::vector<std::array<int, 3>> items;  // channel (0-based), mode, value
  } cases[] = {
      {"1,3,4700;2,1,0", {{0, 3, 4700}, {1, 1, 0}}},
      {"1,2,0", {{0, 2, 0}}},
      {" 3, 4 ,-25x;8,3,12", {{2, 4, -25}, {7, 3, 12}}},
      {"2,3,abc,extra", {{1, 3, 0}}},
  };
  for (const auto& c : cases) {
    std::vector<ResistanceChannelInfo> items;
    ASSERT_EQ(kv::ParseResistanceList(c.text, items), 0) << c.text;
    ASSERT_EQ(items.size(), c.items.size()) << c.text;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(+items[i].channel, c.items[i][0]) << c.text << " item " << i;
      EXPECT_EQ(+items[i].mode, c.items[i][1]) << c.text << " item " << i;
      EXPECT_EQ(+items[i].value, c.items[i][2]) << c.text << " item " << i;
      EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(items[i].text), 20), Zeros(20)) << c.text;
    }
  }
  // The worked example: slot 2 with "1,3,4700;2,1,0" goes out as slot 1.
  std::vector<ResistanceChannelInfo> items;
  ASSERT_EQ(kv::ParseResistanceList("1,3,4700;2,1,0", items), 0);
  Bytes f;
  ASSERT_EQ(kv::BuildResistanceSetFrame(1, 2, items.data(), f), 0);
  // 4700 is 0x125C, hence 5C 12 00 00; channels 2 and 1 of the wire bytes are the zero-based forms
  // 01 and 00 of the numbers in the text.
  EXPECT_EQ(Hex(f), "02 12 36 00 01 02 00 03 5C 12 00 00 " + Zeros(20) + " 01 01 00 00 00 00 " +
                        Zeros(20) + " 03");
}

TEST(ResistanceFrames, ListRefusals) {
  const char* bad[] = {
      "",                                   // one empty item
      "1,3,4700;",                          // empty last item
      "1,3",                                // a field missing
      "1,3,1;;2,3,1",                       // empty item in the middle
      "1,1,0;2,1,0;3,1,0;4,1,0;5,1,0;6,1,0;7,1,0;8,1,0;1,1,0",  // nine items
  };
  for (const char* text : bad) {
    // Starts with one item, so clearing the list or appending to it before the refusal would
    // change the size.
    std::vector<ResistanceChannelInfo> items(1);
    EXPECT_EQ(kv::ParseResistanceList(text, items), kv::kBadArgument) << '"' << text << '"';
    EXPECT_EQ(items.size(), 1u) << "refusal leaves the output alone: " << text;
  }
}

// Leading blanks and a sign are accepted, reading stops at the first character that is not a
// digit, and no digits give 0. Values out of range are clamped: 2147483648, one above INT_MAX,
// gives INT_MAX and does not wrap to a negative number.
TEST(ResistanceFrames, LeadingInt) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"42", 42},           {"  -17mm", -17},        {"+5", 5},
               {"x12", 0},           {"", 0},                 {"-", 0},
               {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"2147483648", INT_MAX}};
  for (const auto& c : cases) EXPECT_EQ(kv::ParseLeadingInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(ResistanceFrames, FileImport) {
  ResisFilePacket p;
  // The two length fields, not the content, decide what is sent: 1 + 3 name bytes and 2 + 2 data
  // bytes make the 8 in the frame's length.
  p.nameLength = 3;
  std::memcpy(p.name, "abcdef", 6);  // only the first nameLength bytes go out
  p.dataLength = 2;
  p.data[0] = 0x10;
  p.data[1] = 0x20;
  p.data[2] = 0x30;
  Bytes f;
  ASSERT_EQ(kv::BuildResisImportFrame(p, f), 0);
  EXPECT_EQ(Hex(f), "02 41 08 00 03 61 62 63 02 00 10 20 03");

  ResisFilePacket full;
  full.nameLength = 20;
  full.dataLength = 1024;
  ASSERT_EQ(kv::BuildResisImportFrame(full, f), 0) << "both fields full";
  // The limits themselves, 20 name bytes and 1024 data bytes, are accepted. The length field
  // leaves out the five framing bytes, so 1052 - 5 = 1047.
  EXPECT_EQ(f.size(), 5u + 1 + 20 + 2 + 1024);
  EXPECT_EQ(f[2] | (f[3] << 8), 1047);

  struct Bad {
    const char* name;
    uint8_t nameLength;
    uint16_t dataLength;
  } bad[] = {{"name of 21 bytes", 21, 0}, {"data of 1025 bytes", 1, 1025}, {"both", 255, 65535}};
  for (const auto& b : bad) {
    ResisFilePacket q;
    q.nameLength = b.nameLength;
    q.dataLength = b.dataLength;
    EXPECT_EQ(kv::BuildResisImportFrame(q, f), kv::kBadArgument) << b.name;
  }
}

TEST(ResistanceFrames, SetResultFromReplyBytes) {
  // The slot is byte 0, followed by two little-endian 32-bit values at bytes 1 and 5: 0C 00 00 80
  // reads as 0x8000000C.
  const uint8_t reply[9] = {0x03, 0x0C, 0x00, 0x00, 0x80, 0x78, 0x56, 0x34, 0x12};
  const ResistanceSetResult r = kv::ReadResistanceSetResult(reply);
  EXPECT_EQ(+r.slot, 3);
  EXPECT_EQ(+r.channelErrors, 0x8000000Cu);
  EXPECT_EQ(+r.extra, 0x12345678u);
}

// The relay goes out as a number, not as a bit: 32 is sent as 0x20, and 255 stands for all relays.
// Arguments are cut to their low byte, so a state of 0x100 is sent as 0.
TEST(RelayFrames, SwitchIsFixedThreeBytes) {
  struct Case {
    const char* name;
    int mask, relay, state;
    const char* frame;
  } cases[] = {
      {"all relays of slots 0 and 2 on", 0x05, 255, 1, "02 14 03 00 05 FF 01 03"},
      {"relay 32 of slot 7 off", 0x80, 32, 0, "02 14 03 00 80 20 00 03"},
      {"arguments sent as their low byte", 0x1FF, 0x101, 0x100, "02 14 03 00 FF 01 00 03"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Hex(kv::BuildRelaySwitchFrame(c.mask, c.relay, c.state)), c.frame) << c.name;
}

}  // namespace
