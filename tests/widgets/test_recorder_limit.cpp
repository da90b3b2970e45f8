// The row limit of a sheet at its boundary: a sheet holds 1,048,576 rows
// with its header. A save with exactly that many is written whole, one row
// more fails the save with nothing written (not a short workbook). Its own
// program: the full sheet takes seconds to write.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

#include "widgets/WorkbookRecorder.h"

namespace {

// The sheet's dimension, row count and last row, without loading the sheet
// (openpyxl would take minutes for a million rows).
QJsonObject ReadSheetTail(const QString& path, int sheet) {
  QProcess py;
  const QString script = qEnvironmentVariable("KV_SOURCE_DIR") + "/tests/widgets/test_recorder_tail.py";
  py.start("/usr/bin/python3", {script, path, QString::number(sheet + 1)});
  if (!py.waitForFinished(120000) || py.exitCode() != 0) {
    ADD_FAILURE() << "reading " << path.toStdString() << ": " << py.readAllStandardError().toStdString();
    return {};
  }
  return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

}  // namespace

TEST(WorkbookRecorder, SheetRowLimitAtItsBoundary) {
  // Every row on the first sheet; the last two rows of the last chunk stand
  // out, so the sheet's last row shows which one the save ended with.
  auto chunk = std::make_shared<kvrecord::Chunk>();
  for (kvrecord::Row& r : chunk->rows) r = kvrecord::Row{"2024.01.01 00:00:00.000", 1, 2, 3, 1, 0};
  auto last = std::make_shared<kvrecord::Chunk>(*chunk);
  last->rows[kvrecord::kChunkRows - 2] = kvrecord::Row{"2024.12.31 23:59:59.999", 4999.5f, -7, 8, 2, 0};
  last->rows[kvrecord::kChunkRows - 1] = kvrecord::Row{"2025.01.01 00:00:00.000", 1, 1, 1, 1, 0};
  static_assert(kvrecord::kMaxSheetRows % kvrecord::kChunkRows == 0, "the last chunk ends at the limit");
  kvrecord::Snapshot rows;
  rows.chunks.assign(kvrecord::kMaxSheetRows / kvrecord::kChunkRows - 1, chunk);
  rows.chunks.push_back(last);

  struct Case {
    const char* name;
    size_t dataRows;
    bool written;
  } cases[] = {
      {"exactly as many rows as the sheet holds", kvrecord::kMaxSheetRows - 1, true},
      {"one row more", kvrecord::kMaxSheetRows, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("limit.xlsx");
    rows.count = tc.dataRows;
    QString error;
    ASSERT_EQ(kvrecord::WriteWorkbook(path, rows, &error), tc.written) << error.toStdString();
    if (!tc.written) {
      EXPECT_TRUE(error.contains(kvrecord::SheetName(0))) << error.toStdString();
      EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "nothing written, no temporary file left";
      continue;
    }
    const QJsonObject sheet = ReadSheetTail(path, 0);
    EXPECT_EQ(sheet["dimension"].toString(), QStringLiteral("A1:E1048576"));
    EXPECT_EQ(sheet["rows"].toDouble(), double(kvrecord::kMaxSheetRows)) << "header and every data row";
    EXPECT_EQ(sheet["lastRow"].toDouble(), double(kvrecord::kMaxSheetRows));
    EXPECT_EQ(QJsonDocument(sheet["last"].toArray()).toJson(QJsonDocument::Compact),
              QByteArray(R"([8,2,4999.5,-7,"2024.12.31 23:59:59.999"])"));
  }
}
