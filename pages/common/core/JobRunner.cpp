#include "JobRunner.h"

#include "base/Finisher.h"

namespace kvpage {

namespace {
// The reach of the job this thread runs (the innermost, for work run while
// another waits: Job::RunWaiting).
thread_local detail::Reach* tlsReach = nullptr;
}  // namespace

void NoteRequest(bool wentOut) {
  detail::Reach* const r = tlsReach;
  if (!r) return;
  r->asked = true;
  r->lastOut = wentOut;
  if (wentOut) ++r->out;
}

void NoteNotSent() {
  detail::Reach* const r = tlsReach;
  if (!r || !r->lastOut) return;
  r->lastOut = false;
  --r->out;
}

void detail::RunnerShared::HandOnLocked(std::function<void()> unsent) {
  deliver([self = shared_from_this(), unsent = std::move(unsent)] {
    {
      std::lock_guard<std::mutex> lock(self->mu);
      if (self->gone) return;  // nothing reaches a page that went
      --self->handing;
    }
    unsent();
  });
}

bool JobRunner::Watching() const {
  std::lock_guard<std::mutex> lock(shared_->mu);
  return shared_->handing > 0;
}

bool JobRunner::MayHandOn() const {
  std::lock_guard<std::mutex> lock(shared_->mu);
  return shared_->handing > 0 || shared_->watchedWork > 0;
}

void detail::RunnerShared::CloseKeptLocked() {
  if (close)
    for (const Kept& k : kept) close(k.handle);
  kept.clear();
}

void detail::RunnerShared::CloseKeptLocked(std::uint64_t job) {
  for (auto it = kept.begin(); it != kept.end();) {
    if (it->job != job) {
      ++it;
      continue;
    }
    if (close) close(it->handle);
    it = kept.erase(it);
  }
}

bool Job::Stale() const {
  if (cancelled_ && *cancelled_) return true;
  if (!shared_) return false;
  std::lock_guard<std::mutex> lock(shared_->mu);
  return !shared_->LiveLocked(era_);
}

bool Job::Pause(std::chrono::milliseconds d) { return Pause(d, {}); }

bool Job::Pause(std::chrono::milliseconds d, const std::function<bool()>& alsoCut) {
  const auto cut = [shared = shared_.get(), era = era_, cancelled = cancelled_.get(), &alsoCut] {
    return (cancelled && *cancelled) || (shared && (shared->gone || shared->era != era)) || (alsoCut && alsoCut());
  };
  return !cut() && wait_->Pause(d, cut) && !cut();
}

std::function<void()> Job::Waker() const {
  return [wait = wait_] { wait->Wake(); };
}

void Job::RunWaiting() {
  if (thread_) thread_->RunWaiting();
}

unsigned int Job::Keep(unsigned int handle) {
  if (handle == 0 || !shared_) return handle;
  std::lock_guard<std::mutex> lock(shared_->mu);
  if (!shared_->LiveLocked(era_) || (cancelled_ && *cancelled_)) {
    if (shared_->close) shared_->close(handle);
    return 0;
  }
  shared_->kept.push_back({handle, id_});
  return handle;
}

// On the job thread: the call reaches the page's thread only while the page
// is there and in this job's era, and is checked again when it arrives.
void Job::Deliver(std::function<void(JobRunner&)> call) {
  if (!shared_) return;
  std::lock_guard<std::mutex> lock(shared_->mu);
  if (!shared_->LiveLocked(era_) || (cancelled_ && *cancelled_)) return;
  shared_->deliver([shared = shared_, era = era_, call = std::move(call)]() mutable {
    JobRunner* runner = nullptr;
    {
      std::lock_guard<std::mutex> l(shared->mu);
      if (!shared->LiveLocked(era)) return;
      runner = shared->runner;
    }
    call(*runner);
  });
}

RunFlag::RunFlag()
    : off_(std::make_shared<std::atomic<bool>>(true)), wait_(std::make_shared<CancellableWait>()) {}

void RunFlag::Set(bool on) {
  *off_ = !on;
  wait_->Wake();
}

bool RunFlag::IsSet() const { return !*off_; }

Job RunFlag::AsJob() const { return Job(nullptr, wait_, 0, 0, off_); }

JobRunner::JobRunner(std::function<void(Call)> deliver, std::function<void(unsigned int)> close)
    : shared_(std::make_shared<detail::RunnerShared>()), thread_(std::make_shared<JobThread>()) {
  shared_->deliver = std::move(deliver);
  shared_->close = std::move(close);
  shared_->runner = this;
}

JobRunner::~JobRunner() { Leave(); }

void JobRunner::Leave() {
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (shared_->gone) return;
    shared_->gone = true;
    shared_->handing = 0;
    shared_->watchedWork = 0;
    shared_->runner = nullptr;
    shared_->CloseKeptLocked();
  }
  shared_->wait.Wake();  // a pause under way ends now
  // Queued work is dropped here (on this thread); the work under way ends
  // on its own, waited for by FinishAll, not by the window.
  thread_->Stop();
  FinishLater([thread = std::move(thread_)]() mutable { thread.reset(); });
  // The handlers go on the page's thread, with the page's objects they hold.
  dones_.clear();
}

std::vector<std::uint64_t> JobRunner::Forget(std::uint64_t watch, std::function<void()> unsent) {
  std::vector<std::uint64_t> notBegun;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    era_ = ++shared_->era;
    shared_->CloseKeptLocked();
    for (const auto& [id, h] : dones_)
      if (h.began && !*h.began) notBegun.push_back(id);
    const auto w = watch ? dones_.find(watch) : dones_.end();
    if (unsent && w != dones_.end() && w->second.began && *w->second.began && w->second.reach) {
      detail::Reach& reach = *w->second.reach;
      // Under the lock the work's end takes: known now, or told as it ends.
      if (reach.ended) {
        if (reach.NothingOut()) {
          ++shared_->handing;
          shared_->HandOnLocked(std::move(unsent));
        }
      } else {
        reach.unsent = std::move(unsent);
        reach.watched = true;
        ++shared_->watchedWork;
      }
    }
  }
  shared_->wait.Wake();  // a pause of the forgotten era ends now
  dones_.clear();
  return notBegun;
}

void JobRunner::Adopt(unsigned int handle) {
  std::lock_guard<std::mutex> lock(shared_->mu);
  auto& kept = shared_->kept;
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->handle != handle) continue;
    kept.erase(it);
    return;
  }
}

void JobRunner::PostJob(std::uint64_t id, std::shared_ptr<const std::atomic<bool>> cancelled,
                        std::shared_ptr<bool> began, std::shared_ptr<detail::Reach> reach,
                        std::function<void(Job&, std::any&)> work) {
  const std::uint64_t era = era_;
  // The thread outlives every job it runs.
  thread_->Post([shared = shared_, era, id, cancelled = std::move(cancelled), began = std::move(began),
                 reach = std::move(reach), work = std::move(work), thread = thread_.get()]() mutable {
    {
      std::lock_guard<std::mutex> lock(shared->mu);
      if (!shared->LiveLocked(era) || *cancelled) return;  // forgotten or cancelled while it waited
      *began = true;  // what a Forget from now on finds begun
    }
    Job job(shared, std::shared_ptr<CancellableWait>(shared, &shared->wait), era, id, cancelled, thread);
    auto result = std::make_shared<std::any>();
    detail::Reach* const outer = tlsReach;
    tlsReach = reach.get();
    work(job, *result);
    tlsReach = outer;
    {
      std::lock_guard<std::mutex> lock(shared->mu);
      reach->ended = true;
      if (reach->watched && !shared->gone) --shared->watchedWork;
      // A disconnect is told if nothing of it went out.
      if (reach->unsent && !shared->gone && reach->NothingOut()) {
        ++shared->handing;
        shared->HandOnLocked(std::move(reach->unsent));
      }
      reach->unsent = nullptr;
    }
    job.Deliver([id, result](JobRunner& r) { r.Arrive(id, *result); });
  });
}

void JobRunner::Cancel(std::uint64_t job) {
  const auto it = dones_.find(job);
  if (it == dones_.end()) return;
  {
    // Under the lock: a Keep of that job after this closes its handle itself.
    std::lock_guard<std::mutex> lock(shared_->mu);
    *it->second.cancelled = true;
    shared_->CloseKeptLocked(job);
  }
  // The handlers go here, on the page's thread.
  const Handlers gone = std::move(it->second);
  dones_.erase(it);
  shared_->wait.Wake();
}

void JobRunner::Arrive(std::uint64_t id, std::any& result) {
  const auto it = dones_.find(id);
  if (it == dones_.end()) return;
  Handler done = std::move(it->second.done);
  dones_.erase(it);
  done(result);
}

void JobRunner::ArriveStep(std::uint64_t id, std::any& value) {
  const auto it = dones_.find(id);
  if (it == dones_.end() || !it->second.step) return;
  Handler step = it->second.step;  // a copy: the handler may start more work
  step(value);
}

}  // namespace kvpage
