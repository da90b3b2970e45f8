// The rack as a whole: its CAN and network settings and the card table.
#include <QTableWidgetItem>

#include "Ravomatic.h"

namespace {
constexpr int kSlotCount = 8;

struct CardNames {
  const char* english;
  const char* chinese;
};

// Columns 1 and 2 of the card table by card-type code; codes from 11 on
// (load cards and unrecognised ones among them) have no names here.
CardNames NamesOf(uint8_t code) {
  switch (code) {
    case 0: return {"None", ""};
    case 3: return {"Power", "电源板板卡"};
    case 4: return {"Resistance", "电阻板卡"};
    case 5: return {"Digit", "数字量板卡"};
    case 6: return {"Relay", "继电器板卡"};
    case 7: return {"Analy", "模拟量板卡"};
    case 8: return {"Balance", "主动均衡板卡"};
    case 9: return {"Charge", "充电信号模拟板卡"};
    case 10: return {"Totalvol", "总压板"};
    default: return {"", ""};
  }
}

QString Dotted(const uint8_t* bytes) {
  return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

// A fixed-length text up to its first NUL (all of it when there is none).
QString FieldText(const uint8_t* field, int size) {
  const char* p = reinterpret_cast<const char*>(field);
  return QString::fromUtf8(p, int(qstrnlen(p, uint(size))));
}
}  // namespace

void Ravomatic::ShowSystemInfo(SystemInfo info) {
  ui.lineEdit_canIndex->setText(QString::number(info.canIndex));
  const int baud = ui.comboBox_canBaud->findText(QString::number(info.canBaudRate / 1000));
  if (baud >= 0) ui.comboBox_canBaud->setCurrentIndex(baud);
  ui.comboBox_canEnableDisable->setCurrentIndex(info.impedanceMatching == 1 ? 1 : 0);
  QStringList mac;
  for (uint8_t b : info.mac) mac << QString::number(b, 16);
  ui.label_lanMAC->setText(QStringLiteral("MAC:") + mac.join(QLatin1Char(':')));
  ui.lineEdit_lanIP->setText(Dotted(info.ip));
  ui.lineEdit_subnetMask->setText(Dotted(info.subnetMask));
  ui.lineEdit_gateWay->setText(Dotted(info.gateway));
}

void Ravomatic::ShowCardTable(BatteryVersionInfo info) {
  for (const SlotCardVersion& entry : info.slot) {
    // Rows exist for the eight slots only; an item for another would leak.
    const int row = entry.slot;
    if (row >= kSlotCount) continue;
    const CardNames names = NamesOf(entry.cardType);
    QString version = QStringLiteral("%1.%2.%3").arg(entry.version[0]).arg(entry.version[1]).arg(entry.version[2]);
    if (version == QLatin1String("0.0.0")) version.clear();
    ui.tableWidget->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(names.english)));
    ui.tableWidget->setItem(row, 2, new QTableWidgetItem(QString::fromUtf8(names.chinese)));
    ui.tableWidget->setItem(row, 3, new QTableWidgetItem(version));
    ui.tableWidget->setItem(row, 4, new QTableWidgetItem(FieldText(entry.text, sizeof(entry.text))));
  }
}
