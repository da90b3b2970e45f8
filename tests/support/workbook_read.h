// Reads a recording workbook back through openpyxl, as a person's
// spreadsheet program would see it.
#pragma once

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace kvtest {

// {"sheets": [...], "rows": {sheet: [[cell, ...], ...]}} of the workbook.
inline QJsonObject ReadWorkbook(const QString& path) {
  QProcess py;
  const QString script = qEnvironmentVariable("KV_SOURCE_DIR") + "/tests/widgets/test_recorder_read.py";
  py.start("/usr/bin/python3", {script, path});
  if (!py.waitForFinished(60000) || py.exitCode() != 0) {
    ADD_FAILURE() << "reading " << path.toStdString() << ": " << py.readAllStandardError().toStdString();
    return {};
  }
  return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

}  // namespace kvtest
