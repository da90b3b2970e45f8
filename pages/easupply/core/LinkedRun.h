// A linked switching of the dual page: the racks' series channels and the
// supply's output, in the order and with the delay LinkedSwitch gives. It is
// two halves on two connections, and a disconnect of one side ends that
// side's half only: the half on the side that stands goes out as planned,
// after its delay; the half of the side that went is not sent, and the page
// says so.
//
// Which half went out is decided in the run's record (LinkedRun), under one
// lock: the work begins an action only while its side stands, and a side let
// go takes back, at once, what of it had not begun. The racks' job thread
// carries the run out first; when the racks are let go, what is left (the
// rest of the delay, the supply's half) goes on on the supply's job thread,
// after the action the racks' thread had begun. Everything that ended, and
// every half taken back, waits in the record for the page to show it, in
// order, whichever thread did it. No Qt.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "pages/common/core/JobRunner.h"
#include "pages/easupply/core/LinkedSwitch.h"
#include "pages/easupply/core/RackWork.h"
#include "pages/easupply/core/SupplyWork.h"

namespace dual {

// A linked run as the page read it.
struct LinkedRequest {
  bool on = true;
  bool advanced = false;
  bool supplyFirst = false;
  int delayMs = 0;
  RackMasks masks;   // the series channels (pair masks)
  RacksRead status;  // the power status read after the racks' step (none: not read)
  SupplyOrders supply;  // its output on and off
};

enum class LinkSide { kRacks, kSupply };

// What became of one action: the racks' step, the supply's, or the supply
// switched off again after the racks failed to go on.
struct LinkedOutcome {
  LinkStep step = LinkStep::Racks;
  // Nothing of it went out: a disconnect of that side ended it first.
  bool unsent = false;
  LinkSide endedBy = LinkSide::kRacks;  // unsent: whose disconnect
  // Racks: their disconnect came while it was under way; what the cut
  // calls answered says nothing the page shows.
  bool cut = false;
  std::vector<RackAnswer> racks;            // Racks
  std::optional<PowerStatusAnswer> status;  // Racks, when read
  SupplySent supply = SupplySent::kNotSent;  // Supply, SupplyOff
};

class LinkedRun {
 public:
  explicit LinkedRun(LinkedRequest request);
  LinkedRun(const LinkedRun&) = delete;
  LinkedRun& operator=(const LinkedRun&) = delete;
  const LinkedRequest& Request() const { return request_; }

  // --- on the page's side ---
  // That side was let go: its halves still to come will not go out (each
  // an unsent outcome, after what ended before). Letting the racks go while
  // they carry the run out hands what is left to the supply's side: true
  // when something is left (the page then runs RunLinked as kSupply on the
  // supply's job thread). Once per side.
  bool LetGo(LinkSide side);
  // What ended or was taken back since the page last looked, in order.
  std::vector<LinkedOutcome> TakeEnded();
  // Nothing more of it will be done.
  bool Over() const;

  // --- on the side carrying it out (RunLinked) ---
  struct Turn {
    enum What { kAct, kAwaitOther, kHandedOn, kOver } what = kOver;
    LinkAction action{LinkStep::Racks};
    std::uint64_t token = 0;
  };
  // The next action for `me`: kAct, kAwaitOther while an action the side
  // before began is still under way (then wait for AwaitsOther() to go
  // false), kHandedOn when the other side carries the run on, kOver.
  Turn Claim(LinkSide me);
  bool AwaitsOther() const;
  // The claimed action ended (a wait handed on meanwhile: nothing).
  void Ended(std::uint64_t token, LinkedOutcome outcome, bool succeeded);
  // The wait claimed is still wanted: it was not handed on, and a standing
  // side's half follows it.
  bool WaitWanted(std::uint64_t token) const;
  // What is left of the wait under way.
  std::chrono::milliseconds WaitLeft() const;
  // What wakes `me`'s pauses when what they look at changes.
  void SetWaker(LinkSide me, std::function<void()> waker);

 private:
  using Clock = std::chrono::steady_clock;
  struct Current {
    LinkAction action;
    std::uint64_t token;
    bool ended;
    bool cut;  // the racks' action under way when they were let go
  };
  static LinkSide SideOf(LinkStep step) { return step == LinkStep::Racks ? LinkSide::kRacks : LinkSide::kSupply; }
  bool Gone(LinkSide s) const { return gone_[static_cast<std::size_t>(s)]; }
  std::vector<LinkStep> RestLocked() const;
  bool StandingHalfFollowsLocked() const;
  bool UnderWayLocked() const { return current_ && !current_->ended; }
  void WakeAll(std::unique_lock<std::mutex>& lock);
  // The planned halves of `of` still to come, not sent: `by` went.
  void TakeBackLocked(LinkSide of, LinkSide by);

  const LinkedRequest request_;
  mutable std::mutex mu_;
  LinkedSwitch plan_;
  std::optional<LinkAction> pending_;  // the next action, once the one before ended
  LinkSide executor_ = LinkSide::kRacks;
  std::array<bool, 2> gone_{};
  std::optional<Current> current_;
  std::uint64_t lastToken_ = 0;
  bool lastWentOut_ = false;  // the half before went out (a wait after one that never did waits for nothing)
  bool supplyHalfOut_ = false;   // the supply's half was begun (switching it off again then means something)
  bool resumeWait_ = false;      // the racks' wait under way goes on on the supply's side
  Clock::time_point waitEnd_{};
  bool over_ = false;
  std::vector<LinkedOutcome> ended_;
  std::array<std::function<void()>, 2> wakers_;
};

// The page's step of a run: something of it ended; the page shows it from
// the record (LinkedRun::TakeEnded).
struct LinkedStepped {
  std::shared_ptr<LinkedRun> run;
};

// Carries the run out as `me`, each action's end handed to the page with
// job.Step(LinkedStepped); the delay is job.Pause. The racks' side stops once
// its runner forgot (their disconnect: the supply's side goes on), the
// supply's side when its runner forgot (the supply's 断开), both when the
// page went. Returns whether the run came to its end here.
bool RunLinked(const std::shared_ptr<LinkedRun>& run, LinkSide me, kvpage::Job& job);

}  // namespace dual
