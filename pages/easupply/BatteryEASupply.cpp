// The dual-simulator page's laboratory supply: connecting under remote
// lock, set points in source or sink operation, output on and off, the timed
// read-back; and the clicks that may be linked, on the racks' queue, with the
// one stop of the linked work.
#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QSpinBox>

#include <algorithm>
#include <type_traits>

#include "BatteryEA.h"
#include "pages/common/NumberField.h"
#include "pages/easupply/core/SupplyLink.h"

namespace {

// Set values go out in the shortest form with at most six digits: 12.5,
// 30, 0.125, 2.5e+06.
QString ValueText(double v) { return QString::number(v, 'g', 6); }

std::string Std(const QString& s) { return s.toStdString(); }

// A set point to the supply, and what the read-out shows once it went out.
struct SupplyCommand {
  dual::SupplyOrders to;
  std::string line;
  QString shown;
};
struct SetPointSent {
  dual::SupplySent sent = dual::SupplySent::kNotConnected;
  QString shown;
};

SetPointSent SendCommand(const SupplyCommand& c, kvpage::Job& job) {
  return SetPointSent{dual::SendToSupply(c.to, c.line, job), c.shown};
}

}  // namespace

void BatteryEA::InitEA() {
  scpiQueryTable = {{QStringLiteral("CURR"), QStringLiteral("MEAS:CURR:DC?")},
                    {QStringLiteral("POW"), QStringLiteral("MEAS:POW:DC?")},
                    {QStringLiteral("VOLT"), QStringLiteral("MEAS:VOLT:DC?")}};
  scpiSetTable = {{QStringLiteral("VOLT"), QStringLiteral("VOLT ")},
                  {QStringLiteral("CURR"), QStringLiteral("CURR ")},
                  {QStringLiteral("POW"), QStringLiteral("POW ")},
                  {QStringLiteral("SINK-CURR"), QStringLiteral("SINK:CURR ")},
                  {QStringLiteral("SINK-POW"), QStringLiteral("SINK:POW ")},
                  {QStringLiteral("OUTP"), QStringLiteral("OUTPut ")},
                  {QStringLiteral("INP"), QStringLiteral("INP ")},
                  {QStringLiteral("VOLT-PROT"), QStringLiteral("VOLT:PROT ")},
                  {QStringLiteral("REMOTE"), QStringLiteral("SYST:LOCK ON")},
                  {QStringLiteral("LOCAL"), QStringLiteral("SYST:LOCK OFF")}};
  // The supply is left under local control when the page goes.
  eaClient = std::make_shared<SupplyLink>(Std(scpiSetTable.value(QStringLiteral("LOCAL"))));
  eaLabel = new BELabelEA(Qt::gray);
  ui.gridLayout_info->addWidget(eaLabel, 2, 0, 1, 3);
  // Room the read-outs do not need stays below them, so on a small screen
  // the supply's readings are not pushed out of sight.
  ui.gridLayout_info->setRowStretch(3, 1);
  const struct {
    QPushButton* button;
    void (BatteryEA::*slot)();
  } kButtons[] = {
      {ui.pushButton_eaConnect, &BatteryEA::Slot_ConnectEA},   {ui.pushButton_eaDisconnect, &BatteryEA::Slot_DisConnectEA},
      {ui.pushButton_eaOn, &BatteryEA::Slot_OnEA},             {ui.pushButton_eaOff, &BatteryEA::Slot_OffEA},
      {ui.pushButton_eaVolt, &BatteryEA::Slot_ConfigEAVolt},   {ui.pushButton_eaVoltPro, &BatteryEA::Slot_ConfigEAVoltPro},
      {ui.pushButton_eaCurr, &BatteryEA::Slot_ConfigEACurr},   {ui.pushButton_eaPower, &BatteryEA::Slot_ConfigEAPower},
      {ui.pushButton_eaQuery, &BatteryEA::Slot_StartTimer},
  };
  for (const auto& b : kButtons) connect(b.button, &QPushButton::clicked, this, b.slot);
}

void BatteryEA::InitT() {
  totalVoltage = 0;
  linked = false;
  connect(ui.checkBox_t, &QCheckBox::clicked, this, &BatteryEA::Slot_tChecked);
  connect(ui.comboBox_tNumber, &QComboBox::currentTextChanged, this, &BatteryEA::Slot_tNumberChanged);
}

dual::SupplyOrders BatteryEA::SupplyNow(SupplyLink::Session session) const {
  dual::SupplyOrders s;
  s.link = eaClient;
  s.session = session;
  // Source or sink operation as the form shows it now.
  const QString output = scpiSetTable.value(ui.radioButton_source->isChecked() ? QStringLiteral("OUTP") : QStringLiteral("INP"));
  s.outputOn = Std(output + QStringLiteral("1"));
  s.outputOff = Std(output + QStringLiteral("0"));
  return s;
}

// --- connection -------------------------------------------------------------------------

namespace {

struct SupplyConnect {
  std::shared_ptr<SupplyLink> link;
  SupplyLink::Session session = 0;
  std::string address;
  std::uint16_t port = 0;
  kvpage::NumberProblem portProblem = kvpage::NumberProblem::kNone;  // not tried, for this reason
  std::string remote;
  bool addressEmpty = false;  // not tried either
  // What the address file keeps: the fields as typed, the port as a number
  // (0 when it is none).
  QString addressFile, savedAddress;
  int savedPort = 0;
};

struct SupplyOpened {
  kvpage::NumberProblem portProblem = kvpage::NumberProblem::kNone;
  bool addressEmpty = false;
  bool connected = false;
  SupplyLink::Answer identity;
};

// The connection standing goes first, without farewell; then the new one,
// or none when the address is empty or the port cannot be one.
SupplyOpened OpenSupply(const SupplyConnect& t, kvpage::Job& job) {
  // Kept whatever comes of the attempt, before it (an empty address keeps
  // the one before); here, not on the window: the save waits for the disk.
  LoadIPSetting::SaveIP(t.addressFile, 2, t.savedAddress, t.savedPort);
  SupplyOpened o;
  o.portProblem = t.portProblem;
  o.addressEmpty = t.addressEmpty;
  SupplyLink::Exchange x = t.link->Begin(t.session);
  if (t.addressEmpty || t.portProblem != kvpage::NumberProblem::kNone) {
    x.Disconnect();
    return o;
  }
  o.connected = x.Connect(t.address, t.port);
  if (!o.connected) return o;
  x.Send(t.remote);
  // A disconnect meanwhile: the identity is not asked.
  if (!job.Stale()) o.identity = x.Query("*IDN?");
  return o;
}

struct SupplyFarewell {
  std::shared_ptr<SupplyLink> link;
  SupplyLink::Session session = 0;  // the one let go
  std::string line;
};

}  // namespace

void BatteryEA::Slot_ConnectEA() {
  // Connecting again connects anew: the connection standing is let go
  // first, whatever the new port.
  LetGoSupply();
  supplyOps.Start(
      sender(),
      [this, session = eaClient->Current()] {
        SupplyConnect t{eaClient, session, Std(ui.lineEdit_eaIp->text().trimmed()), 0, kvpage::NumberProblem::kNone,
                        Std(scpiSetTable.value(QStringLiteral("REMOTE")))};
        t.addressFile = ipSetting.Path();
        t.savedAddress = ui.lineEdit_eaIp->text();
        t.savedPort = ui.lineEdit_eaPort->text().toInt();
        t.addressEmpty = t.address.empty();
        qint64 port = 0;
        t.portProblem = kvpage::ReadInteger(ui.lineEdit_eaPort->text(), 1, 65535, &port);
        t.port = static_cast<std::uint16_t>(port);
        return std::make_optional(t);
      },
      &OpenSupply,
      [this](const SupplyOpened& o) {
        if (!o.connected) {
          AppendLog(QString::fromUtf8("EA电源连接失败"));
          if (o.addressEmpty) AppendLog(QString::fromUtf8("EA电源地址为空"));
          if (o.portProblem != kvpage::NumberProblem::kNone)
            AppendLog(QString::fromUtf8("EA电源端口") + kvpage::ProblemText(o.portProblem, 1, 65535));
          return;
        }
        AppendLog(QString::fromUtf8("EA电源连接成功"));
        AppendLog(QString::fromUtf8("EA电源设备信息:") +
                  (o.identity ? QString::fromStdString(*o.identity).trimmed() : QString()));
      });
}

SupplyLink::Session BatteryEA::LetGoSupply() {
  const SupplyLink::Session old = eaClient->Current();
  // The supply's own work under way and waiting is forgotten first, while
  // a wait for a silent supply still holds its job thread: what waited
  // behind it has not begun, and is said to be unsent.
  supplyOps.Forget();
  eaTimer.Forget();
  // Whatever was read for it sends nothing from here on; the wait in
  // progress ends at once, so what follows does not wait behind it.
  eaClient->LetGo();
  // The supply's halves of the linked runs still to come are not sent; the
  // racks' go on.
  LetGoLinked(dual::LinkSide::kSupply);
  // Nothing is measured any more: no reading stays that looks live.
  ShowSupplyMissing();
  return old;
}

// At once: the supply is let go (a linked run that would switch it ends),
// then told its remote lock is off, on its own queue.
void BatteryEA::Slot_DisConnectEA() {
  const SupplyLink::Session old = LetGoSupply();
  eaFarewell = supplyOps.Start(
      sender(),
      [this, old] {
        return std::make_optional(SupplyFarewell{eaClient, old, Std(scpiSetTable.value(QStringLiteral("LOCAL")))});
      },
      [](const SupplyFarewell& f) { f.link->Begin(f.session).Close(f.line); }, [] {});
}

void BatteryEA::Slot_Connected() {}

// --- set points and output ---------------------------------------------------------------

// Each button one exchange on the supply's runner, read when its turn
// comes; the read-out changes only when the command went out.
void BatteryEA::StartSetPoint(QObject* from, const QDoubleSpinBox* box, const char* sourceKey, const char* sinkKey,
                              void (BELabelEA::*reading)(const QString&)) {
  const QString caption = kvpage::ClickCaption(qobject_cast<const QAbstractButton*>(from));
  supplyOps.Start(
      from,
      [this, box, sourceKey, sinkKey] {
        const QString value = ValueText(box->value());
        const char* key = ui.radioButton_source->isChecked() ? sourceKey : sinkKey;
        return std::make_optional(
            SupplyCommand{SupplyNow(eaClient->Current()), Std(scpiSetTable.value(QLatin1String(key)) + value), value});
      },
      &SendCommand,
      [this, reading, caption](const SetPointSent& s) { ShowSetPoint(caption, reading, s.sent, s.shown); });
}

void BatteryEA::ShowSetPoint(const QString& caption, void (BELabelEA::*reading)(const QString&), dual::SupplySent sent,
                             const QString& shown) {
  if (sent == dual::SupplySent::kSent && reading) (eaLabel->*reading)(shown);
  LogSupplyNotSent(caption, sent);
}

void BatteryEA::Slot_ConfigEAVolt() { StartSource(sender(), Side::kSupply); }

std::optional<dualpage::SourceOrder> BatteryEA::ReadSupplyVoltage(const dual::SupplyOrders& supply) {
  const QString value = ValueText(ui.SpinBox_eaVolt->value());
  SourceOrder o;
  o.supply = supply;
  o.supply->volt = Std(scpiSetTable.value(QStringLiteral("VOLT")) + value);
  o.shown = value;
  return o;
}

std::optional<dualpage::LinkedPlan> BatteryEA::ReadLinkedSupplyVoltage(const dual::SupplyOrders& supply) {
  const double volts = ui.SpinBox_eaVolt->value();
  const QString value = ValueText(volts);
  // The series channels take their share first; the supply follows only
  // when they took it.
  if (seriesCount <= 0) return pageLog.Refuse(QString::fromUtf8("串联通道数为空"));
  const double share = dual::SeriesShareMv(volts, seriesCount);
  const double most = ui.doubleSpinBox_maxVolt->value();
  if (share < 1 || share > most)
    return pageLog.Refuse(QString::fromUtf8("输出电压%1 V：每个串联通道%2 mV，须在1到%3 mV（最大输出电压）之间")
                              .arg(value)
                              .arg(share, 0, 'g', 15)
                              .arg(most));
  const int cell = static_cast<int>(share);
  LinkedPlan p;
  dual::LinkedRequest& r = p.request;
  r.kind = dual::LinkedRequest::Kind::kSource;
  r.masks = LinkedMasks(dual::Choice{true, {}}, true);
  r.settings = SourceFromForm(cell);
  r.status = PowerStatusRead();
  r.supply = supply;
  r.supply.volt = Std(scpiSetTable.value(QStringLiteral("VOLT")) + value);
  p.follows.everyMv = cell;
  p.follows.total = volts;
  p.follows.value = value;
  return p;
}

void BatteryEA::Slot_ConfigEAVoltPro() {
  StartSetPoint(sender(), ui.SpinBox_eaVoltPro, "VOLT-PROT", "VOLT-PROT", nullptr);
}

void BatteryEA::Slot_ConfigEACurr() {
  StartSetPoint(sender(), ui.SpinBox_eaCurr, "CURR", "SINK-CURR", &BELabelEA::SetCurr);
}

void BatteryEA::Slot_ConfigEAPower() {
  StartSetPoint(sender(), ui.SpinBox_eaPwoer, "POW", "SINK-POW", &BELabelEA::SetPower);
}

void BatteryEA::Slot_OnEA() { StartSwitch(sender(), true, Side::kSupply); }
void BatteryEA::Slot_OffEA() { StartSwitch(sender(), false, Side::kSupply); }

// --- read-back ----------------------------------------------------------------------------

void BatteryEA::Slot_StartTimer() {
  if (!eaTimer.IsActive()) {
    // Its ticks ask nothing of a supply that is not connected: said once,
    // here, not at every tick.
    if (!eaClient->Connected()) LogSupplyNotSent(kvpage::ClickCaption(ui.pushButton_eaQuery), dual::SupplySent::kNotConnected);
    ui.pushButton_eaQuery->setText(QString::fromUtf8("关闭定时查询"));
    // Until a reading comes: nothing measured shows as such.
    if (!eaClient->Connected()) ShowSupplyMissing();
    eaTimer.Start(ui.spinBox_eaQueryTime->value());
  } else {
    ui.pushButton_eaQuery->setText(QString::fromUtf8("定时查询"));
    eaTimer.Stop();
  }
}

// The timer's tick, one round now (none while one is under way).
void BatteryEA::Slot_Query() { eaTimer.Tick(); }

std::optional<dualpage::SupplyQuery> BatteryEA::ReadSupplyQuery(const QStringList& keys) const {
  // Nothing to ask an unconnected supply.
  if (!eaClient->Connected()) return std::nullopt;
  SupplyQuery q;
  q.to = SupplyNow(eaClient->Current());
  q.keys = keys;
  for (const QString& key : keys) q.queries.push_back(Std(scpiQueryTable.value(key)));
  return q;
}

dualpage::SupplyReadings dualpage::AskSupply(const SupplyQuery& q, kvpage::Job& job) {
  return SupplyReadings{q.keys, dual::QuerySupply(q.to, q.queries, job), q.to.session};
}

void BatteryEA::StartReading(const QString& key) {
  supplyOps.Start(
      sender(), [this, key] { return ReadSupplyQuery({key}); }, &dualpage::AskSupply,
      [this](const SupplyReadings& r) { ShowReadings(r); });
}

void BatteryEA::Slot_QueryVolt() { StartReading(QStringLiteral("VOLT")); }
void BatteryEA::Slot_QueryCurr() { StartReading(QStringLiteral("CURR")); }
void BatteryEA::Slot_QueryPower() { StartReading(QStringLiteral("POW")); }

void BatteryEA::ShowSupplyMissing() {
  eaLabel->SetVoltMissing();
  eaLabel->SetCurrMissing();
  eaLabel->SetPowerMissing();
}

void BatteryEA::ShowReadings(const SupplyReadings& r) {
  const struct {
    const char* key;
    void (BELabelEA::*show)(const QString&);
    void (BELabelEA::*missing)();
  } kReadings[] = {{"VOLT", &BELabelEA::SetVolt, &BELabelEA::SetVoltMissing},
                   {"CURR", &BELabelEA::SetCurr, &BELabelEA::SetCurrMissing},
                   {"POW", &BELabelEA::SetPower, &BELabelEA::SetPowerMissing}};
  const std::vector<SupplyLink::Answer>& answers = r.answers.answers;
  for (std::size_t i = 0; i < answers.size() && i < static_cast<std::size_t>(r.keys.size()); ++i)
    for (const auto& k : kReadings) {
      if (r.keys[static_cast<int>(i)] != QLatin1String(k.key)) continue;
      // No answer is no measurement: "--", not 0.000.
      if (answers[i]) (eaLabel->*k.show)(QString::fromStdString(*answers[i]));
      else (eaLabel->*k.missing)();
    }
  // Said once: the next round asks nothing of a supply not connected.
  if (r.answers.broke) {
    AppendLog(QString::fromUtf8("EA电源连接已断开"));
    ShowSupplyMissing();
    return;
  }
  // A supply that does not answer is said once for its connection, not at
  // every round; a new 连接 may say it again.
  const bool unanswered = std::any_of(answers.begin(), answers.end(), [](const SupplyLink::Answer& a) { return !a; });
  if (unanswered && r.session != unansweredSaid) {
    unansweredSaid = r.session;
    AppendLog(QString::fromUtf8("EA电源未应答"));
  }
}

// --- linked switching ----------------------------------------------------------------------

void BatteryEA::Slot_tNumberChanged(QString text) { seriesCount = text.toInt(); }
void BatteryEA::Slot_tChecked(bool b) { linked = b; }
void BatteryEA::Slot_tConfigChecked(bool) {}

template <class ReadPlain, class SupplyHalf, class Work, class Show, class... Step>
void BatteryEA::StartLinkable(QObject* from, LinkableKind kind, ReadPlain readPlain, SupplyHalf supplyHalf, Work work,
                              Show show, Step... step) {
  using Request = std::invoke_result_t<ReadPlain&, const dual::SupplyOrders&>;
  auto click = std::make_shared<LinkableClick>();
  click->supply = eaClient->Current();
  // What the click takes out of use shows at once: linked, what a linked
  // run holds. The racks' queue owns it until the click's turn ends.
  click->button = qobject_cast<QAbstractButton*>(from);
  const std::shared_ptr<ClickHolds> holds = HoldClick(click->button, kind.side, linked);
  click->holds = holds;
  waitingClicks.emplace_back(click, kind);
  // The supply's own click alone: an ON or OFF is a run of its one half; a
  // voltage goes to the supply's queue, holding what the click held, read
  // when its turn comes there, for the supply it was clicked for; its
  // supply's 断开 finding nothing of it gone out there ends it unsent, and
  // says so.
  const auto toSupply = [this, click, kind, supplyHalf, work, show]() {
    if (kind.run) return CarryOwn(*click, kind);
    // Let go since the click: known now, since the session only moves on.
    if (click->supply != eaClient->Current()) return LogNotSent(kind);
    // What the click held, or (a disconnect let that go) its button anew.
    std::shared_ptr<void> held = click->holds.lock();
    if (!held) held = supplyOps.Hold({click->button.data()});
    // Its place among the clicks that drive the supply is taken now, before
    // any linked click after it; it goes out after those before it.
    const auto place = eaClient->TakePlace();
    // Waiting there, it is one of the clicks the window's going ends.
    waitingClicks.emplace_back(click, kind);
    click->supplyTicket = supplyOps.StartHeld(
        std::move(held),
        [this, click, supplyHalf, place]() mutable -> Request {
          EndWaiting(*click);
          dual::SupplyOrders to = SupplyNow(click->supply);
          to.place = place;
          return supplyHalf(to);
        },
        work, show);
    supplyOps.OnForgotten(click->supplyTicket, [this, click, kind] {
      EndWaiting(*click);
      LogNotSent(kind);
    });
  };
  click->ticket = racksOps.StartHeld(
      holds,
      [this, click, kind, readPlain, toSupply]() mutable -> Request {
        EndWaiting(*click);
        click->linkedAtTurn = linked;
        if (linked) {
          CarryLinked(*click, kind, false);
          return std::nullopt;
        }
        if (kind.side == Side::kBalance) return readPlain(SupplyNow(click->supply));
        // The supply's own, not linked: it waits behind no rack.
        toSupply();
        return std::nullopt;
      },
      std::move(work), std::move(show), std::move(step)...);
  // The racks' disconnect found nothing of it gone out: it waited for its
  // turn, or (the balance side's, not linked) its work for the job thread.
  racksOps.OnForgotten(click->ticket, [this, click, kind, toSupply] {
    EndWaiting(*click);
    const QString racksHalf = QString::fromUtf8("功率板/主动均衡板") + QString::fromUtf8(kind.what);
    if (click->linkedAtTurn) return laterLog.Unsent(racksHalf);
    // Linked, it ends as a run whose racks were gone at its turn: the side
    // that stands gets its half, in its turn among the runs, and each half
    // not sent is said.
    if (linked) return CarryLinked(*click, kind, true);
    if (kind.side == Side::kSupply) return toSupply();
    laterLog.Unsent(racksHalf);
  });
}

void BatteryEA::EndWaiting(const LinkableClick& click) {
  waitingClicks.erase(std::remove_if(waitingClicks.begin(), waitingClicks.end(),
                                     [&click](const auto& w) {
                                       const std::shared_ptr<LinkableClick> c = w.first.lock();
                                       return !c || c.get() == &click;
                                     }),
                      waitingClicks.end());
}

QList<QWidget*> BatteryEA::RacksSideHeld() const {
  return {ui.stackedWidget, ui.pushButton_connect, ui.pushButton_exitWarning};
}

QList<QWidget*> BatteryEA::SupplySideHeld() const {
  return {ui.groupBox_31, ui.groupBox_32, ui.groupBox_3, ui.pushButton_eaOn, ui.pushButton_eaOff, ui.pushButton_eaConnect};
}

std::shared_ptr<dualpage::ClickHolds> BatteryEA::HoldClick(QAbstractButton* from, Side side, bool linkedNow) {
  auto h = std::make_shared<ClickHolds>();
  // The clicked side first: its lock keeps the focus to give back.
  if (side == Side::kBalance) h->racks = racksOps.Hold((linkedNow ? RacksSideHeld() : QList<QWidget*>{}) << from);
  else h->supply = supplyOps.Hold((linkedNow ? SupplySideHeld() : QList<QWidget*>{}) << from);
  if (linkedNow) HoldLinked(*h);
  return h;
}

void BatteryEA::HoldLinked(ClickHolds& h) {
  if (!h.racks) h.racks = racksOps.Hold(RacksSideHeld());
  if (!h.supply) h.supply = supplyOps.Hold(SupplySideHeld());
  if (!h.settings) h.settings = racksOps.Hold({ui.groupBox_6});
}

std::optional<dualpage::LinkedPlan> BatteryEA::ReadLinked(const LinkableKind& kind, const dual::SupplyOrders& supply) {
  if (kind.run) return ReadLinkedSwitch(kind.on, kind.side, supply);
  return kind.side == Side::kBalance ? ReadLinkedBalanceConfig(supply) : ReadLinkedSupplyVoltage(supply);
}

void BatteryEA::CarryLinked(const LinkableClick& click, const LinkableKind& kind, bool racksGone, bool going) {
  dual::SupplyOrders to = SupplyNow(click.supply);
  // Its supply's halves go out after the supply's own clicks taken before.
  to.place = eaClient->TakePlace();
  std::optional<LinkedPlan> plan = ReadLinked(kind, to);
  if (!plan) return;
  // A switch from the supply's side while the view shows no channel of the
  // racks (their 连接 never made or cut short, or still under way as the
  // window goes): nothing of the racks can go out, and that is said.
  const dual::RackMasks& m = plan->request.masks;
  const bool noneInView = kind.run && plan->request.racksPart && !m.Selects(0) && !m.Selects(1);
  if (noneInView && (going || (!IsSocketConnect(Handle(0)) && !IsSocketConnect(Handle(1))))) racksGone = true;
  if (going && racksOps.Busy()) {
    // Carried ahead of its turn as the window goes: its racks' half still
    // comes after the racks' click under way (done or dropped by then).
    auto ahead = std::make_shared<std::promise<void>>();
    plan->request.racksAfter = ahead->get_future().share();
    racksOps.Runner().Run([ahead] { ahead->set_value(); }, [] {});
  }
  auto r = std::make_shared<PageRun>();
  r->run = std::make_shared<dual::LinkedRun>(plan->request);
  r->what = kind.what;
  r->follows = plan->follows;
  // What the click held, for the whole run; what it did not hold (it was
  // not linked at the click), from now on.
  if (const std::shared_ptr<ClickHolds> held = click.holds.lock()) r->holds = *held;
  HoldLinked(r->holds);
  StartRun(r, click.supply, racksGone);
}

void BatteryEA::CarryOwn(const LinkableClick& click, const LinkableKind& kind) {
  dual::LinkedRequest q;
  q.kind = dual::LinkedRequest::Kind::kSwitch;
  q.on = kind.on;
  q.racksPart = false;
  q.supply = SupplyNow(click.supply);
  q.supply.place = eaClient->TakePlace();
  auto r = std::make_shared<PageRun>();
  r->run = std::make_shared<dual::LinkedRun>(std::move(q));
  r->what = kind.what;
  // What the click held, or (a disconnect let that go) its button anew.
  if (const std::shared_ptr<ClickHolds> held = click.holds.lock()) r->holds = *held;
  else r->holds.supply = supplyOps.Hold({click.button.data()});
  StartRun(r, click.supply, false);
}

bool BatteryEA::RacksKnownGone(const dual::RackMasks& masks) const {
  bool any = false;
  for (int rack = 0; rack < dual::kRacks; ++rack) {
    if (!masks.Selects(rack)) continue;
    any = true;
    const unsigned int h = masks.handles[static_cast<std::size_t>(rack)];
    if (h != 0 && IsSocketConnect(h)) return false;
  }
  return any;
}

void BatteryEA::StartRun(const std::shared_ptr<PageRun>& r, SupplyLink::Session session, bool racksGone) {
  dual::LinkedRun& run = *r->run;
  const dual::LinkedRequest& q = run.Request();
  linkedRuns.push_back(r);
  // A side gone before the run began: its halves are said at once (an ON
  // then sends nothing of the other side).
  const bool racksGo = q.racksPart && (racksGone || RacksKnownGone(q.masks));
  std::optional<dual::EndedBy> supplyGone;
  if (session != eaClient->Current()) supplyGone = dual::EndedBy::kSupply;
  else if (!eaClient->Connected()) supplyGone = dual::EndedBy::kSupplyNotConnected;
  const auto letGoRacks = [&] {
    if (!racksGo) return;
    run.LetGo(dual::LinkSide::kRacks);
    r->holds.racks.reset();
  };
  const auto letGoSupply = [&] {
    if (!supplyGone) return;
    run.LetGo(dual::LinkSide::kSupply, *supplyGone);
    r->holds.supply.reset();
  };
  const bool supplyFirst = q.kind == dual::LinkedRequest::Kind::kSwitch && q.advanced && q.supplyFirst;
  if (supplyFirst) {
    letGoSupply();
    letGoRacks();
  } else {
    letGoRacks();
    letGoSupply();
  }
  const std::weak_ptr<PageRun> followed = r;
  linkedRunner.Carry(
      r->run,
      [this, followed](const dual::LinkedOutcome& o) {
        if (const std::shared_ptr<PageRun> p = followed.lock()) ShowLinkedOutcome(*p, o);
      },
      [this, followed] {
        if (const std::shared_ptr<PageRun> p = followed.lock()) RunOver(p);
      });
}

void BatteryEA::RunOver(const std::shared_ptr<PageRun>& r) {
  const auto it = std::find(linkedRuns.begin(), linkedRuns.end(), r);
  if (it != linkedRuns.end()) linkedRuns.erase(it);
}

void BatteryEA::LogNotSent(const LinkableKind& kind) {
  laterLog.Unsent(QString::fromUtf8("EA电源") + QString::fromUtf8(kind.what), QString::fromUtf8("EA电源"));
}

void BatteryEA::LogHalfNotSent(const char* device, const char* what, dual::EndedBy by) {
  const QString caption = QString::fromUtf8(device) + QString::fromUtf8(what);
  switch (by) {
    case dual::EndedBy::kRacks: return pageLog.Unsent(caption);
    case dual::EndedBy::kSupply: return pageLog.Unsent(caption, QString::fromUtf8("EA电源"));
    case dual::EndedBy::kWindow: return pageLog.NotSent(caption, QString::fromUtf8("窗口已关闭"));
    case dual::EndedBy::kSupplyNotConnected: return LogSupplyNotSent(caption, dual::SupplySent::kNotConnected);
  }
}

void BatteryEA::LogSupplyNotSent(const QString& caption, dual::SupplySent sent) {
  switch (sent) {
    case dual::SupplySent::kSent: return;
    case dual::SupplySent::kLetGo: return pageLog.Unsent(caption, QString::fromUtf8("EA电源"));
    case dual::SupplySent::kNotConnected: return pageLog.NotSent(caption, QString::fromUtf8("EA电源未连接"));
    case dual::SupplySent::kBroke: return pageLog.NotSent(caption, QString::fromUtf8("EA电源连接已断开"));
  }
}

void BatteryEA::LetGoLinked(dual::LinkSide side) {
  linkedRunner.AsOne([&] {
    for (const std::shared_ptr<PageRun>& r : linkedRuns) {
      // Its halves taken back go to the page after what ended before.
      r->run->LetGo(side);
      (side == dual::LinkSide::kRacks ? r->holds.racks : r->holds.supply).reset();
    }
  });
}

// --- on and off -----------------------------------------------------------------------------

void BatteryEA::StartSwitch(QObject* from, bool on, Side side) {
  StartLinkable(
      from, LinkableKind{side, true, on, on ? "ON" : "OFF"}, [this, on](const dual::SupplyOrders&) { return ReadSwitch(on); },
      std::function<std::optional<SwitchOrder>(const dual::SupplyOrders&)>{},
      [](const SwitchOrder& o) { return SwitchDone{dual::SwitchPower(o.racks)}; },
      [this, on](const SwitchDone& d) { ShowSwitchDone(on, d); });
}

std::optional<dualpage::SwitchOrder> BatteryEA::ReadSwitch(bool on) {
  const std::optional<dual::SwitchRequest> racks = ReadBalanceSwitch(on);
  if (!racks) return std::nullopt;
  return SwitchOrder{on, *racks};
}

std::optional<dualpage::LinkedPlan> BatteryEA::ReadLinkedSwitch(bool on, Side side, const dual::SupplyOrders& supply) {
  // The supply's buttons move every series channel, the balance side's the
  // channel choice when it is one of them.
  dual::Choice choice{true, {}};
  const bool all = side == Side::kSupply;
  if (!all) {
    const std::optional<dual::Choice> chosen = ChannelChoice();
    if (!chosen) return std::nullopt;
    choice = *chosen;
    if (!LinkedChannelMask(0, choice, false) && !LinkedChannelMask(1, choice, false)) return std::nullopt;
  }
  LinkedPlan p;
  dual::LinkedRequest& r = p.request;
  r.kind = dual::LinkedRequest::Kind::kSwitch;
  r.on = on;
  r.advanced = ui.checkBox_tConfig->isChecked();
  r.supplyFirst = (on ? ui.comboBox_on : ui.comboBox_off)->currentIndex() == 1;
  r.delayMs = (on ? ui.spinBox_on : ui.spinBox_off)->value();
  r.masks = LinkedMasks(choice, all);
  // An OFF once pressed goes out also when the window goes: its racks'
  // connections are held for it.
  if (r.OutlivesWindow())
    for (int rack = 0; rack < dual::kRacks; ++rack) r.masks.handles[rack] = RackLinkOf(rack).Hold();
  r.status = PowerStatusRead();
  r.supply = supply;
  return p;
}

void BatteryEA::ShowSwitchDone(bool on, const SwitchDone& d) {
  pageLog(SwitchLines(on, d.racks.racks, false));
  ShowPowerStatus(d.racks.status);
}

void BatteryEA::ShowLinkedOutcome(const PageRun& r, const dual::LinkedOutcome& o) {
  const dual::LinkedRequest& req = r.run->Request();
  const bool source = req.kind == dual::LinkedRequest::Kind::kSource;
  switch (o.step) {
    case dual::LinkStep::Racks:
      if (o.unsent) return LogHalfNotSent("电池模拟器", r.what, o.endedBy);
      // What the calls that a disconnect cut short answered.
      if (o.cut) return;
      if (source && o.source) {
        pageLog(SourceLines(*o.source));
        ShowPowerStatus(o.source->status);
        if (o.source->ok) KeepChannelVoltages(r.follows);
        return;
      }
      // A linked switch that went as asked stays quiet; failures are told.
      pageLog(SwitchLines(req.on, o.racks, true));
      if (o.status) ShowPowerStatus(*o.status);
      return;
    case dual::LinkStep::Supply:
      if (o.unsent) return LogHalfNotSent("EA电源", r.what, o.endedBy);
      LogSupplyNotSent(QString::fromUtf8("EA电源") + QString::fromUtf8(r.what), o.supply);
      if (o.supply != dual::SupplySent::kSent) return;
      if (source) eaLabel->SetVolt(r.follows.value);
      else eaLabel->SetBgColor(req.on ? Qt::green : Qt::gray);
      return;
    case dual::LinkStep::SupplyOff:
      if (o.unsent) return LogHalfNotSent("EA电源", "OFF", o.endedBy);
      if (o.supply != dual::SupplySent::kSent) return LogSupplyNotSent(QString::fromUtf8("EA电源OFF"), o.supply);
      AppendLog(QString::fromUtf8("联动ON失败: EA电源已关闭"));
      eaLabel->SetBgColor(Qt::gray);
      return;
    case dual::LinkStep::Wait:
      return;
  }
}

// --- Source voltage ---------------------------------------------------------------------------

void BatteryEA::StartSource(QObject* from, Side side) {
  // The supply's own voltage alone; a balance-side setting has no supply's
  // half without its channels.
  std::function<std::optional<SourceOrder>(const dual::SupplyOrders&)> supplyHalf;
  if (side == Side::kSupply)
    supplyHalf = [this](const dual::SupplyOrders& supply) { return ReadSupplyVoltage(supply); };
  StartLinkable(
      from, LinkableKind{side, false, false, side == Side::kSupply ? "输出电压" : "配置"},
      [this](const dual::SupplyOrders&) { return ReadBalanceConfig(); }, supplyHalf,
      [](const SourceOrder& o, kvpage::Job& job) {
        SourceDone d;
        d.shown = o.shown;
        if (o.racks) d.racks = dual::ConfigSource(*o.racks);
        else if (o.supply) d.supplySent = dual::SetEAVolt(*o.supply, job);
        return d;
      },
      [this](const SourceDone& d) { ShowSourceDone(d); });
}
