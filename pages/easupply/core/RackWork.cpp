/*
 * Sends switching, enable and Source orders to the racks a mask chooses, one rack after another,
 * and reads states, monitor values and table names back. Orders pass through EachRack, which picks
 * the racks and decides when to stop, and AskRack, which turns one library call into a RackAnswer.
 * The switch, enable and Source requests then read the power status, though an enable that no rack
 * took and a Source run that ended on a failure return without it. No state is kept here between
 * calls: masks, handles and settings come in with each request.
 */
#include "RackWork.h"

#include <algorithm>

#include "pages/common/core/JobRunner.h"

namespace dual {

// The range check comes first because the rack number indexes the arrays. With pairs the pair mask
// alone decides; otherwise a slot and a channel are both needed, so slotMask 1 with channelMask 0
// selects nothing.
bool RackMasks::Selects(int rack) const {
  if (rack < 0 || rack >= kRacks || !taking[static_cast<std::size_t>(rack)]) return false;
  return pairs ? pairMask[static_cast<std::size_t>(rack)] != 0
               : slotMask[static_cast<std::size_t>(rack)] != 0 && channelMask != 0;
}

kvpower::Selection RackMasks::To(int rack) const {
  return kvpower::Selection{handles[static_cast<std::size_t>(rack)], slotMask[static_cast<std::size_t>(rack)],
                            channelMask};
}

std::vector<int> RackMasks::Channels(int rack) const {
  return pairs ? kvpower::PairChannelIndexes(pairMask[static_cast<std::size_t>(rack)])
               : kvpower::SelectedChannelIndexes(slotMask[static_cast<std::size_t>(rack)], channelMask);
}

namespace {

// call(rack, results) for one rack, its result the answer's rc.
template <class Call>
RackAnswer AskRack(const RackMasks& m, int rack, Call call) {
  RackAnswer a;
  a.rack = rack;
  // Filled in before the call and whatever it returns, so a failed rack's answer still names the
  // channels it was asked for.
  a.asked = m.Channels(rack);
  a.rc = call(&a.results);
  if (a.rc == kNotConnected) kvpage::NoteNotSent();
  return a;
}

// each(rack) on every rack the masks choose, in order; with stopAtFailure
// a negative result ends it there, and so does more() false before a rack
// after the first.
template <class Each>
std::vector<RackAnswer> EachRack(const RackMasks& m, bool stopAtFailure, Each each,
                                 const std::function<bool()>& more = {}) {
  std::vector<RackAnswer> out;
  for (int rack = 0; rack < kRacks; ++rack) {
    if (!m.Selects(rack)) continue;
    // Counts racks asked, not rack numbers: with racks 1 and 2 selected, more() is first asked
    // before rack 2. An empty more never stops the loop.
    if (!out.empty() && more && !more()) break;
    out.push_back(each(rack));
    // Tested after the answer is stored, so the failure that ended the loop is the last element;
    // ConfigureRacks relies on that.
    if (stopAtFailure && out.back().rc < 0) break;
  }
  return out;
}

RackAnswer Switch(const RackMasks& m, int rack, std::uint8_t value) {
  return AskRack(m, rack, [&](ChannelResults* results) { return kvpower::SendOnOff(m.To(rack), value, results); });
}

RackAnswer SwitchLinked(const RackMasks& m, int rack, std::uint8_t value) {
  const auto r = static_cast<std::size_t>(rack);
  return AskRack(m, rack, [&](ChannelResults* results) {
    return SetPowerCardOnOffStatus2_tcp(m.pairMask[r], value, results, m.handles[r]);
  });
}

}  // namespace

RackAnswer PowerOn(const RackMasks& m, int rack) { return Switch(m, rack, kvpower::kOn); }
RackAnswer PowerOff(const RackMasks& m, int rack) { return Switch(m, rack, kvpower::kOff); }
RackAnswer PowerOnLinked(const RackMasks& m, int rack) { return SwitchLinked(m, rack, kvpower::kOn); }
RackAnswer PowerOffLinked(const RackMasks& m, int rack) { return SwitchLinked(m, rack, kvpower::kOff); }

std::vector<RackAnswer> SwitchRacks(bool on, const RackMasks& m, const std::function<bool()>& more) {
  RackAnswer (*const each)(const RackMasks&, int) =
      m.pairs ? (on ? &PowerOnLinked : &PowerOffLinked) : (on ? &PowerOn : &PowerOff);
  // No stop at a failure: a rack that refuses does not keep the later ones from being switched.
  return EachRack(m, false, [&](int rack) { return each(m, rack); }, more);
}

PowerStatusAnswer RefreshPowerStatus(const RacksRead& r) { return {r.racks, kvrack::ReadPowerStatus(r.handles)}; }

ResistanceStatusAnswer RefreshResisStatus(const RacksRead& r) {
  return {r.racks, kvrack::ReadResistanceStatus(r.handles)};
}

Monitoring ReadMonitoring(const RacksRead& r) {
  Monitoring m;
  // Racks and handles pair up by position, and the shorter list ends the loop. The result is
  // indexed by rack number instead, so racks {2} fills m[2] from handles[0].
  for (std::size_t i = 0; i < r.racks.size() && i < r.handles.size(); ++i)
    if (r.racks[i] >= 0 && r.racks[i] < kRacks) m[static_cast<std::size_t>(r.racks[i])] = kvrack::ReadMonitor(r.handles[i]);
  return m;
}

std::vector<TableNames> RefreshResisFileList(const RacksRead& r) {
  std::vector<TableNames> out;
  for (std::size_t i = 0; i < r.racks.size() && i < r.handles.size(); ++i) {
    TableNames t;
    static_cast<kvrack::TableNames&>(t) = kvrack::ReadTableNames(r.handles[i]);
    t.rack = r.racks[i];
    out.push_back(std::move(t));
  }
  return out;
}

SwitchResult SwitchPower(const SwitchRequest& r) {
  SwitchResult out;
  out.on = r.on;
  out.racks = SwitchRacks(r.on, r.masks);
  out.status = RefreshPowerStatus(r.status);
  return out;
}

EnableResult PowerEnable(const EnableRequest& r) {
  EnableResult out;
  out.enable = r.enable;
  const std::uint8_t value = r.enable ? kvpower::kEnable : kvpower::kDisable;
  out.racks = EachRack(r.masks, false, [&](int rack) {
    return AskRack(r.masks, rack, [&](ChannelResults*) { return kvpower::SendEnableValue(r.masks.To(rack), value); });
  });
  // The states are read after, not when nothing went out.
  const bool anySent =
      std::any_of(out.racks.begin(), out.racks.end(), [](const RackAnswer& a) { return a.rc >= 0; });
  // One nonnegative answer is enough to go on: results -1 and 0 lead to a read, -1 and -1 do not,
  // nor does an empty list.
  if (!anySent) return out;
  out.power = RefreshPowerStatus(r.power);
  if (r.enable && !r.resistance.racks.empty()) out.resistance = RefreshResisStatus(r.resistance);
  return out;
}

namespace {

// The racks configured in order (the rack after a failed one is not), then
// their states; ok when every rack asked took it on every asked channel.
SourceResult ConfigureRacks(const SourceRequest& r, const std::function<bool()>& more = {}) {
  SourceResult out;
  const RackMasks& m = r.masks;
  out.racks = EachRack(
      m, true,
      [&](int rack) {
        const auto i = static_cast<std::size_t>(rack);
        return AskRack(m, rack, [&](ChannelResults* results) {
          return m.pairs ? kvpower::SendSourcePairs(m.handles[i], m.pairMask[i], r.settings, results)
                         : kvpower::SendSource(m.To(rack), r.settings, results);
        });
      },
      more);
  // Looking at the last answer is enough, since EachRack stops at the first negative one.
  if (!out.racks.empty() && out.racks.back().rc < 0) return out;
  out.ok = std::all_of(out.racks.begin(), out.racks.end(), [](const RackAnswer& a) { return a.Configured(); });
  out.status = RefreshPowerStatus(r.status);
  return out;
}

}  // namespace

SourceResult ConfigSource(const SourceRequest& r) { return ConfigureRacks(r); }

SourceResult ConfigSourceLinked(const SourceRequest& r, const std::function<bool()>& more) {
  return ConfigureRacks(r, more);
}

}  // namespace dual
