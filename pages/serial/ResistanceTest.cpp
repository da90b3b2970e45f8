#include "ResistanceTest.h"

#include <QDir>
#include <QFile>
#include <QSerialPortInfo>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStringList>

#include <climits>
#include <cmath>

#include "pages/common/NumberField.h"
#include "pages/common/WheelGuard.h"

namespace {

const char kOpenCaption[] = "打开串口";
const char kCloseCaption[] = "关闭串口";

QString Utf8(const char* s) { return QString::fromUtf8(s); }

using kvserial::AppendI32;
using kvserial::AppendU16;
using kvserial::ReadI32;
using kvserial::ReadU16;

bool IsEmpty(const QLineEdit* e) { return e->text().trimmed().isEmpty(); }

QString PowerFormatError(int code) {
  switch (code) {
    case -1:
      return Utf8("所有配置值不能为空，请检查所有设置值");
    case -2:
      return Utf8("最大输出电压不能大于5500mV");
    case -3:
      return Utf8("最大输出电流必须小于3000mA");
    case -4:
      return Utf8("输出电压必须小于最大输出电压");
    case -5:
      return Utf8("CV电压必须小于输出电压");
    default:
      return Utf8("配置值必须是0到65535之间的整数，请检查所有设置值");
  }
}

}  // namespace

ResistanceTest::ResistanceTest(QWidget* parent, const QString& rtFileDir)
    : QWidget(parent), m_rtFileDir(rtFileDir) {
  ui.setupUi(this);
  // The style sheet's minimum heights are below what the controls ask for;
  // claim the height they ask for, so a host's splitter does not squeeze them.
  setMinimumHeight(layout()->sizeHint().height());

  m_channelBoxes = {ui.checkBox_1, ui.checkBox_2, ui.checkBox_3, ui.checkBox_4,
                    ui.checkBox_5, ui.checkBox_6, ui.checkBox_7, ui.checkBox_8};
  m_modeBoxes = {ui.comboBox_1, ui.comboBox_2, ui.comboBox_3, ui.comboBox_4,
                 ui.comboBox_5, ui.comboBox_6, ui.comboBox_7, ui.comboBox_8};
  m_valueFields = {ui.lineEdit_1, ui.lineEdit_2, ui.lineEdit_3, ui.lineEdit_4,
                   ui.lineEdit_5, ui.lineEdit_6, ui.lineEdit_7, ui.lineEdit_8};
  m_tableBoxes = {ui.comboBox_resis_1, ui.comboBox_resis_2, ui.comboBox_resis_3, ui.comboBox_resis_4,
                  ui.comboBox_resis_5, ui.comboBox_resis_6, ui.comboBox_resis_7, ui.comboBox_resis_8};
  m_unitLabels = {ui.label_1, ui.label_2, ui.label_3, ui.label_4, ui.label_5, ui.label_6, ui.label_7, ui.label_8};

  // A lone auto-exclusive radio button cannot be unchecked, so "全选" would
  // stay checked after a channel is taken out of the selection.
  ui.radioButton->setAutoExclusive(false);
  connect(ui.radioButton, &QRadioButton::clicked, this, &ResistanceTest::Slot_SelectAllChannel);
  for (int i = 0; i < 8; ++i) {
    m_modeBoxes[i]->setEnabled(false);
    m_valueFields[i]->setEnabled(false);
    m_tableBoxes[i]->setEnabled(false);
    connect(m_channelBoxes[i], &QCheckBox::toggled, this, &ResistanceTest::Slot_channelChanged);
    connect(m_modeBoxes[i], QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ResistanceTest::Slot_channelModeChanged);
  }
  connect(ui.pushButton_ScanPort, &QPushButton::clicked, this, &ResistanceTest::Slot_Scanport);
  connect(ui.pushButton_openPort, &QPushButton::clicked, this, &ResistanceTest::Slot_OperateSerialPort);
  connect(ui.pushButton_setFarmat, &QPushButton::clicked, this, &ResistanceTest::Slot_ResisSetFarmat);
  connect(ui.pushButton_getVersion, &QPushButton::clicked, this, &ResistanceTest::Slot_GetVersion);
  connect(ui.pushButton_powerFarmatConfig, &QPushButton::clicked, this, &ResistanceTest::Slot_PowerFarmatConfig);
  connect(ui.comboBox_powerMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &ResistanceTest::Slot_PowerConfigModeChanged);
  connect(&m_serial, &Qserial::Sig_WaitFinished, this, &ResistanceTest::OnExchangeDone);
  connect(&m_serial, &Qserial::Sig_PortLost, this, &ResistanceTest::OnPortLost);

  // A port's path shows whole (a pty such as /dev/pts/12, or a link under a
  // checkout): the box grows with the text typed or chosen.
  const int portBoxWidth = ui.comboBox_port->minimumWidth();
  connect(ui.comboBox_port, &QComboBox::editTextChanged, this,
          [this, portBoxWidth] { FitPortBox(portBoxWidth); });

  m_version.clear();
  Slot_Scanport();
  LoadRtFileList();
  Slot_PowerConfigModeChanged(ui.comboBox_powerMode->currentIndex());
  // The main window scrolls the page where it is too small: the wheel
  // scrolls it past the boxes.
  kvpage::KeepWheelForScrolling(this);
}

ResistanceTest::~ResistanceTest() {
  *m_going = true;  // its widgets go with it
  // Nothing is logged from a page that is going away.
  disconnect(&m_serial, nullptr, this, nullptr);
  if (m_portOpen) m_serial.Slot_CloseSerialPort();
}

// --- channel rows ---------------------------------------------------------------

void ResistanceTest::Slot_channelChanged(bool checked) {
  auto* box = qobject_cast<QCheckBox*>(sender());
  const int row = m_channelBoxes.indexOf(box);
  if (!box || row < 0) return;
  if (checked) {
    ApplyChannelMode(row);
    m_modeBoxes[row]->setEnabled(true);
  } else {
    m_modeBoxes[row]->setEnabled(false);
    m_valueFields[row]->setEnabled(false);
    m_tableBoxes[row]->setEnabled(false);
    ui.radioButton->setChecked(false);
  }
}

void ResistanceTest::Slot_channelModeChanged(int) {
  const int row = m_modeBoxes.indexOf(qobject_cast<QComboBox*>(sender()));
  if (row >= 0) ApplyChannelMode(row);
}

void ResistanceTest::ApplyChannelMode(int row) {
  switch (m_modeBoxes[row]->currentIndex()) {
    case 0:
    case 1:
      m_valueFields[row]->setEnabled(false);
      m_tableBoxes[row]->setEnabled(false);
      break;
    case 2:
      m_valueFields[row]->setEnabled(true);
      m_unitLabels[row]->setText(Utf8("Ω"));
      m_tableBoxes[row]->setEnabled(false);
      break;
    case 3:
      m_valueFields[row]->setEnabled(true);
      m_unitLabels[row]->setText(Utf8("℃"));
      m_tableBoxes[row]->setEnabled(true);
      break;
    default:
      break;
  }
}

void ResistanceTest::Slot_SelectAllChannel(bool checked) {
  for (QCheckBox* box : m_channelBoxes) box->setChecked(checked);
}

// --- port -----------------------------------------------------------------------

void ResistanceTest::Slot_Scanport() {
  // The ports are listed, not opened: opening each one would toggle the
  // lines of whatever device hangs on it. Ports Qt does not list (ptys such
  // as a socat link) are typed into the editable box.
  QStringList names;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    if (!names.contains(info.portName())) names << info.portName();
  const QString current = ui.comboBox_port->currentText();
  if (!m_portOpen) {
    ui.comboBox_port->clear();
    ui.comboBox_port->addItems(names);
    return;
  }
  if (names.isEmpty()) return;
  ui.comboBox_port->clear();
  ui.comboBox_port->addItems(names);
  if (current.isEmpty()) return;
  if (!names.contains(current)) ui.comboBox_port->addItem(current);
  ui.comboBox_port->setCurrentIndex(ui.comboBox_port->findText(current));
}

void ResistanceTest::FitPortBox(int leastWidth) {
  QComboBox* box = ui.comboBox_port;
  QStyleOptionComboBox opt;
  opt.initFrom(box);
  opt.editable = true;
  // The style adds the edit field's frame and margins and the arrow.
  const QFontMetrics fm = box->fontMetrics();
  const QSize text(fm.horizontalAdvance(box->currentText()), fm.height());
  const int need = box->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, box).width();
  box->setMinimumWidth(qMax(leastWidth, need));
}

void ResistanceTest::Slot_OperateSerialPort() {
  const QString name = ui.comboBox_port->currentText();
  if (ui.pushButton_openPort->text() == Utf8(kOpenCaption)) {
    m_serial.Slot_OpenSerialPort(name, ui.comboBox_baund->currentText());
    if (m_serial.IsOpen()) {
      Log(Utf8("%1 打开成功").arg(name));
      ui.pushButton_openPort->setText(Utf8(kCloseCaption));
      m_portOpen = true;
    } else {
      Log(Utf8("%1 打开失败：%2").arg(name, m_serial.OpenError()));
    }
  } else {
    m_serial.Slot_CloseSerialPort();
    ui.pushButton_openPort->setText(Utf8(kOpenCaption));
    Log(Utf8("%1 已关闭").arg(name));
    m_portOpen = false;
  }
}

void ResistanceTest::OnPortLost(const QString& error) {
  Log(Utf8("%1 连接中断，串口已关闭（%2）").arg(ui.comboBox_port->currentText(), error));
  ui.pushButton_openPort->setText(Utf8(kOpenCaption));
  m_portOpen = false;
}

// --- exchange with the card -------------------------------------------------------

bool OnSerialFrame(const unsigned char* payload, int len, ResistanceTest* page) {
  // A reply shorter than the fields read from it is no reply.
  if (!payload || !page || len < 4 || payload[1] != kvserial::kReply) return false;
  switch (payload[0]) {
    case kvserial::kCmdVersion:
      if (len < 7 || ReadU16(payload + 2) < 12) return false;
      page->m_version = QStringList{QString(QChar(payload[4] + 48)), QString(QChar(payload[5] + 48)),
                                    QString(QChar(payload[6] + 48))}
                            .join(QLatin1Char('.'));
      page->m_versionReplied = true;
      return true;
    case kvserial::kCmdPowerFormat:
      if (len < 9) return false;
      page->m_result = ReadI32(payload + 5);
      return true;
    case kvserial::kCmdResistanceFormat:
      if (len < 8 || ReadU16(payload + 2) != 4) return false;
      page->m_result = ReadI32(payload + 4);
      return true;
    default:
      return false;
  }
}

void ResistanceTest::Exchange(const std::vector<std::uint8_t>& payload) {
  // One exchange at a time: the commands wait until this one is over.
  m_pendingCommand = payload[0];
  m_commandHold = std::make_unique<kvpage::SenderButtonLock>(
      QList<QWidget*>{ui.pushButton_getVersion, ui.pushButton_setFarmat, ui.pushButton_powerFarmatConfig,
                      ui.pushButton_openPort},
      this, m_going);
  m_serial.Slot_SerialSendData(payload.data(), static_cast<int>(payload.size()));
  m_serial.WaitRecvFrame(OnSerialFrame, this, payload[0]);
}

void ResistanceTest::OnExchangeDone(bool) {
  const std::uint8_t command = m_pendingCommand;
  m_pendingCommand = 0;
  m_commandHold.reset();
  switch (command) {
    case kvserial::kCmdResistanceFormat:
      Log((m_result == 0 ? Utf8("电阻卡配置成功，返回值：%1") : Utf8("电阻卡配置失败，返回值：%1")).arg(m_result));
      break;
    case kvserial::kCmdPowerFormat:
      Log((m_result == 0 ? Utf8("功率板/主动均衡板卡配置成功，返回值：%1") : Utf8("功率板/主动均衡板卡配置失败，返回值：%1"))
              .arg(m_result));
      break;
    case kvserial::kCmdVersion:
      Log(m_versionReplied ? Utf8("电阻卡软件版本：") + m_version : Utf8("未收到电阻卡软件版本回复"));
      break;
    default:
      break;
  }
}

// --- resistance card --------------------------------------------------------------

void ResistanceTest::Slot_ResisSetFarmat() {
  if (Busy()) return;
  std::vector<std::uint8_t> payload;
  if (PackResisFormat(payload) != 0) return;
  m_result = -1;
  Exchange(payload);
}

int ResistanceTest::PackResisFormat(std::vector<std::uint8_t>& payload) {
  payload = {kvserial::kCmdResistanceFormat, kvserial::kRequest, 0, 0, 0};
  std::uint8_t count = 0;
  auto refuse = [&](const QString& line, const QString& why = QString()) {
    Log(line);
    if (!why.isEmpty()) Log(why);
    payload.clear();
    return -1;
  };
  for (int i = 0; i < 8; ++i) {
    if (!m_channelBoxes[i]->isChecked()) continue;
    ++count;
    const int mode = m_modeBoxes[i]->currentIndex();
    payload.push_back(static_cast<std::uint8_t>(i + 1));
    payload.push_back(static_cast<std::uint8_t>(mode == 3 ? 3 : mode + 1));
    const QString text = m_valueFields[i]->text().trimmed();
    if (mode == 2) {
      qint64 ohm = 0;
      const kvpage::NumberProblem problem = kvpage::ReadInteger(text, 0, INT32_MAX, &ohm);
      if (problem != kvpage::NumberProblem::kNone)
        return refuse(Utf8("请输入第%1通道要配置的电阻值").arg(i + 1),
                      problem == kvpage::NumberProblem::kEmpty
                          ? QString()
                          : Utf8("第%1通道电阻值").arg(i + 1) + kvpage::ProblemText(problem, 0, INT32_MAX));
      AppendI32(payload, static_cast<std::int32_t>(ohm));
    } else if (mode == 3) {
      bool ok = false;
      const double celsius = text.toDouble(&ok);
      if (!ok || !std::isfinite(celsius))
        return refuse(Utf8("请输入第%1通道要配置的温度值").arg(i + 1),
                      text.isEmpty() ? QString() : Utf8("第%1通道温度值不是数字").arg(i + 1));
      int ohm = 0;
      if (!LookupRtTable(m_tableBoxes[i]->currentText(), celsius, &ohm))
        return refuse(Utf8("温度阻值对照表没有找到对应值"));
      AppendI32(payload, ohm);
    } else {
      AppendI32(payload, 0);
    }
  }
  const std::size_t length = payload.size() - 5;
  payload[2] = static_cast<std::uint8_t>(length & 0xFF);
  payload[3] = static_cast<std::uint8_t>(length >> 8);
  payload[4] = count;
  return 0;
}

void ResistanceTest::LoadRtFileList() {
  const QStringList names = QDir(m_rtFileDir).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (QComboBox* box : m_tableBoxes) box->addItems(names);
}

bool ResistanceTest::LookupRtTable(const QString& tableName, double temperature, int* resistance) const {
  // Names come from the folder's listing; anything else stays out of the folder.
  if (tableName.isEmpty() || tableName.contains(QLatin1Char('/')) || tableName.contains(QLatin1Char('\\')) ||
      tableName == QLatin1String("..") || tableName == QLatin1String("."))
    return false;
  QFile file(QDir(m_rtFileDir).filePath(tableName));
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray data = file.readAll();
  // A table saved on Windows may start with a byte-order mark.
  if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
  const QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() < 2) continue;
    // Only a line whose temperature and resistance both read matches: a
    // heading or an empty line must not read as 0 ℃ at 0 Ω.
    bool ok = false;
    const double t = fields.first().trimmed().toDouble(&ok);
    if (!ok || t != temperature) continue;
    const int ohm = fields.last().trimmed().toInt(&ok, 10);
    if (!ok || ohm < 0) continue;
    *resistance = ohm;
    return true;
  }
  return false;
}

// --- version ------------------------------------------------------------------------

void ResistanceTest::Slot_GetVersion() {
  if (Busy()) return;
  std::vector<std::uint8_t> payload;
  PackVersionQuery(payload);
  m_versionReplied = false;
  Exchange(payload);
}

void ResistanceTest::PackVersionQuery(std::vector<std::uint8_t>& payload) {
  payload.insert(payload.end(), {kvserial::kCmdVersion, kvserial::kRequest, 0x00, 0x00});
}

// --- power and active-balance cards -------------------------------------------------

void ResistanceTest::Slot_PowerConfigModeChanged(int index) {
  const bool source = index == 0;
  ui.lineEdit_powerOutVol->setEnabled(source);
  ui.lineEdit_powerOutMaxVol->setEnabled(source);
  ui.lineEdit_powerOutMaxCur->setEnabled(true);
  ui.lineEdit_powerCVVol->setEnabled(!source);
  ui.comboBox_powerRemote->setEnabled(source);
  ui.comboBox_poweruA->setEnabled(source);
}

void ResistanceTest::Slot_PowerFarmatConfig() {
  if (Busy()) return;
  std::vector<std::uint8_t> payload;
  QString why;
  const int code = PackPowerFormat(payload, &why);
  if (code < 0) {
    Log(PowerFormatError(code));
    if (!why.isEmpty()) Log(why);
    return;
  }
  m_result = -1;
  Exchange(payload);
}

int ResistanceTest::PackPowerFormat(std::vector<std::uint8_t>& payload, QString* why) {
  const bool source = ui.comboBox_powerMode->currentIndex() == 0;
  // In form order; a mode needs some of them filled in.
  const struct {
    const QLineEdit* edit;
    const char* name;
    bool needed;
  } fields[] = {{ui.lineEdit_powerOutVol, "输出电压", source},
                {ui.lineEdit_powerOutMaxVol, "最大输出电压", source},
                {ui.lineEdit_powerOutMaxCur, "最大输出电流", true},
                {ui.lineEdit_powerCVVol, "CV电压", !source}};
  for (const auto& f : fields)
    if (f.needed && IsEmpty(f.edit)) {
      *why = Utf8(f.name) + kvpage::ProblemText(kvpage::NumberProblem::kEmpty, 0, 0xFFFF);
      return -1;
    }
  // Every field is sent in both modes, so every one must read; an empty one
  // reads 0.
  std::uint16_t values[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (IsEmpty(fields[i].edit)) continue;
    qint64 v = 0;
    const kvpage::NumberProblem problem = kvpage::ReadInteger(fields[i].edit->text(), 0, 0xFFFF, &v);
    if (problem != kvpage::NumberProblem::kNone) {
      *why = Utf8(fields[i].name) + kvpage::ProblemText(problem, 0, 0xFFFF);
      return -6;
    }
    values[i] = static_cast<std::uint16_t>(v);
  }
  const std::uint16_t out = values[0], maxOut = values[1], maxCurrent = values[2], cv = values[3];
  if (maxOut > 5500) return -2;
  if (maxCurrent >= 3000) return -3;
  if (out >= maxOut) return -4;
  if (!source && cv >= out) return -5;

  const auto channel = static_cast<std::uint8_t>(ui.comboBox_powerChannel->currentIndex() + 1);
  payload.insert(payload.end(), {kvserial::kCmdPowerFormat, kvserial::kRequest, 25, 0, channel, channel,
                                 static_cast<std::uint8_t>(source ? 1 : 6), 0, 0});
  AppendU16(payload, out);
  AppendU16(payload, source ? 3000 : 0);
  AppendI32(payload, 0);
  AppendU16(payload, maxOut);
  AppendU16(payload, maxCurrent);
  AppendU16(payload, ui.comboBox_poweruA->currentIndex() == 1 ? 2 : 0);
  AppendU16(payload, 0);
  AppendU16(payload, cv);
  payload.push_back(static_cast<std::uint8_t>(ui.comboBox_powerRemote->currentIndex()));
  payload.push_back(0);
  return 0;
}
