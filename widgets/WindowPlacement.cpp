#include "WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace kvwindow {

QWidget* MainWindowOf(const QWidget* window) {
  if (QWidget* parent = window->parentWidget()) return parent->window();
  QWidget* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Secondary windows (charts, popups) do not keep the program running.
    if (w == window || w->parentWidget() || !w->isVisible() || w->windowType() != Qt::Window ||
        !w->testAttribute(Qt::WA_QuitOnClose))
      continue;
    if (qobject_cast<QMainWindow*>(w)) return w;
    if (!found) found = w;
  }
  return found;
}

namespace {

QMargins FrameMargins(const QWidget* w) {
  const QRect f = w->frameGeometry(), g = w->geometry();
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// The first coordinate of a span of `length` inside [from, from + room),
// as near to `wanted` as it can be.
int Inside(int wanted, int length, int from, int room) { return qMax(from, qMin(wanted, from + room - length)); }

bool Maximised(const QWidget* window) {
  return window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

void Place(QWidget* window) {
  QWidget* main = MainWindowOf(window);
  QScreen* screen = main ? main->screen() : window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // Until the window manager has framed a new window its frame is unknown:
  // it gets the same as the main window.
  QMargins frame = FrameMargins(window);
  if (frame.isNull() && main && !(window->windowFlags() & Qt::FramelessWindowHint)) frame = FrameMargins(main);
  const int frameWidth = frame.left() + frame.right(), frameHeight = frame.top() + frame.bottom();
  // A maximised window is placed as it will be when the user restores it.
  const Qt::WindowStates state = window->windowState();
  const QSize wanted = Maximised(window) && window->normalGeometry().isValid() ? window->normalGeometry().size()
                                                                              : window->size();
  const QSize size = wanted.boundedTo(QSize(area.width() - frameWidth, area.height() - frameHeight));
  QRect outer(QPoint(0, 0), QSize(size.width() + frameWidth, size.height() + frameHeight));
  outer.moveCenter(main ? main->frameGeometry().center() : area.center());
  window->resize(size);
  // A window's position is that of its frame.
  window->move(Inside(outer.left(), outer.width(), area.left(), area.width()),
               Inside(outer.top(), outer.height(), area.top(), area.height()));
  // Resizing ends a maximised state; the window opens maximised all the same.
  if (window->windowState() != state) window->setWindowState(state);
}

// Watches one window's events, as a child of the window found by its name.
class WindowWatcher : public QObject {
 public:
  // One watcher of type W per window.
  template <class W>
  static void AttachOnce(QWidget* window) {
    if (window && !window->findChild<QObject*>(QLatin1String(W::kName), Qt::FindDirectChildrenOnly))
      new W(window);
  }

 protected:
  WindowWatcher(QWidget* window, const char* name) : QObject(window), window_(window) {
    setObjectName(QLatin1String(name));
    window->installEventFilter(this);
  }
  QWidget* window_;
};

class Placer : public WindowWatcher {
 public:
  static constexpr const char* kName = "kvwindow::Placer";
  explicit Placer(QWidget* window) : WindowWatcher(window, kName) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A spontaneous show is the window coming back from the task bar.
    if (watched != window_ || event->type() != QEvent::Show || event->spontaneous()) return false;
    const bool maximised = Maximised(window_);
    const bool untouched = !placed_ || (window_->pos() == pos_ && window_->size() == size_);
    if (maximised || untouched) {
      Place(window_);
      if (!maximised) {
        placed_ = true;
        pos_ = window_->pos();
        size_ = window_->size();
      }
    }
    return false;
  }

 private:
  bool placed_ = false;
  QPoint pos_;
  QSize size_;
};

// Lifts the modal dialogs over its window while that shows: it watches the
// window, and while the window shows, the whole program for dialogs that
// show or hide.
class ModalLifter : public WindowWatcher {
 public:
  static constexpr const char* kName = "kvwindow::ModalLifter";
  explicit ModalLifter(QWidget* window) : WindowWatcher(window, kName) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide) return false;
    if (watched == window_) {
      if (type == QEvent::Show) {
        qApp->installEventFilter(this);
        for (QWidget* w : QApplication::topLevelWidgets())
          if (IsModalDialog(w) && w->isVisible()) Lift(w);
      } else {
        qApp->removeEventFilter(this);
        while (!lifted_.isEmpty()) Lower(lifted_.takeLast());
      }
    } else if (watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (type == QEvent::Show && IsModalDialog(w)) Lift(w);
      if (type == QEvent::Hide && lifted_.removeAll(w)) Lower(w);
    }
    return false;
  }

 private:
  bool IsModalDialog(const QWidget* w) const { return w != window_ && w->isWindow() && w->isModal(); }

  static void SetStaysOnTop(QWidget* w, bool on) {
    // Told to the window system as it is: a widget's own setWindowFlags
    // would hide a dialog that shows.
    const Qt::WindowFlags flags = w->windowFlags().setFlag(Qt::WindowStaysOnTopHint, on);
    w->overrideWindowFlags(flags);
    if (QWindow* handle = w->windowHandle()) handle->setFlags(flags);
  }

  void Lift(QWidget* dialog) {
    if (!lifted_.contains(dialog) && !(dialog->windowFlags() & Qt::WindowStaysOnTopHint)) {
      SetStaysOnTop(dialog, true);
      lifted_ << dialog;
    }
    // Once the window and the dialog are on screen: raised before, the
    // window (a window manager puts a window it maps on top) would cover it.
    if (raisePending_) return;
    raisePending_ = true;
    QMetaObject::invokeMethod(this, [this] { RaiseDialogs(); }, Qt::QueuedConnection);
  }

  static void Lower(const QPointer<QWidget>& dialog) {
    if (dialog) SetStaysOnTop(dialog, false);
  }

  // The dialog the program waits on ends on top.
  void RaiseDialogs() {
    raisePending_ = false;
    if (!window_->isVisible()) return;
    QWidget* top = QApplication::activeModalWidget();
    for (const QPointer<QWidget>& d : lifted_)
      if (d && d != top && d->isVisible()) d->raise();
    if (top && IsModalDialog(top) && top->isVisible()) top->raise();
  }

  QList<QPointer<QWidget>> lifted_;
  bool raisePending_ = false;
};

}  // namespace

void PlaceWhenShown(QWidget* window) { WindowWatcher::AttachOnce<Placer>(window); }

void KeepModalDialogsAbove(QWidget* window) { WindowWatcher::AttachOnce<ModalLifter>(window); }

}  // namespace kvwindow
