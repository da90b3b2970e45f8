/*
 * Carries out the control page's power requests one after another on the calling thread and
 * returns every answer in one record. Sending goes through kvpower or straight to the library, and
 * the operations end with ReadCardStatus so that the page sees the state they left. SwitchOn is
 * the one with a decision inside: the simulation switch's answer settles whether On is sent at
 * all.
 */
#include "power_work.h"

namespace kvcontrol {

ChannelAnswer ApplyPowerCardMode(const ModeSetting& s) {
  ChannelAnswer a;
  switch (s.kind) {
    case ModeSetting::kSource:
      a.rc = kvpower::SendSource(s.to, s.source, &a.results);
      break;
    case ModeSetting::kSink:
      a.rc = kvpower::SendSink(s.to, s.sinkMode, s.sinkValue, &a.results);
      break;
    case ModeSetting::kBalance: {
      // The request is const, so the masks of the selection go into a copy and override those in
      // the balance record.
      BalanceModeFormat format = s.balance;
      format.slotMask = s.to.slotMask;
      format.channelMask = s.to.channelMask;
      a.rc = SetBalanceModeFormat(&format, &a.results, s.to.handle);
      break;
    }
  }
  return a;
}

ModeOutcome ConfigureMode(const ModeSetting& s) {
  ModeOutcome o;
  o.kind = s.kind;
  o.answer = ApplyPowerCardMode(s);
  o.status = ReadCardStatus(s.to.handle);
  return o;
}

EnableOutcome SendEnable(const kvpower::Selection& to, bool enable) {
  EnableOutcome o;
  o.rc = kvpower::SendEnableValue(to, enable ? kvpower::kEnable : kvpower::kDisable);
  o.statusRead = enable || o.rc >= 0;
  if (o.statusRead) o.status = ReadCardStatus(to.handle);
  return o;
}

std::vector<SimulationChannel> SimulationChannels(const SimulationSwitchParams& p, const ChannelResults& results) {
  std::vector<SimulationChannel> out;
  // Result index 5 becomes slot 3, channel 2.
  for (int k : kvpower::SelectedChannelIndexes(p.slotMask, p.channelMask))
    out.push_back({k / 2 + 1, k % 2 + 1, results.result[k]});
  return out;
}

ChannelAnswer SwitchBatterySimulation(const SimulationSwitch& s, const kvpage::LinkHandle& handle) {
  ChannelAnswer a;
  // When not asked, rc stays 0 and looks like a success, so OnMayFollow tests asked first.
  if (s.asked) a.rc = SetSimulationBatteryOnOff(&s.params, &a.results, handle);
  return a;
}

bool OnMayFollow(const SimulationSwitch& s, const ChannelAnswer& answer) {
  if (!s.asked) return true;
  if (answer.rc < 0) return false;
  for (const SimulationChannel& c : SimulationChannels(s.params, answer.results))
    if (c.code != 0) return false;
  return true;
}

OnOutcome SwitchOn(const OnRequest& r) {
  OnOutcome o;
  o.asked = r;
  o.simulation = SwitchBatterySimulation(r.simulation, r.to.handle);
  o.onSent = OnMayFollow(r.simulation, o.simulation);
  if (o.onSent) o.on.rc = kvpower::SendOnOff(r.to, kvpower::kOn, &o.on.results);
  // The status is read even when On was held back, since the simulation switch may already have
  // changed the rack.
  o.status = ReadCardStatus(r.to.handle);
  return o;
}

OffOutcome SwitchOff(const kvpower::Selection& to) {
  OffOutcome o;
  o.to = to;
  o.off.rc = kvpower::SendOnOff(to, kvpower::kOff, &o.off.results);
  o.status = ReadCardStatus(to.handle);
  return o;
}

}  // namespace kvcontrol
