// The dual-simulator page's laboratory supply: connecting under remote
// lock, set points in source or sink operation, output on and off, the timed
// read-back; and the linked switching of supply and racks.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

#include "BatteryEA.h"
#include "pages/common/NumberField.h"
#include "pages/easupply/core/SupplyLink.h"

namespace {

// Set values go out in the shortest form with at most six digits: 12.5,
// 30, 0.125, 2.5e+06.
QString ValueText(double v) { return QString::number(v, 'g', 6); }

std::string Std(const QString& s) { return s.toStdString(); }

// One line to the supply, and what the read-out shows once it went out.
struct SupplyCommand {
  std::shared_ptr<SupplyLink> link;
  std::string line;
  QString shown;
};
struct SupplySent {
  bool sent = false;
  QString shown;
};

SupplySent SendCommand(const SupplyCommand& c) { return SupplySent{c.link->Begin().Send(c.line), c.shown}; }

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
  eaTimerRunning = false;
  eaTimer = new QTimer(this);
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
  connect(eaTimer, &QTimer::timeout, this, &BatteryEA::Slot_Query);
}

void BatteryEA::InitT() {
  totalVoltage = 0;
  linked = false;
  connect(ui.checkBox_t, &QCheckBox::clicked, this, &BatteryEA::Slot_tChecked);
  connect(ui.comboBox_tNumber, &QComboBox::currentTextChanged, this, &BatteryEA::Slot_tNumberChanged);
}

QString BatteryEA::OutputCommand(bool on) const {
  const QString key = ui.radioButton_source->isChecked() ? QStringLiteral("OUTP") : QStringLiteral("INP");
  return scpiSetTable.value(key) + (on ? QStringLiteral("1") : QStringLiteral("0"));
}

// --- connection -------------------------------------------------------------------------

namespace {

struct SupplyTarget {
  std::shared_ptr<SupplyLink> link;
  std::string address;
  std::uint16_t port = 0;
  std::string remote;
};

struct SupplyOpened {
  bool connected = false;
  SupplyLink::Answer identity;
};

SupplyOpened OpenSupply(const SupplyTarget& t, kvpage::Job& job) {
  SupplyOpened o;
  SupplyLink::Exchange x = t.link->Begin();
  o.connected = x.Connect(t.address, t.port);
  if (!o.connected) return o;
  x.Send(t.remote);
  // A disconnect meanwhile: the identity is not asked.
  if (!job.Stale()) o.identity = x.Query("*IDN?");
  return o;
}

}  // namespace

void BatteryEA::Slot_ConnectEA() {
  supplyOps.Start(
      sender(),
      [this]() -> std::optional<SupplyTarget> {
        const QString portText = ui.lineEdit_eaPort->text();
        // Saved before the attempt as the field reads, whatever its outcome.
        ipSetting.SaveIP(2, ui.lineEdit_eaIp->text(), portText.toInt());
        qint64 port = 0;
        const kvpage::NumberProblem problem = kvpage::ReadInteger(portText, 1, 65535, &port);
        if (problem != kvpage::NumberProblem::kNone) {
          AppendLog(QString::fromUtf8("EA电源连接失败"));
          AppendLog(QString::fromUtf8("EA电源端口") + kvpage::ProblemText(problem, 1, 65535));
          return std::nullopt;
        }
        return SupplyTarget{eaClient, Std(ui.lineEdit_eaIp->text().trimmed()), static_cast<std::uint16_t>(port),
                            Std(scpiSetTable.value(QStringLiteral("REMOTE")))};
      },
      &OpenSupply,
      [this](const SupplyOpened& o) {
        if (!o.connected) return AppendLog(QString::fromUtf8("EA电源连接失败"));
        AppendLog(QString::fromUtf8("EA电源连接成功"));
        AppendLog(QString::fromUtf8("EA电源设备信息:") +
                  (o.identity ? QString::fromStdString(*o.identity).trimmed() : QString()));
      });
}

// At once: a linked run that would switch the supply ends, the supply's
// exchanges not yet made go unmade and what those under way bring is
// dropped; a query waiting for a silent supply ends at once, so the
// lock-off does not wait behind it.
void BatteryEA::Slot_DisConnectEA() {
  racksOps.Cancel(linkTicket);
  supplyOps.Forget();
  supplyQueriesInFlight = 0;
  eaClient->CutWait();
  supplyOps.Start(
      sender(),
      [this] {
        return std::make_optional(SupplyCommand{eaClient, Std(scpiSetTable.value(QStringLiteral("LOCAL"))), {}});
      },
      [](const SupplyCommand& c) { c.link->Begin().Close(c.line); }, [] {});
  // Nothing is measured any more: no reading stays that looks live.
  ShowSupplyMissing();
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
        return std::make_optional(SupplyCommand{eaClient, Std(scpiSetTable.value(QLatin1String(key)) + value), value});
      },
      &SendCommand,
      [label = eaLabel, reading](const SupplySent& s) {
        if (s.sent && reading) (label->*reading)(s.shown);
      });
}

void BatteryEA::StartOutput(QObject* from, bool on) {
  supplyOps.Start(
      from, [this, on] { return std::make_optional(SupplyCommand{eaClient, Std(OutputCommand(on)), {}}); }, &SendCommand,
      [this, on](const SupplySent& s) {
        if (s.sent) eaLabel->SetBgColor(on ? Qt::green : Qt::gray);
      });
}

void BatteryEA::Slot_ConfigEAVolt() {
  // Linked: the series channels take their share first, on the racks' queue.
  if (linked) return StartSourceConfig(sender(), &BatteryEA::ReadLinkedVoltage);
  StartSetPoint(sender(), ui.SpinBox_eaVolt, "VOLT", "VOLT", &BELabelEA::SetVolt);
}

std::optional<BatteryEA::SourceRequest> BatteryEA::ReadLinkedVoltage() {
  const double volts = ui.SpinBox_eaVolt->value();
  const QString value = ValueText(volts);
  if (seriesCount <= 0) return pageLog.Refuse(QString::fromUtf8("串联通道数为空"));
  const double share = dual::SeriesShareMv(volts, seriesCount);
  const double most = ui.doubleSpinBox_maxVolt->value();
  if (share < 1 || share > most)
    return pageLog.Refuse(QString::fromUtf8("输出电压%1 V：每个串联通道%2 mV，须在1到%3 mV（最大输出电压）之间")
                              .arg(value)
                              .arg(share, 0, 'g', 15)
                              .arg(most));
  const int cell = static_cast<int>(share);
  SourceRequest r;
  r.masks = LinkedMasks(dual::Choice{true, {}}, true);
  r.settings = SourceFromForm(cell);
  r.status = PowerStatusRead();
  // The supply follows only when the channels took their share.
  r.follows.active = true;
  r.follows.everyMv = cell;
  r.follows.total = volts;
  r.follows.value = value;
  r.supply = eaClient;
  r.supplyLine = Std(scpiSetTable.value(QStringLiteral("VOLT")) + value);
  return r;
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

void BatteryEA::Slot_OnEA() {
  if (linked) return StartLinked(sender(), true, true);
  StartOutput(sender(), true);
}

void BatteryEA::Slot_OffEA() {
  if (linked) return StartLinked(sender(), false, true);
  StartOutput(sender(), false);
}

// --- read-back ----------------------------------------------------------------------------

void BatteryEA::Slot_StartTimer() {
  if (!eaTimerRunning) {
    ui.pushButton_eaQuery->setText(QString::fromUtf8("关闭定时查询"));
    eaTimer->start(ui.spinBox_eaQueryTime->value());
    eaTimerRunning = true;
  } else {
    ui.pushButton_eaQuery->setText(QString::fromUtf8("定时查询"));
    eaTimer->stop();
    eaTimerRunning = false;
  }
}

// A poll, not an operation: on the supply's runner, in order with its
// exchanges; one round at a time.
void BatteryEA::Slot_Query() {
  // Nothing to ask an unconnected supply, and nothing measured to show.
  if (!eaClient->Connected()) return ShowSupplyMissing();
  if (supplyQueriesInFlight > 0) return;
  Slot_QueryVolt();
  Slot_QueryCurr();
  Slot_QueryPower();
}

void BatteryEA::QuerySupply(const QString& key, void (BELabelEA::*show)(const QString&),
                            void (BELabelEA::*missing)()) {
  ++supplyQueriesInFlight;
  supplyOps.Runner().Run(
      [link = eaClient, query = Std(scpiQueryTable.value(key))] { return link->Begin().Query(query); },
      [this, show, missing](const SupplyLink::Answer& answer) { ShowReading(answer, show, missing); });
}

void BatteryEA::ShowSupplyMissing() {
  eaLabel->SetVoltMissing();
  eaLabel->SetCurrMissing();
  eaLabel->SetPowerMissing();
}

void BatteryEA::ShowReading(const SupplyLink::Answer& answer, void (BELabelEA::*show)(const QString&),
                            void (BELabelEA::*missing)()) {
  supplyQueriesInFlight = std::max(0, supplyQueriesInFlight - 1);
  // No answer is no measurement: "--", not 0.000.
  if (answer) (eaLabel->*show)(QString::fromStdString(*answer));
  else (eaLabel->*missing)();
}

void BatteryEA::Slot_QueryVolt() { QuerySupply(QStringLiteral("VOLT"), &BELabelEA::SetVolt, &BELabelEA::SetVoltMissing); }
void BatteryEA::Slot_QueryCurr() { QuerySupply(QStringLiteral("CURR"), &BELabelEA::SetCurr, &BELabelEA::SetCurrMissing); }
void BatteryEA::Slot_QueryPower() {
  QuerySupply(QStringLiteral("POW"), &BELabelEA::SetPower, &BELabelEA::SetPowerMissing);
}

// --- linked switching ----------------------------------------------------------------------

void BatteryEA::Slot_tNumberChanged(QString text) { seriesCount = text.toInt(); }
void BatteryEA::Slot_tChecked(bool b) { linked = b; }
void BatteryEA::Slot_tConfigChecked(bool) {}

// One operation on the racks' queue. While it is under way only the
// disconnect buttons and the queries take clicks; a control already out of
// use at the click is left to whoever took it (another operation gives it
// back when it ends).
void BatteryEA::StartLinked(QObject* from, bool on, bool all) {
  QList<QWidget*> held;
  for (QWidget* w : {static_cast<QWidget*>(ui.stackedWidget), static_cast<QWidget*>(ui.groupBox_31),
                     static_cast<QWidget*>(ui.groupBox_32), static_cast<QWidget*>(ui.groupBox_3),
                     static_cast<QWidget*>(ui.pushButton_eaOn), static_cast<QWidget*>(ui.pushButton_eaOff),
                     static_cast<QWidget*>(ui.pushButton_eaConnect), static_cast<QWidget*>(ui.groupBox_6),
                     static_cast<QWidget*>(ui.pushButton_connect), static_cast<QWidget*>(ui.pushButton_exitWarning)})
    if (w->isEnabled()) held << w;
  // The clicked button last: given back after the areas around it, it gets
  // the focus back.
  QWidget* button = qobject_cast<QWidget*>(from);
  if (button && !held.contains(button)) held << button;
  linkTicket = racksOps.Start(
      held,
      [this, on, all]() -> std::optional<dual::LinkedRequest> {
        dual::Choice choice{true, {}};
        if (!all) {
          const std::optional<dual::Choice> chosen = ChannelChoice();
          if (!chosen) return std::nullopt;
          choice = *chosen;
          // Nothing when the choice names no channel in series.
          if (!LinkedChannelMask(0, choice, false) && !LinkedChannelMask(1, choice, false)) return std::nullopt;
        }
        dual::LinkedRequest r;
        r.on = on;
        r.advanced = ui.checkBox_tConfig->isChecked();
        r.supplyFirst = (on ? ui.comboBox_on : ui.comboBox_off)->currentIndex() == 1;
        r.delayMs = (on ? ui.spinBox_on : ui.spinBox_off)->value();
        r.masks = LinkedMasks(choice, all);
        r.status = PowerStatusRead();
        r.supply = eaClient;
        r.supplyCommand = Std(OutputCommand(on));
        r.supplyOffCommand = Std(OutputCommand(false));
        return r;
      },
      [](const dual::LinkedRequest& r, kvpage::Job& job) { return dual::RunLinked(r, job); }, [](bool) {},
      [this, on](const dual::LinkedProgress& p) { ShowLinkedStep(on, p); });
}

void BatteryEA::ShowLinkedStep(bool on, const dual::LinkedProgress& p) {
  switch (p.step) {
    case dual::LinkStep::Racks:
      // A linked switch that went as asked stays quiet; failures are told.
      pageLog(SwitchLines(on, p.racks, true));
      if (p.status) ShowPowerStatus(*p.status);
      return;
    case dual::LinkStep::Supply:
      if (p.sent) eaLabel->SetBgColor(on ? Qt::green : Qt::gray);
      return;
    case dual::LinkStep::SupplyOff:
      AppendLog(QString::fromUtf8("联动ON失败: EA电源已关闭"));
      if (p.sent) eaLabel->SetBgColor(Qt::gray);
      return;
    case dual::LinkStep::Wait:
      return;
  }
}
