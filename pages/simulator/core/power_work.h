// The control page's power and active-balance card operations as plain work,
// free of Qt: the mode setting of 配置, Enable and Disable, On with the battery
// simulation switch before it, and Off, each followed by the card-status
// read the page shows after it. The page reads its form into these requests
// and shows what they return.
#pragma once

#include <kvdevice.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "pages/common/core/PowerRequests.h"
#include "pages/simulator/core/rack_view.h"

namespace kvcontrol {

// A request's result code with the rack's answer per channel.
struct ChannelAnswer {
  int rc = 0;
  ChannelResults results;
};

// The mode setting of the selected channels.
struct ModeSetting {
  enum Kind { kSource, kSink, kBalance };
  Kind kind = kSource;
  kvpower::Selection to;
  kvpower::SourceSettings source;  // kSource
  std::uint8_t sinkMode = 0;       // kSink: KV_MODE_CC, _CR, _CP or _CV
  std::uint16_t sinkValue = 0;     // kSink: as the record takes it (CC in 0.1 mA)
  BalanceModeFormat balance;       // kBalance, its masks those of `to`
};
// The mode setting (the buttons' 配置 and each step of the current profile).
ChannelAnswer ApplyPowerCardMode(const ModeSetting& s);

// 配置: the setting, then the card status.
struct ModeOutcome {
  ModeSetting::Kind kind = ModeSetting::kSource;
  ChannelAnswer answer;
  CardStatus status;
};
ModeOutcome ConfigureMode(const ModeSetting& s);

// Enable, or with enable false the Disable of the same record; the card
// status follows Enable always, Disable only when it went out (no transport
// failure).
struct EnableOutcome {
  int rc = 0;
  bool statusRead = false;
  CardStatus status;
};
EnableOutcome SendEnable(const kvpower::Selection& to, bool enable);

// The battery simulation On switches on first, when it is asked for.
struct SimulationSwitch {
  bool asked = false;
  SimulationSwitchParams params;
};
// One selected channel's answer to the simulation switch (slot and channel
// 1-based): 0 took it, 2 has no such file, anything else failed (0xFF: no
// answer).
struct SimulationChannel {
  int slot = 0, channel = 0;
  std::uint8_t code = 0;
};
std::vector<SimulationChannel> SimulationChannels(const SimulationSwitchParams& p, const ChannelResults& results);
// The switch, when asked for (nothing is sent otherwise).
ChannelAnswer SwitchBatterySimulation(const SimulationSwitch& s, const kvpage::LinkHandle& handle);
// Whether On may follow the switch: it was not asked for, or it went out
// and every selected channel took it.
bool OnMayFollow(const SimulationSwitch& s, const ChannelAnswer& answer);

struct OnRequest {
  kvpower::Selection to;
  SimulationSwitch simulation;
};
struct OnOutcome {
  OnRequest asked;
  ChannelAnswer simulation;  // when asked
  bool onSent = false;       // OnMayFollow: decided here, once
  ChannelAnswer on;          // when sent
  CardStatus status;
  // On went out and the rack took the request: the poll restarts.
  bool SwitchedOn() const { return onSent && on.rc >= 0; }
};
// SwitchBatterySimulation, On when it may follow, then the card status.
OnOutcome SwitchOn(const OnRequest& r);

struct OffOutcome {
  kvpower::Selection to;
  ChannelAnswer off;
  CardStatus status;
};
OffOutcome SwitchOff(const kvpower::Selection& to);

}  // namespace kvcontrol
