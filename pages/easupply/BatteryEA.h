#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <kvdevice.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
  int rc = 0;  // kCardListFailed
  std::array<std::array<std::uint8_t, kvrack::kSlots>, dual::kRacks> cardTypes{};  // kCards; 0 where none came
};

// A click that may be linked (the balance side's and the supply's on, off,
// and Source voltage), from the click to its end.
struct LinkableClick {
  kvpage::OperationQueue::Ticket ticket = 0;
  SupplyLink::Session supply = 0;  // the supply's session at the click
  std::optional<bool> linkedAtTurn;  // its turn came: whether it was linked then
};

// On or off, from the balance side or the supply's, as its turn found it:
// plain (the racks' channels or the supply's output), or linked.
struct SwitchOrder {
  bool on = true;
  std::optional<dual::SwitchRequest> racks;
  std::optional<dual::SupplyOrders> supply;
  std::shared_ptr<dual::LinkedRun> linked;
};
struct SwitchDone {
  std::optional<dual::SwitchResult> racks;
  dual::SupplySent supplySent = dual::SupplySent::kNotSent;
  std::shared_ptr<dual::LinkedRun> linked;
};

// Linked, the supply's voltage follows the sum of the series channels.
struct SupplyFollows {
  bool active = false;  // linked
  int everyMv = -1;     // every channel's voltage becomes this; -1: only oneKey's
  QString oneKey;       // the channel number's text
  int oneMv = 0;
  double total = 0.0;  // the supply's voltage, in V
  QString value;       // that voltage as it goes out and shows
};
// A Source voltage, from the balance side or the supply's, as its turn
// found it: the racks' channels (linked: the supply follows), or the
// supply's voltage alone.
struct SourceOrder {
  std::optional<dual::SourceRequest> racks;
  SupplyFollows follows;
  std::optional<dual::SupplyOrders> supply;  // the supply's own voltage
  QString shown;                             // as the read-out shows it
};
struct SourceDone {
  std::optional<dual::SourceResult> racks;
  SupplyFollows follows;
  dual::SupplySent supplySent = dual::SupplySent::kNotSent;
  QString shown;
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
  std::vector<SupplyLink::Answer> answers;  // fewer than keys when let go between two
};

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
// own queue (supplyOps), so that a silent supply keeps no rack waiting. The
// monitoring poll and the supply's timed query are polls on those runners,
// not operations. 断开 and the supply's 断开 act at once; every request
// that drives the supply carries the session it was read for, so nothing
// reaches a supply the page has let go.
//
// The files: BatteryEA.cpp the frame (construction, the choice of racks,
// connecting and disconnecting, the rack view built from the card types, the
// log); BatteryEAPower.cpp the power and balance cards (configuring,
// enabling, switching, their states, the monitoring poll, the racks'
// warning state); BatteryEAResistance.cpp the resistance cards;
// BatteryEASupply.cpp the supply and the clicks that may be linked. The
// racks' work of these operations, and the linked run, are core/RackWork.h;
// the supply's commands core/SupplyWork.h, over core/SupplyLink.h, which
// both job threads share.
//
// A dialog that also lives inside kvtool-page's window: there Esc must not
// hide it.
class BatteryEA : public EmbeddedDialog {
  Q_OBJECT
 public:
  // The address file is "ini.data" in the working directory unless given.
  explicit BatteryEA(QWidget* parent = nullptr, const QString& addressFile = QStringLiteral("ini.data"));
  // Closes both racks' connections (a rack call under way ends at once) and
  // returns; the supply is released off the window.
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
  using SwitchOrder = dualpage::SwitchOrder;
  using SwitchDone = dualpage::SwitchDone;
  using SupplyFollows = dualpage::SupplyFollows;
  using SourceOrder = dualpage::SourceOrder;
  using SourceDone = dualpage::SourceDone;
  using SupplyQuery = dualpage::SupplyQuery;
  using SupplyReadings = dualpage::SupplyReadings;

  // --- frame (BatteryEA.cpp) ---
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
  // Slot_BalanceConfig's order, plain or linked (the supply follows);
  // nothing when refused or, linked, when nothing is chosen in series.
  std::optional<SourceOrder> ReadBalanceConfig(bool linked, const dual::SupplyOrders& supply);
  void ShowSourceDone(const SourceDone& d);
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
  // The readings of these keys of scpiQueryTable, asked of the supply as it
  // stands; nothing while it is not connected.
  std::optional<SupplyQuery> ReadSupplyQuery(const QStringList& keys) const;
  // One reading asked alone (Slot_QueryVolt, Slot_QueryCurr, Slot_QueryPower).
  void StartReading(const QString& key);
  // Each reading in the read-out, "--" where none came.
  void ShowReadings(const SupplyReadings& r);
  void ShowSupplyMissing();  // "--" for all three readings
  // Slot_ConfigEAVolt's order: linked, the series channels' share first
  // (the supply follows); else the supply's voltage alone.
  std::optional<SourceOrder> ReadSupplyVoltage(bool linked, const dual::SupplyOrders& supply);

  // The clicks that may be linked: Slot_BalanceOn, Slot_BalanceOff,
  // Slot_BalanceConfig, Slot_OnEA, Slot_OffEA, Slot_ConfigEAVolt. Each waits
  // for its turn on the racks' queue, where a linked one keeps its place
  // among the racks' operations. What a click takes out of use (held) is
  // taken at the click; what it does, when its turn comes. A disconnect of
  // one side ends that side's part of a click only:
  //   - the supply's own click that its turn finds not linked goes to the
  //     supply's queue then, so that it waits behind no rack;
  //   - one the racks' disconnect finds waiting goes to the supply as a
  //     click that is not linked; linked, the log says the racks' half was
  //     not sent (so does a balance-side linked switch, whose supply's half
  //     goes to the supply the same way);
  //   - a linked click whose turn finds the supply let go since it was
  //     clicked does the racks' half, and the log says the supply's was not
  //     sent;
  //   - a linked switch under way is a LinkedRun, whose record says which
  //     half went out (LetGoLinked).
  enum class Side { kBalance, kSupply };
  struct LinkableKind {
    Side side = Side::kBalance;
    bool run = false;          // a linked switch
    const char* what = "";     // the click in a log line: "ON", "OFF", "输出电压", "配置"
  };
  // read(linked, supply) gives the click's request, linked or not, when its
  // turn comes; supplyHalf(supply), where there is one, the request of its
  // supply's half alone (the supply's own click not linked, a switch's
  // output on or off); work, show and step as an operation takes them.
  template <class Read, class SupplyHalf, class Work, class Show, class... Step>
  void StartLinkable(QObject* from, const QList<QWidget*>& held, LinkableKind kind, Read read, SupplyHalf supplyHalf,
                     Work work, Show show, Step... step);
  // What a linked run holds: everything but the disconnect buttons and the
  // supply's queries, and the clicked button.
  QList<QWidget*> LinkedHeld(QObject* from) const;
  // What the supply's half of a run holds once the racks were let go: the
  // supply's set points, output buttons, connect and the linked settings.
  QList<QWidget*> LinkedSupplyHeld() const;
  // The log lines of a click's half that a disconnect ended unsent: the
  // supply's ("“EA电源ON”未发送: EA电源已断开"), the racks' of a linked click
  // ("“电池模拟器ON”未发送: 连接已断开").
  void LogNotSent(const LinkableKind& kind);
  void LogRacksHalfNotSent(const LinkableKind& kind);
  // The one stop of linked work, for both 断开 buttons: that side of every
  // linked run not over yet is let go. Its halves still to come are not sent
  // (the log says so); the other side's go out as planned. When the racks
  // go, what is left of a run goes on on the supply's queue.
  void LetGoLinked(dual::LinkSide side);
  void StartSupplyHalf(const std::shared_ptr<dual::LinkedRun>& run);
  void StartSwitch(QObject* from, bool on, Side side);
  void StartSource(QObject* from, Side side);
  std::optional<SwitchOrder> ReadSwitch(bool on, Side side, bool linked, const dual::SupplyOrders& supply);
  void ShowSwitchDone(bool on, const SwitchDone& d);
  // What of a run ended (or was taken back) since the last look.
  void ShowLinked(dual::LinkedRun& run);
  void ShowLinkedOutcome(bool on, const dual::LinkedOutcome& o);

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
  // The linked runs not over yet, for LetGoLinked.
  std::vector<std::shared_ptr<dual::LinkedRun>> linkedRuns;
  kvpage::PageLog pageLog{[this](const QString& line) { AppendLog(line); }};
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
  // exchanges; it runs whether the supply is connected or not.
  kvpage::Poll eaTimer{this, supplyOps.Runner(),
                       [this] { return ReadSupplyQuery({QStringLiteral("VOLT"), QStringLiteral("CURR"), QStringLiteral("POW")}); },
                       [](const SupplyQuery& q, kvpage::Job& job) {
                         return SupplyReadings{q.keys, dual::QuerySupply(q.to, q.queries, job)};
                       },
                       [this](const SupplyReadings& r) { ShowReadings(r); }};
};
