#pragma once

#include <QString>

#include "EmbeddedDialog.h"
#include "SlotRecords.h"
#include "ui_PowerWidget.h"

class QLineEdit;
class RWLineEdit;

// Slot widget of a power or active-balance card: two channels, each with its
// rack-wide number, on/off state, mode, voltage and current. While a channel
// is off the fields show its configured values, while on the live sample.
// Embedded in the rack view, so it must not hide itself on Esc.
class PowerWidget : public EmbeddedDialog {
  Q_OBJECT
 public:
  PowerWidget(int firstChannel, int slot, SlotCardData data, QWidget* parent = nullptr);
  ~PowerWidget() override;

  // Stored state of channel 1 or 2 (anything else reads channel 2).
  PowerCardConfig ChannelConfig(int channel) const;
  int Threshold(int channel) const;

 public slots:
  void SetDefaultState();
  void SetChooseState();
  void SetUiValue(CardInfo cardInfo);
  void SetModeText(int channel, QString mode);
  void SetOnOffText(int index, bool isOn);
  void SetOffText(int channel);
  bool IsOn(int channel);
  void SetModeBg(int channel, bool isNormal);
  void SetLineEditStyle(int index, bool isEnable);
  void UpdateMode(int channel, PowerCardConfig config, ChannelMode mode);
  void UpdataThreshHold(int value, int channel);

 private:
  struct Fields {
    QLabel* number;
    QLabel* state;
    QLineEdit* mode;
    RWLineEdit* voltage;
    RWLineEdit* current;
  };
  Fields ChannelFields(int channel);  // 1: channel 1, anything else channel 2
  void RefreshChannel(int channel);
  void RefreshChannel(int channel, RWLineEdit* currentField, RWLineEdit* voltageField,
                      QLineEdit* modeField);
  void SetSourceCurrentText(RWLineEdit* field, double current);
  void SetSinkCurrentText(RWLineEdit* field, double current);

  Ui::PowerWidgetClass ui;
  SlotCardData m_data;
  int m_threshold[2] = {0, 0};
  QString m_valueStyle;
};
