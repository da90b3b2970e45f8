#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The recording workbooks: sixteen sheets "CH<n>数据", one header row, then
// one row per channel and monitoring sample.
//
// Rows are kept in memory in fixed-size chunks that never move once filled,
// so a save can take a snapshot (the chunk pointers and a row count) in time
// independent of the workbook's size. libxlsxwriter writes a whole workbook
// at a time, so every save writes all rows so far, on a worker thread, into
// a temporary file in the same folder that then replaces the old file.

namespace kvrecord {

constexpr int kSheetCount = 16;
// Rows a worksheet can hold, its header row included.
constexpr size_t kMaxSheetRows = 1048576;

struct Row {
  char time[24];  // "yyyy.MM.dd hh:mm:ss.zzz", NUL-terminated
  float voltage;  // mV
  float current;  // uA
  int32_t slot;
  int16_t channel;
  uint8_t sheet;  // 0 .. kSheetCount-1
};

constexpr int kChunkRows = 4096;
struct Chunk {
  Row rows[kChunkRows];
};

// What one save writes: every row up to `count`, read from the chunks.
struct Snapshot {
  std::vector<std::shared_ptr<const Chunk>> chunks;
  size_t count = 0;
  const Row& at(size_t i) const { return chunks[i / kChunkRows]->rows[i % kChunkRows]; }
};

// Sheet name of a 0-based sheet index: "CH1数据" ... "CH16数据".
QString SheetName(int sheet);

// Writes the workbook to `path` through a temporary file in the same folder
// and an atomic rename. On failure the old file (if any) is left untouched
// and `error` says why. Rows a sheet cannot hold, and every write the
// library refuses, make it fail: no row is left out of a save that succeeds.
bool WriteWorkbook(const QString& path, const Snapshot& rows, QString* error);

}  // namespace kvrecord

class WorkbookRecorder : public QObject {
  Q_OBJECT
 public:
  // Files go to `folder` (created by the caller); the first workbook is
  // started at once but reaches the disk only at its first save.
  explicit WorkbookRecorder(const QString& folder, QObject* parent = nullptr);
  // Writes every row still pending before it returns.
  ~WorkbookRecorder() override;

  // Closes the current workbook (its final save is queued, also with the
  // header alone) and starts a new time-stamped one.
  void NewWorkbook();

  // Appends one row to the current workbook and schedules a save. Refuses a
  // sheet outside 0..15. A row its sheet has no room for starts the next
  // workbook first, as NewWorkbook does.
  bool AppendRow(int sheet, int slot, int channel, float voltage, float current);

  // Data rows per sheet before the next workbook starts; the format's limit
  // unless a test makes it smaller (clamped to 1 .. kMaxSheetRows - 1).
  void SetSheetRowLimit(size_t rows);

  QString Folder() const { return folder_; }
  QString CurrentPath() const;
  size_t RowCount() const;       // rows of the current workbook
  size_t RowsOnDisk() const;     // rows of it that the last finished save holds
  // Blocks until no save is queued or running, at most `timeoutMs`.
  bool WaitIdle(int timeoutMs);

 signals:
  // Emitted from the save thread when a save fails.
  void Signal_SetTextLog(QString text);

 private:
  struct Book {
    QString path;
    std::vector<std::shared_ptr<kvrecord::Chunk>> chunks;
    size_t count = 0;
    size_t onDisk = 0;
    bool saved = false;   // a save of it has finished at least once
    bool queued = false;  // waiting in the save queue
  };

  QString NextPath();
  void QueueLocked(const std::shared_ptr<Book>& book);
  void Run();
  void RunSpares();

  const QString folder_;
  qint64 lastStamp_ = 0;  // GUI thread only
  size_t sheetRowLimit_ = kvrecord::kMaxSheetRows - 1;  // GUI thread only
  size_t sheetRows_[kvrecord::kSheetCount] = {};      // GUI thread only: of the current book
  qint64 timeTextMs_ = 0;  // GUI thread only
  QByteArray timeText_;    // GUI thread only
  QString lastFailure_;   // save thread only

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::shared_ptr<Book> current_;
  std::deque<std::shared_ptr<Book>> queue_;
  // Chunks with their pages already touched, ready for the GUI thread.
  static constexpr size_t kSpareChunks = 4;
  std::deque<std::shared_ptr<kvrecord::Chunk>> spares_;
  std::condition_variable spareWake_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread worker_;
  std::thread spareWorker_;
};
