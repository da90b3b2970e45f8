#pragma once

#include <QWidget>

#include "SlotRecords.h"

namespace Ui {
class NoneWidget;
}

// Slot widget of an empty slot or of a card the rack did not recognise.
class NoneWidget : public QWidget {
  Q_OBJECT
 public:
  NoneWidget(int slot, SlotCardData data, QWidget* parent = nullptr);
  ~NoneWidget() override;

  void SetDefaultState();
  void SetChooseState();

 private:
  Ui::NoneWidget* ui;
};
