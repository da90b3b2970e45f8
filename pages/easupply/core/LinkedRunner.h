// The dual page's runner of linked runs: one thread of its own that carries
// each run start to end, in the order the page handed them over, so that no
// half of a run goes out after a later run's, whichever side is let go.
// Neither side's disconnect forgets a run (each half asks its own side as it
// begins); the page's going tells every run its window went, and the thread
// goes on with what still goes out (a pressed OFF) — the process's end waits
// for it (FinishAll), the window does not. No Qt.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "pages/common/core/CancellableWait.h"
#include "pages/easupply/core/LinkedRun.h"

namespace dual {

class LinkedRunner {
 public:
  using Call = std::function<void()>;
  // deliver(call) must run call later on the page's thread (a queued call).
  explicit LinkedRunner(std::function<void(Call)> deliver, LinkedSides sides = LinkedSides::Real());
  // Leave().
  ~LinkedRunner();
  LinkedRunner(const LinkedRunner&) = delete;
  LinkedRunner& operator=(const LinkedRunner&) = delete;

  // Carries run after every run handed over before. ended(outcome) runs on
  // the page's thread for each half of it that ended, in order, the
  // outcome carried in the call itself; over() once after the last, when
  // nothing more of it will be done. Nothing after Leave().
  void Carry(std::shared_ptr<LinkedRun> run, std::function<void(const LinkedOutcome&)> ended, Call over);
  // call() on the page's thread once every run handed over before is over
  // (at once when none is left).
  void AfterRuns(Call call);
  // Runs let() now, while no run begins: a side let go in every run as one,
  // so that the run after the one let() ends does not begin before it is
  // let go too.
  void AsOne(const std::function<void()>& let);
  // The page goes: every run handed over and not over is told its window
  // went (LinkedRun::WindowGone), nothing reaches the page any more, and the
  // thread ends once it has carried out what is left.
  void Leave();

 private:
  struct Entry {
    std::shared_ptr<LinkedRun> run;  // none: only shown, in its turn
    Call shown;                      // over, or AfterRuns' call
  };
  struct Shared {
    std::mutex mu;
    std::mutex beginning;  // held by AsOne; a run begins once it is free
    std::condition_variable cv;
    std::deque<Entry> queue;  // handed over, not begun
    std::shared_ptr<LinkedRun> current;
    bool gone = false;
    std::function<void(Call)> deliver;
    LinkedSides sides;
    kvpage::CancellableWait wait;  // the runs' delays
    // call reaches the page, while it is there.
    void Show(Call call);
  };
  static void Loop(const std::shared_ptr<Shared>& s);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace dual
