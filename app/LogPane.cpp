#include "LogPane.h"

#include <QDateTime>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace kvlog {

QString FormatLine(const QString& message) {
  return QDateTime::currentDateTime().toString("yyyy:MM:dd hh:mm:ss") + "->: " + message;
}

void KeepNewestLines(QTextEdit* pane) { pane->document()->setMaximumBlockCount(kMaxLines); }

void AppendLine(QTextEdit* pane, const QString& message) {
  const QString line = FormatLine(message);
  QScrollBar* bar = pane->verticalScrollBar();
  const bool atEnd = bar->value() >= bar->maximum();
  // Inserted as plain text: a message is never interpreted as markup.
  QTextCursor cursor(pane->document());
  cursor.movePosition(QTextCursor::End);
  if (!pane->document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(line);
  if (atEnd) bar->setValue(bar->maximum());
}

}  // namespace kvlog
