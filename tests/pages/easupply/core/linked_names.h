// The names the linked-switching tests give the steps in their messages.
#pragma once

#include "pages/easupply/core/LinkedSwitch.h"

namespace dualtest {

inline const char* StepName(dual::LinkStep s) {
  switch (s) {
    case dual::LinkStep::Racks: return "racks";
    case dual::LinkStep::Supply: return "supply";
    case dual::LinkStep::Wait: return "wait";
    case dual::LinkStep::SupplyOff: return "supply off";
  }
  return "?";
}

}  // namespace dualtest
