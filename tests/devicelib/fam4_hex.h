// Hex texts for the byte-exact frame tables of the system, power and
// high-voltage families.
#pragma once

#include <cstdint>
#include <cstdlib>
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

}  // namespace famtest
