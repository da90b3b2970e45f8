// The dual-simulator page's power and active-balance cards: Source
// configuration, enable and disable, on and off (normal and linked), their
// settings and states in the rack view, the monitoring poll, and leaving the
// racks' warning state.
#include <QCheckBox>

#include <algorithm>

#include "BELabel.h"
#include "BatteryEA.h"
#include "pages/common/ApiErrorText.h"
#include "pages/common/PowerReport.h"

// --- channel choice and masks ------------------------------------------------------

std::optional<dual::Choice> BatteryEA::ChannelChoice() const {
  bool ok = false;
  const int data = ui.comboBox->currentData().toInt(&ok);
  if (ok && data == kAllChoice) return dual::Choice{true, {}};
  if (ok)
    if (const auto ref = dual::Decode(data)) return dual::Choice{false, *ref};
  // The form's "All" before a connection, or an item without a channel.
  return pageLog.Refuse(QString::fromUtf8("通道：未读到功率板/主动均衡板通道"));
}

dual::PowerSlots BatteryEA::PowerSlotsNow() const {
  dual::PowerSlots rackSlots;
  rackSlots[0].assign(powerSlots1.begin(), powerSlots1.end());
  rackSlots[1].assign(powerSlots2.begin(), powerSlots2.end());
  return rackSlots;
}

std::uint8_t BatteryEA::PowerSlotMask(int rack, const dual::Choice& choice) const {
  return dual::SlotMask(rack, choice, PowerSlotsNow());
}

std::uint8_t BatteryEA::PowerChannelMask(const dual::Choice& choice) const { return dual::ChannelMask(choice); }

std::uint16_t BatteryEA::LinkedChannelMask(int rack, const dual::Choice& choice, bool all) const {
  return dual::LinkedMask(rack, choice, all, PowerSlotsNow(), seriesCount);
}

dual::RackMasks BatteryEA::NormalMasks(const dual::Choice& choice) const {
  dual::RackMasks m;
  m.pairs = false;
  for (int rack = 0; rack < dual::kRacks; ++rack) {
    // A selected rack that holds chosen channels is asked even when it is no
    // longer connected: the library answers at once that it is not, and the
    // user reads why nothing switched (linked, the supply then does not
    // follow channels that did not).
    m.taking[rack] = Selected(rack);
    m.handles[rack] = Handle(rack);
    m.slotMask[rack] = PowerSlotMask(rack, choice);
  }
  m.channelMask = PowerChannelMask(choice);
  return m;
}

dual::RackMasks BatteryEA::LinkedMasks(const dual::Choice& choice, bool all) const {
  dual::RackMasks m = NormalMasks(choice);
  m.pairs = true;
  for (int rack = 0; rack < dual::kRacks; ++rack) m.pairMask[rack] = LinkedChannelMask(rack, choice, all);
  return m;
}

kvpower::SourceSettings BatteryEA::SourceFromForm(int outputMv) const {
  kvpower::SourceSettings s;
  s.outputVoltage = static_cast<std::uint16_t>(outputMv);
  s.maxVoltage = static_cast<std::uint16_t>(ui.doubleSpinBox_maxVolt->value());
  s.maxCurrent = static_cast<std::uint16_t>(ui.doubleSpinBox_maxCurr->value());
  s.microAmpMonitor = ui.comboBox_balanceuAMonitor->currentText() == QLatin1String("True") ? 1 : 0;
  s.remoteSense = 0;
  return s;
}

// --- configuring --------------------------------------------------------------------

void BatteryEA::Slot_BalanceConfig() { StartSource(sender(), Side::kBalance); }

std::optional<std::pair<dual::Choice, int>> BatteryEA::BalanceConfigForm() {
  const std::optional<dual::Choice> choice = ChannelChoice();
  if (!choice) return std::nullopt;
  const int mv = static_cast<int>(ui.doubleSpinBox_volt->value());
  // The library refuses 0 mV with the code of a time-out; say what is wrong.
  if (mv <= 0) return pageLog.Refuse(QString::fromUtf8("输出电压为0 mV"));
  return std::make_pair(*choice, mv);
}

std::optional<dualpage::SourceOrder> BatteryEA::ReadBalanceConfig() {
  const auto form = BalanceConfigForm();
  if (!form) return std::nullopt;
  SourceOrder o;
  o.racks = dual::SourceRequest{NormalMasks(form->first), SourceFromForm(form->second), PowerStatusRead()};
  return o;
}

std::optional<dualpage::LinkedPlan> BatteryEA::ReadLinkedBalanceConfig(const dual::SupplyOrders& supply) {
  const auto form = BalanceConfigForm();
  if (!form) return std::nullopt;
  const dual::Choice& choice = form->first;
  const int mv = form->second;
  // Nothing when the choice names no channel in series.
  if (!LinkedChannelMask(0, choice, false) && !LinkedChannelMask(1, choice, false)) return std::nullopt;
  LinkedPlan p;
  dual::LinkedRequest& r = p.request;
  r.kind = dual::LinkedRequest::Kind::kSource;
  r.masks = LinkedMasks(choice, false);
  r.settings = SourceFromForm(mv);
  r.status = PowerStatusRead();
  // The supply keeps the sum of the series channels' voltages.
  SupplyFollows& f = p.follows;
  if (choice.all) {
    f.everyMv = mv;
    f.total = mv / 1000.0 * seriesCount;
  } else {
    f.oneKey = QString::number(dual::ChannelNumber(choice.one));
    f.oneMv = mv;
    f.total = totalVoltage + (mv - channelVoltages.value(f.oneKey)) / 1000.0;
  }
  f.value = QString::number(f.total, 'g', 6);
  r.supply = supply;
  r.supply.volt = (scpiSetTable.value(QStringLiteral("VOLT")) + f.value).toStdString();
  return p;
}

QStringList BatteryEA::SourceLines(const dual::SourceResult& r) const {
  QStringList lines;
  for (const dual::RackAnswer& a : r.racks) {
    if (a.rc < 0) {
      lines << QString::fromUtf8("功率板/主动均衡板Source模式配置参数失败");
      kvpage::AddCodeText(&lines, a.rc, kvpage::kContextSource);
    } else if (!a.Configured()) {
      // Channels that did not answer are not configured.
      kvpage::AddCodeText(&lines, 1, kvpage::kContextSource);
    }
  }
  return lines;
}

void BatteryEA::ShowSourceDone(const SourceDone& d) {
  if (d.racks) {
    pageLog(SourceLines(*d.racks));
    ShowPowerStatus(d.racks->status);
    return;
  }
  // The supply's voltage alone: the read-out changes when it went out.
  if (d.supplySent == dual::SupplySent::kSent) eaLabel->SetVolt(d.shown);
  LogSupplyNotSent(QString::fromUtf8("EA电源输出电压"), d.supplySent);
}

void BatteryEA::KeepChannelVoltages(const dualpage::SupplyFollows& f) {
  if (f.everyMv >= 0)
    for (int& v : channelVoltages) v = f.everyMv;
  else
    channelVoltages[f.oneKey] = f.oneMv;
  totalVoltage = f.total;
}

// --- enabling and switching ---------------------------------------------------------

void BatteryEA::Slot_BalanceEnable() { StartEnable(true); }
void BatteryEA::Slot_BalanceDisable() { StartEnable(false); }

void BatteryEA::StartEnable(bool enable) {
  racksOps.Start(
      sender(),
      [this, enable]() -> std::optional<dual::EnableRequest> {
        const std::optional<dual::Choice> choice = ChannelChoice();
        if (!choice) return std::nullopt;
        dual::EnableRequest r;
        r.enable = enable;
        r.masks = NormalMasks(*choice);
        r.power = PowerStatusRead();
        if (enable) r.resistance = ResisStatusRead();
        return r;
      },
      &dual::PowerEnable,
      [this](const dual::EnableResult& r) {
        QStringList lines;
        for (const dual::RackAnswer& a : r.racks) kvpage::PowerEnableReport(r.enable, a.rc, &lines);
        pageLog(lines);
        ShowPowerStatus(r.power);
        if (r.enable && !r.resistance.racks.empty()) ShowResisStatus(r.resistance);
      });
}

// Linked: the series channels and the supply together.
void BatteryEA::Slot_BalanceOn() { StartSwitch(sender(), true, Side::kBalance); }
void BatteryEA::Slot_BalanceOff() { StartSwitch(sender(), false, Side::kBalance); }

std::optional<dual::SwitchRequest> BatteryEA::ReadBalanceSwitch(bool on) {
  const std::optional<dual::Choice> choice = ChannelChoice();
  if (!choice) return std::nullopt;
  return dual::SwitchRequest{on, NormalMasks(*choice), PowerStatusRead()};
}

QStringList BatteryEA::SwitchLines(bool on, const std::vector<dual::RackAnswer>& answers, bool failuresOnly) const {
  QStringList lines;
  for (const dual::RackAnswer& a : answers) {
    QStringList rackLines;
    // Each result index named by the page's channel number.
    kvpage::PowerSwitchReport(on, a.rc, a.results, a.asked, &rackLines, [rack = a.rack](int k) {
      return dual::ChannelNumber(dual::ChannelRef{rack, k / 2 + 1, k % 2});
    });
    if (!failuresOnly || !a.Switched()) lines << rackLines;
  }
  return lines;
}

// --- settings, states and monitoring in the rack view -----------------------------------

void BatteryEA::ShowPowerStatus(const dual::PowerStatusAnswer& s) {
  const QStringList failure = kvpage::PowerStatusLines(s.status);
  if (!failure.isEmpty()) return pageLog(failure);
  for (const kvrack::PowerChannelStatus& c : s.status.channels) {
    if (c.rack < 0 || static_cast<std::size_t>(c.rack) >= s.racks.size()) continue;
    const int rack = s.racks[static_cast<std::size_t>(c.rack)];
    BELabel* panel = PowerPanel(rack * kvrack::kSlots + c.slot);
    if (!panel) continue;
    const int half = c.channel + 1;
    const int colour = c.on ? Qt::green : c.enabled ? Qt::white : Qt::gray;
    panel->SetBgColor(half, colour);
    panel->SetVolt(half, c.values[KV_MV_SOURCE_VOLTAGE]);
    // A Source channel's current is its maximum current; the other modes
    // keep theirs where the sink current stands.
    const int current = c.mode == KV_MODE_SOURCE ? KV_MV_SOURCE_MAX_CURRENT : KV_MV_SINK_CC;
    panel->SetCurr(half, c.values[static_cast<std::size_t>(current)]);
  }
}

// The poll's tick, one round now (none while one is under way).
void BatteryEA::Slot_QueryMonitorInfo() { queryTimer.Tick(); }

std::optional<dual::RacksRead> BatteryEA::MonitorRead() const {
  dual::RacksRead read;
  for (int rack = 0; rack < dual::kRacks; ++rack)
    if (Taking(rack)) read.Add(rack, Handle(rack));
  return read;
}

void BatteryEA::ShowMonitoring(const dual::Monitoring& m) {
  if (!m[0].Ok() && !m[1].Ok()) {
    if (!monitorFailing) AppendLog(kvpage::MonitorFailureLine());
    monitorFailing = true;
    return;
  }
  monitorFailing = false;
  for (int rack = 0; rack < dual::kRacks; ++rack) {
    for (const kvrack::MonitorSlot& e : m[static_cast<std::size_t>(rack)].elements) {
      BELabel* panel = PowerPanel(rack * kvrack::kSlots + e.slot);
      if (!panel) continue;
      for (const kvrack::MonitorChannel& c : {e.a, e.b}) {
        if (!c.number) continue;
        panel->SetVolt(c.number, c.Millivolts());
        panel->SetCurr(c.number, c.SourceMilliamps());
      }
    }
  }
}

void BatteryEA::Slot_ExitWarning() {
  racksOps.Start(
      sender(), [this] { return std::make_optional(PowerStatusRead()); },
      [](const dual::RacksRead& r) {
        for (const kvpage::LinkHandle& h : r.handles) ExitWarning(h);
      },
      [] {});
}
