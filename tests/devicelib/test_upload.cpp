// Firmware upload of the error-analysis card against the in-process rack:
// chunking, acknowledgements (good, error byte, missing), the last short
// chunk, and the per-upload error state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "erranaly_protocol.h"
#include <kvdevice.h>
#include "test_emulated_rack.h"

namespace {

using namespace std::chrono_literals;
using famtest::ShortWait;
using kv::Bytes;

// A file with bytes that differ per chunk, so a stale chunk shows.
class FirmwareFile {
 public:
  explicit FirmwareFile(size_t size) {
    char tmpl[] = "/tmp/kv_firmware_XXXXXX";
    const int fd = ::mkstemp(tmpl);
    path_ = tmpl;
    content_.resize(size);
    for (size_t i = 0; i < size; ++i) content_[i] = static_cast<uint8_t>(1 + (i * 31 + i / 2500) % 251);
    if (fd >= 0) {
      if (size) EXPECT_EQ(::write(fd, content_.data(), size), static_cast<ssize_t>(size));
      ::close(fd);
    }
  }
  ~FirmwareFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }
  const std::vector<uint8_t>& content() const { return content_; }

 private:
  std::string path_;
  std::vector<uint8_t> content_;
};

class Upload : public famtest::EmulatedRack {
 protected:
  void SetAck(uint8_t error, uint16_t fromChunk, bool withheld) {
    emu.model().With([&](rackemu::RackModel& m) {
      m.errAnaly.ackError = error;
      m.errAnaly.ackErrorFromChunk = fromChunk;
      m.errAnaly.ackWithheld = withheld;
    });
  }
  std::vector<rackemu::ErrAnalyState::Chunk> Chunks() {
    return emu.model().With([](rackemu::RackModel& m) { return m.errAnaly.chunks; });
  }
  void ClearChunks() {
    emu.model().With([](rackemu::RackModel& m) { m.errAnaly.chunks.clear(); });
  }
};

TEST_F(Upload, ChunksAcknowledgementsAndTheShortLastChunk) {
  struct Case {
    const char* name;
    size_t size;
    uint8_t ackError;
    uint16_t errorFrom;
    bool withheld;
    int result;
    size_t chunksSent;
  } cases[] = {
      {"empty file sends nothing", 0, 0, 0, false, 0, 0},
      {"exactly one chunk", 2500, 0, 0, false, 0, 1},
      {"two full chunks", 5000, 0, 0, false, 0, 2},
      {"size not a multiple of the chunk", 5001, 0, 0, false, 0, 3},
      {"error byte ends the upload before the next chunk", 7500, 7, 1, false, 7, 2},
      {"error byte on the last chunk", 5000, 9, 1, false, 9, 2},
      {"missing acknowledgement is an error", 5000, 0, 0, true, -3, 1},
  };
  ShortWait quick(200ms);  // only the missing-acknowledgement case waits
  for (const auto& c : cases) {
    ClearChunks();
    SetAck(c.ackError, c.errorFrom, c.withheld);
    FirmwareFile file(c.size);
    EXPECT_EQ(UpgradeErrAnalyCardSoftware(file.path(), handle), c.result) << c.name;
    // The rack has seen every chunk the library sent before it returned.
    ASSERT_TRUE(emu.WaitForFrames(0x34, c.chunksSent, 2s)) << c.name;
    const auto chunks = Chunks();
    ASSERT_EQ(chunks.size(), c.chunksSent) << c.name;
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].frameSize, 2507u) << c.name << " chunk " << i;
      EXPECT_EQ(chunks[i].lengthField, 0x0402) << c.name << " chunk " << i;
      EXPECT_EQ(chunks[i].index, i) << c.name;
      // The data field holds the file's bytes of this chunk, then zeros.
      std::vector<uint8_t> want(2500, 0);
      const size_t from = i * 2500, n = std::min<size_t>(2500, c.size - from);
      std::copy_n(file.content().begin() + static_cast<long>(from), n, want.begin());
      EXPECT_EQ(chunks[i].data, want) << c.name << " chunk " << i;
    }
    emu.ClearReceived();
  }
}

TEST_F(Upload, BothNamesUploadTheSameWay) {
  FirmwareFile file(3000);
  EXPECT_EQ(UpdateErrAnalyCard(file.path(), handle), 0);
  const auto chunks = Chunks();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].data[499], file.content()[2999]);
  EXPECT_EQ(chunks[1].data[500], 0);
}

TEST_F(Upload, EachUploadStartsWithAFreshErrorState) {
  FirmwareFile file(5000);
  SetAck(7, 0, false);
  EXPECT_EQ(UpgradeErrAnalyCardSoftware(file.path(), handle), 7);
  SetAck(0, 0, false);
  ClearChunks();
  EXPECT_EQ(UpgradeErrAnalyCardSoftware(file.path(), handle), 0) << "old error byte carried over";
  EXPECT_EQ(Chunks().size(), 2u);

  // An acknowledgement that comes in while no chunk waits does not
  // acknowledge a chunk of the next upload.
  ShortWait quick(200ms);
  SetAck(0, 0, true);
  emu.Push({0x02, 0x34, 0x01, 0x00, 0x00, 0x03});
  // Frames are dispatched in order: once this reply is in, so is the push.
  uint8_t version[21];
  ASSERT_EQ(GetErrAnalyCardVersionInfo(version, handle), 21);
  FirmwareFile oneChunk(2500);
  EXPECT_EQ(UpgradeErrAnalyCardSoftware(oneChunk.path(), handle), -3);
}

// An upload waiting for an acknowledgement ends at once, with -1, when its
// connection goes: closed by the caller or by the rack.
TEST_F(Upload, ACloseReleasesAnUploadWaitingForItsAcknowledgement) {
  const struct {
    const char* name;
    bool byCaller;
  } cases[] = {{"CloseSocket", true}, {"the rack closes", false}};
  FirmwareFile file(5000);
  SetAck(0, 0, true);  // the default reply wait of about 5 s stays
  for (const auto& c : cases) {
    const unsigned h = Connect2Server("127.0.0.1", emu.Port());
    ASSERT_NE(h, 0u) << c.name;
    emu.ClearReceived();
    auto upload = std::async(std::launch::async, [&] { return UpgradeErrAnalyCardSoftware(file.path(), h); });
    ASSERT_TRUE(emu.WaitForFrames(0x34, 1, 2s)) << c.name;
    if (c.byCaller)
      CloseSocket(h);
    else
      emu.CloseClients();
    ASSERT_EQ(upload.wait_for(2s), std::future_status::ready) << c.name << ": still waiting";
    EXPECT_EQ(upload.get(), -1) << c.name;
    EXPECT_EQ(emu.ReceivedCommand(0x34).size(), 1u) << c.name << ": no chunk after the close";
    CloseSocket(h);
  }
}

TEST_F(Upload, Refusals) {
  FirmwareFile file(10);
  EXPECT_EQ(UpgradeErrAnalyCardSoftware("/nonexistent/firmware.bin", handle), -1);
  EXPECT_EQ(UpgradeErrAnalyCardSoftware(nullptr, handle), -1);
  EXPECT_EQ(UpgradeErrAnalyCardSoftware(file.path(), famtest::kUnknownHandle), -1);
  EXPECT_TRUE(Chunks().empty());

  // The rack dropped the connection: the chunk cannot go out.
  emu.CloseClients();
  for (int i = 0; i < 200 && IsSocketConnect(handle); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(IsSocketConnect(handle));
  EXPECT_LT(UpgradeErrAnalyCardSoftware(file.path(), handle), 0);
}

}  // namespace
