#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <kvdevice.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pages/common/PageEnvironment.h"
#include "pages/common/PageJobs.h"
#include "pages/common/PageLog.h"
#include "pages/common/PageOperations.h"
#include "pages/common/PagePoll.h"
#include "pages/common/core/PowerRequests.h"
#include "pages/common/core/RackLink.h"
#include "pages/common/core/RackReads.h"
#include "pages/common/core/RackSlots.h"
#include "pages/simulator/core/capture_fetch.h"
#include "pages/simulator/core/card_work.h"
#include "pages/simulator/core/power_work.h"
#include "pages/simulator/core/rack_view.h"
#include "pages/simulator/core/sink_profile.h"
#include "ui_BatteryWidget.h"
#include "widgets/EmbeddedDialog.h"

class CPulseView;
class Chart;
class ProgramLoadWidget;
class QCheckBox;
class QCloseEvent;
class QIntValidator;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTcpSocket;
class QTimer;

// The simulator control page: the connection bar, one page of operations per
// card family, the rack view with one slot widget per slot, the monitoring
// poll and the rack's alarm popup. It reports through Signal_SetTextLog.
//
// Each button that talks to the rack starts one operation
// (pages/common/PageOperations.h) on m_ops: the slot reads the form into a
// plain request when the operation's turn comes (or refuses, naming the
// field and why), the library calls run in their order on the page's job
// thread as a plain function of the request, and the page shows the result.
// A read the page makes after an operation (the card status after On, the
// rack view after the connect) belongs to that operation; what the connect
// reports as it goes (connected, the clock, the versions) comes as its
// steps. Operations run one at a time in the order started; the clicked
// button is out of use until its operation ends. The rack work of the
// operations is in core/: rack_view.h (the connect, the versions, the card
// status, the table names), power_work.h (power and active-balance cards),
// card_work.h (resistance, relay, read-backs), capture_fetch.h (screen
// capture); the reads it shares with the dual page are in pages/common/core.
//
// What must not wait behind the operations has a runner of its own: the two
// polls (kvpage::Poll, each one round at a time on m_polls; a disconnect
// stops the monitoring poll and forgets both polls' rounds), the digital
// read-back (m_readBack, one read at a time), the file uploads, the
// discovery and the screen capture (operations of their own queues, which a
// disconnect leaves to report how they ended), the current profile
// (m_profileOps: its run, the run's end, and a disconnect waiting for them).
// The connection is m_link: 断开 drops it at once, ending what waits on the
// rack (during a current profile once the profile's Off went out); the
// page's going closes it, after a running profile's last Off and a
// read-back's switch close have gone out on it.
//
// One class, split by what it drives: Ravomatic.cpp (frame, settings,
// connection, the services of every operation), RavomaticLayout.cpp (the
// look), RavomaticView.cpp (rack view, card status, the selections of the
// power page), RavomaticMonitor.cpp (poll and chart), RavomaticPower.cpp
// (power and active-balance cards), RavomaticProfile.cpp (current profile),
// RavomaticSimulation.cpp (battery simulation), RavomaticResistance.cpp,
// RavomaticRelay.cpp, RavomaticTotalVoltage.cpp, RavomaticProgramLoad.cpp,
// RavomaticReadBack.cpp (digital inputs and charge voltages),
// RavomaticSystem.cpp (CAN and network settings, discovery, calibration
// listing), RavomaticCapture.cpp (screen capture, exit warning);
// RavomaticAlarm.h/.cpp hold the alarm callback and popup it uses.
class Ravomatic : public EmbeddedDialog {
  Q_OBJECT
 public:
  // `env` names the folders of the settings file, the recordings and the
  // screen captures, and the file chooser; the program passes the defaults.
  explicit Ravomatic(QWidget* parent = nullptr, kvpage::PageEnvironment env = {});
  ~Ravomatic() override;

  // The services every part of the page uses: whether the rack is still
  // there (logged when not), a log line (the chart's lines come here), the
  // text of a library result code, the forced disconnect.
  bool CheckConnected();
  void AppendLog(QString text);
  void ShowApiError(int code, int context);
  void ForceDisconnect();

  // Rack view and the selections of the power and active-balance page.
  void UpdateSlotCheckBoxes();
  uint8_t BalanceSlotMask() const;
  uint8_t BalanceChannelMask() const;
  QList<int> SelectedBalanceChannels() const;
  QList<int> SelectedBalanceSlots() const;
  void SetPowerSlotsEnabled(bool enable);
  void ShowSystemInfo(SystemInfo info);
  void ShowCardTable(BatteryVersionInfo info);

  // The rack's per-channel answers to a mode setting.
  void ShowChannelResults(const ChannelResults& results);

  // Sink constant-current profile: starts its run (nothing while one is
  // under way), or stops it.
  void SetProfileRunning(bool start);

  // Resistance, relay, total-voltage and programmable-load selections.
  QList<int> SelectedResisSlots() const;
  QList<int> SelectedResisChannels() const;
  uint8_t RelaySlotMask() const;
  QList<int> SelectedRelays() const;
  QList<int> SelectedTotalVolSlots() const;  // 0-based, enabled and ticked
  uint8_t LoadSlotMask() const;
  uint8_t LoadChannelMask() const;
  // One round of the total-voltage poll now, as its timer's tick.
  void QueryTotalVolInfo();

 signals:
  void Signal_SetTextLog(QString sLog);
  void Signal_ExitSinkCCConfig();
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
  void Slot_ExitSinkCCConfig();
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

  // How the page's connection closes: the alarm callback goes first, so
  // that no report of it reaches a page that let it go.
  static void CloseRack(unsigned int handle);

  // ---- Frame (Ravomatic.cpp) ----
  void ArrangeLayout();
  QString SettingsFile() const;
  void ReadSettings();
  static void WriteSettings(const QString& file, const QString& hostIp, const QString& port);
  static void RestrictSettingsFile(const QString& file);
  void FinishForceDisconnect(bool reached, const QString& address);
  // What 断开 does once nothing has to go out on the connection any more.
  void DropConnection();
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
  // The connect's steps as they come, and its end.
  void ShowConnectStep(const kvcontrol::ConnectStep& step);
  void ShowConnected(const kvcontrol::Connected& c);
  // The rack view, or the logo while the view shows no rack of this connection.
  void ShowRackOrLogo();

  // ---- Rack view (RavomaticView.cpp) ----
  // A numbered row of check boxes, prefix + 1 .. prefix + count, and what is
  // ticked in it: the 1-based numbers in order, or bit n - 1 for number n.
  QList<QCheckBox*> CheckBoxRow(const QString& prefix, int count) const;
  QList<int> TickedNumbers(const QString& prefix, int count) const;
  uint32_t TickedMask(const QString& prefix, int count) const;
  // The 1-based numbers of a mask's bits, ascending.
  static QList<int> MaskNumbers(uint32_t mask, int count);
  // Select-all of a row: every enabled box of it gets `checked`.
  void TickEnabledBoxes(const QString& prefix, int count, bool checked);
  // The card status read anew, as an operation of its own.
  void RefreshCardStatus();
  // What the rack view's reads brought. `newConnection`: the view shows no
  // rack of this connection yet (a failed read then shows every slot empty).
  void ShowVersions(const kvcontrol::Versions& v, bool newConnection);
  void ShowRackView(const kvcontrol::RackView& view);
  // The card status as read: the power cards', the resistance cards' and the
  // relay cards' widgets in this order.
  void ShowCardStatus(const kvcontrol::CardStatus& s);
  void RefreshPowerCardStatus(const kvrack::PowerStatus& s);
  void RefreshResistanceStatus(const kvrack::ResistanceStatus& s);
  void RefreshRelayStatus(const kvcontrol::RelayStates& s);
  // The rack's table names into 温度-电阻对照表 (comboBox_resisFile).
  void RefreshResisFileNames(const kvrack::TableNames& t);
  // One slot widget per slot of the version record, by card type.
  void RebuildSlotWidgets(const BatteryVersionInfo& info);
  void ShowNextSlotWidget();
  void ShowNoCards();
  void RemoveSlotWidget(int slotIndex);
  QList<ProgramLoadWidget*> LoadWidgets() const;

  // ---- Power and active-balance cards (RavomaticPower.cpp) ----
  void ConnectPowerOperations();
  kvpower::Selection BalanceSelection() const;
  // The power page's selection, or the refusal of an empty one.
  std::optional<kvpower::Selection> ReadBalanceSelection();
  // Sink, CC and 动态配置: 配置 starts the current profile.
  bool ProfileChosen() const;
  // What 配置 sends, read from the form.
  std::optional<kvcontrol::ModeSetting> ReadPowerMode();
  void SwitchEnable(bool enable);
  void ReportModeSetting(int rc, const ChannelResults& results, int context);
  bool ReportSwitch(int rc, bool enable);
  // On or Off over `to`; a successful On gives the chart the selection.
  // Returns whether the command went out.
  bool ReportOnOff(int rc, const ChannelResults& results, bool on, const kvpower::Selection& to);

  // ---- Monitoring (RavomaticMonitor.cpp) ----
  // The poll's interval from 数据查询间隔(ms); 0, and why, when the field
  // holds none the poll takes.
  int QueryInterval(QString* problem) const;
  // The poll (re)started at `interval`, or the refusal of the field.
  void RestartMonitorPoll(int interval, const QString& problem);
  // A round of the monitoring poll: what a tick asks (nothing while the rack
  // is not there, logged, or while the current profile sends a step), the
  // read, what it brought.
  struct MonitorRound {
    kvpage::LinkHandle handle;
    std::shared_ptr<std::atomic<uint8_t>> profileStep;
  };
  std::optional<MonitorRound> ReadMonitorTick();
  static kvrack::MonitorSample ReadMonitorRound(const MonitorRound& r);
  void ShowMonitorInfo(const kvrack::MonitorSample& m);

  // ---- Total-voltage cards (RavomaticTotalVoltage.cpp) ----
  struct TotalVolReading {
    int slot = 0;
    int rc = 0;
    ToltalVolInfo info{};
  };
  // A round of the total-voltage poll: the chosen slots (nothing chosen:
  // the tick says so and asks nothing), one reading each.
  struct TotalVolRound {
    kvpage::LinkHandle handle;
    std::vector<int> slotIndexes;  // 0-based
  };
  QList<int> TotalVolSlotsOrReport();
  void SwitchTotalVol(bool on);
  std::optional<TotalVolRound> ReadTotalVolTick();
  static std::vector<TotalVolReading> ReadTotalVolRound(const TotalVolRound& r);
  void ShowTotalVolInfo(const std::vector<TotalVolReading>& readings);

  // ---- Resistance cards (RavomaticResistance.cpp) ----
  struct ResisUpload;
  struct ResisUploaded;
  std::optional<kvcontrol::ResistanceSetting> ReadResistanceSetting();
  std::optional<ResisUpload> ReadResisUpload();
  void ShowResisUpload(const ResisUploaded& u);

  // ---- Current profile (RavomaticProfile.cpp) ----
  struct ProfileEnd;
  void ConnectProfileOperations();
  QList<QWidget*> ProfileControls() const;
  // The run's reports; its On gives the chart `to`, the run's selection.
  // atEnd: shown by the run's end, after the run.
  void ShowProfileReports(const std::vector<kvprofile::ProfileEvent>& reports, const kvpower::Selection& to,
                          bool atEnd = false);
  void ShowProfileEnd(const ProfileEnd& end);

  // ---- Battery simulation (RavomaticSimulation.cpp) ----
  struct SimulationUpload;
  struct SimulationUploaded;
  void ConnectSimulationOperations();
  // The simulation switch On sends first: not asked for unless the Source
  // mode and the group ask for it; nothing when it refuses (logged).
  std::optional<kvcontrol::SimulationSwitch> ReadSimulationSwitch(const kvpower::Selection& to);
  void ShowSimulationSwitch(const kvcontrol::SimulationSwitch& s, const kvcontrol::ChannelAnswer& a);
  std::optional<SimulationUpload> ReadSimulationUpload();
  void ShowSimulationUpload(const SimulationUploaded& u);

  // ---- Screen capture (RavomaticCapture.cpp) ----
  // Where the picture comes from (its name comes with the rack's answer).
  kvcapture::FetchRequest FtpRequest() const;
  void ShowCapture(const kvcapture::CaptureOutcome& o);

  // ---- System page (RavomaticSystem.cpp) ----
  void ShowDiscoveredRacks(int count, const std::vector<BatNetInfo>& racks);
  void ShowCalibration(int count, const std::vector<PowerCardCalibrationInfo>& records);

  Ui::BatteryWidget ui;
  QWidget* m_slotWidgets[kvrack::kSlots] = {};
  uint8_t m_cardTypes[kvrack::kSlots] = {};
  // The rack view shows the rack of this connection: its versions were read
  // (or could not be, and every slot shows empty).
  bool m_viewReady = false;
  // The screen capture: the picture's name, the error text of its transfer,
  // and the flag that cuts a transfer short when the page goes.
  QString m_pictureName;
  QString m_ftpError;
  std::shared_ptr<std::atomic<bool>> m_captureCancel = std::make_shared<std::atomic<bool>>(false);
  QList<QLabel*> m_typeLabels;
  QScrollArea* m_cardPages = nullptr;  // the card pages' scroll area
  Chart* m_chart = nullptr;
  QPointer<Chart> m_retiredChart;  // the earlier connection's, until its deletion comes
  // The current profile's run (cancelling one that ended does nothing).
  kvpage::OperationQueue::Ticket m_profileRun = 0;
  // Shared with the current profile's run: set while it sends one step.
  std::shared_ptr<std::atomic<uint8_t>> m_profileStep = std::make_shared<std::atomic<uint8_t>>(0);
  CPulseView* m_pulseView = nullptr;

  kvpage::PageEnvironment m_env;
  QPointer<QTcpSocket> m_forceProbe;  // the running forced-disconnect probe

  QIntValidator* m_sinkValidator = nullptr;  // the sink value's, ranged per sink mode

  QStringList m_resisFiles;  // the table files last chosen for upload

  kvpage::PageLog m_log{[this](const QString& line) { emit Signal_SetTextLog(line); }};
  // The rack's connection (its handle: 0 while not connected).
  kvpage::RackLink m_link{kvpage::RackLink::WhenPageGoes::kClose, 1, &Ravomatic::CloseRack};

  // Rack work off the window, last: it goes first, so nothing of it reaches
  // a page half gone. The operations a person starts, in the order started
  // (the connect, the card-status refreshes, the calibration read among
  // them); the two polls' rounds; the digital read-back, which waits for
  // the cards' second of measuring (a second read meanwhile would open the
  // switch again under the first); the file uploads, one round trip per
  // packet; the discovery, which listens for seconds; the screen capture
  // with its FTP transfer; the current profile's run and end.
  kvpage::PageOperations m_ops{this, &Ravomatic::CloseRack};
  kvpage::PageJobs m_polls;
  kvpage::PageOperations m_readBack{this};
  kvpage::PageOperations m_uploads{this};
  kvpage::PageOperations m_discovery{this};
  kvpage::PageOperations m_capture{this};
  kvpage::PageOperations m_profileOps{this};

  // The monitor timer and the total-voltage query timer: the polls, each its
  // timer and one round at a time on m_polls (declared after it: a poll
  // goes before its runner).
  kvpage::Poll m_monitorPoll{this, m_polls.Runner(), [this] { return ReadMonitorTick(); }, &Ravomatic::ReadMonitorRound,
                             [this](const kvrack::MonitorSample& m) { ShowMonitorInfo(m); }};
  kvpage::Poll m_totalVolPoll{this, m_polls.Runner(), [this] { return ReadTotalVolTick(); },
                              &Ravomatic::ReadTotalVolRound,
                              [this](const std::vector<TotalVolReading>& r) { ShowTotalVolInfo(r); }};
};

// Gives edit a validator of digits only (parented to the edit); null does nothing.
void SetDigitsOnlyValidator(QLineEdit* edit);
