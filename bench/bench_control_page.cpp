// Control page figures: the real page connected to the in-process rack
// emulator with eight power cards, all sixteen channels on, the chart window
// shown and recording. 7,200 monitoring ticks (one hour at 500 ms) are run
// back to back with the event loop run between them; every second tick (one
// second of polling) a chart refresh round is timed, and every 600 ticks the
// record period is forced to end. Prints the GUI-thread time per tick, the
// longest event-loop stall a 1 ms probe timer saw, the refresh round and the
// resident memory at ticks 600, 3,600 and 7,200, with resident memory and
// heap in use at every 600th tick. An argument runs more ticks than 7,200
// (whole record periods) to show where memory goes after the hour.
#include <QApplication>
#include <QMessageLogContext>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <malloc.h>
#include <unistd.h>
#include <vector>

#include "widgets/BaseChart.h"
#include <QtCharts/QLineSeries>
#include "widgets/Chart.h"
#include "base/Finisher.h"
#include "pages/simulator/Ravomatic.h"
#include "tests/pages/simulator/ravomatic_test_peer.h"
#include "widgets/SlotChart.h"

#include "bench/bench_rack.h"

// The rack model names its per-slot arrays `slots`, a Qt keyword.
#pragma push_macro("slots")
#undef slots
namespace {
using benchrack::AllChannelsOn;
// Each channel's values move a little, as a live rack's do.
void Move(rackemu::RackModel& m, int tick) {
  int i = 0;
  for (auto& slot : m.power.slots)
    for (rackemu::PowerChannel& c : slot) {
      c.voltage = static_cast<std::uint16_t>(37000 + (tick + 37 * i) % 300);
      c.sourceCurrent = static_cast<std::uint32_t>(5000000 + ((tick * 7 + i) % 1000) * 100);
      ++i;
    }
}
}  // namespace
#pragma pop_macro("slots")

namespace {

constexpr int kTicks = 7200;  // one hour at 500 ms: the run, unless longer is asked for
constexpr int kRotateEvery = 600;
constexpr int kTicksPerSecond = 2;
constexpr int kFullWindow = 1000;  // points of a curve's time window
constexpr qint64 kFrameNs = 16 * 1000000;

double Ms(qint64 ns) { return ns / 1e6; }

qint64 ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double ResidentMb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Bytes the allocator has handed out and not had back, mapped blocks
// included: what the program holds, beside what the allocator keeps.
double HeapInUseMb() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
  const struct mallinfo2 m = mallinfo2();
  return (m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
#else
  return 0;
#endif
}

struct Stats {
  qint64 median, p99, max;
  long overFrame, over50;
};

Stats Summarise(std::vector<qint64> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 99 / 100], v.back(),
          long(std::count_if(v.begin(), v.end(), [](qint64 ns) { return ns > kFrameNs; })),
          long(std::count_if(v.begin(), v.end(), [](qint64 ns) { return ns > 50 * 1000000; }))};
}

void Print(const char* what, const Stats& s, size_t n) {
  std::printf("%-32s median %7.3f ms  p99 %7.3f ms  max %7.3f ms  over 16 ms: %ld of %zu, over 50 ms: %ld\n",
              what, Ms(s.median), Ms(s.p99), Ms(s.max), s.overFrame, n, s.over50);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int ticks = kTicks;
  if (argc > 1) {
    bool ok = false;
    ticks = QString::fromLocal8Bit(argv[1]).toInt(&ok);
    if (!ok || ticks < kTicks || ticks % kRotateEvery != 0) {
      std::fprintf(stderr, "usage: bench_control_page [ticks: a multiple of %d, at least %d]\n", kRotateEvery,
                   kTicks);
      return 2;
    }
  }
  // The offscreen platform has no OpenGL for the curves: its complaints on
  // every repaint are no figure.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  rackemu::Options options;
  options.cardTypes.fill(3);
  options.record = false;
  rackemu::RackEmulator rack(options);
  std::string error;
  if (!rack.Start(&error)) {
    std::fprintf(stderr, "rack emulator: %s\n", error.c_str());
    return 1;
  }
  rack.model().With([](rackemu::RackModel& m) {
    AllChannelsOn(m);
    return 0;
  });

  kvpage::PageEnvironment env;
  env.settingsFolder = dir.filePath("settings");
  env.outputFolder = dir.path();
  env.captureFolder = dir.path();
  using Peer = RavomaticTestPeer;
  auto owned = std::make_unique<Ravomatic>(nullptr, env);
  Ravomatic& page = *owned;
  page.resize(1920, 1000);
  page.show();
  // The page's controls by object name, as a person finds them.
  const auto click = [&page](const char* name) { page.findChild<QPushButton*>(QString::fromLatin1(name))->click(); };
  page.findChild<QLineEdit*>(QStringLiteral("lineEdit_serverIp"))->setText("127.0.0.1");
  page.findChild<QLineEdit*>(QStringLiteral("lineEdit_port"))->setText(QString::number(rack.Port()));
  click("pushButton_connect");
  // The connect and the card reads after it.
  while (!Peer::OperationsOver(page)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  if (!Peer::Handle(page) || !Peer::ChartWindow(page)) {
    std::fprintf(stderr, "no connection to the emulator\n");
    return 1;
  }
  Chart* chart = Peer::ChartWindow(page);
  // What switching all channels on tells the chart; then chart shown, recording.
  chart->SetSlotChannelLists({1, 2, 3, 4, 5, 6, 7, 8}, {1, 2});
  click("pushButton_VolCurChart");
  click("pushButton_RecordData");
  QList<BaseChart*> curves;
  for (int slot = 1; slot <= 8; ++slot)
    for (int ch = 1; ch <= 2; ++ch)
      for (bool current : {true, false}) curves << chart->SlotChartOf(slot)->Curve(ch, current);
  // A curve's chart is made when first needed; the comparison at tick 1,000
  // needs all 32. Made now, so that the memory from tick 600 on is compared
  // with every chart in it, not grown by their making.
  for (BaseChart* curve : curves) curve->chart();
  std::printf("control page: %d ticks, 8 power cards, 16 channels on, chart shown and recording, %d curves\n",
              ticks, int(curves.size()));

  // The 1 ms probe: the longest gap between two of its firings is the
  // longest time the event loop could not run.
  QElapsedTimer probeClock;
  qint64 lastProbe = 0, longestStall = 0;
  int currentTick = 0, stallTick = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = probeClock.nsecsElapsed();
    if (now - lastProbe > longestStall) { longestStall = now - lastProbe; stallTick = currentTick; }
    lastProbe = now;
  });

  // First paint of the page and the chart window: not part of the poll.
  QElapsedTimer warmUp;
  warmUp.start();
  while (warmUp.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

  std::vector<qint64> wall, cpu, drawn, rounds, roundsCpu, allRounds;
  wall.reserve(ticks);
  cpu.reserve(ticks);
  double rss600 = 0, rss3600 = 0, rss7200 = 0;
  std::vector<double> rssEvery, heapEvery;  // at every record period's end
  QElapsedTimer total, t;
  total.start();
  probeClock.start();
  probe.start(1);
  for (int tick = 1; tick <= ticks; ++tick) {
    currentTick = tick;
    rack.model().With([tick](rackemu::RackModel& m) {
      Move(m, tick);
      return 0;
    });
    const qint64 c0 = ThreadCpuNs();
    t.start();
    page.Slot_QueryMonitorInfo();
    // The request goes out on the page's poll thread: the tick ends when its
    // answer is shown.
    while (Peer::MonitorRequestOut(page)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    wall.push_back(t.nsecsElapsed());
    cpu.push_back(ThreadCpuNs() - c0);
    // The widgets the tick changed are drawn in the event loop.
    t.start();
    QCoreApplication::processEvents();
    drawn.push_back(t.nsecsElapsed());
    if (tick % kTicksPerSecond == 0) {
      // A round and the drawing it leaves to the event loop.
      const qint64 r0 = ThreadCpuNs();
      t.start();
      for (BaseChart* curve : curves) curve->Slot_TimeOutFun();
      QCoreApplication::processEvents();
      rounds.push_back(t.nsecsElapsed());
      roundsCpu.push_back(ThreadCpuNs() - r0);
    }
    if (tick == kFullWindow) {
      // For comparison, with every curve holding a full window of points:
      // a round that redraws all curves, hidden or not, as every second did
      // (not counted as a stall).
      probe.stop();
      // What each curve shows now, put back afterwards: a curve the page
      // keeps hidden would otherwise go on holding a laid-out full window
      // (its line and outline paths, about 210 KB) that only this
      // comparison drew, and the page's memory figures would count it.
      QVector<QVector<QPointF>> shown;
      QStringList names;
      for (BaseChart* curve : curves) {
        auto* series = qobject_cast<QtCharts::QLineSeries*>(curve->chart()->series().value(0));
        shown << (series ? series->pointsVector() : QVector<QPointF>());
        names << (series ? series->name() : QString());
      }
      for (int i = 0; i < 10; ++i) {
        t.start();
        for (BaseChart* curve : curves)
          if (auto* series = qobject_cast<QtCharts::QLineSeries*>(curve->chart()->series().value(0))) {
            // What every curve did every second: legend value and points.
            QVector<QPointF> points = curve->Points();
            for (QPointF& q : points) q.setY(q.y() + i);  // new values, as a second of polling brings
            series->setName(QString::number(points.isEmpty() ? 0.0 : points.last().y(), 'f', 1));
            series->replace(points);
          }
        QCoreApplication::processEvents();
        allRounds.push_back(t.nsecsElapsed());
      }
      for (int i = 0; i < curves.size(); ++i)
        if (auto* series = qobject_cast<QtCharts::QLineSeries*>(curves[i]->chart()->series().value(0))) {
          series->setName(names[i]);
          series->replace(shown[i]);
        }
      // The curves animate to new points, hidden ones too: the comparison's
      // animations and the put-back run out before the poll goes on, so
      // that their drawing is not taken for the page's stalls.
      QElapsedTimer settle;
      settle.start();
      while (settle.elapsed() < 2 * curves.first()->chart()->animationDuration())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      lastProbe = probeClock.nsecsElapsed();
      probe.start(1);
    }
    if (tick % kRotateEvery == 0) chart->Slot_SaveRecoder();
    if (tick == 600) rss600 = ResidentMb();
    if (tick == 3600) rss3600 = ResidentMb();
    if (tick == 7200) rss7200 = ResidentMb();
    if (tick % kRotateEvery == 0) {
      rssEvery.push_back(ResidentMb());
      heapEvery.push_back(HeapInUseMb());
    }
  }
  probe.stop();
  const double seconds = total.elapsed() / 1000.0;

  Print("tick, wall time", Summarise(wall), wall.size());
  Print("tick, thread CPU time", Summarise(cpu), cpu.size());
  Print("event loop after a tick", Summarise(drawn), drawn.size());
  Print("chart refresh round, wall", Summarise(rounds), rounds.size());
  Print("chart refresh round, CPU", Summarise(roundsCpu), roundsCpu.size());
  Print("round redrawing all 32, wall", Summarise(allRounds), allRounds.size());
  std::printf("longest event-loop stall (1 ms probe): %.3f ms (tick %d)\n", Ms(longestStall), stallTick);
  std::printf("resident memory: %.1f MB at tick 600, %.1f MB at 3600, %.1f MB at 7200 (%+.1f MB from 600)\n",
              rss600, rss3600, rss7200, rss7200 - rss600);
  std::printf("resident memory / heap in use (MB) every %d ticks:", kRotateEvery);
  for (size_t i = 0; i < rssEvery.size(); ++i) std::printf("%s %.1f/%.1f", i ? "," : "", rssEvery[i], heapEvery[i]);
  std::printf("\n");
  std::printf("run: %.1f s for %d ticks; log lines of failed reads: none expected\n", seconds, ticks);

  // Judged on thread CPU time: wall time also counts what other processes
  // of a busy machine take.
  const Stats tickStats = Summarise(cpu), roundStats = Summarise(roundsCpu);
  const bool ok = tickStats.p99 <= kFrameNs && tickStats.over50 == 0 && roundStats.over50 == 0 &&
                  rss7200 - rss600 <= 5.0;
  std::printf("targets, on CPU time (tick p99 <= 16 ms, no tick or round over 50 ms, memory within 5 MB): %s\n",
              ok ? "met" : "MISSED");
  click("pushButton_RecordData");
  click("pushButton_disconnect");
  // The chart's last save runs after it is gone: it is waited for while its
  // folder is still there.
  owned.reset();
  kvpage::FinishAll();
  rack.Stop();
  return ok ? 0 : 3;
}
