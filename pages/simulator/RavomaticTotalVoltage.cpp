// Total-voltage cards: switching, configuration, the configuration read and
// the timed poll of their readings.
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <limits>
#include <vector>

#include "Ravomatic.h"
#include "pages/common/ApiErrorText.h"

namespace {

// Zero is the success code, any other value a failure. This judges the result field inside an
// answer; whether the call itself worked is the separate rc, which the callers test first.
QString Outcome(int32_t result) { return result != 0 ? QStringLiteral("Fail") : QStringLiteral("Success"); }

}  // namespace

QList<int> Ravomatic::SelectedTotalVolSlots() const {
  QList<int> indexes;
  const QList<QCheckBox*> row = CheckBoxRow(QStringLiteral("checkBox_TotalVolSlot"), kvrack::kSlots);
  // Index i stands for the box whose name ends in i + 1: a tick on checkBox_TotalVolSlot3 adds 2.
  // A box the form lacks is a null entry. isEnabled() is needed because UpdateSlotCheckBoxes
  // disables these boxes without unticking them, so a tick can outlive its card.
  for (int i = 0; i < row.size(); ++i)
    if (row[i] && row[i]->isEnabled() && row[i]->isChecked()) indexes << i;
  return indexes;
}

// Every operation on the chosen slots starts here; nothing chosen is logged.
QList<int> Ravomatic::TotalVolSlotsOrReport() {
  const QList<int> chosen = SelectedTotalVolSlots();
  if (chosen.isEmpty()) m_log(QStringLiteral("未选择插槽！"));
  return chosen;
}

// Takes the boxes the group holds, at any depth, and leaves the disabled ones as they are.
void Ravomatic::Slot_SelectAll(bool checked) {
  for (QCheckBox* box : ui.groupBox_TotalVolSlots->findChildren<QCheckBox*>())
    if (box->isEnabled()) box->setChecked(checked);
}

void Ravomatic::Slot_SlotsOn() { SwitchTotalVol(true); }

void Ravomatic::Slot_SlotsOff() { SwitchTotalVol(false); }

namespace {
// What goes to each chosen slot (0-based).
struct TotalVolRequest {
  // The work step captures nothing of the window, so the link handle travels in the request.
  kvpage::LinkHandle handle;
  std::vector<int> slotIndexes;  // 0-based
  bool on = false;         // a switch
  ToltalVolConfig config;  // a configuration
};

// One slot's answer to a switch or a configuration.
struct SlotAnswer {
  // The slot asked for, kept beside the answer's own slot so that a failed call can still be named
  // in the log.
  int slot = 0;
  int rc = 0;
  ToltalVolResult result;
};

// Asks one slot after another and goes on past a failure, so there is one answer per chosen slot,
// in the same order.
std::vector<SlotAnswer> SwitchSlots(const TotalVolRequest& r) {
  std::vector<SlotAnswer> answers;
  for (int s : r.slotIndexes) {
    ToltalVolSwitchParams params;
    params.slot = s;
    params.on = r.on ? 1 : 0;
    SlotAnswer a;
    a.slot = s;
    a.rc = SetToltalVolSwitch(&params, &a.result, r.handle);
    answers.push_back(a);
  }
  return answers;
}

std::vector<SlotAnswer> ConfigureSlots(const TotalVolRequest& r) {
  std::vector<SlotAnswer> answers;
  // A copy, because the request is const and the slot is rewritten for each call; the voltage and
  // both limits stay the same for all slots.
  ToltalVolConfig config = r.config;
  for (int s : r.slotIndexes) {
    config.slot = s;
    SlotAnswer a;
    a.slot = s;
    a.rc = SetToltalVolConfig(&config, &a.result, r.handle);
    answers.push_back(a);
  }
  return answers;
}

// One call reads one configuration. No slot is passed in; the number shown comes back in
// config.slot.
struct ConfigRead {
  int rc = 0;
  ToltalVolConfig config;
};
}  // namespace

// Gives m_ops three steps: collect the request, make the library calls, log the answers. An empty
// optional from the first means there is nothing to send.
void Ravomatic::SwitchTotalVol(bool on) {
  m_ops.Start(
      sender(),
      [this, on]() -> std::optional<TotalVolRequest> {
        const QList<int> chosen = TotalVolSlotsOrReport();
        if (chosen.isEmpty()) return std::nullopt;
        m_log(QStringLiteral("发送总压开关设置命令"));
        TotalVolRequest r;
        r.handle = m_link.Handle();
        r.slotIndexes.assign(chosen.begin(), chosen.end());
        r.on = on;
        return r;
      },
      [](const TotalVolRequest& r) { return SwitchSlots(r); },
      [this, on](const std::vector<SlotAnswer>& answers) {
        for (const SlotAnswer& a : answers) {
          // A nonzero rc means the call failed, and a.result is then not read. With rc 0 the
          // answer's own slot and result are logged, and that result can still report a failure.
          if (a.rc != 0) {
            m_log(QStringLiteral("%1号插槽,总压板卡开关控制失败").arg(a.slot + 1));
            m_log.ApiError(a.rc, kvpage::kContextGeneric);
            continue;
          }
          m_log(QStringLiteral("总压板卡:%1号插槽 %2 %3")
                    .arg(a.result.slot + 1)
                    .arg(on ? QStringLiteral("打开") : QStringLiteral("关闭"), Outcome(a.result.result)));
        }
      });
}

void Ravomatic::Slot_TotalVolConfig() {
  m_ops.Start(
      sender(),
      [this]() -> std::optional<TotalVolRequest> {
        const QList<int> chosen = TotalVolSlotsOrReport();
        if (chosen.isEmpty()) return std::nullopt;
        // mV as typed, OCP typed in mA and sent in uA: each times its scale
        // must fit the 32-bit number the card takes (the fields take digits only).
        struct Field {
          const QLabel* caption;
          const QLineEdit* edit;
          long long scale, value;
        };
        Field fields[] = {{ui.label_40, ui.lineEdit_TotalVol, 1, 0},
                          {ui.label_41, ui.lineEdit_TotalVolOVP, 1, 0},
                          {ui.label_42, ui.lineEdit_TotalVolOCP, 1000, 0}};
        for (Field& f : fields) {
          // The limit is divided by the scale so that the later product fits: for OCP 2147483647 /
          // 1000 gives 2147483, and 2147483 * 1000 is 2147483000. The first field with a problem
          // ends the step before a request is built.
          const QString problem =
              FieldProblem(f.caption, f.edit, 0, std::numeric_limits<int32_t>::max() / f.scale, &f.value);
          if (!problem.isEmpty()) return m_log.Refuse(problem);
        }
        TotalVolRequest r;
        r.handle = m_link.Handle();
        r.slotIndexes.assign(chosen.begin(), chosen.end());
        // config.slot is left alone here; ConfigureSlots fills it for each slot.
        r.config.totalVoltage = int32_t(fields[0].value);
        r.config.ovp = int32_t(fields[1].value);
        // 1500 typed in mA goes out as 1500000 uA. The product is formed in long long and narrowed
        // afterwards.
        r.config.ocp = int32_t(fields[2].value * fields[2].scale);
        m_log(QStringLiteral("发送总压参数设置命令"));
        return r;
      },
      [](const TotalVolRequest& r) { return ConfigureSlots(r); },
      [this](const std::vector<SlotAnswer>& answers) {
        for (const SlotAnswer& a : answers) {
          if (a.rc != 0) {
            m_log(QStringLiteral("%1号插槽,总压板卡配置失败").arg(a.slot + 1));
            m_log.ApiError(a.rc, kvpage::kContextGeneric);
            continue;
          }
          m_log(QStringLiteral("%1号插槽,总压板卡配置%2").arg(a.result.slot + 1).arg(Outcome(a.result.result)));
        }
      });
}

void Ravomatic::Slot_ConfigQuery() {
  m_ops.Start(
      sender(),
      [this] {
        m_log(QStringLiteral("发送总压参数查询命令"));
        return std::make_optional(m_link.Handle());
      },
      [](const kvpage::LinkHandle& handle) {
        ConfigRead r;
        r.rc = GetToltalVolConfigQuery(&r.config, handle);
        return r;
      },
      [this](const ConfigRead& r) {
        if (r.rc != 0) {
          m_log(QStringLiteral("总压板卡参数查询失败"));
          return m_log.ApiError(r.rc, kvpage::kContextGeneric);
        }
        m_log(QStringLiteral("%1号插槽,总压板卡配置参数查询--总压:%2mV  OVP:%3mV  OCP:%4uA")
                  .arg(r.config.slot + 1)
                  .arg(r.config.totalVoltage)
                  .arg(r.config.ovp)
                  .arg(r.config.ocp));
      });
}

// A tick's requests, one per chosen slot, go out off the window: a slow or
// silent rack holds the polls' runner, not the window. The poll has one
// round out at a time; the ticks meanwhile ask nothing.
void Ravomatic::QueryTotalVolInfo() { m_totalVolPoll.Tick(); }

// Reads the boxes anew on each call, so a slot ticked or cleared between two calls counts from the
// next one.
std::optional<Ravomatic::TotalVolRound> Ravomatic::ReadTotalVolTick() {
  const QList<int> chosen = TotalVolSlotsOrReport();
  if (chosen.isEmpty()) return std::nullopt;
  m_log(QStringLiteral("发送总压板卡信息查询命令"));
  return TotalVolRound{m_link.Handle(), std::vector<int>(chosen.begin(), chosen.end())};
}

std::vector<Ravomatic::TotalVolReading> Ravomatic::ReadTotalVolRound(const TotalVolRound& r) {
  std::vector<TotalVolReading> readings;
  for (int s : r.slotIndexes) {
    TotalVolReading reading;
    reading.slot = s;
    // The index comes from a row of kSlots boxes, so it fits the byte.
    reading.rc = GetToltalVolInfoQuery(static_cast<unsigned char>(s), &reading.info, r.handle);
    readings.push_back(reading);
  }
  return readings;
}

// A disconnect forgets a round under way: its answers never arrive here.
void Ravomatic::ShowTotalVolInfo(const std::vector<TotalVolReading>& readings) {
  for (const TotalVolReading& r : readings) {
    if (r.rc != 0) {
      m_log(QStringLiteral("%1号插槽,总压板卡信息查询失败").arg(r.slot + 1));
      m_log.ApiError(r.rc, kvpage::kContextGeneric);
      continue;
    }
    const ToltalVolInfo& info = r.info;
    // These three fields are shared by all slots. With several chosen, the last good reading in
    // slot order stays on screen, while the log keeps a line for each. A failed reading leaves the
    // fields untouched.
    ui.lineEdit_Vol->setText(QString::number(info.voltage));
    ui.lineEdit_Cur->setText(QString::number(info.current));
    ui.lineEdit_VSENVol->setText(QString::number(info.vsense));
    m_log(QStringLiteral("%1号插槽,总压板卡信息查询--电压:%2mV  电流:%3uA  VSENSE:%4mV 板卡状态:%5")
                  .arg(info.slot + 1)
                  .arg(info.voltage)
                  .arg(info.current)
                  .arg(info.vsense)
                  .arg(info.state == 0 ? QStringLiteral("正常") : QStringLiteral("有故障")));
  }
}

void Ravomatic::Slot_TotalVolStQuery() {
  // toInt gives 0 for empty text, for text that is no number and for a number too large for int,
  // so the test below catches these along with negative ones.
  const int interval = ui.lineEdit_TimeInter->text().trimmed().toInt(nullptr, 10);
  if (interval <= 0) {
    // Shown without a loop of its own: the window goes on meanwhile.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("查询时间不合法！"),
                                QMessageBox::Ok, this);
    // open() returns at once, so the box cannot live on the stack. Without this attribute each
    // refused interval would leave a closed box behind until the window itself is destroyed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return;
  }
  // Given back by the stop button only: the poll runs until then.
  kvpage::SetUsable(ui.pushButton_StartQuery, false, this);
  m_totalVolPoll.Start(interval);
}

void Ravomatic::Slot_TotalVolEdQuery() {
  ui.pushButton_StartQuery->setEnabled(true);
  m_totalVolPoll.Stop();
}
