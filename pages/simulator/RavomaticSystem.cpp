// The rack as a whole: its CAN and network settings, the card table, rack
// discovery and the power cards' calibration listing.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidgetItem>
#include <QTextEdit>

#include <cstring>
#include <vector>

#include "Ravomatic.h"
#include "pages/common/ApiErrorText.h"
#include "widgets/WindowPlacement.h"

namespace {

// Shows what a rack reports about itself and sends its CAN and network settings. Configuration and
// calibration run through m_ops, discovery through m_discovery; in each, the page is read first,
// the library is called with copied values, and the answer is shown last. The two listing calls
// fill a buffer sized beforehand and return a count, negative on failure, which the showing
// methods limit before they index. Small helpers turn the raw address and text bytes into strings
// for both the widgets and the log.
struct CardNames {
  const char* english;
  const char* chinese;
};

// Columns 1 and 2 of the card table by card-type code; codes from 11 on
// (load cards and unrecognised ones among them) have no names here.
CardNames NamesOf(uint8_t code) {
  switch (code) {
    case KV_CARD_NONE: return {"None", ""};
    case KV_CARD_POWER: return {"Power", "电源板板卡"};
    case KV_CARD_RESISTANCE: return {"Resistance", "电阻板卡"};
    case KV_CARD_DIGITAL: return {"Digit", "数字量板卡"};
    case KV_CARD_RELAY: return {"Relay", "继电器板卡"};
    case KV_CARD_ANALOG: return {"Analy", "模拟量板卡"};
    case KV_CARD_ACTIVE_BALANCE: return {"Balance", "主动均衡板卡"};
    case KV_CARD_CHARGE_SIGNAL: return {"Charge", "充电信号模拟板卡"};
    case KV_CARD_TOTAL_VOLTAGE: return {"Totalvol", "总压板"};
    default: return {"", ""};
  }
}

// The six bytes in lower-case hexadecimal without leading zeros.
QString MacText(const uint8_t (&mac)[6], QChar separator) {
  QStringList parts;
  // The bytes 00 1a 0b, for instance, come out as "0", "1a" and "b".
  for (uint8_t b : mac) parts << QString::number(b, 16);
  return parts.join(separator);
}

QString Dotted(const uint8_t* bytes) {
  return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

// A fixed-length text up to its first NUL (all of it when there is none).
QString FieldText(const uint8_t* field, int size) {
  const char* p = reinterpret_cast<const char*>(field);
  // qstrnlen stops at size, so a field filled to its last byte is not read beyond it.
  return QString::fromUtf8(p, int(qstrnlen(p, uint(size))));
}
}  // namespace

void Ravomatic::ShowSystemInfo(SystemInfo info) {
  ui.lineEdit_canIndex->setText(QString::number(info.canIndex));
  // The list holds thousands: a rate of 500000 is looked up as "500". findText gives -1 for a rate
  // not in the list, and the selection then stays as it was.
  const int baud = ui.comboBox_canBaud->findText(QString::number(info.canBaudRate / 1000));
  if (baud >= 0) ui.comboBox_canBaud->setCurrentIndex(baud);
  // Only the value 1 selects the second entry; other values show the first.
  ui.comboBox_canEnableDisable->setCurrentIndex(info.impedanceMatching == 1 ? 1 : 0);
  ui.label_lanMAC->setText(QStringLiteral("MAC:") + MacText(info.mac, QLatin1Char(':')));
  ui.lineEdit_lanIP->setText(Dotted(info.ip));
  ui.lineEdit_subnetMask->setText(Dotted(info.subnetMask));
  ui.lineEdit_gateWay->setText(Dotted(info.gateway));
}

void Ravomatic::ShowCardTable(BatteryVersionInfo info) {
  for (const SlotCardVersion& entry : info.slot) {
    // Rows exist for the eight slots only; an item for another would leak.
    const int row = entry.slot;
    if (row >= kvrack::kSlots) continue;
    const CardNames names = NamesOf(entry.cardType);
    QString version = QStringLiteral("%1.%2.%3").arg(entry.version[0]).arg(entry.version[1]).arg(entry.version[2]);
    // A version of three zeros is shown as an empty cell.
    if (version == QLatin1String("0.0.0")) version.clear();
    // The table takes ownership of each item and deletes the one it replaces, so filling the same
    // rows again does not pile up items.
    ui.tableWidget->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(names.english)));
    ui.tableWidget->setItem(row, 2, new QTableWidgetItem(QString::fromUtf8(names.chinese)));
    ui.tableWidget->setItem(row, 3, new QTableWidgetItem(version));
    ui.tableWidget->setItem(row, 4, new QTableWidgetItem(FieldText(entry.text, sizeof(entry.text))));
  }
}

// ---- System configuration ---------------------------------------------------

namespace {
struct SystemRequest {
  kvpage::LinkHandle handle;
  SystemFormatConfig config;
};
}  // namespace

void Ravomatic::Slot_SystemConfig() {
  m_ops.Start(
      sender(),
      [this] {
        SystemRequest r;
        r.handle = m_link.Handle();
        r.config.canIndex = static_cast<uint32_t>(ui.lineEdit_canIndex->text().toInt(nullptr, 10));
        // The reverse of the division in ShowSystemInfo: "500" goes out as 500000. Text that is
        // not a number becomes 0.
        r.config.canBaudRate = static_cast<uint32_t>(ui.comboBox_canBaud->currentText().toInt(nullptr, 10) * 1000);
        r.config.impedanceMatching = ui.comboBox_canEnableDisable->currentIndex() != 0 ? 1 : 0;
        // 19 characters and the terminator at most.
        const QByteArray ip = ui.lineEdit_lanIP->text().toLatin1().left(int(sizeof r.config.ipText) - 1);
        // Clearing the whole field first supplies the terminator and leaves no stray bytes behind
        // a short address.
        std::memset(r.config.ipText, 0, sizeof r.config.ipText);
        std::memcpy(r.config.ipText, ip.constData(), size_t(ip.size()));
        return std::make_optional(r);
      },
      [](const SystemRequest& r) { return SetBatterySystemFormat(0, &r.config, r.handle); },
      [this](int rc) {
        // Success is silent here; only a failure reaches the log.
        if (rc == 0) return;
        m_log(QStringLiteral("系统配置失败"));
        m_log.ApiError(rc, kvpage::kContextSystemConfig);
        // The library refuses only an address that is not four dotted numbers.
        if (rc == -4) m_log(Caption(ui.label_14) + QStringLiteral("不是完整的IPv4地址"));
      });
}

// ---- Rack discovery -----------------------------------------------------------

namespace {
struct RacksFound {
  // The library's return value: the number of racks found, or a negative error code.
  int count = 0;
  std::vector<BatNetInfo> racks;
};

struct CalibrationRead {
  int count = 0;
  std::vector<PowerCardCalibrationInfo> records;
};

// A whole dotted IPv4 address (the field's validator lets "192.168." stand).
bool IsDottedIpv4(const QString& text) {
  static const QRegularExpression whole(QStringLiteral(
      "^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"));
  return whole.match(text).hasMatch();
}

}  // namespace

// The library listens for three seconds: the discovery does not wait behind
// the operations (nor they behind it), its button out of use meanwhile.
void Ravomatic::Slot_GetBatteryNetInformation() {
  m_discovery.Start(
      sender(),
      [this]() -> std::optional<std::string> {
        const QString address = ui.lineEdit_lanIP->text();
        if (!IsDottedIpv4(address)) return m_log.Refuse(Caption(ui.label_14) + QStringLiteral("不是完整的IPv4地址"));
        return address.toLatin1().toStdString();
      },
      [](const std::string& address) {
        RacksFound found;
        // Sized before the call, which writes through a bare pointer and is given no length.
        found.racks.resize(KV_MAX_DISCOVERED_RACKS);
        found.count = GetBatNetInfo(address.c_str(), found.racks.data());
        return found;
      },
      [this](const RacksFound& found) { ShowDiscoveredRacks(found.count, found.racks); });
}

void Ravomatic::ShowDiscoveredRacks(int count, const std::vector<BatNetInfo>& racks) {
  if (count == -1) m_log(QStringLiteral("udp server start failed"));
  else if (count == -2) m_log(QStringLiteral("udp client send command failed"));
  else if (count >= 0) m_log(QStringLiteral("get battery net info number:\t%1").arg(count));
  // Keeps the loop inside the vector whatever count says; a negative count gives no turns at all.
  const int n = qMin(count, int(racks.size()));
  for (int i = 0; i < n; ++i) {
    const SystemInfo& s = racks[size_t(i)].system;
    const QString a = QStringLiteral("can索引:%1").arg(s.canIndex);
    const QString b = QStringLiteral("波特率:%1").arg(s.canBaudRate);
    const QString c = QStringLiteral("阻抗匹配:%1").arg(s.impedanceMatching);
    const QString d = QStringLiteral("ip地址:") + Dotted(s.ip);
    const QString e = QStringLiteral("子网掩码:") + Dotted(s.subnetMask);
    const QString f = QStringLiteral("网关:") + Dotted(s.gateway);
    const QString g = QStringLiteral("mac地址:") + MacText(s.mac, QLatin1Char('-'));
    const QString h = QStringLiteral("SN:") +
                      FieldText(reinterpret_cast<const uint8_t*>(racks[size_t(i)].serialNumber),
                                                sizeof racks[size_t(i)].serialNumber);
    // The number fills %1 first. The eight texts then go in through one arg call, so a "%"
    // sequence inside a serial number is not taken for a later marker.
    m_log(QStringLiteral("【模拟器】%1  %2\t%3\t\t%4\t\t%5\t\t%6\t\t%7\t\t%8\t\t%9")
                  .arg(i + 1)
                  .arg(a, b, c, d, e, f, g, h));
    // Overwritten on each turn, so the field ends with the address of the last rack listed.
    ui.lineEdit_serverIp->setText(Dotted(s.ip));
  }
}

// ---- Calibration listing ------------------------------------------------------

void Ravomatic::Slot_GetCorrectInfo() {
  m_ops.Start(
      sender(), [this] { return std::make_optional(m_link.Handle()); },
      [](const kvpage::LinkHandle& handle) {
        CalibrationRead r;
        // Eight records must exist before the call, since it receives only the pointer.
        // ShowCalibration limits its loop to the same eight.
        r.records.resize(8);
        r.count = CalibrationFomratInfo(r.records.data(), handle);
        return r;
      },
      [this](const CalibrationRead& r) { ShowCalibration(r.count, r.records); });
}

void Ravomatic::ShowCalibration(int n, const std::vector<PowerCardCalibrationInfo>& records) {
  // A failure is logged and opens no dialog; a count of 0 still opens one, with no text.
  if (n < 0) {
    m_log(QStringLiteral("获取校准信息失败"));
    return m_log.ApiError(n, kvpage::kContextCalibration);
  }
  // Six significant digits: 0.12345678 is shown as 0.123457.
  const auto number = [](float v) { return QString::number(double(v), 'g', 6); };
  QStringList texts;
  for (int r = 0; r < qMin(n, 8); ++r) {
    const PowerCardCalibrationInfo& record = records[size_t(r)];
    // Slots are counted from 0 in the record and from 1 on the page: 2 is shown as 3.
    QString text = QStringLiteral("\n插槽号:\t%1 \n\n").arg(record.slot + 1);
    // The count comes from the rack: at most the three entries the record holds.
    const int entries = qBound(0, int(static_cast<int8_t>(record.entryCount)), 3);
    for (int k = 0; k < entries; ++k) {
      const ChannelCalibration& e = record.entries[k];
      text += QStringLiteral("\t通道号:\t%1\n").arg(int(static_cast<int8_t>(e.channel)));
      text += QStringLiteral("\t校准参数-mA:\t%1\t%2\n").arg(number(e.mACurrent[0]), number(e.mACurrent[1]));
      text += QStringLiteral("\t校准参数-uA:\t%1\t%2\n").arg(number(e.uACurrent[0]), number(e.uACurrent[1]));
      text += QStringLiteral("\t校准参数-电压:\t%1\t%2\t%3\t%4\n\n")
                  .arg(number(e.voltage[0]), number(e.voltage[1]), number(e.voltage[2]), number(e.voltage[3]));
    }
    texts << text;
  }
  // Modal, without a loop of its own: the page goes on while it is open.
  auto* dialog = new QDialog;
  // The dialog has no parent to delete it, so closing it must. The layout and text box belong to
  // the dialog and go with it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->resize(1000, 800);
  dialog->setWindowTitle(QStringLiteral("校准参数"));
  kvwindow::PlaceWhenShown(dialog);
  auto* layout = new QHBoxLayout(dialog);
  auto* edit = new QTextEdit(dialog);
  edit->setReadOnly(true);
  layout->addWidget(edit);
  for (const QString& t : texts) edit->append(t);
  // Must follow the appends: it brings the view back to the first slot in a long listing.
  edit->moveCursor(QTextCursor::Start);
  dialog->show();
}
