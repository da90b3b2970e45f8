#pragma once

#include <QString>
#include <QWidget>

#include "SlotRecords.h"
#include <kvdevice.h>

namespace Ui {
class ProgramLoadWidget;
}

// Slot widget of a programmable-load card: its one load channel's number,
// on/off state, enabled look and the pulse parameters last sent to it.
class ProgramLoadWidget : public QWidget {
  Q_OBJECT
 public:
  ProgramLoadWidget(int slot, int channelNumber, ProgramLoadStatus status, QWidget* parent = nullptr);
  ~ProgramLoadWidget() override;

  // The card has one channel: every operation acts on channel 1 only.
  void SetOnOffText(int channel, bool on);
  void SetLineEditStyle(int channel, bool enable);
  void SetModeText(int channel, bool enabled);
  void SetPulseValue(ProgramLoadPulseParams params);
  void RefreshChannel(int channel);
  void SetDefaultState();
  void SetChooseState();
  bool IsOn(int channel);

  const ProgramLoadStatus& Status() const { return m_status; }

 private:
  Ui::ProgramLoadWidget* ui;
  ProgramLoadStatus m_status;
  QString m_valueStyle;
};
