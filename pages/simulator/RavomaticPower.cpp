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

#include "pages/common/ApiErrorText.h"
#include "pages/common/PowerReport.h"
#include "widgets/Chart.h"
#include "Ravomatic.h"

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

kvpower::Selection Ravomatic::BalanceSelection() const {
  return kvpower::Selection{m_handle, BalanceSlotMask(), BalanceChannelMask()};
}

void Ravomatic::Slot_BalanceConfig() {
  Operate([this] {
    ApplyPowerCardMode([this] {
      RefreshCardStatus([this] {
        // A profile that started keeps its controls disabled, this button among them.
        EndOperation([this] {
          if (m_profile) SetProfileControlsEnabled(false);
        });
      });
    });
  });
}

void Ravomatic::Slot_BalanceEnable() {
  Operate([this] { SendEnable(true, [this] { RefreshCardStatus(EndThen()); }); });
}

void Ravomatic::Slot_BalanceDisable() {
  Operate([this] {
    const kvpower::Selection to = BalanceSelection();
    if (to.Empty()) {
      RefuseInput(SelectionProblem(to));
      return EndOperation();
    }
    m_ops.Run([to] { return kvpower::SendEnableValue(to, kvpower::kDisable); },
              [this](int rc) {
                if (ReportSwitch(rc, false)) RefreshCardStatus(EndThen());
                else EndOperation();
              });
  });
}

void Ravomatic::Slot_BalanceOn() {
  Operate([this] {
    // The selection as it is now, for the simulation switch and for On.
    const kvpower::Selection to = BalanceSelection();
    const QList<int> slotNumbers = SelectedBalanceSlots(), channelNumbers = SelectedBalanceChannels();
    SwitchBatterySimulation(true, [this, to, slotNumbers, channelNumbers](bool simulationOk) {
      if (!simulationOk) return RefreshCardStatus(EndThen());
      SwitchSelected(true, to, slotNumbers, channelNumbers, [this](bool on) {
        if (on) Slot_BlanceTimeOk();
        RefreshCardStatus(EndThen());
      });
    });
  });
}

void Ravomatic::Slot_BalanceOff() {
  Operate([this] {
    SwitchOff(true, [this](bool off) {
      if (off && m_monitorTimer->isActive()) m_monitorTimer->stop();
      RefreshCardStatus(EndThen());
    });
  });
}

namespace {
// A request's result code with the rack's answer per channel.
struct ChannelAnswer {
  int rc = 0;
  ChannelResults results;
};
}  // namespace

void Ravomatic::ApplyPowerCardMode(std::function<void()> then) {
  const auto finish = [then] {
    if (then) then();
  };
  const auto reject = [this, finish](const QString& what) {
    RefuseInput(what);
    finish();
  };
  // A field as the records hold it (16 bits, never more than 65535) within
  // its bounds; text that is none is refused, not sent as 0.
  const auto read = [](const QLabel* caption, const QLineEdit* edit, int low, int high, uint16_t* out) {
    long long v = 0;
    const QString problem = FieldProblem(caption, edit, low, qMin(high, 0xFFFF), &v);
    *out = static_cast<uint16_t>(v);
    return problem;
  };
  // The setting goes out off the window; its answer is reported, then `then`.
  const auto send = [this, finish](auto request, int context) {
    m_ops.Run(
        [request]() mutable {
          ChannelAnswer a;
          a.rc = request(&a.results);
          return a;
        },
        [this, finish, context](const ChannelAnswer& a) {
          ReportModeSetting(a.rc, a.results, context);
          finish();
        });
  };
  const kvpower::Selection to = BalanceSelection();
  const QString unselected = SelectionProblem(to);
  switch (ui.comboBox_balanceMode->currentIndex()) {
    case kItemSource: {
      uint16_t output = 0, maxVoltage = 0, maxCurrent = 0;
      // The library refuses an output voltage of 0 with a time-out code.
      QString problem = read(ui.label_23, ui.lineEdit_balanceOutputVolt, 1, 5000, &output);
      if (problem.isEmpty()) problem = read(ui.label_25, ui.lineEdit_balanceMaxOutputVolt, 0, 5500, &maxVoltage);
      if (problem.isEmpty()) problem = read(ui.label_24, ui.lineEdit_balanceMaxOutputCurr, 0, 3500, &maxCurrent);
      if (problem.isEmpty()) problem = unselected;
      if (!problem.isEmpty()) return reject(problem);
      kvpower::SourceSettings settings;
      settings.outputVoltage = output;
      settings.maxVoltage = maxVoltage;
      settings.maxCurrent = maxCurrent;
      settings.microAmpMonitor = ui.comboBox_balanceuAMonitor->currentText() == QStringLiteral("True") ? 1 : 0;
      settings.remoteSense = ui.comboBox_vsence_en->currentText() == QStringLiteral("True") ? 1 : 0;
      return send([to, settings](ChannelResults* r) { return kvpower::SendSource(to, settings, r); },
                  kvpage::kContextSource);
    }
    case kItemSink: {
      if (!unselected.isEmpty()) return reject(unselected);
      const int sinkMode = ui.comboBox_balanceSinkmode->currentIndex();
      if (sinkMode < 0 || sinkMode > kItemCv) return reject(QStringLiteral("未选择Sink模式"));
      if (sinkMode == kItemCc && ui.groupBox_dynamicCC->isChecked()) {
        SetProfileRunning(true);
        return finish();
      }
      uint16_t value = 0;
      // 0 is refused by the library with a time-out code; CR takes what the
      // record's 16 bits hold.
      const QString problem =
          read(ui.label_balanSinkMode, ui.lineEdit_balanceSinkMode, 1, kSinkFields[sinkMode].top, &value);
      if (!problem.isEmpty()) return reject(problem);
      if (sinkMode == kItemCc) value = static_cast<uint16_t>(value * 10);  // mA to 0.1 mA
      const uint8_t mode = kSinkFields[sinkMode].mode;
      return send([to, mode, value](ChannelResults* r) { return kvpower::SendSink(to, mode, value, r); },
                  kvpage::kContextSink);
    }
    case kItemActiveBalance: {
      if (!unselected.isEmpty()) return reject(unselected);
      uint16_t voltage = 0, maxCurrent = 0;
      QString problem = read(ui.label_7, ui.lineEdit_balanceVol, 0, 5200, &voltage);
      if (problem.isEmpty()) problem = read(ui.label_27, ui.lineEdit_balanceMaxCurrent, 0, 3500, &maxCurrent);
      if (!problem.isEmpty()) return reject(problem);
      BalanceModeFormat format;
      format.slotMask = to.slotMask;
      format.channelMask = to.channelMask;
      format.voltage = voltage;
      format.maxCurrent = maxCurrent;
      format.remoteSense = ui.comboBox_BlanceVsence->currentText() == QStringLiteral("True") ? 1 : 0;
      return send([format, handle = to.handle](ChannelResults* r) { return SetBalanceModeFormat(&format, r, handle); },
                  kvpage::kContextBalance);
    }
    default:
      return reject(QStringLiteral("未选择工作模式"));
  }
}

void Ravomatic::SendEnable(bool perform, std::function<void()> then) {
  const auto finish = [then] {
    if (then) then();
  };
  if (!perform) return finish();
  const kvpower::Selection to = BalanceSelection();
  if (to.Empty()) {
    RefuseInput(SelectionProblem(to));
    return finish();
  }
  m_ops.Run([to] { return kvpower::SendEnableValue(to, kvpower::kEnable); },
            [this, finish](int rc) {
              ReportSwitch(rc, true);
              finish();
            });
}

void Ravomatic::SwitchOn(bool perform, std::function<void(bool)> then) {
  if (perform) return SwitchSelected(true, BalanceSelection(), SelectedBalanceSlots(), SelectedBalanceChannels(), then);
  if (then) then(false);
}

void Ravomatic::SwitchOff(bool perform, std::function<void(bool)> then) {
  if (perform) return SwitchSelected(false, BalanceSelection(), {}, {}, then);
  if (then) then(false);
}

void Ravomatic::SwitchSelected(bool on, const kvpower::Selection& to, const QList<int>& slotNumbers,
                               const QList<int>& channelNumbers, std::function<void(bool)> then) {
  if (to.Empty()) {
    RefuseInput(SelectionProblem(to));
    if (then) then(false);
    return;
  }
  m_ops.Run(
      [to, on] {
        ChannelAnswer a;
        a.rc = kvpower::SendOnOff(to, on ? kvpower::kOn : kvpower::kOff, &a.results);
        return a;
      },
      [this, on, to, slotNumbers, channelNumbers, then](const ChannelAnswer& a) {
        const bool sent = ReportOnOff(a.rc, a.results, on, to, slotNumbers, channelNumbers);
        if (then) then(sent);
      });
}

// ---- Reports -------------------------------------------------------------------
// The buttons and the current profile's steps report alike.

void Ravomatic::ShowChannelResults(const ChannelResults& results) {
  for (int k = 0; k < 16; ++k) {
    const uint8_t code = results.result[k];
    if (code == 0xFF) continue;  // no answer
    AppendLog(QStringLiteral("第") + QString::number(k + 1) + ChannelResultText(code));
  }
}

void Ravomatic::ReportModeSetting(int rc, const ChannelResults& results, int context) {
  if (rc >= 0) return ShowChannelResults(results);
  const char* mode = context == kvpage::kContextSource ? "Source" : context == kvpage::kContextSink ? "Sink" : "Balance";
  AppendLog(QStringLiteral("功率板/主动均衡板%1模式配置参数失败").arg(QString::fromLatin1(mode)));
  ShowApiError(rc, context);
}

bool Ravomatic::ReportSwitch(int rc, bool enable) {
  QStringList lines;
  const bool sent = kvpage::PowerEnableReport(enable, rc, &lines);
  for (const QString& l : lines) AppendLog(l);
  return sent;
}

bool Ravomatic::ReportOnOff(int rc, const ChannelResults& results, bool on, const kvpower::Selection& to,
                            const QList<int>& slotNumbers, const QList<int>& channelNumbers) {
  if (rc >= 0 && on && m_chart) m_chart->SetSlotChannelLists(slotNumbers, channelNumbers);
  QStringList lines;
  kvpage::PowerSwitchReport(on, rc, results, kvpower::SelectedChannelIndexes(to.slotMask, to.channelMask), &lines);
  for (const QString& l : lines) AppendLog(l);
  return rc >= 0;
}
