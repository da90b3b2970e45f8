#pragma once

#include <QString>

class QTextEdit;

// The log convention of every window that shows page log lines: the local
// time as "yyyy:MM:dd hh:mm:ss", then "->: ", then the line, appended as plain
// text; the view follows the end unless the user has scrolled up.
namespace kvlog {

QString FormatLine(const QString& message);
void AppendLine(QTextEdit* pane, const QString& message);

}  // namespace kvlog
