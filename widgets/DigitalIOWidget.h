#pragma once

#include <QWidget>

#include "SlotRecords.h"
#include "ui_DigitalIOWidget.h"

// Slot widget of a digital, analog, charge-signal or total-voltage card:
// only the slot title and an empty content area.
class DigitalIOWidget : public QWidget {
  Q_OBJECT
 public:
  DigitalIOWidget(int slot, SlotCardData data, QWidget* parent = nullptr);
  ~DigitalIOWidget() override;

  void SetDefaultState();
  void SetChooseState();

 private:
  Ui::DigitalIOWidget ui;
};
