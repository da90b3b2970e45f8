// A screen of the size a person's has, on the offscreen platform (whose own
// is 800x600): QScreen reports the size, and a task bar along its bottom
// edge that windows must leave free.
#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSize>

#include <qpa/qwindowsysteminterface.h>

namespace kvtest {

// The primary screen at this size while the object lives; the screen it had
// after that.
class ScreenSize {
 public:
  explicit ScreenSize(const QSize& size, int taskBar = 40) : screen_(QGuiApplication::primaryScreen()) {
    if (!screen_) return;
    before_ = screen_->geometry();
    beforeAvailable_ = screen_->availableGeometry();
    Set(QRect(QPoint(0, 0), size), QRect(0, 0, size.width(), size.height() - taskBar));
  }
  ~ScreenSize() {
    if (screen_) Set(before_, beforeAvailable_);
  }
  ScreenSize(const ScreenSize&) = delete;
  ScreenSize& operator=(const ScreenSize&) = delete;

  QRect Available() const { return screen_ ? screen_->availableGeometry() : QRect(); }

 private:
  void Set(const QRect& geometry, const QRect& available) {
    QWindowSystemInterface::handleScreenGeometryChange(screen_, geometry, available);
    QWindowSystemInterface::flushWindowSystemEvents();
  }
  QScreen* screen_;
  QRect before_, beforeAvailable_;
};

}  // namespace kvtest
