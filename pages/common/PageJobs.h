// A page's job runner (core/JobRunner.h) on the Qt side: results and steps
// come back to the page's thread as queued calls. A page holds one for its
// operations, in the order a person starts them, and one more for each
// kind of work that must not wait behind them (a poll, a long upload, a
// discovery); the work never touches the page, the handlers do.
#pragma once

#include <QObject>

#include <functional>
#include <utility>

#include "pages/common/core/JobRunner.h"

namespace kvpage {

class PageJobs : public QObject {
  Q_OBJECT
 public:
  // closeHandle closes what work kept (Job::Keep) and the page never
  // adopted: the library's CloseSocket for a rack.
  explicit PageJobs(std::function<void(unsigned int)> closeHandle = {}, QObject* parent = nullptr);
  ~PageJobs() override;

  template <class... A>
  std::uint64_t Run(A&&... a) {
    return runner_.Run(std::forward<A>(a)...);
  }
  void Forget() { runner_.Forget(); }
  void Adopt(unsigned int handle) { runner_.Adopt(handle); }
  void Leave() { runner_.Leave(); }
  std::size_t Pending() const { return runner_.Pending(); }
  void Queue(std::function<void()> begin) { runner_.Queue(std::move(begin)); }
  void Done() { runner_.Done(); }
  bool Operating() const { return runner_.Operating(); }
  JobRunner& Runner() { return runner_; }

 private:
  JobRunner runner_;
};

}  // namespace kvpage
