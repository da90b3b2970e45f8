#include "LogPane.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <cstddef>
#include <deque>
#include <utility>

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

// What a pane spends on taking lines in per turn, by the monotonic clock.
// The document's own work on a turn comes on top and does not depend on the
// number of lines: in a full pane on screen, removing the top lays the whole
// document out again (a few ms for 10,000 lines, several times that under
// the sanitizers).
constexpr qint64 kTurnBudgetNs = 5 * 1000 * 1000;
// Lines that go in as one edit at most. A document lays out what an edit
// brought as the edit ends, so the clock can only be read between edits;
// small edits cost more per line (about 0.1 ms each on screen).
constexpr int kLinesPerEdit = 32;

// Lines on their way into a pane. In a pane on screen, a removal at the top
// of a full document lays the whole document out again, and so does nearly
// every insertion into a full one: one line at a time, a flood of lines held
// the window for seconds. So the top goes once per turn, and the lines of a
// turn go in as a few edits at the end of the document.
class Inbox : public QObject {
 public:
  explicit Inbox(QTextEdit* pane) : QObject(pane), pane_(pane) {
    setObjectName(QLatin1String(kName));
    next_.setSingleShot(true);
    connect(&next_, &QTimer::timeout, this, [this] { TakeIn(); });
    // Emptied: what was logged before goes, also what has not come in yet.
    connect(pane->document(), &QTextDocument::contentsChange, this, [this] {
      if (pane_->document()->isEmpty()) waiting_.clear();
    });
  }
  static Inbox* Of(QTextEdit* pane) {
    return dynamic_cast<Inbox*>(pane->findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly));
  }
  void Add(QString line) {
    if (waiting_.size() == static_cast<std::size_t>(kMaxLines)) waiting_.pop_front();
    waiting_.push_back(std::move(line));
    if (!next_.isActive()) next_.start(0);
  }

 private:
  static constexpr const char* kName = "kvlog_inbox";
  // As many lines as the turn's budget holds, at least one, so that a slow
  // document still moves. Each edit takes what the rest of the budget holds
  // at the pace of the lines before it in this turn.
  void TakeIn() {
    QElapsedTimer clock;
    clock.start();
    QTextDocument* doc = pane_->document();
    // The document's bound waits for the turn's end: it removes the top
    // once, not once per edit.
    const int bound = doc->maximumBlockCount();
    doc->setMaximumBlockCount(0);
    qint64 spent = 0;
    int taken = 0;
    do {
      const int lines = taken == 0 ? 1 : int(qBound<qint64>(1, taken * (kTurnBudgetNs - spent) / spent, kLinesPerEdit));
      Insert(doc, lines);
      taken += lines;
      spent = qMax<qint64>(1, clock.nsecsElapsed());
    } while (!waiting_.empty() && spent < kTurnBudgetNs);
    // The pane's EndFollower keeps the end in view.
    doc->setMaximumBlockCount(bound);
    if (!waiting_.empty()) next_.start(0);
  }
  void Insert(QTextDocument* doc, int lines) {
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (int n = 0; n < lines && !waiting_.empty(); ++n) {
      if (!doc->isEmpty()) cursor.insertBlock();
      // Inserted as plain text: a message is never interpreted as markup.
      cursor.insertText(waiting_.front());
      waiting_.pop_front();
    }
    cursor.endEditBlock();
  }

  QTextEdit* pane_;
  QTimer next_;
  std::deque<QString> waiting_;
};

}  // namespace

QString FormatLine(const QString& message) {
  return QDateTime::currentDateTime().toString("yyyy:MM:dd hh:mm:ss") + "->: " + message;
}

void SetUpPane(QTextEdit* pane) {
  QTextDocument* doc = pane->document();
  doc->setMaximumBlockCount(kMaxLines);
  // Every line of the program reads left to right. Left automatic, the
  // direction of every line of the document was worked out from its
  // characters again whenever a line came or went.
  QTextOption option = doc->defaultTextOption();
  option.setTextDirection(Qt::LeftToRight);
  doc->setDefaultTextOption(option);
  new EndFollower(pane->verticalScrollBar());
  new Inbox(pane);
}

void AppendLine(QTextEdit* pane, const QString& message) {
  Inbox* inbox = Inbox::Of(pane);
  if (!inbox) {
    SetUpPane(pane);
    inbox = Inbox::Of(pane);
  }
  inbox->Add(FormatLine(message));
}

}  // namespace kvlog
