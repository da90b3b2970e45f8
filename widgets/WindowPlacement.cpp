#include "WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMargins>
#include <QScreen>
#include <QWidget>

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

class Placer : public QObject {
 public:
  static constexpr const char* kName = "kvwindow::Placer";
  explicit Placer(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QLatin1String(kName));
    window->installEventFilter(this);
  }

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
  QWidget* window_;
  bool placed_ = false;
  QPoint pos_;
  QSize size_;
};

}  // namespace

void PlaceWhenShown(QWidget* window) {
  if (window && !window->findChild<QObject*>(QLatin1String(Placer::kName), Qt::FindDirectChildrenOnly))
    new Placer(window);
}

}  // namespace kvwindow
