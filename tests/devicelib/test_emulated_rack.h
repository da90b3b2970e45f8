// Helpers shared by the error-analysis, upload, programmable-load,
// simulation and JSON tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace famtest {

inline std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string Hex(const std::vector<std::uint8_t>& b) { return Hex(b.data(), b.size()); }

}  // namespace famtest
