// Analog cards: total voltage and its switch, channel set points and
// switches, calibration values, and the read-back of the 13 values.
#include <QIntValidator>

#include <algorithm>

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

void DigitTest::Slot_AnalyTotalVoltageSet() {
  jobs_.Queue([this] {
    const std::vector<std::uint8_t> chosen = MaskedSlots(ui.lineEdit_analySlot);
    if (chosen.empty()) return jobs_.Done();
    AnalySlotValue item;
    item.value = ui.comboBox_totalVol->currentIndex() == 0 ? 12000 : 24000;
    SendSlotList(SetAnalyTotalVoltage, cardtest::PerSlot(item, chosen), "模拟量板卡总压设置成功.",
                 "模拟量板卡总压设置失败，返回值：%1", 0);
  });
}

// The caption names the next action; both change only when every slot
// switched.
void DigitTest::Slot_AnalyTotalVolatgeSwitchSet() {
  jobs_.Queue([this] {
    const std::vector<std::uint8_t> chosen = MaskedSlots(ui.lineEdit_analySlot);
    if (chosen.empty()) return jobs_.Done();
    const bool switchOn = !totalVolSwitchOn;
    AnalySlotValue item;
    item.value = switchOn ? 1 : 0;
    SendSlotList(SetAnalyVoltageSwitch, cardtest::PerSlot(item, chosen),
                 switchOn ? "模拟量板卡总压开关使能成功." : "模拟量板卡总压开关非使能成功.",
                 switchOn ? "模拟量板卡总压开关使能失败，返回值：%1" : "模拟量板卡总压开关非使能失败，返回值：%1", 0,
                 [this, switchOn](bool ok) {
                   if (!ok) return;
                   totalVolSwitchOn = switchOn;
                   ui.pushButton_volSwitch->setText(switchOn ? U("非使能") : U("使能"));
                 });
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
  jobs_.Queue([this] {
    const std::vector<std::uint8_t> chosen = MaskedSlots(ui.lineEdit_analySlot);
    if (chosen.empty()) return jobs_.Done();
    AnalyCardConfig config;
    const QString refused = ReadAnalogSetPoints(&config);
    if (!refused.isEmpty()) {
      Refuse(refused);
      return jobs_.Done();
    }
    SendSlotList(SetAnalyChannelFarmatConfig, cardtest::PerSlot(config, chosen), "模拟量板卡通道参数配置成功.",
                 "模拟量板卡通道参数配置失败，返回值：%1", 1);
  });
}

void DigitTest::Slot_AnalyVoltageChannelSwitchSet() {
  jobs_.Queue([this] {
    const std::vector<std::uint8_t> chosen = MaskedSlots(ui.lineEdit_analySlot);
    if (chosen.empty()) return jobs_.Done();
    AnalyChannelSwitch sw;
    sw.count = static_cast<std::uint8_t>(checkBoxes_analySw.size());
    for (int k = 0; k < checkBoxes_analySw.size(); ++k) {
      sw.pairs[k].channel = static_cast<std::uint8_t>(k + 1);
      sw.pairs[k].on = checkBoxes_analySw[k]->isChecked() ? 1 : 0;
    }
    SendSlotList(SetAnalyChannelSwitch, cardtest::PerSlot(sw, chosen), "模拟量板卡电压通道开关设置成功.",
                 "模拟量板卡电压通道开关设置失败，返回值：%1", 0);
  });
}

// --- calibration --------------------------------------------------------------------------------

void DigitTest::Slot_AnalogChannelKBSet() {
  jobs_.Queue([this] {
    const std::vector<std::uint8_t> chosen = MaskedSlots(ui.lineEdit_analySlot);
    int channel = 0;
    for (int j = 0; j < radioButtons_ch.size() && channel == 0; ++j)
      if (radioButtons_ch[j]->isChecked()) channel = j + 1;
    if (chosen.empty() || channel == 0) return jobs_.Done();
    AnalyCardKBValue item;
    item.channel = channel;
    item.type = ui.comboBox_correctType->currentIndex() + 1;
    item.k = static_cast<float>(ui.doubleSpinBox_k->value());
    item.b = static_cast<float>(ui.doubleSpinBox_b->value());
    Calibrate(chosen, item, 0);
  });
}

// One request per slot, one after the other, each with its own line.
void DigitTest::Calibrate(std::vector<std::uint8_t> chosen, AnalyCardKBValue item, std::size_t next) {
  if (next >= chosen.size()) return jobs_.Done();
  item.slot = chosen[next];
  const unsigned int handle = socketId;
  jobs_.Run([item, handle] { return cardtest::Calibrate(item, handle); },
         [this, chosen = std::move(chosen), item, next](int rc) mutable {
           const int slot = item.slot + 1, channel = item.channel;
           if (rc == 0)
             Log(U("模拟量板卡槽：%1通道:%2 KB配置成功.").arg(slot).arg(channel));
           else
             Log(U("模拟量板卡槽：%1通道:%2 KB配置配置失败，返回值：%3").arg(slot).arg(channel).arg(rc));
           Calibrate(std::move(chosen), item, next + 1);
         });
}

// --- read-back ----------------------------------------------------------------------------------

void DigitTest::Slot_AnalyQueryInfo() {
  jobs_.Queue([this] {
    const unsigned int handle = socketId;
    jobs_.Run([handle] { return cardtest::ReadAnalogInputs(handle); }, [this](cardtest::AnalogInputs in) {
      if (in.n <= 0) {
        Log(U("模拟量板卡回读信息失败,ret:%1").arg(in.n));
      } else {
        ShowAnalogInputs(in);
        Log(U("模拟量板卡信息回读成功"));
      }
      jobs_.Done();
    });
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
