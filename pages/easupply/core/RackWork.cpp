#include "RackWork.h"

#include <chrono>

#include "pages/easupply/core/SupplyLink.h"

namespace dual {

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

// call(rack) on every rack the masks choose, in order, its result the
// answer's rc; with stopAtFailure a negative result ends it there.
template <class Call>
std::vector<RackAnswer> EachRack(const RackMasks& m, bool stopAtFailure, Call call) {
  std::vector<RackAnswer> out;
  for (int rack = 0; rack < kRacks; ++rack) {
    if (!m.Selects(rack)) continue;
    RackAnswer a;
    a.rack = rack;
    a.asked = m.Channels(rack);
    a.rc = call(rack, &a.results);
    out.push_back(a);
    if (stopAtFailure && a.rc < 0) break;
  }
  return out;
}

}  // namespace

std::vector<RackAnswer> SwitchRacks(bool on, const RackMasks& m) {
  const std::uint8_t value = on ? kvpower::kOn : kvpower::kOff;
  return EachRack(m, false, [&](int rack, ChannelResults* results) {
    const auto r = static_cast<std::size_t>(rack);
    return m.pairs ? SetPowerCardOnOffStatus2_tcp(m.pairMask[r], value, results, m.handles[r])
                   : kvpower::SendOnOff(m.To(rack), value, results);
  });
}

std::vector<RackAnswer> ConfigureRacks(const RackMasks& m, const kvpower::SourceSettings& s) {
  // The rack after a failed one is not configured.
  return EachRack(m, true, [&](int rack, ChannelResults* results) {
    const auto r = static_cast<std::size_t>(rack);
    return m.pairs ? kvpower::SendSourcePairs(m.handles[r], m.pairMask[r], s, results)
                   : kvpower::SendSource(m.To(rack), s, results);
  });
}

std::vector<RackAnswer> EnableRacks(bool enable, const RackMasks& m) {
  return EachRack(m, false, [&](int rack, ChannelResults*) {
    return kvpower::SendEnableValue(m.To(rack), enable ? kvpower::kEnable : kvpower::kDisable);
  });
}

PowerStatusAnswer ReadPowerStatus(const RacksRead& r) { return {r.racks, kvrack::ReadPowerStatus(r.handles)}; }

ResistanceStatusAnswer ReadResistanceStatus(const RacksRead& r) {
  return {r.racks, kvrack::ReadResistanceStatus(r.handles)};
}

std::vector<TableNames> ReadTableNames(const RacksRead& r) {
  std::vector<TableNames> out;
  for (std::size_t i = 0; i < r.racks.size() && i < r.handles.size(); ++i) {
    TableNames t;
    static_cast<kvrack::TableNames&>(t) = kvrack::ReadTableNames(r.handles[i]);
    t.rack = r.racks[i];
    out.push_back(std::move(t));
  }
  return out;
}

namespace {

// The supply's command, unless the run was let go while it waited its turn
// on the link.
bool SendToSupply(const LinkedRequest& r, const std::string& command, kvpage::Job& job) {
  if (!r.supply) return false;
  SupplyLink::Exchange x = r.supply->Begin();
  if (job.Stale()) return false;
  return x.Send(command);
}

}  // namespace

bool RunLinked(const LinkedRequest& r, kvpage::Job& job) {
  LinkedSwitch plan(r.on, r.advanced, r.supplyFirst, r.delayMs);
  bool lastSucceeded = true;
  while (const std::optional<LinkAction> action = plan.Next(lastSucceeded)) {
    if (job.Stale()) return false;
    LinkedProgress p;
    p.step = action->step;
    switch (action->step) {
      case LinkStep::Racks:
        p.racks = SwitchRacks(r.on, r.masks);
        lastSucceeded = true;
        for (const RackAnswer& a : p.racks) lastSucceeded = lastSucceeded && a.Switched();
        if (!r.status.racks.empty()) p.status = ReadPowerStatus(r.status);
        break;
      case LinkStep::Supply:
        p.sent = SendToSupply(r, r.supplyCommand, job);
        lastSucceeded = true;
        break;
      case LinkStep::SupplyOff:
        p.sent = SendToSupply(r, r.supplyOffCommand, job);
        break;
      case LinkStep::Wait:
        // Cut short by a disconnect, the supply's 断开 or the page's going.
        if (!job.Pause(std::chrono::milliseconds(action->delayMs))) return false;
        continue;
    }
    if (job.Stale()) return false;
    job.Step(std::move(p));
  }
  return true;
}

}  // namespace dual
