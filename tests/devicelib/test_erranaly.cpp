// Error-analysis card frames byte for byte, and its commands against the
// in-process rack emulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "erranaly_protocol.h"
#include <kvdevice.h>
#include "test_emulated_rack.h"

namespace {

using famtest::Hex;
using kv::Bytes;

TEST(ErrAnalyFrames, Requests) {
  // Fields left unset go out as zeros. Masks and the CAN value are sent low byte first: vsenseMask
  // 0x8000 becomes 00 80, and 0x0007A120, which is 500000, becomes 20 A1 07 00.
  ErrAnalyCardStatusParams st;
  st.openGnd = 1;
  st.openMask = 0x0003;
  st.vsenseMask = 0x8000;
  const uint8_t ip[4] = {0x0A, 0x01, 0x02, 0x03};
  struct Case {
    const char* name;
    Bytes frame;
    const char* hex;
  } cases[] = {
      {"set status", kv::BuildErrAnalySetStatus(st), "02 32 08 00 01 03 00 00 00 00 00 80 03"},
      {"ip", kv::BuildErrAnalyIp(ip), "02 33 04 00 0A 01 02 03 03"},
      {"can", kv::BuildErrAnalyCan(2, 0x0007A120), "02 35 05 00 02 20 A1 07 00 03"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.frame), c.hex) << c.name;
}

// The size is made up of 6 bytes before the data (start, command, length, chunk index), 2500 data
// bytes and the end byte.
TEST(ErrAnalyFrames, FirmwareFrameIsAlways2507Bytes) {
  std::vector<uint8_t> data(2500);
  // Neighbouring bytes differ, so data copied from a wrong offset would not match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  struct Case {
    const char* name;
    uint16_t index;
    size_t n;
  } cases[] = {{"full first chunk", 0, 2500}, {"short last chunk", 0x0102, 17}, {"no data", 5, 0}};
  for (const auto& c : cases) {
    const Bytes f = kv::BuildFirmwareFrame(c.index, data.data(), c.n);
    ASSERT_EQ(f.size(), 2507u) << c.name;
    EXPECT_EQ(f[0], 0x02) << c.name;
    EXPECT_EQ(f[1], 0x34) << c.name;
    EXPECT_EQ(f[2], 0x02) << c.name;  // the length field is fixed at 0x0402
    EXPECT_EQ(f[3], 0x04) << c.name;
    // Index 0x0102 has two different bytes, so a swapped byte order would be seen.
    EXPECT_EQ(f[4] | (f[5] << 8), c.index) << c.name;
    EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 6 + c.n), Bytes(data.begin(), data.begin() + c.n))
        << c.name;
    // A short chunk is padded with zeros up to the end byte: with 17 data bytes the padding runs
    // from offset 23 to 2505.
    for (size_t i = 6 + c.n; i < 2506; ++i) ASSERT_EQ(f[i], 0) << c.name << " at " << i;
    EXPECT_EQ(f[2506], 0x03) << c.name;
  }
}

TEST(ErrAnalyFrames, ChunkCount) {
  // The count rounds up, so one byte over a full chunk costs another frame (2501 gives 2), and an
  // empty image needs none.
  struct Case {
    uint64_t size, chunks;
  } cases[] = {{0, 0}, {1, 1}, {2500, 1}, {2501, 2}, {5000, 2}, {5001, 3}};
  for (const auto& c : cases) EXPECT_EQ(kv::FirmwareChunkCount(c.size), c.chunks) << c.size;
}

}  // namespace

namespace {

using famtest::kUnknownHandle;
using famtest::ShortWait;
using namespace std::chrono_literals;

TEST(ErrAnalyFrames, RackSideReassemblyKeepsWholeFirmwareFrames) {
  // The length field (0x0402) does not give the frame's size; the rack's
  // reassembler needs the firmware size rule to cut 2,507-byte frames.
  std::vector<uint8_t> data(2500, 0x03);  // end bytes everywhere in the data
  const Bytes f0 = kv::BuildFirmwareFrame(0, data.data(), 2500);
  const Bytes f1 = kv::BuildFirmwareFrame(1, data.data(), 10);
  Bytes stream = f0;
  stream.insert(stream.end(), f1.begin(), f1.end());
  kv::FrameReassembler r(65540);
  // Ordinary frames are the length field plus 5 bytes. For 0x0402 that would give 1031, a cut in
  // the middle of the data.
  r.SetSizeRule(rackemu::FirmwareFrameSize);
  std::vector<Bytes> got;
  // The first frame ends at byte 2507, inside the eighth piece (2331 to 2663), so one Feed has to
  // finish a frame and begin the next. The last piece is only 19 bytes, hence the min.
  for (size_t i = 0; i < stream.size(); i += 333)  // arrives in pieces
    r.Feed(stream.data() + i, std::min<size_t>(333, stream.size() - i),
           [&](const kv::FrameView& v) { got.emplace_back(v.data, v.data + v.size); });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], f0);
  EXPECT_EQ(got[1], f1);
  // No byte may be dropped while looking for a frame start, which shows that both cuts fell
  // exactly on the frame borders.
  EXPECT_EQ(r.Discarded(), 0u);
}

// The default card list is used, with type 0 in each slot: the card under test lives in the
// model's errAnaly state and needs no slot type.
class ErrAnalyRack : public famtest::EmulatedRack {};

TEST_F(ErrAnalyRack, StatusWrittenThenReadBack) {
  ErrAnalyCardStatusParams p;
  p.openGnd = 1;
  p.openMask = 0x00F0;
  p.plugMask = 0x0101;
  p.vsenseGnd = 1;
  p.vsenseMask = 0x8001;
  uint8_t untouched = 0x5A;
  // The rack's result is the return value. On success the byte passed in keeps its old content, so
  // callers must not read the result from there.
  EXPECT_EQ(SetErrAnalyCardStatus2(p, &untouched, handle), 0);
  EXPECT_EQ(untouched, 0x5A);

  uint8_t out[13] = {};
  // The whole frame is copied out, start and end bytes included: 4 header bytes, 8 of payload and
  // 1 end byte make 13.
  ASSERT_EQ(GetErrAnalyCardStatusInfo(out, handle), 13);
  EXPECT_EQ(famtest::Hex(out, 13), "02 31 08 00 01 F0 00 01 01 01 01 80 03");

  // The send-only halves and their readers.
  EXPECT_EQ(SetErrAnalyCardStatus(0, 0x0002, 0, 0, 0, handle), 13);
  EXPECT_EQ(GetErrAnalyCardSetStatusResult(&untouched, handle), 0);
  EXPECT_EQ(QueryErrAnalyCardStatus(handle), 5);
  ASSERT_EQ(GetErrAnalyCardStatus(out, handle), 13);
  // The zeros show that a new status replaces the former one completely: plugMask and vsenseMask
  // from the first call are gone.
  EXPECT_EQ(famtest::Hex(out, 13), "02 31 08 00 00 02 00 00 00 00 00 00 03");
}

TEST_F(ErrAnalyRack, VersionIpAndCan) {
  uint8_t v[21] = {};
  ASSERT_EQ(GetErrAnalyCardVersionInfo(v, handle), 21);
  EXPECT_EQ(famtest::Hex(v, 4), "02 30 10 00");
  // The text field is 16 bytes long and the text is shorter, so building the string relies on the
  // zero that follows it.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v + 4)), "EA-1.02");
  EXPECT_EQ(v[20], 0x03);
  EXPECT_EQ(QueryErrAnalyCardVersion(handle), 5);
  EXPECT_EQ(GetErrAnalyCardVersion(v, handle), 21);

  // 0xC8 has its top bit set. Read as a signed byte it would be -56 and look like one of the
  // library's negative error codes.
  emu.model().With([](rackemu::RackModel& m) { m.errAnaly.setResult = 0xC8; });
  const uint8_t ip[4] = {10, 1, 2, 3};
  uint8_t r = 0;
  EXPECT_EQ(SetErrAnalyCardFormatIp(ip, &r, handle), 0xC8);  // unsigned result byte
  EXPECT_EQ(SetErrAnalyCardFormatIpConfig(ip, handle), 9);
  EXPECT_EQ(GetErrAnalyCardFormatIpConfigResult(&r, handle), 0xC8);
  ErrAnalyCardCanConfig can;
  can.setting = 3;
  can.value = 250000;
  EXPECT_EQ(SetErrAnalyCardFormatCan(&can, &r, handle), 0xC8);
  EXPECT_EQ(SetErrAnalyCardFormatCanConfig(4, 500000, handle), 10);
  EXPECT_EQ(GetErrAnalyCardFormatCanConfigResult(&r, handle), 0xC8);
  // Both CAN calls were answered with 0xC8, yet the model holds the values of the second: the
  // emulator stores what it receives whatever result it is told to give.
  emu.model().With([](rackemu::RackModel& m) {
    EXPECT_EQ(m.errAnaly.ip, (std::array<uint8_t, 4>{10, 1, 2, 3}));
    EXPECT_EQ(m.errAnaly.canSetting, 4);
    EXPECT_EQ(m.errAnaly.canValue, 500000u);
  });
}

TEST_F(ErrAnalyRack, ErrorCodes) {
  ShortWait quick(150ms);
  // This covers each command used below, so the calls that wait for a reply can end only by
  // timeout.
  for (uint8_t cmd = 0x30; cmd <= 0x35; ++cmd) emu.faults().Withhold(cmd, true);
  uint8_t buf[21] = {};
  const uint8_t ip[4] = {1, 2, 3, 4};
  ErrAnalyCardCanConfig can;
  ErrAnalyCardStatusParams st;
  // The calls run while this table is being filled, one after another, and the loop at the end
  // merely compares. The codes are -3 for no reply, -4 for a null argument and -1 for an unknown
  // handle.
  struct Case {
    const char* name;
    int got, want;
  } cases[] = {
      {"version, no reply", GetErrAnalyCardVersionInfo(buf, handle), -3},
      {"status, no reply", GetErrAnalyCardStatusInfo(buf, handle), -3},
      {"set status, no reply", SetErrAnalyCardStatus2(st, buf, handle), -3},
      {"ip, no reply", SetErrAnalyCardFormatIp(ip, buf, handle), -3},
      {"can, no reply", SetErrAnalyCardFormatCan(&can, buf, handle), -3},
      {"ip, null address", SetErrAnalyCardFormatIp(nullptr, buf, handle), -4},
      {"ip config, null address", SetErrAnalyCardFormatIpConfig(nullptr, handle), -4},
      {"can, null config", SetErrAnalyCardFormatCan(nullptr, buf, handle), -4},
      {"query version, unknown", QueryErrAnalyCardVersion(kUnknownHandle), -1},
      {"get version, unknown", GetErrAnalyCardVersion(buf, kUnknownHandle), -1},
      {"get status, unknown", GetErrAnalyCardStatus(buf, kUnknownHandle), -1},
      {"set status, unknown", SetErrAnalyCardStatus(1, 1, 1, 1, 1, kUnknownHandle), -1},
      {"status result, unknown", GetErrAnalyCardSetStatusResult(buf, kUnknownHandle), -1},
      {"ip result, unknown", GetErrAnalyCardFormatIpConfigResult(buf, kUnknownHandle), -1},
      {"can config, unknown", SetErrAnalyCardFormatCanConfig(1, 2, kUnknownHandle), -1},
      {"can result, unknown", GetErrAnalyCardFormatCanConfigResult(buf, kUnknownHandle), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
