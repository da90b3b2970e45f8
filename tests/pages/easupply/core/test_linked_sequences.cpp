// Random sequences of the dual page's runs on their runner, with fake sides
// in place of the racks and the supply. The test is the page: it carries
// linked runs and the supply's own switches (runs of one half) one after
// another, sends the supply's own set points from a thread of its own (as
// the supply's queue does), each taking its place on a real supply link as
// the page takes them, while either side is disconnected and reconnected
// (letting go every run not over, as the page does) and the window may go.
// Then what the runs told the page of every half, by value in the calls
// that carried it, is held against what the fake sides saw go out: every
// half ends exactly one way (it went out, one outcome says why not, or the
// run's rule drops it: nothing more of an ON once its first half did not go
// out), nothing goes out of a half said unsent, runs never overtake one
// another, the supply takes the lines in the order of their places, a side
// let go or the window gone is honoured, and a pressed OFF still reaches
// both sides.
//
// Each sequence has a seed of its own, named with its operations in every
// failure. KV_LINKED_SEED=<seed> replays that one sequence;
// KV_LINKED_SEQUENCES=<n> sets how many are played.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Finisher.h"
#include "pages/easupply/core/SupplyLink.h"
#include "pages/easupply/core/LinkedRunner.h"
#include "tests/pages/easupply/core/linked_names.h"
#include "tests/pages/common/core/page_loop.h"

namespace {

using namespace std::chrono_literals;
using dual::EndedBy;
using dual::LinkedOutcome;
using dual::LinkedRequest;
using dual::LinkSide;
using dual::LinkStep;
using dual::SupplySent;
using dualtest::StepName;
using Clock = std::chrono::steady_clock;
using Kind = LinkedRequest::Kind;

constexpr std::uint32_t kBaseSeed = 20250611;
constexpr int kDefaultSequences = 300;
constexpr int kRacks = 2;
// A rack's answer when its call went out and came back refused, or the
// connection was dropped under it.
constexpr int kRefusedRc = -3;
constexpr std::array<LinkStep, 3> kHalves{LinkStep::Racks, LinkStep::Supply, LinkStep::SupplyOff};

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

const char* ByName(EndedBy by) {
  switch (by) {
    case EndedBy::kRacks: return "racks";
    case EndedBy::kSupply: return "supply";
    case EndedBy::kWindow: return "window";
    case EndedBy::kSupplyNotConnected: return "supply not connected";
  }
  return "?";
}

const char* SentName(SupplySent s) {
  switch (s) {
    case SupplySent::kSent: return "sent";
    case SupplySent::kLetGo: return "let go";
    case SupplySent::kNotConnected: return "not connected";
    case SupplySent::kBroke: return "broke";
  }
  return "?";
}

LinkSide SideOf(LinkStep s) { return s == LinkStep::Racks ? LinkSide::kRacks : LinkSide::kSupply; }
std::size_t SideIndex(LinkSide s) { return static_cast<std::size_t>(s); }

std::string RequestName(const LinkedRequest& r) {
  std::string s = r.kind == Kind::kSource ? "SOURCE" : r.on ? "ON" : "OFF";
  if (!r.racksPart) return "the supply's own " + s;
  if (r.advanced) s += std::string(r.supplyFirst ? " advanced supply first" : " advanced racks first") + " delay " +
                       std::to_string(r.delayMs) + " ms";
  else s += std::string(" plain") + (r.supplyFirst ? " (supplyFirst set)" : "");
  return s;
}

// --- the operations of a sequence ---

enum class OpKind { kCarry, kOwn, kSupplyLine, kRacksDown, kRacksUp, kSupplyDown, kSupplyUp, kLeave };

struct Op {
  OpKind kind = OpKind::kCarry;
  LinkedRequest request;  // kCarry, kOwn: kind, on, advanced, supplyFirst, delayMs
  int pauseMs = 0;        // the page loop pumped afterwards
};

std::string OpName(const Op& op) {
  switch (op.kind) {
    case OpKind::kCarry: return "carry " + RequestName(op.request);
    case OpKind::kOwn: return "carry the supply's own " + std::string(op.request.on ? "ON" : "OFF");
    case OpKind::kSupplyLine: return "the supply's own set point";
    case OpKind::kRacksDown: return "racks disconnect";
    case OpKind::kRacksUp: return "racks reconnect";
    case OpKind::kSupplyDown: return "supply disconnect";
    case OpKind::kSupplyUp: return "supply reconnect";
    case OpKind::kLeave: return "the window goes";
  }
  return "?";
}

std::vector<Op> MakeOps(std::mt19937& rng) {
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int n = pick(8, 16);
  bool racksUp = true, supplyUp = true;
  std::vector<Op> ops;
  for (int k = 0; k < n; ++k) {
    Op op;
    const int what = pick(0, 11);
    if (what < 5) {
      LinkedRequest& r = op.request;
      const int kind = pick(0, 2);
      r.kind = kind == 2 ? Kind::kSource : Kind::kSwitch;
      r.on = kind != 1;
      r.advanced = pick(0, 1) == 1;
      r.supplyFirst = pick(0, 1) == 1;
      r.delayMs = pick(0, 6);
    } else if (what == 5) {
      op.kind = OpKind::kOwn;
      op.request.on = pick(0, 1) == 1;
      op.request.racksPart = false;
    } else if (what == 6) {
      op.kind = OpKind::kSupplyLine;
    } else if (what < 9) {
      op.kind = racksUp ? OpKind::kRacksDown : OpKind::kRacksUp;
      racksUp = !racksUp;
    } else {
      op.kind = supplyUp ? OpKind::kSupplyDown : OpKind::kSupplyUp;
      supplyUp = !supplyUp;
    }
    op.pauseMs = pick(0, 3);
    ops.push_back(op);
  }
  if (pick(0, 3) == 0) ops.push_back(Op{OpKind::kLeave, {}, 0});
  return ops;
}

// --- what the fake sides saw ---

// One call of a fake side: a half the runner carried out.
struct Call {
  int run = 0;
  LinkStep step = LinkStep::Racks;
  std::uint64_t startSeq = 0, endSeq = 0;
  std::uint64_t askedSeq = 0;  // supply: the tick before stillWanted() was asked
  Clock::time_point start, end;
  bool succeeded = false;                       // racks: what the side said
  bool cut = false;                             // racks: their disconnect came while it was under way
  bool wanted = true;                           // supply: what stillWanted() said
  SupplySent sent = SupplySent::kNotConnected;  // supply: what the side returned
};

// Something that reached a device.
struct Entry {
  int run = 0;  // -1: the supply's own set point
  LinkStep step = LinkStep::Racks;
  std::string what;
  std::uint64_t startSeq = 0, atSeq = 0;
  int place = 0;  // the supply's: the place it went out with
};

// The two sides as the runner's thread (and the supply's thread) sees
// them, and the record of what went out. Everything under mu.
class Sides {
 public:
  explicit Sides(std::uint32_t seed) : rng_(seed ^ 0x9e3779b9u) {}

  dual::LinkedSides Fakes() {
    dual::LinkedSides s;
    s.racks = [this](const LinkedRequest& r, bool* succeeded, const std::function<bool()>&) {
      return Racks(r, succeeded);
    };
    s.supply = [this](const dual::SupplyOrders& to, const std::string& line, const std::function<bool()>& wanted) {
      return Supply(to, line, wanted);
    };
    return s;
  }

  // A place taken now, in the order the page takes them.
  void Numbered(const SupplyLink::Place* place, int number) {
    std::lock_guard<std::mutex> lock(mu_);
    places_[place] = number;
  }
  // A run made now: what it was read for.
  void Add(int index, const LinkedRequest& request) {
    std::lock_guard<std::mutex> lock(mu_);
    byRequest_[&request] = index;
    byOrders_[&request.supply] = index;
    runs_.push_back(Made{&request, racksUp_ ? racksEra_ : -1});
  }
  void RacksDown() {
    std::lock_guard<std::mutex> lock(mu_);
    ++racksEra_;
    racksUp_ = false;
  }
  void RacksUp() {
    std::lock_guard<std::mutex> lock(mu_);
    racksUp_ = true;
  }
  // The page went: its racks' handles read 0 from now on, but for those an
  // OFF holds.
  void WindowGone() {
    std::lock_guard<std::mutex> lock(mu_);
    windowGone_ = true;
  }
  void SupplyUp(bool up) {
    std::lock_guard<std::mutex> lock(mu_);
    supplyUp_ = up;
  }
  bool RacksUpNow() {
    std::lock_guard<std::mutex> lock(mu_);
    return racksUp_;
  }
  bool SupplyUpNow() {
    std::lock_guard<std::mutex> lock(mu_);
    return supplyUp_;
  }
  // The supply's own set point, on the supply's thread: after the places
  // before its own, while its session stands.
  void OwnLine(const dual::SupplyOrders& to, const std::string& line) {
    const std::uint64_t start = Tick();
    SupplyLink::Exchange x = to.link->Begin(to.session, to.place);
    std::lock_guard<std::mutex> lock(mu_);
    if (x.Live() && supplyUp_) entries_.push_back(Entry{-1, LinkStep::Supply, line, start, Tick(), PlaceOf(to)});
  }
  // Once the threads are done.
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> lock(mu_);
    return entries_;
  }
  std::uint64_t Tick() { return ++seq_; }

 private:
  struct Made {
    const LinkedRequest* request;
    int racksEra;  // -1: the racks were down, it has no connection to them
  };
  static Call Begun(int run, LinkStep step, std::uint64_t startSeq) {
    Call c;
    c.run = run;
    c.step = step;
    c.startSeq = startSeq;
    c.start = Clock::now();
    return c;
  }
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  static std::string What(const LinkedRequest& r) { return r.kind == Kind::kSource ? "source" : r.on ? "on" : "off"; }
  int PlaceOf(const dual::SupplyOrders& to) const {
    const auto it = places_.find(to.place.get());
    return it == places_.end() ? 0 : it->second;
  }

  LinkedOutcome Racks(const LinkedRequest& r, bool* succeeded) {
    const std::uint64_t start = Tick();
    std::size_t call = 0;
    int run = 0, sleepMs = 0, refusedRack = 0;
    bool live = false, refused = false;
    std::array<bool, kRacks> tookBeforeTheCut{};
    {
      std::lock_guard<std::mutex> lock(mu_);
      run = byRequest_.at(&r);
      const bool held = r.kind == Kind::kSwitch && !r.on;
      live = runs_[run].racksEra == racksEra_ && racksUp_ && (!windowGone_ || held);
      call = calls_.size();
      calls_.push_back(Begun(run, LinkStep::Racks, start));
      if (live) entries_.push_back(Entry{run, LinkStep::Racks, What(r), start, Tick(), 0});
      sleepMs = Pick(0, 2);
      refused = Pick(0, 9) == 0;
      refusedRack = Pick(0, kRacks - 1);
      // A disconnect during the call: each rack may have taken it already.
      for (bool& took : tookBeforeTheCut) took = Pick(0, 2) == 0;
    }
    std::vector<dual::RackAnswer> answers(kRacks);
    for (int k = 0; k < kRacks; ++k) {
      answers[k].rack = k;
      answers[k].asked = {0};  // channel 0's result: accepted unless the rc says otherwise
    }
    bool ok = false, cut = false;
    if (!live) {
      for (auto& a : answers) a.rc = dual::kNotConnected;
    } else {
      // The call under way: a disconnect may come meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
      std::lock_guard<std::mutex> lock(mu_);
      if (runs_[run].racksEra != racksEra_) {
        cut = true;
        ok = true;
        for (int k = 0; k < kRacks; ++k)
          if (!tookBeforeTheCut[static_cast<std::size_t>(k)]) {
            answers[k].rc = kRefusedRc;  // it went out, then the connection was dropped
            ok = false;
          }
      } else if (refused) {
        answers[refusedRack].rc = kRefusedRc;
      } else {
        ok = true;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      calls_[call].end = Clock::now();
      calls_[call].endSeq = Tick();
      calls_[call].succeeded = ok;
      calls_[call].cut = cut;
    }
    *succeeded = ok;
    LinkedOutcome o;
    o.step = LinkStep::Racks;
    if (r.kind == Kind::kSource) o.source = dual::SourceResult{answers, ok, {}};
    else o.racks = answers;
    return o;
  }

  SupplySent Supply(const dual::SupplyOrders& to, const std::string& line, const std::function<bool()>& stillWanted) {
    const std::uint64_t start = Tick();
    std::size_t call = 0;
    int run = 0, sleepMs = 0;
    LinkStep step = LinkStep::Supply;
    {
      std::lock_guard<std::mutex> lock(mu_);
      run = byOrders_.at(&to);
      const LinkedRequest& r = *runs_[run].request;
      const bool off = r.kind == Kind::kSwitch && !r.on;
      if (line == to.outputOff && !off) step = LinkStep::SupplyOff;
      call = calls_.size();
      calls_.push_back(Begun(run, step, start));
      sleepMs = Pick(0, 2);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    // Waiting for the places before its own, and for the link.
    SupplyLink::Exchange x = to.link->Begin(to.session, to.place);
    const std::uint64_t asked = Tick();
    const bool wanted = stillWanted();
    std::lock_guard<std::mutex> lock(mu_);
    SupplySent sent = SupplySent::kSent;
    if (!wanted || !x.Live()) {
      sent = SupplySent::kLetGo;
    } else if (!supplyUp_) {
      sent = SupplySent::kNotConnected;
    } else {
      entries_.push_back(Entry{run, step, line, start, Tick(), PlaceOf(to)});
    }
    Call& c = calls_[call];
    c.end = Clock::now();
    c.endSeq = Tick();
    c.wanted = wanted;
    c.askedSeq = asked;
    c.sent = sent;
    return sent;
  }

  std::atomic<std::uint64_t> seq_{0};
  std::mutex mu_;
  std::mt19937 rng_;
  int racksEra_ = 0;
  bool racksUp_ = true;
  bool supplyUp_ = true;
  bool windowGone_ = false;
  std::deque<Made> runs_;
  std::map<const LinkedRequest*, int> byRequest_;
  std::map<const dual::SupplyOrders*, int> byOrders_;
  std::map<const SupplyLink::Place*, int> places_;
  std::vector<Call> calls_;
  std::vector<Entry> entries_;
};

// The supply's queue of the page: the supply's own set points, one after
// another on a thread of its own.
class SupplyThread {
 public:
  explicit SupplyThread(Sides& sides) : sides_(sides), thread_([this] { Loop(); }) {}
  ~SupplyThread() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Post(dual::SupplyOrders to, std::string line) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      queue_.emplace_back(std::move(to), std::move(line));
    }
    cv_.notify_all();
  }

 private:
  void Loop() {
    for (;;) {
      std::pair<dual::SupplyOrders, std::string> next;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      sides_.OwnLine(next.first, next.second);
    }
  }
  Sides& sides_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<dual::SupplyOrders, std::string>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

// --- the page ---

// An outcome as the page was shown it: the tick at which the run handed it
// on, and the tick at which it was shown.
struct Shown {
  LinkedOutcome outcome;
  std::uint64_t postedAt = 0;
};

// A run as the page follows it.
struct PageRun {
  std::shared_ptr<dual::LinkedRun> run;  // until it is over (its place goes with it)
  std::weak_ptr<dual::LinkedRun> weak;
  LinkedRequest request;                 // as read, without its link and place
  bool racksStood = false, supplyStood = false;  // up when it was made
  std::array<bool, 2> letGo{};                   // by LinkSide: let go during its life (or possibly so)
  std::array<std::uint64_t, 2> letGoBegun{};     // the tick before its LetGo was called
  std::array<std::uint64_t, 2> letGoDone{};      // the tick after its LetGo returned; 0: never
  std::vector<Shown> outcomes;
  int overs = 0;
  bool outcomeAfterOver = false;
};

class Sequence {
 public:
  explicit Sequence(std::uint32_t seed) : seed_(seed), sides_(seed) {
    std::mt19937 rng(seed);
    ops_ = MakeOps(rng);
  }
  // Operations of its own; seed: the fake sides' draws.
  Sequence(std::vector<Op> ops, std::uint32_t seed) : seed_(seed), ops_(std::move(ops)), sides_(seed) {}

  // The violations found; none: every invariant held.
  std::vector<std::string> Play() {
    runner_ = std::make_unique<dual::LinkedRunner>(
        [this](dual::LinkedRunner::Call c) {
          if (left_) ++postsAfterLeave_;
          const std::uint64_t at = sides_.Tick();
          loop_.Post([this, c = std::move(c), at] {
            postedAt_ = at;
            c();
          });
        },
        sides_.Fakes());
    supplyThread_ = std::make_unique<SupplyThread>(sides_);
    for (const Op& op : ops_) {
      Do(op);
      if (left_) break;
      if (op.pauseMs == 0) loop_.RunQueued();
      else loop_.RunUntil([] { return false; }, std::chrono::milliseconds(op.pauseMs));
    }
    if (!left_) {
      bool drained = false;
      runner_->AfterRuns([&drained] { drained = true; });
      if (!loop_.RunUntil([&drained] { return drained; }, 20s)) bad_.push_back("the runner never drained");
    }
    // Nothing reaches the page after Leave.
    runner_.reset();
    supplyThread_.reset();
    kvpage::FinishAll();
    loop_.RunQueued();
    Check();
    return bad_;
  }

  std::string Describe() const {
    std::ostringstream s;
    s << "seed " << seed_ << ", " << ops_.size() << " operations:\n";
    int run = 0;
    for (std::size_t k = 0; k < ops_.size(); ++k) {
      s << "  " << k << ". " << OpName(ops_[k]);
      if (ops_[k].kind == OpKind::kCarry || ops_[k].kind == OpKind::kOwn) s << " -> run " << run++;
      s << ", pause " << ops_[k].pauseMs << " ms\n";
    }
    return s.str();
  }

  // What each run said and what reached the devices.
  std::string Dump() const {
    std::ostringstream s;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      const PageRun& p = runs_[i];
      s << "  run " << i << " " << RequestName(p.request) << (p.racksStood ? "" : ", racks down at start")
        << (p.supplyStood ? "" : ", supply down at start") << (p.letGo[0] ? ", racks let go" : "")
        << (p.letGo[1] ? ", supply let go" : "") << ":\n";
      for (const Shown& o : p.outcomes) s << "    said " << OutcomeName(o.outcome) << "\n";
      for (const Call& c : calls_)
        if (c.run == static_cast<int>(i))
          s << "    carried " << StepName(c.step) << " at tick " << c.startSeq
            << (c.step == LinkStep::Racks ? std::string(c.succeeded ? ": succeeded" : ": failed") + (c.cut ? ", cut" : "")
                                          : std::string(": ") + SentName(c.sent) + (c.wanted ? "" : " (not wanted)"))
            << "\n";
    }
    s << "  reached the devices:";
    for (const Entry& e : entries_)
      s << " [" << (e.run < 0 ? std::string("own") : "run " + std::to_string(e.run)) << " " << StepName(e.step) << " '"
        << e.what << "'" << (e.place ? " place " + std::to_string(e.place) : std::string()) << "]";
    s << "\n";
    if (left_) s << "  the window went at tick " << leaveSeq_ << "\n";
    return s.str();
  }

 private:
  static bool Reached(const LinkedOutcome& o) {
    const std::vector<dual::RackAnswer>& answers = o.source ? o.source->racks : o.racks;
    return std::any_of(answers.begin(), answers.end(),
                       [](const dual::RackAnswer& a) { return a.rc != dual::kNotConnected; });
  }
  // Nothing of that half went out, by what it says.
  static bool NotOut(const LinkedOutcome& o) {
    if (o.unsent) return true;
    if (o.step == LinkStep::Racks) return !Reached(o);
    return o.supply != SupplySent::kSent;
  }
  static std::string OutcomeName(const LinkedOutcome& o) {
    std::string s = StepName(o.step);
    if (o.unsent) return s + " unsent (" + ByName(o.endedBy) + ")" + (o.cut ? " cut" : "");
    if (o.step == LinkStep::Racks) {
      const std::vector<dual::RackAnswer>& answers = o.source ? o.source->racks : o.racks;
      s += " rc";
      for (const dual::RackAnswer& a : answers) s += " " + std::to_string(a.rc);
      if (o.source) s += o.source->ok ? " ok" : " not ok";
      return s + (o.cut ? " cut" : "");
    }
    return s + " " + SentName(o.supply);
  }

  void Say(std::size_t run, const std::string& what) { bad_.push_back("run " + std::to_string(run) + ": " + what); }

  bool Over(const PageRun& p) const {
    const std::shared_ptr<dual::LinkedRun> run = p.weak.lock();
    return !run || run->Over();
  }

  // At a side's disconnect (and the supply's new connection): every run not
  // over is let go, as the page does. A run is marked before the side
  // changes, so that every run that could see the change is marked.
  void Disconnect(LinkSide side) {
    std::vector<std::size_t> notOver;
    for (std::size_t i = 0; i < runs_.size(); ++i)
      if (runs_[i].run) {
        notOver.push_back(i);
        runs_[i].letGo[SideIndex(side)] = true;
      }
    if (side == LinkSide::kRacks) sides_.RacksDown();
    else link_->LetGo();
    for (std::size_t i : notOver) {
      PageRun& p = runs_[i];
      if (!p.run) continue;  // over meanwhile: nothing to let go
      p.letGoBegun[SideIndex(side)] = sides_.Tick();
      p.run->LetGo(side);
      p.letGoDone[SideIndex(side)] = sides_.Tick();
    }
  }

  dual::SupplyOrders Orders(const std::string& volt) {
    dual::SupplyOrders to;
    to.link = link_;
    to.session = link_->Current();
    to.outputOn = "OUTPut 1";
    to.outputOff = "OUTPut 0";
    to.volt = volt;
    to.place = link_->TakePlace();
    sides_.Numbered(to.place.get(), ++places_);
    return to;
  }

  void Carry(LinkedRequest r) {
    const std::size_t index = runs_.size();
    r.supply = Orders("VOLT " + std::to_string(index));
    PageRun p;
    p.run = std::make_shared<dual::LinkedRun>(std::move(r));
    p.weak = p.run;
    p.request = p.run->Request();
    p.request.supply.link.reset();
    p.request.supply.place.reset();
    p.racksStood = sides_.RacksUpNow();
    p.supplyStood = sides_.SupplyUpNow();
    sides_.Add(static_cast<int>(index), p.run->Request());
    runs_.push_back(std::move(p));
    PageRun& made = runs_.back();
    const LinkedRequest& q = made.request;
    // A side known gone when the page reads the run is let go first, in the
    // order of its plan.
    std::array<bool, 2> goneAtStart{};
    const auto letGo = [&](LinkSide side) {
      const bool gone = side == LinkSide::kRacks ? q.racksPart && !made.racksStood : !made.supplyStood;
      if (!gone) return;
      goneAtStart[SideIndex(side)] = true;
      made.letGo[SideIndex(side)] = true;
      made.letGoBegun[SideIndex(side)] = sides_.Tick();
      if (side == LinkSide::kRacks) made.run->LetGo(side);
      else made.run->LetGo(side, EndedBy::kSupplyNotConnected);
    };
    const bool supplyFirst = q.kind == Kind::kSwitch && q.advanced && q.supplyFirst;
    letGo(supplyFirst ? LinkSide::kSupply : LinkSide::kRacks);
    letGo(supplyFirst ? LinkSide::kRacks : LinkSide::kSupply);
    // What a side known gone took back is handed on as the page follows the
    // run: by the time Carry returns.
    const auto carried = [this, index, goneAtStart] {
      for (std::size_t side = 0; side < 2; ++side)
        if (goneAtStart[side]) runs_[index].letGoDone[side] = sides_.Tick();
    };
    runner_->Carry(
        made.run,
        [this, index](const LinkedOutcome& o) {
          PageRun& shown = runs_[index];
          if (shown.overs) shown.outcomeAfterOver = true;
          shown.outcomes.push_back(Shown{o, postedAt_});
          // A half the runner carried: in the runs' order. (One a side's
          // going took back is said as it goes.)
          if (!o.unsent || o.cut) showOrder_.push_back(index);
        },
        [this, index] {
          PageRun& shown = runs_[index];
          ++shown.overs;
          shown.run.reset();  // done with: its place goes
          showOrder_.push_back(index);
        });
    carried();
  }

  void Do(const Op& op) {
    switch (op.kind) {
      case OpKind::kCarry:
      case OpKind::kOwn: return Carry(op.request);
      case OpKind::kSupplyLine: {
        const dual::SupplyOrders to = Orders("");
        supplyThread_->Post(to, "CURR " + std::to_string(places_));
        return;
      }
      case OpKind::kRacksDown: return Disconnect(LinkSide::kRacks);
      case OpKind::kRacksUp: return sides_.RacksUp();
      case OpKind::kSupplyDown:
        sides_.SupplyUp(false);
        return Disconnect(LinkSide::kSupply);
      case OpKind::kSupplyUp:
        // A new connection lets the one before go too.
        Disconnect(LinkSide::kSupply);
        return sides_.SupplyUp(true);
      case OpKind::kLeave:
        leaveBegun_ = sides_.Tick();
        sides_.WindowGone();
        runner_->Leave();
        leaveSeq_ = sides_.Tick();
        left_ = true;
        // The page's runs go with it; the runner holds what it still carries.
        for (PageRun& p : runs_) p.run.reset();
        return;
    }
  }

  void Check() {
    calls_ = sides_.Calls();
    entries_ = sides_.Entries();
    if (postsAfterLeave_ > 0) bad_.push_back(std::to_string(postsAfterLeave_.load()) + " shows posted after Leave()");
    // The runs go out in the order they came: their device entries, their
    // calls and their shows never go back to an earlier run. The supply
    // takes every line in the order of its place.
    int lastRun = -1, lastPlace = 0;
    for (const Entry& e : entries_) {
      if (e.run >= 0) {
        if (e.run < lastRun)
          bad_.push_back("run " + std::to_string(e.run) + "'s " + StepName(e.step) + " reached its device after run " +
                         std::to_string(lastRun) + "'s");
        lastRun = std::max(lastRun, e.run);
      }
      if (e.place) {
        if (e.place < lastPlace)
          bad_.push_back("the supply got '" + e.what + "' (place " + std::to_string(e.place) + ") after place " +
                         std::to_string(lastPlace));
        lastPlace = std::max(lastPlace, e.place);
      }
    }
    for (std::size_t k = 1; k < calls_.size(); ++k)
      if (calls_[k].run < calls_[k - 1].run)
        bad_.push_back("run " + std::to_string(calls_[k].run) + " was carried on after run " +
                       std::to_string(calls_[k - 1].run) + " began");
    if (!std::is_sorted(showOrder_.begin(), showOrder_.end())) bad_.push_back("shows out of the runs' order");
    for (std::size_t i = 0; i < runs_.size(); ++i) CheckRun(i);
  }

  void CheckRun(std::size_t i) {
    const PageRun& p = runs_[i];
    const LinkedRequest& r = p.request;
    const bool source = r.kind == Kind::kSource;
    const bool off = !source && !r.on;
    const bool switchOn = !source && r.on;
    const bool onLike = !off;  // follows the racks: an ON, a Source voltage
    // As the record plans it: a Source voltage the racks first, no delay.
    const bool racksFirst = source || !(r.advanced && r.supplyFirst);
    const bool windowEnds = left_ && !off;
    const int run = static_cast<int>(i);

    if (!Over(p)) Say(i, "not over");
    if (!left_) {
      // Told once that it is over, after everything it said.
      if (p.overs != 1) Say(i, "told " + std::to_string(p.overs) + " times that it is over");
      if (p.outcomeAfterOver) Say(i, "an outcome came after it was told over");
    }

    struct Half {
      int outcomes = 0, calls = 0, entries = 0;
      const Shown* outcome = nullptr;
      const Call* call = nullptr;
      std::optional<std::size_t> entry;  // its position among every device entry
    };
    std::array<Half, 4> half{};
    const auto at = [&half](LinkStep s) -> Half& { return half[static_cast<std::size_t>(s)]; };
    for (const Shown& o : p.outcomes) {
      Half& h = at(o.outcome.step);
      if (h.outcomes++ == 0) h.outcome = &o;
    }
    for (const Call& c : calls_)
      if (c.run == run) {
        Half& h = at(c.step);
        if (h.calls++ == 0) h.call = &c;
      }
    for (std::size_t k = 0; k < entries_.size(); ++k)
      if (entries_[k].run == run) {
        Half& h = at(entries_[k].step);
        if (h.entries++ == 0) h.entry = k;
      }
    const Half& racks = at(LinkStep::Racks);
    const Half& supply = at(LinkStep::Supply);
    const Half& supplyOff = at(LinkStep::SupplyOff);
    // Cut: their disconnect came while the half was under way (as the side
    // saw it, or as the record did, from its claim on).
    const bool racksCut = (racks.call && racks.call->cut) || (racks.outcome && racks.outcome->outcome.cut);
    const bool racksRefused = racks.call && !racks.call->succeeded && !racksCut;

    // Each half ends once, and said so as its side saw it.
    if (at(LinkStep::Wait).outcomes) Say(i, "a wait was said");
    for (LinkStep s : kHalves) {
      const Half& h = at(s);
      const std::string name = StepName(s);
      if (h.outcomes > 1) Say(i, name + " said " + std::to_string(h.outcomes) + " times");
      if (h.calls > 1) Say(i, name + " carried " + std::to_string(h.calls) + " times");
      if (h.entries > 1) Say(i, name + " reached its device " + std::to_string(h.entries) + " times");
      // After the window went nothing reaches the page: what ended then is
      // seen only at the devices.
      if (h.entries && !h.outcome && !left_) Say(i, name + " reached its device and was never said");
      if (!h.outcome) continue;
      const LinkedOutcome& o = h.outcome->outcome;
      if (o.cut && s != LinkStep::Racks) Say(i, name + " said cut");
      if (o.unsent) {
        if (h.entries) Say(i, name + " said unsent, yet it reached its device");
        if (o.endedBy == EndedBy::kRacks && !p.letGo[SideIndex(LinkSide::kRacks)])
          Say(i, name + " said ended by the racks, which were never let go");
        if ((o.endedBy == EndedBy::kSupply || o.endedBy == EndedBy::kSupplyNotConnected) &&
            (!p.letGo[SideIndex(LinkSide::kSupply)] || s == LinkStep::Racks))
          Say(i, name + " said ended by the supply");
        if (o.endedBy == EndedBy::kSupplyNotConnected && p.supplyStood)
          Say(i, name + " said not connected, yet the supply stood when it was made");
        if (o.endedBy == EndedBy::kWindow && !windowEnds) Say(i, name + " said ended by the window");
        continue;
      }
      if (!h.call) {
        Say(i, name + " said done, yet it was never carried");
        continue;
      }
      if (s == LinkStep::Racks) {
        if (source != o.source.has_value()) Say(i, "racks said with the wrong kind of answer");
        if (Reached(o) != (h.entries == 1)) Say(i, "racks said " + std::string(Reached(o) ? "sent" : "not sent") + " wrongly");
        const std::vector<dual::RackAnswer>& answers = o.source ? o.source->racks : o.racks;
        const bool said = o.source ? o.source->ok
                                   : std::all_of(answers.begin(), answers.end(),
                                                 [](const dual::RackAnswer& a) { return a.Switched(); });
        if (said != h.call->succeeded) Say(i, "racks said otherwise than they answered");
      } else {
        if (o.supply != h.call->sent) Say(i, name + " said otherwise than the supply answered");
        if ((o.supply == SupplySent::kSent) != (h.entries == 1)) Say(i, name + " said sent wrongly");
      }
    }

    // The supply's own switch: the racks take no part.
    if (!r.racksPart && (racks.outcomes || racks.calls)) Say(i, "the racks took part in the supply's own switch");

    // Switching on, both sides or neither: once the first thing it said did
    // not go out, it says nothing more, and nothing of it reached a device.
    // (The plan's first half, already under way when the other side went,
    // may still have gone out: said, then, and nothing after it.)
    const bool onNothing = switchOn && !p.outcomes.empty() && NotOut(p.outcomes.front().outcome);
    if (onNothing) {
      const LinkStep firstHalf = racksFirst ? LinkStep::Racks : LinkStep::Supply;
      int runCalls = 0;
      for (const Call& c : calls_) runCalls += c.run == run;
      for (std::size_t k = 1; k < p.outcomes.size(); ++k) {
        const LinkedOutcome& o = p.outcomes[k].outcome;
        if (NotOut(o) || o.step != firstHalf || runCalls != 1)
          Say(i, std::string("an ON whose first half did not go out said its ") + StepName(o.step) + " after it");
      }
      for (LinkStep s : kHalves)
        if (at(s).entries && (s != firstHalf || runCalls != 1))
          Say(i, std::string("an ON whose first half did not go out still sent its ") + StepName(s));
    }

    // Every planned half ends one way: it went out, it is said, or the plan
    // drops it (an ON's rest once nothing of it went out; a supply's half
    // that follows racks which refused; switching off again where there is
    // nothing to switch off).
    if (r.racksPart && !racks.outcomes && !onNothing && !left_) Say(i, "the racks' half never ended");
    if (!supply.outcomes && !onNothing && !left_) {
      const bool dropped = onLike && racksFirst && racks.outcome && !racks.outcome->outcome.unsent && racksRefused;
      if (!dropped) Say(i, "the supply's half never ended");
    }
    const bool supplyWentOn = supply.call && supply.call->sent == SupplySent::kSent;
    if (supplyOff.outcomes && !(switchOn && !racksFirst && supplyWentOn && racksRefused))
      Say(i, "the supply was switched off again without an ON of it that the racks refused");
    if (switchOn && !racksFirst && supplyWentOn && racksRefused && !supplyOff.outcomes && !left_)
      Say(i, "the racks refused to go on and the supply that went on first was not switched off again");

    // The order within the run: the plan's, and the supply follows racks
    // that took an ON or a Source voltage.
    if (racks.entry && supply.entry) {
      const bool racksBefore = *racks.entry < *supply.entry;
      if (source && !racksBefore) Say(i, "a Source voltage's supply went out before its racks");
      else if (!source && racksBefore != racksFirst) Say(i, "its halves reached their devices out of the plan's order");
    }
    if (supplyOff.call && !(racks.call && supplyOff.call->startSeq > racks.call->endSeq))
      Say(i, "the supply was switched off again before its racks had failed");
    if (supply.entry && onLike && racksFirst) {
      if (source && !(racks.call && racks.call->succeeded))
        Say(i, "a Source voltage's supply went out without racks that took it");
      if (!source && racks.call && !racks.call->succeeded) Say(i, "the supply went on after racks that did not take it");
    }
    // The delay lies between two halves that go out.
    if (!source && r.advanced && racks.entry && supply.entry) {
      const Call* first = racksFirst ? racks.call : supply.call;
      const Call* second = racksFirst ? supply.call : racks.call;
      if (second->start - first->end < std::chrono::milliseconds(r.delayMs))
        Say(i, "the second half went out before the delay was over");
    }

    // A side let go takes back at once its planned halves still to come:
    // one never carried is handed on by the time its LetGo returned.
    for (LinkStep s : {LinkStep::Racks, LinkStep::Supply}) {
      const std::size_t side = SideIndex(SideOf(s));
      const Half& h = at(s);
      if (!p.letGoDone[side] || h.calls || !h.outcome || !h.outcome->outcome.unsent) continue;
      if (h.outcome->postedAt > p.letGoDone[side] && h.outcome->outcome.endedBy != EndedBy::kWindow)
        Say(i, std::string(StepName(s)) + " was handed on only after its side's LetGo had returned");
    }

    // A side that stood throughout gets its half, unless the plan drops it
    // or the window's going ended it.
    const bool racksStood = r.racksPart && p.racksStood && !p.letGo[SideIndex(LinkSide::kRacks)];
    const bool supplyStood = p.supplyStood && !p.letGo[SideIndex(LinkSide::kSupply)];
    if (!windowEnds && !onNothing) {
      if (racksStood && !racks.entries) Say(i, "its racks stood throughout, yet their half did not go out");
      const bool dropped = onLike && racksFirst && (racksRefused || (source && !racks.call) ||
                                                     (racksCut && racks.call && !racks.call->succeeded));
      if (supplyStood && !dropped && !supply.entries)
        Say(i, "its supply stood throughout, yet its half did not go out");
      if (supplyStood && supplyOff.outcomes && !supplyOff.entries)
        Say(i, "its supply stood throughout, yet switching it off again did not go out");
    }
    // Every rack took an ON's or a voltage's racks' half before their
    // disconnect came: it went out, and the supply follows while it stands.
    if (onLike && racksFirst && racksCut && racks.call->succeeded && supplyStood && !windowEnds && !supply.entries)
      Say(i, "every rack took the racks' half before their disconnect, yet the supply did not follow");

    // A side let go, or the window gone for an ON or a Source voltage: a
    // racks' half under way all through it is cut, one begun after it was
    // claimed before it (and so cut too), and a supply's half that asks
    // after it is not wanted any more.
    for (const Call& c : calls_) {
      if (c.run != run) continue;
      if (c.step == LinkStep::Racks) {
        const std::size_t side = SideIndex(LinkSide::kRacks);
        const bool throughLetGo = p.letGoDone[side] && c.startSeq < p.letGoBegun[side] && p.letGoDone[side] < c.endSeq;
        const bool throughLeave = windowEnds && c.startSeq < leaveBegun_ && leaveSeq_ < c.endSeq;
        // (An ON dropped meanwhile says nothing of a half that did not go out.)
        if ((throughLetGo || throughLeave) && !(racks.outcome && racks.outcome->outcome.cut) && !left_ && !onNothing)
          Say(i, std::string("its racks' half was under way when ") +
                     (throughLetGo ? "the racks were let go" : "the window went") + ", and was not cut");
      }
      const std::uint64_t letGo = p.letGoDone[SideIndex(SideOf(c.step))];
      const std::uint64_t from = c.step == LinkStep::Racks ? c.startSeq : c.askedSeq;
      const bool afterLetGo = letGo != 0 && from > letGo;
      const bool afterWindow = windowEnds && from > leaveSeq_;
      if (!afterLetGo && !afterWindow) continue;
      const std::string why = afterLetGo ? "after its side was let go" : "after the window went";
      if (c.step == LinkStep::Racks) {
        if (!left_ && !onNothing && !(racks.outcome && racks.outcome->outcome.cut))
          Say(i, "its racks' half began " + why + " and was not cut");
        if (racks.entries && afterWindow) Say(i, "its racks' half reached the racks " + why);
      } else if (c.wanted) {
        Say(i, std::string(StepName(c.step)) + " still wanted " + why);
      }
    }
  }

  const std::uint32_t seed_;
  std::vector<Op> ops_;
  Sides sides_;
  std::shared_ptr<SupplyLink> link_ = std::make_shared<SupplyLink>("SYST:LOCK OFF");
  int places_ = 0;
  kvtest::PageLoop loop_;
  std::unique_ptr<dual::LinkedRunner> runner_;
  std::unique_ptr<SupplyThread> supplyThread_;
  std::deque<PageRun> runs_;
  std::vector<std::size_t> showOrder_;
  std::uint64_t postedAt_ = 0;
  std::atomic<bool> left_{false};
  std::atomic<int> postsAfterLeave_{0};
  std::uint64_t leaveBegun_ = 0, leaveSeq_ = 0;
  std::vector<Call> calls_;
  std::vector<Entry> entries_;
  std::vector<std::string> bad_;
};

TEST(LinkedSequences, EveryHalfEndsOneWayInOrderAndAsItsSidesAllow) {
  const int replay = EnvInt("KV_LINKED_SEED", -1);
  const int count = replay >= 0 ? 1 : EnvInt("KV_LINKED_SEQUENCES", kDefaultSequences);
  int failed = 0;
  std::string more;  // the failures past the first few, one line each
  for (int k = 0; k < count; ++k) {
    const std::uint32_t seed =
        replay >= 0 ? static_cast<std::uint32_t>(replay) : kBaseSeed + static_cast<std::uint32_t>(k);
    Sequence sequence(seed);
    SCOPED_TRACE("KV_LINKED_SEED=" + std::to_string(seed) + " replays it; " + sequence.Describe());
    const std::vector<std::string> bad = sequence.Play();
    if (bad.empty()) continue;
    if (++failed > 5) {
      more += "  seed " + std::to_string(seed) + ": " + bad.front() + "\n";
      continue;
    }
    std::string what;
    for (const std::string& b : bad) what += "  " + b + "\n";
    ADD_FAILURE() << "seed " << seed << ":\n" << what << sequence.Dump();
  }
  if (failed > 5) ADD_FAILURE() << failed << " of " << count << " sequences failed; past the first five:\n" << more;
}

// A Source voltage that carries a switching order and a delay is still
// planned racks first, without the delay. Nothing changes while these runs
// go, so every run of them goes the same way.
TEST(LinkedSequences, ShortSequences) {
  const auto carry = [](Kind kind, bool on, bool advanced, bool supplyFirst, int delayMs) {
    Op op;
    op.request.kind = kind;
    op.request.on = on;
    op.request.advanced = advanced;
    op.request.supplyFirst = supplyFirst;
    op.request.delayMs = delayMs;
    return op;
  };
  const Op racksDown{OpKind::kRacksDown, {}, 0};
  const Op supplyDown{OpKind::kSupplyDown, {}, 0};
  const struct {
    const char* name;
    std::vector<Op> ops;
  } kCases[] = {
      // The channels take the voltage (or refuse it): the supply's voltage
      // is to follow them, not go before.
      {"a Source voltage, advanced, supply first", {carry(Kind::kSource, true, true, true, 2)}},
      // Racks that cannot take it: the supply is not to be set, nor its
      // output switched off.
      {"a Source voltage, advanced, supply first, no racks", {racksDown, carry(Kind::kSource, true, true, true, 0)}},
      // Known gone when it was read: an ON sends nothing of the other side.
      {"an ON, supply first, no racks", {racksDown, carry(Kind::kSwitch, true, true, true, 3)}},
      {"an ON, racks first, no supply", {supplyDown, carry(Kind::kSwitch, true, true, false, 3)}},
      // An OFF's other half goes out, at once.
      {"an OFF, supply first, no supply", {supplyDown, carry(Kind::kSwitch, false, true, true, 3)}},
  };
  for (const auto& k : kCases) {
    Sequence sequence(k.ops, kBaseSeed);
    SCOPED_TRACE(std::string(k.name) + ": " + sequence.Describe());
    const std::vector<std::string> bad = sequence.Play();
    std::string what;
    for (const std::string& b : bad) what += "  " + b + "\n";
    EXPECT_TRUE(bad.empty()) << what << sequence.Dump();
  }
}

}  // namespace
