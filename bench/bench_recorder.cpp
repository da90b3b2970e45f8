// Workbook recorder figures: eight power slots x two channels, one sample
// every 500 ms, a 60-minute record period (115,200 rows), fed as fast as it
// goes. Prints the GUI-thread time per sample, the time per save, how far the
// file on disk trails, and for comparison the cost of saving the whole
// workbook on the calling thread after a row at several sizes.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "Chart.h"
#include "WorkbookRecorder.h"

namespace {

constexpr int kSlots = 8;
constexpr int kChannels = 2;
constexpr int kRowsPerSample = kSlots * kChannels;
constexpr int kSamples = 60 * 60 * 1000 / 500;  // 7200
constexpr int kPacedSamples = 10;

double Ms(qint64 ns) { return ns / 1e6; }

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
    Chart chart(0, "10", nullptr, dir.path());
    chart.SetSlotChannelLists({1, 2, 3, 4, 5, 6, 7, 8}, {1, 2});
    WorkbookRecorder& rec = chart.Recorder();
    path = rec.CurrentPath();
    std::vector<qint64> perSample;
    perSample.reserve(kSamples);
    size_t maxTrailRows = 0;
    size_t lastOnDisk = 0;
    int savesSeen = 0;
    QElapsedTimer t;
    for (int s = 0; s < kSamples; ++s) {
      t.start();
      AppendSample(chart, s);
      perSample.push_back(t.nsecsElapsed());
      const size_t onDisk = rec.RowsOnDisk();
      if (onDisk != lastOnDisk) ++savesSeen;
      lastOnDisk = onDisk;
      maxTrailRows = std::max(maxTrailRows, rec.RowCount() - onDisk);
    }
    std::vector<qint64> sorted = perSample;
    std::sort(sorted.begin(), sorted.end());
    const qint64 firstQuarterMax = *std::max_element(perSample.begin(), perSample.begin() + kSamples / 4);
    const qint64 lastQuarterMax = *std::max_element(perSample.end() - kSamples / 4, perSample.end());
    std::printf("GUI thread per sample: median %.4f ms, max %.4f ms (max in first quarter %.4f ms, last quarter %.4f ms)\n",
                Ms(sorted[sorted.size() / 2]), Ms(sorted.back()), Ms(firstQuarterMax), Ms(lastQuarterMax));
    std::printf("while feeding: %d saves finished, file trailed by at most %zu samples\n", savesSeen,
                maxTrailRows / kRowsPerSample);

    // Let the file catch up, then time saves of the full workbook: every new
    // sample is one more save of all 115,200 rows.
    t.start();
    rec.WaitIdle(600000);
    std::printf("catching up after the last sample: %.1f ms\n", Ms(t.nsecsElapsed()));
    // Real pace at the full size: one sample every 500 ms.
    size_t worstTrail = 0;
    qint64 worstSave = 0;
    for (int s = 0; s < kPacedSamples; ++s) {
      AppendSample(chart, kSamples + s);
      t.start();
      rec.WaitIdle(600000);
      worstSave = std::max(worstSave, t.nsecsElapsed());
      const qint64 rest = 500 - t.elapsed();
      if (rest > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rest));
      worstTrail = std::max(worstTrail, (rec.RowCount() - rec.RowsOnDisk()) / kRowsPerSample);
    }
    std::printf("at %zu rows, one sample per 500 ms: time per save max %.1f ms, file trails by at most %zu samples when the next sample is due\n",
                rec.RowCount(), Ms(worstSave), worstTrail);
  }
  std::printf("file size at the end: %.1f MB\n", QFileInfo(path).size() / 1e6);

  // The old way: the whole workbook written on the GUI thread after a row.
  std::printf("saving on the GUI thread after every row (one save sampled per size):\n");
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
    std::printf("  %6d rows: %.1f ms per row on the GUI thread%s\n", rows, Ms(t.nsecsElapsed()),
                ok ? "" : qPrintable(" (failed: " + error + ")"));
  }
  return 0;
}
