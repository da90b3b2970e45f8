/*
 * Plays a timed list of sink currents on the selected channels, then switches them off. The rows
 * come from the caller or from a comma-separated file, whose parser turns unusable lines into
 * notes. The worker waits for each row's due time on a ProfileClock and sends changed currents
 * through ProfileSteps; the first current that all channels accept is followed by Enable and On.
 * Events leave through an EventSink, and ProfileReports queues them under a mutex so that another
 * thread can collect them.
 */
#include "sink_profile.h"

#include "pages/simulator/core/power_work.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <utility>

namespace kvprofile {
namespace {

// A fixed ASCII set: unlike std::isspace it ignores the locale and accepts negative char values,
// as the bytes of UTF-8 text can be.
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
      // A moved-from string has an unspecified value, hence the clear before it is filled again.
      lines.push_back(std::move(cur));
      cur.clear();
      // Taking "\r\n" as two breaks would put an empty line after every row, and ParseProfile
      // stops at an empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  // Text that ends in a line break gets no extra empty line.
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

// A trailing comma yields an empty last field, so "5," gives "5" and "". Quotes have no special
// meaning.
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
    // Leaving here keeps a long digit string from overflowing v. The bound is one above the 32-bit
    // maximum so that -2147483648 still parses; the same digits without the minus fail the later
    // check.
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
// Works on the digit string and a power of ten, never on a binary fraction. "1.25e1" gives digits
// 125, two fraction digits and exponent 1, so scale is -1, shift is 0 and the result is 125
// tenths.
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
    // An exponent needs digits: "5e" and "5e+" are not numbers.
    if (i == s.size()) return Current::kNotANumber;
    // The exponent stops growing once it reaches 100000, so it cannot overflow; the digits after
    // that are still consumed.
    for (; i < s.size() && IsDigit(s[i]); ++i)
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    if (expNegative) exponent = -exponent;
  }
  if (i != s.size()) return Current::kNotANumber;

  // The value decides the range; a zero of any sign is in it.
  const std::size_t first = digits.find_first_not_of('0');
  // "-0" and "0e99" end here as plain zero, before sign and exponent can count against them.
  if (first == std::string::npos) {
    *tenths = 0;
    return Current::kOk;
  }
  if (negative) return Current::kOutOfRange;
  digits.erase(0, first);
  // value = digits * 10^scale; tenths = floor(digits * 10^(scale + 1)).
  const long scale = exponent - fractionDigits;
  // Leading zeros are gone, so more than four integer digits means at least 10000. Passing this
  // check also limits t to five digits, which keeps the arithmetic below from overflowing.
  const long intDigits = static_cast<long>(digits.size()) + scale;  // digits before the point
  if (intDigits > 4) return Current::kOutOfRange;                 // 10000 mA or more
  const long shift = scale + 1;
  unsigned long t = 0;
  if (shift >= 0) {
    for (char c : digits) t = t * 10 + static_cast<unsigned long>(c - '0');
    for (long k = 0; k < shift; ++k) t *= 10;
  } else if (static_cast<long>(digits.size()) + shift > 0) {
    // "12.345" has shift -2, so three of its five digits are kept and t is 123.
    const std::size_t keep = digits.size() - static_cast<std::size_t>(-shift);
    for (std::size_t k = 0; k < keep; ++k) t = t * 10 + static_cast<unsigned long>(digits[k] - '0');
  }
  // Whether anything below 0.1 mA was cut off: 3500.05 mA is above the bound.
  bool restNonZero = false;
  // "3500.05" keeps 35000 and cuts a 5, so it is refused at the limit, while "3500.00" cuts only a
  // zero and passes. A negative keep, as for "0.001", means that even the first non-zero digit
  // lies below the kept places.
  if (shift < 0) {
    const long keep = static_cast<long>(digits.size()) + shift;
    restNonZero = keep < 0 || digits.find_first_not_of('0', static_cast<std::size_t>(keep)) != std::string::npos;
  }
  const unsigned long limit = static_cast<unsigned long>(kMaxMilliAmps) * 10;
  if (t > limit || (t == limit && restNonZero)) return Current::kOutOfRange;
  *tenths = static_cast<std::uint16_t>(t);
  return Current::kOk;
}

// The format must take exactly one int, and its result is cut at 63 bytes. The line's own text is
// appended outside the buffer, so it may have any length.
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
      // Blank lines at the end of the file pass silently; the note is added only when text follows
      // the gap.
      for (std::size_t k = n + 1; k < lines.size(); ++k) {
        if (!Trimmed(lines[k]).empty()) {
          out.notes.push_back(Format("曲线文件第%d行为空行，其后的行未读取", lineNo, ""));
          break;
        }
      }
      break;
    }
    const std::vector<std::string> f = Fields(line);
    // Fields after the second are ignored.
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
    // The continue statements go on to the next line of the file; the break only leaves the switch
    // and lets the row be stored.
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
    // Widened before the multiplication, since 2147483647 seconds in milliseconds exceed 32 bits.
    // Rows keep the file's order, and a negative or earlier time is simply due at once.
    out.rows.push_back(ProfileRow{static_cast<std::int64_t>(seconds) * 1000, tenths});
  }
  return out;
}

bool ReadProfileFile(const std::string& path, ParsedProfile* out) {
  // Binary mode leaves the line ends as they are for Lines to split.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  // An empty file is not an error: the failed insertion marks the string stream, not the input,
  // and the profile comes out without rows.
  if (in.bad()) return false;
  *out = ParseProfile(all.str());
  return true;
}

// 90061001 ms gives one day and 01:01:01.001; a negative time counts as zero.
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

// A steady clock keeps the due times unaffected when the system time is changed. The value has no
// calendar meaning and fits only WaitUntil, which counts from the same epoch.
std::int64_t SteadyProfileClock::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SteadyProfileClock::WaitUntil(kvpage::Job& job, std::int64_t dueMs) {
  using namespace std::chrono;
  const steady_clock::time_point due{duration_cast<steady_clock::duration>(milliseconds(dueMs))};
  // The time left is measured anew after every pause, so an early wake-up only leads to another
  // pause.
  for (steady_clock::duration left = due - steady_clock::now(); left > steady_clock::duration::zero();
       left = due - steady_clock::now()) {
    // Under a millisecond this truncates to 0: Pause then serves as the stop check, and the thread
    // yields until the moment comes.
    const milliseconds whole = duration_cast<milliseconds>(left);
    if (!job.Pause(whole)) return false;
    if (whole.count() == 0) std::this_thread::yield();
  }
  // A due time already past skips the loop, so a stop has to be noticed here.
  return !job.Stale();
}

// ---- Steps through the library ---------------------------------------------

namespace {
StepResult Report(ProfileEvent::Kind kind, int code, const ChannelResults& results, bool ok) {
  StepResult r;
  r.report.kind = kind;
  r.report.code = code;
  r.report.results = results;
  r.ok = ok;
  return r;
}
}  // namespace

StepResult LibraryProfileSteps::ApplyCurrent(std::uint16_t current, std::int64_t) {
  // The library refuses a current of 0 with a time-out code; the user is told
  // the setting is wrong instead.
  if (to_.Empty() || current == 0 || current > kvpower::kMaxSinkCurrent)
    return Report(ProfileEvent::Kind::kStepRefused, -4, ChannelResults(), false);
  kvcontrol::ModeSetting s;
  s.kind = kvcontrol::ModeSetting::kSink;
  s.to = to_;
  s.sinkMode = KV_MODE_CC;
  s.sinkValue = current;
  // A result code of 0 or more is not enough for ok: one channel answering non-zero makes the step
  // fail, and PlayStep then leaves Enable and On to a later step.
  const kvcontrol::ChannelAnswer a = kvcontrol::ApplyPowerCardMode(s);
  return Report(ProfileEvent::Kind::kSinkResult, a.rc, a.results,
                a.rc >= 0 && kvpower::AllSelectedAccepted(a.results, to_.slotMask, to_.channelMask));
}

StepResult LibraryProfileSteps::Enable() {
  const int code = kvpower::SendEnableValue(to_, kvpower::kEnable);
  return Report(ProfileEvent::Kind::kEnableResult, code, ChannelResults(), code >= 0);
}

// Here ok depends on the request's code alone; the channels' answers travel in the report.
StepResult LibraryProfileSteps::SwitchOn() {
  ChannelResults results;
  const int code = kvpower::SendOnOff(to_, kvpower::kOn, &results);
  return Report(ProfileEvent::Kind::kOnResult, code, results, code >= 0);
}

StepResult LibraryProfileSteps::SwitchOff() {
  ChannelResults results;
  const int code = kvpower::SendOnOff(to_, kvpower::kOff, &results);
  return Report(ProfileEvent::Kind::kOffResult, code, results, code >= 0);
}

// ---- The run ---------------------------------------------------------------

namespace {
ProfileEvent Note(std::string text) {
  ProfileEvent e;
  e.kind = ProfileEvent::Kind::kNote;
  e.text = std::move(text);
  return e;
}

// One step: the setting, and after the first that every channel took, Enable
// and On. False when it was the first step and it switched the channels on.
bool PlayStep(kvpage::Job& job, ProfileSteps& steps, const ProfileRow& row, std::int64_t dueMs, bool first,
              const EventSink& report) {
  const StepResult set = steps.ApplyCurrent(row.current, dueMs);
  report(set.report);
  // Switching on follows only a setting that every channel took, and only
  // while the run is wanted: a stop goes straight to the Off.
  if (!set.ok || !first || job.Stale()) return first;
  // The outcomes of Enable and On are reported but not acted on. Once both were sent the first
  // step counts as done, so later rows only change the current.
  report(steps.Enable().report);
  if (job.Stale()) return first;
  report(steps.SwitchOn().report);
  ProfileEvent e;
  e.kind = ProfileEvent::Kind::kFirstStep;
  report(e);
  return false;
}
}  // namespace

// Runs the whole profile on the calling thread. Only a file that cannot be opened returns early;
// otherwise the Off is sent even after a stop or when no row was played.
void SinkCcProfileWorker(kvpage::Job& job, ProfileClock& clock, const ProfileSource& source, ProfileSteps& steps,
                         const EventSink& report, std::atomic<std::uint8_t>* stepFlag) {
  ParsedProfile profile;
  if (source.fromFile) {
    if (!ReadProfileFile(source.path, &profile))
      return report(Note("CC电流配置文件" + source.path + "打开失败，请检查文件路径和内容格式"));
    for (std::string& n : profile.notes) report(Note(std::move(n)));
    report(Note("CC电流配置文件共" + std::to_string(profile.rows.size()) + "行可用数据"));
  } else {
    profile.rows = source.rows;
  }

  // Taken after the file is read, so loading it does not use up the first row's time.
  const std::int64_t start = clock.NowMs();
  std::uint16_t last = 0;
  bool first = true;
  bool cut = false;
  for (const ProfileRow& row : profile.rows) {
    // Due times count from the common start, so a slow step does not push back the rows after it.
    const std::int64_t due = start + row.dueMs;
    // A row due at once is not played after a stop either.
    if (!clock.WaitUntil(job, due)) {
      cut = true;
      break;
    }
    // Currents 0, 500, 500, 0 lead to two settings, 500 and the last 0. The check comes after the
    // wait, so a repeated current still holds the run until its time and can delay the Off.
    if (row.current == last) continue;
    // Stored before the outcome is known: a refused current is not sent again by an equal row that
    // follows.
    last = row.current;
    // The flag, which may be null, is 1 only while a step's requests are under way, not during the
    // waits.
    if (stepFlag) stepFlag->store(1);
    first = PlayStep(job, steps, row, due, first, report);
    if (stepFlag) stepFlag->store(0);
  }
  // Measured before the Off, so the time that request takes is not counted.
  const std::int64_t elapsed = clock.NowMs() - start;
  report(steps.SwitchOff().report);
  report(Note(ElapsedText(elapsed)));
  // A profile that ended by itself gives the rack a moment before the card
  // status is read back; a stop does not wait.
  if (!cut && !job.Stale()) clock.WaitUntil(job, clock.NowMs() + 300);
}

// ---- Reports on their way to the page ----------------------------------------

EventSink ProfileReports::On(kvpage::Job& job, std::shared_ptr<ProfileReports> reports) {
  // The job is held by reference and must outlive the returned sink; the reports are kept alive by
  // the shared pointer.
  return [&job, reports = std::move(reports)](const ProfileEvent& e) {
    // The event is stored before the ring, so whoever answers the ring finds it there.
    reports->Add(e);
    job.Step(Ring{});
  };
}

void ProfileReports::Add(const ProfileEvent& e) {
  std::lock_guard<std::mutex> lock(mu_);
  events_.push_back(e);
}

// Empties the queue in one swap, keeping the lock short. One call can collect the events of
// several rings, so a later ring may find nothing.
std::vector<ProfileEvent> ProfileReports::Take() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<ProfileEvent> out;
  out.swap(events_);
  return out;
}

}  // namespace kvprofile
