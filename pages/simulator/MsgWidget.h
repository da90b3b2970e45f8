#pragma once

#include <QStringList>
#include <QWidget>

#include "ui_MsgWidget.h"

// The alarm popup of the control page: one red, frameless top-level window
// that collects the rack's alarm lines until the user ends the warning.
// It lives on the GUI thread; other threads reach it only through
// Signal_Show (queued across threads) or their own queued calls.
//
// It is made without parent, so nothing would close it with the main window.
// It therefore does not count as a window that keeps the program running,
// and it closes and deletes itself when the application quits. Create it
// with new: it may delete itself.
class MsgWidget : public QWidget {
  Q_OBJECT
 public:
  explicit MsgWidget(QWidget* parent = nullptr);
  ~MsgWidget() override;

  // Text becomes old text + "\n" + line (so the first line follows an empty one).
  void AppendMsg(const QString& line);
  // Text becomes "\t" + line + "\n" for every line, in order.
  void SetMsgList(const QStringList& lines);

  // Closes and deletes the popup once `owner` (the page that keeps it) is
  // destroyed, so a parentless popup never outlives its page.
  void CloseWith(QObject* owner);

 signals:
  void Signal_Show();
  void Signal_UpdateCardInformation();

 public slots:
  void Slot_ExitMsg();
  void Slot_Show();

 private:
  void CloseAndRelease();

  Ui::MsgWidget ui;
};
