// The dual-simulator page's power and active-balance cards: Source
// configuration, enable and disable, on and off (normal and linked), their
// settings and states in the rack view, the monitoring poll, and leaving the
// racks' warning state.
#include <QCheckBox>

#include "BELabel.h"
#include "BatteryEA.h"
#include "kvdevice.h"
#include "pages/common/ApiErrorText.h"
#include "pages/common/PageJobs.h"
#include "pages/common/PowerReport.h"
#include "pages/common/core/PowerRequests.h"

namespace {

using Handles = std::array<unsigned int, dual::kRacks>;
using Flags = std::array<bool, dual::kRacks>;
using Monitoring = std::array<kvrack::MonitorSample, dual::kRacks>;  // per rack

// What a rack job reports: the log lines in order, and whether every rack
// did what was asked.
struct Outcome {
  QStringList lines;
  bool ok = true;
  bool stopped = false;  // a call failed and ended the operation
  bool anySent = false;
};

// A switch's outcome on one rack, its result indexes named by the page's
// channel numbers; false unless every asked channel switched.
bool ReportSwitch(QStringList& lines, bool on, int rc, const ChannelResults& r, const std::vector<int>& asked,
                  int rack) {
  return kvpage::PowerSwitchReport(on, rc, r, asked, &lines, [rack](int k) {
    return dual::ChannelNumber(dual::ChannelRef{rack, k / 2 + 1, k % 2});
  });
}

}  // namespace

// --- channel choice and masks ------------------------------------------------------

bool BatteryEA::ChannelChoice(dual::Choice* choice) {
  bool ok = false;
  const int data = ui.comboBox->currentData().toInt(&ok);
  if (ok && data == kAllChoice) {
    *choice = dual::Choice{true, {}};
    return true;
  }
  if (ok) {
    if (const auto ref = dual::Decode(data)) {
      *choice = dual::Choice{false, *ref};
      return true;
    }
  }
  // The form's "All" before a connection, or an item without a channel.
  Refuse(QString::fromUtf8("通道：未读到功率板/主动均衡板通道"));
  return false;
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

// --- configuring --------------------------------------------------------------------

void BatteryEA::Slot_BalanceConfig() {
  RackOperation([this] {
    dual::Choice choice;
    if (!ChannelChoice(&choice)) return RackOperationDone();
    const int mv = static_cast<int>(ui.doubleSpinBox_volt->value());
    // The library refuses 0 mV with the code of a time-out; say what is wrong.
    if (mv <= 0) {
      Refuse(QString::fromUtf8("输出电压为0 mV"));
      return RackOperationDone();
    }
    const QString voltage = QString::number(static_cast<double>(mv), 'g', 6);
    if (!linked) return ConfigSource(voltage, choice, [this](bool) { RackOperationDone(); });
    if (!LinkedChannelMask(0, choice, false) && !LinkedChannelMask(1, choice, false)) return RackOperationDone();
    ConfigSourceLinked(voltage, choice, false, [this, choice, mv](bool ok) {
      // The supply follows only channels that took their voltage.
      if (ok) {
        if (choice.all) {
          totalVoltage = mv / 1000.0 * seriesCount;
          for (int& v : channelVoltages) v = mv;
        } else {
          const QString key = QString::number(dual::ChannelNumber(choice.one));
          totalVoltage += (mv - channelVoltages.value(key)) / 1000.0;
          channelVoltages[key] = mv;
        }
        SetEAVolt(QString::number(totalVoltage, 'g', 6));
      }
      RackOperationDone();
    });
  });
}

BatteryEA::RackMasks BatteryEA::NormalMasks(const dual::Choice& choice) const {
  RackMasks m;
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

BatteryEA::RackMasks BatteryEA::LinkedMasks(const dual::Choice& choice, bool all) const {
  RackMasks m = NormalMasks(choice);
  m.pairs = true;
  for (int rack = 0; rack < dual::kRacks; ++rack) m.pairMask[rack] = LinkedChannelMask(rack, choice, all);
  return m;
}

bool BatteryEA::RackMasks::Selects(int rack) const {
  if (!taking[rack]) return false;
  return pairs ? pairMask[rack] != 0 : slotMask[rack] != 0 && channelMask != 0;
}

kvpower::Selection BatteryEA::RackMasks::To(int rack) const {
  return kvpower::Selection{handles[rack], slotMask[rack], channelMask};
}

std::vector<int> BatteryEA::RackMasks::Channels(int rack) const {
  return pairs ? kvpower::PairChannelIndexes(pairMask[rack])
               : kvpower::SelectedChannelIndexes(slotMask[rack], channelMask);
}

kvpower::SourceSettings BatteryEA::SourceFromForm(const QString& voltage) const {
  kvpower::SourceSettings s;
  s.outputVoltage = static_cast<std::uint16_t>(voltage.toInt());
  s.maxVoltage = static_cast<std::uint16_t>(ui.doubleSpinBox_maxVolt->value());
  s.maxCurrent = static_cast<std::uint16_t>(ui.doubleSpinBox_maxCurr->value());
  s.microAmpMonitor = ui.comboBox_balanceuAMonitor->currentText() == QLatin1String("True") ? 1 : 0;
  s.remoteSense = 0;
  return s;
}

void BatteryEA::ConfigSource(const QString& voltage, const dual::Choice& choice, Done done) {
  ConfigureSource(NormalMasks(choice), SourceFromForm(voltage), std::move(done));
}

void BatteryEA::ConfigSourceLinked(const QString& voltage, const dual::Choice& choice, bool all, Done done) {
  ConfigureSource(LinkedMasks(choice, all), SourceFromForm(voltage), std::move(done));
}

void BatteryEA::ConfigureSource(const RackMasks& masks, const kvpower::SourceSettings& s, Done done) {
  rackJobs_->Run(
      [masks, s] {
        Outcome out;
        for (int rack = 0; rack < dual::kRacks; ++rack) {
          if (!masks.Selects(rack)) continue;
          ChannelResults results;
          const int rc = masks.pairs ? kvpower::SendSourcePairs(masks.handles[rack], masks.pairMask[rack], s, &results)
                                     : kvpower::SendSource(masks.To(rack), s, &results);
          if (rc < 0) {
            out.lines << QString::fromUtf8("功率板/主动均衡板Source模式配置参数失败");
            kvpage::AddCodeText(&out.lines, rc, kvpage::kContextSource);
            out.ok = false;
            out.stopped = true;
            return out;
          }
          // Channels that did not answer are not configured.
          if (rc < static_cast<int>(masks.Channels(rack).size())) {
            kvpage::AddCodeText(&out.lines, 1, kvpage::kContextSource);
            out.ok = false;
          }
        }
        return out;
      },
      [this, done](const Outcome& o) {
        AppendLogs(o.lines);
        const bool ok = o.ok;
        if (o.stopped || !(bat1Selected || bat2Selected)) return done(ok);
        RefreshPowerStatus([done, ok] { done(ok); });
      });
}

// --- enabling and switching ---------------------------------------------------------

void BatteryEA::Slot_BalanceEnable() {
  RackOperation([this] {
    dual::Choice choice;
    if (!ChannelChoice(&choice)) return RackOperationDone();
    PowerEnable(true, choice, [this] { RackOperationDone(); });
  });
}

void BatteryEA::Slot_BalanceDisable() {
  RackOperation([this] {
    dual::Choice choice;
    if (!ChannelChoice(&choice)) return RackOperationDone();
    PowerEnable(false, choice, [this] { RackOperationDone(); });
  });
}

void BatteryEA::PowerEnable(bool enable, const dual::Choice& choice, Then then) {
  const RackMasks masks = NormalMasks(choice);
  rackJobs_->Run(
      [masks, enable] {
        Outcome out;
        for (int rack = 0; rack < dual::kRacks; ++rack) {
          if (!masks.Selects(rack)) continue;
          const int rc = kvpower::SendEnableValue(masks.To(rack), enable ? kvpower::kEnable : kvpower::kDisable);
          if (kvpage::PowerEnableReport(enable, rc, &out.lines)) out.anySent = true;
          else out.ok = false;
        }
        return out;
      },
      [this, enable, then](const Outcome& o) {
        AppendLogs(o.lines);
        if (!o.anySent) return then();
        if (enable) RefreshCardStatus(then);
        else RefreshPowerStatus(then);
      });
}

void BatteryEA::Slot_BalanceOn() { BalanceSwitch(true); }
void BatteryEA::Slot_BalanceOff() { BalanceSwitch(false); }

void BatteryEA::BalanceSwitch(bool on) {
  RackOperation([this, on] {
    dual::Choice choice;
    if (!ChannelChoice(&choice)) return RackOperationDone();
    if (!linked) return SwitchChannels(on, NormalMasks(choice), [this](bool) { RackOperationDone(); });
    // Linked: nothing when the choice names no channel in series.
    if (!LinkedChannelMask(0, choice, false) && !LinkedChannelMask(1, choice, false)) return RackOperationDone();
    StartLinked(on, choice, false);
  });
}

void BatteryEA::PowerOnLinked(const dual::Choice& choice, bool all, Done done) {
  SwitchChannels(true, LinkedMasks(choice, all), std::move(done));
}

void BatteryEA::PowerOffLinked(const dual::Choice& choice, bool all, Done done) {
  SwitchChannels(false, LinkedMasks(choice, all), std::move(done));
}

void BatteryEA::SwitchChannels(bool on, const RackMasks& masks, Done done) {
  rackJobs_->Run(
      [masks, on] {
        Outcome out;
        for (int rack = 0; rack < dual::kRacks; ++rack) {
          if (!masks.Selects(rack)) continue;
          ChannelResults results;
          int rc;
          if (masks.pairs) {
            rc = SetPowerCardOnOffStatus2_tcp(masks.pairMask[rack], on ? kvpower::kOn : kvpower::kOff, &results,
                                              masks.handles[rack]);
          } else {
            rc = kvpower::SendOnOff(masks.To(rack), on ? kvpower::kOn : kvpower::kOff, &results);
          }
          QStringList lines;
          const bool switched = ReportSwitch(lines, on, rc, results, masks.Channels(rack), rack);
          // A linked switch that went as asked stays quiet; failures are told.
          if (!masks.pairs || !switched) out.lines << lines;
          out.ok = switched && out.ok;
        }
        return out;
      },
      [this, done](const Outcome& o) {
        AppendLogs(o.lines);
        const bool ok = o.ok;
        if (!(bat1Selected || bat2Selected)) return done(ok);
        RefreshPowerStatus([done, ok] { done(ok); });
      });
}

// --- settings, states and monitoring in the rack view -----------------------------------

// The racks read, in order, and what they answered (its rack indexes count
// in that list).
struct BatteryEA::PowerStatus {
  std::vector<int> racks;
  kvrack::PowerStatus status;
};

void BatteryEA::RefreshPowerStatus(Then then) {
  PowerStatus request;
  std::vector<unsigned int> handles;
  for (int rack = 0; rack < dual::kRacks; ++rack) {
    if (!Taking(rack)) continue;
    request.racks.push_back(rack);
    handles.push_back(Handle(rack));
  }
  rackJobs_->Run(
      [request, handles]() mutable {
        request.status = kvrack::ReadPowerStatus(handles);
        return request;
      },
      [this, then](const PowerStatus& s) {
        ApplyPowerStatus(s);
        then();
      });
}

void BatteryEA::ApplyPowerStatus(const PowerStatus& s) {
  const QStringList failure = kvpage::PowerStatusLines(s.status);
  if (!failure.isEmpty()) {
    AppendLogs(failure);
    return;
  }
  for (const kvrack::PowerChannelStatus& c : s.status.channels) {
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

void BatteryEA::Slot_QueryMonitorInfo() {
  // One poll at a time: a silent rack must not pile them up.
  if (pollInFlight_) return;
  pollInFlight_ = true;
  const Handles handles{socketBat1, socketBat2};
  const Flags selected{Taking(0), Taking(1)};
  rackJobs_->Run(
      [handles, selected] {
        Monitoring m;
        for (int rack = 0; rack < dual::kRacks; ++rack)
          if (selected[rack]) m[rack] = kvrack::ReadMonitor(handles[rack]);
        return m;
      },
      [this](const Monitoring& m) {
        pollInFlight_ = false;
        if (!m[0].Ok() && !m[1].Ok()) {
          if (!monitorFailing_) AppendLog(kvpage::MonitorFailureLine());
          monitorFailing_ = true;
          return;
        }
        monitorFailing_ = false;
        for (int rack = 0; rack < dual::kRacks; ++rack) {
          for (const kvrack::MonitorSlot& e : m[rack].elements) {
            BELabel* panel = PowerPanel(rack * kvrack::kSlots + e.slot);
            if (!panel) continue;
            for (const kvrack::MonitorChannel& c : {e.a, e.b}) {
              if (!c.number) continue;
              panel->SetVolt(c.number, c.Millivolts());
              panel->SetCurr(c.number, c.SourceMilliamps());
            }
          }
        }
      });
}

void BatteryEA::Slot_ExitWarning() {
  RackOperation([this] {
    const Handles handles{socketBat1, socketBat2};
    const Flags selected{Taking(0), Taking(1)};
    rackJobs_->Run(
        [handles, selected] {
          for (int rack = 0; rack < dual::kRacks; ++rack)
            if (selected[rack]) ExitWarning(handles[rack]);
        },
        [this] { RackOperationDone(); });
  });
}
