// A page's job runner (core/JobRunner.h) on the Qt side: results and steps
// come back to the page's thread as queued calls. What a person starts runs
// as an operation (PageOperations.h, which holds one of these); a page holds
// one more for each kind of work that is no operation and must not wait
// behind them (a poll, the current profile); the work never touches the
// page, the handlers do.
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
  JobRunner& Runner() { return runner_; }

 private:
  JobRunner runner_;
};

}  // namespace kvpage
