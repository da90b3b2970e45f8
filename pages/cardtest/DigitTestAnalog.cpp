// Analog cards: total voltage and its switch, channel set points and
// switches, calibration values, and the read-back of the 13 values.
#include <QIntValidator>

#include <algorithm>
#include <optional>
#include <utility>

#include "DigitTest.h"
#include "pages/common/NumberField.h"

void DigitTest::InitAnalogTab() {
  totalVolSwitchOn = false;
  checkBoxes_slot = Family<QCheckBox>("checkBox_slot%1", 8);
  radioButtons_ch = Family<QRadioButton>("radioButton_ch%1", 10);
  lineEdits_analyVal = Family<QLineEdit>("lineEdit_analyVal%1", 13);
  lineEdits_analyInfo = Family<QLineEdit>("lineEdit_vol%1", 10);
  lineEdits_analyInfo << ui.lineEdit_cur1 << ui.lineEdit_cur2 << ui.lineEdit_cv1;
  checkBoxes_analyEn = Family<QCheckBox>("checkBox_analyEn%1", 13);
  checkBoxes_analySw = Family<QCheckBox>("checkBox_analySw%1", 10);

  // The slot mask lives in a hidden field the slot boxes write; the total
  // voltage and the voltage-channel switches have no visible buttons.
  ui.label_slotTip->hide();
  ui.lineEdit_analySlot->hide();
  ui.groupBox_2->hide();
  ui.groupBox_4->hide();

  connect(ui.pushButton_totalVol, &QPushButton::clicked, this, &DigitTest::Slot_AnalyTotalVoltageSet);
  connect(ui.pushButton_volSwitch, &QPushButton::clicked, this, &DigitTest::Slot_AnalyTotalVolatgeSwitchSet);
  connect(ui.radioButton_chFarmat, &QRadioButton::toggled, this, &DigitTest::Slot_SelectChannelFarmatEn);
  connect(ui.pushButton_analyQueryInfo, &QPushButton::clicked, this, &DigitTest::Slot_AnalyQueryInfo);
  for (QCheckBox* box : qAsConst(checkBoxes_analyEn))
    connect(box, &QCheckBox::toggled, this, &DigitTest::Slot_AnalyChannelFarmatEn);
  for (QCheckBox* box : qAsConst(checkBoxes_slot))
    connect(box, &QCheckBox::toggled, this, &DigitTest::Slot_SelectAnalogSlot);
  connect(ui.radioButton_chSwitch, &QRadioButton::toggled, this, &DigitTest::Slot_AnalyChannelSwitchEn);
  connect(ui.pushButton_analyChannelSet, &QPushButton::clicked, this, &DigitTest::Slot_AnalyChannelFarmatSet);
  connect(ui.pushButton_analogKBSet, &QPushButton::clicked, this, &DigitTest::Slot_AnalogChannelKBSet);
  connect(ui.pushButton_analyChannelSw, &QPushButton::clicked, this, &DigitTest::Slot_AnalyVoltageChannelSwitchSet);

  // The read-back group's floor of 150 px is less than its rows need at the
  // desktop's font: a window short of height would squeeze them below their
  // own minimum (and its splitter give the room to the log instead).
  ui.groupBox_9->ensurePolished();
  ui.groupBox_9->setMinimumHeight(std::max(ui.groupBox_9->minimumHeight(), ui.groupBox_9->minimumSizeHint().height()));

  ui.lineEdit_analyVal13->setValidator(new QIntValidator(-100, 100, this));
  auto* current = new QIntValidator(-200, 200, this);
  ui.lineEdit_analyVal11->setValidator(current);
  ui.lineEdit_analyVal12->setValidator(current);
}

// --- choices ----------------------------------------------------------------------------------

void DigitTest::Slot_SelectAnalogSlot(bool) {
  unsigned int mask = 0;
  for (int i = 0; i < checkBoxes_slot.size(); ++i)
    if (checkBoxes_slot[i]->isChecked()) mask |= 1u << i;
  ui.lineEdit_analySlot->setText(QString::number(mask));
}

void DigitTest::Slot_AnalyChannelFarmatEn(bool checked) {
  const int k = checkBoxes_analyEn.indexOf(qobject_cast<QCheckBox*>(sender()));
  if (k >= 0) lineEdits_analyVal[k]->setEnabled(checked);
}

void DigitTest::Slot_SelectChannelFarmatEn(bool checked) {
  for (QCheckBox* box : qAsConst(checkBoxes_analyEn)) box->setChecked(checked);
}

void DigitTest::Slot_AnalyChannelSwitchEn(bool checked) {
  for (QCheckBox* box : qAsConst(checkBoxes_analySw)) box->setChecked(checked);
}

// --- total voltage ----------------------------------------------------------------------------

namespace {

struct TotalVoltageSwitch {
  bool on = false;  // the switching asked
  cardtest::SlotList<AnalySlotValue> list;
};
struct TotalVoltageSwitched {
  bool on = false;
  cardtest::SlotResults r;
};

}  // namespace

void DigitTest::Slot_AnalyTotalVoltageSet() {
  StartSlotList(
      sender(), SetAnalyTotalVoltage, ui.lineEdit_analySlot,
      [this](AnalySlotValue* item) {
        item->value = ui.comboBox_totalVol->currentIndex() == 0 ? 12000 : 24000;
        return QString();
      },
      "模拟量板卡总压设置成功.", "模拟量板卡总压设置失败，返回值：%1", 0);
}

// The caption names the next action; both change only when every slot
// switched.
void DigitTest::Slot_AnalyTotalVolatgeSwitchSet() {
  operations.Start(
      sender(),
      [this]() -> std::optional<TotalVoltageSwitch> {
        const bool on = !totalVolSwitchOn;
        auto list = ReadSlotList<AnalySlotValue>(ui.lineEdit_analySlot, [on](AnalySlotValue* item) {
          item->value = on ? 1 : 0;
          return QString();
        });
        if (!list) return std::nullopt;
        return TotalVoltageSwitch{on, std::move(*list)};
      },
      [](const TotalVoltageSwitch& s) {
        return TotalVoltageSwitched{s.on, cardtest::SendList(SetAnalyVoltageSwitch, s.list)};
      },
      [this](const TotalVoltageSwitched& s) {
        const bool ok = ReportSlotResults(
            s.on ? U("模拟量板卡总压开关使能成功.") : U("模拟量板卡总压开关非使能成功."),
            s.on ? U("模拟量板卡总压开关使能失败，返回值：%1") : U("模拟量板卡总压开关非使能失败，返回值：%1"), 0, s.r);
        if (!ok) return;
        totalVolSwitchOn = s.on;
        ui.pushButton_volSwitch->setText(s.on ? U("非使能") : U("使能"));
      });
}

// --- channel set points and switches -----------------------------------------------------------

// All 13 channels; a taking-part channel's value must be an integer of the
// card's 16-bit range, or of its field's where the field has one. The others
// go as they read. When one does not fit: which one and why.
QString DigitTest::ReadAnalogSetPoints(AnalyCardConfig* config) const {
  for (int k = 0; k < KV_ANALY_CHANNELS; ++k) {
    QLineEdit* edit = lineEdits_analyVal[k];
    const bool enabled = checkBoxes_analyEn[k]->isChecked();
    if (enabled) {
      const auto* range = qobject_cast<const QIntValidator*>(edit->validator());
      const qint64 lo = range ? range->bottom() : -32768, hi = range ? range->top() : 65535;
      qint64 value = 0;
      const kvpage::NumberProblem problem = kvpage::ReadInteger(edit->text(), lo, hi, &value);
      if (problem != kvpage::NumberProblem::kNone)
        return checkBoxes_analyEn[k]->text() + U("设定值") + kvpage::ProblemText(problem, lo, hi);
    }
    bool ok = false;
    const int value = edit->text().toInt(&ok, 10);
    config->channels[k].enable = enabled ? 1 : 0;
    config->channels[k].value = static_cast<std::uint16_t>(ok ? value : 0);
  }
  return QString();
}

void DigitTest::Slot_AnalyChannelFarmatSet() {
  StartSlotList(
      sender(), SetAnalyChannelFarmatConfig, ui.lineEdit_analySlot,
      [this](AnalyCardConfig* config) { return ReadAnalogSetPoints(config); }, "模拟量板卡通道参数配置成功.",
      "模拟量板卡通道参数配置失败，返回值：%1", 1);
}

void DigitTest::Slot_AnalyVoltageChannelSwitchSet() {
  StartSlotList(
      sender(), SetAnalyChannelSwitch, ui.lineEdit_analySlot,
      [this](AnalyChannelSwitch* sw) {
        sw->count = static_cast<std::uint8_t>(checkBoxes_analySw.size());
        for (int k = 0; k < checkBoxes_analySw.size(); ++k) {
          sw->pairs[k].channel = static_cast<std::uint8_t>(k + 1);
          sw->pairs[k].on = checkBoxes_analySw[k]->isChecked() ? 1 : 0;
        }
        return QString();
      },
      "模拟量板卡电压通道开关设置成功.", "模拟量板卡电压通道开关设置失败，返回值：%1", 0);
}

// --- calibration --------------------------------------------------------------------------------

// One request per slot, one after the other, each answer shown as it comes.
void DigitTest::Slot_AnalogChannelKBSet() {
  operations.Start(
      sender(),
      [this]() -> std::optional<cardtest::Calibration> {
        cardtest::Calibration c;
        c.chosen = MaskedSlots(ui.lineEdit_analySlot);
        for (int j = 0; j < radioButtons_ch.size() && c.item.channel == 0; ++j)
          if (radioButtons_ch[j]->isChecked()) c.item.channel = j + 1;
        if (c.chosen.empty() || c.item.channel == 0) return std::nullopt;
        c.item.type = ui.comboBox_correctType->currentIndex() + 1;
        c.item.k = static_cast<float>(ui.doubleSpinBox_k->value());
        c.item.b = static_cast<float>(ui.doubleSpinBox_b->value());
        c.handle = socketId.Handle();
        return c;
      },
      [](const cardtest::Calibration& c, kvpage::Job& job) { return cardtest::Calibrate(job, c); },
      [this](const cardtest::CalibrationAnswer& last) { ShowCalibration(last); },
      [this](const cardtest::CalibrationAnswer& a) { ShowCalibration(a); });
}

void DigitTest::ShowCalibration(const cardtest::CalibrationAnswer& a) {
  const int slot = a.slot + 1;
  if (a.rc == 0) return pageLog(U("模拟量板卡槽：%1通道:%2 KB配置成功.").arg(slot).arg(a.channel));
  pageLog(U("模拟量板卡槽：%1通道:%2 KB配置配置失败，返回值：%3").arg(slot).arg(a.channel).arg(a.rc));
}

// --- read-back ----------------------------------------------------------------------------------

void DigitTest::Slot_AnalyQueryInfo() {
  operations.Start(
      sender(), [this] { return std::make_optional(socketId.Handle()); },
      [](const kvpage::LinkHandle& handle) { return cardtest::ReadAnalogInputs(handle); },
      [this](const cardtest::AnalogInputs& in) {
        if (in.n <= 0) return pageLog(U("模拟量板卡回读信息失败,ret:%1").arg(in.n));
        ShowAnalogInputs(in);
        pageLog(U("模拟量板卡信息回读成功"));
      });
}

// The values are shown only for the one slot chosen; without a record for
// it the fields are cleared rather than left looking fresh.
void DigitTest::ShowAnalogInputs(const cardtest::AnalogInputs& in) {
  bool ok = false;
  const unsigned int mask = ui.lineEdit_analySlot->text().toUInt(&ok, 10);
  const AnalyInputInfo* shown = nullptr;
  for (int i = 0; i < in.Valid(); ++i) {
    const AnalyInputInfo& record = in.records[static_cast<std::size_t>(i)];
    // The slot byte comes from the rack: 8 and more stand for no slot.
    if (ok && record.slot < 8 && mask == (1u << record.slot)) shown = &record;
  }
  for (int k = 0; k < lineEdits_analyInfo.size(); ++k)
    lineEdits_analyInfo[k]->setText(shown ? QString::number(static_cast<std::int32_t>(shown->values[k]))
                                          : QString());
}
