// The timed current profile of the Sink CC mode, free of Qt: the rules of
// the profile file, and SinkCcProfileWorker, the work of the page's profile
// operation, which plays the rows on the selected power channels. The page
// starts the operation with a snapshot of its form and shows the reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pages/common/core/JobRunner.h"
#include "pages/common/core/PowerRequests.h"

namespace kvprofile {

// Largest profile current in mA; larger ones would not fit the cards' range.
constexpr int kMaxMilliAmps = 3500;

struct ProfileRow {
  std::int64_t dueMs = 0;      // since the start of the run
  std::uint16_t current = 0;   // 0.1 mA
};

// A profile as read: the rows to play, and one log line per line that was
// skipped or that ended the reading early.
struct ParsedProfile {
  std::vector<ProfileRow> rows;
  std::vector<std::string> notes;  // UTF-8
};

// The file rules: line 1 is a header; each line is trimmed; a blank line ends
// the file; fields are split at ","; a line with fewer than two fields is
// skipped; an empty first or second field ends the reading; the time must be
// a whole number of seconds and the current a number in 0 .. 3500 mA, else
// the line is skipped; further fields are ignored. The current is kept in
// 0.1 mA, truncated (12.79 mA gives 127). Rows stay in file order.
ParsedProfile ParseProfile(const std::string& text);

// Reads and parses a file; false when it cannot be read.
bool ReadProfileFile(const std::string& path, ParsedProfile* out);

// "CC电流配置耗时 %1天 （hh:mm:ss.zzz） %2" for an elapsed time.
std::string ElapsedText(std::int64_t elapsedMs);

// What a run reports, in order.
struct ProfileEvent {
  enum class Kind {
    kNote,         // text: a log line as it stands
    kStepRefused,  // a current the cards cannot take; nothing was sent
    kSinkResult,   // code, results: the Sink CC setting of one step
    kEnableResult, // code
    kOnResult,     // code, results
    kOffResult,    // code, results
    kFirstStep,    // the first step set, enabled and switched on the channels
  };
  Kind kind = Kind::kNote;
  std::string text;
  int code = 0;
  ChannelResults results;
};
using EventSink = std::function<void(const ProfileEvent&)>;

// One request of a step: its report, and whether what follows it may go out
// (a setting every selected channel took; a switch the rack answered).
struct StepResult {
  ProfileEvent report;
  bool ok = false;
};

// What one step does on the rack. Called on the job thread only.
class ProfileSteps {
 public:
  virtual ~ProfileSteps() = default;
  // Sets the selected channels to `current` (0.1 mA), the step due at dueMs
  // on the run's clock.
  virtual StepResult ApplyCurrent(std::uint16_t current, std::int64_t dueMs) = 0;
  virtual StepResult Enable() = 0;
  virtual StepResult SwitchOn() = 0;
  virtual StepResult SwitchOff() = 0;
};

// The steps through the device library over a selection (its handle as the
// page's request holds it).
class LibraryProfileSteps : public ProfileSteps {
 public:
  explicit LibraryProfileSteps(kvpower::Selection to) : to_(to) {}
  StepResult ApplyCurrent(std::uint16_t current, std::int64_t dueMs) override;
  StepResult Enable() override;
  StepResult SwitchOn() override;
  StepResult SwitchOff() override;

 private:
  kvpower::Selection to_;
};

// The run's time: the monotonic clock, and the wait for a row's time, which
// is the job's pause (cut short when the operation is cancelled, the page
// forgets the connection or goes). Tests put a virtual clock in its place.
class ProfileClock {
 public:
  virtual ~ProfileClock() = default;
  virtual std::int64_t NowMs() = 0;
  // Waits on the job until NowMs() reaches dueMs; false when the wait was
  // cut short or the job is no longer wanted.
  virtual bool WaitUntil(kvpage::Job& job, std::int64_t dueMs) = 0;
};

// std::chrono::steady_clock and kvpage::Job::Pause: the whole milliseconds
// in one pause, the last fraction of one by looking again (a pause of 0), so
// that a step goes out neither before its time nor a millisecond after it.
class SteadyProfileClock : public ProfileClock {
 public:
  std::int64_t NowMs() override;
  bool WaitUntil(kvpage::Job& job, std::int64_t dueMs) override;
};

// Where a run's rows come from: a file read on the job thread, or rows
// given as they are.
struct ProfileSource {
  std::string path;
  bool fromFile = true;
  std::vector<ProfileRow> rows;
};

// Plays a profile on `job` (the work of the page's profile operation).
//
// Reads the file (its notes and the count of usable rows reported), then
// plays the rows in order: it waits for each row's time (clock.WaitUntil),
// skips a row whose current equals the previous step's, and applies the
// others. The first setting every selected channel takes also enables and
// switches on the channels, then kFirstStep follows. *stepFlag, when given,
// is 1 while a step is being sent. A wait cut short ends the rows; the
// requests of a step stop once the job is stale. After the rows, or once cut
// short, it switches the channels off and reports the elapsed time (also
// when the job went stale: the Off goes out on the handle the steps hold);
// a profile that ended by itself then pauses 300 ms before the card status
// is read back. A file that cannot be read sends nothing.
void SinkCcProfileWorker(kvpage::Job& job, ProfileClock& clock, const ProfileSource& source, ProfileSteps& steps,
                         const EventSink& report, std::atomic<std::uint8_t>* stepFlag = nullptr);

// A run's reports on their way to the page, in order. The worker adds each
// one and rings the page (job.Step); the page takes what has come at each
// ring and the rest when the run's end is shown. A stop cancels the run's
// operation and with it the rings still on their way: what they announced
// stays here, so the page shows every report of the run, the Off and the
// elapsed time after a stop among them.
class ProfileReports {
 public:
  // The sink for SinkCcProfileWorker on `job`: adds, then rings with Ring{}.
  struct Ring {};
  static EventSink On(kvpage::Job& job, std::shared_ptr<ProfileReports> reports);
  void Add(const ProfileEvent& e);
  // What has come since the last Take.
  std::vector<ProfileEvent> Take();

 private:
  std::mutex mu_;
  std::vector<ProfileEvent> events_;
};

}  // namespace kvprofile
