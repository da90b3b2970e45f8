// The traffic log: the lines it appends to the day's file in the working
// directory, read back from the file; what it refuses; the files it will not
// write through; and the size limit of a day's file. Each test runs in a
// fresh directory of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "traffic_log.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The name the day's file must have, worked out here from the clock.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&now, &t);
  return "tcpData" + std::to_string(t.tm_year + 1900) + std::to_string(t.tm_mon + 1) + std::to_string(t.tm_mday);
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

class TrafficLog : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "kv-traffic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  void TearDown() override {
    kv::SetTrafficLogLimit(limit_);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  int Log(int direction, const Bytes& b) { return kv::LogTraffic(direction, b.data(), static_cast<int>(b.size())); }

  fs::path old_;
  fs::path dir_;
  std::size_t limit_ = kv::TrafficLogLimit();
};

TEST_F(TrafficLog, AppendsOneLinePerFrameToTheDaysFile) {
  struct Case {
    int direction;
    Bytes bytes;
    std::string line;
  };
  const Case cases[] = {
      {1, {0x02, 0x13, 0x00, 0x00, 0x03}, "send info:2 19 0 0 3 \n"},
      {0, {0xFF, 0x00, 0x80, 0x0A}, "recv info:255 0 128 10 \n"},
      {-1, {0x07}, "send info:7 \n"},  // any non-zero direction is a send
      {0, {}, "recv info:\n"},
  };
  const std::string day = Today();
  std::string want;
  for (const Case& c : cases) {
    EXPECT_EQ(Log(c.direction, c.bytes), static_cast<int>(c.line.size())) << c.line;
    want += c.line;
  }
  if (Today() != day) GTEST_SKIP() << "the day changed during the test";
  EXPECT_EQ(kv::TrafficLogName(), day);
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{day}) << "one file, the day's";
  EXPECT_EQ(ReadFile(dir_ / day), want) << "each line appended in order, nothing else";
}

TEST_F(TrafficLog, MissingBytesWriteNothing) {
  const std::uint8_t one = 1;
  EXPECT_EQ(kv::LogTraffic(1, &one, -1), 0) << "negative length";
  EXPECT_EQ(kv::LogTraffic(0, nullptr, 3), 0) << "no bytes behind a length";
  EXPECT_TRUE(Entries(dir_).empty()) << "no file created";
}

TEST_F(TrafficLog, WritesOnlyIntoAPlainFile) {
  // Something else under the day's name: a directory, a link to a file
  // elsewhere, a pipe nobody reads.
  const fs::path outside = dir_ / "elsewhere";
  std::ofstream(outside) << "keep";
  struct Case {
    const char* name;
    void (*make)(const fs::path& at, const fs::path& outside);
  };
  const Case cases[] = {
      {"directory", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
      {"symbolic link", [](const fs::path& at, const fs::path& out) { fs::create_symlink(out, at); }},
      {"pipe", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    const std::string day = Today();
    c.make(dir_ / day, outside);
    const int written = Log(1, {0x02, 0x03});
    if (Today() != day) GTEST_SKIP() << "the day changed during the test";
    EXPECT_EQ(written, 0) << c.name;
    fs::remove_all(dir_ / day);
  }
  EXPECT_EQ(ReadFile(outside), "keep") << "written through the link";
}

TEST_F(TrafficLog, ADaysFileStopsAtTheLimit) {
  const std::string line = "send info:2 19 0 0 3 \n";  // 22 bytes
  kv::SetTrafficLogLimit(40);
  const std::string day = Today();
  EXPECT_EQ(Log(1, {0x02, 0x13, 0x00, 0x00, 0x03}), 22);
  EXPECT_EQ(Log(1, {0x02, 0x13, 0x00, 0x00, 0x03}), 0) << "would pass the limit";
  EXPECT_EQ(Log(0, Bytes(20, 0)), 0) << "a line longer than the limit";
  EXPECT_EQ(Log(0, {0x01}), 13) << "a line that still fits";
  if (Today() != day) GTEST_SKIP() << "the day changed during the test";
  EXPECT_EQ(ReadFile(dir_ / day), line + "recv info:1 \n");
}

}  // namespace
