#pragma once

#include <QWidget>

// The serial debugging page. It reports through Signal_SetTextLog.
class ResistanceTest : public QWidget {
  Q_OBJECT
 public:
  explicit ResistanceTest(QWidget* parent = nullptr);

 signals:
  void Signal_SetTextLog(QString sLog);
};
