// Workbook recorder figures: eight power slots x two channels, one sample
// every 500 ms, a 60-minute record period (115,200 rows), fed as fast as it
// goes. Prints the GUI-thread time per sample, the time per save, how far the
// file on disk trails, and for comparison the cost of saving the whole
// workbook on the calling thread after a row at several sizes. Last, how long
// destroying the chart right after a sample holds the calling thread, and
// how long the program's end then waits for the last save.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "base/Finisher.h"
#include "widgets/Chart.h"
#include "widgets/WorkbookRecorder.h"

namespace {

constexpr int kSlots = 8;
constexpr int kChannels = 2;
constexpr int kRowsPerSample = kSlots * kChannels;
constexpr int kSamples = 60 * 60 * 1000 / 500;  // 7200
constexpr int kPacedSamples = 10;

double Ms(qint64 ns) { return ns / 1e6; }

// CPU time of the calling thread: the cost without the time the scheduler
// gives to other processes (wall time includes it).
qint64 ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void PrintStats(const char* what, std::vector<qint64> v) {
  std::sort(v.begin(), v.end());
  const long over1ms = std::count_if(v.begin(), v.end(), [](qint64 ns) { return ns > 1000000; });
  std::printf("%s: median %.4f ms, p99 %.4f ms, p99.9 %.4f ms, max %.4f ms, %ld of %zu over 1 ms\n", what,
              Ms(v[v.size() / 2]), Ms(v[v.size() * 99 / 100]), Ms(v[v.size() * 999 / 1000]), Ms(v.back()),
              over1ms, v.size());
}

// What the monitoring poll does per sample: one row per slot and channel.
void AppendSample(Chart& chart, int sample) {
  for (int slot = 1; slot <= kSlots; ++slot)
    for (int ch = 1; ch <= kChannels; ++ch)
      chart.AppendRecordRow(slot, ch, 3000.0f + sample % 500, 1500.0f + slot);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) {
    std::fprintf(stderr, "no temporary folder\n");
    return 1;
  }
  std::printf("recorder: %d samples x %d rows = %d rows, samples fed without pause\n", kSamples,
              kRowsPerSample, kSamples * kRowsPerSample);

  QString path;
  {
    std::optional<Chart> held;
    held.emplace(0, "10", nullptr, dir.path());
    Chart& chart = *held;
    chart.SetSlotChannelLists({1, 2, 3, 4, 5, 6, 7, 8}, {1, 2});
    WorkbookRecorder& rec = chart.Recorder();
    path = rec.CurrentPath();
    std::vector<qint64> wall, cpu;
    wall.reserve(kSamples);
    cpu.reserve(kSamples);
    size_t maxTrailRows = 0;
    size_t lastOnDisk = 0;
    int savesSeen = 0;
    QElapsedTimer t, feed;
    feed.start();
    for (int s = 0; s < kSamples; ++s) {
      const qint64 c0 = ThreadCpuNs();
      t.start();
      AppendSample(chart, s);
      wall.push_back(t.nsecsElapsed());
      cpu.push_back(ThreadCpuNs() - c0);
      const size_t onDisk = rec.RowsOnDisk();
      if (onDisk != lastOnDisk) ++savesSeen;
      lastOnDisk = onDisk;
      maxTrailRows = std::max(maxTrailRows, rec.RowCount() - onDisk);
    }
    const qint64 feedNs = feed.nsecsElapsed();
    const auto quarterMax = [](const std::vector<qint64>& v, bool last) {
      const auto from = last ? v.end() - v.size() / 4 : v.begin();
      return Ms(*std::max_element(from, from + v.size() / 4));
    };
    PrintStats("GUI thread per sample, wall time", wall);
    PrintStats("GUI thread per sample, thread CPU time", cpu);
    std::printf("  CPU max in the first quarter of the file %.4f ms, in the last quarter %.4f ms\n",
                quarterMax(cpu, false), quarterMax(cpu, true));
    std::printf("the hour's samples fed in %.1f ms; meanwhile %d saves finished and the file trailed by at most %zu samples\n",
                Ms(feedNs), savesSeen, maxTrailRows / kRowsPerSample);

    // Let the file catch up, then time saves of the full workbook: every new
    // sample is one more save of all 115,200 rows.
    t.start();
    rec.WaitIdle(600000);
    std::printf("catching up after the last sample: %.1f ms\n", Ms(t.nsecsElapsed()));
    // One save of the full workbook, alone.
    AppendSample(chart, kSamples);
    t.start();
    rec.WaitIdle(600000);
    const qint64 fullSave = t.nsecsElapsed();
    // Real pace at the full size: one sample every 500 ms; just before each
    // sample, how far the file is behind.
    size_t worstTrail = 0;
    QElapsedTimer pace;
    pace.start();
    for (int s = 1; s <= kPacedSamples; ++s) {
      std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                    std::chrono::milliseconds(qMax<qint64>(0, 500LL * s - pace.elapsed())));
      worstTrail = std::max(worstTrail, (rec.RowCount() - rec.RowsOnDisk()) / kRowsPerSample);
      AppendSample(chart, kSamples + s);
    }
    std::printf("time per save at the end (%zu rows): %.1f ms\n", rec.RowCount(), Ms(fullSave));
    std::printf("paced at 500 ms per sample, %d samples: file trails by at most %zu samples when the next one is due\n",
                kPacedSamples, worstTrail);

    // A reconnect or a closed page right after a sample: the last rows are
    // not on disk yet.
    rec.WaitIdle(600000);
    AppendSample(chart, kSamples + kPacedSamples + 1);
    const size_t rows = rec.RowCount();
    t.start();
    held.reset();
    const qint64 destroyNs = t.nsecsElapsed();
    t.start();
    kvpage::FinishAll();
    std::printf("destroying the chart right after a sample (%zu rows): %.1f ms on the calling thread; "
                "the program's end then waited %.1f ms for the last save\n",
                rows, Ms(destroyNs), Ms(t.nsecsElapsed()));
  }
  std::printf("file size at the end: %.1f MB\n", QFileInfo(path).size() / 1e6);

  // The old way: the whole workbook written on the GUI thread after a row.
  std::printf("saving on the GUI thread after every row (one save sampled per size):\n");
  double prevRows = 0, prevMs = 0, totalMs = 0;
  for (int rows : {1000, 10000, 50000, 115200}) {
    kvrecord::Snapshot snap;
    for (int i = 0; i < rows; i += kvrecord::kChunkRows) {
      auto chunk = std::make_shared<kvrecord::Chunk>();
      for (int j = 0; j < kvrecord::kChunkRows; ++j) {
        kvrecord::Row& r = chunk->rows[j];
        std::snprintf(r.time, sizeof r.time, "2026.12.16 08:00:00.000");
        r.voltage = 3000;
        r.current = 1500;
        r.slot = 1 + (j / 2) % 8;
        r.channel = 1 + j % 2;
        r.sheet = j % 16;
      }
      snap.chunks.push_back(chunk);
    }
    snap.count = rows;
    QString error;
    QElapsedTimer t;
    t.start();
    const bool ok = kvrecord::WriteWorkbook(dir.path() + "/sync.xlsx", snap, &error);
    const double ms = Ms(t.nsecsElapsed());
    std::printf("  %6d rows: %.1f ms per row on the GUI thread%s\n", rows, ms,
                ok ? "" : qPrintable(" (failed: " + error + ")"));
    totalMs += (rows - prevRows) * (ms + prevMs) / 2;  // every row in between pays about this much
    prevRows = rows;
    prevMs = ms;
  }
  std::printf("  estimated GUI-thread time to record the hour that way: %.1f hours\n", totalMs / 3.6e6);
  return 0;
}
