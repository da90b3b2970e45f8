// What the page tests see of a job runner beyond its interface: whether the
// work it left when its page went has ended.
#pragma once

#include <memory>

#include "pages/common/core/JobRunner.h"

namespace kvpage {

class JobRunnerTestPeer {
 public:
  // Expires once the runner has gone and the work under way then has ended
  // (with the calls it handed to the page's thread): nothing of it can send
  // a request any more.
  static std::weak_ptr<const void> Work(const JobRunner& r) { return r.shared_; }
};

}  // namespace kvpage
