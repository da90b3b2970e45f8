// The dual-simulator page's rack work as plain functions of what the page
// read: each runs on the racks' job thread, makes the library calls in
// their order and returns what every rack answered; the page builds its log
// lines and widgets from that. The linked run, which drives the racks'
// series channels and the supply together, is LinkedRun.h. No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <kvdevice.h>

#include "pages/common/core/JobRunner.h"
#include "pages/common/core/PowerRequests.h"
#include "pages/common/core/RackLink.h"
#include "pages/common/core/RackReads.h"
#include "pages/easupply/core/DualChannels.h"
#include "pages/easupply/core/SupplyWork.h"

namespace dual {

// What one operation sends each rack: slot and channel masks, or pair masks
// for the linked operations; the racks taking part and their handles.
struct RackMasks {
  bool pairs = false;
  std::array<bool, kRacks> taking{};
  std::array<kvpage::LinkHandle, kRacks> handles{};
  std::array<std::uint8_t, kRacks> slotMask{};
  std::uint8_t channelMask = 0;
  std::array<std::uint16_t, kRacks> pairMask{};
  bool Selects(int rack) const;               // taking part, and something chosen on it
  kvpower::Selection To(int rack) const;      // its handle, slot and channel masks
  std::vector<int> Channels(int rack) const;  // the result indexes asked
};

// The library's answer for a rack it has no connection to: nothing was sent.
constexpr int kNotConnected = -1;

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

// One rack's channels on or off, by its slot and channel masks.
RackAnswer PowerOn(const RackMasks& m, int rack);
RackAnswer PowerOff(const RackMasks& m, int rack);
// One rack's series channels on or off, by its pair mask.
RackAnswer PowerOnLinked(const RackMasks& m, int rack);
RackAnswer PowerOffLinked(const RackMasks& m, int rack);
// Every rack the masks choose, in order: PowerOn (PowerOff), or for pair
// masks PowerOnLinked (PowerOffLinked); a rack after the first only while
// more() holds (none given: every rack).
std::vector<RackAnswer> SwitchRacks(bool on, const RackMasks& m, const std::function<bool()>& more = {});

// A card-state read of some racks: the racks, in order (the record's rack
// indexes count in this list), and their handles.
struct RacksRead {
  std::vector<int> racks;
  std::vector<kvpage::LinkHandle> handles;
  void Add(int rack, const kvpage::LinkHandle& handle) {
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
// The power cards' settings and states, the resistance cards' states.
PowerStatusAnswer RefreshPowerStatus(const RacksRead& r);
ResistanceStatusAnswer RefreshResisStatus(const RacksRead& r);
// The monitoring poll's round: each rack's values, by rack (a rack not
// read keeps an empty sample).
using Monitoring = std::array<kvrack::MonitorSample, kRacks>;
Monitoring ReadMonitoring(const RacksRead& r);
// The resistance tables each rack holds.
struct TableNames : kvrack::TableNames {
  int rack = 0;
};
std::vector<TableNames> RefreshResisFileList(const RacksRead& r);

// On or off (Slot_BalanceOn, Slot_BalanceOff): every rack chosen, then the
// power cards' states.
struct SwitchRequest {
  bool on = true;
  RackMasks masks;
  RacksRead status;
};
struct SwitchResult {
  bool on = true;
  std::vector<RackAnswer> racks;
  PowerStatusAnswer status;
};
SwitchResult SwitchPower(const SwitchRequest& r);

// Enable or disable (Slot_BalanceEnable, Slot_BalanceDisable): every rack
// chosen, then, when anything went out, the power cards' states and,
// enabling, the resistance cards' too.
struct EnableRequest {
  bool enable = true;
  RackMasks masks;
  RacksRead power, resistance;
};
struct EnableResult {
  bool enable = true;
  std::vector<RackAnswer> racks;
  PowerStatusAnswer power;
  ResistanceStatusAnswer resistance;
};
EnableResult PowerEnable(const EnableRequest& r);

// A Source configuration: the racks in order (the first that fails ends
// it), then their states; linked, the supply's voltage once every channel
// took its own.
struct SourceRequest {
  RackMasks masks;
  kvpower::SourceSettings settings;
  RacksRead status;
};
struct SourceResult {
  std::vector<RackAnswer> racks;
  bool ok = false;  // every rack asked took it on every asked channel
  PowerStatusAnswer status;
};
// By slot and channel masks.
SourceResult ConfigSource(const SourceRequest& r);
// By pair masks, the series channels (a linked run's racks' half; the
// supply follows in the run).
// A rack after the first only while more() holds.
SourceResult ConfigSourceLinked(const SourceRequest& r, const std::function<bool()>& more);

}  // namespace dual
