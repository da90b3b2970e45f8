#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

#include "SlotRecords.h"
#include "ui_ResistanceWidget.h"

class SubWidget;

// Slot widget of a resistance card: eight channel rows R1..R8 with each
// channel's present setting as text.
class ResistanceWidget : public QWidget {
  Q_OBJECT
 public:
  ResistanceWidget(int slot, SlotCardData data, QWidget* parent = nullptr);
  ~ResistanceWidget() override;

  void InitChannels(SlotCardData data);
  void SetSlotNumber(int slot);
  // channel is 1-based; a channel without a row changes nothing.
  void SetChannelText(int channel, QString text);
  void SetDefaultState();
  void SetChooseState();

 private:
  Ui::ResistanceWidgetClass ui;
  QVector<SubWidget*> m_channels;  // [0] channel 1
};
