// Small helpers of the device-library tests: a short reply wait and a timer.
#pragma once

#include <chrono>

#include "replies.h"

namespace coretest {

// Shortens every reply wait (and the firmware acknowledgement wait) while it
// lives, so no-reply cases do not take 5 s each.
struct ShortWait {
  explicit ShortWait(std::chrono::milliseconds ms) : old(kv::ReplyWaitLimit()) { kv::SetReplyWaitLimit(ms); }
  ~ShortWait() { kv::SetReplyWaitLimit(old); }
  std::chrono::milliseconds old;
};

template <class Fn>
std::chrono::milliseconds Timed(Fn&& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
}

}  // namespace coretest
