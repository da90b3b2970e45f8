// Error-analysis card frames byte for byte, and its commands against the
// in-process rack emulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "erranaly_protocol.h"
#include "kvdevice.h"
#include "test_emulated_rack.h"

namespace {

using famtest::Hex;
using kv::Bytes;

TEST(ErrAnalyFrames, Requests) {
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

TEST(ErrAnalyFrames, FirmwareFrameIsAlways2507Bytes) {
  std::vector<uint8_t> data(2500);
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
    EXPECT_EQ(f[4] | (f[5] << 8), c.index) << c.name;
    EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 6 + c.n), Bytes(data.begin(), data.begin() + c.n))
        << c.name;
    for (size_t i = 6 + c.n; i < 2506; ++i) ASSERT_EQ(f[i], 0) << c.name << " at " << i;
    EXPECT_EQ(f[2506], 0x03) << c.name;
  }
}

TEST(ErrAnalyFrames, ChunkCount) {
  struct Case {
    uint64_t size, chunks;
  } cases[] = {{0, 0}, {1, 1}, {2500, 1}, {2501, 2}, {5000, 2}, {5001, 3}};
  for (const auto& c : cases) EXPECT_EQ(kv::FirmwareChunkCount(c.size), c.chunks) << c.size;
}

}  // namespace
