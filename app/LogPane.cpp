#include "LogPane.h"

#include <QDateTime>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace kvlog {

namespace {

// Deciding per appended line from the position at that moment is not
// enough: the range also grows without a new line (the pane gets smaller, a
// late layout of lines already there), and the position left behind then
// stopped the pane from following for good. So the state is kept, and every
// change of range while it is set moves the view to the new end.
class EndFollower : public QObject {
 public:
  explicit EndFollower(QScrollBar* bar) : QObject(bar), bar_(bar) {
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int max) {
      // A pane that grew until its end came into view shows the end as the
      // user left it: nothing is scrolled away any more.
      if (following_ || bar_->value() >= max) {
        following_ = true;
        bar_->setValue(max);
      }
    });
    // Apart from the move above and the clamp of a shrinking range (both
    // to the end, where the state is already set), a new position is the
    // user's: the wheel, the bar, the keys, a selection dragged past the edge.
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) { following_ = value >= bar_->maximum(); });
  }

 private:
  QScrollBar* bar_;
  bool following_ = true;
};

}  // namespace

QString FormatLine(const QString& message) {
  return QDateTime::currentDateTime().toString("yyyy:MM:dd hh:mm:ss") + "->: " + message;
}

void SetUpPane(QTextEdit* pane) {
  pane->document()->setMaximumBlockCount(kMaxLines);
  new EndFollower(pane->verticalScrollBar());
}

void AppendLine(QTextEdit* pane, const QString& message) {
  // Inserted as plain text: a message is never interpreted as markup. The
  // pane's EndFollower keeps the end in view when the line lengthens it.
  QTextCursor cursor(pane->document());
  cursor.movePosition(QTextCursor::End);
  if (!pane->document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(FormatLine(message));
}

}  // namespace kvlog
