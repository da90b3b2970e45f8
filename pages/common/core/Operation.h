// What a person starts on a page (a click), as three plain parts:
//   read  on the page's thread when its turn comes: the form into a plain
//         request, or nothing (it refused and said why, or there is
//         nothing to do);
//   work  on the job thread: the library calls in their order, blocking, as
//         a plain function of the request (and of the Job, for steps,
//         pauses and kept handles), returning a plain result;
//   show  on the page's thread: the log lines and the widgets, from the
//         result; step, when given, shows each Job::Step as it comes.
// Operations run one at a time in the order started. An operation ends by
// itself: when show returns, when read gives nothing, when the page forgets
// (Forget) or goes, or when the page cancels that one (Cancel). What it holds from the start (its button) is
// let go when it ends, before show runs, so that show has the last word on
// the page's widgets. Nobody ends an operation by hand. No Qt here: the
// page's side says what a hold is.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "pages/common/core/JobRunner.h"

namespace kvpage {

namespace detail {

// work(request, job) or work(request).
template <class Work, class Request>
decltype(auto) Perform(Work& work, Request& request, Job& job) {
  if constexpr (std::is_invocable_v<Work&, Request&, Job&>)
    return work(request, job);
  else
    return work(request);
}

template <class T>
struct RequestOf;
template <class T>
struct RequestOf<std::optional<T>> {
  using type = T;
};

struct NoSteps {};

}  // namespace detail

class OperationQueue {
 public:
  // Held from the click until the operation ends; what it holds is the
  // page side's business (its destructor gives it back).
  using Hold = std::shared_ptr<void>;

  explicit OperationQueue(JobRunner& runner) : runner_(runner) {}
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // Names one operation, for Cancel.
  using Ticket = std::uint64_t;

  // read() returns std::optional<Request>; work(Request&[, Job&]) returns
  // the result (or nothing); show(result) (or show()).
  template <class Read, class Work, class Show>
  Ticket Start(Hold hold, Read read, Work work, Show show) {
    return Start(std::move(hold), std::move(read), std::move(work), std::move(show), detail::NoSteps{});
  }
  template <class Read, class Work, class Show, class Step>
  Ticket Start(Hold hold, Read read, Work work, Show show, Step step);

  // That operation is not wanted any more (the supply went during a linked
  // run): waiting, it never runs; under way, it ends now — its work's pause
  // is cut short, Job::Stale() tells it, nothing of it is shown — and the
  // next one runs. Its hold goes. One that has ended: nothing.

  // A disconnect: the operation under way and those waiting end now (their
  // holds let go); nothing of them is shown. What is started later runs.
  // An operation whose click must not be lost (OnForgotten) and of which
  // nothing went out is handed on once the holds are back: one waiting for
  // its turn, or the one under way whose work had not begun on the job
  // thread (it waited there behind a poll's round), in their order; the
  // one under way whose work had begun, once that work ended, when it
  // asked and none of its requests went out (NoteRequest: the handle it was
  // given was dead already, or went dead before its first request).
  void Forget();
  // What becomes of that operation when a Forget() finds nothing of it gone
  // out (above): forgotten() runs on the page's thread, after the holds
  // went. Not when something of its work went out, it ended, was cancelled
  // or the page went.
  void OnForgotten(Ticket ticket, std::function<void()> forgotten);
  void Cancel(Ticket ticket);
  // The page goes: as Forget, and the runner takes nothing more.
  void Leave();
  // An operation is under way (read, work or show).
  bool Busy() const { return current_ != 0; }
  // Operations started and waiting for their turn.
  std::size_t Waiting() const { return waiting_.size(); }
  // Those waiting for their turn, in order.
  std::vector<Ticket> WaitingTickets() const;

 private:
  struct Pending {
    std::uint64_t id;
    Hold hold;
    std::function<void(std::uint64_t)> begin;
    std::function<void()> forgotten;
  };
  Ticket Enqueue(Hold hold, std::function<void(std::uint64_t)> begin);
  void Begin(Pending p);
  // The operation's hold goes (before show); then, at its end, the next one.
  void Release(std::uint64_t id);
  void End(std::uint64_t id);

  JobRunner& runner_;
  std::deque<Pending> waiting_;
  std::uint64_t current_ = 0;  // the one under way; 0: none
  std::uint64_t currentJob_ = 0;  // its work on the runner; 0: none yet
  std::uint64_t lastId_ = 0;
  Hold currentHold_;
  std::function<void()> currentForgotten_;  // its OnForgotten
};

template <class Read, class Work, class Show, class Step>
OperationQueue::Ticket OperationQueue::Start(Hold hold, Read read, Work work, Show show, Step step) {
  using Request = typename detail::RequestOf<std::decay_t<std::invoke_result_t<Read&>>>::type;
  return Enqueue(std::move(hold), [this, read = std::move(read), work = std::move(work), show = std::move(show),
                            step = std::move(step)](std::uint64_t id) mutable {
    std::optional<Request> request = read();
    if (!request) return End(id);
    auto run = [work = std::move(work), request = std::move(*request)](Job& job) mutable {
      return detail::Perform(work, request, job);
    };
    using Result = std::invoke_result_t<decltype(run)&, Job&>;
    auto done = [this, id, show = std::move(show)](auto&&... result) mutable {
      Release(id);
      show(std::forward<decltype(result)>(result)...);
      End(id);
    };
    if constexpr (std::is_void_v<Result>) {
      auto then = [done = std::move(done)]() mutable { done(); };
      if constexpr (std::is_same_v<Step, detail::NoSteps>)
        currentJob_ = runner_.Run(std::move(run), std::move(then));
      else
        currentJob_ = runner_.Run(std::move(run), std::move(then), std::move(step));
    } else {
      auto then = [done = std::move(done)](Result r) mutable { done(std::move(r)); };
      if constexpr (std::is_same_v<Step, detail::NoSteps>)
        currentJob_ = runner_.Run(std::move(run), std::move(then));
      else
        currentJob_ = runner_.Run(std::move(run), std::move(then), std::move(step));
    }
  });
}

}  // namespace kvpage
