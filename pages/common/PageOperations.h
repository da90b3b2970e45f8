// The operations a person starts on a page (core/Operation.h) on the Qt
// side. A page starts each one from its slot with three plain parts:
//
//   m_ops.Start(sender(),
//               [this] { return ReadForm(); },            // std::optional<Request>
//               [](Request& r, kvpage::Job& job) { ... }, // library calls -> Result
//               [this](const Result& r) { ... });         // log and widgets
//
// The clicked button is out of use from the click until the operation
// ends, and gets the keyboard focus back then if it had it; meanwhile the
// focus rests on the page, not on whatever button Qt would hand it to next
// (which may send a command nobody chose). Results come back as queued
// calls on the page's thread; nothing reaches a page that forgot or went.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "pages/common/PageJobs.h"
#include "pages/common/core/Operation.h"

namespace kvpage {

// Takes widget out of use, or gives it back. A widget taken out of use that
// holds the keyboard focus (itself or a widget inside it) hands it to rest
// first: Qt would hand it to the next widget in the tab order. A widget that
// work holds (SenderButtonLock) stays out of use, and gets this state back
// when the last lock goes.
void SetUsable(QWidget* widget, bool usable, QWidget* rest);

// A click as the log names it: its button's text as it shows, without the
// mnemonic's '&' ("&&" shows as '&'; empty for no button).
QString ClickCaption(const QAbstractButton* button);

// What an operation holds (and what a page holds for work of its own that
// takes widgets out of use, such as a serial exchange or a stress run): the
// widgets out of use from now on, the focus resting on `rest` when it was
// on one of them or inside one. Every widget's own enabled state (not what a
// disabled parent makes of it) and the focus are taken before any widget
// goes out of use, so a held area and a button inside it come back as they
// were. Locks on one widget add up: it gets its own state back when the last
// one goes, so two operations that hold it do not hand it back early. When
// the lock goes the widget that had the focus gets it back, while the focus
// still rests where the lock put it (a person who moved it keeps it there).
class SenderButtonLock {
 public:
  SenderButtonLock(const QList<QWidget*>& widgets, QWidget* rest,
                   std::shared_ptr<const bool> quiet = std::make_shared<const bool>(false));
  // Gives the widgets back, unless *quiet (the page goes with them).
  ~SenderButtonLock();
  SenderButtonLock(const SenderButtonLock&) = delete;
  SenderButtonLock& operator=(const SenderButtonLock&) = delete;

 private:
  QList<QPointer<QWidget>> held_;
  QPointer<QWidget> focus_;  // had the focus, in or under a held widget
  QPointer<QWidget> rest_;
  std::shared_ptr<const bool> quiet_;
};

class PageOperations {
 public:
  // page: where the focus rests while a button is out of use. closeHandle
  // closes what work kept (Job::Keep) and the page never adopted: the
  // library's CloseSocket for a rack.
  explicit PageOperations(QWidget* page, std::function<void(unsigned int)> closeHandle = {});
  // Leave().
  ~PageOperations();
  PageOperations(const PageOperations&) = delete;
  PageOperations& operator=(const PageOperations&) = delete;

  // sender: the slot's sender(); a button is held, anything else (a slot
  // called directly) holds nothing. The parts as
  // OperationQueue::Start takes them: read, work, show[, step].
  template <class... Parts>
  OperationQueue::Ticket Start(QObject* sender, Parts&&... parts) {
    auto* button = qobject_cast<QAbstractButton*>(sender);
    return NoteUnsent(queue_.Start(Hold({button}), std::forward<Parts>(parts)...), button);
  }
  // The same, holding these widgets: a run that takes more than its button
  // out of use (the others may be null).
  template <class... Parts>
  OperationQueue::Ticket Start(const QList<QWidget*>& held, Parts&&... parts) {
    return queue_.Start(Hold(held), std::forward<Parts>(parts)...);
  }
  // The same, with what the page holds already (Hold(), or locks of its
  // own that it shares with work elsewhere).
  template <class... Parts>
  OperationQueue::Ticket StartHeld(OperationQueue::Hold hold, Parts&&... parts) {
    return queue_.Start(std::move(hold), std::forward<Parts>(parts)...);
  }
  // A lock on these widgets, as an operation holds them (null when all are
  // null); it goes quietly once the page goes.
  OperationQueue::Hold Hold(const QList<QWidget*>& widgets);

  // A disconnect: the operation under way and those waiting end now, their
  // buttons back; nothing of them is shown.
  void Forget() { queue_.Forget(); }
  // That one operation ends (or never runs); see OperationQueue::Cancel.
  void Cancel(OperationQueue::Ticket ticket) { queue_.Cancel(ticket); }
  // What becomes of that operation when a disconnect finds it waiting; see
  // OperationQueue::OnForgotten.
  void OnForgotten(OperationQueue::Ticket ticket, std::function<void()> forgotten) {
    queue_.OnForgotten(ticket, std::move(forgotten));
  }
  // A button's click that a disconnect finds still waiting for its turn ends
  // unsent: unsent(caption) says so in the page's log, caption the button's
  // text as it read at the click.
  void LogUnsent(std::function<void(const QString& caption)> unsent) { unsent_ = std::move(unsent); }
  // The page goes: every button's click still waiting for its turn ends
  // unsent (but those keep(ticket) keeps), in order, and said(caption) says
  // so; the one under way goes on.
  void EndWaiting(const std::function<void(const QString& caption)>& said,
                  const std::function<bool(OperationQueue::Ticket)>& keep = {});
  // The page goes: nothing more reaches it; the buttons are left as they are.
  void Leave();
  // The page takes over a handle its work kept.
  void Adopt(unsigned int handle) { jobs_.Adopt(handle); }
  bool Busy() const { return queue_.Busy(); }
  std::size_t Waiting() const { return queue_.Waiting(); }
  JobRunner& Runner() { return jobs_.Runner(); }

 private:
  OperationQueue::Ticket NoteUnsent(OperationQueue::Ticket ticket, const QAbstractButton* button);

  QPointer<QWidget> page_;
  std::shared_ptr<bool> leaving_ = std::make_shared<bool>(false);
  std::function<void(const QString&)> unsent_;
  // The captions of the button clicks that may still wait (NoteUnsent).
  std::map<OperationQueue::Ticket, QString> captions_;
  PageJobs jobs_;
  OperationQueue queue_{jobs_.Runner()};
};

}  // namespace kvpage
