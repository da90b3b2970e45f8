#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "widgets/EmbeddedDialog.h"
#include "pages/common/PageEnvironment.h"
#include "pages/common/PageJobs.h"
#include "pages/common/core/PowerRequests.h"
#include "pages/common/core/RackReads.h"
#include "pages/common/core/RackSlots.h"
#include "kvdevice.h"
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
class QScrollArea;
class QTcpSocket;
class QTimer;
class SenderButtonLock;
namespace kvcapture {
struct FetchRequest;
struct FetchResult;
}  // namespace kvcapture

// The simulator control page: the connection bar, one page of operations per
// card family, the rack view with one slot widget per slot, the monitoring
// poll and the rack's alarm popup. It reports through Signal_SetTextLog.
//
// What a person starts that talks to the rack runs off the window: the
// operations one at a time in the order they were started, each reading the
// form when its turn comes, its button out of use until its result is
// logged; the polls, the file uploads, the discovery, the screen capture's
// transfer and the current profile each on a runner of their own.
//
// One class, split by what it drives: Ravomatic.cpp (frame, connection,
// operations, messages), RavomaticLayout.cpp (the look), RavomaticView.cpp
// (rack view and card status), RavomaticMonitor.cpp (poll and chart),
// RavomaticPower.cpp (power and active-balance cards), RavomaticProfile.cpp
// (current profile), RavomaticSimulation.cpp (battery simulation),
// RavomaticResistance.cpp, RavomaticRelay.cpp, RavomaticTotalVoltage.cpp,
// RavomaticProgramLoad.cpp, RavomaticReadBack.cpp (digital inputs and charge
// voltages), RavomaticSystem.cpp (CAN and network settings, discovery,
// calibration listing), RavomaticCapture.cpp (screen capture, exit warning);
// RavomaticAlarm.h/.cpp hold the alarm callback and popup it uses.
class Ravomatic : public EmbeddedDialog {
  Q_OBJECT
 public:
  // `env` names the folders of the settings file, the recordings and the
  // screen captures, and the file chooser; the program passes the defaults.
  explicit Ravomatic(QWidget* parent = nullptr, kvpage::PageEnvironment env = {});
  ~Ravomatic() override;

  // Routines every operation of the page uses.
  bool CheckConnected();
  void AppendLog(QString text);
  void ShowApiError(int code, int context);
  void ForceDisconnect();

  // Rack view and card status. The reads run off the window; `then` runs
  // once their results are shown.
  void RebuildSlotWidgets(std::function<void()> then = {});
  void RefreshCardStatus(std::function<void()> then = {});
  void RefreshPowerCardStatus(std::function<void()> then = {});
  void RefreshResistanceStatus(std::function<void()> then = {});
  void RefreshResisFileNames(std::function<void()> then = {});
  void RefreshRelayStatus(std::function<void()> then = {});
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

  // Power and active-balance cards. The 配置 button's setting (the current
  // profile's steps go through its worker instead), enable, on and off: each
  // reads the form now, and `then` runs once the rack's answer is logged
  // (with whether the command went out, for on and off).
  void ApplyPowerCardMode(std::function<void()> then = {});
  void SendEnable(bool perform, std::function<void()> then = {});
  void SwitchOn(bool perform, std::function<void(bool)> then = {});
  void SwitchOff(bool perform, std::function<void(bool)> then = {});
  void ShowChannelResults(const ChannelResults& results);

  // Sink constant-current profile.
  void SetProfileRunning(bool start);

  // Battery simulation: `then` learns whether On may follow.
  void SwitchBatterySimulation(bool on, std::function<void(bool)> then);

  // Resistance, relay, total-voltage and programmable-load selections.
  QList<int> SelectedResisSlots() const;
  QList<int> SelectedResisChannels() const;
  uint8_t RelaySlotMask() const;
  QList<int> SelectedRelays() const;
  QList<int> SelectedTotalVolSlots() const;  // 0-based, enabled and ticked
  uint8_t LoadSlotMask() const;
  uint8_t LoadChannelMask() const;
  // Total-voltage cards: switching, and one tick of the poll.
  void SwitchTotalVol(bool on, std::function<void()> then = {});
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
  friend class RavomaticTestPeer;

  // Operations a person starts (Ravomatic.cpp): begin runs when the ones
  // before have ended and reads the form then; the button that sent the
  // signal is out of use from the click until EndOperation. An operation
  // ends with EndOperation (afterRelease runs once its button is back).
  void Operate(std::function<void()> begin);
  void EndOperation(std::function<void()> afterRelease = {});
  std::function<void()> EndThen();  // EndOperation as a continuation

  // Refuses what was typed or chosen: "请检查所有设置", then a line that says
  // what is wrong where.
  void RefuseInput(const QString& what);
  // What keeps a field's text from being a whole number from low to high:
  // empty when nothing does (then *value); else the field's caption, as the
  // form shows it, and the problem. zeroFraction takes "12.00" as 12.
  static QString FieldProblem(const QLabel* caption, const QLineEdit* edit, long long low, long long high,
                              long long* value, bool zeroFraction = false);
  // A field's caption as the form shows it, without its closing colon.
  static QString Caption(const QLabel* label);
  // What a selection lacks: "未选择插槽" or "未选择通道"; empty when nothing.
  static QString SelectionProblem(bool slotChosen, bool channelChosen);
  static QString SelectionProblem(const kvpower::Selection& to);  // of the power page's boxes

  void ArrangeLayout();
  QString SettingsFile() const;
  void ReadSettings();
  void WriteSettings();
  void FinishForceDisconnect(bool reached, const QString& address);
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
  bool ConnectedToRack() const { return m_handle != 0; }

  // Connecting (Ravomatic.cpp): the connection opened (0: none).
  void FinishConnect(unsigned int handle);
  // The rack view's reads (RavomaticView.cpp, RavomaticResistance.cpp,
  // RavomaticRelay.cpp) and what they show.
  struct VersionRead;
  struct PowerStatusRead;
  struct ResistanceStatusRead;
  struct RelayStatusRead;
  // A read for the rack view: `read` off the window, then show(result) and
  // `then` here.
  template <class Read, class Show>
  void ReadForView(Read read, Show show, std::function<void()> then) {
    m_ops.Run(std::move(read), [show = std::move(show), then = std::move(then)](const auto& result) {
      show(result);
      if (then) then();
    });
  }
  void ShowPowerCardStatus(const PowerStatusRead& r);
  void ShowResistanceStatus(const ResistanceStatusRead& r);
  void ShowRelayStatus(const RelayStatusRead& r);
  // The rack view from the versions read now (`newConnection`: the view
  // still shows the previous connection's rack), or from a version reply
  // (its result code and record).
  void ReadVersions(bool newConnection, std::function<void()> then);
  void ShowSlotWidgets(int rc, const BatteryVersionInfo& info, bool newConnection, std::function<void()> then);
  void PlaceSlotWidgets(const BatteryVersionInfo& info);
  void ShowNoCards();
  void ShowDiscoveredRacks(int count, const std::vector<BatNetInfo>& racks);
  void ShowCalibration(int count, const std::vector<PowerCardCalibrationInfo>& records);

  // Power and active-balance cards (RavomaticPower.cpp).
  void ConnectPowerOperations();
  kvpower::Selection BalanceSelection() const;
  void SwitchSelected(bool on, const kvpower::Selection& to, const QList<int>& slotNumbers,
                      const QList<int>& channelNumbers, std::function<void(bool)> then);
  void ReportModeSetting(int rc, const ChannelResults& results, int context);
  bool ReportSwitch(int rc, bool enable);
  bool ReportOnOff(int rc, const ChannelResults& results, bool on, const kvpower::Selection& to,
                   const QList<int>& slotNumbers, const QList<int>& channelNumbers);
  // Monitoring (RavomaticMonitor.cpp): the power cards' answers.
  void ShowMonitorInfo(unsigned int handle, const kvrack::MonitorSample& m);
  // The total-voltage poll's answers (RavomaticTotalVoltage.cpp).
  struct TotalVolReading {
    int slot = 0;
    int rc = 0;
    ToltalVolInfo info{};
  };
  void ShowTotalVolInfo(unsigned int handle, const std::vector<TotalVolReading>& readings);
  // Resistance tables (RavomaticResistance.cpp): one file's upload, and the
  // end of an import.
  struct ResisUpload {
    QString name;
    ResisFilePacket packet{};
  };
  void FinishResisImport(unsigned int handle, const QString& failedName, int rc, const QString& problem);
  // Current profile (RavomaticProfile.cpp).
  void ConnectProfileOperations();
  void SetProfileControlsEnabled(bool enable);
  void OnProfileEvent(const kvprofile::ProfileEvent& e);
  void ProfileEnded();
  bool DeferDisconnectForProfile();
  // Battery simulation (RavomaticSimulation.cpp).
  void ConnectSimulationOperations();
  void FinishSimulationUpload(int failedPacket, int rc, const QString& name, const QString& path);
  // Screen capture (RavomaticCapture.cpp).
  void FinishCapture(const kvcapture::FetchResult& result);
  kvcapture::FetchRequest CaptureRequest(const QString& name) const;
  void EndCapture();

  Ui::BatteryWidget ui;
  unsigned int m_handle = 0;
  QWidget* m_slotWidgets[kvrack::kSlots] = {};
  QTimer* m_monitorTimer = nullptr;
  QTimer* m_totalVolTimer = nullptr;
  uint8_t m_cardTypes[kvrack::kSlots] = {};
  // The screen capture: the picture's name, whether one runs, its error
  // text, and the flag that cuts its transfer short when the page goes.
  QString m_pictureName;
  bool m_captureRunning = false;
  QString m_ftpError;
  std::shared_ptr<std::atomic<bool>> m_captureCancel = std::make_shared<std::atomic<bool>>(false);
  QList<QLabel*> m_typeLabels;
  QScrollArea* m_cardPages = nullptr;  // the card pages' scroll area
  Chart* m_chart = nullptr;
  // Shared with the current profile's worker: set while it sends one step.
  std::shared_ptr<std::atomic<uint8_t>> m_profileStep = std::make_shared<std::atomic<uint8_t>>(0);
  uint8_t m_profileRunning = 0;
  CPulseView* m_pulseView = nullptr;

  kvpage::PageEnvironment m_env;
  QPointer<QTcpSocket> m_forceProbe;  // the running forced-disconnect probe

  QIntValidator* m_sinkValidator = nullptr;  // the sink value's, ranged per sink mode
  // The current profile: its worker (shared with the run, which may outlast
  // the page; held until the run's end chain), the number of the last run
  // started, what that run was started with, whether its end chain is due
  // and its thread over, and a disconnect waiting for its end.
  struct ProfileWorker {
    kvprofile::SteadyProfileClock clock;
    kvprofile::ProfileRunner runner{clock};
  };
  std::shared_ptr<ProfileWorker> m_profile;  // while a run is under way
  quint64 m_profileRun = 0;
  kvpower::Selection m_profileSelection;
  QList<int> m_profileSlots, m_profileChannels;
  bool m_profileEndDue = false;
  bool m_profileThreadOver = false;
  bool m_disconnectWhenIdle = false;

  QStringList m_resisFiles;  // the table files last chosen for upload
  bool m_resisImporting = false;
  bool m_simulationUploading = false;
  bool m_digitReadPending = false;  // a second read would close the switch under the first
  bool m_discovering = false;
  bool m_connecting = false;
  bool m_monitorPolling = false;  // each poll has one tick's requests out at a time
  bool m_totalVolPolling = false;
  // The button of the operation under way.
  std::shared_ptr<SenderButtonLock> m_operationLock;

  // Rack work off the window, last: nothing of it reaches the page once
  // they go. Operations in the order started (the connect, the card-status
  // reads and the calibration read among them); the two polls' requests;
  // file uploads, one round trip per packet; the discovery, which listens for
  // seconds; the capture's FTP transfer; the current profile's run.
  kvpage::PageJobs m_ops{&CloseSocket};
  kvpage::PageJobs m_polls;
  kvpage::PageJobs m_uploads;
  kvpage::PageJobs m_discovery;
  kvpage::PageJobs m_captureJobs;
  kvpage::PageJobs m_profileJobs;
};

// Takes a button out of use while an operation it started runs and gives it
// back its enabled state when the operation ends (when the lock goes). A
// null button (a slot called directly) does nothing.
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
