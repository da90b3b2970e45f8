#pragma once

#include "EmbeddedDialog.h"
#include "ui_BatteryWidget.h"

// The simulator control page. It reports through Signal_SetTextLog.
class Ravomatic : public EmbeddedDialog {
  Q_OBJECT
 public:
  explicit Ravomatic(QWidget* parent = nullptr);

 signals:
  void Signal_SetTextLog(QString sLog);

 private:
  Ui::BatteryWidget ui;
};
