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
  bool sent = false;
  QString shown;
};

SetPointSent SendCommand(const SupplyCommand& c, kvpage::Job& job) {
  return SetPointSent{dual::SendToSupply(c.to, c.line, job) == dual::SupplySent::kSent, c.shown};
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
  // What the address file keeps: the fields as typed, the port as a number
  // (0 when it is none).
  QString addressFile, savedAddress;
  int savedPort = 0;
};

struct SupplyOpened {
  kvpage::NumberProblem portProblem = kvpage::NumberProblem::kNone;
  bool connected = false;
  SupplyLink::Answer identity;
};

// The connection standing goes first, without farewell; then the new one,
// or none when the port cannot be one.
SupplyOpened OpenSupply(const SupplyConnect& t, kvpage::Job& job) {
  // Kept whatever comes of the attempt, before it; here, not on the window:
  // the save waits for the disk.
  LoadIPSetting::SaveIP(t.addressFile, 2, t.savedAddress, t.savedPort);
  SupplyOpened o;
  o.portProblem = t.portProblem;
  SupplyLink::Exchange x = t.link->Begin(t.session);
  if (t.portProblem != kvpage::NumberProblem::kNone) {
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
        qint64 port = 0;
        t.portProblem = kvpage::ReadInteger(ui.lineEdit_eaPort->text(), 1, 65535, &port);
        t.port = static_cast<std::uint16_t>(port);
        return std::make_optional(t);
      },
      &OpenSupply,
      [this](const SupplyOpened& o) {
        if (!o.connected) {
          AppendLog(QString::fromUtf8("EA电源连接失败"));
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
  supplyOps.Start(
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
  supplyOps.Start(
      from,
      [this, box, sourceKey, sinkKey] {
        const QString value = ValueText(box->value());
        const char* key = ui.radioButton_source->isChecked() ? sourceKey : sinkKey;
        return std::make_optional(
            SupplyCommand{SupplyNow(eaClient->Current()), Std(scpiSetTable.value(QLatin1String(key)) + value), value});
      },
      &SendCommand,
      [label = eaLabel, reading](const SetPointSent& s) {
        if (s.sent && reading) (label->*reading)(s.shown);
      });
}

void BatteryEA::Slot_ConfigEAVolt() { StartSource(sender(), Side::kSupply); }

std::optional<dualpage::SourceOrder> BatteryEA::ReadSupplyVoltage(bool linkedNow, const dual::SupplyOrders& supply) {
  const double volts = ui.SpinBox_eaVolt->value();
  const QString value = ValueText(volts);
  SourceOrder o;
  o.supply = supply;
  o.supply->volt = Std(scpiSetTable.value(QStringLiteral("VOLT")) + value);
  o.shown = value;
  if (!linkedNow) return o;
  // Linked: the series channels take their share first; the supply follows
  // only when they took it.
  if (seriesCount <= 0) return pageLog.Refuse(QString::fromUtf8("串联通道数为空"));
  const double share = dual::SeriesShareMv(volts, seriesCount);
  const double most = ui.doubleSpinBox_maxVolt->value();
  if (share < 1 || share > most)
    return pageLog.Refuse(QString::fromUtf8("输出电压%1 V：每个串联通道%2 mV，须在1到%3 mV（最大输出电压）之间")
                              .arg(value)
                              .arg(share, 0, 'g', 15)
                              .arg(most));
  const int cell = static_cast<int>(share);
  dual::SourceRequest r;
  r.masks = LinkedMasks(dual::Choice{true, {}}, true);
  r.settings = SourceFromForm(cell);
  r.status = PowerStatusRead();
  r.supply = *o.supply;
  o.racks = r;
  o.supply.reset();
  o.follows.active = true;
  o.follows.everyMv = cell;
  o.follows.total = volts;
  o.follows.value = value;
  return o;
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

void BatteryEA::StartReading(const QString& key) {
  supplyOps.Start(
      sender(), [this, key] { return ReadSupplyQuery({key}); },
      [](const SupplyQuery& q, kvpage::Job& job) { return SupplyReadings{q.keys, dual::QuerySupply(q.to, q.queries, job)}; },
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
  for (std::size_t i = 0; i < r.answers.size() && i < static_cast<std::size_t>(r.keys.size()); ++i)
    for (const auto& k : kReadings) {
      if (r.keys[static_cast<int>(i)] != QLatin1String(k.key)) continue;
      // No answer is no measurement: "--", not 0.000.
      if (r.answers[i]) (eaLabel->*k.show)(QString::fromStdString(*r.answers[i]));
      else (eaLabel->*k.missing)();
    }
}

// --- linked switching ----------------------------------------------------------------------

void BatteryEA::Slot_tNumberChanged(QString text) { seriesCount = text.toInt(); }
void BatteryEA::Slot_tChecked(bool b) { linked = b; }
void BatteryEA::Slot_tConfigChecked(bool) {}

template <class Read, class SupplyHalf, class Work, class Show, class... Step>
void BatteryEA::StartLinkable(QObject* from, const QList<QWidget*>& held, LinkableKind kind, Read read,
                              SupplyHalf supplyHalf, Work work, Show show, Step... step) {
  using Request = std::invoke_result_t<Read&, bool, const dual::SupplyOrders&>;
  auto click = std::make_shared<LinkableClick>();
  click->supply = eaClient->Current();
  // The supply's half alone, on the supply's queue: read when its turn comes
  // there, for the supply it was clicked for; its supply's 断开 finding
  // nothing of it gone out there ends it unsent, and says so.
  const QPointer<QAbstractButton> button = qobject_cast<QAbstractButton*>(from);
  const auto toSupply = [this, button, click, kind, supplyHalf, work, show]() {
    // Let go since the click: known now, since the session only moves on.
    if (click->supply != eaClient->Current()) return LogNotSent(kind);
    const auto ticket = supplyOps.Start(
        QList<QWidget*>{button.data()},
        // A let go from here on forgets it (said by its OnForgotten).
        [this, click, supplyHalf]() mutable -> Request { return supplyHalf(SupplyNow(click->supply)); },
        work, show);
    supplyOps.OnForgotten(ticket, [this, kind] { LogNotSent(kind); });
  };
  click->ticket = racksOps.Start(
      held,
      [this, click, kind, read, toSupply]() mutable -> Request {
        click->linkedAtTurn = linked;
        if (linked) {
          // The racks take their half whatever became of the supply; a
          // supply let go since the click gets nothing of it, and the log
          // says so.
          return read(true, SupplyNow(click->supply));
        }
        if (kind.side == Side::kBalance) return read(false, SupplyNow(click->supply));
        // The supply's own, not linked: it waits behind no rack.
        toSupply();
        return std::nullopt;
      },
      std::move(work), std::move(show), std::move(step)...);
  // The racks' disconnect found nothing of it gone out (it waited for its
  // turn, or its work for the job thread): the side that stands gets its
  // half. A linked switch whose turn came is a run, which says for itself.
  racksOps.OnForgotten(click->ticket, [this, click, kind, toSupply] {
    const bool linkedNow = click->linkedAtTurn.value_or(linked);
    if (linkedNow && kind.run && click->linkedAtTurn) return;
    const bool supplyHalfGoes = kind.side == Side::kSupply || (linkedNow && kind.run);
    if (!supplyHalfGoes) {
      pageLog.Unsent(QString::fromUtf8("功率板/主动均衡板") + QString::fromUtf8(kind.what));
      return;
    }
    if (linkedNow) LogRacksHalfNotSent(kind);
    toSupply();
  });
}

// While a linked run is under way only the disconnect buttons and the
// supply's queries take clicks. Each control gets back its own state when
// the run ends, and the clicked button the focus.
QList<QWidget*> BatteryEA::LinkedHeld(QObject* from) const {
  return {ui.stackedWidget,        ui.groupBox_31,       ui.groupBox_32,
          ui.groupBox_3,           ui.pushButton_eaOn,   ui.pushButton_eaOff,
          ui.pushButton_eaConnect, ui.groupBox_6,        ui.pushButton_connect,
          ui.pushButton_exitWarning, qobject_cast<QAbstractButton*>(from)};
}

QList<QWidget*> BatteryEA::LinkedSupplyHeld() const {
  return {ui.groupBox_31, ui.groupBox_32, ui.groupBox_3, ui.pushButton_eaOn, ui.pushButton_eaOff, ui.pushButton_eaConnect,
          ui.groupBox_6};
}

void BatteryEA::LogNotSent(const LinkableKind& kind) {
  pageLog.Unsent(QString::fromUtf8("EA电源") + QString::fromUtf8(kind.what), QString::fromUtf8("EA电源"));
}

void BatteryEA::LogRacksHalfNotSent(const LinkableKind& kind) {
  pageLog.Unsent(QString::fromUtf8("电池模拟器") + QString::fromUtf8(kind.what));
}

void BatteryEA::LetGoLinked(dual::LinkSide side) {
  const std::vector<std::shared_ptr<dual::LinkedRun>> runs = linkedRuns;
  for (const std::shared_ptr<dual::LinkedRun>& run : runs) {
    const bool handOn = run->LetGo(side);
    // What ended before, then the halves taken back.
    ShowLinked(*run);
    if (handOn) StartSupplyHalf(run);
  }
}

// What is left of a run whose racks were let go: the rest of its delay and
// the supply's half, after the racks' action under way has ended.
void BatteryEA::StartSupplyHalf(const std::shared_ptr<dual::LinkedRun>& run) {
  supplyOps.Start(
      LinkedSupplyHeld(), [run] { return std::make_optional(run); },
      [](const std::shared_ptr<dual::LinkedRun>& r, kvpage::Job& job) { dual::RunLinked(r, dual::LinkSide::kSupply, job); },
      [this, run] { ShowLinked(*run); }, [this](const dual::LinkedStepped& s) { ShowLinked(*s.run); });
}

// --- on and off -----------------------------------------------------------------------------

void BatteryEA::StartSwitch(QObject* from, bool on, Side side) {
  // What the click takes out of use shows at once: linked, what a linked
  // run holds.
  StartLinkable(
      from, linked ? LinkedHeld(from) : QList<QWidget*>{qobject_cast<QAbstractButton*>(from)},
      LinkableKind{side, true, on ? "ON" : "OFF"},
      [this, on, side](bool linkedNow, const dual::SupplyOrders& supply) { return ReadSwitch(on, side, linkedNow, supply); },
      [this, on](const dual::SupplyOrders& supply) { return ReadSwitch(on, Side::kSupply, false, supply); },
      [](const SwitchOrder& o, kvpage::Job& job) {
        SwitchDone d;
        d.linked = o.linked;
        if (o.linked) dual::RunLinked(o.linked, dual::LinkSide::kRacks, job);
        else if (o.racks) d.racks = dual::SwitchPower(*o.racks);
        else if (o.supply) d.supplySent = o.on ? dual::EAOutputOn(*o.supply, job) : dual::EAOutputOff(*o.supply, job);
        return d;
      },
      [this, on](const SwitchDone& d) { ShowSwitchDone(on, d); },
      [this](const dual::LinkedStepped& s) { ShowLinked(*s.run); });
}

std::optional<dualpage::SwitchOrder> BatteryEA::ReadSwitch(bool on, Side side, bool linkedNow,
                                                 const dual::SupplyOrders& supply) {
  SwitchOrder o;
  o.on = on;
  if (!linkedNow && side == Side::kSupply) {
    o.supply = supply;
    return o;
  }
  if (!linkedNow) {
    o.racks = ReadBalanceSwitch(on);
    if (!o.racks) return std::nullopt;
    return o;
  }
  // Linked: the supply's buttons move every series channel, the balance
  // side's the channel choice when it is one of them.
  dual::Choice choice{true, {}};
  const bool all = side == Side::kSupply;
  if (!all) {
    const std::optional<dual::Choice> chosen = ChannelChoice();
    if (!chosen) return std::nullopt;
    choice = *chosen;
    if (!LinkedChannelMask(0, choice, false) && !LinkedChannelMask(1, choice, false)) return std::nullopt;
  }
  dual::LinkedRequest r;
  r.on = on;
  r.advanced = ui.checkBox_tConfig->isChecked();
  r.supplyFirst = (on ? ui.comboBox_on : ui.comboBox_off)->currentIndex() == 1;
  r.delayMs = (on ? ui.spinBox_on : ui.spinBox_off)->value();
  r.masks = LinkedMasks(choice, all);
  r.status = PowerStatusRead();
  r.supply = supply;
  o.linked = std::make_shared<dual::LinkedRun>(r);
  linkedRuns.erase(std::remove_if(linkedRuns.begin(), linkedRuns.end(),
                                  [](const std::shared_ptr<dual::LinkedRun>& run) { return run->Over(); }),
                   linkedRuns.end());
  linkedRuns.push_back(o.linked);
  // Clicked for a supply let go since: the racks' half only.
  if (supply.session != eaClient->Current()) {
    o.linked->LetGo(dual::LinkSide::kSupply);
    ShowLinked(*o.linked);
  }
  return o;
}

void BatteryEA::ShowSwitchDone(bool on, const SwitchDone& d) {
  if (d.linked) {
    ShowLinked(*d.linked);
  } else if (d.racks) {
    pageLog(SwitchLines(on, d.racks->racks, false));
    ShowPowerStatus(d.racks->status);
  } else if (d.supplySent == dual::SupplySent::kSent) {
    eaLabel->SetBgColor(on ? Qt::green : Qt::gray);
  }
}

void BatteryEA::ShowLinked(dual::LinkedRun& run) {
  const bool on = run.Request().on;
  for (const dual::LinkedOutcome& o : run.TakeEnded()) ShowLinkedOutcome(on, o);
}

void BatteryEA::ShowLinkedOutcome(bool on, const dual::LinkedOutcome& o) {
  const LinkableKind kind{Side::kSupply, true, on ? "ON" : "OFF"};
  // The supply's half ended unsent, by the racks' disconnect or its own.
  const auto supplyUnsent = [&](const char* what) {
    if (o.unsent && o.endedBy == dual::LinkSide::kRacks)
      pageLog.Unsent(QString::fromUtf8("EA电源") + QString::fromUtf8(what));
    else
      LogNotSent({Side::kSupply, true, what});
  };
  const bool letGo = o.unsent || o.supply == dual::SupplySent::kLetGo;
  switch (o.step) {
    case dual::LinkStep::Racks:
      if (o.unsent) return LogRacksHalfNotSent(kind);
      // What the calls that their own disconnect cut short answered.
      if (o.cut) return;
      // A linked switch that went as asked stays quiet; failures are told.
      pageLog(SwitchLines(on, o.racks, true));
      if (o.status) ShowPowerStatus(*o.status);
      return;
    case dual::LinkStep::Supply:
      if (letGo) return supplyUnsent(kind.what);
      if (o.supply == dual::SupplySent::kSent) eaLabel->SetBgColor(on ? Qt::green : Qt::gray);
      return;
    case dual::LinkStep::SupplyOff:
      if (letGo) return supplyUnsent("OFF");
      AppendLog(QString::fromUtf8("联动ON失败: EA电源已关闭"));
      if (o.supply == dual::SupplySent::kSent) eaLabel->SetBgColor(Qt::gray);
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
    supplyHalf = [this](const dual::SupplyOrders& supply) { return ReadSupplyVoltage(false, supply); };
  StartLinkable(
      from, {qobject_cast<QAbstractButton*>(from)}, LinkableKind{side, false, side == Side::kSupply ? "输出电压" : "配置"},
      [this, side](bool linkedNow, const dual::SupplyOrders& supply) {
        return side == Side::kBalance ? ReadBalanceConfig(linkedNow, supply) : ReadSupplyVoltage(linkedNow, supply);
      },
      supplyHalf,
      [](const SourceOrder& o, kvpage::Job& job) {
        SourceDone d;
        d.follows = o.follows;
        d.shown = o.shown;
        if (o.racks) d.racks = o.follows.active ? dual::ConfigSourceLinked(*o.racks, job) : dual::ConfigSource(*o.racks);
        else if (o.supply) d.supplySent = dual::SetEAVolt(*o.supply, job);
        return d;
      },
      [this](const SourceDone& d) { ShowSourceDone(d); });
}
