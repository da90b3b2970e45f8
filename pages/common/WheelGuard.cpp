/*
 * Stops the wheel from changing combo and spin boxes without focus: one filter, owned by the root
 * and so living as long as it, is installed on each box found and redirects the wheel to the
 * nearest enclosing scroll area.
 */
#include "WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace kvpage {
namespace {

class WheelFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* box = qobject_cast<QWidget*>(watched);
    if (!box || box->hasFocus()) return false;
    // The scroll area around the box scrolls instead.
    for (QWidget* p = box->parentWidget(); p; p = p->parentWidget()) {
      if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
        QCoreApplication::sendEvent(area->viewport(), event);
        return true;
      }
    }
    // Returning true keeps the event from the box, while ignoring it lets Qt offer the wheel to
    // the box's parents.
    event->ignore();
    return true;
  }
};

}  // namespace

void KeepWheelForScrolling(QWidget* root) {
  if (!root) return;
  auto* filter = new WheelFilter(root);
  const auto guard = [filter](QWidget* box) {
    // A click or Tab gives the focus; the wheel alone does not.
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(filter);
  };
  for (QComboBox* box : root->findChildren<QComboBox*>()) guard(box);
  for (QAbstractSpinBox* box : root->findChildren<QAbstractSpinBox*>()) guard(box);
}

}  // namespace kvpage
