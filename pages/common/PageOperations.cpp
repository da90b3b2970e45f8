#include "PageOperations.h"

namespace kvpage {

void SetUsable(QWidget* widget, bool usable, QWidget* rest) {
  if (!widget) return;
  if (!usable && rest && rest != widget) {
    // The window's focus widget, also while another window is active.
    QWidget* focus = widget->window()->focusWidget();
    if (focus && (focus == widget || widget->isAncestorOf(focus))) rest->setFocus(Qt::OtherFocusReason);
  }
  widget->setEnabled(usable);
}

WidgetHold::WidgetHold(const QList<QWidget*>& widgets, QWidget* rest, std::shared_ptr<const bool> quiet)
    : rest_(rest), quiet_(std::move(quiet)) {
  for (QWidget* w : widgets) {
    if (!w) continue;
    QWidget* focus = w->window()->focusWidget();
    held_.push_back({w, w->isEnabled(), focus && (focus == w || w->isAncestorOf(focus))});
    SetUsable(w, false, rest);
  }
}

WidgetHold::~WidgetHold() {
  if (*quiet_) return;
  for (const Held& h : held_) {
    if (!h.widget) continue;
    h.widget->setEnabled(h.wasEnabled);
    if (!h.hadFocus || !h.widget->isEnabled()) continue;
    // Only while the focus still rests where the hold put it.
    QWidget* focus = h.widget->window()->focusWidget();
    if (!focus || focus == rest_) h.widget->setFocus(Qt::OtherFocusReason);
  }
}

PageOperations::PageOperations(QWidget* page, std::function<void(unsigned int)> closeHandle)
    : page_(page), jobs_(std::move(closeHandle)) {}

PageOperations::~PageOperations() { Leave(); }

void PageOperations::Leave() {
  *leaving_ = true;
  queue_.Leave();
}

OperationQueue::Hold PageOperations::Hold(const QList<QWidget*>& widgets) {
  bool any = false;
  for (QWidget* w : widgets) any = any || w;
  if (!any) return nullptr;
  return std::make_shared<WidgetHold>(widgets, page_.data(), leaving_);
}

}  // namespace kvpage
