// A poll of a page (the monitoring values, the total voltage, the supply's
// readings, a read-back's repeat): one object, a timer and the runner it
// sends on, with at most one round in flight. Each tick runs a round as an
// operation runs (read on the page's thread, work on the runner's job
// thread, show back on the page's thread); a tick while a round is under way
// asks nothing, so a slow or silent peer piles no requests up. Whether a
// round is under way is the runner's own record of the results still due,
// so nothing a page writes by hand can leave the poll silent: a round the
// runner forgot (a disconnect) or the poll forgot is simply over. The
// page's connection stops and forgets its polls (RackLink::Serve), and a
// poll goes with its page.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "pages/common/core/JobRunner.h"
#include "pages/common/core/Operation.h"
#include "pages/common/core/RackLink.h"

namespace kvpage {

class Poll : public QObject, public Served {
 public:
  // read() returns std::optional<Request> (nothing: this tick asks
  // nothing); work(Request&[, Job&]) returns the result (or nothing);
  // show(result) (or show()). The runner outlives the poll.
  template <class Read, class Work, class Show>
  Poll(QObject* parent, JobRunner& runner, Read read, Work work, Show show);
  Poll(const Poll&) = delete;
  Poll& operator=(const Poll&) = delete;

  // Ticks every ms from now on (a running poll starts its period anew).
  void Start(int ms);
  // No more ticks; a round under way still shows.
  void Stop() override;
  // The round under way shows nothing; the next tick asks again.
  void Forget() override;
  // One round now, as a tick would run it (nothing while one is under way).
  void Tick();
  bool IsActive() const { return timer_.isActive(); }
  int Interval() const { return timer_.interval(); }
  // A round is under way: its result has not been shown yet.
  bool Busy() const { return runner_.Awaits(round_); }

 private:
  QTimer timer_;
  JobRunner& runner_;
  std::uint64_t round_ = 0;  // the runner's job of the last round begun
  // Reads and starts a round: its job, or 0 when read gave nothing.
  std::function<std::uint64_t()> begin_;
};

template <class Read, class Work, class Show>
Poll::Poll(QObject* parent, JobRunner& runner, Read read, Work work, Show show) : QObject(parent), runner_(runner) {
  using Request = typename detail::RequestOf<std::decay_t<std::invoke_result_t<Read&>>>::type;
  // A child, so that what looks for a page's timers finds the poll's.
  timer_.setParent(this);
  connect(&timer_, &QTimer::timeout, this, &Poll::Tick);
  begin_ = [this, read = std::move(read), work = std::move(work), show = std::move(show)]() mutable -> std::uint64_t {
    std::optional<Request> request = read();
    if (!request) return 0;
    return runner_.Run(
        [work, request = std::move(*request)](Job& job) mutable { return detail::Perform(work, request, job); },
        show);
  };
}

}  // namespace kvpage
