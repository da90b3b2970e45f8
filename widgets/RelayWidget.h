#pragma once

#include <QList>
#include <QWidget>

#include "SlotRecords.h"
#include "ui_RelayWidget.h"

class QLabel;

// Slot widget of a relay card: 32 numbered indicators, grey while the relay
// is off, green while on.
class RelayWidget : public QWidget {
  Q_OBJECT
 public:
  RelayWidget(int slot, SlotCardData data, QWidget* parent = nullptr);
  ~RelayWidget() override;

  void InitRelayLabels();
  // relay is 1..32; other numbers change nothing.
  void SetRelayState(int relay, bool on);
  void SetDefaultState();
  void SetChooseState();

 private:
  Ui::Relaywidget ui;
  QList<QLabel*> m_relayLabels;  // [0] relay 1 .. [31] relay 32
};
