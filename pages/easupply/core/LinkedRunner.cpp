#include "LinkedRunner.h"

#include <utility>
#include <vector>

#include "base/Finisher.h"

namespace dual {

LinkedRunner::LinkedRunner(std::function<void(Call)> deliver, LinkedSides sides)
    : shared_(std::make_shared<Shared>()) {
  shared_->deliver = std::move(deliver);
  shared_->sides = std::move(sides);
}

LinkedRunner::~LinkedRunner() { Leave(); }

void LinkedRunner::Shared::Show(Call call) {
  std::lock_guard<std::mutex> lock(mu);
  if (!gone) deliver(std::move(call));
}

void LinkedRunner::Loop(const std::shared_ptr<Shared>& s) {
  for (;;) {
    Entry e;
    {
      std::unique_lock<std::mutex> lock(s->mu);
      s->cv.wait(lock, [&] { return !s->queue.empty() || s->gone; });
      if (s->queue.empty()) return;  // gone, and nothing left to carry out
      e = std::move(s->queue.front());
      s->queue.pop_front();
      s->current = e.run;
    }
    if (!e.run) {
      s->Show(std::move(e.shown));
      continue;
    }
    { std::lock_guard<std::mutex> asOne(s->beginning); }
    e.run->SetWaker([s] { s->wait.Wake(); });
    RunLinked(*e.run, s->sides, s->wait, [] {});
    {
      std::lock_guard<std::mutex> lock(s->mu);
      s->current.reset();
    }
    e.run->SetWaker(nullptr);
    // After every outcome of it: they were handed on as they ended.
    s->Show(std::move(e.shown));
  }
}

void LinkedRunner::AfterRuns(Call call) { Carry(nullptr, {}, std::move(call)); }

void LinkedRunner::AsOne(const std::function<void()>& let) {
  std::lock_guard<std::mutex> lock(shared_->beginning);
  let();
}

void LinkedRunner::Carry(std::shared_ptr<LinkedRun> run, std::function<void(const LinkedOutcome&)> ended, Call over) {
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (shared_->gone) return;
  }
  // Each outcome travels in the call that shows it, in the order the run
  // ended its halves; those that ended before go now.
  if (run)
    run->Tell([s = std::weak_ptr<Shared>(shared_), ended = std::move(ended)](LinkedOutcome o) {
      if (const std::shared_ptr<Shared> shared = s.lock())
        shared->Show([ended, o = std::move(o)] { ended(o); });
    });
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (shared_->gone) return;
    shared_->queue.push_back(Entry{std::move(run), std::move(over)});
  }
  shared_->cv.notify_all();
  // One thread for the page's runs, from the first on.
  if (!thread_.joinable()) thread_ = std::thread([s = shared_] { Loop(s); });
}

void LinkedRunner::Leave() {
  std::vector<std::shared_ptr<LinkedRun>> left;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (shared_->gone) return;
    shared_->gone = true;
    if (shared_->current) left.push_back(shared_->current);
    for (const Entry& e : shared_->queue)
      if (e.run) left.push_back(e.run);
  }
  AsOne([&] {
    for (const auto& run : left) run->WindowGone();
  });
  shared_->cv.notify_all();
  if (!thread_.joinable()) return;
  auto thread = std::make_shared<std::thread>(std::move(thread_));
  kvpage::FinishLater([thread] { thread->join(); });
}

}  // namespace dual
