#include "sink_profile.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

namespace kvprofile {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Lines at "\n", "\r\n" or "\r".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(std::move(cur));
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = line.find(',', from);
    fields.push_back(Trimmed(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return fields;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer with an optional sign that fits 32 bits.
bool ParseSeconds(const std::string& s, std::int32_t* out) {
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return false;
  for (std::size_t j = i; j < s.size(); ++j)
    if (!IsDigit(s[j])) return false;
  long long v = 0;
  for (std::size_t j = i; j < s.size(); ++j) {
    v = v * 10 + (s[j] - '0');
    if (v > 2147483648LL) return false;
  }
  if (s[0] == '-') v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

// A decimal number: sign, digits with an optional point and fraction, an
// optional exponent. Gives its value and, when it lies in 0 .. kMaxMilliAmps,
// the value in 0.1 mA truncated from the decimal digits themselves (so 12.7
// gives 127 exactly, not 126 from a binary product).
enum class Current { kNotANumber, kOutOfRange, kOk };
Current ParseCurrent(const std::string& s, std::uint16_t* tenths) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string digits;
  int fractionDigits = 0;
  bool sawDigit = false, sawPoint = false;
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i])) {
      digits += s[i];
      sawDigit = true;
      if (sawPoint) ++fractionDigits;
    } else if (s[i] == '.' && !sawPoint) {
      sawPoint = true;
    } else {
      break;
    }
  }
  if (!sawDigit) return Current::kNotANumber;
  long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    if (i == s.size()) return Current::kNotANumber;
    for (; i < s.size() && IsDigit(s[i]); ++i)
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    if (expNegative) exponent = -exponent;
  }
  if (i != s.size()) return Current::kNotANumber;

  // The value decides the range; a zero of any sign is in it.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    *tenths = 0;
    return Current::kOk;
  }
  if (negative) return Current::kOutOfRange;
  digits.erase(0, first);
  // value = digits * 10^scale; tenths = floor(digits * 10^(scale + 1)).
  const long scale = exponent - fractionDigits;
  const long intDigits = static_cast<long>(digits.size()) + scale;  // digits before the point
  if (intDigits > 4) return Current::kOutOfRange;                 // 10000 mA or more
  const long shift = scale + 1;
  unsigned long t = 0;
  if (shift >= 0) {
    for (char c : digits) t = t * 10 + static_cast<unsigned long>(c - '0');
    for (long k = 0; k < shift; ++k) t *= 10;
  } else if (static_cast<long>(digits.size()) + shift > 0) {
    const std::size_t keep = digits.size() - static_cast<std::size_t>(-shift);
    for (std::size_t k = 0; k < keep; ++k) t = t * 10 + static_cast<unsigned long>(digits[k] - '0');
  }
  // Whether anything below 0.1 mA was cut off: 3500.05 mA is above the bound.
  bool restNonZero = false;
  if (shift < 0) {
    const long keep = static_cast<long>(digits.size()) + shift;
    restNonZero = keep < 0 || digits.find_first_not_of('0', static_cast<std::size_t>(keep)) != std::string::npos;
  }
  const unsigned long limit = static_cast<unsigned long>(kMaxMilliAmps) * 10;
  if (t > limit || (t == limit && restNonZero)) return Current::kOutOfRange;
  *tenths = static_cast<std::uint16_t>(t);
  return Current::kOk;
}

std::string Format(const char* fmt, int line, const std::string& text) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, line);
  return buf + text;
}

}  // namespace

ParsedProfile ParseProfile(const std::string& text) {
  ParsedProfile out;
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const int lineNo = static_cast<int>(n + 1);
    const std::string line = Trimmed(lines[n]);
    if (line.empty()) {
      for (std::size_t k = n + 1; k < lines.size(); ++k) {
        if (!Trimmed(lines[k]).empty()) {
          out.notes.push_back(Format("曲线文件第%d行为空行，其后的行未读取", lineNo, ""));
          break;
        }
      }
      break;
    }
    const std::vector<std::string> f = Fields(line);
    if (f.size() < 2) {
      out.notes.push_back(Format("曲线文件第%d行字段不足，已跳过：", lineNo, line));
      continue;
    }
    if (f[0].empty() || f[1].empty()) {
      out.notes.push_back(Format("曲线文件第%d行有空字段，其后的行未读取：", lineNo, line));
      break;
    }
    std::int32_t seconds = 0;
    if (!ParseSeconds(f[0], &seconds)) {
      out.notes.push_back(Format("曲线文件第%d行时间不是整数秒，已跳过：", lineNo, line));
      continue;
    }
    std::uint16_t tenths = 0;
    switch (ParseCurrent(f[1], &tenths)) {
      case Current::kNotANumber:
        out.notes.push_back(Format("曲线文件第%d行电流不是数字，已跳过：", lineNo, line));
        continue;
      case Current::kOutOfRange:
        out.notes.push_back(Format("曲线文件第%d行电流超出0-3500mA，已跳过：", lineNo, line));
        continue;
      case Current::kOk:
        break;
    }
    out.rows.push_back(ProfileRow{static_cast<std::int64_t>(seconds) * 1000, tenths});
  }
  return out;
}

bool ReadProfileFile(const std::string& path, ParsedProfile* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) return false;
  *out = ParseProfile(all.str());
  return true;
}

std::string ElapsedText(std::int64_t elapsedMs) {
  if (elapsedMs < 0) elapsedMs = 0;
  const std::int64_t day = 86400000;
  const std::int64_t days = elapsedMs / day;
  const std::int64_t rest = elapsedMs % day;
  char buf[160];
  std::snprintf(buf, sizeof buf, "CC电流配置耗时 %lld天 （hh:mm:ss.zzz） %02d:%02d:%02d.%03d",
                static_cast<long long>(days), static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60),
                static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000));
  return buf;
}

std::int64_t SteadyProfileClock::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyProfileClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                   std::int64_t dueMs, const std::function<bool()>& stopped) {
  using namespace std::chrono;
  const steady_clock::time_point due{duration_cast<steady_clock::duration>(milliseconds(dueMs))};
  while (!stopped() && NowMs() < dueMs) cv.wait_until(lock, due);
}

// ---- Steps through the library ---------------------------------------------

LibraryProfileSteps::LibraryProfileSteps(kvpower::Selection to, std::uint64_t run, EventSink sink)
    : to_(to), run_(run), sink_(std::move(sink)) {}

void LibraryProfileSteps::Report(ProfileEvent::Kind kind, int code, const ChannelResults& results) {
  ProfileEvent e;
  e.kind = kind;
  e.run = run_;
  e.code = code;
  e.results = results;
  sink_(e);
}

bool LibraryProfileSteps::ApplyCurrent(std::uint16_t current, std::int64_t) {
  ChannelResults results;
  // The library refuses a current of 0 with a time-out code; the user is told
  // the setting is wrong instead.
  if (to_.Empty() || current == 0 || current > kvpower::kMaxSinkCurrent) {
    Report(ProfileEvent::Kind::kStepRefused, -4, results);
    return false;
  }
  const int code = kvpower::SendSink(to_, KV_MODE_CC, current, &results);
  Report(ProfileEvent::Kind::kSinkResult, code, results);
  return code >= 0 && kvpower::AllSelectedAccepted(results, to_.slotMask, to_.channelMask);
}

bool LibraryProfileSteps::Enable() {
  const int code = kvpower::SendEnableValue(to_, kvpower::kEnable);
  Report(ProfileEvent::Kind::kEnableResult, code, ChannelResults());
  return code >= 0;
}

bool LibraryProfileSteps::SwitchOn() {
  ChannelResults results;
  const int code = kvpower::SendOnOff(to_, kvpower::kOn, &results);
  Report(ProfileEvent::Kind::kOnResult, code, results);
  return code >= 0;
}

void LibraryProfileSteps::SwitchOff() {
  ChannelResults results;
  const int code = kvpower::SendOnOff(to_, kvpower::kOff, &results);
  Report(ProfileEvent::Kind::kOffResult, code, results);
}

// ---- The run ---------------------------------------------------------------

ProfileRunner::ProfileRunner(ProfileClock& clock) : clock_(clock) {}

ProfileRunner::~ProfileRunner() {
  RequestStop();
  Join();
}

bool ProfileRunner::Start(std::uint64_t run, ProfileSource source, std::unique_ptr<ProfileSteps> steps,
                          EventSink sink, std::atomic<std::uint8_t>* stepFlag) {
  if (thread_.joinable() || !steps || !sink) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (abandoned_) return false;
    stop_ = false;
    done_ = false;
    running_ = true;
  }
  steps_ = std::move(steps);
  ProfileSteps* s = steps_.get();
  thread_ = std::thread([this, run, source = std::move(source), s, sink = std::move(sink), stepFlag]() mutable {
    Body(run, std::move(source), *s, sink, stepFlag);
  });
  return true;
}

void ProfileRunner::RequestStop() {
  std::lock_guard<std::mutex> lock(mu_);
  stop_ = true;
  cv_.notify_all();
}

bool ProfileRunner::Done() const {
  std::lock_guard<std::mutex> lock(mu_);
  return done_;
}

void ProfileRunner::Join() {
  if (thread_.joinable()) thread_.join();
  steps_.reset();
}

void ProfileRunner::Abandon(std::function<void()> after) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    abandoned_ = true;
    stop_ = true;
    cv_.notify_all();
    if (running_) {
      afterAbandon_ = std::move(after);
      return;
    }
  }
  if (after) after();
}

void ProfileRunner::Body(std::uint64_t run, ProfileSource source, ProfileSteps& steps, const EventSink& sink,
                         std::atomic<std::uint8_t>* stepFlag) {
  auto note = [&](std::string text) {
    ProfileEvent e;
    e.kind = ProfileEvent::Kind::kNote;
    e.run = run;
    e.text = std::move(text);
    sink(e);
  };
  auto stopped = [this] { return StopRequested(); };

  ParsedProfile profile;
  bool loaded = true;
  if (source.fromFile) {
    loaded = ReadProfileFile(source.path, &profile);
    if (!loaded) {
      note("CC电流配置文件" + source.path + "打开失败，请检查文件路径和内容格式");
    } else {
      for (std::string& n : profile.notes) note(std::move(n));
      note("CC电流配置文件共" + std::to_string(profile.rows.size()) + "行可用数据");
    }
  } else {
    profile.rows = std::move(source.rows);
  }

  if (loaded) {
    const std::int64_t start = clock_.NowMs();
    std::uint16_t last = 0;
    bool first = true;
    bool byStop = false;
    for (const ProfileRow& row : profile.rows) {
      const std::int64_t due = start + row.dueMs;
      {
        std::unique_lock<std::mutex> lock(mu_);
        clock_.WaitUntil(lock, cv_, due, stopped);
        if (stop_) {
          byStop = true;
          break;
        }
      }
      if (row.current == last) continue;
      last = row.current;
      if (stepFlag) stepFlag->store(1);
      // Switching on follows only a setting that every channel took.
      if (steps.ApplyCurrent(row.current, due) && first) {
        steps.Enable();
        steps.SwitchOn();
        first = false;
        ProfileEvent e;
        e.kind = ProfileEvent::Kind::kFirstStep;
        e.run = run;
        sink(e);
      }
      if (stepFlag) stepFlag->store(0);
    }
    const std::int64_t elapsed = clock_.NowMs() - start;
    steps.SwitchOff();
    note(ElapsedText(elapsed));
    std::unique_lock<std::mutex> lock(mu_);
    byStop = byStop || stop_;
    // A profile that ended by itself gives the rack a moment before the card
    // status is read back; a stop does not wait.
    if (!byStop) clock_.WaitUntil(lock, cv_, clock_.NowMs() + 300, stopped);
  }
  std::function<void()> after;
  {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
    running_ = false;
    after = std::move(afterAbandon_);
  }
  if (after) after();
  ProfileEvent e;
  e.kind = ProfileEvent::Kind::kFinished;
  e.run = run;
  sink(e);
}

void PlayRun(kvpage::Job& job, ProfileRunner& runner, std::uint64_t run, ProfileSource source, kvpower::Selection to,
             std::atomic<std::uint8_t>* stepFlag) {
  const EventSink sink = [&job](const ProfileEvent& e) { job.Step(e); };
  if (runner.Start(run, std::move(source), std::make_unique<LibraryProfileSteps>(to, run, sink), sink, stepFlag))
    runner.Join();
}

}  // namespace kvprofile
