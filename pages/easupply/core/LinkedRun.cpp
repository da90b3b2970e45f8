#include "LinkedRun.h"

#include <algorithm>
#include <utility>

namespace dual {

namespace {

// No rack's call found a connection: nothing of the racks' half went out.
bool NothingWentOut(const LinkedOutcome& o) {
  const std::vector<RackAnswer>& answers = o.source ? o.source->racks : o.racks;
  return !answers.empty() &&
         std::all_of(answers.begin(), answers.end(), [](const RackAnswer& a) { return a.rc == kNotConnected; });
}

}  // namespace

// A Source voltage is planned as a plain switching on, whatever order and
// delay it carries: the racks, then the supply, which follows only racks
// that took it.
LinkedRun::LinkedRun(LinkedRequest request)
    : request_(std::move(request)),
      plan_(request_.kind == LinkedRequest::Kind::kSource
                ? LinkedSwitch(true, false, false, 0)
                : LinkedSwitch(request_.on, request_.advanced, request_.supplyFirst, request_.delayMs)) {
  // The racks take no part: their half is done with before the run begins,
  // and nothing is said of it.
  if (!request_.racksPart) said_[Index(LinkStep::Racks)] = true;
  pending_ = plan_.Next();
}

std::optional<EndedBy> LinkedRun::EndedLocked(LinkSide side) const {
  if (Gone(side)) return gone_[static_cast<std::size_t>(side)];
  if (windowGone_ && !request_.OutlivesWindow()) return EndedBy::kWindow;
  return std::nullopt;
}

std::vector<LinkStep> LinkedRun::RestLocked() const {
  std::vector<LinkStep> rest;
  if (over_) return rest;
  if (pending_) rest.push_back(pending_->step);
  for (LinkStep s : plan_.Rest()) rest.push_back(s);
  return rest;
}

bool LinkedRun::HalfFollowsLocked() const {
  const std::vector<LinkStep> rest = RestLocked();
  return std::any_of(rest.begin(), rest.end(), [this](LinkStep s) {
    return s != LinkStep::Wait && !said_[Index(s)] && !EndedLocked(SideOf(s));
  });
}

void LinkedRun::SayLocked(LinkedOutcome o) {
  if (tell_) tell_(std::move(o));
  else ended_.push_back(std::move(o));
}

void LinkedRun::SayUnsentLocked(LinkStep step, EndedBy by) {
  said_[Index(step)] = true;
  LinkedOutcome o;
  o.step = step;
  o.unsent = true;
  o.endedBy = by;
  SayLocked(std::move(o));
  if (SwitchingOn() && !wentOut_) DropRestLocked();
}

void LinkedRun::TakeBackLocked(LinkSide side, EndedBy by) {
  for (LinkStep s : RestLocked()) {
    if (s == LinkStep::Wait || SideOf(s) != side || said_[Index(s)]) continue;
    // Switching the supply off again means something only once its ON went.
    if (s == LinkStep::SupplyOff && !supplyOn_) continue;
    SayUnsentLocked(s, by);
  }
}

void LinkedRun::DropRestLocked() {
  dropped_ = true;
  for (LinkStep s : {LinkStep::Racks, LinkStep::Supply, LinkStep::SupplyOff}) said_[Index(s)] = true;
}

void LinkedRun::EndPlanLocked() { over_ = true; }

void LinkedRun::WakeAll(std::unique_lock<std::mutex>& lock) {
  const std::function<void()> wake = waker_;
  lock.unlock();
  // Outside the lock: the wait looks at the record under its own lock.
  if (wake) wake();
}

void LinkedRun::Tell(std::function<void(LinkedOutcome)> tell) {
  std::lock_guard<std::mutex> lock(mu_);
  tell_ = std::move(tell);
  std::vector<LinkedOutcome> before;
  before.swap(ended_);
  for (LinkedOutcome& o : before) tell_(std::move(o));
}

void LinkedRun::LetGo(LinkSide side, EndedBy why) {
  std::unique_lock<std::mutex> lock(mu_);
  if (over_ || Gone(side)) return;
  gone_[static_cast<std::size_t>(side)] = why;
  TakeBackLocked(side, why);
  if (side == LinkSide::kRacks && current_ && current_->step == LinkStep::Racks && !cut_) {
    cut_ = true;
    cutBy_ = why;
  }
  WakeAll(lock);
}

void LinkedRun::WindowGone() {
  std::unique_lock<std::mutex> lock(mu_);
  if (windowGone_) return;
  windowGone_ = true;
  if (over_ || request_.OutlivesWindow()) return WakeAll(lock);
  // In the order of the plan: switching on, the first half not sent is the
  // one said.
  for (LinkStep s : RestLocked())
    if (s != LinkStep::Wait) TakeBackLocked(SideOf(s), EndedBy::kWindow);
  if (current_ && current_->step == LinkStep::Racks && !cut_) {
    cut_ = true;
    cutBy_ = EndedBy::kWindow;
  }
  WakeAll(lock);
}

bool LinkedRun::Over() const {
  std::lock_guard<std::mutex> lock(mu_);
  return over_;
}

LinkedRun::Turn LinkedRun::Claim() {
  std::lock_guard<std::mutex> lock(mu_);
  for (;;) {
    if (over_ || !pending_) {
      over_ = true;
      return Turn{Turn::kOver};
    }
    const LinkAction a = *pending_;
    pending_.reset();
    if (a.step == LinkStep::Wait) {
      // The delay lies between two halves that go out.
      if (lastWentOut_ && HalfFollowsLocked()) {
        waitEnd_ = Clock::now() + std::chrono::milliseconds(a.delayMs);
        current_ = a;
        return Turn{Turn::kAct, a};
      }
      pending_ = plan_.Next();
      continue;
    }
    const std::optional<EndedBy> ended = EndedLocked(SideOf(a.step));
    if (said_[Index(a.step)] || ended) {
      // Planned halves were said when their side went; switching the supply
      // off again is said here, where its ON had gone out.
      if (!said_[Index(a.step)] && (a.step != LinkStep::SupplyOff || supplyOn_)) SayUnsentLocked(a.step, *ended);
      said_[Index(a.step)] = true;
      lastWentOut_ = false;
      if (a.step == LinkStep::Racks && request_.kind == LinkedRequest::Kind::kSource) {
        // The supply follows only the voltage the channels took.
        TakeBackLocked(LinkSide::kSupply, ended.value_or(EndedBy::kRacks));
        EndPlanLocked();
        continue;
      }
      // Ended by a disconnect, not refused: the plan goes on.
      pending_ = plan_.Next(true);
      continue;
    }
    current_ = a;
    cut_ = false;
    return Turn{Turn::kAct, a};
  }
}

bool LinkedRun::Wanted() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_ && !dropped_ && !EndedLocked(SideOf(current_->step));
}

bool LinkedRun::RacksWanted() const {
  std::lock_guard<std::mutex> lock(mu_);
  return !EndedLocked(LinkSide::kRacks);
}

bool LinkedRun::WaitWanted() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_ && current_->step == LinkStep::Wait && HalfFollowsLocked();
}

std::chrono::milliseconds LinkedRun::WaitLeft() const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto left = waitEnd_ - Clock::now();
  if (left <= Clock::duration::zero()) return std::chrono::milliseconds(0);
  // Rounded up: the half after it never goes out early.
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

void LinkedRun::Ended(LinkedOutcome outcome, bool succeeded) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!current_) return;
  const LinkStep step = current_->step;
  current_.reset();
  if (step == LinkStep::Wait) {
    if (!over_) pending_ = plan_.Next();
    return WakeAll(lock);
  }
  said_[Index(step)] = true;
  outcome.step = step;
  const bool cut = step == LinkStep::Racks && cut_;
  if (cut) {
    outcome.cut = true;
    if (NothingWentOut(outcome)) {
      outcome.unsent = true;
      outcome.endedBy = cutBy_;
    }
  }
  if (step != LinkStep::Racks && outcome.supply == SupplySent::kLetGo) {
    outcome.unsent = true;
    outcome.endedBy = EndedLocked(LinkSide::kSupply).value_or(EndedBy::kSupply);
  }
  const bool wentOut = !outcome.unsent && (step == LinkStep::Racks ? !NothingWentOut(outcome)
                                                                    : outcome.supply == SupplySent::kSent);
  lastWentOut_ = wentOut;
  if (step == LinkStep::Supply && SwitchingOn() && wentOut) supplyOn_ = true;
  if (dropped_) {
    // The ON was dropped while this half was under way: it is said only
    // when it went out all the same, and nothing follows it.
    if (wentOut) SayLocked(std::move(outcome));
    EndPlanLocked();
    return WakeAll(lock);
  }
  SayLocked(std::move(outcome));
  if (!wentOut && SwitchingOn() && !wentOut_) {
    // The first half of an ON did not go out: nothing of the other side.
    DropRestLocked();
    EndPlanLocked();
    return WakeAll(lock);
  }
  wentOut_ = wentOut_ || wentOut;
  const bool followsRacks = request_.kind == LinkedRequest::Kind::kSource || request_.on;
  if (cut && !succeeded && followsRacks) {
    // The racks' own disconnect cut their half short: no refusal, so the
    // supply is not switched off again, but it does not follow either.
    TakeBackLocked(LinkSide::kSupply, cutBy_);
    EndPlanLocked();
    return WakeAll(lock);
  }
  pending_ = plan_.Next(step == LinkStep::Racks ? succeeded : true);
  WakeAll(lock);
}

void LinkedRun::SetWaker(std::function<void()> waker) {
  std::lock_guard<std::mutex> lock(mu_);
  waker_ = std::move(waker);
}

LinkedSides LinkedSides::Real() {
  LinkedSides s;
  s.racks = [](const LinkedRequest& r, bool* succeeded, const std::function<bool()>& stillWanted) {
    LinkedOutcome o;
    o.step = LinkStep::Racks;
    if (r.kind == LinkedRequest::Kind::kSource) {
      o.source = ConfigSourceLinked(SourceRequest{r.masks, r.settings, r.status}, stillWanted);
      *succeeded = o.source->ok;
      return o;
    }
    o.racks = SwitchRacks(r.on, r.masks, stillWanted);
    *succeeded = std::all_of(o.racks.begin(), o.racks.end(), [](const RackAnswer& a) { return a.Switched(); });
    if (!r.status.racks.empty()) o.status = RefreshPowerStatus(r.status);
    return o;
  };
  s.supply = &SendLinkedHalf;
  return s;
}

void RunLinked(LinkedRun& run, const LinkedSides& sides, kvpage::CancellableWait& wait,
               const std::function<void()>& stepped) {
  const LinkedRequest& r = run.Request();
  const auto wanted = [&run] { return run.Wanted(); };
  for (;;) {
    const LinkedRun::Turn t = run.Claim();
    if (t.what == LinkedRun::Turn::kOver) return;
    LinkedOutcome o;
    o.step = t.action.step;
    bool succeeded = true;
    switch (t.action.step) {
      case LinkStep::Racks:
        if (r.racksAfter.valid()) r.racksAfter.wait();
        o = sides.racks(r, &succeeded, [&run] { return run.RacksWanted(); });
        break;
      case LinkStep::Supply:
        o.supply = sides.supply(r.supply,
                                r.kind == LinkedRequest::Kind::kSource ? r.supply.volt
                                : r.on                                  ? r.supply.outputOn
                                                                        : r.supply.outputOff,
                                wanted);
        break;
      case LinkStep::SupplyOff:
        o.supply = sides.supply(r.supply, r.supply.outputOff, wanted);
        break;
      case LinkStep::Wait:
        // Cut short once no half that goes out follows it.
        wait.Pause(run.WaitLeft(), [&run] { return !run.WaitWanted(); });
        break;
    }
    run.Ended(std::move(o), succeeded);
    if (t.action.step != LinkStep::Wait) stepped();
  }
}

}  // namespace dual
