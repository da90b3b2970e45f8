// Charge-signal cards: one configuration (CP duty cycle and the three
// resistors) for the slots of a mask, and the read-back of eight voltages.
#include <optional>

#include "DigitTest.h"
#include "pages/common/NumberField.h"

void DigitTest::InitChargeTab() {
  checkBoxes_chargeEn << ui.checkBox_cpDuty << ui.checkBox_ccRc << ui.checkBox_ccR4 << ui.checkBox_cc2R3;
  widgets_chargeValue << ui.lineEdit_cpDuty << ui.comboBox_ccRc << ui.comboBox_ccR4 << ui.comboBox_cc2R3;
  lineEdits_chargeVol = Family<QLineEdit>("lineEdit_chargeVol%1", 8);
  for (QCheckBox* box : qAsConst(checkBoxes_chargeEn))
    connect(box, &QCheckBox::toggled, this, &DigitTest::Slot_ChargeFarmatEn);
  connect(ui.radioButton_chargeFarmat, &QRadioButton::toggled, this, &DigitTest::Slot_ChargeAllFarmatEn);
  connect(ui.pushButton_chargeConfig, &QPushButton::clicked, this, &DigitTest::Slot_ChargeFarmatConfig);
  connect(ui.pushButton_chargeQuery, &QPushButton::clicked, this, &DigitTest::Slot_ChargeQueryVoltage);
}

void DigitTest::Slot_ChargeAllFarmatEn(bool checked) {
  for (QCheckBox* box : qAsConst(checkBoxes_chargeEn)) box->setChecked(checked);
}

void DigitTest::Slot_ChargeFarmatEn(bool checked) {
  const int i = checkBoxes_chargeEn.indexOf(qobject_cast<QCheckBox*>(sender()));
  if (i >= 0) widgets_chargeValue[i]->setEnabled(checked);
}

// Short circuit (item 0) and open circuit (item 1) go as their index, the
// other items as the resistance their text gives.
int DigitTest::ResistorValue(const QComboBox* box) {
  const int index = box->currentIndex();
  if (index == 0 || index == 1) return index;
  return static_cast<std::uint16_t>(box->currentText().toInt(nullptr, 10));
}

// When the CP duty cycle takes part and is not 0 … 100: why, and nothing is
// filled.
QString DigitTest::ReadChargeFormat(ChargeCardFormat* format) const {
  if (ui.checkBox_cpDuty->isChecked()) {
    qint64 duty = 0;
    const kvpage::NumberProblem problem = kvpage::ReadInteger(ui.lineEdit_cpDuty->text(), 0, 100, &duty);
    if (problem != kvpage::NumberProblem::kNone) return ui.checkBox_cpDuty->text() + kvpage::ProblemText(problem, 0, 100);
  }
  bool ok = false;
  const int duty = ui.lineEdit_cpDuty->text().toInt(&ok, 10);
  format->cpDutyEnable = ui.checkBox_cpDuty->isChecked() ? 1 : 0;
  format->cpDuty = static_cast<std::uint8_t>(ok ? duty : 0);
  format->ccRcEnable = ui.checkBox_ccRc->isChecked() ? 1 : 0;
  format->ccRc = static_cast<std::uint16_t>(ResistorValue(ui.comboBox_ccRc));
  format->ccR4Enable = ui.checkBox_ccR4->isChecked() ? 1 : 0;
  format->ccR4 = static_cast<std::uint16_t>(ResistorValue(ui.comboBox_ccR4));
  format->cc2R3Enable = ui.checkBox_cc2R3->isChecked() ? 1 : 0;
  format->cc2R3 = static_cast<std::uint16_t>(ResistorValue(ui.comboBox_cc2R3));
  return QString();
}

void DigitTest::Slot_ChargeFarmatConfig() {
  StartSlotList(
      sender(), SetChargeCardFarmat, ui.lineEdit_chargeSlot,
      [this](ChargeCardFormat* format) { return ReadChargeFormat(format); }, "充电信号模拟板卡参数配置成功.",
      "充电信号模拟板卡参数配置失败，返回值：%1", 1);
}

void DigitTest::Slot_ChargeQueryVoltage() {
  operations.Start(
      sender(), [this] { return std::make_optional(cardtest::SwitchRequest{socketId.Hold()}); },
      [](const cardtest::SwitchRequest& r, kvpage::Job& job) { return cardtest::QueryChargeVoltages(job, r); },
      [this](const cardtest::ChargeQuery& q) {
        if (q.open.rc != 0) return pageLog(U("充电信号模拟板卡电压回读开关打开出错，返回值：%1").arg(q.open.rc));
        if (q.open.status != 0)
          return pageLog(U("充电信号模拟板卡电压回读开关打开失败，返回值：%1，开关设置结果：%2").arg(q.open.rc).arg(q.open.status));
        if (q.values.n <= 0) return pageLog(U("充电信号模拟板卡电压回读失败，返回值：%1").arg(q.values.n));
        ShowChargeVoltages(q.values);
        pageLog(U("充电信号模拟板卡电压回读成功."));
      });
}

// Tenths of the reply's value, at most six significant digits; a field the
// reply did not fill is cleared. Items index the eight fields: others are
// skipped.
void DigitTest::ShowChargeVoltages(const cardtest::ChargeVoltages& v) {
  QVector<QString> texts(lineEdits_chargeVol.size());
  for (int i = 0; i < v.Valid(); ++i) {
    const ChargeVoltageInfo& item = v.items[static_cast<std::size_t>(i)];
    if (item.slot < texts.size())
      texts[item.slot] = QString::number(static_cast<std::int32_t>(item.voltage) / 10.0, 'g', 6);
  }
  for (int i = 0; i < lineEdits_chargeVol.size(); ++i) lineEdits_chargeVol[i]->setText(texts[i]);
}
