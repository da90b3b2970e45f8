// Reads and writes of the rack emulator's model for the page tests. Its
// card arrays are members named "slots", which Qt's keyword macro would
// swallow, so these live in a file of their own that includes no Qt.
#pragma once

#include <functional>

#include "emulators/rack/emulator.h"

namespace dualtest {

// Slot 1..8, channel 0 A / 1 B (resistance channels 1..8).
rackemu::PowerChannel PowerChannelOf(rackemu::RackEmulator& rack, int slot, int channel);
void EditPowerChannel(rackemu::RackEmulator& rack, int slot, int channel,
                      const std::function<void(rackemu::PowerChannel&)>& edit);
void SwitchAllOff(rackemu::RackEmulator& rack);
rackemu::ResistanceChannel ResistanceChannelOf(rackemu::RackEmulator& rack, int slot, int channel);

}  // namespace dualtest
