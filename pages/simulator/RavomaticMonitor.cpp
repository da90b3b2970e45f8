// The monitoring poll of the power and active-balance cards, and the chart
// window it feeds.
#include <QLabel>
#include <QLineEdit>

#include <limits>

#include "Ravomatic.h"
#include "pages/common/ApiErrorText.h"
#include "pages/common/PowerReport.h"
#include "widgets/Chart.h"
#include "widgets/PowerWidget.h"

namespace {
constexpr int kFixedQueryMs = 500;
// The shortest interval the field takes: a tick is a round trip and the
// widgets' and curves' update, and a 1 ms timer kept a core busy with them.
constexpr int kShortestQueryMs = 100;
// No request went out: the profile worker was sending a step.
constexpr int kMonitorSkipped = 1 << 30;

// A channel as the power widget takes it: in the rack's units.
CardInfo Sample(const kvrack::MonitorSlot& slot, const kvrack::MonitorChannel& c) {
  CardInfo info;
  info.present = slot.present;
  info.channel = c.number;
  info.voltage = static_cast<float>(c.voltage);
  info.sourceCurrent = static_cast<float>(c.sourceCurrent);
  info.sinkCurrent = static_cast<float>(c.sinkCurrent);
  return info;
}
}  // namespace

void Ravomatic::Slot_StartQuery() {
  m_monitorPoll.Start(kFixedQueryMs);
  kvpage::SetUsable(ui.pushButton_startQuery, false, this);
  ui.pushButton_closeQuery->setEnabled(true);
}

void Ravomatic::Slot_CloseQuery() {
  m_monitorPoll.Stop();
  ui.pushButton_startQuery->setEnabled(true);
  kvpage::SetUsable(ui.pushButton_closeQuery, false, this);
}

int Ravomatic::QueryInterval(QString* problem) const {
  long long interval = 0;
  *problem = FieldProblem(ui.label_47, ui.lineEdit_BlanceTime, kShortestQueryMs, std::numeric_limits<int>::max(),
                          &interval);
  return problem->isEmpty() ? int(interval) : 0;
}

void Ravomatic::RestartMonitorPoll(int interval, const QString& problem) {
  if (!problem.isEmpty()) {
    m_log.Refuse(problem);
    return;
  }
  m_monitorPoll.Start(interval);  // also a running poll starts its period anew
}

void Ravomatic::Slot_BlanceTimeOk() {
  QString problem;
  const int interval = QueryInterval(&problem);
  RestartMonitorPoll(interval, problem);
}

// A tick asks off the window: a rack that is slow or silent holds the
// polls' runner for its reply wait, not the window. The poll has one round
// out at a time; the ticks meanwhile ask nothing.
void Ravomatic::Slot_QueryMonitorInfo() { m_monitorPoll.Tick(); }

std::optional<Ravomatic::MonitorRound> Ravomatic::ReadMonitorTick() {
  if (!CheckConnected()) return std::nullopt;
  if (m_profileStep->load()) return std::nullopt;  // the current profile is sending a step
  return MonitorRound{m_link.Handle(), m_profileStep};
}

kvrack::MonitorSample Ravomatic::ReadMonitorRound(const MonitorRound& r) {
  kvrack::MonitorSample m;
  // A step may have begun since the tick.
  if (r.profileStep->load()) m.rc = kMonitorSkipped;
  else m = kvrack::ReadMonitor(r.handle);
  return m;
}

// A disconnect forgets a round under way: its answer never arrives here.
void Ravomatic::ShowMonitorInfo(const kvrack::MonitorSample& m) {
  if (m.rc == kMonitorSkipped) return;
  if (!m.Ok()) {
    m_log(kvpage::MonitorFailureLine());
    return m_log.ApiError(m.rc, kvpage::kContextGeneric);
  }
  const bool recording = ui.pushButton_RecordData->text() == QStringLiteral("停止记录");
  for (const kvrack::MonitorSlot& element : m.elements) {
    QWidget* w = m_slotWidgets[element.slot];
    if (!w || w->objectName() != QLatin1String("PowerWidget")) continue;
    auto* power = qobject_cast<PowerWidget*>(w);
    if (!power) break;
    if (element.a.number != 0) power->SetUiValue(Sample(element, element.a));
    if (element.b.number != 0) power->SetUiValue(Sample(element, element.b));
    if (!m_chart) continue;
    const int slot = element.slot + 1;
    // The chart and the workbook take the source current, in every mode.
    const float voltA = float(element.a.Millivolts()), voltB = float(element.b.Millivolts());
    const float currentA = float(element.a.SourceMilliamps()), currentB = float(element.b.SourceMilliamps());
    m_chart->AddData(slot, 1, voltA, currentA);
    m_chart->AddData(slot, 2, voltB, currentB);
    if (recording) {
      m_chart->AppendRecordRow(slot, 1, voltA, float(element.a.SourceMilliamps() * 1000));  // uA
      m_chart->AppendRecordRow(slot, 2, voltB, float(element.b.SourceMilliamps() * 1000));
    }
  }
}

void Ravomatic::Slot_ShowChart() {
  if (!m_chart) return;
  m_chart->showMaximized();
  m_chart->ShowSlotPage();
}

void Ravomatic::Slot_RecordData() {
  if (ui.pushButton_RecordData->text() == QStringLiteral("开始记录"))
    ui.pushButton_RecordData->setText(QStringLiteral("停止记录"));
  else
    ui.pushButton_RecordData->setText(QStringLiteral("开始记录"));
}

void Ravomatic::Slot_SaveTimeClick() {
  if (m_chart) m_chart->SetSaveTime(ui.lineEdit_SaveTime->text().trimmed().toInt(nullptr, 10));
}
