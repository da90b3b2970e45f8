// Total-voltage cards: switching, configuration, the configuration read and
// the timed poll of their readings.
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <limits>
#include <vector>

#include "pages/common/ApiErrorText.h"
#include "Ravomatic.h"

namespace {

QString Outcome(int32_t result) { return result != 0 ? QStringLiteral("Fail") : QStringLiteral("Success"); }

}  // namespace

QList<int> Ravomatic::SelectedTotalVolSlots() const {
  QList<int> indexes;
  const QList<QCheckBox*> row = CheckBoxRow(QStringLiteral("checkBox_TotalVolSlot"), kvrack::kSlots);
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
  Operate([this] { SwitchTotalVol(true, EndThen()); });
}

void Ravomatic::Slot_SlotsOff() {
  Operate([this] { SwitchTotalVol(false, EndThen()); });
}

namespace {
// One slot's answer to a switch or a configuration.
struct SlotAnswer {
  int slot = 0;
  int rc = 0;
  ToltalVolResult result;
};
}  // namespace

void Ravomatic::SwitchTotalVol(bool on, std::function<void()> then) {
  const auto finish = [then] {
    if (then) then();
  };
  const QList<int> chosen = TotalVolSlotsOrReport();
  if (chosen.isEmpty()) return finish();
  AppendLog(QStringLiteral("发送总压开关设置命令"));
  m_ops.Run(
      [handle = m_handle, chosen, on] {
        std::vector<SlotAnswer> answers;
        for (int s : chosen) {
          ToltalVolSwitchParams params;
          params.slot = s;
          params.on = on ? 1 : 0;
          SlotAnswer a;
          a.slot = s;
          a.rc = SetToltalVolSwitch(&params, &a.result, handle);
          answers.push_back(a);
        }
        return answers;
      },
      [this, on, finish](const std::vector<SlotAnswer>& answers) {
        for (const SlotAnswer& a : answers) {
          if (a.rc != 0) {
            AppendLog(QStringLiteral("%1号插槽,总压板卡开关控制失败").arg(a.slot + 1));
            ShowApiError(a.rc, kvpage::kContextGeneric);
            continue;
          }
          AppendLog(QStringLiteral("总压板卡:%1号插槽 %2 %3")
                        .arg(a.result.slot + 1)
                        .arg(on ? QStringLiteral("打开") : QStringLiteral("关闭"), Outcome(a.result.result)));
        }
        finish();
      });
}

void Ravomatic::Slot_TotalVolConfig() {
  Operate([this] {
    const QList<int> chosen = TotalVolSlotsOrReport();
    if (chosen.isEmpty()) return EndOperation();
    // mV as typed, OCP typed in mA and sent in uA: each times its scale must
    // fit the 32-bit number the card takes (the fields take digits only).
    struct Field {
      const QLabel* caption;
      const QLineEdit* edit;
      long long scale, value;
    };
    Field fields[] = {{ui.label_40, ui.lineEdit_TotalVol, 1, 0},
                      {ui.label_41, ui.lineEdit_TotalVolOVP, 1, 0},
                      {ui.label_42, ui.lineEdit_TotalVolOCP, 1000, 0}};
    for (Field& f : fields) {
      const QString problem =
          FieldProblem(f.caption, f.edit, 0, std::numeric_limits<int32_t>::max() / f.scale, &f.value);
      if (!problem.isEmpty()) {
        RefuseInput(problem);
        return EndOperation();
      }
    }
    ToltalVolConfig config;
    config.totalVoltage = int32_t(fields[0].value);
    config.ovp = int32_t(fields[1].value);
    config.ocp = int32_t(fields[2].value * fields[2].scale);
    AppendLog(QStringLiteral("发送总压参数设置命令"));
    m_ops.Run(
        [handle = m_handle, chosen, config]() mutable {
          std::vector<SlotAnswer> answers;
          for (int s : chosen) {
            config.slot = s;
            SlotAnswer a;
            a.slot = s;
            a.rc = SetToltalVolConfig(&config, &a.result, handle);
            answers.push_back(a);
          }
          return answers;
        },
        [this](const std::vector<SlotAnswer>& answers) {
          for (const SlotAnswer& a : answers) {
            if (a.rc != 0) {
              AppendLog(QStringLiteral("%1号插槽,总压板卡配置失败").arg(a.slot + 1));
              ShowApiError(a.rc, kvpage::kContextGeneric);
              continue;
            }
            AppendLog(QStringLiteral("%1号插槽,总压板卡配置%2").arg(a.result.slot + 1).arg(Outcome(a.result.result)));
          }
          EndOperation();
        });
  });
}

namespace {
struct ConfigRead {
  int rc = 0;
  ToltalVolConfig config;
};
}  // namespace

void Ravomatic::Slot_ConfigQuery() {
  Operate([this] {
    AppendLog(QStringLiteral("发送总压参数查询命令"));
    m_ops.Run(
        [handle = m_handle] {
          ConfigRead r;
          r.rc = GetToltalVolConfigQuery(&r.config, handle);
          return r;
        },
        [this](const ConfigRead& r) {
          if (r.rc != 0) {
            AppendLog(QStringLiteral("总压板卡参数查询失败"));
            ShowApiError(r.rc, kvpage::kContextGeneric);
          } else {
            AppendLog(QStringLiteral("%1号插槽,总压板卡配置参数查询--总压:%2mV  OVP:%3mV  OCP:%4uA")
                          .arg(r.config.slot + 1)
                          .arg(r.config.totalVoltage)
                          .arg(r.config.ovp)
                          .arg(r.config.ocp));
          }
          EndOperation();
        });
  });
}

// A tick's requests, one per chosen slot, go out off the window: a slow or
// silent rack holds the polls' runner, not the window. While they are out
// the ticks send nothing.
void Ravomatic::QueryTotalVolInfo() {
  if (m_totalVolPolling) return;
  const QList<int> chosen = TotalVolSlotsOrReport();
  if (chosen.isEmpty()) return;
  AppendLog(QStringLiteral("发送总压板卡信息查询命令"));
  m_totalVolPolling = true;
  const unsigned int handle = m_handle;
  m_polls.Run(
      [handle, chosen] {
        std::vector<TotalVolReading> readings;
        for (int s : chosen) {
          TotalVolReading r;
          r.slot = s;
          r.rc = GetToltalVolInfoQuery(static_cast<unsigned char>(s), &r.info, handle);
          readings.push_back(r);
        }
        return readings;
      },
      [this, handle](const std::vector<TotalVolReading>& readings) { ShowTotalVolInfo(handle, readings); });
}

void Ravomatic::ShowTotalVolInfo(unsigned int handle, const std::vector<TotalVolReading>& readings) {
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
      // Shown without a loop of its own: the window goes on meanwhile.
      auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("查询时间不合法！"),
                                  QMessageBox::Ok, this);
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->open();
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
