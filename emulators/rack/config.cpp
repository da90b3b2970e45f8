/*
 * Turns text from the command line and the settings file into emulator options. LoadConfigFile
 * splits each line into key and value and hands the value to the parser for that key, while
 * ParseCardList and ParseListenAddress also serve the command line directly. These three functions
 * parse into local values and assign their outputs only at the end, so a failure leaves the
 * caller's settings as they were. Errors go through Fail, which stores the message when the caller
 * passed a string for it.
 */
#include "config.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rackemu {
namespace {

std::string Trim(const std::string& s) {
  // Includes the carriage return, which getline leaves at the end of a line in a file with CRLF
  // endings.
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// A whole decimal number within [0, max].
bool ParseNumber(const std::string& text, unsigned long max, unsigned long& out) {
  const std::string t = Trim(text);
  // Digits only, because strtoul alone would read "12x" as 12 and accept "-1" by wrapping it to a
  // huge number.
  if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  out = std::strtoul(t.c_str(), nullptr, 10);
  // On overflow strtoul returns ULONG_MAX and sets errno. Where unsigned long has 32 bits that
  // value would pass a max of 0xFFFFFFFF, so the range test alone is not enough.
  return errno == 0 && out <= max;
}

bool ParseIpv4(const std::string& text, std::array<std::uint8_t, 4>& out) {
  in_addr a{};
  if (inet_pton(AF_INET, Trim(text).c_str(), &a) != 1) return false;
  const auto* b = reinterpret_cast<const std::uint8_t*>(&a.s_addr);
  std::copy(b, b + 4, out.begin());
  return true;
}

bool ParseMac(const std::string& text, std::array<std::uint8_t, 6>& out) {
  std::array<std::uint8_t, 6> mac{};
  std::stringstream in(Trim(text));
  std::string part;
  std::size_t n = 0;
  while (std::getline(in, part, ':')) {
    // Each part needs exactly two hex digits: "0a" is accepted, "a" is not. The count is tested
    // first, which keeps the write below inside the array.
    if (n >= mac.size() || part.size() != 2 ||
        part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return false;
    mac[n++] = static_cast<std::uint8_t>(std::strtoul(part.c_str(), nullptr, 16));
  }
  if (n != mac.size()) return false;
  out = mac;
  return true;
}

bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

}  // namespace

bool ParseCardList(const std::string& text, std::array<std::uint8_t, kSlots>& cards,
                   std::string* error) {
  // Slots the list does not reach stay 0: "3,3,4" fills the first three and leaves the rest empty.
  // An empty item, as in "3,,4", is an error.
  std::array<std::uint8_t, kSlots> parsed{};
  std::stringstream in(text);
  std::string item;
  std::size_t n = 0;
  while (std::getline(in, item, ',')) {
    unsigned long code = 0;
    if (n >= parsed.size()) return Fail(error, "more than 8 slots in card list: " + text);
    if (!ParseNumber(item, 255, code))
      return Fail(error, "card-type code is not a number 0..255: '" + Trim(item) + "'");
    parsed[n++] = static_cast<std::uint8_t>(code);
  }
  if (n == 0) return Fail(error, "empty card list");
  cards = parsed;
  return true;
}

bool ParseListenAddress(const std::string& text, std::string& address, std::uint16_t& port,
                        std::string* error) {
  // An IPv4 address has no colon, so if the text holds a second one it stays in the address part
  // and inet_pton refuses it.
  const auto colon = text.rfind(':');
  unsigned long p = 0;
  in_addr a{};
  if (colon == std::string::npos || !ParseNumber(text.substr(colon + 1), 65535, p) ||
      inet_pton(AF_INET, text.substr(0, colon).c_str(), &a) != 1)
    return Fail(error, "expected IPv4:PORT, got '" + text + "'");
  address = text.substr(0, colon);
  port = static_cast<std::uint16_t>(p);
  return true;
}

bool LoadConfigFile(const std::string& path, Options& options, std::string* error) {
  std::ifstream in(path);
  if (!in) return Fail(error, "cannot open config file " + path);
  // Starts from the caller's options, so keys absent from the file keep their values; a key given
  // twice takes the last one.
  Options o = options;
  NetworkSettings& net = o.system.network;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    // Cut before the split, so no value can contain '#', not even a serial number.
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    if (line.empty()) continue;
    // Splits at the first '=', so later ones belong to the value: "serial = A=B" gives "A=B".
    const auto eq = line.find('=');
    if (eq == std::string::npos) return Fail(error, where + "expected key = value");
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    unsigned long n = 0;
    bool ok = true;
    std::string why;
    if (key == "cards") {
      ok = ParseCardList(value, o.cardTypes, &why);
    } else if (key == "ip") {
      ok = ParseIpv4(value, net.ip);
    } else if (key == "mask") {
      ok = ParseIpv4(value, net.subnetMask);
    } else if (key == "gateway") {
      ok = ParseIpv4(value, net.gateway);
    } else if (key == "mac") {
      ok = ParseMac(value, net.mac);
    } else if (key == "can_index") {
      ok = ParseNumber(value, 0xFFFFFFFFul, n);
      if (ok) net.canIndex = static_cast<std::uint32_t>(n);
    } else if (key == "can_baud") {
      ok = ParseNumber(value, 0xFFFFFFFFul, n);
      if (ok) net.canBaudRate = static_cast<std::uint32_t>(n);
    } else if (key == "impedance_matching") {
      ok = ParseNumber(value, 1, n);
      if (ok) net.impedanceMatching = static_cast<std::uint8_t>(n);
    } else if (key == "serial") {
      ok = value.size() <= 32;
      if (ok) o.system.serialNumber = value;
      else why = "serial number longer than 32 characters";
    } else {
      return Fail(error, where + "unknown key '" + key + "'");
    }
    // The card list and the serial number supply their own reason in why; the other keys get the
    // general message. Both follow the path and line number.
    if (!ok) return Fail(error, where + (why.empty() ? "bad value for " + key + ": '" + value + "'" : why));
  }
  options = o;
  return true;
}

}  // namespace rackemu
