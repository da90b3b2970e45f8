// Power and active-balance card operations of the control page: the mode
// fields shown per mode, the selections, the mode settings, enable and
// disable, on and off, and the rack's per-channel answers.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "Ravomatic.h"
#include "pages/common/ApiErrorText.h"
#include "pages/common/PowerReport.h"
#include "widgets/Chart.h"

namespace {

// Items of comboBox_balanceMode and comboBox_balanceSinkmode.
enum BalanceModeItem { kItemSource = 0, kItemSink = 1, kItemActiveBalance = 2 };
enum SinkModeItem { kItemCc = 0, kItemCr = 1, kItemCp = 2, kItemCv = 3 };

// The sink value per sink-mode item: its label, the largest number the field
// takes, and the mode byte of the record.
struct SinkField {
  const char* label;
  int top;
  uint8_t mode;
};
const SinkField kSinkFields[] = {
    {"电流设置(0-3500mA):", 3500, KV_MODE_CC},
    {"电阻设置:", 2147483647, KV_MODE_CR},
    {"功率设置(0-15W):", 15, KV_MODE_CP},
    {"电压设置(0-5500mV):", 5500, KV_MODE_CV},
};

QString ChannelResultText(uint8_t code) {
  switch (code) {
    case 0: return QStringLiteral("通道 功率版或主动均衡板参数配置成功");
    case 1: return QStringLiteral("通道 功率版或主动均衡板参数配置失败");
    case 3: return QStringLiteral("通道 参数不合法，主动均衡模式下输出电压小于或等于负载电压");
    case 4: return QStringLiteral("通道 参数不合法，主动均衡模式下负载电流小于或等于输出电流");
    case 5:
      return QStringLiteral("通道 参数不合法，主动均衡模式下输出电压小于或等于负载电压且负载电流小于或等于输出电流");
    case 6: return QStringLiteral("通道 板卡类型与工作模式不匹配");
    case 7: return QStringLiteral("通道 板卡通道处于开启状态不能进行模式切换");
    case 8: return QStringLiteral("通道 主动均衡板通道处于开启状态，不能进行参数配置");
    default: return QStringLiteral("通道 结果码%1").arg(code);
  }
}

}  // namespace

// ---- Form ------------------------------------------------------------------

void Ravomatic::ConnectPowerOperations() {
  connect(ui.checkBox_balanceSlotAll, &QCheckBox::clicked, this, &Ravomatic::Slot_BalanceSlotSelectAll);
  connect(ui.checkBox_balanceChannelAll, &QCheckBox::clicked, this, &Ravomatic::Slot_BalanceChannelSelectAll);
  connect(ui.comboBox_balanceMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &Ravomatic::Slot_ChangeBalanMode);
  connect(ui.comboBox_balanceSinkmode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &Ravomatic::Slot_ChangeBalanSinkMode);
  connect(ui.pushButton_balanceConfig, &QPushButton::clicked, this, &Ravomatic::Slot_BalanceConfig);
  connect(ui.pushButton_balanceEnable, &QPushButton::clicked, this, &Ravomatic::Slot_BalanceEnable);
  connect(ui.pushButton_balanceDisable, &QPushButton::clicked, this, &Ravomatic::Slot_BalanceDisable);
  connect(ui.pushButton_balanceOn, &QPushButton::clicked, this, &Ravomatic::Slot_BalanceOn);
  connect(ui.pushButton_balanceOff, &QPushButton::clicked, this, &Ravomatic::Slot_BalanceOff);
  // The sink value keeps the one validator the page gave it; its range and
  // the label follow the sink mode from the start.
  for (QIntValidator* v : findChildren<QIntValidator*>(QString(), Qt::FindDirectChildrenOnly))
    if (v == ui.lineEdit_balanceSinkMode->validator()) m_sinkValidator = v;
  if (!m_sinkValidator) m_sinkValidator = new QIntValidator(this);
  Slot_ChangeBalanSinkMode(ui.comboBox_balanceSinkmode->currentIndex());
  ConnectProfileOperations();
  ConnectSimulationOperations();
}

void Ravomatic::Slot_BalanceSlotSelectAll(bool on) {
  TickEnabledBoxes(QStringLiteral("checkBox_balanceSlot"), kvrack::kSlots, on);
}

void Ravomatic::Slot_BalanceChannelSelectAll(bool on) {
  TickEnabledBoxes(QStringLiteral("checkBox_balanceChannel"), 2, on);
}

void Ravomatic::Slot_ChangeBalanMode(int index) {
  ui.groupBox_simulation->hide();
  ui.groupBox_balanSourceMode->setVisible(index == kItemSource);
  ui.groupBox_balanSinkMode->setVisible(index == kItemSink);
  ui.groupBox_balanMode->setVisible(index == kItemActiveBalance);
  if (index == kItemSource) ui.groupBox_simulation->show();
  // Power cards (not active-balance cards) cannot balance.
  SetPowerSlotsEnabled(index != kItemActiveBalance);
}

void Ravomatic::Slot_ChangeBalanSinkMode(int index) {
  ui.groupBox_dynamicCC->hide();
  if (index < 0 || index > kItemCv) return;
  ui.label_balanSinkMode->setText(QString::fromUtf8(kSinkFields[index].label));
  m_sinkValidator->setRange(0, kSinkFields[index].top);
  if (index == kItemCc) ui.groupBox_dynamicCC->show();
  ui.lineEdit_balanceSinkMode->clear();
  ui.lineEdit_balanceSinkMode->setValidator(m_sinkValidator);
}

// ---- Commands ----------------------------------------------------------------
// Each button is one operation: the form read when its turn comes, the
// request and the card-status read after it on the job thread
// (core/power_work.h), the rack's answers and the card status shown.

namespace {
int ModeContext(kvcontrol::ModeSetting::Kind kind) {
  switch (kind) {
    case kvcontrol::ModeSetting::kSource: return kvpage::kContextSource;
    case kvcontrol::ModeSetting::kSink: return kvpage::kContextSink;
    case kvcontrol::ModeSetting::kBalance: return kvpage::kContextBalance;
  }
  return kvpage::kContextGeneric;
}
}  // namespace

kvpower::Selection Ravomatic::BalanceSelection() const {
  return kvpower::Selection{m_link.Handle(), BalanceSlotMask(), BalanceChannelMask()};
}

std::optional<kvpower::Selection> Ravomatic::ReadBalanceSelection() {
  const kvpower::Selection to = BalanceSelection();
  if (to.Empty()) return m_log.Refuse(SelectionProblem(to));
  return to;
}

// In the current profile's mode 配置 starts the profile (on a queue of its
// own) and reads the card status; otherwise it sends the mode setting.
void Ravomatic::Slot_BalanceConfig() {
  if (ProfileChosen()) {
    if (!ReadBalanceSelection()) return;
    SetProfileRunning(true);
    return RefreshCardStatus();
  }
  m_ops.Start(
      sender(), [this] { return ReadPowerMode(); },
      [](const kvcontrol::ModeSetting& s) { return kvcontrol::ConfigureMode(s); },
      [this](const kvcontrol::ModeOutcome& o) {
        ReportModeSetting(o.answer.rc, o.answer.results, ModeContext(o.kind));
        ShowCardStatus(o.status);
      });
}

void Ravomatic::Slot_BalanceEnable() { SwitchEnable(true); }

void Ravomatic::Slot_BalanceDisable() { SwitchEnable(false); }

void Ravomatic::SwitchEnable(bool enable) {
  m_ops.Start(
      sender(), [this] { return ReadBalanceSelection(); },
      [enable](const kvpower::Selection& to) { return kvcontrol::SendEnable(to, enable); },
      [this, enable](const kvcontrol::EnableOutcome& o) {
        ReportSwitch(o.rc, enable);
        if (o.statusRead) ShowCardStatus(o.status);
      });
}

namespace {
// On as the page asks for it: the request, and the poll's interval read with
// it (0, and why, when the field holds none the poll takes).
struct OnClick {
  kvcontrol::OnRequest on;
  int interval = 0;
  QString intervalProblem;
};
struct OnShown {
  kvcontrol::OnOutcome outcome;
  int interval = 0;
  QString intervalProblem;
};
}  // namespace

// The battery simulation's switch first when asked for; On only when every
// selected channel took it (the work decides, kvcontrol::OnMayFollow); then
// the card status. The poll restarts after an On at the interval read with
// the click.
void Ravomatic::Slot_BalanceOn() {
  m_ops.Start(
      sender(),
      [this]() -> std::optional<OnClick> {
        OnClick c;
        c.on.to = BalanceSelection();
        const std::optional<kvcontrol::SimulationSwitch> simulation = ReadSimulationSwitch(c.on.to);
        if (!simulation) return std::nullopt;
        // The switch's own checks cover the selection when it is asked for.
        if (!simulation->asked && c.on.to.Empty()) return m_log.Refuse(SelectionProblem(c.on.to));
        c.on.simulation = *simulation;
        c.interval = QueryInterval(&c.intervalProblem);
        return c;
      },
      [](const OnClick& c) { return OnShown{kvcontrol::SwitchOn(c.on), c.interval, c.intervalProblem}; },
      [this](const OnShown& shown) {
        const kvcontrol::OnOutcome& o = shown.outcome;
        const kvcontrol::SimulationSwitch& simulation = o.asked.simulation;
        if (simulation.asked) ShowSimulationSwitch(simulation, o.simulation);
        if (o.onSent) ReportOnOff(o.on.rc, o.on.results, true, o.asked.to);
        if (o.SwitchedOn()) RestartMonitorPoll(shown.interval, shown.intervalProblem);
        ShowCardStatus(o.status);
      });
}

void Ravomatic::Slot_BalanceOff() {
  m_ops.Start(
      sender(), [this] { return ReadBalanceSelection(); },
      [](const kvpower::Selection& to) { return kvcontrol::SwitchOff(to); },
      [this](const kvcontrol::OffOutcome& o) {
        if (ReportOnOff(o.off.rc, o.off.results, false, o.to)) m_monitorPoll.Stop();
        ShowCardStatus(o.status);
      });
}

bool Ravomatic::ProfileChosen() const {
  return ui.comboBox_balanceMode->currentIndex() == kItemSink && ui.comboBox_balanceSinkmode->currentIndex() == kItemCc &&
         ui.groupBox_dynamicCC->isChecked();
}

// 配置 asked for a setting (its click found the current profile's mode not
// chosen): the Sink CC value is the field's.
std::optional<kvcontrol::ModeSetting> Ravomatic::ReadPowerMode() {
  // A field as the records hold it (16 bits, never more than 65535) within
  // its bounds; text that is none is refused, not sent as 0.
  const auto read = [](const QLabel* caption, const QLineEdit* edit, int low, int high, uint16_t* out) {
    long long v = 0;
    const QString problem = FieldProblem(caption, edit, low, qMin(high, 0xFFFF), &v);
    *out = static_cast<uint16_t>(v);
    return problem;
  };
  kvcontrol::ModeSetting s;
  s.to = BalanceSelection();
  const QString unselected = SelectionProblem(s.to);
  switch (ui.comboBox_balanceMode->currentIndex()) {
    case kItemSource: {
      s.kind = kvcontrol::ModeSetting::kSource;
      // The library refuses an output voltage of 0 with a time-out code.
      QString problem = read(ui.label_23, ui.lineEdit_balanceOutputVolt, 1, 5000, &s.source.outputVoltage);
      if (problem.isEmpty()) problem = read(ui.label_25, ui.lineEdit_balanceMaxOutputVolt, 0, 5500, &s.source.maxVoltage);
      if (problem.isEmpty()) problem = read(ui.label_24, ui.lineEdit_balanceMaxOutputCurr, 0, 3500, &s.source.maxCurrent);
      if (problem.isEmpty()) problem = unselected;
      if (!problem.isEmpty()) return m_log.Refuse(problem);
      s.source.microAmpMonitor = ui.comboBox_balanceuAMonitor->currentText() == QStringLiteral("True") ? 1 : 0;
      s.source.remoteSense = ui.comboBox_vsence_en->currentText() == QStringLiteral("True") ? 1 : 0;
      break;
    }
    case kItemSink: {
      s.kind = kvcontrol::ModeSetting::kSink;
      if (!unselected.isEmpty()) return m_log.Refuse(unselected);
      const int sinkMode = ui.comboBox_balanceSinkmode->currentIndex();
      if (sinkMode < 0 || sinkMode > kItemCv) return m_log.Refuse(QStringLiteral("未选择Sink模式"));
      // 0 is refused by the library with a time-out code; CR takes what the
      // record's 16 bits hold.
      const QString problem =
          read(ui.label_balanSinkMode, ui.lineEdit_balanceSinkMode, 1, kSinkFields[sinkMode].top, &s.sinkValue);
      if (!problem.isEmpty()) return m_log.Refuse(problem);
      if (sinkMode == kItemCc) s.sinkValue = static_cast<uint16_t>(s.sinkValue * 10);  // mA to 0.1 mA
      s.sinkMode = kSinkFields[sinkMode].mode;
      break;
    }
    case kItemActiveBalance: {
      s.kind = kvcontrol::ModeSetting::kBalance;
      if (!unselected.isEmpty()) return m_log.Refuse(unselected);
      uint16_t voltage = 0, maxCurrent = 0;
      QString problem = read(ui.label_7, ui.lineEdit_balanceVol, 0, 5200, &voltage);
      if (problem.isEmpty()) problem = read(ui.label_27, ui.lineEdit_balanceMaxCurrent, 0, 3500, &maxCurrent);
      if (!problem.isEmpty()) return m_log.Refuse(problem);
      s.balance.voltage = voltage;  // the record is packed: no pointers into it
      s.balance.maxCurrent = maxCurrent;
      s.balance.remoteSense = ui.comboBox_BlanceVsence->currentText() == QStringLiteral("True") ? 1 : 0;
      break;
    }
    default:
      return m_log.Refuse(QStringLiteral("未选择工作模式"));
  }
  return s;
}

// ---- Reports -------------------------------------------------------------------
// The buttons and the current profile's steps report alike.

void Ravomatic::ShowChannelResults(const ChannelResults& results) {
  for (int k = 0; k < 16; ++k) {
    const uint8_t code = results.result[k];
    if (code == 0xFF) continue;  // no answer
    m_log(QStringLiteral("第") + QString::number(k + 1) + ChannelResultText(code));
  }
}

void Ravomatic::ReportModeSetting(int rc, const ChannelResults& results, int context) {
  if (rc >= 0) return ShowChannelResults(results);
  const char* mode = context == kvpage::kContextSource ? "Source" : context == kvpage::kContextSink ? "Sink" : "Balance";
  m_log(QStringLiteral("功率板/主动均衡板%1模式配置参数失败").arg(QString::fromLatin1(mode)));
  m_log.ApiError(rc, context);
}

bool Ravomatic::ReportSwitch(int rc, bool enable) {
  QStringList lines;
  const bool sent = kvpage::PowerEnableReport(enable, rc, &lines);
  m_log(lines);
  return sent;
}

bool Ravomatic::ReportOnOff(int rc, const ChannelResults& results, bool on, const kvpower::Selection& to) {
  // The chart's lists are the selection's slots and channels, 1-based.
  if (rc >= 0 && on && m_chart)
    m_chart->SetSlotChannelLists(MaskNumbers(to.slotMask, kvrack::kSlots), MaskNumbers(to.channelMask, 2));
  QStringList lines;
  kvpage::PowerSwitchReport(on, rc, results, kvpower::SelectedChannelIndexes(to.slotMask, to.channelMask), &lines);
  m_log(lines);
  return rc >= 0;
}
