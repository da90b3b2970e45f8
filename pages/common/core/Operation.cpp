#include "Operation.h"

namespace kvpage {

void OperationQueue::Enqueue(Hold hold, std::function<void(std::uint64_t)> begin) {
  Pending w{++lastId_, std::move(hold), std::move(begin)};
  if (current_ != 0) {
    waiting_.push_back(std::move(w));
    return;
  }
  Begin(std::move(w));
}

void OperationQueue::Begin(Pending w) {
  current_ = w.id;
  currentHold_ = std::move(w.hold);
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
  current_ = 0;
  if (waiting_.empty()) return;
  Pending next = std::move(waiting_.front());
  waiting_.pop_front();
  Begin(std::move(next));
}

void OperationQueue::Forget() {
  runner_.Forget();
  current_ = 0;
  // The holds go last: giving a button back may run the page's code.
  const Hold hold = std::move(currentHold_);
  const std::deque<Pending> waiting = std::move(waiting_);
  waiting_.clear();
}

void OperationQueue::Leave() {
  runner_.Leave();
  current_ = 0;
  currentHold_.reset();
  waiting_.clear();
}

}  // namespace kvpage
