// The dual-simulator page's rack work as plain functions of what the page
// read: each runs on the racks' job thread, makes the library calls in
// their order and returns what every rack answered; the page builds its log
// lines and widgets from that. The linked run walks LinkedSwitch, switching
// the racks' series channels and the supply's output through the shared
// SupplyLink, and reports each step as it ends. No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kvdevice.h>

#include "pages/common/core/JobRunner.h"
#include "pages/common/core/PowerRequests.h"
#include "pages/common/core/RackReads.h"
#include "pages/easupply/core/DualChannels.h"
#include "pages/easupply/core/LinkedSwitch.h"

class SupplyLink;

namespace dual {

// What one operation sends each rack: slot and channel masks, or pair masks
// for the linked operations; the racks taking part and their handles.
struct RackMasks {
  bool pairs = false;
  std::array<bool, kRacks> taking{};
  std::array<unsigned int, kRacks> handles{};
  std::array<std::uint8_t, kRacks> slotMask{};
  std::uint8_t channelMask = 0;
  std::array<std::uint16_t, kRacks> pairMask{};
  bool Selects(int rack) const;               // taking part, and something chosen on it
  kvpower::Selection To(int rack) const;      // its handle, slot and channel masks
  std::vector<int> Channels(int rack) const;  // the result indexes asked
};

// One rack's answer to a command over its masks.
struct RackAnswer {
  int rack = 0;
  int rc = 0;
  ChannelResults results{};  // of a switch or a Source setting
  std::vector<int> asked;    // the result indexes asked
  // Every asked channel took the switch.
  bool Switched() const { return rc >= 0 && kvpower::AllAccepted(results, asked); }
  // The setting reached every asked channel.
  bool Configured() const { return rc >= static_cast<int>(asked.size()); }
};

// On or off, on every rack the masks choose, in order.
std::vector<RackAnswer> SwitchRacks(bool on, const RackMasks& m);
// Source settings on every rack chosen, in order; a failed call (rc < 0)
// ends it there.
std::vector<RackAnswer> ConfigureRacks(const RackMasks& m, const kvpower::SourceSettings& s);
// Enable or disable, on every rack chosen.
std::vector<RackAnswer> EnableRacks(bool enable, const RackMasks& m);

// A card-state read of some racks: the racks, in order (the record's rack
// indexes count in this list), and their handles.
struct RacksRead {
  std::vector<int> racks;
  std::vector<unsigned int> handles;
  void Add(int rack, unsigned int handle) {
    racks.push_back(rack);
    handles.push_back(handle);
  }
};
struct PowerStatusAnswer {
  std::vector<int> racks;
  kvrack::PowerStatus status;
};
struct ResistanceStatusAnswer {
  std::vector<int> racks;
  kvrack::ResistanceStatus status;
};
PowerStatusAnswer ReadPowerStatus(const RacksRead& r);
ResistanceStatusAnswer ReadResistanceStatus(const RacksRead& r);

// The resistance tables each rack holds.
struct TableNames : kvrack::TableNames {
  int rack = 0;
};
std::vector<TableNames> ReadTableNames(const RacksRead& r);

// A linked run: the series channels and the supply, in the order and with
// the delay LinkedSwitch gives.
struct LinkedRequest {
  bool on = true;
  bool advanced = false;
  bool supplyFirst = false;
  int delayMs = 0;
  RackMasks masks;   // the series channels (pair masks)
  RacksRead status;  // the power status read after the racks' step (none: not read)
  std::shared_ptr<SupplyLink> supply;
  std::string supplyCommand;     // the supply's output on (or off)
  std::string supplyOffCommand;  // its output off, should the racks fail to go on
};
// One step as it ended.
struct LinkedProgress {
  LinkStep step = LinkStep::Racks;
  std::vector<RackAnswer> racks;            // Racks
  std::optional<PowerStatusAnswer> status;  // Racks, when read
  bool sent = false;                        // Supply, SupplyOff: the command went out
};
// Runs the steps, each handed to the page with job.Step(LinkedProgress) as
// it ends; the delay is job.Pause. Ends early, before the next step, when
// the job is not wanted any more (a disconnect, the supply's 断开, the page
// gone). Returns whether it ran to its end.
bool RunLinked(const LinkedRequest& r, kvpage::Job& job);

}  // namespace dual
