#pragma once

#include <QWidget>

#include "ui_BELabelEA.h"

// Read-out of the laboratory supply on the dual-simulator page: voltage,
// current and power, each a number given as text and shown with three
// decimals ("0.000" for a text that is no number).
class BELabelEA : public QWidget {
  Q_OBJECT
 public:
  explicit BELabelEA(int colour, QWidget* parent = nullptr);
  ~BELabelEA() override;

  void SetVolt(const QString& value);
  void SetCurr(const QString& value);
  void SetPower(const QString& value);
  // "--" in place of a value the supply did not give.
  void SetVoltMissing();
  void SetCurrMissing();
  void SetPowerMissing();
  void SetBgColor(int colour);

 private:
  Ui::BELabelEA ui;
};
