#include "PageOperations.h"

#include <algorithm>

#include <QVariant>

namespace kvpage {

namespace {

// On a locked widget: how many locks hold it, and its own enabled state
// before the first (or as the page set it since).
const char kLocks[] = "kvpage_locks";
const char kOwnEnabled[] = "kvpage_ownEnabled";

// Out of use now, the focus resting on rest when it was on it or inside it.
void TakeOutOfUse(QWidget* widget, QWidget* rest) {
  if (rest && rest != widget) {
    // The window's focus widget, also while another window is active.
    QWidget* focus = widget->window()->focusWidget();
    if (focus && (focus == widget || widget->isAncestorOf(focus))) rest->setFocus(Qt::OtherFocusReason);
  }
  widget->setEnabled(false);
}

}  // namespace

void SetUsable(QWidget* widget, bool usable, QWidget* rest) {
  if (!widget) return;
  // Held by work under way: the state it gets back when the last lock goes
  // is what the page says now, not what it was when the lock took it.
  if (widget->property(kLocks).toInt() > 0) {
    widget->setProperty(kOwnEnabled, usable);
    return;
  }
  if (!usable) return TakeOutOfUse(widget, rest);
  widget->setEnabled(true);
}

QString ClickCaption(const QAbstractButton* button) {
  if (!button) return QString();
  // As Qt shows it: '&' marks the next character as the mnemonic, "&&" is
  // an ampersand.
  const QString text = button->text();
  QString caption;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && ++i == text.size()) break;
    caption += text[i];
  }
  return caption;
}

SenderButtonLock::SenderButtonLock(const QList<QWidget*>& widgets, QWidget* rest, std::shared_ptr<const bool> quiet)
    : rest_(rest), quiet_(std::move(quiet)) {
  for (QWidget* w : widgets) {
    if (!w || held_.contains(w)) continue;
    held_.push_back(w);
    if (!focus_) {
      QWidget* focus = w->window()->focusWidget();
      if (focus && (focus == w || w->isAncestorOf(focus))) focus_ = focus;
    }
    const int locks = w->property(kLocks).toInt();
    if (locks == 0) w->setProperty(kOwnEnabled, !w->testAttribute(Qt::WA_ForceDisabled));
    w->setProperty(kLocks, locks + 1);
  }
  for (const QPointer<QWidget>& w : held_) TakeOutOfUse(w, rest);
}

SenderButtonLock::~SenderButtonLock() {
  if (*quiet_) return;
  for (const QPointer<QWidget>& w : held_) {
    if (!w) continue;
    const int locks = w->property(kLocks).toInt() - 1;
    if (locks > 0) {
      w->setProperty(kLocks, locks);
      continue;
    }
    const bool own = w->property(kOwnEnabled).toBool();
    w->setProperty(kLocks, QVariant());
    w->setProperty(kOwnEnabled, QVariant());
    w->setEnabled(own);
  }
  if (!focus_ || !focus_->isEnabled()) return;
  // Only while the focus still rests where the lock put it.
  QWidget* now = focus_->window()->focusWidget();
  if (!now || now == rest_) focus_->setFocus(Qt::OtherFocusReason);
}

PageOperations::PageOperations(QWidget* page, std::function<void(unsigned int)> closeHandle)
    : page_(page), jobs_(std::move(closeHandle)) {}

PageOperations::~PageOperations() { Leave(); }

void PageOperations::Leave() {
  *leaving_ = true;
  queue_.Leave();
}

OperationQueue::Ticket PageOperations::NoteUnsent(OperationQueue::Ticket ticket, const QAbstractButton* button) {
  if (!unsent_ || !button) return ticket;
  const QString caption = ClickCaption(button);
  queue_.OnForgotten(ticket, [unsent = unsent_, caption] { unsent(caption); });
  // Only those that still wait are kept.
  const std::vector<OperationQueue::Ticket> waiting = queue_.WaitingTickets();
  for (auto it = captions_.begin(); it != captions_.end();)
    it = std::find(waiting.begin(), waiting.end(), it->first) == waiting.end() ? captions_.erase(it) : std::next(it);
  if (std::find(waiting.begin(), waiting.end(), ticket) != waiting.end()) captions_[ticket] = caption;
  return ticket;
}

void PageOperations::EndWaiting(const std::function<void(const QString& caption)>& said,
                                const std::function<bool(OperationQueue::Ticket)>& keep) {
  for (const OperationQueue::Ticket t : queue_.WaitingTickets()) {
    const auto c = captions_.find(t);
    if (c == captions_.end() || (keep && keep(t))) continue;
    const QString caption = c->second;
    captions_.erase(c);
    queue_.Cancel(t);
    said(caption);
  }
}

OperationQueue::Hold PageOperations::Hold(const QList<QWidget*>& widgets) {
  bool any = false;
  for (QWidget* w : widgets) any = any || w;
  if (!any) return nullptr;
  return std::make_shared<SenderButtonLock>(widgets, page_.data(), leaving_);
}

}  // namespace kvpage
