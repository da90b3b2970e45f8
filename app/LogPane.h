#pragma once

#include <QString>

class QTextEdit;

// The log convention of every window that shows page log lines: the local
// time as "yyyy:MM:dd hh:mm:ss", then "->: ", then the line, appended as plain
// text; the view follows the end unless the user has scrolled up.
namespace kvlog {

// Lines a log pane keeps; older ones go, so a page that logs on every poll
// tick cannot grow memory without bound.
constexpr int kMaxLines = 10000;

QString FormatLine(const QString& message);
// Makes pane keep only the newest kMaxLines lines.
void KeepNewestLines(QTextEdit* pane);
void AppendLine(QTextEdit* pane, const QString& message);

}  // namespace kvlog
