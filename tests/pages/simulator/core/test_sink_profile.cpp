// The current profile: the file rules, its worker played as a job on a
// virtual clock, stops (the job cancelled, forgotten or left) on the real
// clock, its reports on their way to the page, and runs through the device
// library against the rack emulator.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "emulators/rack/emulator.h"
#include <kvdevice.h>
#include "base/Finisher.h"
#include "pages/simulator/core/sink_profile.h"
#include "tests/pages/common/core/page_loop.h"

namespace {

using kvprofile::ParsedProfile;
using kvprofile::ProfileEvent;
using kvprofile::ProfileRow;
using Kind = kvprofile::ProfileEvent::Kind;

std::string RowsText(const std::vector<ProfileRow>& rows) {
  std::string s;
  for (const ProfileRow& r : rows) s += "(" + std::to_string(r.dueMs) + "," + std::to_string(r.current) + ")";
  return s;
}

TEST(ProfileFile, Rules) {
  struct Case {
    const char* name;
    std::string text;
    std::string rows;  // (dueMs,current in 0.1 mA)...
    int notes;
  };
  const Case cases[] = {
      {"header only", "time,current\n", "", 0},
      {"header skipped", "time,current\n0,100\n10,100\n20,200\n", "(0,1000)(10000,1000)(20000,2000)", 0},
      {"blank line ends the file", "h\n0,1\n\n5,2\n", "(0,10)", 1},
      {"blank line at the end", "h\n0,1\n\n\n", "(0,10)", 0},
      {"whitespace-only line is blank", "h\n0,1\n \t\n5,2\n", "(0,10)", 1},
      {"fewer fields skipped", "h\n0\n5,2\n", "(5000,20)", 1},
      {"empty time ends reading", "h\n0,1\n,5\n7,3\n", "(0,10)", 1},
      {"empty current ends reading", "h\n0,1\n5,\n7,3\n", "(0,10)", 1},
      {"12.79 truncates to 127", "h\n0,12.79\n1,12.7\n", "(0,127)(1000,127)", 0},
      {"bad rows skipped", "h\nx,5\n3,abc\n4,1\n1.5,2\n", "(4000,10)", 3},
      {"decreasing times kept in order", "h\n10,1\n5,2\n", "(10000,10)(5000,20)", 0},
      {"6553.5 refused", "h\n0,6553.5\n1,2\n", "(1000,20)", 1},
      {"-0.1 refused", "h\n0,-0.1\n", "", 1},
      {"3500.1 refused, 3500 kept", "h\n0,3500.1\n1,3500\n2,3500.05\n", "(1000,35000)", 2},
      {"zero of any sign", "h\n0,0\n1,-0\n2,0.0\n", "(0,0)(1000,0)(2000,0)", 0},
      {"crlf and cr line ends", "h\r\n0,1\r\n2,3\r4,5", "(0,10)(2000,30)(4000,50)", 0},
      {"fields trimmed, extra fields ignored", "h\n 3 , 4.5 ,x,y\n", "(3000,45)", 0},
      {"negative and large times", "h\n-1,5\n2147483647,1\n2147483648,1\n", "(-1000,50)(2147483647000,10)", 1},
      {"exponent and bare fraction", "h\n0,1e3\n1,.5\n2,3.5e-1\n", "(0,10000)(1000,5)(2000,3)", 0},
      {"signs", "h\n+1,+2\n", "(1000,20)", 0},
  };
  for (const Case& c : cases) {
    const ParsedProfile p = kvprofile::ParseProfile(c.text);
    EXPECT_EQ(RowsText(p.rows), c.rows) << c.name;
    EXPECT_EQ(static_cast<int>(p.notes.size()), c.notes) << c.name;
  }
}

TEST(ProfileFile, NotesNameTheLineAndWhy) {
  const ParsedProfile p = kvprofile::ParseProfile("h\n0,1\nabc,2\n3,9000\n4\n");
  ASSERT_EQ(p.notes.size(), 3u);
  EXPECT_EQ(p.notes[0], "曲线文件第3行时间不是整数秒，已跳过：abc,2");
  EXPECT_EQ(p.notes[1], "曲线文件第4行电流超出0-3500mA，已跳过：3,9000");
  EXPECT_EQ(p.notes[2], "曲线文件第5行字段不足，已跳过：4");
}

TEST(ProfileFile, ElapsedText) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "CC电流配置耗时 0天 （hh:mm:ss.zzz） 00:00:00.000"},
      {20012, "CC电流配置耗时 0天 （hh:mm:ss.zzz） 00:00:20.012"},
      {86399999, "CC电流配置耗时 0天 （hh:mm:ss.zzz） 23:59:59.999"},
      {90000000, "CC电流配置耗时 1天 （hh:mm:ss.zzz） 01:00:00.000"},
      {2LL * 86400000 + 61001, "CC电流配置耗时 2天 （hh:mm:ss.zzz） 00:01:01.001"},
  };
  for (const auto& c : cases) EXPECT_EQ(kvprofile::ElapsedText(c.first), c.second) << c.first;
}

// ---- A run's events, collected from the job thread ---------------------------

class Events {
 public:
  kvprofile::EventSink Sink() {
    return [this](const ProfileEvent& e) {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back(e);
      cv_.notify_all();
    };
  }
  bool WaitFor(Kind kind, int count = 1, int ms = 10000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return CountLocked(kind) >= count; });
  }
  int Count(Kind kind) const {
    std::lock_guard<std::mutex> lock(mu_);
    return CountLocked(kind);
  }
  std::vector<std::string> Notes() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const ProfileEvent& e : events_)
      if (e.kind == Kind::kNote) out.push_back(e.text);
    return out;
  }
  std::vector<ProfileEvent> All() const {
    std::lock_guard<std::mutex> lock(mu_);
    return {events_.begin(), events_.end()};
  }

 private:
  int CountLocked(Kind kind) const {
    int n = 0;
    for (const ProfileEvent& e : events_) n += e.kind == kind;
    return n;
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ProfileEvent> events_;
};

// A clock that jumps to whatever time the worker waits for, while the job
// is wanted.
class VirtualClock : public kvprofile::ProfileClock {
 public:
  std::int64_t NowMs() override { return now_.load(); }
  bool WaitUntil(kvpage::Job& job, std::int64_t dueMs) override {
    if (job.Stale()) return false;
    if (now_.load() < dueMs) now_.store(dueMs);
    return true;
  }
  std::atomic<std::int64_t> now_{1000000};  // not 0: times are relative to the start
};

// Steps that write down what they were asked, at the clock's time relative
// to the run's start; a setting of a current in `refused` is not taken, and
// one of `held` waits until the test opens the gate.
class RecordingSteps : public kvprofile::ProfileSteps {
 public:
  RecordingSteps(kvprofile::ProfileClock& clock, std::int64_t start, std::set<int> refused,
                 std::vector<std::string>* out, std::mutex* mu)
      : clock_(clock), start_(start), refused_(std::move(refused)), out_(out), mu_(mu) {}
  kvprofile::StepResult ApplyCurrent(std::uint16_t current, std::int64_t) override {
    Put("CC" + std::to_string(current));
    if (gate && held == current) {
      gate->reached.set_value();
      gate->opened.wait();
    }
    return Result(Kind::kSinkResult, !refused_.count(current));
  }
  kvprofile::StepResult Enable() override { return Put("enable"), Result(Kind::kEnableResult, true); }
  kvprofile::StepResult SwitchOn() override { return Put("on"), Result(Kind::kOnResult, true); }
  kvprofile::StepResult SwitchOff() override { return Put("off"), Result(Kind::kOffResult, true); }

  kvtest::Gate* gate = nullptr;
  int held = -1;

 private:
  static kvprofile::StepResult Result(Kind kind, bool ok) {
    kvprofile::StepResult r;
    r.report.kind = kind;
    r.ok = ok;
    return r;
  }
  void Put(const std::string& what) {
    std::lock_guard<std::mutex> lock(*mu_);
    out_->push_back(std::to_string(clock_.NowMs() - start_) + " " + what);
  }
  kvprofile::ProfileClock& clock_;
  std::int64_t start_;
  std::set<int> refused_;
  std::vector<std::string>* out_;
  std::mutex* mu_;
};

std::vector<ProfileRow> Rows(std::initializer_list<std::pair<int, int>> secondsTenths) {
  std::vector<ProfileRow> rows;
  for (const auto& r : secondsTenths)
    rows.push_back(ProfileRow{static_cast<std::int64_t>(r.first) * 1000, static_cast<std::uint16_t>(r.second)});
  return rows;
}

kvprofile::ProfileSource FromRows(std::vector<ProfileRow> rows) {
  kvprofile::ProfileSource s;
  s.fromFile = false;
  s.rows = std::move(rows);
  return s;
}

// The steps and events of one run with recording steps.
struct Record {
  std::unique_ptr<RecordingSteps> Steps(kvprofile::ProfileClock& clock, std::set<int> refused = {}) {
    return std::make_unique<RecordingSteps>(clock, clock.NowMs(), std::move(refused), &steps, &mu);
  }
  // The steps without their times.
  std::vector<std::string> What() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::string> out;
    for (const std::string& s : steps) out.push_back(s.substr(s.find(' ') + 1));
    return out;
  }
  std::mutex mu;
  std::vector<std::string> steps;
  Events events;
};

// The page's side of a run: a job runner whose calls the test's thread runs
// (kvtest::PageLoop), the worker played as its job, and whether that job is
// over (its work returned, or it never ran). The test's thread is the
// page's: it cancels, forgets, leaves.
struct PageSide {
  // Plays the worker; `hold` goes with the work (as the held handle of the
  // connection does).
  std::uint64_t Play(kvprofile::ProfileClock& clock, kvprofile::ProfileSource source,
                     std::shared_ptr<kvprofile::ProfileSteps> steps, kvprofile::EventSink sink,
                     std::atomic<std::uint8_t>* stepFlag = nullptr, std::shared_ptr<void> hold = nullptr) {
    auto work = [&clock, source = std::move(source), steps = std::move(steps), sink = std::move(sink), stepFlag,
                 hold = std::move(hold), token = Token()](kvpage::Job& job) {
      kvprofile::SinkCcProfileWorker(job, clock, source, *steps, sink, stepFlag);
    };
    return runner->Run(std::move(work), [this] { shown = true; });
  }
  // Goes with the job: set when its work has returned or was dropped.
  std::shared_ptr<void> Token() {
    return std::shared_ptr<void>(nullptr, [over = over_](void*) { over->set_value(); });
  }
  bool Over(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return over.wait_for(limit) == std::future_status::ready;
  }
  // The job thread has ended: what the job held has gone.
  void Finish() {
    runner->Leave();
    kvpage::FinishAll();
  }
  kvtest::PageLoop loop;
  std::unique_ptr<kvpage::JobRunner> runner =
      std::make_unique<kvpage::JobRunner>([this](kvpage::JobRunner::Call c) { loop.Post(std::move(c)); });
  std::shared_ptr<std::promise<void>> over_ = std::make_shared<std::promise<void>>();
  std::shared_future<void> over = over_->get_future().share();
  bool shown = false;  // the job's end reached the page
};

TEST(ProfilePlayback, RowsToStepsOnVirtualTime) {
  struct Case {
    const char* name;
    std::vector<ProfileRow> rows;
    std::set<int> refused;
    std::vector<std::string> steps;  // "ms-since-start what"
    const char* elapsed;
  };
  const Case cases[] = {
      {"same current sends nothing",
       Rows({{0, 1000}, {10, 1000}, {20, 2000}}),
       {},
       {"0 CC1000", "0 enable", "0 on", "20000 CC2000", "20000 off"},
       "00:00:20.000"},
      {"first current 0 is no step",
       Rows({{0, 0}, {5, 500}, {6, 0}}),
       {},
       {"5000 CC500", "5000 enable", "5000 on", "6000 CC0", "6000 off"},
       "00:00:06.000"},
      {"decreasing times play at once",
       Rows({{10, 100}, {5, 200}, {0, 300}}),
       {},
       {"10000 CC100", "10000 enable", "10000 on", "10000 CC200", "10000 CC300", "10000 off"},
       "00:00:10.000"},
      {"refused first setting switches nothing on",
       Rows({{0, 100}, {1, 200}, {2, 300}}),
       {100},
       {"0 CC100", "1000 CC200", "1000 enable", "1000 on", "2000 CC300", "2000 off"},
       "00:00:02.000"},
      {"every setting refused", Rows({{0, 100}, {1, 200}}), {100, 200}, {"0 CC100", "1000 CC200", "1000 off"},
       "00:00:01.000"},
      {"no rows", {}, {}, {"0 off"}, "00:00:00.000"},
      {"negative time is due at once", Rows({{-5, 100}}), {}, {"0 CC100", "0 enable", "0 on", "0 off"},
       "00:00:00.000"},
      {"25 hours", Rows({{90000, 100}}), {}, {"90000000 CC100", "90000000 enable", "90000000 on", "90000000 off"},
       "1天 （hh:mm:ss.zzz） 01:00:00.000"},
  };
  for (const Case& c : cases) {
    VirtualClock clock;
    const std::int64_t start = clock.NowMs();
    Record rec;
    Events& events = rec.events;
    std::atomic<std::uint8_t> stepFlag{0};
    PageSide page;
    page.Play(clock, FromRows(c.rows), rec.Steps(clock, c.refused), events.Sink(), &stepFlag);
    ASSERT_TRUE(page.loop.RunUntil([&] { return page.shown; })) << c.name;
    EXPECT_EQ(rec.steps, c.steps) << c.name;
    const std::vector<std::string> notes = events.Notes();
    ASSERT_FALSE(notes.empty()) << c.name;
    EXPECT_NE(notes.back().find(c.elapsed), std::string::npos) << c.name << ": " << notes.back();
    // The first-step event follows the one switching on.
    int ons = 0;
    for (const std::string& s : c.steps) ons += s.size() > 3 && s.compare(s.size() - 3, 3, " on") == 0;
    EXPECT_EQ(events.Count(Kind::kFirstStep), ons) << c.name;
    EXPECT_EQ(stepFlag.load(), 0) << c.name;
    // A profile that ends by itself pauses 300 ms after the elapsed time.
    const std::int64_t lastStep = std::stoll(c.steps.back());
    EXPECT_EQ(clock.NowMs() - start, lastStep + 300) << c.name;
    // The Off's result, then the elapsed time, end the run's reports.
    const std::vector<ProfileEvent> all = events.All();
    ASSERT_GE(all.size(), 2u) << c.name;
    EXPECT_EQ(all[all.size() - 2].kind, Kind::kOffResult) << c.name;
    EXPECT_EQ(all.back().kind, Kind::kNote) << c.name;
  }
}

// Runs a file through recording steps on a virtual clock.
void PlayFile(const std::string& path, Record& rec) {
  VirtualClock clock;
  PageSide page;
  kvprofile::ProfileSource source;
  source.path = path;
  page.Play(clock, source, rec.Steps(clock), rec.events.Sink());
  ASSERT_TRUE(page.loop.RunUntil([&] { return page.shown; }));
}

TEST(ProfilePlayback, AFileThatCannotBeReadSendsNothing) {
  Record rec;
  PlayFile("/nonexistent/profile.csv", rec);
  EXPECT_TRUE(rec.steps.empty());
  ASSERT_EQ(rec.events.Notes().size(), 1u);
  EXPECT_NE(rec.events.Notes()[0].find("/nonexistent/profile.csv"), std::string::npos);
}

TEST(ProfilePlayback, AFileIsReadWithItsNotesAndRowCount) {
  const std::string path = ::testing::TempDir() + "kv_profile_read_" + std::to_string(::getpid()) + ".csv";
  { std::ofstream(path) << "time,current\r\n0,10\r\nbad\r\n1,20\r\n"; }
  Record rec;
  PlayFile(path, rec);
  std::remove(path.c_str());
  EXPECT_EQ(rec.steps, (std::vector<std::string>{"0 CC100", "0 enable", "0 on", "1000 CC200", "1000 off"}));
  const std::vector<std::string> notes = rec.events.Notes();
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], "曲线文件第3行字段不足，已跳过：bad");
  EXPECT_EQ(notes[1], "CC电流配置文件共2行可用数据");
}

// ---- Stops on the real clock: the job's pause cut short ------------------------

// What cuts a run short, as the page does it: its operation cancelled (停止),
// its era forgotten (a disconnect), the page gone. Each ends the wait for the
// next row at once; the Off still goes out, then the elapsed time, and what
// the work holds (the connection's held handle) goes after them.
TEST(ProfileStop, AnythingThatCutsTheJobShortSwitchesOffAtOnce) {
  enum Cut { kCancel, kForget, kLeave };
  for (const Cut cut : {kCancel, kForget, kLeave}) {
    SCOPED_TRACE(cut);
    kvprofile::SteadyProfileClock clock;
    Record rec;
    PageSide page;
    auto released = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<void> held(nullptr, [released, &rec](void*) {
      std::lock_guard<std::mutex> lock(rec.mu);
      rec.steps.push_back("- released");
      released->store(true);
    });
    // The second row is an hour away: only a cut can end this run.
    const std::uint64_t id =
        page.Play(clock, FromRows(Rows({{0, 100}, {3600, 200}})), rec.Steps(clock), rec.events.Sink(), nullptr,
                  std::move(held));
    ASSERT_TRUE(rec.events.WaitFor(Kind::kFirstStep));
    EXPECT_FALSE(page.Over(std::chrono::milliseconds(0)));
    const auto t0 = std::chrono::steady_clock::now();
    switch (cut) {
      case kCancel: page.runner->Cancel(id); break;
      case kForget: page.runner->Forget(); break;
      case kLeave: page.runner->Leave(); break;
    }
    ASSERT_TRUE(page.Over());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    page.Finish();
    EXPECT_TRUE(released->load());
    EXPECT_EQ(rec.What(), (std::vector<std::string>{"CC100", "enable", "on", "off", "released"}));
    const std::vector<std::string> notes = rec.events.Notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.back().find("CC电流配置耗时 0天"), std::string::npos) << notes.back();
    page.loop.RunQueued();
    EXPECT_FALSE(page.shown) << "the end of a job that was cut short reached the page";
  }
}

TEST(ProfileStop, StopBeforeTheFirstStepSendsOnlyOff) {
  kvprofile::SteadyProfileClock clock;
  Record rec;
  PageSide page;
  const std::uint64_t id = page.Play(clock, FromRows(Rows({{3600, 100}})), rec.Steps(clock), rec.events.Sink());
  page.runner->Cancel(id);
  ASSERT_TRUE(page.Over());
  // Cancelled before it began, the job does not run at all; else it sends
  // only the Off.
  const std::vector<std::string> sent = rec.What();
  EXPECT_TRUE(sent.empty() || sent == std::vector<std::string>{"off"}) << sent.size();
  EXPECT_EQ(rec.events.Count(Kind::kFirstStep), 0);
}

// A stop while a step's setting is under way: its Enable and On do not go
// out; the Off follows the setting.
TEST(ProfileStop, AStopDuringAStepGoesStraightToTheOff) {
  kvprofile::SteadyProfileClock clock;
  Record rec;
  PageSide page;
  kvtest::Gate gate;
  std::shared_ptr<RecordingSteps> steps = rec.Steps(clock);
  steps->gate = &gate;
  steps->held = 100;
  std::atomic<std::uint8_t> stepFlag{0};
  const std::uint64_t id =
      page.Play(clock, FromRows(Rows({{0, 100}, {3600, 200}})), steps, rec.events.Sink(), &stepFlag);
  gate.reached.get_future().wait();
  EXPECT_EQ(stepFlag.load(), 1) << "the flag is up while the step is sent";
  page.runner->Cancel(id);
  gate.open.set_value();
  ASSERT_TRUE(page.Over());
  EXPECT_EQ(rec.What(), (std::vector<std::string>{"CC100", "off"}));
  EXPECT_EQ(stepFlag.load(), 0);
  EXPECT_EQ(rec.events.Count(Kind::kFirstStep), 0);
}

// ---- The reports on their way to the page --------------------------------------

// The page shows what each ring brings; a stop cancels the run and drops the
// rings on their way, and the run's end takes what they announced: together
// every report, in order, once.
TEST(ProfileReportsToThePage, AStopLosesNoReport) {
  kvprofile::SteadyProfileClock clock;
  Record rec;
  PageSide page;
  kvtest::Gate gate;
  std::shared_ptr<RecordingSteps> steps = rec.Steps(clock);
  steps->gate = &gate;
  steps->held = 200;
  auto reports = std::make_shared<kvprofile::ProfileReports>();
  std::vector<ProfileEvent> shown;
  const std::uint64_t id = page.runner->Run(
      [&clock, &rec, reports, steps, token = page.Token()](kvpage::Job& job) {
        // To the page, and to the test, which waits on the job's progress.
        const kvprofile::EventSink toPage = kvprofile::ProfileReports::On(job, reports);
        const kvprofile::EventSink seen = rec.events.Sink();
        kvprofile::SinkCcProfileWorker(job, clock, FromRows(Rows({{0, 100}, {0, 200}, {3600, 300}})), *steps,
                                       [&](const ProfileEvent& e) {
                                         toPage(e);
                                         seen(e);
                                       });
      },
      [&page] { page.shown = true; },
      [&](kvprofile::ProfileReports::Ring) {
        for (const ProfileEvent& e : reports->Take()) shown.push_back(e);
      });
  // The first step's four reports: the first ring shows them all.
  gate.reached.get_future().wait();
  ASSERT_TRUE(page.loop.RunUntil([&] { return !shown.empty(); }));
  ASSERT_EQ(shown.size(), 4u);
  // The second step's report, its ring on its way when the stop comes.
  gate.open.set_value();
  ASSERT_TRUE(rec.events.WaitFor(Kind::kSinkResult, 2));
  page.runner->Cancel(id);
  ASSERT_TRUE(page.Over());
  page.loop.RunQueued();
  EXPECT_EQ(shown.size(), 4u) << "a ring of a cancelled run was shown";
  for (const ProfileEvent& e : reports->Take()) shown.push_back(e);
  std::vector<Kind> kinds;
  for (const ProfileEvent& e : shown) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kSinkResult, Kind::kEnableResult, Kind::kOnResult, Kind::kFirstStep,
                                      Kind::kSinkResult, Kind::kOffResult, Kind::kNote}));
  EXPECT_EQ(rec.What(), (std::vector<std::string>{"CC100", "enable", "on", "CC200", "off"}));
  EXPECT_FALSE(page.shown);
}

// ---- Through the library, against the rack emulator --------------------------

using Bytes = std::vector<std::uint8_t>;

// What a power-card frame asked for: "CC<value>" for a Sink CC setting (other
// modes by number), "enable"/"disable", "on"/"off"; the selection of slots
// and channels is checked apart.
std::string Describe(const Bytes& f) {
  if (f.size() < 5) return "short";
  const std::uint8_t* p = f.data() + 4;
  switch (f[1]) {
    case 0x0C:
      if (p[9] == 2) return "CC" + std::to_string(p[10 + 2 * 2] | p[11 + 2 * 2] << 8);
      return "mode" + std::to_string(p[9]);
    case 0x0F:
    case 0x0A: {
      int field = 0;
      for (int i = 0; i < 8 && !field; ++i) field = (p[i] & 0x03) ? (p[i] & 0x03) : (p[i] >> 2 & 0x03);
      if (f[1] == 0x0F) return field == 1 ? "enable" : field == 2 ? "disable" : "enable?";
      return field == 1 ? "on" : field == 2 ? "off" : "onoff?";
    }
    default:
      return "cmd" + std::to_string(f[1]);
  }
}

class ProfileOnRack : public ::testing::Test {
 protected:
  void SetUp() override {
    rackemu::Options o;
    o.cardTypes = {3, 8, 0, 0, 0, 0, 0, 0};
    emu = std::make_unique<rackemu::RackEmulator>(o);
    std::string error;
    ASSERT_TRUE(emu->Start(&error)) << error;
    handle = Connect2Server("127.0.0.1", emu->Port());
    ASSERT_NE(handle, 0u);
    emu->ClearReceived();
  }
  void TearDown() override {
    page.Finish();
    if (handle) CloseSocket(handle);
    emu->Stop();
  }
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    for (const Bytes& f : emu->Received()) out.push_back(Describe(f));
    return out;
  }
  // Plays rows on channel A of slots 1 and 2.
  std::uint64_t Start(std::vector<ProfileRow> rows) {
    return page.Play(clock, FromRows(std::move(rows)),
                     std::make_shared<kvprofile::LibraryProfileSteps>(kvpower::Selection{handle, 0x03, 0x01}),
                     events.Sink());
  }
  void PlayToEnd(std::vector<ProfileRow> rows) {
    Start(std::move(rows));
    ASSERT_TRUE(page.loop.RunUntil([&] { return page.shown; }));
  }
  std::unique_ptr<rackemu::RackEmulator> emu;
  unsigned int handle = 0;
  kvprofile::SteadyProfileClock clock;
  Events events;
  PageSide page;
};

TEST_F(ProfileOnRack, ARunSendsItsStepsAndSwitchesOff) {
  PlayToEnd(Rows({{0, 1000}, {1, 1000}, {1, 2500}}));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"CC1000", "enable", "on", "CC2500", "off"}));
  // Both slots' channel A took the last current and are off again.
  emu->model().With([](rackemu::RackModel& m) {
    for (int slot = 0; slot < 2; ++slot) {
      EXPECT_EQ(m.power.slots[slot][0].mode, 2);
      EXPECT_EQ(m.power.slots[slot][0].values[2], 2500);
      EXPECT_TRUE(m.power.slots[slot][0].enabled);
      EXPECT_FALSE(m.power.slots[slot][0].on);
      EXPECT_EQ(m.power.slots[slot][1].mode, 0) << "channel B was not selected";
    }
  });
  // The results reach the page in order, with the rack's per-channel bytes.
  std::vector<Kind> kinds;
  for (const ProfileEvent& e : events.All())
    if (e.kind != Kind::kNote) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kSinkResult, Kind::kEnableResult, Kind::kOnResult, Kind::kFirstStep,
                                      Kind::kSinkResult, Kind::kOffResult}));
  const ProfileEvent on = events.All()[2];
  EXPECT_EQ(on.code, 2);
  EXPECT_EQ(on.results.result[0], 0);
  EXPECT_EQ(on.results.result[2], 0);
  EXPECT_EQ(on.results.result[1], 0xFF);
}

TEST_F(ProfileOnRack, ARefusedFirstSettingNeitherEnablesNorSwitchesOn) {
  emu->model().With([](rackemu::RackModel& m) { m.power.modeResult = 6; });
  PlayToEnd(Rows({{0, 1000}}));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"CC1000", "off"}));
  EXPECT_EQ(events.Count(Kind::kFirstStep), 0);
}

TEST_F(ProfileOnRack, AZeroCurrentIsRefusedBeforeSending) {
  PlayToEnd(Rows({{0, 1000}, {0, 0}}));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"CC1000", "enable", "on", "off"}));
  EXPECT_EQ(events.Count(Kind::kStepRefused), 1);
}

TEST_F(ProfileOnRack, StopDuringALongWaitReachesIdleWithinTheBound) {
  const std::uint64_t id = Start(Rows({{0, 1000}, {3600, 2000}}));
  ASSERT_TRUE(events.WaitFor(Kind::kFirstStep));
  ASSERT_TRUE(emu->WaitForFrames(0x0A, 1, std::chrono::seconds(5)));
  const auto stopAt = std::chrono::steady_clock::now();
  page.runner->Cancel(id);
  ASSERT_TRUE(page.Over());
  const auto idleAt = std::chrono::steady_clock::now();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"CC1000", "enable", "on", "off"}));
  // The bound: 100 ms beside one Off round trip, taken as the slowest of a
  // few Off requests sent straight after.
  std::chrono::steady_clock::duration offTrip{};
  for (int i = 0; i < 3; ++i) {
    ChannelResults r;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_GE(kvpower::SendOnOff(kvpower::Selection{handle, 0x03, 0x01}, kvpower::kOff, &r), 0);
    offTrip = std::max(offTrip, std::chrono::steady_clock::now() - t0);
  }
  EXPECT_LE(idleAt - stopAt, std::chrono::milliseconds(100) + offTrip);
}

}  // namespace
