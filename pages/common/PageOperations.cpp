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

namespace {

// What an operation holds: its widgets out of use, each given back the
// state it had at the click, and the focus to the one that had it.
class WidgetHold {
 public:
  WidgetHold(const QList<QWidget*>& widgets, QWidget* rest, std::shared_ptr<const bool> leaving)
      : rest_(rest), leaving_(std::move(leaving)) {
    for (QWidget* w : widgets) {
      if (!w) continue;
      QWidget* focus = w->window()->focusWidget();
      held_.push_back({w, w->isEnabled(), focus && (focus == w || w->isAncestorOf(focus))});
      SetUsable(w, false, rest);
    }
  }
  ~WidgetHold() {
    if (*leaving_) return;  // the page goes with its widgets
    for (const Held& h : held_) {
      if (!h.widget) continue;
      h.widget->setEnabled(h.wasEnabled);
      if (!h.hadFocus || !h.widget->isEnabled()) continue;
      // Only while the focus still rests where the hold put it.
      QWidget* focus = h.widget->window()->focusWidget();
      if (!focus || focus == rest_) h.widget->setFocus(Qt::OtherFocusReason);
    }
  }
  WidgetHold(const WidgetHold&) = delete;
  WidgetHold& operator=(const WidgetHold&) = delete;

 private:
  struct Held {
    QPointer<QWidget> widget;
    bool wasEnabled;
    bool hadFocus;
  };
  QList<Held> held_;
  QPointer<QWidget> rest_;
  std::shared_ptr<const bool> leaving_;
};

}  // namespace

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
