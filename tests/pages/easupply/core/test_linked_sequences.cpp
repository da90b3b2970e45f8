// Random sequences of the dual page's linked runs on their runner, with fake
// sides in place of the racks and the supply. The test is the page: it
// carries runs one after another while either side is disconnected and
// reconnected (letting go every run not over, as the page does) and the
// window may go; then what the record said of every half is held against
// what the fake sides saw go out: each half ends once, nothing goes out of a
// half said unsent, runs never overtake one another, a side let go or the
// window gone is honoured, and a pressed OFF still reaches both sides.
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
  if (r.advanced) s += std::string(r.supplyFirst ? " advanced supply first" : " advanced racks first") + " delay " +
                       std::to_string(r.delayMs) + " ms";
  else s += std::string(" plain") + (r.supplyFirst ? " (supplyFirst set)" : "");
  return s;
}

// --- the operations of a sequence ---

enum class OpKind { kCarry, kRacksDown, kRacksUp, kSupplyDown, kSupplyUp, kLeave };

struct Op {
  OpKind kind = OpKind::kCarry;
  LinkedRequest request;  // kCarry: kind, on, advanced, supplyFirst, delayMs
  int pauseMs = 0;        // the page loop pumped afterwards
};

std::string OpName(const Op& op) {
  switch (op.kind) {
    case OpKind::kCarry: return "carry " + RequestName(op.request);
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
  const int n = pick(8, 15);
  bool racksUp = true, supplyUp = true;
  std::vector<Op> ops;
  for (int k = 0; k < n; ++k) {
    Op op;
    const int what = pick(0, 9);
    if (what < 5) {
      LinkedRequest& r = op.request;
      const int kind = pick(0, 2);
      r.kind = kind == 2 ? Kind::kSource : Kind::kSwitch;
      r.on = kind != 1;
      r.advanced = pick(0, 1) == 1;
      r.supplyFirst = pick(0, 1) == 1;
      r.delayMs = pick(0, 6);
    } else if (what < 7) {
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
  bool wanted = true;                           // supply: what stillWanted() said
  SupplySent sent = SupplySent::kNotConnected;  // supply: what the side returned
};

// Something that reached a device.
struct Entry {
  int run = 0;
  LinkStep step = LinkStep::Racks;
  std::string what;
  std::uint64_t startSeq = 0, atSeq = 0;
};

// The two sides as the runner's thread sees them, and the record of what
// went out. Everything under mu.
class Sides {
 public:
  explicit Sides(std::uint32_t seed) : rng_(seed ^ 0x9e3779b9u) {}

  dual::LinkedSides Fakes() {
    dual::LinkedSides s;
    s.racks = [this](const LinkedRequest& r, bool* succeeded) { return Racks(r, succeeded); };
    s.supply = [this](const dual::SupplyOrders& to, const std::string& line, const std::function<bool()>& wanted) {
      return Supply(to, line, wanted);
    };
    return s;
  }

  // A run made now: what it was read for.
  void Add(int index, const LinkedRequest& request) {
    std::lock_guard<std::mutex> lock(mu_);
    byRequest_[&request] = index;
    byOrders_[&request.supply] = index;
    runs_.push_back(Made{&request, racksUp_ ? racksEra_ : -1, session_});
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
  void SupplyDown() {
    std::lock_guard<std::mutex> lock(mu_);
    ++session_;
    supplyUp_ = false;
  }
  // A new connection lets the one before go too: a session of its own.
  void SupplyUp() {
    std::lock_guard<std::mutex> lock(mu_);
    ++session_;
    supplyUp_ = true;
  }
  bool RacksUpNow() {
    std::lock_guard<std::mutex> lock(mu_);
    return racksUp_;
  }
  bool SupplyUpNow() {
    std::lock_guard<std::mutex> lock(mu_);
    return supplyUp_;
  }
  // Once the runner's thread is done.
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
    std::uint64_t session;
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

  LinkedOutcome Racks(const LinkedRequest& r, bool* succeeded) {
    const std::uint64_t start = Tick();
    std::size_t call = 0;
    int run = 0, sleepMs = 0, refusedRack = 0;
    bool live = false, refused = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      run = byRequest_.at(&r);
      live = runs_[run].racksEra == racksEra_ && racksUp_;
      call = calls_.size();
      calls_.push_back(Begun(run, LinkStep::Racks, start));
      if (live) entries_.push_back(Entry{run, LinkStep::Racks, What(r), start, Tick()});
      sleepMs = Pick(0, 2);
      refused = Pick(0, 9) == 0;
      refusedRack = Pick(0, kRacks - 1);
    }
    std::vector<dual::RackAnswer> answers(kRacks);
    for (int k = 0; k < kRacks; ++k) {
      answers[k].rack = k;
      answers[k].asked = {0};  // channel 0's result: accepted unless the rc says otherwise
    }
    bool ok = false;
    if (!live) {
      for (auto& a : answers) a.rc = dual::kNotConnected;
    } else {
      // The call under way: a disconnect may come meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
      std::lock_guard<std::mutex> lock(mu_);
      if (runs_[run].racksEra != racksEra_) {
        for (auto& a : answers) a.rc = kRefusedRc;  // it went out, then the connection was dropped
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
    // Waiting for the link.
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    const std::uint64_t asked = Tick();
    const bool wanted = stillWanted();
    std::lock_guard<std::mutex> lock(mu_);
    SupplySent sent = SupplySent::kSent;
    if (!wanted || runs_[run].session != session_) {
      sent = SupplySent::kLetGo;
    } else if (!supplyUp_) {
      sent = SupplySent::kNotConnected;
    } else {
      entries_.push_back(Entry{run, step, line, start, Tick()});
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
  std::uint64_t session_ = 1;
  bool supplyUp_ = true;
  std::deque<Made> runs_;
  std::map<const LinkedRequest*, int> byRequest_;
  std::map<const dual::SupplyOrders*, int> byOrders_;
  std::vector<Call> calls_;
  std::vector<Entry> entries_;
};

// --- the page ---

// A run as the page follows it.
struct PageRun {
  std::shared_ptr<dual::LinkedRun> run;
  bool racksStood = false, supplyStood = false;  // up when it was made
  std::array<bool, 2> letGo{};                   // by LinkSide: let go during its life (or possibly so)
  std::array<std::uint64_t, 2> letGoBegun{};     // the tick before its LetGo was called
  std::array<std::uint64_t, 2> letGoDone{};      // the tick after its LetGo returned; 0: never
  std::array<std::size_t, 2> saidAtLetGo{};      // its outcomes taken right after its LetGo
  std::vector<LinkedOutcome> outcomes;
  int shows = 0;
  bool overAtLastShow = false;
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
          loop_.Post(std::move(c));
        },
        sides_.Fakes());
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
      for (std::size_t i = 0; i < runs_.size(); ++i)
        if (!runs_[i].run->TakeEnded().empty()) Say(i, "something ended after its last show");
    }
    // Nothing reaches the page after Leave: what is left is taken directly.
    runner_.reset();
    kvpage::FinishAll();
    if (left_)
      for (PageRun& p : runs_) Take(p);
    Check();
    return bad_;
  }

  std::string Describe() const {
    std::ostringstream s;
    s << "seed " << seed_ << ", " << ops_.size() << " operations:\n";
    int run = 0;
    for (std::size_t k = 0; k < ops_.size(); ++k) {
      s << "  " << k << ". " << OpName(ops_[k]);
      if (ops_[k].kind == OpKind::kCarry) s << " -> run " << run++;
      s << ", pause " << ops_[k].pauseMs << " ms\n";
    }
    return s.str();
  }

  // What each run said and what reached the devices.
  std::string Dump() const {
    std::ostringstream s;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      const PageRun& p = runs_[i];
      s << "  run " << i << " " << RequestName(p.run->Request()) << (p.racksStood ? "" : ", racks down at start")
        << (p.supplyStood ? "" : ", supply down at start") << (p.letGo[0] ? ", racks let go" : "")
        << (p.letGo[1] ? ", supply let go" : "") << ":\n";
      for (const LinkedOutcome& o : p.outcomes) s << "    said " << OutcomeName(o) << "\n";
      for (const Call& c : calls_)
        if (c.run == static_cast<int>(i))
          s << "    carried " << StepName(c.step) << " at tick " << c.startSeq
            << (c.step == LinkStep::Racks ? (c.succeeded ? ": succeeded" : ": failed")
                                          : std::string(": ") + SentName(c.sent) + (c.wanted ? "" : " (not wanted)"))
            << "\n";
    }
    s << "  reached the devices:";
    for (const Entry& e : entries_) s << " [run " << e.run << " " << StepName(e.step) << " '" << e.what << "']";
    s << "\n";
    if (left_) s << "  the window went at tick " << leaveSeq_ << "\n";
    return s.str();
  }

 private:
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

  void Take(PageRun& p) {
    for (LinkedOutcome& o : p.run->TakeEnded()) p.outcomes.push_back(std::move(o));
  }

  // At a side's disconnect: every run not over is let go and shown at once.
  // A run is marked before the side changes, so that every run that could
  // see the change is marked.
  void Disconnect(LinkSide side) {
    std::vector<std::size_t> notOver;
    for (std::size_t i = 0; i < runs_.size(); ++i)
      if (!runs_[i].run->Over()) {
        notOver.push_back(i);
        runs_[i].letGo[SideIndex(side)] = true;
      }
    if (side == LinkSide::kRacks) sides_.RacksDown();
    else sides_.SupplyDown();
    for (std::size_t i : notOver) {
      runs_[i].letGoBegun[SideIndex(side)] = sides_.Tick();
      runs_[i].run->LetGo(side);
      runs_[i].letGoDone[SideIndex(side)] = sides_.Tick();
      Take(runs_[i]);
      runs_[i].saidAtLetGo[SideIndex(side)] = runs_[i].outcomes.size();
    }
  }

  void Do(const Op& op) {
    switch (op.kind) {
      case OpKind::kCarry: {
        const std::size_t index = runs_.size();
        LinkedRequest r = op.request;
        r.supply.outputOn = "OUTPut 1";
        r.supply.outputOff = "OUTPut 0";
        r.supply.volt = "VOLT " + std::to_string(index);
        PageRun p;
        p.run = std::make_shared<dual::LinkedRun>(std::move(r));
        p.racksStood = sides_.RacksUpNow();
        p.supplyStood = sides_.SupplyUpNow();
        sides_.Add(static_cast<int>(index), p.run->Request());
        runs_.push_back(std::move(p));
        PageRun& made = runs_.back();
        // Clicked for a supply let go and not connected again.
        if (!made.supplyStood) {
          made.letGo[SideIndex(LinkSide::kSupply)] = true;
          made.letGoBegun[SideIndex(LinkSide::kSupply)] = sides_.Tick();
          made.run->LetGo(LinkSide::kSupply);
          made.letGoDone[SideIndex(LinkSide::kSupply)] = sides_.Tick();
          Take(made);
          made.saidAtLetGo[SideIndex(LinkSide::kSupply)] = made.outcomes.size();
        }
        runner_->Carry(made.run, [this, index] {
          PageRun& shown = runs_[index];
          Take(shown);
          ++shown.shows;
          shown.overAtLastShow = shown.run->Over();
          showOrder_.push_back(index);
        });
        return;
      }
      case OpKind::kRacksDown: return Disconnect(LinkSide::kRacks);
      case OpKind::kRacksUp: return sides_.RacksUp();
      case OpKind::kSupplyDown: return Disconnect(LinkSide::kSupply);
      case OpKind::kSupplyUp: return sides_.SupplyUp();
      case OpKind::kLeave:
        leaveBegun_ = sides_.Tick();
        runner_->Leave();
        leaveSeq_ = sides_.Tick();
        left_ = true;
        return;
    }
  }

  void Check() {
    calls_ = sides_.Calls();
    entries_ = sides_.Entries();
    if (postsAfterLeave_ > 0) bad_.push_back(std::to_string(postsAfterLeave_.load()) + " shows posted after Leave()");
    // The runs go out in the order they came: their device entries, their
    // calls and their shows never go back to an earlier run.
    for (std::size_t k = 1; k < entries_.size(); ++k)
      if (entries_[k].run < entries_[k - 1].run)
        bad_.push_back("run " + std::to_string(entries_[k].run) + "'s " + StepName(entries_[k].step) +
                       " reached its device after run " + std::to_string(entries_[k - 1].run) + "'s " +
                       StepName(entries_[k - 1].step));
    for (std::size_t k = 1; k < calls_.size(); ++k)
      if (calls_[k].run < calls_[k - 1].run)
        bad_.push_back("run " + std::to_string(calls_[k].run) + " was carried on after run " +
                       std::to_string(calls_[k - 1].run) + " began");
    if (!std::is_sorted(showOrder_.begin(), showOrder_.end())) bad_.push_back("shows out of the runs' order");
    for (std::size_t i = 0; i < runs_.size(); ++i) CheckRun(i);
  }

  void CheckRun(std::size_t i) {
    const PageRun& p = runs_[i];
    const LinkedRequest& r = p.run->Request();
    const bool source = r.kind == Kind::kSource;
    const bool off = !source && !r.on;
    const bool onLike = !off;  // follows the racks: an ON, a Source voltage
    // As the record plans it: a Source voltage the racks first, no delay.
    const bool racksFirst = source || !(r.advanced && r.supplyFirst);
    const bool windowEnds = left_ && !off;
    const int run = static_cast<int>(i);

    if (!p.run->Over()) Say(i, "not over");
    if (!left_) {
      int carried = 0;
      for (const Call& c : calls_) carried += c.run == run;
      // A show after every half carried, and one more once it is over.
      if (p.shows != carried + 1)
        Say(i, std::to_string(p.shows) + " shows for " + std::to_string(carried) + " halves carried");
      if (!p.overAtLastShow) Say(i, "not over at its last show");
    }

    struct Half {
      int outcomes = 0, calls = 0, entries = 0;
      const LinkedOutcome* outcome = nullptr;
      const Call* call = nullptr;
      std::optional<std::size_t> entry;  // its position among every device entry
    };
    std::array<Half, 4> half{};
    const auto at = [&half](LinkStep s) -> Half& { return half[static_cast<std::size_t>(s)]; };
    for (const LinkedOutcome& o : p.outcomes) {
      Half& h = at(o.step);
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
    const bool racksFailed = racks.call && !racks.call->succeeded;

    // Each half ends once, and said so as its side saw it.
    if (at(LinkStep::Wait).outcomes) Say(i, "a wait was said");
    for (LinkStep s : kHalves) {
      const Half& h = at(s);
      const std::string name = StepName(s);
      if (h.outcomes > 1) Say(i, name + " said " + std::to_string(h.outcomes) + " times");
      if (h.calls > 1) Say(i, name + " carried " + std::to_string(h.calls) + " times");
      if (h.entries > 1) Say(i, name + " reached its device " + std::to_string(h.entries) + " times");
      if (h.entries && !h.outcome) Say(i, name + " reached its device and was never said");
      if (!h.outcome) continue;
      const LinkedOutcome& o = *h.outcome;
      if (o.cut && s != LinkStep::Racks) Say(i, name + " said cut");
      if (o.unsent) {
        if (h.entries) Say(i, name + " said unsent, yet it reached its device");
        if (o.endedBy == EndedBy::kRacks && !p.letGo[SideIndex(LinkSide::kRacks)])
          Say(i, name + " said ended by the racks, which were never let go");
        if (o.endedBy == EndedBy::kSupply && (!p.letGo[SideIndex(LinkSide::kSupply)] || s == LinkStep::Racks))
          Say(i, name + " said ended by the supply");
        if (o.endedBy == EndedBy::kWindow && !windowEnds) Say(i, name + " said ended by the window");
        continue;
      }
      if (!h.call) {
        Say(i, name + " said done, yet it was never carried");
        continue;
      }
      if (s == LinkStep::Racks) {
        if (source != o.source.has_value()) Say(i, "racks said with the wrong kind of answer");
        const std::vector<dual::RackAnswer>& answers = o.source ? o.source->racks : o.racks;
        const bool reached = std::any_of(answers.begin(), answers.end(),
                                         [](const dual::RackAnswer& a) { return a.rc != dual::kNotConnected; });
        if (reached != (h.entries == 1))
          Say(i, "racks said " + std::string(reached ? "sent" : "not sent") + " wrongly");
        const bool said = o.source ? o.source->ok
                                   : std::all_of(answers.begin(), answers.end(),
                                                 [](const dual::RackAnswer& a) { return a.Switched(); });
        if (said != h.call->succeeded) Say(i, "racks said otherwise than they answered");
      } else {
        if (o.supply != h.call->sent) Say(i, name + " said otherwise than the supply answered");
        if ((o.supply == SupplySent::kSent) != (h.entries == 1)) Say(i, name + " said sent wrongly");
      }
    }

    // Every planned half ends; a supply's half that follows racks which
    // failed is dropped, and a supply that went on first goes off again.
    if (!racks.outcomes) Say(i, "the racks' half never ended");
    if (!supply.outcomes) {
      const bool dropped =
          onLike && racksFirst && racks.outcome && !racks.outcome->unsent && !racks.outcome->cut && racksFailed;
      if (!dropped) Say(i, "the supply's half never ended");
    }
    if (supplyOff.outcomes &&
        !(!source && r.on && !racksFirst && supply.call && racksFailed && racks.outcome && !racks.outcome->cut))
      Say(i, "the supply was switched off again without an ON of it that the racks failed");
    if (!source && r.on && !racksFirst && supply.call && supply.call->sent == SupplySent::kSent && racksFailed &&
        racks.outcome && !racks.outcome->cut && !supplyOff.outcomes)
      Say(i, "the racks failed to go on and the supply that went on first was not switched off again");

    // The order within the run: the plan's, and the supply follows racks
    // that took an ON or a Source voltage.
    if (racks.entry && supply.entry) {
      const bool racksBefore = *racks.entry < *supply.entry;
      if (source && !racksBefore) Say(i, "a Source voltage's supply went out before its racks");
      else if (!source && racksBefore != racksFirst) Say(i, "its halves reached their devices out of the plan's order");
    }
    if (supplyOff.call && !(racks.call && supplyOff.call->startSeq > racks.call->endSeq))
      Say(i, "the supply was switched off again before its racks had failed");
    if (supply.entry && onLike && (racksFirst || source)) {
      if (source && !(racks.call && racks.call->succeeded))
        Say(i, "a Source voltage's supply went out without racks that took it");
      if (!source && racksFailed) Say(i, "the supply went on after racks that failed");
    }
    // The delay lies between two halves that go out.
    if (!source && r.advanced && racks.entry && supply.entry) {
      const Call* first = racksFirst ? racks.call : supply.call;
      const Call* second = racksFirst ? supply.call : racks.call;
      if (second->start - first->end < std::chrono::milliseconds(r.delayMs))
        Say(i, "the second half went out before the delay was over");
    }

    // A side let go takes back at once its planned halves still to come:
    // one never carried is said by the time its LetGo returned.
    for (LinkStep s : {LinkStep::Racks, LinkStep::Supply}) {
      const std::size_t side = SideIndex(SideOf(s));
      const Half& h = at(s);
      if (!p.letGoDone[side] || h.calls || !h.outcome) continue;
      if (static_cast<std::size_t>(h.outcome - p.outcomes.data()) >= p.saidAtLetGo[side])
        Say(i, std::string(StepName(s)) + " was said only after its side's LetGo had returned");
    }

    // A side that stood throughout gets its half, unless the plan drops it
    // or the window's going ended it.
    const bool racksStood = p.racksStood && !p.letGo[SideIndex(LinkSide::kRacks)];
    const bool supplyStood = p.supplyStood && !p.letGo[SideIndex(LinkSide::kSupply)];
    if (!windowEnds) {
      if (racksStood && !racks.entries) Say(i, "its racks stood throughout, yet their half did not go out");
      const bool dropped = onLike && racksFirst && (racksFailed || (source && !racks.call));
      if (supplyStood && !dropped && !supply.entries)
        Say(i, "its supply stood throughout, yet its half did not go out");
      if (supplyStood && supplyOff.outcomes && !supplyOff.entries)
        Say(i, "its supply stood throughout, yet switching it off again did not go out");
    }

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
        if ((throughLetGo || throughLeave) && !(racks.outcome && racks.outcome->cut))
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
        if (!(racks.outcome && racks.outcome->cut)) Say(i, "its racks' half began " + why + " and was not cut");
      } else if (c.wanted) {
        Say(i, std::string(StepName(c.step)) + " still wanted " + why);
      }
    }
  }

  const std::uint32_t seed_;
  std::vector<Op> ops_;
  Sides sides_;
  kvtest::PageLoop loop_;
  std::unique_ptr<dual::LinkedRunner> runner_;
  std::deque<PageRun> runs_;
  std::vector<std::size_t> showOrder_;
  std::atomic<bool> left_{false};
  std::atomic<int> postsAfterLeave_{0};
  std::uint64_t leaveBegun_ = 0, leaveSeq_ = 0;
  std::vector<Call> calls_;
  std::vector<Entry> entries_;
  std::vector<std::string> bad_;
};

TEST(LinkedSequences, EveryHalfEndsOnceInOrderAndAsItsSidesAllow) {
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
