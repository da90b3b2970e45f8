// A linked run of the dual page: work over the racks' series channels and
// the supply together. A linked switch moves the channels and the supply's
// output in the order and with the delay LinkedSwitch gives; a linked Source
// voltage sets the channels first, and the supply follows the voltage they
// took. It is two halves on two connections, carried out start to end by
// one runner of its own (LinkedRunner) that neither side's disconnect
// forgets: each half asks, as it begins, whether its side still stands. The
// supply's own ON or OFF, not linked, is a run of one half (the racks take
// no part), so that it keeps its place among the runs and an OFF outlives
// its window as a linked one does.
//
// What became of each half is decided in the run's record, under one lock,
// and every half ends exactly once: it went out, or it is one "not sent"
// outcome naming the first thing that ended it.
//   - A side let go (its 断开, a new 连接 of the supply, or known gone when
//     the run was read) takes back, at once, its halves still to come.
//   - Switching on, both sides go on or neither does, as far as the run
//     knows: once a half ended without going out before any half went out,
//     nothing more of the run goes out, and that one outcome says why.
//     After a half went out, the other side's half still follows; a supply
//     that went on first is switched off again when the racks refuse.
//   - Switching off, the other side's half still goes out, without the
//     delay: the delay lies between two halves that went out.
//   - A racks' half under way is cut short by their disconnect (their calls
//     end at once); switching on, that is no refusal: the supply is not
//     switched off again, but it does not go on.
//   - The window going ends an ON's and a Source voltage's halves still to
//     come (nothing is driven for a window that is gone); an OFF once
//     pressed goes on to its end, its delay kept.
// What ended goes to the page as it ends, by value and in order (Tell): the
// page reads nothing back. No Qt.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pages/common/core/PowerRequests.h"
#include "pages/easupply/core/LinkedSwitch.h"
#include "pages/easupply/core/RackWork.h"
#include "pages/easupply/core/SupplyWork.h"

namespace dual {

// A linked run as the page read it.
struct LinkedRequest {
  enum class Kind {
    kSwitch,  // on or off: the racks' series channels and the supply's output
    kSource,  // a Source voltage on the series channels, the supply's voltage after
  };
  Kind kind = Kind::kSwitch;
  bool on = true;  // kSwitch
  bool advanced = false;
  bool supplyFirst = false;
  int delayMs = 0;
  RackMasks masks;                   // the series channels (pair masks)
  kvpower::SourceSettings settings;  // kSource
  RacksRead status;  // the power status read after the racks' half (none: not read)
  SupplyOrders supply;  // its output on and off; kSource: its voltage
  // The racks take part: false for the supply's own ON or OFF, not linked.
  bool racksPart = true;
  // Valid: the racks' half waits for it first (a click on the racks under
  // way before the run, which the run must not overtake on a rack).
  std::shared_future<void> racksAfter;
  // Once pressed it goes on to its end when its window goes: an OFF.
  bool OutlivesWindow() const { return kind == Kind::kSwitch && !on; }
};

enum class LinkSide { kRacks, kSupply };

// What ended a half that was not sent.
enum class EndedBy {
  kRacks,               // the racks were let go (their 断开), or known gone
  kSupply,              // the supply was let go (its 断开, a new 连接)
  kWindow,              // the window went
  kSupplyNotConnected,  // the supply was not connected when the run was read
};

// What became of one action: the racks' half, the supply's, or the supply
// switched off again after the racks failed to go on.
struct LinkedOutcome {
  LinkStep step = LinkStep::Racks;
  // Nothing of it went out.
  bool unsent = false;
  EndedBy endedBy = EndedBy::kRacks;  // unsent: what ended it
  // Racks: their disconnect (or the window's going) came while it was
  // under way, and some of it went out; what the cut calls answered says
  // nothing the page shows.
  bool cut = false;
  std::vector<RackAnswer> racks;            // Racks of a switch
  std::optional<PowerStatusAnswer> status;  // Racks of a switch, when read
  std::optional<SourceResult> source;       // Racks of a Source voltage
  SupplySent supply = SupplySent::kNotConnected;  // Supply, SupplyOff
};

class LinkedRun {
 public:
  explicit LinkedRun(LinkedRequest request);
  LinkedRun(const LinkedRun&) = delete;
  LinkedRun& operator=(const LinkedRun&) = delete;
  const LinkedRequest& Request() const { return request_; }

  // --- on the page's side ---
  // Every outcome goes to tell, in the order the halves ended: those that
  // ended before at once, the rest as they end, on the thread that ends
  // them and under the run's lock (tell only hands the outcome on). Once.
  void Tell(std::function<void(LinkedOutcome)> tell);
  // That side was let go, for that reason: its halves still to come will
  // not go out (each an unsent outcome, or none where nothing of an ON is
  // to go out any more), and a racks' half under way is cut. Once per side.
  void LetGo(LinkSide side, EndedBy why);
  void LetGo(LinkSide side) { LetGo(side, side == LinkSide::kRacks ? EndedBy::kRacks : EndedBy::kSupply); }
  // The window went: an ON's or a Source voltage's halves still to come
  // will not go out; an OFF goes on. Once.
  void WindowGone();
  // The runner is done with it: nothing more of it will be done.
  bool Over() const;

  // --- on the runner carrying it out (RunLinked) ---
  struct Turn {
    enum What { kAct, kOver } what = kOver;
    LinkAction action{LinkStep::Racks};
  };
  // The next action, or kOver (the run is over from then on).
  Turn Claim();
  // The action claimed is still wanted (the supply's half asks after it
  // waited for the link): its side stands, and the window's going has not
  // ended it.
  bool Wanted() const;
  // The racks' half under way may go on to the next rack: the racks stand,
  // and the window's going has not ended it.
  bool RacksWanted() const;
  // The wait claimed is still wanted: a half that goes out follows it.
  bool WaitWanted() const;
  // What is left of the wait under way.
  std::chrono::milliseconds WaitLeft() const;
  // The action claimed ended; succeeded: the racks took it (the others
  // ignore it).
  void Ended(LinkedOutcome outcome, bool succeeded);
  // What wakes the runner's wait when what it looks at changes.
  void SetWaker(std::function<void()> waker);

 private:
  using Clock = std::chrono::steady_clock;
  static LinkSide SideOf(LinkStep step) { return step == LinkStep::Racks ? LinkSide::kRacks : LinkSide::kSupply; }
  static std::size_t Index(LinkStep step) { return static_cast<std::size_t>(step); }
  bool Gone(LinkSide s) const { return gone_[static_cast<std::size_t>(s)].has_value(); }
  // Switching on: both sides go on, or neither.
  bool SwitchingOn() const { return request_.kind == LinkedRequest::Kind::kSwitch && request_.on; }
  // Why a half of this side is not to go out any more; nothing: it may.
  std::optional<EndedBy> EndedLocked(LinkSide side) const;
  std::vector<LinkStep> RestLocked() const;
  bool HalfFollowsLocked() const;
  // The outcome goes to the page (or waits for Tell).
  void SayLocked(LinkedOutcome o);
  void SayUnsentLocked(LinkStep step, EndedBy by);
  // Its halves still to come, not sent.
  void TakeBackLocked(LinkSide side, EndedBy by);
  // Switching on, a half ended without going out before any did: nothing
  // else of the run goes out, and nothing more is said (a half already under
  // way is not wanted any more; said only if it went out all the same).
  void DropRestLocked();
  void EndPlanLocked();
  void WakeAll(std::unique_lock<std::mutex>& lock);

  const LinkedRequest request_;
  mutable std::mutex mu_;
  LinkedSwitch plan_;
  std::optional<LinkAction> pending_;  // the next action, once the one before ended
  std::optional<LinkAction> current_;  // claimed, not ended
  bool cut_ = false;                   // the racks' half under way was cut
  EndedBy cutBy_ = EndedBy::kRacks;
  std::array<std::optional<EndedBy>, 2> gone_{};  // by LinkSide: let go, and why
  bool windowGone_ = false;
  // By LinkStep: that half is done with (it ended, was said unsent, takes
  // no part, or was dropped).
  std::array<bool, 4> said_{};
  bool wentOut_ = false;      // some half went out
  bool dropped_ = false;      // an ON's rest was dropped: the half under way is not wanted either
  bool lastWentOut_ = false;  // the half before went out (a wait after one that never did waits for nothing)
  bool supplyOn_ = false;     // the supply's ON went out: switching it off again then means something
  Clock::time_point waitEnd_{};
  bool over_ = false;
  std::vector<LinkedOutcome> ended_;  // until Tell
  std::function<void(LinkedOutcome)> tell_;
  std::function<void()> waker_;
};

// The two sides as a run's halves use them: the real ones call the library
// and the supply's link; tests put in their own.
struct LinkedSides {
  // The racks' half: the outcome's racks (and status) or source; succeeded
  // when the racks took it. A rack after the first only while stillWanted()
  // holds (the window went during an ON's half: the next rack gets nothing).
  std::function<LinkedOutcome(const LinkedRequest& r, bool* succeeded, const std::function<bool()>& stillWanted)>
      racks;
  // One line to the supply; stillWanted is asked once the link is free.
  std::function<SupplySent(const SupplyOrders& to, const std::string& line, const std::function<bool()>& stillWanted)>
      supply;
  static LinkedSides Real();
};

// Carries the run out to its end on the calling thread: each action as the
// record hands it out, the delay a pause on `wait` cut short when no half
// follows it any more; stepped() after each half ended.
void RunLinked(LinkedRun& run, const LinkedSides& sides, kvpage::CancellableWait& wait,
               const std::function<void()>& stepped);

}  // namespace dual
