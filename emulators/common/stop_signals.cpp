/*
 * Blocks SIGINT and SIGTERM at construction, so they stay pending until Wait takes one with
 * sigwait.
 */
#include "stop_signals.h"

#include <pthread.h>

namespace emucommon {

StopSignals::StopSignals() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

const char* StopSignals::Wait() const {
  int sig = 0;
  sigwait(&set_, &sig);
  return sig == SIGINT ? "SIGINT" : "SIGTERM";
}

}  // namespace emucommon
