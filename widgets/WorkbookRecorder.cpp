#include "WorkbookRecorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kvrecord {

QString SheetName(int sheet) { return QStringLiteral("CH%1数据").arg(sheet + 1); }

namespace {

// Pushes the temporary file's bytes to the disk before it replaces the old
// workbook, so a power cut cannot leave a renamed but empty file.
bool SyncFile(const QString& path) {
#ifdef Q_OS_WIN
  Q_UNUSED(path);
  return true;  // MoveFileEx with MOVEFILE_WRITE_THROUGH below
#else
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
#endif
}

bool ReplaceFile(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
  return MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                     reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

}  // namespace

bool WriteWorkbook(const QString& path, const Snapshot& rows, QString* error) {
  static const char* const kHeader[5] = {"插槽号", "通道号", "电压(mV)", "电流(uA)", "记录时间"};
  const QString temp = path + QStringLiteral(".tmp");
  const QByteArray tempName = QFile::encodeName(temp);

  // A sheet that cannot hold its rows fails the save before anything is
  // written.
  size_t perSheet[kSheetCount] = {};
  for (size_t i = 0; i < rows.count; ++i) {
    const Row& r = rows.at(i);
    if (r.sheet < kSheetCount && ++perSheet[r.sheet] == kMaxSheetRows) {
      if (error) *error = QStringLiteral("%1: more than %2 rows").arg(SheetName(r.sheet)).arg(kMaxSheetRows - 1);
      return false;
    }
  }

  // Constant-memory mode streams each sheet row by row into temporary files
  // instead of building every cell in memory; rows of one sheet arrive in
  // order, which is all it needs.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(tempName.constData(), &options);
  if (!book) {
    if (error) *error = QStringLiteral("cannot create workbook");
    return false;
  }
  // The first refused write; the workbook is still closed (which frees it)
  // and its temporary file removed.
  lxw_error failed = LXW_NO_ERROR;
  QString failedWhere;
  const auto check = [&](lxw_error e, int sheet) {
    if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR) {
      failed = e;
      failedWhere = SheetName(sheet);
    }
    return e == LXW_NO_ERROR;
  };
  lxw_worksheet* sheets[kSheetCount] = {};
  lxw_row_t next[kSheetCount];
  for (int s = 0; s < kSheetCount && failed == LXW_NO_ERROR; ++s) {
    sheets[s] = workbook_add_worksheet(book, SheetName(s).toUtf8().constData());
    next[s] = 1;
    if (!check(sheets[s] ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED, s)) break;
    for (lxw_col_t c = 0; c < 5; ++c)
      if (!check(worksheet_write_string(sheets[s], 0, c, kHeader[c], nullptr), s)) break;
  }
  for (size_t i = 0; i < rows.count && failed == LXW_NO_ERROR; ++i) {
    const Row& r = rows.at(i);
    if (r.sheet >= kSheetCount) continue;
    lxw_worksheet* ws = sheets[r.sheet];
    const lxw_row_t row = next[r.sheet]++;
    check(worksheet_write_number(ws, row, 0, r.slot, nullptr), r.sheet) &&
        check(worksheet_write_number(ws, row, 1, r.channel, nullptr), r.sheet) &&
        check(worksheet_write_number(ws, row, 2, r.voltage, nullptr), r.sheet) &&
        check(worksheet_write_number(ws, row, 3, r.current, nullptr), r.sheet) &&
        check(worksheet_write_string(ws, row, 4, r.time, nullptr), r.sheet);
  }
  if (failed != LXW_NO_ERROR) {
    workbook_close(book);
    QFile::remove(temp);
    if (error) *error = failedWhere + QStringLiteral(": ") + QString::fromUtf8(lxw_strerror(failed));
    return false;
  }
  const lxw_error result = workbook_close(book);
  if (result != LXW_NO_ERROR) {
    QFile::remove(temp);
    if (error) *error = QString::fromUtf8(lxw_strerror(result));
    return false;
  }
  if (!SyncFile(temp) || !ReplaceFile(temp, path)) {
    const int err = errno;
    QFile::remove(temp);
    if (error) *error = QString::fromLocal8Bit(std::strerror(err));
    return false;
  }
  return true;
}

}  // namespace kvrecord

using kvrecord::Row;

WorkbookRecorder::WorkbookRecorder(const QString& folder, QObject* parent)
    : QObject(parent), folder_(folder) {
  current_ = std::make_shared<Book>();
  current_->path = NextPath();
  worker_ = std::thread([this] { Run(); });
  spareWorker_ = std::thread([this] { RunSpares(); });
}

WorkbookRecorder::~WorkbookRecorder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    QueueLocked(current_);
    stop_ = true;
  }
  wake_.notify_one();
  spareWake_.notify_one();
  spareWorker_.join();
  worker_.join();
}

QString WorkbookRecorder::NextPath() {
  // Two workbooks started within the same millisecond would share a name and
  // the second would overwrite the first: keep the stamps strictly rising.
  qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (now <= lastStamp_) now = lastStamp_ + 1;
  lastStamp_ = now;
  const QString stamp = QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyyMMddhhmmsszzz"));
  return folder_ + QStringLiteral("/Blance_") + stamp + QStringLiteral(".xlsx");
}

void WorkbookRecorder::QueueLocked(const std::shared_ptr<Book>& book) {
  if (book->queued) return;
  if (book->saved && book->onDisk == book->count) return;  // nothing new since its last save
  book->queued = true;
  queue_.push_back(book);
}

void WorkbookRecorder::SetSheetRowLimit(size_t rows) {
  sheetRowLimit_ = qBound<size_t>(1, rows, kvrecord::kMaxSheetRows - 1);
}

void WorkbookRecorder::NewWorkbook() {
  std::fill(std::begin(sheetRows_), std::end(sheetRows_), 0);
  const QString path = NextPath();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    QueueLocked(current_);
    current_ = std::make_shared<Book>();
    current_->path = path;
  }
  wake_.notify_one();
}

bool WorkbookRecorder::AppendRow(int sheet, int slot, int channel, float voltage, float current) {
  if (sheet < 0 || sheet >= kvrecord::kSheetCount) return false;
  if (sheetRows_[sheet] >= sheetRowLimit_) NewWorkbook();
  ++sheetRows_[sheet];
  Row row;
  // The rows of one sample mostly share their millisecond: format it once.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (now != timeTextMs_ || timeText_.isEmpty()) {
    timeTextMs_ = now;
    timeText_ = QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz")).toLatin1();
  }
  const size_t n = qMin(static_cast<size_t>(timeText_.size()), sizeof row.time - 1);
  std::memcpy(row.time, timeText_.constData(), n);
  row.time[n] = '\0';
  row.voltage = voltage;
  row.current = current;
  row.slot = slot;
  row.channel = static_cast<int16_t>(channel);
  row.sheet = static_cast<uint8_t>(sheet);

  // The save thread only ever reads rows below the count it took, so the
  // tail of the last chunk can be filled meanwhile.
  std::shared_ptr<kvrecord::Chunk> fresh;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool full = current_->count == current_->chunks.size() * kvrecord::kChunkRows;
    if (!full) {
      current_->chunks.back()->rows[current_->count % kvrecord::kChunkRows] = row;
      ++current_->count;
      QueueLocked(current_);
      wake_.notify_one();
      return true;
    }
    if (!spares_.empty()) {
      fresh = std::move(spares_.front());
      spares_.pop_front();
      spareWake_.notify_one();
    }
  }
  // Fresh memory costs a page fault per page on first touch, which is why
  // chunks are normally made ready on the spare thread; this is the fallback
  // when rows come faster than it refills.
  if (!fresh) fresh.reset(new kvrecord::Chunk);
  fresh->rows[0] = row;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only this thread appends, so the current book is still full here.
    current_->chunks.push_back(std::move(fresh));
    ++current_->count;
    QueueLocked(current_);
  }
  wake_.notify_one();
  return true;
}

void WorkbookRecorder::RunSpares() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    spareWake_.wait(lock, [this] { return stop_ || spares_.size() < kSpareChunks; });
    if (stop_) return;
    lock.unlock();
    // Value-initialised: zeroing touches every page here, not on the GUI thread.
    auto chunk = std::make_shared<kvrecord::Chunk>();
    lock.lock();
    spares_.push_back(std::move(chunk));
  }
}

QString WorkbookRecorder::CurrentPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_->path;
}

size_t WorkbookRecorder::RowCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_->count;
}

size_t WorkbookRecorder::RowsOnDisk() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_->onDisk;
}

bool WorkbookRecorder::WaitIdle(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [this] { return queue_.empty() && !busy_; });
}

void WorkbookRecorder::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopping, and everything is written
    std::shared_ptr<Book> book = queue_.front();
    queue_.pop_front();
    book->queued = false;
    auto snap = std::make_unique<kvrecord::Snapshot>();
    snap->chunks.assign(book->chunks.begin(), book->chunks.end());
    snap->count = book->count;
    const size_t count = snap->count;
    const QString path = book->path;
    busy_ = true;
    lock.unlock();

    QString error;
    const bool ok = kvrecord::WriteWorkbook(path, *snap, &error);
    // Let go of the rows before taking the lock again, so that a finished
    // workbook's memory is freed below outside it (not where the GUI thread
    // waits to append).
    snap.reset();
    if (ok) {
      lastFailure_.clear();
    } else {
      // One line per new failure: a full disk would otherwise log every sample.
      const QString text = QStringLiteral("记录文件保存失败：%1（%2）").arg(path, error);
      if (text != lastFailure_) emit Signal_SetTextLog(text);
      lastFailure_ = text;
    }

    lock.lock();
    busy_ = false;
    if (ok) {
      book->saved = true;
      book->onDisk = count;
    }
    if (queue_.empty()) idle_.notify_all();
    if (book.use_count() == 1) {  // a finished workbook: drop it outside the lock
      lock.unlock();
      book.reset();
      lock.lock();
    }
  }
  idle_.notify_all();
}
