/*
 * Reads and edits the rack emulator's model for the page tests, each time through a callback given
 * to the model's With. Slots count from 1 and become array indexes by subtracting 1; power
 * channels already count from 0. Values read come back as copies, while an edit works on the
 * model's own element.
 */
#include "rack_model_access.h"

namespace dualtest {

rackemu::PowerChannel PowerChannelOf(rackemu::RackEmulator& rack, int slot, int channel) {
  return rack.model().With([&](rackemu::RackModel& m) {
    return m.power.slots[static_cast<std::size_t>(slot - 1)][static_cast<std::size_t>(channel)];
  });
}

void EditPowerChannel(rackemu::RackEmulator& rack, int slot, int channel,
                      const std::function<void(rackemu::PowerChannel&)>& edit) {
  rack.model().With([&](rackemu::RackModel& m) {
    // The edit gets a reference, so what it changes stays in the model; slot 1, channel 1 is
    // slots[0][1].
    edit(m.power.slots[static_cast<std::size_t>(slot - 1)][static_cast<std::size_t>(channel)]);
  });
}

void SwitchAllOff(rackemu::RackEmulator& rack) {
  rack.model().With([](rackemu::RackModel& m) {
    for (auto& slot : m.power.slots)
      for (auto& ch : slot) ch.on = false;
  });
}

rackemu::ResistanceChannel ResistanceChannelOf(rackemu::RackEmulator& rack, int slot, int channel) {
  return rack.model().With([&](rackemu::RackModel& m) {
    // Unlike power channels, resistance channels count from 1 too: slot 8, channel 8 is
    // slots[7][7].
    return m.resistance.slots[static_cast<std::size_t>(slot - 1)][static_cast<std::size_t>(channel - 1)];
  });
}

}  // namespace dualtest
