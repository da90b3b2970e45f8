// Random sequences of the dual page's clicks, as a person makes them, at
// random moments against two rack emulators and the SCPI supply emulator:
// linked and unlinked ON, OFF, 配置 and 输出电压 from either side, 是否联动
// and the advanced order changed while clicks wait, both 断开 and 连接 (and
// clicks during a 连接), the polls, a slow supply and slow racks, a supply
// silent to measurements, one that closes its connection and one that
// resets it, and the window's going (its close, its destruction, a signal
// to the program whose window it is).
//
// After each sequence, what every click the page took became is accounted
// for exactly: a search for one way per click, in click order, that
// explains the supply's switching and voltage lines in order, each rack's
// switchings and Source settings in order, and the log's lines about
// clicks (as a multiset). A way is a half that went out (the device got it;
// every voltage names its click by its value) or one line that says why
// not; a linked ON whose first half did not go out sends nothing more and
// is one line. A click neither sent nor said, sent and said, or said twice
// has no way, and the sequence fails with its seed, its clicks, what each
// device got and the log.
//
// Besides: after the window went nothing is switched on or set (decided by
// events: the supply's link is held through the going with all it sent
// before read, and the racks' answers are held, so each of the page's
// threads sends at most one frame that may have begun before it); once
// nothing runs the controls are as a connected (or disconnected) page
// shows them, and, connected again, a linked OFF switches both sides off
// saying nothing.
//
// Each sequence has a seed of its own: KV_DUAL_SEED=<seed> replays it,
// KV_DUAL_SEQUENCES=<n> plays n, KV_DUAL_BASE=<seed> starts elsewhere.
#include "supply_fixture.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <signal.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include <kvdevice.h>

#include "app/ProgramRun.h"
#include "base/Finisher.h"
#include "pages/easupply/core/SupplyLink.h"

namespace {

using namespace dualtest;
using Lines = std::vector<std::string>;

constexpr std::uint32_t kBaseSeed = 4400;
constexpr int kDefaultSequences = 60;

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

enum class Op {
  kSupplyOn, kSupplyOff, kBalanceOn, kBalanceOff, kBalanceConfig, kSupplyVolt,  // the clicks that drive
  kLinked, kAdvanced,                                                            // the linked settings
  kRacksDown, kRacksUp, kSupplyDown, kSupplyUp,                                  // the connections
  kRacksPoll, kSupplyPoll, kSlowSupply, kSlowRacks,                              // what makes them wait
  kSilentToMeasure, kSupplyCloses, kSupplyResets,                                // the supply's faults
  kGo,                                                                           // the window goes
};

enum class Going { kClose, kDestroy, kSignal };

const char* const kButtons[] = {"pushButton_eaOn",       "pushButton_eaOff",         "pushButton_balanceOn",
                                "pushButton_balanceOff", "pushButton_balanceConfig", "pushButton_eaVolt"};

// kRacksDown, kRacksUp, kSupplyDown, kSupplyUp.
const char* const kConnections[] = {"pushButton_disconnect", "pushButton_connect", "pushButton_eaDisconnect",
                                    "pushButton_eaConnect"};

struct Step {
  Op op;
  int pauseMs;  // the page's events run this long after it
  int value;    // kAdvanced: the order and delay; kSlow*, kSilentToMeasure: on or off; kGo: how
};

const char* OpName(Op op) {
  switch (op) {
    case Op::kSupplyOn: return "EA ON";
    case Op::kSupplyOff: return "EA OFF";
    case Op::kBalanceOn: return "balance ON";
    case Op::kBalanceOff: return "balance OFF";
    case Op::kBalanceConfig: return "balance 配置";
    case Op::kSupplyVolt: return "EA 输出电压";
    case Op::kLinked: return "是否联动";
    case Op::kAdvanced: return "高级配置";
    case Op::kRacksDown: return "racks 断开";
    case Op::kRacksUp: return "racks 连接";
    case Op::kSupplyDown: return "EA 断开";
    case Op::kSupplyUp: return "EA 连接";
    case Op::kRacksPoll: return "monitoring poll";
    case Op::kSupplyPoll: return "定时查询";
    case Op::kSlowSupply: return "slow supply";
    case Op::kSlowRacks: return "slow racks";
    case Op::kSilentToMeasure: return "supply silent to MEAS";
    case Op::kSupplyCloses: return "supply closes";
    case Op::kSupplyResets: return "supply resets";
    case Op::kGo: return "the window goes";
  }
  return "?";
}

const char* GoingName(Going g) {
  switch (g) {
    case Going::kClose: return "closed";
    case Going::kDestroy: return "destroyed";
    case Going::kSignal: return "SIGTERM";
  }
  return "?";
}

std::vector<Step> MakeSteps(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const int kPauses[] = {0, 0, 10, 40, 120, 300};
  std::vector<Step> steps;
  const int n = pick(8, 14);
  for (int k = 0; k < n; ++k) {
    const int what = pick(0, 22);
    Op op;
    if (what < 9) op = static_cast<Op>(what % 6);  // the clicks, the switches more often
    else if (what < 12) op = what == 11 ? Op::kAdvanced : Op::kLinked;
    else if (what < 16) op = static_cast<Op>(static_cast<int>(Op::kRacksDown) + (what - 12));
    else if (what < 20) op = static_cast<Op>(static_cast<int>(Op::kRacksPoll) + (what - 16));
    else op = static_cast<Op>(static_cast<int>(Op::kSilentToMeasure) + (what - 20));
    steps.push_back(Step{op, kPauses[pick(0, 5)], pick(0, 5)});
  }
  if (pick(0, 1) == 0) steps.push_back(Step{Op::kGo, 0, pick(0, 2)});
  return steps;
}

bool IsClick(Op op) { return static_cast<int>(op) <= static_cast<int>(Op::kSupplyVolt); }

// A click the page took.
struct Click {
  Op op;
  std::size_t step = 0;               // its step in the sequence
  bool linked = false;                // 是否联动 at the click
  bool racksStood = false;            // the racks connected at the click
  bool supplyStood = false;           // the supply's link connected at the click
  std::string volt;                   // the supply's voltage line it may send
  int mv = 0;                         // the series channels' voltage it may set
};

// What happened between the clicks: after click i when taken > i.
struct Event {
  enum Kind { kRacksDown, kSupplyLetGo, kSupplyCloses, kSupplyResets, kLinkedToggled } kind;
  std::size_t taken;  // clicks taken before it
};

QString NotSent(const QString& caption, const char* why) {
  return U("“") + caption + U("”未发送: ") + U(why);
}

// The lines about clicks, which the accounting explains; the others (the
// connections, the polls, codes after a failure) it leaves.
bool AboutAClick(const QString& l) {
  static const QRegularExpression kAbout(QString::fromUtf8(
      "^(“(电池模拟器|EA电源|功率板/主动均衡板)(ON|OFF|输出电压|配置)”未发送: .*"
      "|联动ON失败: EA电源已关闭"
      "|功率板/主动均衡板(On|Off)(配置成功的通道数\\d+|失败)"
      "|功率板/主动均衡板Source模式配置参数失败"
      "|请检查所有设置"
      "|通道：未读到功率板/主动均衡板通道)$"));
  return kAbout.match(l).hasMatch();
}

// One way a click can have ended: what each device got of it, in order, and
// the lines said about it.
struct Way {
  std::string name;
  Lines supply;
  std::array<Lines, 2> racks;
  QStringList said;
};

// One half of a click, as it ended.
enum class End { kOut, kSaid, kUnsaid };
struct Half {
  End end;
  std::string name;
  Lines supply;
  std::array<Lines, 2> racks;
  QStringList said;
};

Way Join(const Half& r, const Half& s) {
  Way w{r.name + " / " + s.name, s.supply, r.racks, r.said + s.said};
  return w;
}

// The accounting of one sequence.
class Accounting {
 public:
  Accounting(const std::vector<Click>& clicks, const std::vector<Event>& events, std::optional<Going> going,
             std::size_t settledAtGoing)
      : clicks_(clicks), events_(events), going_(going), settled_(settledAtGoing) {}

  // Every way click i may have ended.
  std::vector<Way> WaysOf(std::size_t i) const {
    const Click& c = clicks_[i];
    std::vector<Way> ways;
    const bool open = Any(Event::kLinkedToggled, i);
    for (const bool linked : {c.linked, !c.linked}) {
      if (linked != c.linked && !open) continue;
      std::vector<Way> more = linked ? LinkedWays(i) : PlainWays(i);
      // Still waiting for its turn when the window went: a pressed OFF goes
      // out as it would have; anything else is one line, for the side
      // clicked.
      const bool supplySide = c.op == Op::kSupplyOn || c.op == Op::kSupplyOff || c.op == Op::kSupplyVolt;
      const bool off = c.op == Op::kSupplyOff || c.op == Op::kBalanceOff;
      const QString caption = U(supplySide ? "EA电源" : "功率板/主动均衡板") + U(What(c.op));
      if (going_ && !(off && (linked || supplySide)))
        more.push_back(Way{"waiting as the window went", {}, {}, {NotSent(caption, "窗口已关闭")}});
      for (Way& w : more) w.name = (linked ? "linked " : "not linked ") + w.name;
      ways.insert(ways.end(), more.begin(), more.end());
    }
    return ways;
  }

  // There is one way per click, in click order, that explains exactly what
  // the devices got and the lines about clicks.
  bool Explain(const Lines& supply, const std::array<Lines, 2>& racks, const QStringList& said) const {
    std::map<QString, int> counts;
    for (const QString& l : said) ++counts[l];
    std::vector<std::vector<Way>> ways;
    for (std::size_t i = 0; i < clicks_.size(); ++i) ways.push_back(WaysOf(i));
    std::set<std::string> failed;  // what cannot be explained from there
    const std::function<bool(std::size_t, std::size_t, std::size_t, std::size_t)> search =
        [&](std::size_t i, std::size_t sp, std::size_t r0, std::size_t r1) -> bool {
      if (i == ways.size()) {
        if (sp != supply.size() || r0 != racks[0].size() || r1 != racks[1].size()) return false;
        return std::all_of(counts.begin(), counts.end(), [](const auto& kv) { return kv.second == 0; });
      }
      std::ostringstream key;
      key << i << ' ' << sp << ' ' << r0 << ' ' << r1;
      for (const auto& kv : counts) key << ' ' << kv.second;
      if (failed.count(key.str())) return false;
      for (const Way& w : ways[i]) {
        if (!Matches(supply, sp, w.supply) || !Matches(racks[0], r0, w.racks[0]) || !Matches(racks[1], r1, w.racks[1]))
          continue;
        bool linesThere = true;
        for (const QString& l : w.said) linesThere = --counts[l] >= 0 && linesThere;
        if (linesThere && search(i + 1, sp + w.supply.size(), r0 + w.racks[0].size(), r1 + w.racks[1].size()))
          return true;
        for (const QString& l : w.said) ++counts[l];
      }
      failed.insert(key.str());
      return false;
    };
    return search(0, 0, 0, 0);
  }

 private:
  static bool Matches(const Lines& got, std::size_t at, const Lines& part) {
    if (at + part.size() > got.size()) return false;
    return std::equal(part.begin(), part.end(), got.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // An event of that kind after click i.
  bool Any(Event::Kind kind, std::size_t i) const {
    return std::any_of(events_.begin(), events_.end(), [&](const Event& e) { return e.kind == kind && e.taken > i; });
  }
  bool AnyAtAll(Event::Kind kind) const {
    return std::any_of(events_.begin(), events_.end(), [&](const Event& e) { return e.kind == kind; });
  }

  // A balance-side click while the view shows no channel (a 连接 cut short).
  static Way Refused() { return Way{"refused", {}, {}, {U("请检查所有设置"), U("通道：未读到功率板/主动均衡板通道")}}; }
  static const char* What(Op op) {
    switch (op) {
      case Op::kSupplyOn:
      case Op::kBalanceOn: return "ON";
      case Op::kSupplyOff:
      case Op::kBalanceOff: return "OFF";
      case Op::kSupplyVolt: return "输出电压";
      default: return "配置";
    }
  }
  // The racks were not there for click i: not connected at the click, or
  // their 断开 after it (the window's close disconnects them too).
  bool RacksGone(std::size_t i) const {
    return !clicks_[i].racksStood || Any(Event::kRacksDown, i) || (going_ && *going_ != Going::kDestroy);
  }
  // The supply ended the connection, by a close or a reset (whose line may
  // come at any time after it was armed).
  bool SupplyDropped() const { return AnyAtAll(Event::kSupplyCloses) || AnyAtAll(Event::kSupplyResets); }
  // A line the page sent may have gone to a connection the supply was
  // ending: it dropped it since the page's last 连接 before the click.
  bool MayBeLost(std::size_t i) const {
    std::size_t since = 0;
    for (const Event& e : events_)
      if (e.kind == Event::kSupplyLetGo && e.taken <= i) since = std::max(since, e.taken);
    return std::any_of(events_.begin(), events_.end(), [&](const Event& e) {
      return (e.kind == Event::kSupplyCloses && e.taken >= since) || e.kind == Event::kSupplyResets;
    });
  }
  bool SupplyGone(std::size_t i) const {
    return !clicks_[i].supplyStood || Any(Event::kSupplyLetGo, i) || SupplyDropped();
  }
  // Its outcome may have come after the page was destroyed: shown nowhere.
  bool UnsaidWithThePage(std::size_t i) const {
    return going_ && *going_ != Going::kClose && i >= settled_;
  }

  // Why the racks' half of click i was not sent.
  std::vector<const char*> RacksWhys(std::size_t i, bool endsWithTheWindow) const {
    std::vector<const char*> whys;
    if (RacksGone(i)) whys.push_back("连接已断开");
    if (going_ && endsWithTheWindow) whys.push_back("窗口已关闭");
    return whys;
  }
  // Why the supply's half was not sent; byRacks: a linked half that the
  // racks' 断开 ended.
  std::vector<const char*> SupplyWhys(std::size_t i, bool endsWithTheWindow, bool byRacks) const {
    std::vector<const char*> whys;
    if (Any(Event::kSupplyLetGo, i)) whys.push_back("EA电源已断开");
    if (SupplyGone(i)) whys.push_back("EA电源未连接");
    if (SupplyDropped()) whys.push_back("EA电源连接已断开");
    if (byRacks && RacksGone(i)) whys.push_back("连接已断开");
    if (going_ && endsWithTheWindow) whys.push_back("窗口已关闭");
    return whys;
  }

  // The racks' half: on both racks, cut short after the first, said, or
  // (the page gone) unsaid.
  std::vector<Half> RacksHalves(std::size_t i, const std::string& token, const QString& caption, bool on) const {
    std::vector<Half> h;
    h.push_back(Half{End::kOut, "both racks", {}, {Lines{token}, Lines{token}}, {}});
    if (RacksGone(i) || (going_ && on))
      h.push_back(Half{End::kOut, "rack 1 alone (cut short)", {}, {Lines{token}, {}}, {}});
    for (const char* why : RacksWhys(i, on))
      h.push_back(Half{End::kSaid, std::string("racks: ") + why, {}, {}, {NotSent(caption, why)}});
    if (UnsaidWithThePage(i) && (on || RacksGone(i)))
      h.push_back(Half{End::kUnsaid, "racks: gone with the page", {}, {}, {}});
    return h;
  }
  // The supply's half: its line, a line the supply lost as it ended the
  // connection, said, or unsaid.
  std::vector<Half> SupplyHalves(std::size_t i, const std::string& line, const QString& caption, bool endsWithTheWindow,
                                 bool byRacks) const {
    std::vector<Half> h;
    h.push_back(Half{End::kOut, line, {line}, {}, {}});
    if (MayBeLost(i)) h.push_back(Half{End::kOut, line + " lost by the supply", {}, {}, {}});
    for (const char* why : SupplyWhys(i, endsWithTheWindow, byRacks))
      h.push_back(Half{End::kSaid, std::string("supply: ") + why, {}, {}, {NotSent(caption, why)}});
    if (UnsaidWithThePage(i) && (endsWithTheWindow || SupplyGone(i)))
      h.push_back(Half{End::kUnsaid, "supply: gone with the page", {}, {}, {}});
    return h;
  }

  std::vector<Way> LinkedWays(std::size_t i) const {
    const Click& c = clicks_[i];
    std::vector<Way> ways;
    const bool balance = c.op == Op::kBalanceOn || c.op == Op::kBalanceOff || c.op == Op::kBalanceConfig;
    // The view without channels (a 连接 cut short): a balance-side click is
    // refused.
    if (balance && RacksGone(i)) ways.push_back(Refused());
    if (c.op == Op::kBalanceConfig || c.op == Op::kSupplyVolt) {
      // A Source voltage: the racks first; the supply follows only racks
      // that took it. Each half not sent is said.
      const char* what = c.op == Op::kBalanceConfig ? "配置" : "输出电压";
      const std::string src = "src" + std::to_string(c.mv);
      for (const Half& r : RacksHalves(i, src, U("电池模拟器") + U(what), true))
        for (const Half& s : SupplyHalves(i, c.volt, U("EA电源") + U(what), true, true)) {
          const bool partial = r.racks[1].empty() && !r.racks[0].empty();
          if (s.end == End::kOut && (r.end != End::kOut || partial)) continue;
          ways.push_back(Join(r, s));
        }
      return ways;
    }
    const bool on = c.op == Op::kSupplyOn || c.op == Op::kBalanceOn;
    const char* what = on ? "ON" : "OFF";
    const std::vector<Half> racks = RacksHalves(i, on ? "on" : "off", U("电池模拟器") + U(what), on);
    const std::vector<Half> supply = SupplyHalves(i, on ? "OUTPut 1" : "OUTPut 0", U("EA电源") + U(what), on, on);
    for (const Half& r : racks)
      for (const Half& s : supply) {
        if (!on) {
          ways.push_back(Join(r, s));
          continue;
        }
        // Switching on: one line at most (a half unsaid only with the page).
        if (r.end == End::kSaid && s.end == End::kSaid) continue;
        ways.push_back(Join(r, s));
      }
    if (on) {
      // The first half did not go out: nothing more of it, one line.
      const Half none{End::kUnsaid, "nothing", {}, {}, {}};
      for (const Half& r : racks)
        if (r.end == End::kSaid) ways.push_back(Join(r, none));
      for (const Half& s : supply)
        if (s.end == End::kSaid) ways.push_back(Join(none, s));
    }
    return ways;
  }

  std::vector<Way> PlainWays(std::size_t i) const {
    const Click& c = clicks_[i];
    std::vector<Way> ways;
    const auto fromHalves = [&ways](const std::vector<Half>& halves, const std::string& side) {
      for (const Half& h : halves) ways.push_back(Way{side + h.name, h.supply, h.racks, h.said});
    };
    switch (c.op) {
      case Op::kSupplyOn:
      case Op::kSupplyOff: {
        // The supply's own: a run of its one half.
        const bool on = c.op == Op::kSupplyOn;
        fromHalves(SupplyHalves(i, on ? "OUTPut 1" : "OUTPut 0", U(on ? "EA电源ON" : "EA电源OFF"), on, false), "");
        return ways;
      }
      case Op::kSupplyVolt:
        fromHalves(SupplyHalves(i, c.volt, U("EA电源输出电压"), true, false), "");
        return ways;
      default:
        break;
    }
    // The balance side's: a racks' call.
    const bool config = c.op == Op::kBalanceConfig;
    const bool on = c.op == Op::kBalanceOn;
    const QString caption = U("功率板/主动均衡板") + U(config ? "配置" : on ? "ON" : "OFF");
    const std::string token = config ? "src" + std::to_string(c.mv) : on ? "on" : "off";
    for (const char* why : RacksWhys(i, true))
      ways.push_back(Way{std::string("said: ") + why, {}, {}, {NotSent(caption, why)}});
    if (UnsaidWithThePage(i)) ways.push_back(Way{"gone with the page", {}, {}, {}});
    const bool gone = RacksGone(i);
    if (gone) ways.push_back(Refused());
    // Cut short by a 断开 or the going: what went out, nothing shown.
    if (gone || going_) {
      ways.push_back(Way{"rack 1 alone, not shown", {}, {Lines{token}, {}}, {}});
      ways.push_back(Way{"both racks, not shown", {}, {Lines{token}, Lines{token}}, {}});
    }
    if (config) {
      // The racks in order, the first that fails ends it.
      const QString failed = U("功率板/主动均衡板Source模式配置参数失败");
      ways.push_back(Way{"both racks", {}, {Lines{token}, Lines{token}}, {}});
      if (gone) {
        ways.push_back(Way{"rack 2 failed", {}, {Lines{token}, {}}, {failed}});
        ways.push_back(Way{"rack 1 failed", {}, {}, {failed}});
      }
      return ways;
    }
    // Each rack's answer said.
    const QString sw = U(on ? "功率板/主动均衡板On" : "功率板/主动均衡板Off");
    for (int mask = 0; mask < 4; ++mask) {
      if (mask != 3 && !gone) continue;
      Way w{"racks " + std::to_string(mask), {}, {}, {}};
      for (int r = 0; r < 2; ++r) {
        if (mask & (1 << r)) {
          w.racks[static_cast<std::size_t>(r)] = {token};
          w.said << sw + U("配置成功的通道数2");
        } else {
          w.said << sw + U("失败");
        }
      }
      ways.push_back(w);
    }
    return ways;
  }

  const std::vector<Click>& clicks_;
  const std::vector<Event>& events_;
  std::optional<Going> going_;
  std::size_t settled_;  // clicks whose outcome was shown before the going
};

// A rack's answers, held from a moment on until let go: the page's calls
// wait for them, so each of its threads sends at most one frame meanwhile.
class AnswerGate {
 public:
  void Pass() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }
  void Set(bool open) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      open_ = open;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = true;
};

class Sequences : public Supply {
 protected:
  void SetUp() override {
    Supply::SetUp();
    if (HasFatalFailure()) return;
    // Every command of each rack answers through its gate.
    for (int r = 0; r < 2; ++r) {
      rackemu::HandlerTable own;
      rackemu::RegisterAllHandlers(own);
      for (int cmd = 0; cmd < 256; ++cmd) {
        const auto entry = own.Find(static_cast<std::uint8_t>(cmd));
        if (!entry) continue;
        rack[r]->SetHandler(
            static_cast<std::uint8_t>(cmd),
            [gate = gates[r], fn = entry->fn](rackemu::RackModel& m, const kv::FrameView& f,
                                              std::vector<rackemu::Bytes>& out) {
              gate->Pass();
              fn(m, f, out);
            },
            entry->kind);
      }
    }
  }
  void TearDown() override {
    for (auto& g : gates) g->Set(true);
    Supply::TearDown();
  }

  // The supply's lines that switch or set it, in the order the page sent
  // them (one connection after the other), and the count of all its lines
  // before that.
  Lines SupplyCommands(std::size_t from = 0) {
    std::vector<scpiemu::ReceivedLine> got = supply.Received();
    got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(from, got.size())));
    std::stable_sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.client < b.client; });
    Lines out;
    for (const auto& l : got)
      if (l.text.rfind("OUTPut", 0) == 0 || l.text.rfind("VOLT ", 0) == 0) out.push_back(l.text);
    return out;
  }
  // Rack r's switchings ("on", "off") and Source settings ("src" and the
  // voltage in mV), each with its frame's place among all the rack got.
  struct RackCommand {
    std::string token;
    std::size_t frame;
  };
  std::vector<RackCommand> RackCommands(int r) {
    const auto frames = rack[r]->Received();
    std::vector<RackCommand> out;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const auto& f = frames[i];
      if (f.size() >= 12 && f[1] == 0x0A) {
        int value = 0;
        for (std::size_t b = 4; b < 12; ++b)
          for (const int v : {f[b] & 0x03, (f[b] >> 2) & 0x03})
            if (v) value = v;
        out.push_back({value == 1 ? "on" : value == 2 ? "off" : "?", i});
      } else if (f.size() >= 4 + 14 && f[1] == 0x0C && f[4 + 9] == KV_MODE_SOURCE) {
        const std::size_t at = 4 + 10 + 2 * KV_MV_SOURCE_VOLTAGE;
        out.push_back({"src" + std::to_string(f[at] | (f[at + 1] << 8)), i});
      }
    }
    return out;
  }
  Lines RackTokens(int r) {
    Lines out;
    for (const RackCommand& c : RackCommands(r)) out.push_back(c.token);
    return out;
  }

  bool Usable(const char* name) { return W(name)->isEnabled(); }
  std::shared_ptr<SupplyLink> Link() { return BatteryEATestPeer::SupplyLinkOf(*page); }
  static void Pause(int ms) {
    if (ms <= 0) QCoreApplication::processEvents();
    else QTest::qWait(ms);
  }

  // The page's last connection to the supply has ended on the supply's side
  // too: every line sent on an older one has been read.
  bool OlderSupplyConnectionsRead(int ms) {
    return kvtest::WaitFor([&] { return supply.ClientCount() <= (Link()->Connected() ? 1u : 0u); }, ms);
  }
  // Every line the page's link sent before now has been read: the link is
  // held (none of the page's exchanges runs) and a query answered after them.
  void HoldTheSupply(std::shared_ptr<SupplyLink> link, std::optional<SupplyLink::Exchange>* held) {
    ASSERT_TRUE(OlderSupplyConnectionsRead(15000)) << "an older connection to the supply stayed open";
    held->emplace(link->Begin(link->Current()));
    if (link->Connected()) {
      const std::size_t before = supply.Received().size();
      if (!(*held)->Query("*IDN?") && link->Connected())
        ASSERT_TRUE(supply.WaitForLines(before + 1, 5s)) << "the supply never read the query";
    }
    // One of the page's connections at most, which the held link cannot change.
    const std::size_t open = link->Connected() ? 1 : 0;
    if (supply.ClientCount() > open) ASSERT_TRUE(supply.WaitForClients(open, 5s));
  }

  // The window goes, however it goes; what each device had got before it.
  struct Gone {
    std::size_t supplyLines = 0;
    std::array<std::size_t, 2> rackFrames{};
    Clock::time_point released;  // the racks answer again
  };
  Gone Go(Going how) {
    Gone g;
    std::shared_ptr<SupplyLink> link = Link();
    std::optional<SupplyLink::Exchange> held;
    HoldTheSupply(link, &held);
    if (HasFatalFailure()) return g;
    for (auto& gate : gates) gate->Set(false);
    g.supplyLines = supply.Received().size();
    for (int r = 0; r < 2; ++r) g.rackFrames[static_cast<std::size_t>(r)] = rack[r]->Received().size();
    const auto release = [&] {
      g.released = Clock::now();
      for (auto& gate : gates) gate->Set(true);
      held.reset();
    };
    switch (how) {
      case Going::kClose:
        page->close();
        release();
        break;
      case Going::kDestroy:
        page.reset();
        release();
        break;
      case Going::kSignal: {
        BatteryEA* const window = page.get();
        QObject::connect(window, &QObject::destroyed, release);
        const int rc = kvapp::RunWindow([&] {
          QTimer::singleShot(0, window, [] { raise(SIGTERM); });
          return std::unique_ptr<QWidget>(page.release());
        });
        EXPECT_EQ(rc, 128 + SIGTERM);
        break;
      }
    }
    return g;
  }

  // After the going: nothing switched on, but what may have begun before
  // it. The supply's link was held through it: every line after is the
  // page's after. Each of the page's two threads that talk to the racks had
  // at most one frame unanswered as it went (the racks' answers were held
  // till after it): one the racks read then, or one read after; such frames
  // come first on their rack.
  void NothingOnAfter(const Gone& g) {
    for (const std::string& l : SupplyCommands(g.supplyLines))
      EXPECT_NE(l, "OUTPut 1") << "the supply was switched on after the window went";
    std::size_t readThen = 0;
    std::array<std::size_t, 2> firstAfter{};
    for (int r = 0; r < 2; ++r) {
      const std::size_t first = g.rackFrames[static_cast<std::size_t>(r)];
      const auto times = rack[r]->ReceivedTimes();
      std::size_t k = first;
      while (k < times.size() && times[k] < g.released) ++k;
      readThen += k - first;
      firstAfter[static_cast<std::size_t>(r)] = k;
    }
    // The frames read after that may have begun before the going only as
    // the first ones on their racks, one per thread not accounted for.
    std::size_t begunBefore = 0;
    for (int r = 0; r < 2; ++r) {
      std::size_t lastOn = 0;
      for (const RackCommand& c : RackCommands(r))
        if (c.frame >= firstAfter[static_cast<std::size_t>(r)] && c.token == "on")
          lastOn = c.frame + 1 - firstAfter[static_cast<std::size_t>(r)];
      begunBefore += lastOn;
    }
    EXPECT_LE(begunBefore + readThen, 2u) << "a rack was switched on after the window went";
  }

  // Every line the page sent each side has been read: the connections it
  // closed have ended at the device, and a request answered on the one open.
  void EverythingSentRead() {
    for (int r = 0; r < 2; ++r) {
      const bool up = page && BatteryEATestPeer::RackConnected(*page, r);
      EXPECT_TRUE(kvtest::WaitFor([&] { return rack[r]->ClientCount() <= (up ? 1u : 0u); }, 10000))
          << "rack " << r << ": an older connection stayed open";
      if (up) {
        BatteryVersionInfo info;
        EXPECT_GT(GetBatteryVersionInfo(&info, BatteryEATestPeer::RackHandle(*page, r)), 0) << "rack " << r;
      }
    }
    if (!page) {
      EXPECT_TRUE(supply.WaitForClients(0, 10s)) << "the supply's connection stayed open";
      return;
    }
    std::optional<SupplyLink::Exchange> held;
    HoldTheSupply(Link(), &held);
  }

  // Plays one sequence; its failures name the seed.
  void Play(std::uint32_t seed) {
    const std::vector<Step> steps = MakeSteps(seed);
    std::ostringstream said;
    said << "KV_DUAL_SEED=" << seed << " replays it:";
    for (const Step& s : steps)
      said << " [" << (s.op == Op::kGo ? GoingName(static_cast<Going>(s.value)) : OpName(s.op)) << " v" << s.value
           << " +" << s.pauseMs << "ms]";
    SCOPED_TRACE(said.str());

    // The page before has let go of every peer: all it sent has been read.
    ASSERT_TRUE(supply.WaitForClients(0, 5s));
    for (auto& r : rack) ASSERT_TRUE(r->WaitForClients(0, 5s));
    supply.faults().Reset();
    for (auto& r : rack) r->faults().delayMs = 0;
    if (!page) MakePage();
    ConnectRacks();
    ConnectSupply();
    Choose("comboBox", "ALL");
    BatteryEATestPeer::SetSupplyAnswerTimeout(*page, 400);
    BatteryEATestPeer::SetSupplyLateGrace(*page, 100);
    // Linked or not, in the advanced order or not, from the start.
    if (seed % 3 != 0) {
      W<QCheckBox>("checkBox_t")->click();
      if (seed % 2 == 0) Order(seed % 4 == 0, 150 * static_cast<int>(seed % 3));
    }
    supply.ClearReceived();
    for (auto& r : rack) r->ClearReceived();
    log->lines.clear();

    std::vector<Click> clicks;
    std::vector<Event> events;
    std::size_t settled = 0;  // clicks all shown at the last moment none was open
    std::optional<Going> going;
    std::optional<Gone> gone;
    int volts = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      const Step& s = steps[k];
      const auto happened = [&](Event::Kind kind) { events.push_back(Event{kind, clicks.size()}); };
      if (IsClick(s.op)) {
        const char* button = kButtons[static_cast<int>(s.op)];
        if (Usable(button)) {
          Click c{s.op, k, W<QCheckBox>("checkBox_t")->isChecked(), BatteryEATestPeer::RackConnected(*page, 0),
                  Link()->Connected()};
          // Each voltage its own value, read at the click's turn, while its
          // button (and its box, when linked) is out of use.
          ++volts;
          if (s.op == Op::kSupplyVolt) {
            auto* box = W<QDoubleSpinBox>("SpinBox_eaVolt");
            box->setValue(8 + 0.04 * volts);
            c.volt = "VOLT " + QString::number(box->value(), 'g', 6).toStdString();
            c.mv = static_cast<int>(std::floor(box->value() * 1000 / 4 + 0.5));
          } else if (s.op == Op::kBalanceConfig) {
            auto* box = W<QDoubleSpinBox>("doubleSpinBox_volt");
            box->setValue(2001 + 10 * volts);
            c.mv = static_cast<int>(box->value());
            // The supply keeps the sum of the four series channels.
            c.volt = "VOLT " + QString::number(c.mv * 4 / 1000.0, 'g', 6).toStdString();
          }
          W<QPushButton>(button)->click();
          clicks.push_back(c);
        }
      } else {
        switch (s.op) {
          case Op::kLinked:
            if (!Usable("checkBox_t")) break;
            W<QCheckBox>("checkBox_t")->click();
            happened(Event::kLinkedToggled);
            break;
          case Op::kAdvanced:
            if (!Usable("checkBox_tConfig")) break;
            if (s.value == 0 && W<QCheckBox>("checkBox_tConfig")->isChecked())
              W<QCheckBox>("checkBox_tConfig")->click();
            else
              Order(s.value % 2 == 1, (s.value / 2) * 150);
            break;
          case Op::kRacksDown:
          case Op::kRacksUp:
          case Op::kSupplyDown:
          case Op::kSupplyUp: {
            const char* button = kConnections[static_cast<int>(s.op) - static_cast<int>(Op::kRacksDown)];
            if (!Usable(button)) break;
            W<QPushButton>(button)->click();
            if (s.op == Op::kRacksDown) happened(Event::kRacksDown);
            if (s.op == Op::kSupplyDown || s.op == Op::kSupplyUp) happened(Event::kSupplyLetGo);
            break;
          }
          case Op::kRacksPoll:
            if (Usable("pushButton_startQuery")) W<QPushButton>("pushButton_startQuery")->click();
            else if (Usable("pushButton_closeQuery")) W<QPushButton>("pushButton_closeQuery")->click();
            break;
          case Op::kSupplyPoll:
            if (Usable("pushButton_eaQuery")) W<QPushButton>("pushButton_eaQuery")->click();
            break;
          case Op::kSlowSupply: supply.faults().delayMs = s.value % 2 ? 150 : 0; break;
          case Op::kSlowRacks:
            for (auto& r : rack) r->faults().delayMs = s.value % 2 ? 120 : 0;
            break;
          case Op::kSilentToMeasure: supply.faults().silentToMeasure = s.value % 2 == 1; break;
          case Op::kSupplyCloses:
            supply.CloseClients();
            happened(Event::kSupplyCloses);
            break;
          case Op::kSupplyResets:
            supply.faults().resetOnNextCommand = true;
            happened(Event::kSupplyResets);
            break;
          case Op::kGo:
            if (BatteryEATestPeer::ClicksSettled(*page)) settled = clicks.size();
            going = static_cast<Going>(s.value);
            gone = Go(*going);
            if (HasFatalFailure()) return;
            break;
          default:
            break;
        }
      }
      if (going) break;
      Pause(s.pauseMs);
      if (BatteryEATestPeer::ClicksSettled(*page)) settled = clicks.size();
    }

    // The peers as they were, and the polls stopped: what the clicks started
    // then ends.
    supply.faults().Reset();
    for (auto& r : rack) r->faults().delayMs = 0;
    if (!going) {
      if (Usable("pushButton_closeQuery")) W<QPushButton>("pushButton_closeQuery")->click();
      if (SupplyPoll().IsActive()) W<QPushButton>("pushButton_eaQuery")->click();
    }
    // Also a click's work that a disconnect found under way has ended, and
    // what it says is shown.
    if (page)
      ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy() && BatteryEATestPeer::ClicksSettled(*page); }, 30000))
          << "work never ended";
    if (going == Going::kClose) page.reset();
    if (going) kvpage::FinishAll();
    EverythingSentRead();
    if (HasFatalFailure()) return;

    // What each click became.
    const Lines supplyGot = SupplyCommands();
    const std::array<Lines, 2> racksGot{RackTokens(0), RackTokens(1)};
    QStringList aboutClicks;
    for (const QString& l : log->lines)
      if (AboutAClick(l)) aboutClicks << l;
    const Accounting accounting(clicks, events, going, settled);
    if (!accounting.Explain(supplyGot, racksGot, aboutClicks)) {
      std::ostringstream o;
      o << "no way of the clicks explains what the devices got and the log said\nclicks:";
      for (std::size_t i = 0; i < clicks.size(); ++i) {
        const Click& c = clicks[i];
        o << "\n  " << i << ": step " << c.step << " " << OpName(c.op) << (c.linked ? " linked" : "")
          << (c.racksStood ? "" : ", racks down") << (c.supplyStood ? "" : ", supply down");
        if (!c.volt.empty()) o << ", " << c.volt << " / src" << c.mv;
      }
      o << "\nevents (after so many clicks):";
      for (const Event& e : events) o << " " << e.kind << "@" << e.taken;
      if (going) o << "\nthe window " << GoingName(*going) << ", clicks shown before: " << settled;
      o << "\nsupply: " << ::testing::PrintToString(supplyGot) << "\nrack 1: " << ::testing::PrintToString(racksGot[0])
        << "\nrack 2: " << ::testing::PrintToString(racksGot[1]) << "\nlog:\n" << log->Joined().toStdString();
      ADD_FAILURE() << o.str();
    }
    if (gone) {
      NothingOnAfter(*gone);
      return;
    }

    // Nothing runs: the controls as a connected or a disconnected page shows
    // them.
    const bool racksUp = BatteryEATestPeer::RackConnected(*page, 0);
    EXPECT_EQ(BatteryEATestPeer::RackConnected(*page, 1), racksUp) << "one rack connected, the other not";
    EXPECT_EQ(Usable("pushButton_connect"), !racksUp);
    for (const char* b : {"pushButton_disconnect", "pushButton_exitWarning", "pushButton_startQuery", "checkBox_t"})
      EXPECT_EQ(Usable(b), racksUp) << b << (racksUp ? " out of use, connected" : " usable, not connected");
    EXPECT_FALSE(Usable("pushButton_closeQuery"));
    for (const char* b : {"pushButton_eaOn", "pushButton_eaOff", "pushButton_balanceOn", "pushButton_balanceOff",
                          "pushButton_balanceConfig", "pushButton_eaVolt", "pushButton_eaConnect",
                          "pushButton_eaDisconnect", "pushButton_eaQuery"})
      EXPECT_TRUE(Usable(b)) << b << " stayed out of use";
    // The linked settings follow 是否联动.
    const bool linkedNow = W<QCheckBox>("checkBox_t")->isChecked();
    for (const char* b : {"checkBox_tConfig", "comboBox_tNumber"})
      EXPECT_EQ(Usable(b), linkedNow) << b << (linkedNow ? " out of use, linked" : " usable, not linked");

    // With both sides connected again, a linked OFF switches both off,
    // saying nothing.
    if (!racksUp) ConnectRacks();
    if (!Link()->Connected() || supply.ClientCount() == 0) ConnectSupply();
    if (!W<QCheckBox>("checkBox_t")->isChecked()) W<QCheckBox>("checkBox_t")->click();
    log->lines.clear();
    Press("pushButton_eaOff", 30000);
    // Its job ended as the line was on its way: the supply takes it soon after.
    EXPECT_TRUE(kvtest::WaitFor([&] { return !supply.model().State().output; }));
    EXPECT_EQ(OnCount(), 0);
    EXPECT_TRUE(log->lines.isEmpty()) << log->Joined().toStdString();
  }

  std::array<std::shared_ptr<AnswerGate>, 2> gates{std::make_shared<AnswerGate>(), std::make_shared<AnswerGate>()};
};

TEST_F(Sequences, EveryClickEndsAsThePageTookIt) {
  const int replay = EnvInt("KV_DUAL_SEED", -1);
  const int count = replay >= 0 ? 1 : EnvInt("KV_DUAL_SEQUENCES", kDefaultSequences);
  const auto base = static_cast<std::uint32_t>(EnvInt("KV_DUAL_BASE", static_cast<int>(kBaseSeed)));
  // The fixture's page goes first: each sequence makes its own.
  page.reset();
  kvpage::FinishAll();
  for (int k = 0; k < count && !HasFatalFailure(); ++k) {
    const std::uint32_t seed = replay >= 0 ? static_cast<std::uint32_t>(replay) : base + static_cast<std::uint32_t>(k);
    Play(seed);
    // A fresh page and fresh peers' records for the next.
    page.reset();
    kvpage::FinishAll();
  }
}

}  // namespace
