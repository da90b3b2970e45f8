#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>

#include "EmbeddedDialog.h"
#include "PageEnvironment.h"
#include "SlotRecords.h"
#include "kvdevice.h"
#include "ui_BatteryWidget.h"

class CPulseView;
class Chart;
class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QTcpSocket;
class QTimer;

// The simulator control page: the connection bar, one page of operations per
// card family, the rack view with one slot widget per slot, the monitoring
// poll and the rack's alarm popup. It reports through Signal_SetTextLog.
//
// One class, split by family: Ravomatic.cpp (frame, connection, messages),
// RavomaticLayout.cpp (the look), RavomaticView.cpp (rack view and card
// status), RavomaticMonitor.cpp (poll and chart), RavomaticAlarm.cpp (alarm
// reports), RavomaticSystem.cpp, RavomaticResistance.cpp, RavomaticRelay.cpp.
class Ravomatic : public EmbeddedDialog {
  Q_OBJECT
 public:
  // `env` names the folders of the settings file, the recordings and the
  // screen captures, and the file chooser; the program passes the defaults.
  explicit Ravomatic(QWidget* parent = nullptr, kvpage::PageEnvironment env = {});
  ~Ravomatic() override;

  // For tests and benchmarks: what the page holds.
  Ui::BatteryWidget& Form() { return ui; }
  unsigned int Handle() const { return m_handle; }
  QWidget* SlotWidget(int slotIndex) const;  // 0..7, null where none
  Chart* ChartWindow() const { return m_chart; }
  CPulseView* PulseView() const { return m_pulseView; }
  const QTimer* MonitorTimer() const { return m_monitorTimer; }
  QString SettingsFile() const;

  // Routines every operation of the page uses.
  bool CheckConnected();
  void AppendLog(QString text);
  void ShowApiError(int code, int context);
  void ForceDisconnect();

  // Rack view and card status.
  void RebuildSlotWidgets();
  void RefreshCardStatus();
  void RefreshPowerCardStatus();
  void RefreshResistanceStatus();
  void RefreshResisFileNames();
  void RefreshRelayStatus();
  void UpdateSlotCheckBoxes();
  uint8_t BalanceSlotMask() const;
  uint8_t BalanceChannelMask() const;
  QList<int> SelectedBalanceChannels() const;
  QList<int> SelectedBalanceSlots() const;
  void SetPowerSlotsEnabled(bool enable);
  void ShowSystemInfo(SystemInfo info);
  void ShowCardTable(BatteryVersionInfo info);

  // Monitoring.
  int QueryInterval() const;

 signals:
  void Signal_SetTextLog(QString sLog);
  void Signal_ExitSinkCCConfig();
  void Signal_StartSinkCCQueryTimer();
  void Signal_QueryCardInfoBySinkCC();

 public slots:
  void Slot_ChangeCardType(int index);
  void Slot_SaveTimeClick();
  void Slot_SystemBack();
  void Slot_ConnectToServer();
  void Slot_DisConnect();
  void Slot_ForceDisConnect();
  void Slot_StartQuery();
  void Slot_CloseQuery();
  void Slot_QueryMonitorInfo();
  void Slot_ShowChart();
  void Slot_BlanceTimeOk();
  void Slot_RecordData();
  void Slot_UpgradeCardInformation();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ArrangeLayout();
  void ReadSettings();
  void WriteSettings();
  void FinishForceDisconnect(bool reached, const QString& address);
  void RemoveSlotWidget(int slotIndex);
  // A numbered row of check boxes, prefix + 1 .. prefix + count, and what is
  // ticked in it: the 1-based numbers in order, or bit n - 1 for number n.
  QList<QCheckBox*> CheckBoxRow(const QString& prefix, int count) const;
  QList<int> TickedNumbers(const QString& prefix, int count) const;
  uint32_t TickedMask(const QString& prefix, int count) const;
  bool ConnectedToRack() const { return m_handle != 0; }

  Ui::BatteryWidget ui;
  unsigned int m_handle = 0;
  QWidget* m_slotWidgets[8] = {};
  QTimer* m_monitorTimer = nullptr;
  QTimer* m_totalVolTimer = nullptr;
  uint8_t m_cardTypes[8] = {};
  QList<QLabel*> m_typeLabels;
  Chart* m_chart = nullptr;
  // Shared with the current-profile worker: set while it sends one step.
  std::atomic<uint8_t> m_profileStep{0};
  std::atomic<uint8_t> m_profileRunning{0};
  CPulseView* m_pulseView = nullptr;

  kvpage::PageEnvironment m_env;
  QPointer<QTcpSocket> m_forceProbe;  // the running forced-disconnect probe
};

// Takes a button out of use while a slot talks to the rack and gives it back
// its enabled state when the slot ends. A null button (a slot called
// directly) does nothing.
class SenderButtonLock {
 public:
  SenderButtonLock(QWidget* button, bool enabledWhileHeld);
  ~SenderButtonLock();
  SenderButtonLock(const SenderButtonLock&) = delete;
  SenderButtonLock& operator=(const SenderButtonLock&) = delete;

 private:
  uint8_t m_wasEnabled = 0;
  QPointer<QWidget> m_button;
};

// Gives edit a validator of digits only (parented to the edit); null does nothing.
void SetDigitsOnlyValidator(QLineEdit* edit);
