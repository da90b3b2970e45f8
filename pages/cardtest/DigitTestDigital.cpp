// Digital IO cards: output configuration, input readings and the voltage
// read-back of single input and output lines.
#include <QMessageBox>
#include <QRegularExpression>

#include <climits>
#include <map>
#include <optional>

#include "DigitTest.h"
#include "pages/common/NumberField.h"

namespace {

// Line codes of the voltage read-back and the names the read-back boxes and
// fields end in, in the order they are read.
const std::map<int, QString>& LineNames() {
  static const std::map<int, QString> names = [] {
    std::map<int, QString> m;
    for (int n = 1; n <= 8; ++n) {
      m[n] = QStringLiteral("DIN%1").arg(n);
      m[8 + n] = QStringLiteral("DOUT%1").arg(n);
    }
    return m;
  }();
  return names;
}

}  // namespace

void DigitTest::InitDigitWidgetLists() {
  checkBoxes_digitChannel = Family<QCheckBox>("checkBox_digitChannel%1", 8);
  checkBoxes_digitSlot = Family<QCheckBox>("checkBox_digitSlot%1", 8);
  groupBoxes_digitOut = Family<QGroupBox>("groupBox_out%1", 8);
  lineEdits_outVol = Family<QLineEdit>("lineEdit_outVol%1", 8);
  lineEdits_outFreq = Family<QLineEdit>("lineEdit_outFreq%1", 8);
  lineEdits_outDuty = Family<QLineEdit>("lineEdit_outDuty%1", 8);
}

void DigitTest::InitDigitTab() {
  InitDigitWidgetLists();

  // Opened by a connect that reads the digital card configuration.
  ui.groupBox_digitReadVolt->setEnabled(false);

  connect(ui.pushButton_connect, &QPushButton::clicked, this, &DigitTest::Slot_tcpConnect);
  connect(ui.pushButton_disConnect, &QPushButton::clicked, this, &DigitTest::Slot_tcpDisConnect);
  connect(ui.pushButton_digitConf, &QPushButton::clicked, this, &DigitTest::Slot_digitConfig);
  connect(ui.pushButton_digitQuery, &QPushButton::clicked, this, &DigitTest::Slot_digitQuery);
  connect(ui.pushButton_digitReadVolt, &QPushButton::clicked, this, &DigitTest::Slot_digitReadVoltage);
  for (QCheckBox* box : qAsConst(checkBoxes_digitChannel)) {
    connect(box, &QCheckBox::clicked, this, &DigitTest::Slot_digitChannelChanged);
    connect(box, &QCheckBox::toggled, this, &DigitTest::Slot_digitChannelChanged);
  }
  for (QCheckBox* box : qAsConst(checkBoxes_digitSlot))
    connect(box, &QCheckBox::clicked, this, &DigitTest::Slot_digitSlotChanged);
  connect(ui.radioButton, &QRadioButton::clicked, this, &DigitTest::Slot_digitSlotChanged);
  connect(ui.radioButton_2, &QRadioButton::clicked, this, &DigitTest::Slot_digitChannelChanged);
}

// --- choices ----------------------------------------------------------------------------------

void DigitTest::Slot_digitChannelChanged(bool checked) {
  QObject* from = sender();
  if (qobject_cast<QRadioButton*>(from)) {
    for (QCheckBox* box : qAsConst(checkBoxes_digitChannel)) box->setChecked(checked);
    return;
  }
  const int i = checkBoxes_digitChannel.indexOf(qobject_cast<QCheckBox*>(from));
  if (i < 0) return;
  const bool on = checkBoxes_digitChannel[i]->isChecked();
  groupBoxes_digitOut[i]->setEnabled(on);
  if (!on && ui.radioButton_2->isChecked()) ui.radioButton_2->setChecked(false);
}

// "全选" follows the channel rule: one slot box unchecked clears it, and
// checking a box never sets it.
void DigitTest::Slot_digitSlotChanged(bool checked) {
  QObject* from = sender();
  if (qobject_cast<QRadioButton*>(from)) {
    for (QCheckBox* box : qAsConst(checkBoxes_digitSlot)) box->setChecked(checked);
    return;
  }
  const int i = checkBoxes_digitSlot.indexOf(qobject_cast<QCheckBox*>(from));
  if (i < 0) return;
  if (!checkBoxes_digitSlot[i]->isChecked() && ui.radioButton->isChecked()) ui.radioButton->setChecked(false);
}

// --- output configuration ----------------------------------------------------------------------

// The chosen output channels as the items of one record; when a value does
// not fit its field (a 32-bit voltage or frequency, a 16-bit duty), which
// one and why, and nothing is read further.
QString DigitTest::ReadDigitOutputs(DigitCardFormat* items) const {
  for (int k = 0; k < 8; ++k) {
    if (!checkBoxes_digitChannel[k]->isChecked()) continue;
    const struct {
      const QLineEdit* edit;
      const char* name;
      qint64 lo, hi;
    } fields[] = {{lineEdits_outVol[k], "输出电压", INT32_MIN, INT32_MAX},
                  {lineEdits_outFreq[k], "输出频率", INT32_MIN, INT32_MAX},
                  {lineEdits_outDuty[k], "输出占空比", 0, 0xFFFF}};
    qint64 values[3] = {};
    for (int f = 0; f < 3; ++f) {
      const kvpage::NumberProblem problem = kvpage::ReadInteger(fields[f].edit->text(), fields[f].lo, fields[f].hi, &values[f]);
      if (problem != kvpage::NumberProblem::kNone)
        return U("第%1通道%2").arg(k + 1).arg(U(fields[f].name)) + kvpage::ProblemText(problem, fields[f].lo, fields[f].hi);
    }
    DigitChannelFormat& item = items->items[items->count++];
    item.channel = static_cast<std::uint8_t>(k + 1);
    item.voltage = static_cast<std::uint32_t>(values[0]);
    item.frequency = static_cast<std::uint32_t>(values[1]);
    item.duty = static_cast<std::uint16_t>(values[2]);
  }
  return QString();
}

void DigitTest::Slot_digitConfig() {
  operations.Start(
      sender(),
      [this]() -> std::optional<cardtest::SlotList<DigitCardFormat>> {
        std::vector<std::uint8_t> chosen;
        for (int j = 0; j < 8; ++j)
          if (checkBoxes_digitSlot[j]->isChecked()) chosen.push_back(static_cast<std::uint8_t>(j));
        // Every slot gets the same items; with no slot chosen the rows are
        // not read and an empty request goes out.
        DigitCardFormat items;
        const QString refused = chosen.empty() ? QString() : ReadDigitOutputs(&items);
        if (!refused.isEmpty()) return pageLog.Refuse(refused);
        return cardtest::SlotList<DigitCardFormat>{cardtest::PerSlot(items, chosen), socketId.Handle()};
      },
      [](const cardtest::SlotList<DigitCardFormat>& list) { return cardtest::SendList(SetDigitCardFarmat, list); },
      [this](const cardtest::SlotResults& r) {
        if (r.n > 0)
          pageLog(SlotResultLine(U("数字量板卡配置结果，返回值：%1。").arg(r.n), U("插槽号:%1,结果:%2"), r, 1));
        else
          pageLog(U("数字量板卡配置失败，返回值：%1").arg(r.n));
      });
}

// --- input readings ----------------------------------------------------------------------------

// The query switch's answer is shown as it comes, before the card settles.
void DigitTest::Slot_digitQuery() {
  operations.Start(
      sender(), [this] { return std::make_optional(cardtest::SwitchRequest{socketId.Hold()}); },
      [](const cardtest::SwitchRequest& r, kvpage::Job& job) { return cardtest::QueryDigitInputs(job, r); },
      [this](const cardtest::DigitQuery& q) {
        if (!q.open.Opened()) return ShowDigitQueryOpen(q.open);
        if (q.values.n < 1) return pageLog(U("获取数字量板卡输入通道信息出错，返回值：%1").arg(q.values.n));
        pageLog(U("获取到数字量板卡输入通道信息."));
        ShowDigitInputInfo(q.values.first);
      },
      [this](const cardtest::SwitchAnswer& open) { ShowDigitQueryOpen(open); });
}

void DigitTest::ShowDigitQueryOpen(const cardtest::SwitchAnswer& open) {
  if (open.rc != 0) return pageLog(U("数字量板卡输入通道信息查询开关打开出错，返回值： %1").arg(open.rc));
  if (open.status != 0) return pageLog(U("数字量板卡输入通道信息查询开关打开失败"));
  pageLog(U("数字量板卡输入通道信息查询开关打开成功"));
}

void DigitTest::ShowDigitInputInfo(const DigitMonitorInfo& info) {
  // The slot byte comes from the rack: one the slot box cannot show leaves
  // the readings where they are.
  if (info.slot >= ui.comboBox->count()) {
    pageLog(U("数字量板卡输入通道信息的插槽号无效：%1").arg(info.slot));
    return;
  }
  ui.comboBox->setCurrentIndex(info.slot);
  for (int c = 1; c <= 8; ++c) {
    const DigitInputInfo& in = info.inputs[c - 1];
    if (auto* freq = findChild<QLineEdit*>(QStringLiteral("lineEdit_inFreq%1").arg(c)))
      freq->setText(QString::number(static_cast<std::int32_t>(in.frequency)));
    if (auto* duty = findChild<QLineEdit*>(QStringLiteral("lineEdit_inDuty%1").arg(c)))
      duty->setText(QString::number(in.duty));
  }
}

// --- voltage read-back -------------------------------------------------------------------------

// The chosen lines one after the other, each line shown as it comes, the
// card's pause after each.
void DigitTest::Slot_digitReadVoltage() {
  operations.Start(
      sender(),
      [this]() -> std::optional<cardtest::PinRequest> {
        QList<QCheckBox*> checked;
        for (QCheckBox* box : ui.groupBox_digitReadVolt->findChildren<QCheckBox*>())
          if (box->isChecked()) checked << box;
        if (checked.isEmpty()) {
          // Modal, but shown without a loop of its own: the page's other
          // work comes back while it is open.
          auto* box = new QMessageBox(QMessageBox::Information, U("提示"), U("请选择回读的电压类型！"), QMessageBox::Ok, this);
          box->setAttribute(Qt::WA_DeleteOnClose);
          box->setWindowModality(Qt::ApplicationModal);
          box->show();
          return std::nullopt;
        }
        cardtest::PinRequest r;
        for (const auto& line : LineNames())
          for (QCheckBox* box : qAsConst(checked))
            if (box->objectName().endsWith(line.second, Qt::CaseInsensitive)) {
              r.codes.push_back(line.first);
              break;
            }
        const int slot = ui.comboBox_digitSlotsReadVolt->currentIndex();
        r.slot = static_cast<std::uint8_t>(slot < 0 ? 0 : slot);
        r.handle = socketId.Handle();
        return r;
      },
      [](const cardtest::PinRequest& r, kvpage::Job& job) { cardtest::ReadPinVoltages(job, r); },
      [] {},  // every line was shown as it came
      [this](const cardtest::PinVoltage& p) { ShowPinVoltage(p); });
}

void DigitTest::ShowPinVoltage(const cardtest::PinVoltage& p) {
  const QString name = LineNames().at(p.code);
  if (p.rc != 0)
    return pageLog(U("数字量板卡插槽:%1，回读【%2】电压失败，返回值： %3").arg(p.slot + 1).arg(name).arg(p.rc));
  pageLog(U("数字量板卡插槽:%1，回读【%2】电压值： %3 mV").arg(p.slot + 1).arg(name).arg(p.mv));
  for (QLineEdit* edit : ui.groupBox_digitReadVolt->findChildren<QLineEdit*>())
    if (edit->objectName().endsWith(name, Qt::CaseInsensitive)) edit->setText(QString::number(p.mv));
}
