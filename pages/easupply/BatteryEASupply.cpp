// The dual-simulator page's laboratory supply: connecting under remote
// lock, set points in source or sink operation, output on and off, the timed
// read-back; and the linked switching of supply and racks.
#include <QComboBox>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

#include "BatteryEA.h"
#include "pages/common/ApiErrorText.h"
#include "pages/common/PageJobs.h"
#include "pages/easupply/core/SupplyLink.h"

namespace {

// Set values go out in the shortest form with at most six digits: 12.5,
// 30, 0.125, 2.5e+06.
QString ValueText(double v) { return QString::number(v, 'g', 6); }

std::string Std(const QString& s) { return s.toStdString(); }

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
  linkTimer_ = new QTimer(this);
  linkTimer_->setSingleShot(true);
  linkTimer_->setTimerType(Qt::PreciseTimer);  // a delay the user set between devices: never short
  connect(linkTimer_, &QTimer::timeout, this, [this] { LinkedStep(true); });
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

// --- connection -------------------------------------------------------------------------

void BatteryEA::Slot_ConnectEA() {
  const int port = ui.lineEdit_eaPort->text().toInt();
  // Saved before the attempt, whatever its outcome.
  ipSetting.SaveIP(2, ui.lineEdit_eaIp->text(), port);
  if (port < 1 || port > 65535) {
    AppendLog(QString::fromUtf8("EA电源连接失败"));
    return;
  }
  struct Opened {
    bool connected = false;
    SupplyLink::Answer identity;
  };
  supplyJobs_->Run(
      [link = eaClient, address = Std(ui.lineEdit_eaIp->text().trimmed()), port = static_cast<std::uint16_t>(port),
       remote = Std(scpiSetTable.value(QStringLiteral("REMOTE")))](kvpage::Job& job) {
        link->Begin();
        Opened o;
        o.connected = link->Connect(address, port);
        if (!o.connected) return o;
        link->Send(remote);
        // A disconnect meanwhile: the identity is not asked.
        if (!job.Stale()) o.identity = link->Query("*IDN?");
        return o;
      },
      [this](const Opened& o) {
        if (!o.connected) return AppendLog(QString::fromUtf8("EA电源连接失败"));
        AppendLog(QString::fromUtf8("EA电源连接成功"));
        AppendLog(QString::fromUtf8("EA电源设备信息:") +
                  (o.identity ? QString::fromStdString(*o.identity).trimmed() : QString()));
      });
}

void BatteryEA::Slot_DisConnectEA() {
  CancelLinked();
  // Exchanges not yet made go unmade, and what those under way bring is
  // dropped: a query waiting for a silent supply ends at once, so the
  // lock-off does not wait behind it.
  supplyJobs_->Forget();
  supplyQueriesInFlight_ = 0;
  eaClient->CutWait();
  supplyJobs_->Run(
      [link = eaClient, local = Std(scpiSetTable.value(QStringLiteral("LOCAL")))] {
        link->Begin();
        link->Close(local);
      },
      [] {});
  // Nothing is measured any more: no reading stays that looks live.
  ShowSupplyMissing();
}

void BatteryEA::Slot_Connected() {}

// --- set points and output ---------------------------------------------------------------

void BatteryEA::SendToSupply(const QString& command, Done done) {
  supplyJobs_->Run(
      [link = eaClient, line = Std(command)] {
        link->Begin();
        return link->Send(line);
      },
      [done](bool sent) {
        if (done) done(sent);
      });
}

void BatteryEA::SetEAVolt(const QString& value) {
  // The read-out changes only when the command went out.
  SendToSupply(scpiSetTable.value(QStringLiteral("VOLT")) + value, [this, value](bool sent) {
    if (sent) eaLabel->SetVolt(value);
  });
}

void BatteryEA::Slot_ConfigEAVolt() {
  const double volts = ui.SpinBox_eaVolt->value();
  const QString value = ValueText(volts);
  if (!linked) {
    SetEAVolt(value);
    return;
  }
  // Linked: the series channels take their share first; the supply follows
  // only when they did.
  if (seriesCount <= 0) return Refuse(QString::fromUtf8("串联通道数为空"));
  const double share = dual::SeriesShareMv(volts, seriesCount);
  const double most = ui.doubleSpinBox_maxVolt->value();
  if (share < 1 || share > most)
    return Refuse(QString::fromUtf8("输出电压%1 V：每个串联通道%2 mV，须在1到%3 mV（最大输出电压）之间")
                      .arg(value)
                      .arg(share, 0, 'g', 15)
                      .arg(most));
  const int cell = static_cast<int>(share);
  RackOperation([this, cell, volts, value] {
    ConfigSourceLinked(QString::number(cell), dual::Choice{true, {}}, true, [this, cell, volts, value](bool ok) {
      if (ok) {
        for (int& v : channelVoltages) v = cell;
        totalVoltage = volts;
        SetEAVolt(value);
      }
      RackOperationDone();
    });
  });
}

void BatteryEA::Slot_ConfigEAVoltPro() {
  SendToSupply(scpiSetTable.value(QStringLiteral("VOLT-PROT")) + ValueText(ui.SpinBox_eaVoltPro->value()), {});
}

void BatteryEA::Slot_ConfigEACurr() {
  const QString value = ValueText(ui.SpinBox_eaCurr->value());
  const QString key = ui.radioButton_source->isChecked() ? QStringLiteral("CURR") : QStringLiteral("SINK-CURR");
  SendToSupply(scpiSetTable.value(key) + value, [this, value](bool sent) {
    if (sent) eaLabel->SetCurr(value);
  });
}

void BatteryEA::Slot_ConfigEAPower() {
  const QString value = ValueText(ui.SpinBox_eaPwoer->value());
  const QString key = ui.radioButton_source->isChecked() ? QStringLiteral("POW") : QStringLiteral("SINK-POW");
  SendToSupply(scpiSetTable.value(key) + value, [this, value](bool sent) {
    if (sent) eaLabel->SetPower(value);
  });
}

void BatteryEA::EAOutputOn(Done done) {
  const QString key = ui.radioButton_source->isChecked() ? QStringLiteral("OUTP") : QStringLiteral("INP");
  SendToSupply(scpiSetTable.value(key) + QStringLiteral("1"), [this, done](bool sent) {
    if (sent) eaLabel->SetBgColor(Qt::green);
    if (done) done(sent);
  });
}

void BatteryEA::EAOutputOff(Done done) {
  const QString key = ui.radioButton_source->isChecked() ? QStringLiteral("OUTP") : QStringLiteral("INP");
  SendToSupply(scpiSetTable.value(key) + QStringLiteral("0"), [this, done](bool sent) {
    if (sent) eaLabel->SetBgColor(Qt::gray);
    if (done) done(sent);
  });
}

void BatteryEA::Slot_OnEA() {
  if (!linked) {
    EAOutputOn();
    return;
  }
  RackOperation([this] { StartLinked(true, dual::Choice{true, {}}, true); });
}

void BatteryEA::Slot_OffEA() {
  if (!linked) {
    EAOutputOff();
    return;
  }
  RackOperation([this] { StartLinked(false, dual::Choice{true, {}}, true); });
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

void BatteryEA::Slot_Query() {
  // Nothing to ask an unconnected supply, and nothing measured to show;
  // one round at a time.
  if (!eaClient->Connected()) return ShowSupplyMissing();
  if (supplyQueriesInFlight_ > 0) return;
  Slot_QueryVolt();
  Slot_QueryCurr();
  Slot_QueryPower();
}

void BatteryEA::QuerySupply(const QString& key, void (BELabelEA::*show)(const QString&),
                            void (BELabelEA::*missing)()) {
  ++supplyQueriesInFlight_;
  supplyJobs_->Run(
      [link = eaClient, query = Std(scpiQueryTable.value(key))] {
        link->Begin();
        return link->Query(query);
      },
      [this, show, missing](const SupplyLink::Answer& answer) { ShowReading(answer, show, missing); });
}

void BatteryEA::ShowSupplyMissing() {
  eaLabel->SetVoltMissing();
  eaLabel->SetCurrMissing();
  eaLabel->SetPowerMissing();
}

void BatteryEA::ShowReading(const SupplyLink::Answer& answer, void (BELabelEA::*show)(const QString&),
                            void (BELabelEA::*missing)()) {
  supplyQueriesInFlight_ = std::max(0, supplyQueriesInFlight_ - 1);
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

void BatteryEA::StartLinked(bool on, const dual::Choice& choice, bool all) {
  if (linkRun_) return RackOperationDone();  // one at a time: the operations see to it
  QComboBox* first = on ? ui.comboBox_on : ui.comboBox_off;
  QSpinBox* delay = on ? ui.spinBox_on : ui.spinBox_off;
  linkRun_ = std::make_unique<dual::LinkedSwitch>(on, ui.checkBox_tConfig->isChecked(), first->currentIndex() == 1,
                                                  delay->value());
  ++linkRunId_;
  linkChoice_ = choice;
  linkAll_ = all;
  SetOperationsEnabled(false);
  LinkedStep(true);
}

void BatteryEA::LinkedStep(bool lastSucceeded) {
  if (!linkRun_) return;
  const std::optional<dual::LinkAction> action = linkRun_->Next(lastSucceeded);
  if (!action) {
    linkRun_.reset();
    SetOperationsEnabled(true);
    return RackOperationDone();
  }
  const int id = linkRunId_;
  auto next = [this, id](bool ok) {
    if (linkRun_ && id == linkRunId_) LinkedStep(ok);
  };
  const bool on = linkRun_->On();
  switch (action->step) {
    case dual::LinkStep::Racks:
      if (on) PowerOnLinked(linkChoice_, linkAll_, next);
      else PowerOffLinked(linkChoice_, linkAll_, next);
      break;
    case dual::LinkStep::Supply:
      if (on) EAOutputOn(next);
      else EAOutputOff(next);
      break;
    case dual::LinkStep::SupplyOff:
      AppendLog(QString::fromUtf8("联动ON失败: EA电源已关闭"));
      EAOutputOff(next);
      break;
    case dual::LinkStep::Wait:
      repaint();
      linkTimer_->start(action->delayMs);
      break;
  }
}

void BatteryEA::CancelLinked() {
  linkTimer_->stop();
  if (!linkRun_) return;
  linkRun_.reset();
  ++linkRunId_;
  SetOperationsEnabled(true);
  RackOperationDone();
}

// While a linked run is under way only the disconnect buttons and the
// queries take clicks.
void BatteryEA::SetOperationsEnabled(bool enabled) {
  if (!enabled) {
    heldControls_.clear();
    for (QWidget* w : {static_cast<QWidget*>(ui.stackedWidget), static_cast<QWidget*>(ui.groupBox_31),
                       static_cast<QWidget*>(ui.groupBox_32), static_cast<QWidget*>(ui.groupBox_3),
                       static_cast<QWidget*>(ui.pushButton_eaOn), static_cast<QWidget*>(ui.pushButton_eaOff),
                       static_cast<QWidget*>(ui.pushButton_eaConnect), static_cast<QWidget*>(ui.groupBox_6),
                       static_cast<QWidget*>(ui.pushButton_connect), static_cast<QWidget*>(ui.pushButton_exitWarning)}) {
      heldControls_.append({w, w->isEnabled()});
      w->setEnabled(false);
    }
    return;
  }
  for (const auto& held : heldControls_) held.first->setEnabled(held.second);
  heldControls_.clear();
}
