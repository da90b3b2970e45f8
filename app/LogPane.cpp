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

// Time a pane gives a turn of the event loop for taking lines in, on the
// monotonic clock. The document's own work for the turn comes on top and
// does not grow with the lines: in a full pane on screen the removal of the
// top lays the whole document out again (4 to 5 ms for 10,000 lines in a
// release build, several times that under the sanitizers).
constexpr qint64 kTurnBudgetNs = 5 * 1000 * 1000;

// Lines on their way into a pane. In a pane on screen, a removal at the top
// of a full document lays the whole document out again: one line at a time,
// a flood of lines held the window for seconds. So the lines of a turn go in
// as one edit at the document's end, and the top goes once per turn.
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
  // A document lays an edit's lines out as the edit ends, so a turn cannot
  // stop by the clock halfway through its edit: it takes as many lines as
  // the budget held at the pace of the turn before, at least one (a slow
  // document still moves) and at most twice as many as that turn took (a
  // turn that had little to take says little about a burst).
  void TakeIn() {
    if (waiting_.empty()) return;  // emptied since the line came
    QTextDocument* doc = pane_->document();
    // The bound waits for the lines, so that the clock sees theirs alone.
    const int bound = doc->maximumBlockCount();
    doc->setMaximumBlockCount(0);
    QElapsedTimer clock;
    clock.start();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    int taken = 0;
    for (; taken < perTurn_ && !waiting_.empty(); ++taken) {
      if (!doc->isEmpty()) cursor.insertBlock();
      // Inserted as plain text: a message is never interpreted as markup.
      cursor.insertText(waiting_.front());
      waiting_.pop_front();
    }
    cursor.endEditBlock();
    const qint64 spent = qMax<qint64>(1, clock.nsecsElapsed());
    // The top goes; the pane's EndFollower keeps the end in view.
    doc->setMaximumBlockCount(bound);
    perTurn_ = int(qBound<qint64>(1, taken * kTurnBudgetNs / spent, 2 * taken));
    if (!waiting_.empty()) next_.start(0);
  }

  QTextEdit* pane_;
  QTimer next_;
  std::deque<QString> waiting_;
  int perTurn_ = 1;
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
