// The one way a page hands rack or supply work off its window. A JobRunner
// owns a job thread: Run(work, done) runs work there, in the order posted
// (work that asks several things may let what waits run between two of
// them: Job::RunWaiting), and done(result) back on the page's thread by a
// queued call. The page only starts work and shows what comes back:
//   - work must not touch the page or its widgets: it runs on the job
//     thread and may outlive the page; it takes copies of what it needs;
//   - done, and the step handler of work that reports as it goes, run on
//     the page's thread, and are also destroyed there;
//   - Forget() (a disconnect) drops the results and steps of everything
//     started before it, and what was queued does not run; for the work
//     under way it can say, once that work ended, whether anything of it
//     went out (its way to a peer tells it: NoteRequest);
//   - once the runner is gone nothing is delivered, and its thread is left
//     to end on its own (FinishAll waits for it), so the window never waits
//     for a rack that does not answer;
//   - a handle that work opened (Job::Keep) and the page never took
//     (Adopt) is closed when the page forgets or goes.
// What a person starts is an operation (Operation.h) over a runner; a
// poll's rounds run on one too. A worker that keeps a thread of its own
// runs its work as a Job of its RunFlag, so that it pauses the same way.
// No Qt here: the page's side says how a call reaches its thread.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pages/common/core/CancellableWait.h"
#include "pages/common/core/JobThread.h"

namespace kvpage {

class JobRunner;

// On the thread that runs a job's work: the work's way to a peer (a rack's
// handle, the supply's link) asked it something, and the request went out
// or not (a handle that reads 0, a link let go). A disconnect that finds
// the job under way learns from it whether any of the job went out
// (JobRunner::Forget). Nothing on a thread that runs no job.
void NoteRequest(bool wentOut);
// The request noted last went out by its handle, yet the library answered
// that it sent nothing (the connection closed meanwhile): it did not go out.
void NoteNotSent();

namespace detail {

// What the job thread shares with the page's side; it outlives both.
struct RunnerShared : std::enable_shared_from_this<RunnerShared> {
  using Call = std::function<void()>;
  std::mutex mu;  // held while a call is handed to the page's thread
  // Written under mu; read without it where a look may be late (a pause's).
  std::atomic<bool> gone{false};
  std::atomic<std::uint64_t> era{0};
  struct Kept {
    unsigned int handle;
    std::uint64_t job;
  };
  std::vector<Kept> kept;  // opened by work, not yet adopted
  CancellableWait wait;  // the jobs' pauses, woken by whatever makes them stale
  std::function<void(Call)> deliver;
  std::function<void(unsigned int)> close;
  JobRunner* runner = nullptr;  // valid on the page's thread while !gone

  bool LiveLocked(std::uint64_t e) const { return !gone && era == e; }
  void CloseKeptLocked();                   // every one
  void CloseKeptLocked(std::uint64_t job);  // that job's
  // A Forget's unsent() on the page's thread, unless the page went by then.
  void HandOnLocked(std::function<void()> unsent);
  int handing = 0;   // under mu: such calls to come (Watching)
  int watchedWork = 0;  // under mu: works a Forget watches that have not ended
};

// Whether a job's work asked a peer, and whether any of it went out.
struct Reach {
  std::atomic<bool> asked{false};
  std::atomic<int> out{0};  // requests that went out
  bool lastOut = false;     // the job's thread only: the last one noted went out
  // Under RunnerShared::mu: the work returned; what a Forget hands on if
  // nothing of it went out, and whether it counts in watchedWork.
  bool ended = false;
  std::function<void()> unsent;
  bool watched = false;
  // The work asked and none of its requests went out.
  bool NothingOut() const { return asked && out <= 0; }
};

// The argument type of a one-argument handler.
template <class F>
struct ArgOf : ArgOf<decltype(&F::operator())> {};
template <class C, class R, class A>
struct ArgOf<R (C::*)(A) const> {
  using type = std::decay_t<A>;
};
template <class C, class R, class A>
struct ArgOf<R (C::*)(A)> {
  using type = std::decay_t<A>;
};

}  // namespace detail

// What a piece of work may ask for while it runs on the job thread (or on
// a worker's own thread, under its RunFlag).
class Job {
 public:
  // Waits d; false at once (and early) when the job is stale (below): what
  // was to follow the pause is not wanted. The one cancellable wait of the
  // pages' work.
  bool Pause(std::chrono::milliseconds d);
  // The same, cut short also as soon as alsoCut() holds (looked at first
  // and whenever the pauses' waker is called after what it reads changed).
  bool Pause(std::chrono::milliseconds d, const std::function<bool()>& alsoCut);
  // Makes this job's pause under way look at what cuts it again; for what
  // changes an alsoCut from another thread. Outlives the job.
  std::function<void()> Waker() const;
  // The page went: nothing of this job reaches it any more.
  bool Stopping() const { return shared_ && shared_->gone; }
  // The page went, forgot this job's era, or cancelled this job; under a
  // RunFlag: the flag is off.
  bool Stale() const;
  // For work that asks a peer several things in a row (a poll's round),
  // between two of them, holding nothing that other work may need: the
  // work posted to this runner before now runs first, in its order (a
  // click made while the peer was being asked waits for that one question
  // only), and then this work goes on. Nothing under a RunFlag.
  void RunWaiting();
  // A handle this work opened: held for the page until it adopts it.
  // Closed at once (returning 0) when the page went or forgot meanwhile.
  unsigned int Keep(unsigned int handle);
  // Hands value to the step handler on the page's thread, in order with
  // the other steps and before the result (nothing under a RunFlag).
  template <class P>
  void Step(P value);

 private:
  friend class JobRunner;
  friend class RunFlag;
  Job(std::shared_ptr<detail::RunnerShared> shared, std::shared_ptr<CancellableWait> wait, std::uint64_t era,
      std::uint64_t id, std::shared_ptr<const std::atomic<bool>> cancelled, JobThread* thread = nullptr)
      : shared_(std::move(shared)),
        wait_(std::move(wait)),
        era_(era),
        id_(id),
        cancelled_(std::move(cancelled)),
        thread_(thread) {}
  void Deliver(std::function<void(JobRunner&)> call);

  std::shared_ptr<detail::RunnerShared> shared_;  // null under a RunFlag
  std::shared_ptr<CancellableWait> wait_;
  std::uint64_t era_, id_;
  std::shared_ptr<const std::atomic<bool>> cancelled_;
  JobThread* thread_;  // the thread this job runs on (null under a RunFlag)
};

// The run flag of a worker that keeps a thread of its own (the stress
// workers): its work runs as AsJob(), which pauses with the pages' one
// cancellable wait and is stale while the flag is off; a pause under way
// ends as the flag goes off.
class RunFlag {
 public:
  RunFlag();
  // From any thread.
  void Set(bool on);
  bool IsSet() const;
  Job AsJob() const;

 private:
  std::shared_ptr<std::atomic<bool>> off_;
  std::shared_ptr<CancellableWait> wait_;
};

class JobRunner {
 public:
  using Call = std::function<void()>;
  // deliver(call) must run call later on the page's thread (a queued call).
  // close(handle) closes what Job::Keep held and the page never adopted.
  explicit JobRunner(std::function<void(Call)> deliver, std::function<void(unsigned int)> close = {});
  // Leave().
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Runs work() or work(Job&) on the job thread, then done(result) on the
  // page's thread (done() for work that returns nothing). Returns the job's
  // number, for Cancel (0: the runner left).
  template <class Work, class Then>
  std::uint64_t Run(Work work, Then done) {
    return Post(std::move(work), std::move(done), nullptr);
  }
  // The same, with step(value) on the page's thread for each Job::Step.
  template <class Work, class Then, class StepHandler>
  std::uint64_t Run(Work work, Then done, StepHandler step) {
    using P = typename detail::ArgOf<StepHandler>::type;
    return Post(std::move(work), std::move(done),
                [step = std::move(step)](std::any& v) mutable { step(std::move(*std::any_cast<P>(&v))); });
  }
  // One job is not wanted any more: its result and steps are dropped, it
  // does not run if it has not begun, its pause is cut short, and what it
  // kept (or keeps later) and the page never adopted is closed; the other
  // jobs go on.
  void Cancel(std::uint64_t job);

  // A new era (a disconnect): results and steps of work started before are
  // dropped, queued work does not run, and kept handles not adopted are
  // closed. Returns the jobs that had not begun: decided under the lock
  // the job thread takes to begin one, so none of them ever runs and every
  // other one did begin. When `watch` had begun, unsent() runs on the
  // page's thread (a queued call, also when that work had already ended)
  // once its work has ended, if it asked a peer and nothing of it went out
  // (NoteRequest). Not after Leave().
  std::vector<std::uint64_t> Forget(std::uint64_t watch = 0, std::function<void()> unsent = {});
  // The page takes over a handle its work kept.
  void Adopt(unsigned int handle);
  // Nothing reaches the page any more; kept handles are closed; queued work
  // is dropped, a pause cut short, and the work under way ends on its own.
  void Leave();
  // Work whose result has not come back yet (this era).
  std::size_t Pending() const { return dones_.size(); }
  // A Forget's unsent() is on its way to the page.
  bool Watching() const;
  // The same, or a work a Forget watches has not ended yet (whether it will
  // say anything is known once it has).
  bool MayHandOn() const;
  // That job's result is still to come: it was neither shown, forgotten
  // nor cancelled.
  bool Awaits(std::uint64_t job) const { return job != 0 && dones_.count(job) != 0; }


 private:
  friend class Job;
  friend class JobRunnerTestPeer;  // sees when the work it left has ended
  using Handler = std::function<void(std::any&)>;
  struct Handlers {
    Handler done, step;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::shared_ptr<bool> began;  // under shared_->mu: the work has begun
    std::shared_ptr<detail::Reach> reach;
  };

  template <class Work, class Then>
  std::uint64_t Post(Work work, Then done, Handler step);
  void PostJob(std::uint64_t id, std::shared_ptr<const std::atomic<bool>> cancelled, std::shared_ptr<bool> began,
               std::shared_ptr<detail::Reach> reach, std::function<void(Job&, std::any&)> work);
  void Arrive(std::uint64_t id, std::any& result);
  void ArriveStep(std::uint64_t id, std::any& value);

  std::shared_ptr<detail::RunnerShared> shared_;
  std::shared_ptr<JobThread> thread_;
  std::uint64_t era_ = 0;  // the page's side's copy
  std::uint64_t nextId_ = 0;
  std::unordered_map<std::uint64_t, Handlers> dones_;
};

template <class P>
void Job::Step(P value) {
  std::any v(std::move(value));
  const std::uint64_t id = id_;
  Deliver([id, v = std::move(v)](JobRunner& r) mutable { r.ArriveStep(id, v); });
}

template <class Work, class Then>
std::uint64_t JobRunner::Post(Work work, Then done, Handler step) {
  constexpr bool kTakesJob = std::is_invocable_v<Work&, Job&>;
  using R = std::conditional_t<kTakesJob, std::invoke_result<Work&, Job&>, std::invoke_result<Work&>>;
  using Result = typename R::type;
  if (!thread_) return 0;  // left
  const std::uint64_t id = ++nextId_;
  Handlers h;
  h.step = std::move(step);
  h.cancelled = std::make_shared<std::atomic<bool>>(false);
  h.began = std::make_shared<bool>(false);
  h.reach = std::make_shared<detail::Reach>();
  std::shared_ptr<const std::atomic<bool>> cancelled = h.cancelled;
  std::shared_ptr<bool> began = h.began;
  std::shared_ptr<detail::Reach> reach = h.reach;
  if constexpr (std::is_void_v<Result>) {
    h.done = [done = std::move(done)](std::any&) mutable { done(); };
  } else {
    h.done = [done = std::move(done)](std::any& v) mutable { done(std::move(*std::any_cast<Result>(&v))); };
  }
  dones_.emplace(id, std::move(h));
  PostJob(id, std::move(cancelled), std::move(began), std::move(reach),
          [work = std::move(work)](Job& job, std::any& out) mutable {
    if constexpr (std::is_void_v<Result>) {
      if constexpr (kTakesJob) work(job);
      else work();
    } else {
      if constexpr (kTakesJob) out = work(job);
      else out = work();
    }
  });
  return id;
}

}  // namespace kvpage
