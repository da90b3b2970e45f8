// Byte-exact request frames of the system commands.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "fam4_hex.h"
#include "system_protocol.h"

using famtest::FromHex;
using famtest::Hex;

namespace {

// Compares system request frames byte for byte without a rack. Config fills a valid base
// configuration, copying at most one byte less than each text field holds, and the tests pass it
// or a converted SystemConfigParam to the frame builder. Address text is parsed while the frame is
// built, so malformed text shows up as -4 there.
SystemFormatConfig Config(const char* ip, const char* mask = "", const char* gateway = "") {
  SystemFormatConfig c;
  c.canIndex = 1;
  c.canBaudRate = 500000;
  c.impedanceMatching = 1;
  std::strncpy(c.ipText, ip, sizeof(c.ipText) - 1);
  std::strncpy(c.maskText, mask, sizeof(c.maskText) - 1);
  std::strncpy(c.gatewayText, gateway, sizeof(c.gatewayText) - 1);
  return c;
}

// withMask asks for the mask and gateway to be parsed and sent; refused cases leave frame null.
struct ConfigCase {
  const char* name;
  SystemFormatConfig config;
  bool withMask;
  int result;
  const char* frame;  // expected when result is 0
};

TEST(SystemProtocol, ConfigurationFrames)
{
  // The mask and gateway add 8 bytes, taking the body length from 0x0D to 0x15. In the lenient
  // case -1 becomes FF, the empty piece 00, and 300, which is 0x12C, keeps 2C.
  const ConfigCase cases[] = {
      {"address only", Config("10.0.0.1"), false, 0,
       "02 0B 0D 00 01 00 00 00 20 A1 07 00 01 0A 00 00 01 03"},
      {"with mask and gateway", Config("10.0.0.1", "255.255.255.0", "10.0.0.254"), true, 0,
       "02 0B 15 00 01 00 00 00 20 A1 07 00 01 0A 00 00 01 FF FF FF 00 0A 00 00 FE 03"},
      // Each piece reads like atoi: blanks, sign, digits up to junk; low 8 bits.
      {"lenient pieces", Config(" 7x.-1..300"), false, 0,
       "02 0B 0D 00 01 00 00 00 20 A1 07 00 01 07 FF 00 2C 03"},
      {"three parts", Config("10.0.1"), false, -4, nullptr},
      {"five parts", Config("10.0.0.1.5"), false, -4, nullptr},
      {"empty address", Config(""), false, -4, nullptr},
      {"bad mask", Config("10.0.0.1", "255.255.0", "10.0.0.254"), true, -4, nullptr},
      {"bad gateway", Config("10.0.0.1", "255.255.255.0", ""), true, -4, nullptr},
      // Mask and gateway are not looked at when not asked for.
      {"bad mask not asked", Config("10.0.0.1", "x"), false, 0,
       "02 0B 0D 00 01 00 00 00 20 A1 07 00 01 0A 00 00 01 03"},
  };
  for (const ConfigCase& c : cases) {
    // A marker byte shows whether a refused configuration touched the caller's frame.
    kv::Bytes frame = {0xAA};
    EXPECT_EQ(kv::sys::BuildSystemConfigFrame(c.config, c.withMask, frame), c.result) << c.name;
    if (c.result == 0)
      EXPECT_EQ(Hex(frame), Hex(FromHex(c.frame))) << c.name;
    else
      EXPECT_EQ(frame, kv::Bytes{0xAA}) << c.name << ": frame touched on refusal";
  }
}

TEST(SystemProtocol, UnterminatedAddressFieldIsRefused)
{
  SystemFormatConfig c = Config("1.2.3.4");
  // Overwrites the terminator Config left, so parsing has to stop at the end of the field by
  // itself.
  std::memset(c.ipText, '1', sizeof(c.ipText));  // no terminator inside the field
  kv::Bytes frame;
  EXPECT_EQ(kv::sys::BuildSystemConfigFrame(c, false, frame), -4);

  SystemConfigParam p;
  std::memset(p.ipText, '9', sizeof(p.ipText));
  SystemFormatConfig out;
  EXPECT_EQ(kv::sys::ConfigFromParam(p, out), -4);
}

TEST(SystemProtocol, ConfigParamWidensIntoFormatConfig)
{
  SystemConfigParam p;
  p.canIndex = 3;
  p.canBaudRate = 250000;
  // Any non-zero value goes out as 01, as the ninth data byte below shows.
  p.impedanceMatching = 7;
  p.reserved1 = 0x55;  // not read
  std::strcpy(p.ipText, "192.168.0.9");
  SystemFormatConfig c;
  ASSERT_EQ(kv::sys::ConfigFromParam(p, c), 0);
  kv::Bytes frame;
  ASSERT_EQ(kv::sys::BuildSystemConfigFrame(c, false, frame), 0);
  EXPECT_EQ(frame.size(), 18u);
  EXPECT_EQ(Hex(frame), Hex(FromHex("02 0B 0D 00 03 00 00 00 90 D0 03 00 01 C0 A8 00 09 03")));
}

TEST(SystemProtocol, CardSerialAndRadioFrames)
{
  CardSN card;
  card.slot = 2;
  card.ident = 0x41;
  // The letters start again at A after 26, filling all 32 serial bytes without a terminator.
  for (int i = 0; i < 32; ++i) card.serial[i] = static_cast<uint8_t>('A' + i % 26);
  const kv::Bytes f = kv::sys::BuildCardSnFrame(card);
  // 5 framing bytes, slot, ident and 32 serial bytes; the body length 0x22 is 34.
  ASSERT_EQ(f.size(), 39u);
  EXPECT_EQ(Hex(kv::Bytes(f.begin(), f.begin() + 6)), "02 07 22 00 02 41");
  EXPECT_EQ(0, std::memcmp(f.data() + 6, card.serial, 32));
  EXPECT_EQ(f.back(), 0x03);

  // The value goes out as given, 05 rather than 01; the builder does not reduce it to a flag.
  EXPECT_EQ(Hex(kv::sys::BuildRadioFrame(0x05)), "02 1A 01 00 05 03");
}

}  // namespace
