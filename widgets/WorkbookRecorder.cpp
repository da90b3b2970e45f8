#include "WorkbookRecorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "base/Finisher.h"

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

struct WorkbookRecorder::Book {
  QString path;
  std::vector<std::shared_ptr<kvrecord::Chunk>> chunks;
  size_t count = 0;
  size_t onDisk = 0;
  bool saved = false;   // a save of it has finished at least once
  bool queued = false;  // waiting in the save queue
};

struct WorkbookRecorder::Saver {
  explicit Saver(WorkbookRecorder* recorder) : owner(recorder) {}
  void QueueLocked(const std::shared_ptr<Book>& book);
  void Run();
  void RunSpares();
  void Report(const QString& text);

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::shared_ptr<Book> current;
  std::deque<std::shared_ptr<Book>> queue;
  Writer writer = kvrecord::WriteWorkbook;
  // Chunks with their pages already touched, ready for the GUI thread.
  static constexpr size_t kSpareChunks = 4;
  std::deque<std::shared_ptr<kvrecord::Chunk>> spares;
  std::condition_variable spareWake;
  bool busy = false;
  bool stop = false;
  QString lastFailure;  // save thread only

  // Failures are told through the recorder while it exists; its destructor
  // clears `owner` under this lock, so no signal is emitted by a recorder
  // that is being destroyed.
  std::mutex ownerMutex;
  WorkbookRecorder* owner;
};

WorkbookRecorder::WorkbookRecorder(const QString& folder, QObject* parent)
    : QObject(parent), folder_(folder), saver_(std::make_shared<Saver>(this)) {
  saver_->current = std::make_shared<Book>();
  saver_->current->path = NextPath();
  worker_ = std::thread([saver = saver_] { saver->Run(); });
  spareWorker_ = std::thread([saver = saver_] { saver->RunSpares(); });
}

WorkbookRecorder::~WorkbookRecorder() {
  {
    std::lock_guard<std::mutex> lock(saver_->ownerMutex);
    saver_->owner = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(saver_->mutex);
    saver_->QueueLocked(saver_->current);
    saver_->stop = true;
  }
  saver_->wake.notify_one();
  saver_->spareWake.notify_one();
  // A long recording takes a second or more to write: a reconnect or a
  // closed page must not wait for it. The save thread finishes the queue on
  // its own, and the process's Finisher (base/) joins it, so the
  // program's end, which waits for the pages' own teardown there already
  // (kvpage::FinishAll), waits for the last rows too. The Finisher is plain
  // C++ that knows nothing of racks; a second such waiter here would need a
  // second call at every program's end, and a program that missed it would
  // lose the rows. The rows themselves, held by the Saver, are let go on
  // that thread too, not here.
  struct Threads {
    std::thread spare, worker;
    std::shared_ptr<Saver> saver;
  };
  auto threads = std::make_shared<Threads>(Threads{std::move(spareWorker_), std::move(worker_), std::move(saver_)});
  kvpage::FinishLater([threads = std::move(threads)]() mutable {
    threads->spare.join();
    threads->worker.join();
    threads.reset();
  });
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

void WorkbookRecorder::Saver::QueueLocked(const std::shared_ptr<Book>& book) {
  if (book->queued) return;
  if (book->saved && book->onDisk == book->count) return;  // nothing new since its last save
  book->queued = true;
  queue.push_back(book);
}

void WorkbookRecorder::SetSheetRowLimit(size_t rows) {
  sheetRowLimit_ = qBound<size_t>(1, rows, kvrecord::kMaxSheetRows - 1);
}

void WorkbookRecorder::SetWriter(Writer writer) {
  std::lock_guard<std::mutex> lock(saver_->mutex);
  saver_->writer = std::move(writer);
}

void WorkbookRecorder::NewRecordWorkbook() {
  std::fill(std::begin(sheetRows_), std::end(sheetRows_), 0);
  const QString path = NextPath();
  auto fresh = std::make_shared<Book>();
  fresh->path = path;
  {
    std::lock_guard<std::mutex> lock(saver_->mutex);
    saver_->QueueLocked(saver_->current);
    saver_->current = std::move(fresh);
  }
  saver_->wake.notify_one();
}

bool WorkbookRecorder::AppendRow(int sheet, int slot, int channel, float voltage, float current) {
  if (sheet < 0 || sheet >= kvrecord::kSheetCount) return false;
  if (sheetRows_[sheet] >= sheetRowLimit_) NewRecordWorkbook();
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

  Saver& s = *saver_;
  // The save thread only ever reads rows below the count it took, so the
  // tail of the last chunk can be filled meanwhile.
  std::shared_ptr<kvrecord::Chunk> fresh;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    Book& book = *s.current;
    const bool full = book.count == book.chunks.size() * kvrecord::kChunkRows;
    if (!full) {
      book.chunks.back()->rows[book.count % kvrecord::kChunkRows] = row;
      ++book.count;
      s.QueueLocked(s.current);
      s.wake.notify_one();
      return true;
    }
    if (!s.spares.empty()) {
      fresh = std::move(s.spares.front());
      s.spares.pop_front();
      s.spareWake.notify_one();
    }
  }
  // Fresh memory costs a page fault per page on first touch, which is why
  // chunks are normally made ready on the spare thread; this is the fallback
  // when rows come faster than it refills.
  if (!fresh) fresh.reset(new kvrecord::Chunk);
  fresh->rows[0] = row;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only this thread appends, so the current book is still full here.
    s.current->chunks.push_back(std::move(fresh));
    ++s.current->count;
    s.QueueLocked(s.current);
  }
  s.wake.notify_one();
  return true;
}

void WorkbookRecorder::Saver::RunSpares() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    spareWake.wait(lock, [this] { return stop || spares.size() < kSpareChunks; });
    if (stop) return;
    lock.unlock();
    // Value-initialised: zeroing touches every page here, not on the GUI thread.
    auto chunk = std::make_shared<kvrecord::Chunk>();
    lock.lock();
    spares.push_back(std::move(chunk));
  }
}

QString WorkbookRecorder::CurrentPath() const {
  std::lock_guard<std::mutex> lock(saver_->mutex);
  return saver_->current->path;
}

size_t WorkbookRecorder::RowCount() const {
  std::lock_guard<std::mutex> lock(saver_->mutex);
  return saver_->current->count;
}

size_t WorkbookRecorder::RowsOnDisk() const {
  std::lock_guard<std::mutex> lock(saver_->mutex);
  return saver_->current->onDisk;
}

bool WorkbookRecorder::WaitIdle(int timeoutMs) {
  Saver& s = *saver_;
  std::unique_lock<std::mutex> lock(s.mutex);
  return s.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&s] { return s.queue.empty() && !s.busy; });
}

void WorkbookRecorder::Saver::Report(const QString& text) {
  std::lock_guard<std::mutex> lock(ownerMutex);
  if (owner) emit owner->Signal_SetTextLog(text);
}

void WorkbookRecorder::Saver::Run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return stop || !queue.empty(); });
    if (queue.empty()) break;  // stopping, and everything is written
    std::shared_ptr<Book> book = queue.front();
    queue.pop_front();
    book->queued = false;
    auto snap = std::make_unique<kvrecord::Snapshot>();
    snap->chunks.assign(book->chunks.begin(), book->chunks.end());
    snap->count = book->count;
    const size_t count = snap->count;
    const QString path = book->path;
    const Writer write = writer;
    busy = true;
    lock.unlock();

    QString error;
    const bool ok = write(path, *snap, &error);
    // Let go of the rows before taking the lock again, so that a finished
    // workbook's memory is freed below outside it (not where the GUI thread
    // waits to append).
    snap.reset();
    if (ok) {
      lastFailure.clear();
    } else {
      // One line per new failure: a full disk would otherwise log every sample.
      const QString text = QStringLiteral("记录文件保存失败：%1（%2）").arg(path, error);
      if (text != lastFailure) Report(text);
      lastFailure = text;
    }

    lock.lock();
    busy = false;
    if (ok) {
      book->saved = true;
      book->onDisk = count;
    }
    if (queue.empty()) idle.notify_all();
    if (book.use_count() == 1) {  // a finished workbook: drop it outside the lock
      lock.unlock();
      book.reset();
      lock.lock();
    }
  }
  idle.notify_all();
}
