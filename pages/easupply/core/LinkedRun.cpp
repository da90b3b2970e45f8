#include "LinkedRun.h"

#include <algorithm>
#include <utility>

namespace dual {

namespace {
// A wait for the other side's action to end: cut short by its end.
constexpr std::chrono::hours kUntilWoken{24};
}  // namespace

LinkedRun::LinkedRun(LinkedRequest request)
    : request_(std::move(request)), plan_(request_.on, request_.advanced, request_.supplyFirst, request_.delayMs) {
  pending_ = plan_.Next();
}

std::vector<LinkStep> LinkedRun::RestLocked() const {
  std::vector<LinkStep> rest;
  if (over_) return rest;
  if (pending_) rest.push_back(pending_->step);
  for (LinkStep s : plan_.Rest()) rest.push_back(s);
  return rest;
}

bool LinkedRun::StandingHalfFollowsLocked() const {
  if (over_) return false;
  const std::vector<LinkStep> rest = RestLocked();
  return std::any_of(rest.begin(), rest.end(), [this](LinkStep s) { return s != LinkStep::Wait && !Gone(SideOf(s)); });
}

void LinkedRun::WakeAll(std::unique_lock<std::mutex>& lock) {
  const auto wakers = wakers_;
  lock.unlock();
  // Outside the lock: a pause looks at the record under its own lock first.
  for (const auto& wake : wakers)
    if (wake) wake();
}

void LinkedRun::TakeBackLocked(LinkSide of, LinkSide by) {
  for (LinkStep s : RestLocked())
    if (s != LinkStep::Wait && SideOf(s) == of) {
      LinkedOutcome o;
      o.step = s;
      o.unsent = true;
      o.endedBy = by;
      ended_.push_back(std::move(o));
    }
}

bool LinkedRun::LetGo(LinkSide side) {
  std::unique_lock<std::mutex> lock(mu_);
  if (over_ || Gone(side)) return false;
  gone_[static_cast<std::size_t>(side)] = true;
  TakeBackLocked(side, side);
  if (side == LinkSide::kRacks && UnderWayLocked() && current_->action.step == LinkStep::Racks) current_->cut = true;
  bool handedOn = false;
  if (side == LinkSide::kRacks && executor_ == LinkSide::kRacks) {
    executor_ = LinkSide::kSupply;
    handedOn = true;
    // A wait under way goes on over there, to its end.
    if (UnderWayLocked() && current_->action.step == LinkStep::Wait) {
      current_->ended = true;
      resumeWait_ = true;
    }
  }
  // Something is left when an action under way is to end and be shown, or
  // a standing side's half is still to come.
  const bool actionUnderWay = UnderWayLocked() && current_->action.step != LinkStep::Wait;
  if (!actionUnderWay && !StandingHalfFollowsLocked()) over_ = true;
  const bool left = !over_;
  WakeAll(lock);
  return handedOn && left;
}

std::vector<LinkedOutcome> LinkedRun::TakeEnded() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<LinkedOutcome> out;
  out.swap(ended_);
  return out;
}

bool LinkedRun::Over() const {
  std::lock_guard<std::mutex> lock(mu_);
  return over_ || (Gone(LinkSide::kRacks) && Gone(LinkSide::kSupply));
}

LinkedRun::Turn LinkedRun::Claim(LinkSide me) {
  std::lock_guard<std::mutex> lock(mu_);
  for (;;) {
    if (over_) return Turn{Turn::kOver};
    if (executor_ != me) return Turn{Turn::kHandedOn};
    if (UnderWayLocked()) return Turn{Turn::kAwaitOther};
    const auto act = [this](LinkAction a) {
      current_ = Current{a, ++lastToken_, false, false};
      return Turn{Turn::kAct, a, current_->token};
    };
    if (resumeWait_) {
      resumeWait_ = false;
      if (StandingHalfFollowsLocked()) return act(LinkAction{LinkStep::Wait});
      pending_ = plan_.Next();
      continue;
    }
    if (!pending_) {
      over_ = true;
      return Turn{Turn::kOver};
    }
    const LinkAction a = *pending_;
    pending_.reset();
    if (a.step == LinkStep::Wait) {
      // The delay lies between two halves that go out.
      if (lastWentOut_ && StandingHalfFollowsLocked()) {
        waitEnd_ = Clock::now() + std::chrono::milliseconds(a.delayMs);
        return act(a);
      }
      pending_ = plan_.Next();
      continue;
    }
    if (Gone(SideOf(a.step))) {
      // A half taken back when its side went, and said then. Switching the
      // supply off again is no planned half: said here, when the supply's
      // half had gone out.
      if (a.step == LinkStep::SupplyOff && supplyHalfOut_) {
        LinkedOutcome o;
        o.step = a.step;
        o.unsent = true;
        o.endedBy = LinkSide::kSupply;
        ended_.push_back(std::move(o));
      }
      // Ended by a disconnect, not refused: the plan goes on.
      lastWentOut_ = false;
      pending_ = plan_.Next(true);
      continue;
    }
    if (a.step == LinkStep::Supply) supplyHalfOut_ = true;
    return act(a);
  }
}

bool LinkedRun::AwaitsOther() const {
  std::lock_guard<std::mutex> lock(mu_);
  return UnderWayLocked();
}

void LinkedRun::Ended(std::uint64_t token, LinkedOutcome outcome, bool succeeded) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!current_ || current_->token != token || current_->ended) return;
  current_->ended = true;
  const LinkStep step = current_->action.step;
  if (step == LinkStep::Wait) {
    if (!over_) pending_ = plan_.Next();
    return WakeAll(lock);
  }
  lastWentOut_ = true;
  outcome.cut = current_->cut;
  ended_.push_back(std::move(outcome));
  if (over_) return WakeAll(lock);
  if (current_->cut && request_.on && !succeeded) {
    // Switching on, the racks' own disconnect cut their half short: not a
    // refusal, so the supply is not switched off again, but it does not go
    // on either.
    TakeBackLocked(LinkSide::kSupply, LinkSide::kRacks);
    over_ = true;
    return WakeAll(lock);
  }
  pending_ = plan_.Next(step == LinkStep::Racks ? succeeded : true);
  WakeAll(lock);
}

bool LinkedRun::WaitWanted(std::uint64_t token) const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_ && current_->token == token && !current_->ended && StandingHalfFollowsLocked();
}

std::chrono::milliseconds LinkedRun::WaitLeft() const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto left = waitEnd_ - Clock::now();
  if (left <= Clock::duration::zero()) return std::chrono::milliseconds(0);
  // Rounded up: the half after it never goes out early.
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

void LinkedRun::SetWaker(LinkSide me, std::function<void()> waker) {
  std::lock_guard<std::mutex> lock(mu_);
  wakers_[static_cast<std::size_t>(me)] = std::move(waker);
}

bool RunLinked(const std::shared_ptr<LinkedRun>& run, LinkSide me, kvpage::Job& job) {
  run->SetWaker(me, job.Waker());
  const LinkedRequest& r = run->Request();
  for (;;) {
    // The page went, or this side's runner forgot: the racks' disconnect
    // handed the rest on, the supply's 断开 ended it.
    if (job.Stopping() || job.Stale()) return false;
    const LinkedRun::Turn t = run->Claim(me);
    if (t.what == LinkedRun::Turn::kOver) return true;
    if (t.what == LinkedRun::Turn::kHandedOn) return false;
    if (t.what == LinkedRun::Turn::kAwaitOther) {
      job.Pause(kUntilWoken, [&run] { return !run->AwaitsOther(); });
      continue;
    }
    LinkedOutcome o;
    o.step = t.action.step;
    bool succeeded = true;
    switch (t.action.step) {
      case LinkStep::Racks:
        o.racks = SwitchRacks(r.on, r.masks);
        succeeded = std::all_of(o.racks.begin(), o.racks.end(), [](const RackAnswer& a) { return a.Switched(); });
        if (!r.status.racks.empty()) o.status = RefreshPowerStatus(r.status);
        break;
      case LinkStep::Supply:
        o.supply = SendLinkedHalf(r.supply, r.on ? r.supply.outputOn : r.supply.outputOff, job);
        break;
      case LinkStep::SupplyOff:
        o.supply = SendLinkedHalf(r.supply, r.supply.outputOff, job);
        break;
      case LinkStep::Wait:
        // Cut short when the page went, this side's runner forgot, or no
        // standing side's half follows any more.
        job.Pause(run->WaitLeft(), [&run, token = t.token] { return !run->WaitWanted(token); });
        break;
    }
    run->Ended(t.token, std::move(o), succeeded);
    if (t.action.step != LinkStep::Wait) job.Step(LinkedStepped{run});
  }
}

}  // namespace dual
