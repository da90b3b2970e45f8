// Hex texts for the byte-exact frame tables of the system, power and
// high-voltage families.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "test_emulated_rack.h"

namespace famtest {

// "02 0C 20 00" -> bytes; whitespace separated pairs.
inline std::vector<std::uint8_t> FromHex(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::istringstream in(text);
  std::string pair;
  while (in >> pair) out.push_back(static_cast<std::uint8_t>(std::strtoul(pair.c_str(), nullptr, 16)));
  return out;
}

// Makes the emulator answer cmd with this payload, whatever was asked.
inline void AnswerWith(rackemu::RackEmulator& emu, std::uint8_t cmd, std::vector<std::uint8_t> payload) {
  emu.SetHandler(cmd, [payload](rackemu::RackModel&, const kv::FrameView& req,
                                std::vector<rackemu::Bytes>& out) { rackemu::Reply(req, out, payload); });
}

// One reply the emulator is made to send, and the check of what the library
// made of it.
struct ReplyCase {
  const char* name;
  std::uint8_t command;
  std::vector<std::uint8_t> payload;
  std::function<void()> check;
};

template <std::size_t N>
void RunReplyCases(rackemu::RackEmulator& emu, const ReplyCase (&cases)[N]) {
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerWith(emu, c.command, c.payload);
    c.check();
  }
}

// A call and the one request frame it must send.
struct QueryCase {
  const char* frame;
  std::function<void()> call;
};

template <std::size_t N>
void RunQueryCases(rackemu::RackEmulator& emu, const QueryCase (&cases)[N]) {
  for (const QueryCase& c : cases) {
    emu.ClearReceived();
    c.call();
    const auto got = emu.Received();
    ASSERT_EQ(got.size(), 1u) << c.frame;
    EXPECT_EQ(Hex(got[0]), c.frame);
  }
}

// Payload of n bytes counting up from first.
inline std::vector<std::uint8_t> Counting(std::size_t n, std::uint8_t first = 1) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

}  // namespace famtest
