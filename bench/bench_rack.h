// What the benchmarks do to the in-process rack emulator's model.
#pragma once

// The rack model names its per-slot arrays `slots`, a Qt keyword.
#pragma push_macro("slots")
#undef slots
#include "emulators/rack/emulator.h"

namespace benchrack {

// Every power channel configured as Source at 3700 mV, enabled and on,
// reading 3.7 V and 500 mA. Call with the model's lock held (RackModel::With).
inline void AllChannelsOn(rackemu::RackModel& m) {
  for (auto& slot : m.power.slots)
    for (rackemu::PowerChannel& c : slot) {
      c.mode = 1;
      c.values[1] = 3700;
      c.enabled = c.on = true;
      c.voltage = 37000;
      c.sourceCurrent = 5000000;
    }
}

}  // namespace benchrack

#pragma pop_macro("slots")
