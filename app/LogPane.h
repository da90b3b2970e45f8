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
// Makes pane a log pane: it keeps only the newest kMaxLines lines, and it
// keeps its newest line in view while it follows the end. The user's
// scrolling decides whether it does: scrolled to the end, it follows;
// scrolled up, it stays where the user put it, whatever arrives. A pane that
// becomes smaller or is laid out after its lines came keeps following.
// Emptying the pane (clear()) also drops the lines still waiting.
void SetUpPane(QTextEdit* pane);
// Stamps one line now and appends it to a pane set up with SetUpPane. Lines
// come into the pane at the next turn of the event loop, in the order they
// were given, as many a turn as a few ms allow (at least one); a flood goes
// on in the turns after, and of what waits only the newest kMaxLines are
// kept (older ones would have scrolled out unseen).
void AppendLine(QTextEdit* pane, const QString& message);

}  // namespace kvlog
