// How the emulator programs end: on SIGINT or SIGTERM, taken by the main
// thread. No Qt.
#pragma once

#include <signal.h>

namespace emucommon {

class StopSignals {
 public:
  // Blocks both signals in the calling thread; threads started afterwards
  // inherit the mask, so only Wait() takes them.
  StopSignals();
  // Waits for one of them; returns its name ("SIGINT" or "SIGTERM").
  const char* Wait() const;

 private:
  sigset_t set_;
};

}  // namespace emucommon
