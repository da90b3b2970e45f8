/*
 * Models the supply behind the SCPI lines. Handle parses a line into header keywords and a
 * parameter, then either answers a query or changes the state after checking remote lock, syntax
 * and rating. Readings are not stored but computed from the settings and the load at each query. A
 * refused line changes no setting and leaves an entry in the error list, and the client is told
 * nothing. One mutex guards state, load and errors; it is not recursive, so helpers that run under
 * it must not lock again.
 */
#include "supply_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace scpiemu {

namespace {

std::string Upper(std::string s) {
  // The cast is needed because toupper is undefined for negative char values, which bytes above
  // 127 may be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// A command line split into its header nodes, query mark and parameter.
struct Parsed {
  std::vector<std::string> nodes;
  bool query = false;
  std::string parameter;
};

// Turns " :MEAS:VOLT:DC? " into the nodes MEAS, VOLT and DC with the query mark set and no
// parameter. The mark counts only at the end of the header: "VOLT ?" is a command whose parameter
// is "?".
Parsed Parse(const std::string& line) {
  Parsed p;
  const std::string t = Trim(line);
  std::size_t sp = 0;
  while (sp < t.size() && !std::isspace(static_cast<unsigned char>(t[sp]))) ++sp;
  std::string header = t.substr(0, sp);
  p.parameter = Trim(t.substr(sp));
  if (!header.empty() && header.back() == '?') {
    p.query = true;
    header.pop_back();
  }
  if (!header.empty() && header.front() == ':') header.erase(0, 1);
  std::size_t at = 0;
  // The "<=" lets an empty header or a trailing colon yield an empty node, so nodes holds at least
  // one entry.
  while (at <= header.size()) {
    const std::size_t colon = header.find(':', at);
    const std::size_t end = colon == std::string::npos ? header.size() : colon;
    p.nodes.push_back(header.substr(at, end - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return p;
}

// The header names exactly the keywords of `pattern`, e.g. "MEASure:VOLTage:[DC]"
// (a last keyword in brackets may be left out).
bool Is(const Parsed& p, const std::string& pattern) {
  std::vector<std::string> k;
  std::size_t at = 0;
  for (;;) {
    const std::size_t colon = pattern.find(':', at);
    k.push_back(pattern.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  // For "MEASure:VOLTage:[DC]" the brackets are stripped and the match is tried with three nodes,
  // then with two. The node count must agree exactly, which keeps "VOLTage" from also taking
  // "VOLT:PROT".
  const bool optionalLast = k.back().front() == '[';
  if (optionalLast) k.back() = k.back().substr(1, k.back().size() - 2);
  auto matches = [&](std::size_t n) {
    if (p.nodes.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (!KeywordMatches(p.nodes[i], k[i])) return false;
    return true;
  };
  return matches(k.size()) || (optionalLast && matches(k.size() - 1));
}

// The whole text must be a finite number: "5V", "inf" and an overflowing "1e999" all fail and
// leave *out untouched.
bool Number(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool Switch(const std::string& s, bool* out) {
  const std::string u = Upper(s);
  if (u == "ON" || u == "1") return *out = true, true;
  if (u == "OFF" || u == "0") return *out = false, true;
  return false;
}

std::string Fixed3(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

}  // namespace

// The leading capitals of the keyword form its short form. "VOLTage" accepts VOLT and VOLTAGE in
// any case, but nothing between, such as VOLTA. The asterisk counts as a capital so that "*IDN"
// works.
bool KeywordMatches(const std::string& token, const std::string& keyword) {
  std::string shortForm;
  for (char c : keyword)
    if (std::isupper(static_cast<unsigned char>(c)) || c == '*') shortForm += c;
    else break;
  const std::string t = Upper(token);
  return t == shortForm || t == Upper(keyword);
}

SupplyModel::SupplyModel(Ratings ratings, double loadOhms) : ratings_(ratings), loadOhms_(loadOhms) {
  state_.current = state_.sinkCurrent = ratings_.current;
  state_.power = state_.sinkPower = ratings_.power;
}

std::string SupplyModel::Identity() { return "KV Lab,SCPI supply emulator,EMU-0001,1.0"; }

SupplyState SupplyModel::State() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_;
}

// Replaces the state without the remote-lock and rating checks that Handle applies to commands.
void SupplyModel::SetState(const SupplyState& s) {
  std::lock_guard<std::mutex> lock(mu_);
  state_ = s;
}

void SupplyModel::SetLoad(double ohms) {
  std::lock_guard<std::mutex> lock(mu_);
  loadOhms_ = ohms;
}

std::vector<std::string> SupplyModel::Errors() const {
  std::lock_guard<std::mutex> lock(mu_);
  return errors_;
}

void SupplyModel::ClearErrors() {
  std::lock_guard<std::mutex> lock(mu_);
  errors_.clear();
}

// The caller must hold mu_.
void SupplyModel::Refuse(const std::string& line, const char* why) {
  errors_.push_back(line + ": " + why);
}

Measurement SupplyModel::Measure() const {
  std::lock_guard<std::mutex> lock(mu_);
  return MeasureLocked();
}

// The caller must hold mu_. Output takes precedence when both output and input are on; with both
// off the readings keep their initial values.
Measurement SupplyModel::MeasureLocked() const {
  Measurement m;
  const SupplyState& s = state_;
  if (s.output) {
    double v = s.voltage;
    // A protection of 0 means no limit. A higher setting caps the voltage and does not switch the
    // output off.
    if (s.protection > 0.0) v = std::min(v, s.protection);
    if (loadOhms_ <= 0.0) {  // open terminals: voltage, no current
      m.voltage = v;
      return m;
    }
    double i = v / loadOhms_;
    if (i > s.current) {  // current limit: the voltage sags
      i = s.current;
      v = i * loadOhms_;
    }
    // Applied after the current limit, as it can only lower the current further. With 80 V on 1
    // ohm, 60 A and 1500 W, the current limit gives 60 V and 3600 W, and the power limit then
    // gives about 38.73 V and 38.73 A.
    if (v * i > s.power) {  // power limit on a resistance: P = V^2 / R
      v = std::sqrt(s.power * loadOhms_);
      i = v / loadOhms_;
    }
    m.voltage = v;
    m.current = i;
    m.power = v * i;
  } else if (s.input) {
    m.voltage = s.voltage;
    double i = s.sinkCurrent;
    // At 50 V, 60 A and 1500 W the power limit allows 30 A, reported as -30 A and -1500 W because
    // power flows in. Zero voltage is kept out of the division.
    if (m.voltage > 0.0) i = std::min(i, s.sinkPower / m.voltage);
    else i = 0.0;
    m.current = -i;
    m.power = -i * m.voltage;
  }
  return m;
}

// Looks at the first keyword alone, so an unknown query under MEAS counts too. It uses no model
// state and needs no lock.
bool SupplyModel::IsMeasurement(const std::string& line) {
  const Parsed p = Parse(line);
  return p.query && !p.nodes.empty() && KeywordMatches(p.nodes.front(), "MEASure");
}

// Holds the lock throughout, so a reading never mixes settings from before and after another
// client's command. Commands and refused lines both return no answer.
std::optional<std::string> SupplyModel::Handle(const std::string& line, bool unitAfterNumber) {
  const Parsed p = Parse(line);
  std::lock_guard<std::mutex> lock(mu_);
  if (p.query) {
    if (Is(p, "*IDN")) return Identity();
    const Measurement m = MeasureLocked();
    auto reading = [&](double v, const char* unit) {
      return Fixed3(v) + (unitAfterNumber ? std::string(" ") + unit : std::string());
    };
    if (Is(p, "MEASure:VOLTage:[DC]")) return reading(m.voltage, "V");
    if (Is(p, "MEASure:CURRent:[DC]")) return reading(m.current, "A");
    if (Is(p, "MEASure:POWer:[DC]")) return reading(m.power, "W");
    Refuse(line, "unknown query");
    return std::nullopt;
  }
  // Handled ahead of the remote checks, since otherwise the lock could never be switched on.
  if (Is(p, "SYSTem:LOCK")) {
    bool on = false;
    if (!Switch(p.parameter, &on)) Refuse(line, "expected ON or OFF");
    else state_.remote = on;
    return std::nullopt;
  }
  struct Setting {
    const char* header;
    double SupplyState::*field;
    double limit;
  };
  // Limits are inclusive. Protection may go 10 % above the voltage rating, so 88 V for an 80 V
  // supply.
  const Setting settings[] = {
      {"VOLTage", &SupplyState::voltage, ratings_.voltage},
      {"VOLTage:PROTection", &SupplyState::protection, ratings_.voltage * 1.1},
      {"CURRent", &SupplyState::current, ratings_.current},
      {"POWer", &SupplyState::power, ratings_.power},
      {"SINK:CURRent", &SupplyState::sinkCurrent, ratings_.current},
      {"SINK:POWer", &SupplyState::sinkPower, ratings_.power},
  };
  for (const Setting& s : settings) {
    if (!Is(p, s.header)) continue;
    double v = 0.0;
    // Remote lock is checked first, so without it even a malformed number is recorded as "not
    // under remote control".
    if (!state_.remote) Refuse(line, "not under remote control");
    else if (!Number(p.parameter, &v)) Refuse(line, "expected a number");
    else if (v < 0.0 || v > s.limit) Refuse(line, "outside the rating");
    else state_.*s.field = v;
    return std::nullopt;
  }
  const struct {
    const char* header;
    bool SupplyState::*field;
  } switches[] = {{"OUTPut", &SupplyState::output}, {"INPut", &SupplyState::input}};
  // The two switches are independent: turning one on does not turn the other off.
  for (const auto& s : switches) {
    if (!Is(p, s.header)) continue;
    bool on = false;
    if (!state_.remote) Refuse(line, "not under remote control");
    else if (!Switch(p.parameter, &on)) Refuse(line, "expected 1, 0, ON or OFF");
    else state_.*s.field = on;
    return std::nullopt;
  }
  Refuse(line, "unknown command");
  return std::nullopt;
}

}  // namespace scpiemu
