// Total-voltage cards: switching, configuration, the configuration read and
// the timed poll of their readings.
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <limits>
#include <memory>
#include <optional>

#include "pages/common/ApiErrorText.h"
#include "Ravomatic.h"

namespace {

constexpr int kSlotCount = 8;

QString Outcome(int32_t result) { return result != 0 ? QStringLiteral("Fail") : QStringLiteral("Success"); }

// A field times scale as the 32-bit number the card takes; none when the
// field is no whole number or the product does not fit.
std::optional<int32_t> ReadScaled(const QLineEdit* edit, qint64 scale) {
  bool ok = false;
  const qint64 value = edit->text().toLongLong(&ok, 10);
  if (!ok || value > std::numeric_limits<int32_t>::max() / scale ||
      value < std::numeric_limits<int32_t>::min() / scale)
    return std::nullopt;
  return static_cast<int32_t>(value * scale);
}

}  // namespace

QList<int> Ravomatic::SelectedTotalVolSlots() const {
  QList<int> indexes;
  const QList<QCheckBox*> row = CheckBoxRow(QStringLiteral("checkBox_TotalVolSlot"), kSlotCount);
  for (int i = 0; i < row.size(); ++i)
    if (row[i] && row[i]->isEnabled() && row[i]->isChecked()) indexes << i;
  return indexes;
}

// Every operation on the chosen slots starts here; nothing chosen is logged.
QList<int> Ravomatic::TotalVolSlotsOrReport() {
  const QList<int> chosen = SelectedTotalVolSlots();
  if (chosen.isEmpty()) AppendLog(QStringLiteral("未选择插槽！"));
  return chosen;
}

void Ravomatic::Slot_SelectAll(bool checked) {
  for (QCheckBox* box : ui.groupBox_TotalVolSlots->findChildren<QCheckBox*>())
    if (box->isEnabled()) box->setChecked(checked);
}

void Ravomatic::Slot_SlotsOn() {
  SenderButtonLock lock(qobject_cast<QPushButton*>(sender()), false);
  SwitchTotalVol(true);
}

void Ravomatic::Slot_SlotsOff() {
  SenderButtonLock lock(qobject_cast<QPushButton*>(sender()), false);
  SwitchTotalVol(false);
}

void Ravomatic::SwitchTotalVol(bool on) {
  const QList<int> chosen = TotalVolSlotsOrReport();
  if (chosen.isEmpty()) return;
  AppendLog(QStringLiteral("发送总压开关设置命令"));
  for (int s : chosen) {
    ToltalVolSwitchParams params;
    params.slot = s;
    params.on = on ? 1 : 0;
    ToltalVolResult result;
    const int rc = SetToltalVolSwitch(&params, &result, m_handle);
    if (rc != 0) {
      AppendLog(QStringLiteral("%1号插槽,总压板卡开关控制失败").arg(s + 1));
      ShowApiError(rc, kvpage::kContextGeneric);
      continue;
    }
    AppendLog(QStringLiteral("总压板卡:%1号插槽 %2 %3")
                  .arg(result.slot + 1)
                  .arg(on ? QStringLiteral("打开") : QStringLiteral("关闭"), Outcome(result.result)));
  }
}

void Ravomatic::Slot_TotalVolConfig() {
  SenderButtonLock lock(qobject_cast<QPushButton*>(sender()), false);
  const QList<int> chosen = TotalVolSlotsOrReport();
  if (chosen.isEmpty()) return;
  // mV as typed, OCP typed in mA and sent in uA.
  const std::optional<int32_t> volts = ReadScaled(ui.lineEdit_TotalVol, 1);
  const std::optional<int32_t> ovp = ReadScaled(ui.lineEdit_TotalVolOVP, 1);
  const std::optional<int32_t> ocp = ReadScaled(ui.lineEdit_TotalVolOCP, 1000);
  if (!volts || !ovp || !ocp) {
    ShowApiError(-4, kvpage::kContextGeneric);
    return;
  }
  ToltalVolConfig config;
  config.totalVoltage = *volts;
  config.ovp = *ovp;
  config.ocp = *ocp;
  AppendLog(QStringLiteral("发送总压参数设置命令"));
  for (int s : chosen) {
    config.slot = s;
    ToltalVolResult result;
    const int rc = SetToltalVolConfig(&config, &result, m_handle);
    if (rc != 0) {
      AppendLog(QStringLiteral("%1号插槽,总压板卡配置失败").arg(s + 1));
      ShowApiError(rc, kvpage::kContextGeneric);
      continue;
    }
    AppendLog(QStringLiteral("%1号插槽,总压板卡配置%2").arg(result.slot + 1).arg(Outcome(result.result)));
  }
}

void Ravomatic::Slot_ConfigQuery() {
  SenderButtonLock lock(qobject_cast<QPushButton*>(sender()), false);
  AppendLog(QStringLiteral("发送总压参数查询命令"));
  ToltalVolConfig config;
  const int rc = GetToltalVolConfigQuery(&config, m_handle);
  if (rc != 0) {
    AppendLog(QStringLiteral("总压板卡参数查询失败"));
    ShowApiError(rc, kvpage::kContextGeneric);
    return;
  }
  AppendLog(QStringLiteral("%1号插槽,总压板卡配置参数查询--总压:%2mV  OVP:%3mV  OCP:%4uA")
                .arg(config.slot + 1)
                .arg(config.totalVoltage)
                .arg(config.ovp)
                .arg(config.ocp));
}

// A tick's requests, one per chosen slot, go out on the poll's job thread: a
// slow or silent rack holds that thread, not the window. While they are out
// the ticks send nothing.
void Ravomatic::QueryTotalVolInfo() {
  if (m_totalVolPolling) return;
  const QList<int> chosen = TotalVolSlotsOrReport();
  if (chosen.isEmpty()) return;
  AppendLog(QStringLiteral("发送总压板卡信息查询命令"));
  m_totalVolPolling = true;
  const unsigned int handle = m_handle;
  PollJob()->Post([this, handle, chosen] {
    auto readings = std::make_shared<QVector<TotalVolReading>>();
    for (int s : chosen) {
      TotalVolReading r;
      r.slot = s;
      r.rc = GetToltalVolInfoQuery(static_cast<unsigned char>(s), &r.info, handle);
      readings->append(r);
    }
    QMetaObject::invokeMethod(
        this, [this, handle, readings] { ShowTotalVolInfo(handle, *readings); }, Qt::QueuedConnection);
  });
}

void Ravomatic::ShowTotalVolInfo(unsigned int handle, const QVector<TotalVolReading>& readings) {
  m_totalVolPolling = false;
  // The answers of a connection closed meanwhile are not shown.
  if (handle != m_handle) return;
  for (const TotalVolReading& r : readings) {
    if (r.rc != 0) {
      AppendLog(QStringLiteral("%1号插槽,总压板卡信息查询失败").arg(r.slot + 1));
      ShowApiError(r.rc, kvpage::kContextGeneric);
      continue;
    }
    const ToltalVolInfo& info = r.info;
    ui.lineEdit_Vol->setText(QString::number(info.voltage));
    ui.lineEdit_Cur->setText(QString::number(info.current));
    ui.lineEdit_VSENVol->setText(QString::number(info.vsense));
    AppendLog(QStringLiteral("%1号插槽,总压板卡信息查询--电压:%2mV  电流:%3uA  VSENSE:%4mV 板卡状态:%5")
                  .arg(info.slot + 1)
                  .arg(info.voltage)
                  .arg(info.current)
                  .arg(info.vsense)
                  .arg(info.state == 0 ? QStringLiteral("正常") : QStringLiteral("有故障")));
  }
}

void Ravomatic::Slot_TotalVolStQuery() {
  int interval = 0;
  {
    SenderButtonLock lock(qobject_cast<QPushButton*>(sender()), false);
    interval = ui.lineEdit_TimeInter->text().trimmed().toInt(nullptr, 10);
    if (interval <= 0) {
      QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("查询时间不合法！"), QMessageBox::Ok);
      return;
    }
  }
  // Given back by the stop button only: the poll runs until then.
  ui.pushButton_StartQuery->setEnabled(false);
  m_totalVolTimer->start(interval);
}

void Ravomatic::Slot_TotalVolEdQuery() {
  SenderButtonLock lock(qobject_cast<QPushButton*>(sender()), false);
  ui.pushButton_StartQuery->setEnabled(true);
  m_totalVolTimer->stop();
}
