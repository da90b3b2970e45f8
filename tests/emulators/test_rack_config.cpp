// Card lists, listen addresses and config files of the rack emulator.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <unistd.h>

#include "config.h"

namespace {

using rackemu::Options;

// Creates an empty file with a unique name, fills it and returns the path; the caller removes it.
// mkstemp writes the chosen letters over the X's, so the name must be a writable array. The
// ofstream is a temporary that is destroyed at the end of its statement, so the text is flushed
// before the path is handed out.
std::string WriteTemp(const std::string& text) {
  char name[] = "/tmp/rackemu-config-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  std::ofstream(name) << text;
  return name;
}

TEST(RackConfig, CardLists) {
  struct Case {
    const char* text;
    bool ok;
    std::array<std::uint8_t, 8> cards;
  };
  // A list may be shorter than eight codes, with the remaining slots set to 0, and may have a
  // space after the comma. Nine codes, a value above 255, an empty element and a negative number
  // are each refused.
  const Case cases[] = {
      {"3,3,4,6,5,7,10,12", true, {3, 3, 4, 6, 5, 7, 10, 12}},
      {"3, 8", true, {3, 8, 0, 0, 0, 0, 0, 0}},
      {"255,0,1", true, {255, 0, 1, 0, 0, 0, 0, 0}},
      {"3,3,3,3,3,3,3,3,3", false, {}},
      {"3,256", false, {}},
      {"3,,4", false, {}},
      {"3,-1", false, {}},
      {"x", false, {}},
      {"", false, {}},
  };
  for (const Case& k : cases) {
    // The 9s show what was written: "3, 8" has to turn the last six slots into 0, while a refused
    // list such as "3,256" must leave even the first slot at 9.
    std::array<std::uint8_t, 8> cards{9, 9, 9, 9, 9, 9, 9, 9};
    const auto before = cards;
    std::string err;
    EXPECT_EQ(rackemu::ParseCardList(k.text, cards, &err), k.ok) << "'" << k.text << "'";
    EXPECT_EQ(cards, k.ok ? k.cards : before) << "'" << k.text << "'";
    EXPECT_EQ(err.empty(), k.ok) << "'" << k.text << "': " << err;
  }
}

TEST(RackConfig, ListenAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"127.0.0.1:8000", true, "127.0.0.1", 8000},
      {"127.0.0.2:0", true, "127.0.0.2", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {"localhost:8000", false, "", 0},
      {"127.0.0.1:80x", false, "", 0},
  };
  for (const Case& k : cases) {
    std::string address = "unchanged";
    std::uint16_t port = 1;
    std::string err;
    EXPECT_EQ(rackemu::ParseListenAddress(k.text, address, port, &err), k.ok) << k.text;
    if (k.ok) {
      EXPECT_EQ(address, k.address) << k.text;
      EXPECT_EQ(port, k.port) << k.text;
    } else {
      EXPECT_EQ(address, "unchanged") << k.text;
    }
  }
}

TEST(RackConfig, FileSetsCardsAndNetwork) {
  const std::string path = WriteTemp(
      "# rack on the bench\n"
      "cards = 3, 8, 4\n"
      "\n"
      "ip = 127.0.0.5   # answers discovery with this\n"
      "mask = 255.255.255.0\n"
      "gateway = 127.0.0.254\n"
      "mac = 02:AA:bb:00:10:ff\n"
      "can_index = 2\n"
      "can_baud = 250000\n"
      "impedance_matching = 1\n"
      "serial = RACK-42\n");
  Options o;
  std::string err;
  ASSERT_TRUE(rackemu::LoadConfigFile(path, o, &err)) << err;
  std::remove(path.c_str());
  EXPECT_EQ(o.cardTypes, (std::array<std::uint8_t, 8>{3, 8, 4, 0, 0, 0, 0, 0}));
  const auto record = o.system.network.Record();
  // Numbers are little-endian: index 2 takes four bytes, and 250000 is 0x0003D090, stored as 90 D0
  // 03 00. The matching flag, IP, MAC, mask and gateway follow.
  const std::array<std::uint8_t, 27> expected = {
      2,    0,    0,    0,    0x90, 0xD0, 0x03, 0x00, 1,    127,  0, 0, 5, 0x02,
      0xAA, 0xBB, 0x00, 0x10, 0xFF, 255,  255,  255,  0,    127,  0, 0, 254};
  EXPECT_EQ(record, expected);
  EXPECT_EQ(o.system.serialNumber, "RACK-42");
}

TEST(RackConfig, FileErrorsNameTheLineAndChangeNothing) {
  struct Case {
    const char* text;
    const char* where;
  };
  const Case cases[] = {
      {"cards = 3\nip = 300.0.0.1\n", ":2: "},
      {"mac = 02:AA:BB:00:10\n", ":1: "},
      {"\n\nspeed = 3\n", ":3: unknown key"},
      {"cards 3,4\n", ":1: expected key = value"},
      {"impedance_matching = 2\n", ":1: "},
      {"serial = 0123456789012345678901234567890123\n", ":1: serial"},
      {"cards = 3,x\n", ":1: card-type code"},
  };
  for (const Case& k : cases) {
    const std::string path = WriteTemp(k.text);
    Options o;
    std::string err;
    EXPECT_FALSE(rackemu::LoadConfigFile(path, o, &err)) << k.text;
    std::remove(path.c_str());
    EXPECT_NE(err.find(path + k.where), std::string::npos) << k.text << " -> " << err;
    EXPECT_EQ(o.cardTypes, (std::array<std::uint8_t, 8>{})) << k.text;
  }
  Options o;
  std::string err;
  EXPECT_FALSE(rackemu::LoadConfigFile("/nonexistent/rack.conf", o, &err));
  EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
}

}  // namespace
