// Random sequences of the dual page's clicks, as a person makes them, at
// random moments against two rack emulators and the SCPI supply emulator:
// linked and unlinked ON, OFF, 配置 and 输出电压 from either side, 是否联动
// and the advanced order, both 断开 and 连接, the polls, a slow supply and
// slow racks, and the window's going. After each sequence:
//   - what reached each side is, in order, what the clicks the page took
//     asked of it (nothing overtakes, nothing comes unasked);
//   - no switching half is both sent and said unsent, or said twice;
//   - a switch the page took with both sides standing and nothing after it
//     leaves both sides as it asked;
//   - once nothing runs and both sides are connected again, every button is
//     usable and a linked OFF switches both sides off, saying nothing;
//   - after the window went, nothing is switched on, and a linked OFF the
//     page took with both sides standing went out to both.
// Each sequence has a seed of its own, printed with its clicks in a failure:
// KV_DUAL_SEED=<seed> replays it, KV_DUAL_SEQUENCES=<n> plays n.
#include "supply_fixture.h"

#include <QTest>

#include <cstdlib>
#include <random>
#include <sstream>

#include "base/Finisher.h"

namespace {

using namespace dualtest;
using Ms = std::chrono::milliseconds;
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
  kClose,
};

const char* const kButtons[] = {"pushButton_eaOn",      "pushButton_eaOff",    "pushButton_balanceOn",
                                "pushButton_balanceOff", "pushButton_balanceConfig", "pushButton_eaVolt"};

// kRacksDown, kRacksUp, kSupplyDown, kSupplyUp.
const char* const kConnections[] = {"pushButton_disconnect", "pushButton_connect", "pushButton_eaDisconnect",
                                    "pushButton_eaConnect"};

struct Step {
  Op op;
  int pauseMs;  // the page's events run this long after it
  int value;    // kAdvanced: the order and delay; kSlow*: on or off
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
    case Op::kClose: return "the window goes";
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
    const int what = pick(0, 20);
    Op op;
    if (what < 9) op = static_cast<Op>(what % 6);  // the clicks, the switches more often
    else if (what < 12) op = what == 11 ? Op::kAdvanced : Op::kLinked;
    else if (what < 16) op = static_cast<Op>(static_cast<int>(Op::kRacksDown) + (what - 12));
    else op = static_cast<Op>(static_cast<int>(Op::kRacksPoll) + (what - 16) % 4);
    steps.push_back(Step{op, kPauses[pick(0, 5)], pick(0, 5)});
  }
  if (pick(0, 2) == 0) steps.push_back(Step{Op::kClose, 0, 0});
  return steps;
}

// A click the page took, and what it may ask of each side, in order.
struct Taken {
  Op op;
  bool linked;
  bool racksStood, supplyStood;  // connected when it was taken
};

class Sequences : public Supply {
 protected:
  // The supply's lines that switch or set it, and each rack's switchings.
  Lines SupplyCommands() {
    Lines out;
    for (const auto& l : supply.ReceivedTexts())
      if (l.rfind("OUTPut", 0) == 0 || l.rfind("VOLT ", 0) == 0) out.push_back(l);
    return out;
  }
  Lines SupplyCommandsAfter(Clock::time_point t) {
    Lines out;
    for (const auto& l : supply.Received())
      if (l.at > t && (l.text.rfind("OUTPut", 0) == 0 || l.text.rfind("VOLT ", 0) == 0)) out.push_back(l.text);
    return out;
  }
  // Rack r's on/off requests as "on" or "off" (after t).
  Lines RackSwitchings(int r, std::optional<Clock::time_point> after = std::nullopt) {
    const auto frames = rack[r]->Received();
    const auto times = rack[r]->ReceivedTimes();
    Lines out;
    for (std::size_t i = 0; i < frames.size() && i < times.size(); ++i) {
      const auto& f = frames[i];
      if (f.size() < 12 || f[1] != 0x0A || (after && times[i] <= *after)) continue;
      int value = 0;
      for (std::size_t b = 4; b < 12; ++b)
        for (const int v : {f[b] & 0x03, (f[b] >> 2) & 0x03})
          if (v) value = v;
      out.push_back(value == 1 ? "on" : value == 2 ? "off" : "?");
    }
    return out;
  }

  // What each taken click may send the supply and the racks, in order.
  static Lines SupplyTokens(const std::vector<Taken>& taken) {
    Lines out;
    for (const Taken& t : taken) {
      const bool supplySide = t.op == Op::kSupplyOn || t.op == Op::kSupplyOff || t.op == Op::kSupplyVolt;
      if (!t.linked && !supplySide) continue;
      switch (t.op) {
        case Op::kSupplyOn:
        case Op::kBalanceOn:
          // And off again, when the supply went first and the racks failed.
          out.push_back("OUTPut 1");
          if (t.linked) out.push_back("OUTPut 0");
          break;
        case Op::kSupplyOff:
        case Op::kBalanceOff: out.push_back("OUTPut 0"); break;
        default: out.push_back("VOLT"); break;
      }
    }
    return out;
  }
  static Lines RackTokens(const std::vector<Taken>& taken) {
    Lines out;
    for (const Taken& t : taken) {
      const bool balance = t.op == Op::kBalanceOn || t.op == Op::kBalanceOff;
      const bool supplySwitch = t.op == Op::kSupplyOn || t.op == Op::kSupplyOff;
      if (balance || (t.linked && supplySwitch)) out.push_back(t.op == Op::kBalanceOn || t.op == Op::kSupplyOn ? "on" : "off");
    }
    return out;
  }
  // got is, in order, a part of what was asked: the first line that is not.
  static std::optional<std::string> NotInOrder(const Lines& got, const Lines& asked) {
    std::size_t at = 0;
    for (const std::string& g : got) {
      const std::string want = g.rfind("VOLT ", 0) == 0 ? "VOLT" : g;
      while (at < asked.size() && asked[at] != want) ++at;
      if (at == asked.size()) return g;
      ++at;
    }
    return std::nullopt;
  }

  bool Usable(const char* name) { return W(name)->isEnabled(); }
  // The page's link to the supply has its connection.
  bool SupplyConnected() { return BatteryEATestPeer::SupplyLinkOf(*page)->Connected(); }
  // Lets the page's events run for ms (0: what is queued).
  static void Pause(int ms) {
    if (ms <= 0) QCoreApplication::processEvents();
    else QTest::qWait(ms);
  }

  // Plays one sequence; its failures name the seed.
  void Play(std::uint32_t seed) {
    const std::vector<Step> steps = MakeSteps(seed);
    std::ostringstream said;
    said << "KV_DUAL_SEED=" << seed << " replays it:";
    for (const Step& s : steps) said << " [" << OpName(s.op) << " v" << s.value << " +" << s.pauseMs << "ms]";
    SCOPED_TRACE(said.str());

    // The page before has let go of every peer: all it sent has been read.
    ASSERT_TRUE(supply.WaitForClients(0, 5s));
    for (auto& r : rack) ASSERT_TRUE(r->WaitForClients(0, 5s));
    if (!page) MakePage();
    ConnectRacks();
    ConnectSupply();
    Choose("comboBox", "ALL");
    BatteryEATestPeer::SetSupplyAnswerTimeout(*page, 400);
    // Linked or not, in the advanced order or not, from the start.
    if (seed % 3 != 0) {
      W<QCheckBox>("checkBox_t")->click();
      if (seed % 2 == 0) Order(seed % 4 == 0, 150 * static_cast<int>(seed % 3));
    }
    supply.ClearReceived();
    for (auto& r : rack) r->ClearReceived();
    log->lines.clear();

    std::vector<Taken> taken;
    bool closed = false;
    std::optional<Clock::time_point> closedAt;
    std::size_t lastSwitch = 0;  // 1 + the index in taken of the last switching click
    bool disturbedAfterLastSwitch = false;
    int volt = 0;
    for (const Step& s : steps) {
      const bool racksStood = BatteryEATestPeer::RackConnected(*page, 0);
      const bool supplyStood = SupplyConnected();
      switch (s.op) {
        case Op::kSupplyOn:
        case Op::kSupplyOff:
        case Op::kBalanceOn:
        case Op::kBalanceOff:
        case Op::kBalanceConfig:
        case Op::kSupplyVolt: {
          const char* button = kButtons[static_cast<int>(s.op)];
          if (!Usable(button)) break;
          // A value of its own, in range for four channels in series.
          ++volt;
          W<QDoubleSpinBox>("SpinBox_eaVolt")->setValue(8 + volt % 5);
          W<QDoubleSpinBox>("doubleSpinBox_volt")->setValue(2000 + 100 * (volt % 10));
          const bool linkedNow = W<QCheckBox>("checkBox_t")->isChecked();
          W<QPushButton>(button)->click();
          taken.push_back(Taken{s.op, linkedNow, racksStood, supplyStood});
          if (s.op != Op::kBalanceConfig && s.op != Op::kSupplyVolt) {
            lastSwitch = taken.size();
            disturbedAfterLastSwitch = false;
          }
          break;
        }
        case Op::kLinked:
          // Only while nothing waits: a click's turn reads it.
          if (Usable("checkBox_t") && !Busy()) W<QCheckBox>("checkBox_t")->click();
          break;
        case Op::kAdvanced:
          if (!Usable("checkBox_tConfig") || Busy()) break;
          if (s.value == 0 && W<QCheckBox>("checkBox_tConfig")->isChecked()) {
            W<QCheckBox>("checkBox_tConfig")->click();
            break;
          }
          Order(s.value % 2 == 1, (s.value / 2) * 150);
          break;
        case Op::kRacksDown:
        case Op::kRacksUp:
        case Op::kSupplyDown:
        case Op::kSupplyUp: {
          const char* button = kConnections[static_cast<int>(s.op) - static_cast<int>(Op::kRacksDown)];
          if (!Usable(button)) break;
          W<QPushButton>(button)->click();
          disturbedAfterLastSwitch = true;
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
        case Op::kClose:
          log.reset();
          closedAt = Clock::now();
          page.reset();
          closed = true;
          break;
      }
      if (closed) break;
      Pause(s.pauseMs);
    }

    // The peers answer at once again, and the polls stop: what the clicks
    // started then ends.
    supply.faults().delayMs = 0;
    for (auto& r : rack) r->faults().delayMs = 0;
    if (closed) {
      kvpage::FinishAll();
    } else {
      if (Usable("pushButton_closeQuery")) W<QPushButton>("pushButton_closeQuery")->click();
      if (SupplyPoll().IsActive()) W<QPushButton>("pushButton_eaQuery")->click();
      ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, 30000)) << "work never ended";
    }

    // What reached each side is what the clicks asked, in order. A line
    // that went out is in by the time a later query is answered.
    if (page) {
      const std::shared_ptr<SupplyLink> link = BatteryEATestPeer::SupplyLinkOf(*page);
      if (link->Connected()) EXPECT_TRUE(link->Begin(link->Current()).Query("*IDN?").has_value());
    }
    const Lines supplyGot = SupplyCommands();
    if (const auto wrong = NotInOrder(supplyGot, SupplyTokens(taken)))
      ADD_FAILURE() << "the supply got " << *wrong << " out of the clicks' order: " << ::testing::PrintToString(supplyGot);
    for (int r = 0; r < 2; ++r) {
      const Lines got = RackSwitchings(r);
      if (const auto wrong = NotInOrder(got, RackTokens(taken)))
        ADD_FAILURE() << "rack " << r << " was switched " << *wrong << " out of the clicks' order: "
                      << ::testing::PrintToString(got);
    }

    const Taken* last = lastSwitch ? &taken[lastSwitch - 1] : nullptr;
    const bool lastOn = last && (last->op == Op::kSupplyOn || last->op == Op::kBalanceOn);
    const bool lastStood = last && last->racksStood && last->supplyStood && !disturbedAfterLastSwitch;
    if (closed) {
      // Nothing switched on for a window that went (a line in flight as it
      // went may still arrive at once).
      for (const auto& l : SupplyCommandsAfter(*closedAt + Ms(150)))
        EXPECT_NE(l, "OUTPut 1") << "the supply was switched on after the window went";
      for (int r = 0; r < 2; ++r)
        for (const auto& s : RackSwitchings(r, *closedAt + Ms(150)))
          EXPECT_NE(s, "on") << "rack " << r << " was switched on after the window went";
      if (lastStood && last->linked && !lastOn) {
        EXPECT_TRUE(kvtest::WaitFor([&] { return !supply.model().State().output; }, 3000))
            << "a pressed linked OFF left the supply on";
        EXPECT_EQ(OnCount(), 0) << "a pressed linked OFF left the racks on";
      }
      return;
    }

    // Nothing both sent and said unsent, or said twice.
    const auto count = [&](const char* prefix) {
      return static_cast<int>(std::count_if(log->lines.begin(), log->lines.end(),
                                            [&](const QString& l) { return l.startsWith(U(prefix)); }));
    };
    int supplyOns = 0, supplyOffs = 0;
    for (const Taken& t : taken) {
      const bool supplySide = t.op == Op::kSupplyOn || t.op == Op::kSupplyOff;
      if (!t.linked && !supplySide) continue;
      if (t.op == Op::kSupplyOn || t.op == Op::kBalanceOn) ++supplyOns;
      if (t.op == Op::kSupplyOff || t.op == Op::kBalanceOff) ++supplyOffs;
    }
    const int onsSent = static_cast<int>(std::count(supplyGot.begin(), supplyGot.end(), "OUTPut 1"));
    const int offsSent = static_cast<int>(std::count(supplyGot.begin(), supplyGot.end(), "OUTPut 0"));
    EXPECT_LE(onsSent + count("“EA电源ON”未发送"), supplyOns) << log->Joined().toStdString();
    // The supply switched off again after an ON whose racks failed counts
    // among the ONs.
    EXPECT_LE(offsSent + count("“EA电源OFF”未发送"), supplyOffs + supplyOns) << log->Joined().toStdString();

    // The last switch, taken with both sides standing and nothing after it,
    // left both sides as it asked.
    if (lastStood && (last->linked || last->op == Op::kSupplyOn || last->op == Op::kSupplyOff))
      EXPECT_EQ(supply.model().State().output, lastOn) << log->Joined().toStdString();
    if (lastStood && (last->linked || last->op == Op::kBalanceOn || last->op == Op::kBalanceOff))
      EXPECT_EQ(OnCount(), lastOn ? 4 : 0) << log->Joined().toStdString();

    // Nothing runs: with both sides connected again, every button is usable
    // and a linked OFF switches both off, saying nothing.
    if (!BatteryEATestPeer::RackConnected(*page, 0)) ConnectRacks();
    if (!SupplyConnected()) ConnectSupply();
    for (const char* b : {"pushButton_eaOn", "pushButton_eaOff", "pushButton_balanceOn", "pushButton_balanceOff",
                          "pushButton_balanceConfig", "pushButton_eaVolt", "pushButton_disconnect",
                          "pushButton_eaDisconnect", "checkBox_t"})
      EXPECT_TRUE(Usable(b)) << b << " stayed out of use";
    if (!W<QCheckBox>("checkBox_t")->isChecked()) W<QCheckBox>("checkBox_t")->click();
    EXPECT_TRUE(Usable("checkBox_tConfig")) << "checkBox_tConfig stayed out of use";
    log->lines.clear();
    Press("pushButton_eaOff", 30000);
    // Its job ended as the line was on its way: the supply takes it soon after.
    EXPECT_TRUE(kvtest::WaitFor([&] { return !supply.model().State().output; }));
    EXPECT_EQ(OnCount(), 0);
    EXPECT_TRUE(log->lines.isEmpty()) << log->Joined().toStdString();
  }
};

TEST_F(Sequences, EveryClickEndsAsThePageTookIt) {
  const int replay = EnvInt("KV_DUAL_SEED", -1);
  const int count = replay >= 0 ? 1 : EnvInt("KV_DUAL_SEQUENCES", kDefaultSequences);
  // The fixture's page goes first: each sequence makes its own.
  log.reset();
  page.reset();
  kvpage::FinishAll();
  for (int k = 0; k < count && !HasFatalFailure(); ++k) {
    const std::uint32_t seed = replay >= 0 ? static_cast<std::uint32_t>(replay) : kBaseSeed + static_cast<std::uint32_t>(k);
    Play(seed);
    // A fresh page and fresh peers' records for the next.
    log.reset();
    page.reset();
    kvpage::FinishAll();
  }
}

}  // namespace
