#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <kvdevice.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BELabelEA.h"
#include "LoadIPSetting.h"
#include "pages/common/NumberField.h"
#include "pages/common/PageLog.h"
#include "pages/common/PageOperations.h"
#include "pages/common/PagePoll.h"
#include "pages/common/core/PowerRequests.h"
#include "pages/common/core/RackLink.h"
#include "pages/easupply/core/DualChannels.h"
#include "pages/easupply/core/LinkedRun.h"
#include "pages/easupply/core/LinkedRunner.h"
#include "pages/easupply/core/RackWork.h"
#include "pages/easupply/core/SupplyLink.h"
#include "ui_BatteryEA.h"
#include "widgets/EmbeddedDialog.h"

class BELabel;
class BELabelResis;
class QCheckBox;
class QCloseEvent;
class QDoubleSpinBox;

namespace dualpage {

// A connect's steps, in the order they come.
struct ConnectStep {
  enum class What { kOpened, kCardListFailed, kCards };
  What what = What::kOpened;
  int rack = 0;
  unsigned int handle = 0;  // kOpened: 0 when the connect failed
  kvpage::NumberProblem portProblem = kvpage::NumberProblem::kNone;  // kOpened: why it was not tried
  bool addressEmpty = false;  // kOpened: not tried either
  int rc = 0;  // kCardListFailed
  std::array<std::array<std::uint8_t, kvrack::kSlots>, dual::kRacks> cardTypes{};  // kCards; 0 where none came
};

// On or off from the balance side, not linked: the racks' channels. (The
// supply's own, not linked, is a run of its one half.)
struct SwitchOrder {
  bool on = true;
  dual::SwitchRequest racks;
};
struct SwitchDone {
  dual::SwitchResult racks;
};

// A Source voltage, not linked: the racks' channels, or the supply's
// voltage alone.
struct SourceOrder {
  std::optional<dual::SourceRequest> racks;
  std::optional<dual::SupplyOrders> supply;  // the supply's own voltage
  QString shown;                             // as the read-out shows it
};
struct SourceDone {
  std::optional<dual::SourceResult> racks;
  dual::SupplySent supplySent = dual::SupplySent::kNotConnected;
  QString shown;
};

// Linked, the supply's voltage follows the sum of the series channels.
struct SupplyFollows {
  int everyMv = -1;  // every channel's voltage becomes this; -1: only oneKey's
  QString oneKey;    // the channel number's text
  int oneMv = 0;
  double total = 0.0;  // the supply's voltage, in V
  QString value;       // that voltage as it goes out and shows
};

// A linked click as its turn read it: the run, and what its show needs.
struct LinkedPlan {
  dual::LinkedRequest request;
  SupplyFollows follows;  // a Source voltage
};

// What a click that may be linked holds, by side: the racks' controls, the
// supply's, and the linked settings. A click not linked holds its button
// alone, on its side.
struct ClickHolds {
  kvpage::OperationQueue::Hold racks, supply, settings;
};

// A click that may be linked (the balance side's and the supply's on, off,
// and Source voltage), from the click to its turn.
struct LinkableClick {
  kvpage::OperationQueue::Ticket ticket = 0;
  // The supply's own voltage, once it waits on the supply's queue.
  kvpage::OperationQueue::Ticket supplyTicket = 0;
  SupplyLink::Session supply = 0;  // the supply's session at the click
  std::optional<bool> linkedAtTurn;  // its turn came: whether it was linked then
  // What it holds while it waits for its turn (the racks' queue owns it).
  std::weak_ptr<ClickHolds> holds;
  QPointer<QAbstractButton> button;  // the button clicked, if any
};

// A run as the page follows it, from its turn to its end: what it holds (a
// side's controls until that side is let go, the linked settings until it is
// over) and what its show needs. Its outcomes come to the page by value, in
// the queued calls that show them; the page reads nothing back.
struct PageRun {
  std::shared_ptr<dual::LinkedRun> run;
  const char* what = "";  // the click in a log line: "ON", "OFF", "输出电压", "配置"
  SupplyFollows follows;
  ClickHolds holds;
};

// Readings of the supply (its timed query's round, or one asked alone): the
// keys of scpiQueryTable, in the order asked, and their answers.
struct SupplyQuery {
  dual::SupplyOrders to;
  QStringList keys;
  std::vector<std::string> queries;
};
struct SupplyReadings {
  QStringList keys;
  dual::SupplyAnswers answers;  // fewer than keys when let go between two, or when the connection broke
  SupplyLink::Session session = 0;  // the connection asked
};
// The work of either: the queries asked in order.
SupplyReadings AskSupply(const SupplyQuery& q, kvpage::Job& job);

}  // namespace dualpage

// The dual-simulator page: two battery-simulator racks beside a laboratory
// supply driven by SCPI lines, with linked switching of the supply and the
// racks' series channels. It reports through Signal_SetTextLog.
//
// Every button a person presses starts one operation (pages/common/
// PageOperations.h): the page reads its form when the operation's turn
// comes, the library calls (or the supply's exchanges) run in order on a
// job thread as plain functions of what it read, and the page shows what
// came back, on its own thread, which alone touches the widgets. The racks'
// operations (racksOps) run one at a time in the order started: the
// connect, and every click that may be linked (on, off and the Source
// voltage of either side), which decides when its turn comes whether it is.
// The supply's own buttons (connect, 断开, its other set points) have their
// own queue (supplyOps), so that a silent supply keeps no rack waiting. A
// linked click becomes, at its turn, a linked run (core/LinkedRun.h), which
// a runner of its own carries start to end in the order the runs came
// (linkedRunner): neither 断开 forgets it, each ends its own side's halves.
// The monitoring poll and the supply's timed query are polls on the racks'
// and the supply's runners, not operations. 断开 and the supply's 断开 act at
// once; every request that drives the supply carries the session it was
// read for, so nothing reaches a supply the page has let go.
//
// The files: BatteryEA.cpp the frame (construction, the choice of racks,
// connecting and disconnecting, the rack view built from the card types, the
// log); BatteryEAPower.cpp the power and balance cards (configuring,
// enabling, switching, their states, the monitoring poll, the racks'
// warning state); BatteryEAResistance.cpp the resistance cards;
// BatteryEASupply.cpp the supply and the clicks that may be linked. The
// racks' work of these operations is core/RackWork.h, the linked run
// core/LinkedRun.h and its runner core/LinkedRunner.h; the supply's commands
// core/SupplyWork.h, over core/SupplyLink.h, which the job threads share.
//
// A dialog that also lives inside kvtool-page's window: there Esc must not
// hide it.
class BatteryEA : public EmbeddedDialog {
  Q_OBJECT
 public:
  // The address file is "ini.data" in the working directory unless given.
  explicit BatteryEA(QWidget* parent = nullptr, const QString& addressFile = QStringLiteral("ini.data"));
  // The page goes (PageGoes), then closes both racks' connections (a rack
  // call under way ends at once) and returns; the supply is released off
  // the window. A pressed OFF goes on to its end after the window (the
  // program's end waits for it); what an ON still had to switch on is not
  // sent.
  ~BatteryEA() override;

 signals:
  void Signal_SetTextLog(QString sLog);

 public slots:
  void Slot_ResisChannelSelectAll(bool nbool);
  void Slot_ChangeResisMode(int index);
  void Slot_ConnectToServer();
  void Slot_DisConnect();
  void Slot_StartQuery();
  void Slot_CloseQuery();
  void Slot_QueryMonitorInfo();
  void Slot_BalanceConfig();
  void Slot_BalanceEnable();
  void Slot_BalanceDisable();
  void Slot_BalanceOn();
  void Slot_BalanceOff();
  void Slot_ResisConfig();
  void Slot_ExitWarning();
  void Slot_SelectBat1(bool b);
  void Slot_SelectBat2(bool b);

 private slots:
  void Slot_ConnectEA();
  void Slot_DisConnectEA();
  void Slot_ConfigEAVolt();
  void Slot_ConfigEAVoltPro();
  void Slot_ConfigEACurr();
  void Slot_ConfigEAPower();
  void Slot_OnEA();
  void Slot_OffEA();
  void Slot_Query();
  void Slot_QueryVolt();
  void Slot_QueryCurr();
  void Slot_QueryPower();
  void Slot_StartTimer();
  void Slot_Connected();

 public slots:
  void Slot_tNumberChanged(QString text);
  void Slot_tChecked(bool b);
  void Slot_tConfigChecked(bool b);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class BatteryEATestPeer;
  using ConnectStep = dualpage::ConnectStep;
  using LinkableClick = dualpage::LinkableClick;
  using ClickHolds = dualpage::ClickHolds;
  using LinkedPlan = dualpage::LinkedPlan;
  using PageRun = dualpage::PageRun;
  using SwitchOrder = dualpage::SwitchOrder;
  using SwitchDone = dualpage::SwitchDone;
  using SupplyFollows = dualpage::SupplyFollows;
  using SourceOrder = dualpage::SourceOrder;
  using SourceDone = dualpage::SourceDone;
  using SupplyQuery = dualpage::SupplyQuery;
  using SupplyReadings = dualpage::SupplyReadings;

  // --- frame (BatteryEA.cpp) ---
  // The one way the page goes, however it goes: its dialog's close, its
  // window's ✕, the program's quit or a signal (those destroy it). Every
  // pressed OFF still waiting for its turn goes out all the same (linked, as
  // a run; the supply's own, as its one half), anything else still waiting
  // is not sent and said so; the runs are told the window went; the polls
  // stop. say: the lines of what it ended (in turn while the page stays; at
  // once from its destructor, after which no queued line would come).
  void PageGoes(const kvpage::PageLog& say);
  // A line about a click that a disconnect or the page's going ended: after
  // what ended before it (the runs' outcomes are on their way as queued
  // calls), so the log keeps the order of the clicks.
  void SayInTurn(const QString& line);
  void InitMembers();
  void InitUiState();
  void ConnectSignals();
  void LoadAddresses();
  // One line into the page's log; every line goes through it.
  void AppendLog(const QString& text);
  // The text of a library result code in a context (nothing when the pair
  // has none).
  void ShowApiError(int code, int kind);
  // The controls that work only while a rack is connected (the poll's stop
  // button follows the poll).
  QList<QWidget*> RackControls() const;
  // The connect's first step, at the click: from here on no card of the
  // racks before shows. (The connect's work keeps each rack's address and
  // port in the address file as the fields read, before it connects.)
  void BeginConnect();
  // A connect's steps as they come: each rack's connection, each rack whose
  // card list could not be read, the rack view.
  void ShowConnectStep(const ConnectStep& step);
  // The rack view without cards: no panel, no channel, no resistance card.
  void ClearSlotWidgets();
  // The rack view from the card types of each rack (0 where none came).
  void RebuildSlotWidgets(const std::array<std::array<std::uint8_t, kvrack::kSlots>, dual::kRacks>& cardTypes);
  // The read-out at grid position g (0..15): simulator 1 slot g + 1, or
  // simulator 2 slot g - 7; null when there is none or it is not of that kind.
  BELabel* PowerPanel(int g) const;
  BELabelResis* ResisPanel(int g) const;
  // socketBat1 or socketBat2.
  kvpage::RackLink& RackLinkOf(int rack) { return rack == 0 ? socketBat1 : socketBat2; }
  kvpage::LinkHandle Handle(int rack) const { return (rack == 0 ? socketBat1 : socketBat2).Handle(); }
  bool Selected(int rack) const { return rack == 0 ? bat1Selected : bat2Selected; }
  // A rack is read (rack view, states, monitoring) when it is selected and
  // connected: a rack whose connect failed is not asked (its reads would
  // only fail). Power operations ask every selected rack with chosen
  // channels.
  bool Taking(int rack) const { return Selected(rack) && Handle(rack) != 0; }
  // The power cards' status read after an operation: the racks taking part.
  dual::RacksRead PowerStatusRead() const;
  // The resistance cards' status read: the racks that hold one (none while
  // the view has none).
  dual::RacksRead ResisStatusRead() const;

  // --- power and balance cards (BatteryEAPower.cpp) ---
  static constexpr int kAllChoice = -100;  // item data of "ALL" in comboBox
  // The channel choice of comboBox; nothing (after the refusal) when it
  // names no channel.
  std::optional<dual::Choice> ChannelChoice() const;
  dual::PowerSlots PowerSlotsNow() const;
  std::uint8_t PowerSlotMask(int rack, const dual::Choice& choice) const;
  std::uint8_t PowerChannelMask(const dual::Choice& choice) const;
  std::uint16_t LinkedChannelMask(int rack, const dual::Choice& choice, bool all) const;
  dual::RackMasks NormalMasks(const dual::Choice& choice) const;
  dual::RackMasks LinkedMasks(const dual::Choice& choice, bool all) const;
  kvpower::SourceSettings SourceFromForm(int outputMv) const;
  // The 配置 form: the channel choice and its voltage in mV; nothing when
  // refused (said).
  std::optional<std::pair<dual::Choice, int>> BalanceConfigForm();
  // Slot_BalanceConfig's order, not linked: the chosen channels; nothing
  // when refused.
  std::optional<SourceOrder> ReadBalanceConfig();
  // Linked: the series channels chosen, the supply following their sum;
  // nothing when refused or when nothing chosen is in series.
  std::optional<LinkedPlan> ReadLinkedBalanceConfig(const dual::SupplyOrders& supply);
  // The lines of the racks' answers to a Source setting.
  QStringList SourceLines(const dual::SourceResult& r) const;
  void ShowSourceDone(const SourceDone& d);
  // What the channels took, kept for the next single-channel setting.
  void KeepChannelVoltages(const dualpage::SupplyFollows& f);
  void StartEnable(bool enable);  // Slot_BalanceEnable and Slot_BalanceDisable
  // Slot_BalanceOn's and Slot_BalanceOff's plain order: the chosen channels.
  std::optional<dual::SwitchRequest> ReadBalanceSwitch(bool on);
  // The lines of each rack's answer to a switch; only the failures when
  // failuresOnly (a linked switch that went as asked stays quiet).
  QStringList SwitchLines(bool on, const std::vector<dual::RackAnswer>& answers, bool failuresOnly) const;
  void ShowPowerStatus(const dual::PowerStatusAnswer& s);
  // The monitoring poll's round: the racks taking part.
  std::optional<dual::RacksRead> MonitorRead() const;
  void ShowMonitoring(const dual::Monitoring& m);

  // --- resistance cards (BatteryEAResistance.cpp) ---
  QList<int> SelectedResisSlots() const;  // grid positions 0..15, one at most
  QList<int> SelectedResisChannels() const;
  QList<int> ResisRacks() const;  // racks that hold resistance cards
  QString ResisConfigRefusal() const;
  QByteArray ResisTableName() const;
  void ShowResisStatus(const dual::ResistanceStatusAnswer& s);
  void ShowResisFileList(const std::vector<dual::TableNames>& tables);
  void ShowResisFiles();  // the table names of the chosen card's rack

  // --- supply and linked switching (BatteryEASupply.cpp) ---
  void InitEA();
  void InitT();
  // The supply as a click's request carries it, for that session: the link
  // and the lines of its output and voltage, in the operation (source or
  // sink) the form shows now.
  dual::SupplyOrders SupplyNow(SupplyLink::Session session) const;
  // The supply is let go at once (its 断开, a new 连接): nothing read for it
  // before goes out any more, and the linked run that drives it ends.
  // Returns the session let go.
  SupplyLink::Session LetGoSupply();
  // A set point from its box, in source operation by sourceKey's command,
  // in sink operation by sinkKey's; reading: where the read-out shows it
  // once it went out (none: nowhere).
  void StartSetPoint(QObject* from, const QDoubleSpinBox* box, const char* sourceKey, const char* sinkKey,
                     void (BELabelEA::*reading)(const QString&));
  void ShowSetPoint(const QString& caption, void (BELabelEA::*reading)(const QString&), dual::SupplySent sent,
                    const QString& shown);
  // The readings of these keys of scpiQueryTable, asked of the supply as it
  // stands; nothing while it is not connected.
  std::optional<SupplyQuery> ReadSupplyQuery(const QStringList& keys) const;
  // One reading asked alone (Slot_QueryVolt, Slot_QueryCurr, Slot_QueryPower).
  void StartReading(const QString& key);
  // Each reading in the read-out, "--" where none came.
  void ShowReadings(const SupplyReadings& r);
  void ShowSupplyMissing();  // "--" for all three readings
  // Slot_ConfigEAVolt's order, not linked: the supply's voltage alone.
  std::optional<SourceOrder> ReadSupplyVoltage(const dual::SupplyOrders& supply);
  // Linked: the series channels' share first, the supply following.
  std::optional<LinkedPlan> ReadLinkedSupplyVoltage(const dual::SupplyOrders& supply);
  // A supply's line that did not go out, said for the click of that
  // caption: not connected, the connection found ended, or let go.
  void LogSupplyNotSent(const QString& caption, dual::SupplySent sent);
  // No rack the run drives has a connection any more (their 断开): known
  // gone when the run is read.
  bool RacksKnownGone(const dual::RackMasks& masks) const;

  // The clicks that may be linked: Slot_BalanceOn, Slot_BalanceOff,
  // Slot_BalanceConfig, Slot_OnEA, Slot_OffEA, Slot_ConfigEAVolt. Each waits
  // for its turn on the racks' queue, where it keeps its place among the
  // racks' operations. What a click takes out of use is taken at the click;
  // what it does, when its turn comes:
  //   - linked, it becomes a linked run (a PageRun), which linkedRunner
  //     carries after the runs before it; a supply let go since the click
  //     gets nothing of it, and the log says so;
  //   - not linked, the supply's own ON or OFF becomes a run of its one
  //     half, and its voltage goes to the supply's queue, so that neither
  //     waits behind a rack; the balance side's is a racks' call.
  // A disconnect of one side ends that side's part of a click only: one the
  // racks' disconnect finds waiting for its turn, linked, becomes a run
  // whose racks' half is said unsent; the supply's own, not linked, goes on
  // as above; the balance side's is said unsent.
  enum class Side { kBalance, kSupply };
  struct LinkableKind {
    Side side = Side::kBalance;
    bool run = false;       // a switch: on or off
    bool on = false;        // run: switching on
    const char* what = "";  // the click in a log line: "ON", "OFF", "输出电压", "配置"
  };
  // readPlain(supply) gives the click's request when its turn finds it not
  // linked (the balance side's); supplyHalf(supply), where there is one,
  // the request of the supply's own click not linked; work, show and step
  // as an operation takes them.
  template <class ReadPlain, class SupplyHalf, class Work, class Show, class... Step>
  void StartLinkable(QObject* from, LinkableKind kind, ReadPlain readPlain, SupplyHalf supplyHalf, Work work,
                     Show show, Step... step);
  // What a click holds: linked, each side's controls and the linked
  // settings (what a linked run holds: everything but the disconnect
  // buttons and the supply's queries); else its button, on its side.
  std::shared_ptr<ClickHolds> HoldClick(QAbstractButton* from, Side side, bool linkedNow);
  // What a linked run holds that h does not hold yet.
  void HoldLinked(ClickHolds& h);
  QList<QWidget*> RacksSideHeld() const;   // until the racks are let go
  QList<QWidget*> SupplySideHeld() const;  // until the supply is let go
  // The linked run of a click at its turn (or when the racks' disconnect
  // found it waiting: racksGone; or, a pressed OFF, as the window goes:
  // going), handed to linkedRunner.
  std::optional<LinkedPlan> ReadLinked(const LinkableKind& kind, const dual::SupplyOrders& supply);
  void CarryLinked(const LinkableClick& click, const LinkableKind& kind, bool racksGone, bool going = false);
  // The supply's own ON or OFF, not linked: a run of its one half, in its
  // place among the runs.
  void CarryOwn(const LinkableClick& click, const LinkableKind& kind);
  // Follows r from now on and hands it to linkedRunner; a side known gone
  // (the racks' 断开 found it waiting: racksGone; no rack connection left;
  // the supply let go since session, or not connected) is let go first, in
  // the order of its plan.
  void StartRun(const std::shared_ptr<PageRun>& r, SupplyLink::Session session, bool racksGone);
  void EndWaiting(const LinkableClick& click);
  // The log lines of a click's half that a disconnect ended unsent: the
  // supply's ("“EA电源ON”未发送: EA电源已断开"), the racks' of a linked click
  // ("“电池模拟器ON”未发送: 连接已断开"), and one the window's close ended.
  void LogNotSent(const LinkableKind& kind);
  void LogHalfNotSent(const char* device, const char* what, dual::EndedBy by);
  // The one stop of linked work, for both 断开 buttons: that side of every
  // linked run not over yet is let go. Its halves still to come are not sent
  // (the log says so) and its controls come back; the other side's go out
  // as planned.
  void LetGoLinked(dual::LinkSide side);
  void StartSwitch(QObject* from, bool on, Side side);
  void StartSource(QObject* from, Side side);
  std::optional<SwitchOrder> ReadSwitch(bool on);
  std::optional<LinkedPlan> ReadLinkedSwitch(bool on, Side side, const dual::SupplyOrders& supply);
  void ShowSwitchDone(bool on, const SwitchDone& d);
  // One half of r that ended, as the runner sent it.
  void ShowLinkedOutcome(const PageRun& r, const dual::LinkedOutcome& o);
  // Nothing more of r will be done: its controls come back (each its own
  // state) and it is done with.
  void RunOver(const std::shared_ptr<PageRun>& r);

  // Members in the order of the page's design; then what working off the
  // window adds.
  Ui::BatteryEA ui;
  QList<QCheckBox*> resisChannelBoxes;
  // The two racks' connections; the page's going closes them.
  kvpage::RackLink socketBat1{kvpage::RackLink::WhenPageGoes::kClose};
  kvpage::RackLink socketBat2{kvpage::RackLink::WhenPageGoes::kClose};
  QList<QWidget*> slotWidgets;  // 16 positions; null where a slot shows nothing
  bool bat1Selected = true;
  bool bat2Selected = true;
  int resisCardNo = -1;
  QList<int> powerSlots1;
  QList<int> powerSlots2;
  LoadIPSetting ipSetting;
  QMap<QString, QString> scpiQueryTable;
  QMap<QString, QString> scpiSetTable;
  BELabelEA* eaLabel = nullptr;
  // Shared with the supply work under way, which may outlive the page.
  std::shared_ptr<SupplyLink> eaClient;
  int seriesCount = 0;
  bool linked = false;
  double totalVoltage = 0.0;
  QMap<QString, int> channelVoltages;
  bool monitorFailing = false;  // the monitoring failure is logged once per outage
  std::array<QList<QByteArray>, dual::kRacks> resisFiles;  // raw 20-byte names per rack
  // The runs not over yet, in the order they came.
  std::vector<std::shared_ptr<PageRun>> linkedRuns;
  // The clicks that may be linked still waiting for their turn, in the
  // order clicked: the page's going ends them (PageGoes). EndWaiting: a
  // click's turn came, or a disconnect ended its wait.
  std::vector<std::pair<std::weak_ptr<LinkableClick>, LinkableKind>> waitingClicks;
  kvpage::PageLog pageLog{[this](const QString& line) { AppendLog(line); }};
  // The lines of clicks a disconnect or the going ended (SayInTurn).
  kvpage::PageLog laterLog{[this](const QString& line) { SayInTurn(line); }};
  // Carries the linked runs; what ended of one comes back as a queued call.
  dual::LinkedRunner linkedRunner{
      [this](dual::LinkedRunner::Call call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); }};
  // They go first, so nothing comes back to a page half gone.
  kvpage::PageOperations supplyOps{this};
  kvpage::PageOperations racksOps{this, &CloseSocket};
  // The polls, after the runners they send on (which outlive them). The
  // monitoring poll (Slot_StartQuery, Slot_CloseQuery) is on the racks'
  // runner, so that it keeps its place among their calls; a disconnect
  // stops and forgets it.
  kvpage::Poll queryTimer{this, racksOps.Runner(), [this] { return MonitorRead(); }, &dual::ReadMonitoring,
                          [this](const dual::Monitoring& m) { ShowMonitoring(m); }};
  // The supply's timed query (Slot_StartTimer; eaTimerRunning is whether it
  // ticks, eaTimer.IsActive()), on the supply's runner, in order with its
  // exchanges: the supply's clicks made during a round go out between its
  // queries. It runs whether the supply is connected or not.
  kvpage::Poll eaTimer{this, supplyOps.Runner(),
                       [this] { return ReadSupplyQuery({QStringLiteral("VOLT"), QStringLiteral("CURR"), QStringLiteral("POW")}); },
                       &dualpage::AskSupply, [this](const SupplyReadings& r) { ShowReadings(r); }};
  // The connection whose unanswered query the log said: once per connection.
  SupplyLink::Session unansweredSaid = 0;
  // The supply's last 断开 on its queue: the page's going lets it go on.
  kvpage::OperationQueue::Ticket eaFarewell = 0;
};
