// The timed current profile of the Sink CC mode, free of Qt: the rules of
// the profile file, and the worker that plays its rows on the selected power
// channels. The page takes a snapshot of its form, starts one run and turns
// the run's events into log lines and signals on the GUI thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Monotonic milliseconds. Tests put a virtual clock in its place.
class ProfileClock {
 public:
  virtual ~ProfileClock() = default;
  virtual std::int64_t NowMs() = 0;
  // Returns once NowMs() >= dueMs or stopped() holds. `lock` holds the mutex
  // that guards stopped(); cv is notified when it may have changed.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t dueMs,
                         const std::function<bool()>& stopped) = 0;
};

// std::chrono::steady_clock.
class SteadyProfileClock : public ProfileClock {
 public:
  std::int64_t NowMs() override;
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t dueMs,
                 const std::function<bool()>& stopped) override;
};

// What a run reports, in order, from its worker thread.
struct ProfileEvent {
  enum class Kind {
    kNote,         // text: a log line as it stands
    kStepRefused,  // a current the cards cannot take; nothing was sent
    kSinkResult,   // code, results: the Sink CC setting of one step
    kEnableResult, // code
    kOnResult,     // code, results
    kOffResult,    // code, results
    kFirstStep,    // the first step set, enabled and switched on the channels
    kFinished,     // the run's last event; no rack work follows
  };
  Kind kind = Kind::kNote;
  std::uint64_t run = 0;
  std::string text;
  int code = 0;
  ChannelResults results;
};
using EventSink = std::function<void(const ProfileEvent&)>;

// What one step does on the rack. Called on the worker thread only.
class ProfileSteps {
 public:
  virtual ~ProfileSteps() = default;
  // Sets the selected channels to `current` (0.1 mA), the step due at dueMs
  // on the run's clock; true when every selected channel took it.
  virtual bool ApplyCurrent(std::uint16_t current, std::int64_t dueMs) = 0;
  virtual bool Enable() = 0;
  virtual bool SwitchOn() = 0;
  virtual void SwitchOff() = 0;
};

// The steps through the device library, reporting each request's result.
class LibraryProfileSteps : public ProfileSteps {
 public:
  LibraryProfileSteps(kvpower::Selection to, std::uint64_t run, EventSink sink);
  bool ApplyCurrent(std::uint16_t current, std::int64_t dueMs) override;
  bool Enable() override;
  bool SwitchOn() override;
  void SwitchOff() override;

 private:
  void Report(ProfileEvent::Kind kind, int code, const ChannelResults& results);
  kvpower::Selection to_;
  std::uint64_t run_;
  EventSink sink_;
};

// Where a run's rows come from: a file read on the worker thread, or rows
// given as they are.
struct ProfileSource {
  std::string path;
  bool fromFile = true;
  std::vector<ProfileRow> rows;
};

// One run at a time on a thread of its own.
//
// The worker plays the rows in order: it waits for each row's time (woken at
// once by a stop), skips a row whose current equals the previous step's, and
// otherwise applies it. The first step whose setting every selected channel
// accepts also enables and switches on the channels. At the end (all rows
// played, or a stop) it switches the channels off, logs the elapsed time, and
// when the profile ended by itself pauses 300 ms before its kFinished event.
class ProfileRunner {
 public:
  explicit ProfileRunner(ProfileClock& clock);
  ~ProfileRunner();  // stops and joins a run
  ProfileRunner(const ProfileRunner&) = delete;
  ProfileRunner& operator=(const ProfileRunner&) = delete;

  // Starts run `run`; false (nothing started) while an earlier run has not
  // been joined. stepFlag, when given, is 1 while a step is being sent.
  bool Start(std::uint64_t run, ProfileSource source, std::unique_ptr<ProfileSteps> steps, EventSink sink,
             std::atomic<std::uint8_t>* stepFlag = nullptr);
  // From any thread; returns at once. The worker leaves its wait at once, or
  // after the request it is in, and still switches the channels off.
  void RequestStop();
  // A thread exists that has not been joined.
  bool Active() const { return thread_.joinable(); }
  // The run's rack work is over (its kFinished event is out or about to be).
  bool Done() const;
  // Waits for the thread. Short once Done().
  void Join();
  // The owner goes without waiting: the run stops, and `after` runs once its
  // rack work is over (the channels switched off) - on the worker thread, or
  // here at once when no run is under way. No run starts afterwards.
  void Abandon(std::function<void()> after);

 private:
  void Body(std::uint64_t run, ProfileSource source, ProfileSteps& steps, const EventSink& sink,
            std::atomic<std::uint8_t>* stepFlag);
  bool StopRequested() const { return stop_; }  // mu_ held

  ProfileClock& clock_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;  // mu_
  bool done_ = false;  // mu_
  bool running_ = false;    // mu_: started, its rack work not over
  bool abandoned_ = false;  // mu_
  std::function<void()> afterAbandon_;  // mu_
  std::unique_ptr<ProfileSteps> steps_;
  std::thread thread_;
};

// A page's job for one run: plays it on `runner` through the library over
// `to` and waits for its thread, the run's events handed to job.Step in
// order. Nothing is played when `runner` cannot start.
void PlayRun(kvpage::Job& job, ProfileRunner& runner, std::uint64_t run, ProfileSource source, kvpower::Selection to,
             std::atomic<std::uint8_t>* stepFlag);

}  // namespace kvprofile
