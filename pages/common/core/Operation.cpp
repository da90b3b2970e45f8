#include "Operation.h"

#include <algorithm>
#include <vector>

namespace kvpage {

OperationQueue::Ticket OperationQueue::Enqueue(Hold hold, std::function<void(std::uint64_t)> begin) {
  const Ticket id = ++lastId_;
  Pending w{id, std::move(hold), std::move(begin), {}};
  if (current_ != 0) {
    waiting_.push_back(std::move(w));
    return id;
  }
  Begin(std::move(w));
  return id;
}

void OperationQueue::Begin(Pending w) {
  current_ = w.id;
  currentJob_ = 0;
  currentHold_ = std::move(w.hold);
  currentForgotten_ = std::move(w.forgotten);
  // Moved out first: begin may start, forget or end operations itself.
  std::function<void(std::uint64_t)> begin = std::move(w.begin);
  begin(w.id);
}

void OperationQueue::Release(std::uint64_t id) {
  if (current_ == id) currentHold_.reset();
}

// Only the operation under way ends itself: one that was forgotten meanwhile
// (its show started another, or disconnected) ends nothing of the others.
void OperationQueue::End(std::uint64_t id) {
  if (current_ != id) return;
  currentHold_.reset();
  currentForgotten_ = nullptr;
  current_ = 0;
  if (waiting_.empty()) return;
  Pending next = std::move(waiting_.front());
  waiting_.pop_front();
  Begin(std::move(next));
}

void OperationQueue::Cancel(Ticket ticket) {
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (it->id != ticket) continue;
    const Pending gone = std::move(*it);
    waiting_.erase(it);
    return;
  }
  if (ticket == 0 || current_ != ticket) return;
  if (currentJob_) runner_.Cancel(currentJob_);
  End(ticket);
}

std::vector<OperationQueue::Ticket> OperationQueue::WaitingTickets() const {
  std::vector<Ticket> out;
  for (const Pending& p : waiting_) out.push_back(p.id);
  return out;
}

void OperationQueue::OnForgotten(Ticket ticket, std::function<void()> forgotten) {
  // One that began at once (the queue was idle) is the one under way.
  if (ticket != 0 && ticket == current_) {
    currentForgotten_ = std::move(forgotten);
    return;
  }
  for (Pending& p : waiting_)
    if (p.id == ticket) p.forgotten = std::move(forgotten);
}

void OperationQueue::Forget() {
  const std::function<void()> currentForgotten = std::move(currentForgotten_);
  currentForgotten_ = nullptr;
  // Under way with its work begun: handed on once that work ended, if it
  // asked and nothing of it went out (the handle it was given was dead
  // already, or went dead before its first request).
  const std::uint64_t watch = current_ != 0 && currentForgotten ? currentJob_ : 0;
  const std::vector<std::uint64_t> notBegun = runner_.Forget(watch, currentForgotten);
  // Under way, its request read, but its work still waited for the job
  // thread: nothing of it went out.
  const bool currentUnsent =
      current_ != 0 && currentJob_ != 0 &&
      std::find(notBegun.begin(), notBegun.end(), currentJob_) != notBegun.end();
  current_ = 0;
  std::vector<std::function<void()>> handOn;
  {
    // The holds go last: giving a button back may run the page's code.
    const Hold hold = std::move(currentHold_);
    const std::deque<Pending> waiting = std::move(waiting_);
    waiting_.clear();
    if (currentUnsent && currentForgotten) handOn.push_back(currentForgotten);
    for (const Pending& p : waiting)
      if (p.forgotten) handOn.push_back(p.forgotten);
  }
  for (const auto& forgotten : handOn) forgotten();
}

void OperationQueue::Leave() {
  runner_.Leave();
  current_ = 0;
  currentHold_.reset();
  currentForgotten_ = nullptr;
  waiting_.clear();
}

}  // namespace kvpage
