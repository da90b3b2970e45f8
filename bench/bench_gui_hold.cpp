// How long a click holds the GUI thread: the longest time between two turns
// of the event loop, seen by a 0 ms timer, from the click until what it
// started has ended and a second more (so that what it leaves to later turns
// of the loop counts too). The real pages on the offscreen platform against
// the in-process rack emulator:
//   (a) the control page's 连接 to a rack of eight power cards, and to the
//       rack scripts/run.sh starts first (cards 3,8,4,6,5,7,10,12, demo),
//       alone and in the main window;
//   (b) the chart window's first opening after that connect, (c) a later one;
//   (d) the function-card page's 连接, alone and in the main window, and its
//       first showing there;
//   (e) 断开 and 连接 again after an hour of recording (7,200 monitoring
//       samples of sixteen channels fed as the poll feeds them, every slot's
//       two channels looked at in turn, a record period of an hour);
//   (f) the dual page's 连接 of its two racks and 连接 of the supply, pressed
//       together, which keep the three addresses in its address file;
//   (g) the stress page in kvtool-page's window, its two-rack test at delay 0
//       against two racks: once its log holds its 10,000 lines, a few
//       seconds of the run, then 停止测试 until every sequence has ended;
//   (h) the main window on screen, its log full: 10,025 lines given at once
//       until the last is in (the time until then is printed too).
// Each figure is measured on a new page in every round (an argument sets the
// rounds, 5 by default; (e) runs in every second one; a second argument
// names the figures to run, "abcdefgh" by default); it prints the median and
// the largest of the rounds' longest holds, wall time and the GUI thread's
// CPU time within that hold. QT_QPA_PLATFORM=xcb under Xvfb measures what a
// display adds (the curves' OpenGL among it).
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageLogContext>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The rack model names its per-slot arrays `slots`, a Qt keyword.
#pragma push_macro("slots")
#undef slots
#include "emulators/rack/demo.h"
#include "emulators/scpi/scpi_emulator.h"
#pragma pop_macro("slots")

#include <QFile>

#include "app/KVTool.h"
#include "app/LogPane.h"
#include "app/PageHost.h"
#include "base/Finisher.h"
#include "pages/cardtest/DigitTest.h"
#include "pages/easupply/BatteryEA.h"
#include "pages/simulator/Ravomatic.h"
#include "tests/pages/easupply/battery_ea_peer.h"
#include "tests/pages/simulator/ravomatic_test_peer.h"
#include "widgets/Chart.h"

#include "bench/bench_rack.h"

namespace {

constexpr int kSettleMs = 1000;  // the loop runs on this long after an operation's end
constexpr int kHourTicks = 7200;  // one hour of the poll at 500 ms
constexpr qint64 kTargetNs = 100 * 1000000;
// The function-card page connects on the rack's port 8000 only: run.sh's
// first rack, which both pages reach, is served on an address of this
// program's own, apart from run.sh's racks and the page tests'.
constexpr const char* kFullRackAddress = "127.0.0.20";

qint64 ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Hold {
  qint64 wall = 0;  // the longest gap between two turns
  qint64 cpu = 0;   // the GUI thread's CPU time within it
};

// Fires on every turn of the event loop; the longest gap between two
// firings is the longest the loop could not run.
class HoldProbe {
 public:
  HoldProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Beat(); });
  }
  // From now on; the caller starts what it measures right after.
  void Start() {
    longest_ = {};
    clock_.start();
    lastWall_ = 0;
    lastCpu_ = ThreadCpuNs();
    timer_.start(0);
  }
  Hold Stop() {
    Beat();
    timer_.stop();
    return longest_;
  }

 private:
  void Beat() {
    const qint64 wall = clock_.nsecsElapsed(), cpu = ThreadCpuNs();
    if (wall - lastWall_ > longest_.wall) longest_ = {wall - lastWall_, cpu - lastCpu_};
    lastWall_ = wall;
    lastCpu_ = cpu;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 lastWall_ = 0, lastCpu_ = 0;
  Hold longest_;
};

HoldProbe* g_probe = nullptr;

void RunLoop(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs `start` (a click), the event loop until `over` holds, then kSettleMs
// more; the longest hold from the click on.
Hold Measure(const std::function<void()>& start, const std::function<bool()>& over) {
  g_probe->Start();
  start();
  QElapsedTimer limit;
  limit.start();
  while (!over()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    if (limit.elapsed() > 30000) {
      std::fprintf(stderr, "an operation did not end within 30 s\n");
      std::exit(1);
    }
  }
  RunLoop(kSettleMs);
  return g_probe->Stop();
}

void Click(QWidget& page, const char* name) {
  page.findChild<QPushButton*>(QString::fromLatin1(name))->click();
}

struct Figure {
  const char* what;
  std::vector<Hold> holds;
};

void Print(const Figure& f) {
  if (f.holds.empty()) return;
  std::vector<Hold> v = f.holds;
  std::sort(v.begin(), v.end(), [](const Hold& a, const Hold& b) { return a.wall < b.wall; });
  const Hold& median = v[v.size() / 2];
  const Hold& max = v.back();
  std::printf("%-52s median %6.1f ms (CPU %5.1f)  max %6.1f ms (CPU %5.1f)  %s  rounds:", f.what, median.wall / 1e6,
              median.cpu / 1e6, max.wall / 1e6, max.cpu / 1e6, max.wall <= kTargetNs ? "ok" : "OVER");
  for (const Hold& h : f.holds) std::printf(" %.0f/%.0f", h.wall / 1e6, h.cpu / 1e6);
  std::printf("\n");
}

std::unique_ptr<rackemu::RackEmulator> StartRack(const std::array<std::uint8_t, 8>& cards,
                                                 const std::string& address = "127.0.0.1", std::uint16_t port = 0) {
  rackemu::Options options;
  options.cardTypes = cards;
  options.address = address;
  options.port = port;
  options.record = false;
  auto rack = std::make_unique<rackemu::RackEmulator>(options);
  std::string error;
  if (!rack->Start(&error)) {
    std::fprintf(stderr, "rack emulator on %s: %s\n", address.c_str(), error.c_str());
    std::exit(1);
  }
  return rack;
}

struct ControlPage {
  std::unique_ptr<Ravomatic> page;
  ControlPage(const kvpage::PageEnvironment& env, std::uint16_t port, const char* address = "127.0.0.1") {
    page = std::make_unique<Ravomatic>(nullptr, env);
    page->resize(1920, 1000);
    page->show();
    page->findChild<QLineEdit*>(QStringLiteral("lineEdit_serverIp"))->setText(QString::fromLatin1(address));
    page->findChild<QLineEdit*>(QStringLiteral("lineEdit_port"))->setText(QString::number(port));
    RunLoop(300);  // its first paint: not part of a click
  }
  ~ControlPage() {
    page.reset();
    RunLoop(50);
  }
  Hold Connect() {
    Ravomatic& p = *page;
    const Hold h = Measure([&p] { Click(p, "pushButton_connect"); },
                           [&p] { return RavomaticTestPeer::OperationsOver(p) && RavomaticTestPeer::Handle(p) != 0; });
    if (!RavomaticTestPeer::ChartWindow(p)) {
      std::fprintf(stderr, "no chart after the connect\n");
      std::exit(1);
    }
    return h;
  }
  Hold OpenChart() {
    Ravomatic& p = *page;
    Chart* chart = RavomaticTestPeer::ChartWindow(p);
    return Measure([&p] { Click(p, "pushButton_VolCurChart"); }, [chart] { return chart->isVisible(); });
  }
  void CloseChart() {
    RavomaticTestPeer::ChartWindow(*page)->close();
    RunLoop(100);
  }
  Hold Disconnect() {
    Ravomatic& p = *page;
    return Measure([&p] { Click(p, "pushButton_disconnect"); }, [&p] { return RavomaticTestPeer::Handle(p) == 0; });
  }
};

// The dual page over an address file that points at its two racks and the
// supply, as run.sh writes it.
struct DualPage {
  std::unique_ptr<BatteryEA> page;
  DualPage(const QString& addressFile, std::uint16_t rack1, std::uint16_t rack2, std::uint16_t supply) {
    QFile f(addressFile);
    if (!f.open(QIODevice::WriteOnly)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(addressFile));
      std::exit(1);
    }
    f.write(QStringLiteral("[battery]\nIP1=127.0.0.1\nPort1=%1\nIP2=127.0.0.1\nPort2=%2\n[eapower]\nIP=127.0.0.1\nPort=%3\n")
                .arg(rack1)
                .arg(rack2)
                .arg(supply)
                .toUtf8());
    f.close();
    page = std::make_unique<BatteryEA>(nullptr, addressFile);
    page->resize(1366, 768);
    page->show();
    RunLoop(300);
  }
  ~DualPage() {
    page.reset();
    RunLoop(50);
  }
  // Both 连接 at once: the racks' connect and the supply's each write the
  // address file off the window, then connect.
  Hold Connect() {
    BatteryEA& p = *page;
    bool connected = false;
    QObject::connect(&p, &BatteryEA::Signal_SetTextLog, [&connected](const QString& line) {
      if (line == QStringLiteral("EA电源连接成功")) connected = true;
    });
    const Hold h = Measure(
        [&p] {
          Click(p, "pushButton_connect");
          Click(p, "pushButton_eaConnect");
        },
        [&p, &connected] { return connected && !BatteryEATestPeer::Busy(p) && BatteryEATestPeer::RackConnected(p, 1); });
    Click(p, "pushButton_disconnect");
    Click(p, "pushButton_eaDisconnect");
    RunLoop(100);
    return h;
  }
};

// The stress page as kvtool-page shows it, its two-rack test (TCP, 多线程,
// Dll2) at delay 0: every request of both workers is logged as fast as the
// racks answer. Measured once the log holds its 10,000 lines: a few seconds
// of the run, then 停止测试, until every sequence has ended.
Hold StressRun(std::uint16_t port1, std::uint16_t port2) {
  constexpr int kRunMs = 3000;
  PageHost host(QStringLiteral("stress"));
  host.resize(1366, 768);
  host.show();
  QWidget& page = *host.Page();
  RunLoop(300);
  const struct {
    const char* ip;
    const char* port;
    std::uint16_t number;
  } racks[] = {{"lineEdit_bat1Ip", "lineEdit_bat1Port", port1}, {"lineEdit_bat2Ip", "lineEdit_bat2Port", port2}};
  for (const auto& r : racks) {
    page.findChild<QLineEdit*>(QString::fromLatin1(r.ip))->setText(QStringLiteral("127.0.0.1"));
    page.findChild<QLineEdit*>(QString::fromLatin1(r.port))->setText(QString::number(r.number));
  }
  page.findChild<QLineEdit*>(QStringLiteral("lineEdit_delayTime"))->setText(QStringLiteral("0"));
  Click(page, "pushButton_mulBatTest");
  QElapsedTimer limit;
  limit.start();
  while (host.LogPane()->document()->blockCount() < PageHost::kMaxLogLines) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (limit.elapsed() > 120000) {
      std::fprintf(stderr, "the stress page's log did not fill within 120 s\n");
      std::exit(1);
    }
  }
  auto* start = page.findChild<QPushButton*>(QStringLiteral("pushButton_mulBatTest"));
  return Measure(
      [&page] {
        RunLoop(kRunMs);
        Click(page, "pushButton");
      },
      [start] { return start->isEnabled(); });
}

// The main window on screen, its log full, and a page's burst of more lines
// than the log keeps: given before the probe starts (stamping them is the
// page's turn), then until the last is in. inNs gets the time until then.
Hold LogBurst(const kvpage::PageEnvironment& env, std::vector<qint64>& inNs) {
  constexpr int kBurst = kvlog::kMaxLines + 25;
  KVTool window(nullptr, env);
  window.resize(1366, 768);
  window.show();
  const QTextDocument* doc = window.findChild<QTextEdit*>(QStringLiteral("textEdit"))->document();
  const auto in = [doc](const QString& line) { return doc->lastBlock().text().endsWith(line); };
  for (int i = 0; i < kvlog::kMaxLines; ++i) window.Slot_SetTextLog(QStringLiteral("earlier line %1").arg(i));
  while (!in(QStringLiteral("->: earlier line %1").arg(kvlog::kMaxLines - 1)))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  RunLoop(300);
  for (int i = 0; i < kBurst; ++i) window.Slot_SetTextLog(QStringLiteral("burst line %1").arg(i));
  const QString last = QStringLiteral("->: burst line %1").arg(kBurst - 1);
  // Looked at on every turn, as the probe's timer runs.
  QElapsedTimer clock;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (!in(last)) return;
    inNs.push_back(clock.nsecsElapsed());
    look.stop();
  });
  return Measure(
      [&] {
        clock.start();
        look.start(0);
      },
      [&look] { return !look.isActive(); });
}

// An hour of the poll as ShowMonitorInfo hands it to the chart: every slot's
// two channels to the curves and, recording, to the workbook. The loop runs
// between ticks in bursts, as it would between polls. A person looks at
// every slot's two channels in turn, so that all 32 curves are made and
// drawn: what the reconnect then deletes is the most there can be.
void FeedHour(Chart& chart) {
  auto* slotBox = chart.findChild<QComboBox*>(QStringLiteral("comboBox_Slots"));
  auto* channelBox = chart.findChild<QComboBox*>(QStringLiteral("comboBox"));
  for (int tick = 1; tick <= kHourTicks; ++tick) {
    if (tick % 400 == 0) {
      const int look = tick / 400 - 1;  // 0 .. 17
      slotBox->setCurrentIndex(look / 2 % 8);
      channelBox->setCurrentIndex(look % 2);
    }
    for (int slot = 1; slot <= 8; ++slot)
      for (int ch = 1; ch <= 2; ++ch) {
        const float mv = 3700.0f + float((tick + 37 * slot + ch) % 300) / 10.0f;
        const float ma = 500.0f + float((tick * 7 + slot) % 1000) / 100.0f;
        chart.AddData(slot, ch, mv, ma);
        chart.AppendRecordRow(slot, ch, mv, ma * 1000);
      }
    if (tick % 20 == 0) QCoreApplication::processEvents();
  }
  RunLoop(1500);  // the shown curves draw what came, the saves catch up
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int rounds = 5;
  QString figures = QStringLiteral("abcdefgh");
  if (argc > 1) {
    bool ok = false;
    rounds = QString::fromLocal8Bit(argv[1]).toInt(&ok);
    if (argc > 2) figures = QString::fromLocal8Bit(argv[2]);
    if (!ok || rounds < 1 || argc > 3) {
      std::fprintf(stderr, "usage: bench_gui_hold [rounds [figures, of abcdefgh]]\n");
      return 2;
    }
  }
  const auto run = [&figures](char f) { return figures.contains(QLatin1Char(f)); };
  // The offscreen platform has no OpenGL for the curves: its complaints are no figure.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  kvpage::PageEnvironment env;
  env.settingsFolder = dir.filePath("settings");
  env.outputFolder = dir.path();
  env.captureFolder = dir.path();
  HoldProbe probe;
  g_probe = &probe;

  auto powerRack = StartRack({3, 3, 3, 3, 3, 3, 3, 3});
  powerRack->model().With([](rackemu::RackModel& m) {
    benchrack::AllChannelsOn(m);
    return 0;
  });
  auto fullRack = StartRack({3, 8, 4, 6, 5, 7, 10, 12}, kFullRackAddress, 8000);
  // Its alarm would pop up in the middle of a figure: it comes after the run.
  rackemu::DemoOptions demoOptions;
  demoOptions.alarmAfter = std::chrono::hours(1);
  rackemu::DemoRack demo(*fullRack, demoOptions);
  demo.Start();

  Figure connectPower{"(a) 连接, eight power cards"}, connectFull{"(a) 连接, run.sh's first rack"};
  Figure firstPower{"(b) chart window, first opening (eight power cards)"};
  Figure firstFull{"(b) chart window, first opening (run.sh's rack)"};
  Figure laterPower{"(c) chart window, later opening"};
  Figure cardConnect{"(d) function-card page 连接"};
  Figure windowCardConnect{"(d) function-card page 连接, in the main window"};
  Figure windowCardPage{"(d) the function-card page's first showing"};
  Figure windowConnect{"(a) 连接, run.sh's first rack, in the main window"};
  Figure hourDisconnect{"(e) 断开 after an hour of recording"};
  Figure hourReconnect{"(e) 连接 again after an hour of recording"};
  Figure dualConnect{"(f) dual page 连接, two racks and the supply"};
  Figure stressRun{"(g) stress page at delay 0, log full, then 停止测试"};
  Figure logBurst{"(h) 10,025 lines at once into the full log on screen"};
  std::vector<qint64> logBurstIn;
  std::unique_ptr<rackemu::RackEmulator> stressRacks[2];
  if (run('g'))
    for (auto& r : stressRacks) r = StartRack({3, 3, 0, 0, 0, 0, 0, 0});
  std::unique_ptr<rackemu::RackEmulator> dualRacks[2];
  scpiemu::ScpiEmulator supply;
  if (run('f')) {
    for (auto& r : dualRacks) r = StartRack({3, 3, 4, 0, 3});
    std::string error;
    if (!supply.Start(&error)) {
      std::fprintf(stderr, "supply emulator: %s\n", error.c_str());
      return 1;
    }
  }

  for (int round = 0; round < rounds; ++round) {
    if (run('a') || run('b') || run('c')) {
      ControlPage c(env, powerRack->Port());
      connectPower.holds.push_back(c.Connect());
      if (run('b') || run('c')) firstPower.holds.push_back(c.OpenChart());
      if (run('c')) {
        c.CloseChart();
        laterPower.holds.push_back(c.OpenChart());
        c.CloseChart();
      }
    }
    if (run('a') || run('b')) {
      ControlPage c(env, fullRack->Port(), kFullRackAddress);
      connectFull.holds.push_back(c.Connect());
      if (run('b')) firstFull.holds.push_back(c.OpenChart());
    }
    if (run('d')) {
      auto page = std::make_unique<DigitTest>();
      page->resize(1366, 768);
      page->show();
      page->findChild<QLineEdit*>(QStringLiteral("lineEdit_ip"))->setText(QString::fromLatin1(kFullRackAddress));
      RunLoop(300);
      bool read = false;
      QObject::connect(page.get(), &DigitTest::Signal_SetTextLog, [&read](const QString& line) {
        if (line.contains(QStringLiteral("获取充电信号模拟板卡状态参数"))) read = true;
      });
      DigitTest& p = *page;
      cardConnect.holds.push_back(Measure([&p] { Click(p, "pushButton_connect"); }, [&read] { return read; }));
      Click(p, "pushButton_disConnect");
      page.reset();
      RunLoop(50);
    }
    if (run('d') || run('a')) {
      // As the program shows them: both pages in the main window, over its log pane.
      auto window = std::make_unique<KVTool>(nullptr, env);
      window->resize(1366, 768);
      window->show();
      auto* control = window->findChild<Ravomatic*>();
      auto* cards = window->findChild<DigitTest*>();
      RunLoop(300);
      if (run('a')) {
        control->findChild<QLineEdit*>(QStringLiteral("lineEdit_serverIp"))->setText(QString::fromLatin1(kFullRackAddress));
        control->findChild<QLineEdit*>(QStringLiteral("lineEdit_port"))->setText(QString::number(fullRack->Port()));
        windowConnect.holds.push_back(
            Measure([control] { Click(*control, "pushButton_connect"); },
                    [control] { return RavomaticTestPeer::OperationsOver(*control) && RavomaticTestPeer::Handle(*control); }));
        Click(*control, "pushButton_disconnect");
      }
      if (run('d')) {
        QAction* pageButton = nullptr;
        for (QAction* a : window->findChildren<QAction*>())
          if (a->text() == QStringLiteral("功能板卡")) pageButton = a;
        windowCardPage.holds.push_back(Measure([pageButton] { pageButton->trigger(); }, [cards] { return cards->isVisible(); }));
        cards->findChild<QLineEdit*>(QStringLiteral("lineEdit_ip"))->setText(QString::fromLatin1(kFullRackAddress));
        bool read = false;
        QObject::connect(cards, &DigitTest::Signal_SetTextLog, [&read](const QString& line) {
          if (line.contains(QStringLiteral("获取充电信号模拟板卡状态参数"))) read = true;
        });
        windowCardConnect.holds.push_back(
            Measure([cards] { Click(*cards, "pushButton_connect"); }, [&read] { return read; }));
        Click(*cards, "pushButton_disConnect");
      }
      window.reset();
      RunLoop(50);
    }
    if (run('e') && round % 2 == 0) {
      ControlPage c(env, powerRack->Port());
      c.page->findChild<QLineEdit*>(QStringLiteral("lineEdit_SaveTime"))->setText(QStringLiteral("60"));
      c.Connect();
      Chart* chart = RavomaticTestPeer::ChartWindow(*c.page);
      // What switching all channels on tells the chart; shown and recording.
      chart->SetSlotChannelLists({1, 2, 3, 4, 5, 6, 7, 8}, {1, 2});
      c.OpenChart();
      Click(*c.page, "pushButton_RecordData");
      FeedHour(*chart);
      Click(*c.page, "pushButton_RecordData");
      hourDisconnect.holds.push_back(c.Disconnect());
      hourReconnect.holds.push_back(c.Connect());
    }
    if (run('f')) {
      DualPage d(dir.filePath("ini.data"), dualRacks[0]->Port(), dualRacks[1]->Port(), supply.Port());
      dualConnect.holds.push_back(d.Connect());
    }
    if (run('g')) stressRun.holds.push_back(StressRun(stressRacks[0]->Port(), stressRacks[1]->Port()));
    if (run('h')) logBurst.holds.push_back(LogBurst(env, logBurstIn));
    std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
  }

  std::printf("longest hold of the GUI thread per click, %d rounds (platform %s)\n", rounds,
              qPrintable(QGuiApplication::platformName()));
  bool ok = true;
  for (const Figure* f : {&connectPower, &connectFull, &windowConnect, &firstPower, &firstFull, &laterPower,
                          &cardConnect, &windowCardPage, &windowCardConnect, &hourDisconnect, &hourReconnect,
                          &dualConnect, &stressRun, &logBurst}) {
    Print(*f);
    for (const Hold& h : f->holds) ok = ok && h.wall <= kTargetNs;
  }
  if (!logBurstIn.empty()) {
    std::sort(logBurstIn.begin(), logBurstIn.end());
    std::printf("(h) the last of the 10,025 lines in after: median %.0f ms, max %.0f ms\n",
                logBurstIn[logBurstIn.size() / 2] / 1e6, logBurstIn.back() / 1e6);
  }
  std::printf("target, every hold at or under 100 ms: %s\n", ok ? "met" : "MISSED");
  demo.Stop();
  // The charts' last saves run after they are gone: waited for while their folder is still there.
  kvpage::FinishAll();
  fullRack->Stop();
  powerRack->Stop();
  for (auto& r : dualRacks)
    if (r) r->Stop();
  for (auto& r : stressRacks)
    if (r) r->Stop();
  supply.Stop();
  return ok ? 0 : 3;
}
