/*
 * Drives the timer and uses the job number in round_ to keep rounds from overlapping.
 */
#include "PagePoll.h"

namespace kvpage {

void Poll::Start(int ms) { timer_.start(ms); }

void Poll::Stop() { timer_.stop(); }

void Poll::Forget() {
  runner_.Cancel(round_);
  round_ = 0;
}

void Poll::Tick() {
  if (Busy()) return;
  round_ = begin_();
}

}  // namespace kvpage
