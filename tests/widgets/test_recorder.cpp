// Recording workbooks, read back with openpyxl: sheets, header, rows,
// values, time text, rotation, pausing, dropped rows, saves at destruction
// and failed saves.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "base/Finisher.h"
#include "widgets/Chart.h"
#include "widgets/WorkbookRecorder.h"
#include "tests/support/workbook_read.h"

namespace {

const char* const kHeader[5] = {"插槽号", "通道号", "电压(mV)", "电流(uA)", "记录时间"};

using kvtest::ReadWorkbook;

QJsonArray Rows(const QJsonObject& book, int sheet) {
  return book["rows"].toObject()[kvrecord::SheetName(sheet)].toArray();
}

QStringList Workbooks(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Checks the header of every sheet and returns how many data rows each holds.
QVector<int> DataRowsPerSheet(const QJsonObject& book) {
  QVector<int> counts;
  const QJsonArray names = book["sheets"].toArray();
  EXPECT_EQ(names.size(), 16);
  for (int s = 0; s < 16; ++s) {
    EXPECT_EQ(names[s].toString(), QStringLiteral("CH%1数据").arg(s + 1));
    const QJsonArray rows = Rows(book, s);
    if (rows.isEmpty()) {
      ADD_FAILURE() << "sheet " << s + 1 << " has no header";
      counts << 0;
      continue;
    }
    const QJsonArray header = rows[0].toArray();
    for (int c = 0; c < 5; ++c)
      EXPECT_EQ(header[c].toString(), QString::fromUtf8(kHeader[c])) << "sheet " << s + 1 << " column " << c + 1;
    counts << rows.size() - 1;
  }
  return counts;
}

struct RecorderFixture : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<Chart> chart;
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    chart = std::make_unique<Chart>(0, "10", nullptr, dir.path());
  }
  // Destroying the chart hands whatever is still pending to the save
  // thread; the program's end waits for it.
  QJsonObject Finish() {
    const QString path = chart->Recorder().CurrentPath();
    chart.reset();
    kvpage::FinishAll();
    return ReadWorkbook(path);
  }
};

}  // namespace

TEST_F(RecorderFixture, RowsGoToTheSheetOfTheirListPosition) {
  chart->SetSlotChannelLists({3, 5}, {1, 2});
  const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
  chart->AppendRecordRow(3, 1, 3300.5f, 1500);
  chart->AppendRecordRow(3, 2, 3301, -250.25f);
  chart->AppendRecordRow(5, 1, 0, 0);
  chart->AppendRecordRow(5, 2, 4999, 3500000);
  chart->AppendRecordRow(5, 1, 12, 34);
  const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
  const QString name = QFileInfo(chart->Recorder().CurrentPath()).fileName();
  EXPECT_TRUE(QRegularExpression("^Blance_\\d{17}\\.xlsx$").match(name).hasMatch()) << name.toStdString();

  const QJsonObject book = Finish();
  EXPECT_EQ(DataRowsPerSheet(book), (QVector<int>{1, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  struct Expect {
    int sheet, row;
    double slot, channel, voltage, current;
  } expect[] = {
      {0, 1, 3, 1, 3300.5, 1500}, {1, 1, 3, 2, 3301, -250.25}, {2, 1, 5, 1, 0, 0},
      {3, 1, 5, 2, 4999, 3500000}, {2, 2, 5, 1, 12, 34},
  };
  for (const Expect& e : expect) {
    SCOPED_TRACE(QString("sheet %1 row %2").arg(e.sheet + 1).arg(e.row).toStdString());
    const QJsonArray row = Rows(book, e.sheet)[e.row].toArray();
    ASSERT_EQ(row.size(), 5);
    EXPECT_EQ(row[0].toDouble(), e.slot);
    EXPECT_EQ(row[1].toDouble(), e.channel);
    EXPECT_EQ(row[2].toDouble(), e.voltage);
    EXPECT_EQ(row[3].toDouble(), e.current);
    const QString time = row[4].toString();
    const QDateTime t = QDateTime::fromString(time, "yyyy.MM.dd hh:mm:ss.zzz");
    ASSERT_TRUE(t.isValid()) << "time text " << time.toStdString();
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
  }
}

TEST_F(RecorderFixture, UnlistedSlotsAndBadChannelsAreDropped) {
  chart->SetSlotChannelLists({2}, {1, 2});
  chart->AppendRecordRow(4, 1, 1, 1);   // slot not listed
  chart->AppendRecordRow(2, 0, 2, 2);   // would land in no channel of slot 2
  chart->AppendRecordRow(2, 3, 3, 3);   // would land in the next position's sheet
  chart->AppendRecordRow(2, 2, 4, 4);
  // More list positions than sheets: the ninth has no sheet.
  chart->SetSlotChannelLists({1, 2, 3, 4, 5, 6, 7, 8, 8}, {1, 2});
  chart->AppendRecordRow(8, 2, 5, 5);  // first match: position 7, sheet 16
  const QJsonObject book = Finish();
  QVector<int> expect(16, 0);
  expect[1] = 1;
  expect[15] = 1;
  EXPECT_EQ(DataRowsPerSheet(book), expect);
  EXPECT_EQ(Rows(book, 1)[1].toArray()[2].toDouble(), 4);
  EXPECT_EQ(Rows(book, 15)[1].toArray()[2].toDouble(), 5);
}

TEST_F(RecorderFixture, RowsKeepComingWhilePaused) {
  chart->SetSlotChannelLists({1}, {1});
  chart->findChild<QPushButton*>("pushButton_Start")->click();
  ASSERT_EQ(chart->findChild<QPushButton*>("pushButton_Start")->text(), QString::fromUtf8("开始"));
  chart->AppendRecordRow(1, 1, 10, 20);
  chart->AppendRecordRow(1, 1, 11, 21);
  EXPECT_EQ(DataRowsPerSheet(Finish())[0], 2);
}

TEST_F(RecorderFixture, FirstWorkbookReachesDiskOnlyWithItsFirstRow) {
  chart->SetSlotChannelLists({1}, {1});
  ASSERT_TRUE(chart->Recorder().WaitIdle(10000));
  EXPECT_TRUE(Workbooks(dir.path()).isEmpty());
  chart->AppendRecordRow(1, 1, 1, 1);
  ASSERT_TRUE(chart->Recorder().WaitIdle(10000));
  // Saved, with the row, and no temporary file left behind.
  EXPECT_EQ(Workbooks(dir.path()), QStringList{QFileInfo(chart->Recorder().CurrentPath()).fileName()});
  EXPECT_EQ(chart->Recorder().RowsOnDisk(), 1u);
  EXPECT_EQ(DataRowsPerSheet(ReadWorkbook(chart->Recorder().CurrentPath()))[0], 1);
}

TEST_F(RecorderFixture, RotationStartsANewFileEveryPeriod) {
  chart->SetSlotChannelLists({6}, {2});
  const QString first = chart->Recorder().CurrentPath();
  chart->AppendRecordRow(6, 2, 1, 1);
  chart->Slot_SaveRecoder();
  const QString second = chart->Recorder().CurrentPath();
  chart->AppendRecordRow(6, 2, 2, 2);
  chart->AppendRecordRow(6, 2, 3, 3);
  chart->Slot_SaveRecoder();  // within the same millisecond, still a new name
  const QString third = chart->Recorder().CurrentPath();
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_NE(first, third);
  chart.reset();
  kvpage::FinishAll();

  EXPECT_EQ(Workbooks(dir.path()).size(), 3);
  struct Case {
    QString path;
    int rows;
  } cases[] = {{first, 1}, {second, 2}, {third, 0}};  // a period without rows leaves a header-only file
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.path.toStdString());
    ASSERT_TRUE(QFileInfo::exists(tc.path));
    EXPECT_EQ(DataRowsPerSheet(ReadWorkbook(tc.path))[1], tc.rows);
  }
}

TEST_F(RecorderFixture, RecordTimerRotates) {
  chart->SetSaveTime(1);
  const QString first = chart->Recorder().CurrentPath();
  // The real period is a minute; one timeout is what matters here.
  QMetaObject::invokeMethod(const_cast<QTimer*>(&chart->RecordTimer()), "timeout", Qt::DirectConnection);
  EXPECT_NE(chart->Recorder().CurrentPath(), first);
}

TEST_F(RecorderFixture, DestructionWritesTheLastRows) {
  chart->SetSlotChannelLists({1, 2, 3, 4, 5, 6, 7, 8}, {1, 2});
  for (int sample = 0; sample < 300; ++sample)
    for (int slot = 1; slot <= 8; ++slot)
      for (int ch = 1; ch <= 2; ++ch) chart->AppendRecordRow(slot, ch, float(sample), float(slot * 10 + ch));
  const QJsonObject book = Finish();
  EXPECT_EQ(DataRowsPerSheet(book), QVector<int>(16, 300));
  const QJsonArray last = Rows(book, 15)[300].toArray();
  EXPECT_EQ(last[0].toDouble(), 8);
  EXPECT_EQ(last[2].toDouble(), 299);
  EXPECT_EQ(last[3].toDouble(), 82);
}

// Holds every save at its start until the test opens it. The first save it
// held fails, as on a full disk. Opened by the test once it has seen what it
// looks for; the time-out only ends a test whose code waits for a held save
// (which would otherwise hang) and marks it as failed.
class SaveGate {
 public:
  WorkbookRecorder::Writer Writer() {
    return [this](const QString& path, const kvrecord::Snapshot& rows, QString* error) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        const bool first = reached_++ == 0;
        cv_.notify_all();
        if (!cv_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; })) forced_ = open_ = true;
        if (first) {
          *error = QStringLiteral("held");
          return false;
        }
      }
      return kvrecord::WriteWorkbook(path, rows, error);
    };
  }
  bool WaitReached() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return reached_ > 0; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // The gate opened by itself: something waited for the held save.
  bool Forced() {
    std::lock_guard<std::mutex> lock(mu_);
    return forced_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int reached_ = 0;
  bool open_ = false;
  bool forced_ = false;
};

// A long recording, then a record period ends and the page connects again
// (or is closed), all while a save is still being written: neither the new
// workbook nor the chart's destruction waits for it, and once the program's
// end has waited for the save thread both files hold every row.
TEST_F(RecorderFixture, DestructionDoesNotWaitForTheSave) {
  SaveGate gate;
  chart->Recorder().SetWriter(gate.Writer());
  chart->SetSlotChannelLists({1, 2, 3, 4, 5, 6, 7, 8}, {1, 2});
  const auto feed = [&](int samples) {
    for (int sample = 0; sample < samples; ++sample)
      for (int slot = 1; slot <= 8; ++slot)
        for (int ch = 1; ch <= 2; ++ch) chart->AppendRecordRow(slot, ch, float(sample), float(slot * 10 + ch));
  };
  // 20,000 rows: writing them took the old destructor about 155 ms in a
  // release build, more than a click may hold the window.
  const int kFirst = 1250, kSecond = 100;
  const QString first = chart->Recorder().CurrentPath();
  feed(kFirst);
  ASSERT_TRUE(gate.WaitReached());
  chart->Slot_SaveRecoder();
  const QString second = chart->Recorder().CurrentPath();
  feed(kSecond);
  chart.reset();
  // Back here while the save thread still holds the first save: no file yet.
  EXPECT_FALSE(gate.Forced()) << "the destruction waited for the save";
  EXPECT_TRUE(Workbooks(dir.path()).isEmpty()) << Workbooks(dir.path()).join(' ').toStdString();

  // The held save fails with the recorder gone (nothing to report it to);
  // the saves after it write every row.
  gate.Open();
  kvpage::FinishAll();
  EXPECT_EQ(Workbooks(dir.path()), (QStringList{QFileInfo(first).fileName(), QFileInfo(second).fileName()}));
  for (const auto& [path, samples] : {std::make_pair(first, kFirst), std::make_pair(second, kSecond)}) {
    SCOPED_TRACE(path.toStdString());
    const QJsonObject book = ReadWorkbook(path);
    EXPECT_EQ(DataRowsPerSheet(book), QVector<int>(16, samples));
    const QJsonArray last = Rows(book, 15)[samples].toArray();
    ASSERT_EQ(last.size(), 5);
    EXPECT_EQ(last[0].toDouble(), 8);
    EXPECT_EQ(last[2].toDouble(), samples - 1);
    EXPECT_EQ(last[3].toDouble(), 82);
  }
}

TEST(WorkbookRecorder, RowsAcrossChunkBoundariesKeepTheirOrder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString path;
  const int n = 2 * kvrecord::kChunkRows + 7;
  {
    WorkbookRecorder recorder(dir.path());
    path = recorder.CurrentPath();
    for (int i = 0; i < n; ++i) ASSERT_TRUE(recorder.AppendRow(i % 2 ? 5 : 0, 3, 1 + i % 2, float(i), 0));
    EXPECT_FALSE(recorder.AppendRow(16, 1, 1, 0, 0));
    EXPECT_FALSE(recorder.AppendRow(-1, 1, 1, 0, 0));
    EXPECT_EQ(recorder.RowCount(), size_t(n));
  }
  kvpage::FinishAll();
  const QJsonObject book = ReadWorkbook(path);
  const QJsonArray even = Rows(book, 0), odd = Rows(book, 5);
  ASSERT_EQ(even.size() + odd.size() - 2, n);
  for (int i = 0; i < n; ++i) {
    const QJsonArray row = (i % 2 ? odd : even)[i / 2 + 1].toArray();
    ASSERT_EQ(row[2].toDouble(), i) << "row " << i;
  }
}

// Before a sheet is full the recorder starts the next workbook, as a record
// period does: every row lands in one of them, in order.
TEST(WorkbookRecorder, AFullSheetStartsTheNextWorkbook) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    WorkbookRecorder recorder(dir.path());
    recorder.SetSheetRowLimit(3);
    for (int i = 0; i < 7; ++i) {
      ASSERT_TRUE(recorder.AppendRow(0, 1, 1, float(i), 0));
      if (i % 2 == 0) ASSERT_TRUE(recorder.AppendRow(4, 3, 1, float(100 + i), 0));
    }
  }
  kvpage::FinishAll();
  const QStringList books = Workbooks(dir.path());
  ASSERT_EQ(books.size(), 3) << books.join(' ').toStdString();
  const int wantSheet0[3][3] = {{0, 1, 2}, {3, 4, 5}, {6, -1, -1}};
  const int wantSheet4[3][3] = {{100, 102, -1}, {104, -1, -1}, {106, -1, -1}};
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(books[b].toStdString());
    const QJsonObject book = ReadWorkbook(dir.filePath(books[b]));
    const QVector<int> counts = DataRowsPerSheet(book);
    for (const auto& [sheet, want] : {std::make_pair(0, wantSheet0[b]), std::make_pair(4, wantSheet4[b])}) {
      QVector<int> got, expected;
      for (int r = 1; r <= counts[sheet]; ++r) got << Rows(book, sheet)[r].toArray()[2].toInt();
      for (int k = 0; k < 3 && want[k] >= 0; ++k) expected << want[k];
      EXPECT_EQ(got, expected) << "sheet " << sheet + 1;
    }
  }
}

TEST(WorkbookRecorder, FailedSaveIsReportedAndKeepsOldFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A folder that does not exist: nothing can be written there.
  Chart missing(0, "10", nullptr, dir.path() + "/missing");
  QSignalSpy log(&missing, &Chart::Signal_SetTextLog);
  missing.SetSlotChannelLists({1}, {1});
  missing.AppendRecordRow(1, 1, 1, 1);
  ASSERT_TRUE(log.wait(10000));
  EXPECT_TRUE(log[0][0].toString().contains(QString::fromUtf8("记录文件保存失败"))) << log[0][0].toString().toStdString();
  EXPECT_TRUE(log[0][0].toString().contains(missing.Recorder().CurrentPath()));
  EXPECT_EQ(missing.Recorder().RowsOnDisk(), 0u);

  // A save that fails over an existing workbook leaves it whole: here the
  // temporary file's name is taken by a folder.
  WorkbookRecorder recorder(dir.path());
  recorder.AppendRow(0, 1, 1, 1, 1);
  ASSERT_TRUE(recorder.WaitIdle(10000));
  // The signal comes from the save thread: count it back on this one.
  QObject here;
  int failures = 0;
  QObject::connect(&recorder, &WorkbookRecorder::Signal_SetTextLog, &here, [&] { ++failures; });
  ASSERT_TRUE(QDir().mkdir(recorder.CurrentPath() + ".tmp"));
  recorder.AppendRow(0, 1, 1, 2, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return failures > 0; }, 10000));
  ASSERT_TRUE(recorder.WaitIdle(10000));
  EXPECT_EQ(recorder.RowsOnDisk(), 1u);
  EXPECT_EQ(DataRowsPerSheet(ReadWorkbook(recorder.CurrentPath()))[0], 1);
  ASSERT_TRUE(QDir().rmdir(recorder.CurrentPath() + ".tmp"));
}
