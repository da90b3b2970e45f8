// Helpers of the page tests: waiting on events, collecting a page's log
// lines, closing modal dialogs after checking them, and walking a page for
// widgets squeezed below their minimum size.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <utility>

// GoogleTest prints QString and QStringList values as their text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '{';
  for (int i = 0; i < l.size(); ++i) {
    if (i) *os << ", ";
    PrintTo(l[i], os);
  }
  *os << '}';
}

namespace kvtest {

// Runs the event loop until done() holds or ms pass; true when it holds.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) { return QTest::qWaitFor(done, ms); }

// Waits that run the event loop as the program's own does, without
// WaitFor's 10 ms nap between its turns: for what takes many turns (a log
// pane taking in thousands of lines). RunLoop runs loop until it quits or
// ms pass.
inline void RunLoop(QEventLoop& loop, int ms) {
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  limit.start(ms);
  loop.exec();
}
// Until done() holds, asked each time sender emits signal; false once ms
// passed first.
template <class Sender, class Signal>
bool WaitOnSignal(const Sender* sender, Signal signal, const std::function<bool()>& done, int ms) {
  if (done()) return true;
  QEventLoop loop;
  QObject::connect(sender, signal, &loop, [&] {
    if (done()) loop.quit();
  });
  RunLoop(loop, ms);
  return done();
}
// Until done() holds, asked on every turn (a 0 ms timer's); the turns it
// took, or -1 once ms passed first.
inline int TurnsUntil(const std::function<bool()>& done, int ms) {
  int turns = 0;
  bool held = false;
  QEventLoop loop;
  QTimer counter;
  QObject::connect(&counter, &QTimer::timeout, &loop, [&] {
    ++turns;
    if (!done()) return;
    held = true;
    counter.stop();
    loop.quit();
  });
  counter.start(0);
  RunLoop(loop, ms);
  return held ? turns : -1;
}

// The lines a page reports through its Signal_SetTextLog(QString).
class LogCollector : public QObject {
 public:
  template <class Page>
  explicit LogCollector(Page* page) {
    connect(page, &Page::Signal_SetTextLog, this, [this](const QString& s) { lines << s; });
  }
  bool Contains(const QString& part) const {
    for (const QString& l : lines)
      if (l.contains(part)) return true;
    return false;
  }
  int Count(const QString& part) const {
    int n = 0;
    for (const QString& l : lines)
      if (l.contains(part)) ++n;
    return n;
  }
  // Waits until a line containing part arrives.
  bool WaitForLine(const QString& part, int ms = 5000) {
    return WaitFor([&] { return Contains(part); }, ms);
  }
  QString Joined() const { return lines.join(QStringLiteral("\n")); }
  QStringList lines;
};

// A 50 ms timer and a clock started together. While the event loop runs the
// beats keep pace with the clock; a GUI thread that blocks misses them. So
// does one starved on a busy machine: to show that the window runs while a
// peer is slow, use WindowProbe.
class Heartbeat : public QObject {
 public:
  Heartbeat() {
    connect(&timer_, &QTimer::timeout, this, [this] { ++beats; });
    timer_.start(kBeatMs);
    clock_.start();
  }
  qint64 Elapsed() const { return clock_.elapsed(); }
  // At least half the beats the time since the start allows have come.
  bool KeptPace() const { return 2 * beats * kBeatMs + 2 * kBeatMs >= clock_.elapsed(); }
  int beats = 0;

 private:
  static constexpr int kBeatMs = 50;
  QTimer timer_;
  QElapsedTimer clock_;
};

// The longest the GUI thread went between two turns of its event loop, as
// a 0 ms timer sees it, with the thread's own CPU time within that gap: on a
// busy machine the wall time also counts waits for a core, the CPU time is
// what the window itself spent.
class TurnProbe : public QObject {
 public:
  TurnProbe() {
    connect(&timer_, &QTimer::timeout, this, [this] { Beat(); });
    timer_.setTimerType(Qt::PreciseTimer);
    clock_.start();
    lastCpu_ = ThreadCpuMs();
    timer_.start(0);
  }
  // Now and since the last turn; read on the GUI thread.
  double LongestCpuMs() {
    Beat();
    return longestCpuMs_;
  }
  double LongestWallMs() {
    Beat();
    return longestWallMs_;
  }
  static double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  }

 private:
  void Beat() {
    const double wall = double(clock_.nsecsElapsed()) / 1e6, cpu = ThreadCpuMs();
    longestWallMs_ = std::max(longestWallMs_, wall - lastWall_);
    longestCpuMs_ = std::max(longestCpuMs_, cpu - lastCpu_);
    lastWall_ = wall;
    lastCpu_ = cpu;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  double lastWall_ = 0, lastCpu_ = 0, longestWallMs_ = 0, longestCpuMs_ = 0;
};

// Shows, without reading a clock, that the window's event loop runs while a
// peer holds its answer. Hold() is called on the peer's thread before it
// answers (in an emulator's handler): it asks the GUI thread to run a call
// and waits until it has. A window that waits for that very answer cannot:
// after limitMs the hold gives up and counts the answer as frozen. Copies
// share their counts, so a handler may keep one beyond the test's scope.
class WindowProbe {
 public:
  void Hold(int limitMs = 3000) const {
    const std::shared_ptr<State> s = state_;
    const auto ran = std::make_shared<bool>(false);  // under s->mu
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [s, ran] {
          std::lock_guard<std::mutex> lock(s->mu);
          *ran = true;
          s->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(s->mu);
    const bool answered = s->cv.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return *ran; });
    ++s->held;
    if (!answered) ++s->frozen;
  }
  int Held() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->held;
  }
  int Frozen() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->frozen;
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    int held = 0, frozen = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The page button titled `title` in a main window's tool bar (one of the
// bar's group of page buttons), as a person finds it; null when none is.
inline QAction* PageButton(QWidget* window, const QString& title) {
  for (QAction* a : window->findChildren<QAction*>())
    if (a->actionGroup() && a->isCheckable() && a->text() == title) return a;
  return nullptr;
}

// Turns the wheel one notch down over w, as a mouse does.
inline void WheelDown(QWidget* w) {
  const QPointF at = QRectF(w->rect()).center();
  QWheelEvent wheel(at, w->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &wheel);
}

// Every text a dialog shows: its labels (a message box's text among them).
inline QString DialogText(QWidget* dialog) {
  QStringList parts;
  for (QLabel* l : dialog->findChildren<QLabel*>())
    if (!l->text().isEmpty()) parts << l->text();
  return parts.join(QStringLiteral("\n"));
}

// Watches for the next modal dialog. When one shows it records its title and
// text, then closes it with `close` (default: reject()). The test asserts on
// seen/title/text afterwards, so a wrong or missing dialog fails the test
// instead of hanging it.
class ModalCloser : public QObject {
 public:
  using Action = std::function<void(QWidget*)>;
  explicit ModalCloser(Action close = {}) : close_(std::move(close)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(10);
  }
  bool seen = false;
  QString title;
  QString text;
  QString className;

  // Presses the button of a message box with this text.
  static Action PressButton(const QString& caption) {
    return [caption](QWidget* w) {
      for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->text() == caption) return b->click();
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    };
  }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || seen) return;
    seen = true;
    title = modal->windowTitle();
    text = DialogText(modal);
    className = QString::fromLatin1(modal->metaObject()->className());
    timer_.stop();
    if (close_) {
      close_(modal);
    } else if (auto* d = qobject_cast<QDialog*>(modal)) {
      d->reject();
    } else {
      modal->close();
    }
  }
  Action close_;
  QTimer timer_;
};

// Visible widgets under top that are smaller than their minimum size hint,
// as "objectName (Class): size < hint" lines; empty when the page fits.
// Not counted: a direction whose size policy is Ignored (the widget asks to
// be given any size, e.g. a picture scaled to its label), labels that
// show nothing (lines drawn by a label's background), which nothing can cut,
// and the text field inside a spin box, which the spin box sizes itself.
inline QStringList UndersizedWidgets(QWidget* top) {
  QStringList out;
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top) || w->isWindow()) continue;
    if (auto* label = qobject_cast<QLabel*>(w))
      if (label->text().isEmpty() && label->pixmap(Qt::ReturnByValue).isNull()) continue;
    if (qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
    QSize hint = w->minimumSizeHint();
    if (!hint.isValid()) continue;
    if (w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) hint.setWidth(0);
    if (w->sizePolicy().verticalPolicy() == QSizePolicy::Ignored) hint.setHeight(0);
    const QSize s = w->size();
    if (s.width() < hint.width() || s.height() < hint.height())
      out << QStringLiteral("%1 (%2): %3x%4 < %5x%6")
                 .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()))
                 .arg(s.width())
                 .arg(s.height())
                 .arg(hint.width())
                 .arg(hint.height());
  }
  return out;
}

// The object names of parent's child widgets, in creation order (which is
// the keyboard focus order of a form that sets none).
inline QStringList ChildWidgetNames(const QWidget* parent) {
  QStringList names;
  for (const QObject* o : parent->children())
    if (o->isWidgetType()) names << o->objectName();
  return names;
}

// A widget's cell in its parent's grid layout; row -1 when it stands in none.
struct GridCell {
  int row = -1, col = -1, rowSpan = 0, colSpan = 0;
};
inline GridCell CellIn(QWidget* w) {
  GridCell c;
  auto* grid = w && w->parentWidget() ? qobject_cast<QGridLayout*>(w->parentWidget()->layout()) : nullptr;
  const int idx = grid ? grid->indexOf(w) : -1;
  if (idx >= 0) grid->getItemPosition(idx, &c.row, &c.col, &c.rowSpan, &c.colSpan);
  return c;
}

// Visible line edits under top whose text does not fit: the line edit then
// shows a part of it, scrolled, and its first or last character lies outside
// the text area. As "objectName: text" lines; empty when every text fits.
inline QStringList CutLineEditTexts(QWidget* top) {
  QStringList out;
  for (QLineEdit* e : top->findChildren<QLineEdit*>()) {
    if (!e->isVisibleTo(top) || e->text().isEmpty() || e->echoMode() != QLineEdit::Normal) continue;
    const int y = e->height() / 2;
    const int left = e->textMargins().left() + 1, right = e->width() - e->textMargins().right() - 2;
    if (e->cursorPositionAt(QPoint(left, y)) != 0 || e->cursorPositionAt(QPoint(right, y)) != e->text().size())
      out << QStringLiteral("%1: %2").arg(e->objectName(), e->text());
  }
  return out;
}

// Visible widgets under top that a parent cuts: a part of the widget lies
// outside one of its parents up to top, so it cannot be seen or reached.
// What lies in a scroll area's viewport counts as reachable (it scrolls into
// view); labels that show nothing (lines drawn by a label's background) are
// not counted. As "objectName (Class) cut by parentName" lines; empty when
// nothing is cut.
inline QStringList ClippedWidgets(QWidget* top) {
  QStringList out;
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top) || w->isWindow() || w->size().isEmpty()) continue;
    if (auto* label = qobject_cast<QLabel*>(w))
      if (label->text().isEmpty() && label->pixmap(Qt::ReturnByValue).isNull()) continue;
    for (QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
      auto* area = qobject_cast<QAbstractScrollArea*>(a->parentWidget());
      if (area && area->viewport() == a) break;
      if (!a->rect().contains(QRect(w->mapTo(a, QPoint(0, 0)), w->size()))) {
        out << QStringLiteral("%1 (%2) cut by %3")
                   .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()), a->objectName());
        break;
      }
      if (a == top) break;
    }
  }
  return out;
}

// Saves a picture of w as <dir>/<name>.png for review; dir is
// $KV_SCREENSHOT_DIR or the given default. Returns the file's path.
inline QString SaveShot(QWidget* w, const QString& name, const QString& defaultDir) {
  QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR", defaultDir);
  QDir().mkpath(dir);
  const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
  w->grab().save(path);
  return path;
}

}  // namespace kvtest
