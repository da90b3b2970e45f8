#pragma once

#include <QWidget>

// The function-card test page. It reports through Signal_SetTextLog.
class DigitTest : public QWidget {
  Q_OBJECT
 public:
  explicit DigitTest(QWidget* parent = nullptr);

 signals:
  void Signal_SetTextLog(QString sLog);
};
