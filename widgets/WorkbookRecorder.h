#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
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
  // What writes one save: kvrecord::WriteWorkbook unless a test puts a
  // wrapper around it (SetWriter).
  using Writer = std::function<bool(const QString& path, const kvrecord::Snapshot& rows, QString* error)>;

  // Files go to `folder` (created by the caller); the first workbook is
  // started at once but reaches the disk only at its first save.
  explicit WorkbookRecorder(const QString& folder, QObject* parent = nullptr);
  // Returns at once: the current workbook's final save, and every save
  // still queued, are written on the save thread, which kvpage::FinishAll
  // waits for. A save that fails after this is not reported.
  ~WorkbookRecorder() override;

  // Closes the current workbook (its final save is queued, also with the
  // header alone) and starts a new time-stamped one.
  void NewRecordWorkbook();

  // Appends one row to the current workbook and schedules a save. Refuses a
  // sheet outside 0..15. A row its sheet has no room for starts the next
  // workbook first, as NewRecordWorkbook does.
  bool AppendRow(int sheet, int slot, int channel, float voltage, float current);

  // Data rows per sheet before the next workbook starts; the format's limit
  // unless a test makes it smaller (clamped to 1 .. kMaxSheetRows - 1).
  void SetSheetRowLimit(size_t rows);
  // Used from the next save on.
  void SetWriter(Writer writer);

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
  struct Book;
  // What the save threads share with the recorder; it outlives the recorder
  // until the last save is written.
  struct Saver;

  QString NextPath();

  const QString folder_;
  qint64 lastStamp_ = 0;  // GUI thread only
  size_t sheetRowLimit_ = kvrecord::kMaxSheetRows - 1;  // GUI thread only
  size_t sheetRows_[kvrecord::kSheetCount] = {};      // GUI thread only: of the current book
  qint64 timeTextMs_ = 0;  // GUI thread only
  QByteArray timeText_;    // GUI thread only

  std::shared_ptr<Saver> saver_;
  std::thread worker_;
  std::thread spareWorker_;
};
