/*
 * Lays out the whole plan in the constructor and walks it with one index; the result given to Next
 * belongs to the action the previous call handed out.
 */
#include "LinkedSwitch.h"

namespace dual {

LinkedSwitch::LinkedSwitch(bool on, bool advanced, bool supplyFirst, int delayMs) : on_(on) {
  const LinkAction racks{LinkStep::Racks}, supply{LinkStep::Supply}, wait{LinkStep::Wait, delayMs < 0 ? 0 : delayMs};
  if (!advanced) plan_ = {racks, supply};
  else if (supplyFirst) plan_ = {supply, wait, racks};
  else plan_ = {racks, wait, supply};
}

std::optional<LinkAction> LinkedSwitch::Next(bool lastSucceeded) {
  if (over_) return std::nullopt;
  if (started_) {
    const LinkStep last = plan_[next_ - 1].step;
    if (last == LinkStep::Supply && on_) supplyOn_ = true;
    // With the supply first, the plan is supply, wait, racks: a failed racks step yields SupplyOff
    // once, and the call after it gives nothing, since over_ is already set.
    if (last == LinkStep::Racks && on_ && !lastSucceeded) {
      over_ = true;
      if (supplyOn_) return LinkAction{LinkStep::SupplyOff};
      return std::nullopt;
    }
  }
  started_ = true;
  if (next_ >= plan_.size()) {
    over_ = true;
    return std::nullopt;
  }
  return plan_[next_++];
}

std::vector<LinkStep> LinkedSwitch::Rest() const {
  std::vector<LinkStep> rest;
  if (over_) return rest;
  for (std::size_t i = next_; i < plan_.size(); ++i) rest.push_back(plan_[i].step);
  return rest;
}

}  // namespace dual
