// Simulation files: text-mode content and the packets they are sent in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pages/simulator/core/simulation_file.h"

namespace {

using kvsimfile::UploadCheck;

// A CSV file with CRLF line ends whose text-mode content is `size` bytes.
std::string CrlfFile(std::size_t size) {
  std::string content;
  // Each pass adds seven bytes, so the text usually overshoots and is cut to size: for 1024, 147
  // lines make 1029 bytes, and the last line is left as "6,".
  for (int i = 0; content.size() < size; ++i) content += std::to_string(i % 10) + ",3700\n";
  content.resize(size);
  std::string raw;
  // Only line feeds grow, so the raw text is longer than `size` and the conversion must bring it
  // back to exactly that.
  for (char c : content) raw += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return raw;
}

TEST(SimulationFile, PacketsBySize) {
  struct Case {
    std::size_t size;  // after line-end conversion
    std::vector<std::size_t> lengths;
  };
  const Case cases[] = {
      {0, {}},
      {1024, {1024}},
      {1025, {1024, 1}},
      {2049, {1024, 1024, 1}},
  };
  const std::string name = "battery_model.csv";
  for (const Case& c : cases) {
    const std::string content = kvsimfile::TextModeContent(CrlfFile(c.size));
    ASSERT_EQ(content.size(), c.size);
    const std::size_t count = kvsimfile::PacketCount(content.size());
    ASSERT_EQ(count, c.lengths.size()) << c.size;
    // An empty file gives zero packets, so the loop below does not run for it.
    EXPECT_EQ(kvsimfile::CheckUpload(name, content.size()), c.size ? UploadCheck::kOk : UploadCheck::kEmpty);
    std::string joined;
    for (std::size_t i = 0; i < count; ++i) {
      const SimulationFilePacket p = kvsimfile::BuildPacket(name, content, i);
      EXPECT_EQ(std::size_t{p.nameLength}, name.size());
      EXPECT_EQ(std::string(p.fileName, name.size()), name);
      EXPECT_EQ(p.fileName[name.size()], '\0');
      EXPECT_EQ(std::size_t{p.packetCount}, count) << c.size << " packet " << i;
      EXPECT_EQ(std::size_t{p.packetIndex}, i);
      EXPECT_EQ(std::size_t{p.dataLength}, c.lengths[i]) << c.size << " packet " << i;
      joined.append(reinterpret_cast<const char*>(p.data), p.dataLength);
      // The assertion ends the test at the first stray byte instead of reporting up to 1023 of
      // them.
      for (std::size_t k = p.dataLength; k < sizeof p.data; ++k)
        ASSERT_EQ(p.data[k], 0) << "unused tail of packet " << i;
    }
    EXPECT_EQ(joined, content) << c.size;
  }
}

TEST(SimulationFile, TextModeConvertsOnlyCrlf) {
  // A lone CR survives both between letters and as the last byte, where no LF can follow it.
  EXPECT_EQ(kvsimfile::TextModeContent("a\r\nb\rc\n\r\n\r"), "a\nb\rc\n\n\r");
}

TEST(SimulationFile, UploadChecks) {
  const std::string forty(40, 'n');
  EXPECT_EQ(kvsimfile::CheckUpload(forty, 1), UploadCheck::kOk);
  EXPECT_EQ(kvsimfile::CheckUpload(forty + "x", 1), UploadCheck::kNameTooLong);
  // 65535 full packets make 67107840 bytes; one byte more would need packet 65536.
  EXPECT_EQ(kvsimfile::CheckUpload("f.csv", 65535u * 1024u), UploadCheck::kOk);
  EXPECT_EQ(kvsimfile::CheckUpload("f.csv", 65535u * 1024u + 1), UploadCheck::kTooLarge);

  char field[40];
  std::memset(field, 'z', sizeof field);
  EXPECT_FALSE(kvsimfile::FillName(forty + "x", field));
  EXPECT_EQ(field[0], 'z') << "a refused name leaves the field alone";
  ASSERT_TRUE(kvsimfile::FillName(forty, field));
  // A 40-byte name fills the field and leaves no terminator, so the length is passed explicitly.
  EXPECT_EQ(std::string(field, 40), forty);
  ASSERT_TRUE(kvsimfile::FillName("ab", field));
  EXPECT_EQ(std::string(field, 3), std::string("ab\0", 3));
  // This byte still held 'n' from the previous name, so zero shows that a short name clears the
  // rest.
  EXPECT_EQ(field[39], '\0');
}

}  // namespace
