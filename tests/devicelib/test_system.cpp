// System commands against the in-process rack emulator: versions in the
// rack's three reply layouts, configuration written and read back, card
// serial numbers, screen capture and radio use.
#include <cstring>
#include <functional>
#include <string>

#include "fam4_hex.h"

using famtest::EmulatedRack;
using famtest::Hex;
using famtest::kUnknownHandle;
using famtest::ShortWait;
using rackemu::Bytes;

namespace {

// Drives the exported system calls against an emulated rack whose eight slots hold the card types
// below. Tests change the rack's model or faults first, make the call, then look at the returned
// structure, the model or the frames received. Calls that wait return the rack's result or a
// negative code, while send-only calls return the frame size and need a wait before their effect
// is checked. Output variables often start with a marker value, so an untouched one can be told
// from a written one.
constexpr std::array<uint8_t, 8> kCards = {3, 8, 4, 6, 5, 7, 10, 12};

class SystemTest : public EmulatedRack {
 protected:
  SystemTest() : EmulatedRack(kCards) {}
};

TEST_F(SystemTest, VersionReplyInEveryLayoutGivesCardTypesAndTexts)
{
  emu.model().With([](rackemu::RackModel& m) {
    m.system.network.subnetMask = {255, 255, 255, 0};
    m.system.network.gateway = {127, 0, 0, 254};
  });
  for (size_t layout : {465u, 411u, 511u}) {
    SCOPED_TRACE("layout " + std::to_string(layout));
    emu.model().With([&](rackemu::RackModel& m) { m.rackInfo.versionLayout = layout; });
    BatteryVersionInfo info;
    // The return value is 465 for all three layouts, so it does not tell which one the rack sent.
    ASSERT_EQ(GetBatteryVersionInfo(&info, handle), 465);
    for (int s = 0; s < 8; ++s) {
      EXPECT_EQ(info.slot[s].slot, s);
      EXPECT_EQ(info.slot[s].cardType, kCards[static_cast<size_t>(s)]);
    }
    EXPECT_EQ(Hex(info.system.ip, 4), "7F 00 00 01");
    EXPECT_EQ(std::string(info.mainBoardVersion, 8), "MB-1.2.3");
    if (layout == 411) {
      // No mask or gateway in this layout; they stay zero.
      EXPECT_EQ(Hex(info.system.subnetMask, 4), "00 00 00 00");
      EXPECT_EQ(Hex(info.system.gateway, 4), "00 00 00 00");
    } else {
      EXPECT_EQ(Hex(info.system.subnetMask, 4), "FF FF FF 00");
      EXPECT_EQ(Hex(info.system.gateway, 4), "7F 00 00 FE");
      EXPECT_EQ(std::string(info.softwareVersion, 8), "SW-3.4.5");
    }
  }
  // Send-only: a request without data is 5 bytes long. It is also the fourth 0x08 frame awaited
  // below, after one from each layout.
  EXPECT_EQ(QueryCardVersionInfo(nullptr, handle), 5);
  EXPECT_TRUE(emu.WaitForFrames(0x08, 4, std::chrono::seconds(2)));
}

TEST_F(SystemTest, ConfigurationWrittenIsReadBack)
{
  SystemFormatConfig cfg;
  cfg.canIndex = 2;
  cfg.canBaudRate = 250000;
  cfg.impedanceMatching = 1;
  std::strcpy(cfg.ipText, "127.0.0.9");
  std::strcpy(cfg.maskText, "255.255.0.0");
  std::strcpy(cfg.gatewayText, "127.0.0.1");
  ASSERT_EQ(SetBatterySystemFormat(1, &cfg, handle), 0);

  SystemInfo info;
  ASSERT_EQ(GetBatterySystemFormat(&info, handle), 0);
  EXPECT_EQ(+info.canIndex, 2u);
  EXPECT_EQ(+info.canBaudRate, 250000u);
  EXPECT_EQ(info.impedanceMatching, 1);
  EXPECT_EQ(Hex(info.ip, 4), "7F 00 00 09");
  EXPECT_EQ(Hex(info.subnetMask, 4), "FF FF 00 00");

  // The send-only form carries the address alone and does not wait.
  SystemConfigParam param;
  param.canIndex = 4;
  param.canBaudRate = 125000;
  std::strcpy(param.ipText, "127.0.0.7");
  // 13 data bytes (4 index, 4 baud rate, 1 matching, 4 address) plus 5 of framing.
  EXPECT_EQ(SetSystemConfig(&param, handle), 18);
  // The first 0x0B frame came from SetBatterySystemFormat, so the second shows that the send-only
  // one has arrived.
  ASSERT_TRUE(emu.WaitForFrames(0x0B, 2, std::chrono::seconds(2)));
  ASSERT_EQ(GetBatterySystemFormat(&info, handle), 0);
  EXPECT_EQ(Hex(info.ip, 4), "7F 00 00 07");
  EXPECT_EQ(Hex(info.subnetMask, 4), "FF FF 00 00") << "mask kept when only the address is sent";

  // Result bytes come back sign-extended.
  emu.model().With([](rackemu::RackModel& m) { m.rackInfo.systemConfigResult = 0xFD; });
  // 0xFD is 253 unsigned and -3 as a signed byte. The same number stands for a missing reply
  // elsewhere, so the code alone does not show which happened.
  EXPECT_EQ(SetBatterySystemFormat(0, &cfg, handle), -3);
}

TEST_F(SystemTest, RefusalsAndUnknownHandlesSendNothing)
{
  SystemFormatConfig bad;
  std::strcpy(bad.ipText, "10.0.1");
  EXPECT_EQ(SetBatterySystemFormat(0, &bad, handle), -4);
  SystemConfigParam badParam;
  std::strcpy(badParam.ipText, "1.2.3");
  EXPECT_EQ(SetSystemConfig(&badParam, handle), -4);
  // No cards means nothing to send, which counts as success even with null pointers.
  EXPECT_EQ(SendCardSNtoARM(nullptr, 0, nullptr, handle), 0);

  SystemFormatConfig cfg;
  SystemInfo info;
  BatteryVersionInfo ver;
  char name[40];
  uint8_t radio = 7;
  CardSN card;
  CardSNret ret;
  EXPECT_EQ(GetBatteryVersionInfo(&ver, kUnknownHandle), -1);
  EXPECT_EQ(QueryCardVersionInfo(nullptr, kUnknownHandle), -1);
  EXPECT_EQ(SetBatterySystemFormat(0, &cfg, kUnknownHandle), -1);
  EXPECT_EQ(GetBatterySystemFormat(&info, kUnknownHandle), -1);
  EXPECT_EQ(ScreenCapture(name, kUnknownHandle), -1);
  EXPECT_EQ(SetUseRadio(1, &radio, kUnknownHandle), -1);
  EXPECT_EQ(SendCardSNtoARM(&card, 1, &ret, kUnknownHandle), -1);
  EXPECT_EQ(radio, 7);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(emu.Received().empty()) << Hex(emu.Received().front());
}

TEST_F(SystemTest, CardSerialNumbersReportPerCard)
{
  CardSN cards[3];
  for (int i = 0; i < 3; ++i) {
    // Gives card i slot i + 1 and a serial of one repeated letter, so the model's entry for slot 3
    // must start with C.
    cards[i].slot = static_cast<uint8_t>(i + 1);
    cards[i].ident = 0x40;
    std::memset(cards[i].serial, 'A' + i, sizeof(cards[i].serial));
  }
  emu.model().With([](rackemu::RackModel& m) {
    m.rackInfo.cardSnSilent[2] = true;  // the second card's slot never answers
    m.rackInfo.cardSnResult = 0;
  });
  CardSNret results[3];
  {
    ShortWait wait(std::chrono::milliseconds(200));
    // The silent slot makes the whole call return -3, yet the third card is still sent and reports
    // 0. Callers have to read the entries to see which card failed.
    EXPECT_EQ(SendCardSNtoARM(cards, 3, results, handle), -3);
  }
  EXPECT_EQ(results[0].slot, 1);
  EXPECT_EQ(results[0].result, 0);
  EXPECT_EQ(results[1].slot, 255) << "no reply leaves the entry as it was";
  EXPECT_EQ(results[1].result, 255);
  EXPECT_EQ(results[2].slot, 3);
  EXPECT_EQ(results[2].result, 0);
  emu.model().With([](rackemu::RackModel& m) {
    EXPECT_EQ(m.rackInfo.cardSerials[3][0], 'C');
    EXPECT_EQ(m.rackInfo.cardIdent[1], 0x40);
  });
  EXPECT_EQ(emu.ReceivedCommand(0x07).size(), 3u);
}

TEST_F(SystemTest, ScreenCaptureNamesThePicture)
{
  char name[40];
  // Leaves no zero byte in the buffer, so the string comparison passes only if the call writes the
  // terminator.
  std::memset(name, 'x', sizeof(name));
  ASSERT_EQ(ScreenCapture(name, handle), 0);
  EXPECT_STREQ(name, "capture_1.png");

  // A name that fills all 40 bytes is still handed out terminated.
  emu.SetHandler(0x06, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    rackemu::Reply(req, out, rackemu::Bytes(40, 'n'));
  });
  ASSERT_EQ(ScreenCapture(name, handle), 0);
  // The 40th character gives way to the terminator, leaving 39.
  EXPECT_EQ(std::string(name), std::string(39, 'n'));
}

TEST_F(SystemTest, RadioUseStoresNonzeroAsOne)
{
  const struct {
    uint8_t value;
    uint8_t stored;
  } cases[] = {{5, 1}, {0, 0}, {1, 1}, {0xFF, 1}};
  for (const auto& c : cases) {
    // Neither 0 nor 1, so a result the call did not write stands out; after the withheld reply
    // below it must still be 9.
    uint8_t result = 9;
    EXPECT_EQ(SetUseRadio(c.value, &result, handle), 0) << int(c.value);
    EXPECT_EQ(result, c.stored) << int(c.value);
  }
  ShortWait wait(std::chrono::milliseconds(150));
  emu.faults().Withhold(0x1A, true);
  uint8_t result = 9;
  EXPECT_EQ(SetUseRadio(1, &result, handle), -3);
  EXPECT_EQ(result, 9);
}

}  // namespace
