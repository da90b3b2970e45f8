#pragma once

#include "LogPane.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QResizeEvent;
class QScrollArea;
class QSplitter;
class QTextEdit;

// The window of kvtool-page: one of the pages the main window does not
// create, above or beside a log pane that shows the page's Signal_SetTextLog
// lines the way the main window does, keeping the newest kMaxLogLines.
class PageHost : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxLogLines = kvlog::kMaxLines;
  // The names kvtool-page takes, in the order its usage text lists them.
  static QStringList PageNames();

  // An unknown name gives a host without a page.
  explicit PageHost(const QString& name, QWidget* parent = nullptr);

  QWidget* Page() const { return page_; }
  QTextEdit* LogPane() const { return log_; }

 public slots:
  void Slot_SetTextLog(QString sLog);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSplitter* splitter_ = nullptr;
  bool userSized_ = false;
  QWidget* page_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QTextEdit* log_ = nullptr;
};
