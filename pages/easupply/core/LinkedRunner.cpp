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

void LinkedRunner::Shared::Show(const Entry& e) {
  std::lock_guard<std::mutex> lock(mu);
  if (!gone) deliver(e.shown);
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
      s->Show(e);
      continue;
    }
    e.run->SetWaker([s] { s->wait.Wake(); });
    RunLinked(*e.run, s->sides, s->wait, [&] { s->Show(e); });
    {
      std::lock_guard<std::mutex> lock(s->mu);
      s->current.reset();
    }
    e.run->SetWaker(nullptr);
    s->Show(e);
  }
}

void LinkedRunner::AfterRuns(Call call) { Carry(nullptr, std::move(call)); }

void LinkedRunner::Carry(std::shared_ptr<LinkedRun> run, Call shown) {
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (shared_->gone) return;
    shared_->queue.push_back(Entry{std::move(run), std::move(shown)});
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
  for (const auto& run : left) run->WindowGone();
  shared_->cv.notify_all();
  if (!thread_.joinable()) return;
  auto thread = std::make_shared<std::thread>(std::move(thread_));
  kvpage::FinishLater([thread] { thread->join(); });
}

}  // namespace dual
