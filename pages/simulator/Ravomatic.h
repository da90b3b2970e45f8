#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "widgets/EmbeddedDialog.h"
#include "pages/common/PageEnvironment.h"
#include "pages/simulator/core/capture_fetch.h"
#include "pages/common/core/JobThread.h"
#include "widgets/SlotRecords.h"
#include "kvdevice.h"
#include "pages/simulator/core/power_ops.h"
#include "pages/simulator/core/sink_profile.h"
#include "ui_BatteryWidget.h"

class CPulseView;
class Chart;
class ProgramLoadWidget;
class QCheckBox;
class QCloseEvent;
class QIntValidator;
class QLabel;
class QLineEdit;
class QPushButton;
class QTcpSocket;
class QTimer;

// The simulator control page: the connection bar, one page of operations per
// card family, the rack view with one slot widget per slot, the monitoring
// poll and the rack's alarm popup. It reports through Signal_SetTextLog.
//
// One class, split by family: Ravomatic.cpp (frame, connection, messages),
// RavomaticLayout.cpp (the look), RavomaticView.cpp (rack view and card
// status), RavomaticMonitor.cpp (poll and chart), RavomaticAlarm.cpp (alarm
// reports), RavomaticSystem.cpp (CAN and network settings, discovery,
// calibration listing), RavomaticCapture.cpp (screen capture, exit warning),
// RavomaticResistance.cpp, RavomaticRelay.cpp, RavomaticTotalVoltage.cpp,
// RavomaticProgramLoad.cpp, RavomaticReadBack.cpp (digital inputs and charge
// voltages).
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
  bool MonitorRequestOut() const { return m_monitorPolling; }
  bool Connecting() const { return m_connecting; }
  bool TotalVolRequestOut() const { return m_totalVolPolling; }
  const QTimer* TotalVolTimer() const { return m_totalVolTimer; }
  QString SettingsFile() const;

  // Routines every operation of the page uses.
  bool CheckConnected();
  void AppendLog(QString text);
  void ShowApiError(int code, int context);
  void ForceDisconnect();

  // Rack view and card status.
  void RebuildSlotWidgets();
  // The rack view from a version reply (its result code and record).
  void ShowSlotWidgets(int rc, const BatteryVersionInfo& info);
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

  // Power and active-balance cards. The 配置 button's setting; the current
  // profile's steps go through its worker instead.
  void ApplyPowerCardMode();
  void SendEnable(bool perform);
  bool SwitchOn(bool perform);
  bool SwitchOff(bool perform);
  void ShowChannelResults(const ChannelResults& results);

  // Sink constant-current profile.
  void SetProfileRunning(bool start);
  bool ProfileActive() const;  // a worker runs or is stopping
  bool ProfileWorkDone() const;  // its rack work is over, its end event sent

  // Battery simulation.
  bool SwitchBatterySimulation(bool on);

  // Resistance, relay, total-voltage and programmable-load selections.
  QList<int> SelectedResisSlots() const;
  QList<int> SelectedResisChannels() const;
  uint8_t RelaySlotMask() const;
  QList<int> SelectedRelays() const;
  QList<int> SelectedTotalVolSlots() const;  // 0-based, enabled and ticked
  uint8_t LoadSlotMask() const;
  uint8_t LoadChannelMask() const;
  // Total-voltage cards: switching, and one tick of the poll.
  void SwitchTotalVol(bool on);
  void QueryTotalVolInfo();

 signals:
  void Signal_SetTextLog(QString sLog);
  // The end of profile run `run`.
  void Signal_ExitSinkCCConfig(quint64 run);
  void Signal_StartSinkCCQueryTimer();
  void Signal_QueryCardInfoBySinkCC();

 public slots:
  void Slot_ChangeCardType(int index);
  void Slot_BalanceSlotSelectAll(bool on);
  void Slot_BalanceChannelSelectAll(bool on);
  void Slot_ChangeBalanMode(int index);
  void Slot_ChangeBalanSinkMode(int index);
  void Slot_SaveTimeClick();
  void Slot_ResisSlotSelectAll(bool checked);
  void Slot_ResisChannelSelectAll(bool checked);
  void Slot_ChangeResisMode(int index);
  void Slot_RelaySlotSelectAll(bool checked);
  void Slot_RelayChannelSelectAll(bool checked);
  void Slot_ProgramLoadSlotSelectAll(bool checked);
  void Slot_ProgramLoadChannelSelectAll(bool checked);
  void Slot_SystemBack();
  void Slot_ConnectToServer();
  void Slot_DisConnect();
  void Slot_ForceDisConnect();
  void Slot_StartQuery();
  void Slot_CloseQuery();
  void Slot_QueryMonitorInfo();
  void Slot_BalanceConfig();
  void Slot_BalanceEnable();
  void Slot_BalanceDisable();
  void Slot_BalanceOn();
  void Slot_BalanceOff();
  void Slot_ResisConfig();
  void Slot_ResisSelectFile();
  void Slot_ResisImportFile();
  void Slot_RelayConfig();
  void Slot_SystemConfig();
  void Slot_ExitWarning();
  void Slot_GetScreenShot();
  void Slot_GetCorrectInfo();
  void Slot_ShowChart();
  void Slot_GetBatteryNetInformation();
  void Slot_BlanceTimeOk();
  void Slot_FtpDone(bool error);
  void Slot_FtpCommandStarted(int id);
  void Slot_FtpCommandFinished(int id, bool error);
  void Slot_ReadyRead();
  void Slot_GetDigitInputInfo();
  void Slot_ChargeReadVoltage();
  void Slot_TotalVolConfig();
  void Slot_TotalVolStQuery();
  void Slot_TotalVolEdQuery();
  void Slot_ConfigQuery();
  void Slot_SelectAll(bool checked);
  void Slot_SlotsOn();
  void Slot_SlotsOff();
  void Slot_SelectSinkCCFile();
  void Slot_ExitDynamicSinkCCConfig();
  void Slot_QueryCardInfoSinkCCConfig();
  void Slot_CardInformationBySinkCCConfig();
  void Slot_ExitSinkCCConfig(quint64 run);
  void Slot_ProgramLoadSetArgc();
  void Slot_ProgramLoadEnabel();
  void Slot_RecordData();
  void Slot_UpgradeCardInformation();
  void Slot_SelectSimulationFile();
  void Slot_ImportSimulationFile();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ArrangeLayout();
  void ReadSettings();
  void WriteSettings();
  void FinishForceDisconnect(bool reached, const QString& address);
  void ShowDiscoveredRacks(int count, const QVector<BatNetInfo>& racks);
  void FinishCapture(const kvcapture::FetchResult& result);
  kvcapture::FetchRequest CaptureRequest(const QString& name) const;
  void RestrictSettingsFile() const;
  void RemoveSlotWidget(int slotIndex);
  // A numbered row of check boxes, prefix + 1 .. prefix + count, and what is
  // ticked in it: the 1-based numbers in order, or bit n - 1 for number n.
  QList<QCheckBox*> CheckBoxRow(const QString& prefix, int count) const;
  QList<int> TickedNumbers(const QString& prefix, int count) const;
  uint32_t TickedMask(const QString& prefix, int count) const;
  // Select-all of a row: every enabled box of it gets `checked`.
  void TickEnabledBoxes(const QString& prefix, int count, bool checked);
  QList<int> TotalVolSlotsOrReport();
  QList<ProgramLoadWidget*> LoadWidgets() const;
  void FinishDigitInputRead(unsigned int handle);
  bool ConnectedToRack() const { return m_handle != 0; }

  // Power and active-balance cards (RavomaticPower.cpp).
  void ConnectPowerOperations();
  kvpower::Selection BalanceSelection() const;
  bool SwitchSelected(bool on);
  void ReportModeSetting(int rc, const ChannelResults& results, int context);
  bool ReportSwitch(int rc, bool enable);
  bool ReportOnOff(int rc, const ChannelResults& results, bool on, const kvpower::Selection& to,
                   const QList<int>& slotNumbers, const QList<int>& channelNumbers);
  // Monitoring (RavomaticMonitor.cpp): the thread of the two polls' requests,
  // and the power cards' answers on the GUI thread.
  kvpage::JobThread* PollJob();
  void ShowMonitorInfo(unsigned int handle, int rc, const PowerCardMonitorInfo& info);
  // The total-voltage poll's answers (RavomaticTotalVoltage.cpp).
  struct TotalVolReading {
    int slot = 0;
    int rc = 0;
    ToltalVolInfo info{};
  };
  void ShowTotalVolInfo(unsigned int handle, const QVector<TotalVolReading>& readings);
  // Resistance tables (RavomaticResistance.cpp): one file's upload, and the
  // end of an import on the GUI thread.
  struct ResisUpload {
    QString name;
    ResisFilePacket packet{};
  };
  void FinishResisImport(unsigned int handle, const QString& failedName, int rc, const QString& problem);
  // Current profile (RavomaticProfile.cpp).
  void ConnectProfileOperations();
  void SetProfileControlsEnabled(bool enable);
  void OnProfileEvent(const kvprofile::ProfileEvent& e);
  bool DeferDisconnectForProfile();
  void StopProfileAndWait();
  // The connect's library calls, made on the connect's job thread.
  struct ConnectResult {
    unsigned int handle = 0;
    int clockRc = 0;
    int versionRc = 0;
    BatteryVersionInfo info;
  };
  // Shared by the page and the jobs that may outlast it (the connect, the
  // discovery): a page that is gone takes no result, and the handle of a
  // connect result it never took is closed.
  struct JobGuard {
    std::mutex mu;
    bool gone = false;
    unsigned int pending = 0;  // posted to the page, not yet taken
  };
  void FinishConnect(const ConnectResult& result);
  // Battery simulation (RavomaticSimulation.cpp).
  void ConnectSimulationOperations();
  void FinishSimulationUpload(int failedPacket, int rc, const QString& name, const QString& path);
  void ShowCalibration(int count, const QVector<PowerCardCalibrationInfo>& records);

  Ui::BatteryWidget ui;
  unsigned int m_handle = 0;
  QWidget* m_slotWidgets[8] = {};
  QTimer* m_monitorTimer = nullptr;
  QTimer* m_totalVolTimer = nullptr;
  uint8_t m_cardTypes[8] = {};
  // The screen capture: the picture's name, the transfer, its error text.
  QString m_pictureName;
  kvcapture::PictureFetcher m_fetcher;
  bool m_captureRunning = false;
  QString m_ftpError;
  QList<QLabel*> m_typeLabels;
  Chart* m_chart = nullptr;
  // Shared with the current-profile worker: set while it sends one step.
  std::atomic<uint8_t> m_profileStep{0};
  std::atomic<uint8_t> m_profileRunning{0};
  CPulseView* m_pulseView = nullptr;

  kvpage::PageEnvironment m_env;
  QPointer<QTcpSocket> m_forceProbe;  // the running forced-disconnect probe

  QIntValidator* m_sinkValidator = nullptr;  // the sink value's, ranged per sink mode
  // The current profile: its worker, the number of the last run started,
  // what that run was started with, and a disconnect waiting for its end.
  kvprofile::SteadyProfileClock m_profileClock;
  kvprofile::ProfileRunner m_profile{m_profileClock};
  quint64 m_profileRun = 0;
  kvpower::Selection m_profileSelection;
  QList<int> m_profileSlots, m_profileChannels;
  bool m_disconnectWhenIdle = false;

  QStringList m_resisFiles;  // the table files last chosen for upload
  // A digital read waits for the cards' measurement in the event loop.
  bool m_digitReadPending = false;
  QPointer<QPushButton> m_digitReadButton;
  std::unique_ptr<kvpage::JobThread> m_discovery;  // GetBatNetInfo listens for seconds
  bool m_discovering = false;
  // A simulation file's upload, one round trip per packet.
  std::unique_ptr<kvpage::JobThread> m_simulationJob;
  bool m_simulationUploading = false;
  // Connect2Server and the first requests: a silent rack holds them for
  // its reply waits, an address nobody answers for the connect timeout.
  std::unique_ptr<kvpage::JobThread> m_connectJob;
  std::shared_ptr<JobGuard> m_jobGuard = std::make_shared<JobGuard>();
  bool m_connecting = false;
  // The requests of the monitoring and total-voltage polls; each poll has
  // one tick's requests out at a time.
  std::unique_ptr<kvpage::JobThread> m_pollJob;
  // The resistance tables' uploads, one round trip per file.
  std::unique_ptr<kvpage::JobThread> m_resisImportJob;
  bool m_resisImporting = false;
  // The calibration read: a rack without calibration values answers with
  // none, which the library waits out as no answer.
  std::unique_ptr<kvpage::JobThread> m_calibrationJob;
  bool m_readingCalibration = false;
  bool m_monitorPolling = false;
  bool m_totalVolPolling = false;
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
