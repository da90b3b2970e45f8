// Read-back of signal cards into the log: the inputs of the digital IO cards
// and the voltages of the charge/discharge-signal cards.
#include <QPushButton>
#include <QTimer>

#include "Ravomatic.h"

namespace {

constexpr int kMaxCards = 8;
// The digital cards measure their inputs for this long after the switch opens.
constexpr int kDigitMeasureMs = 1000;

}  // namespace

void Ravomatic::Slot_GetDigitInputInfo() {
  // One read at a time: a second one would close the switch under the first.
  if (m_digitReadPending) return;
  int result = 0;
  const int rc = SetDigitCardInputInfoQuerySwitch(1, &result, m_handle);
  if (rc != 0 || result != 0) {
    AppendLog(QStringLiteral("数字量板卡输入通道信息查询开关打开失败，返回值：%1，配置结果：%2").arg(rc).arg(result));
    return;
  }
  AppendLog(QStringLiteral("数字量板卡输入通道信息查询开关打开成功"));
  m_digitReadPending = true;
  m_digitReadButton = qobject_cast<QPushButton*>(sender());
  if (m_digitReadButton) m_digitReadButton->setEnabled(false);
  // The window stays live while the cards measure. The read and the close
  // go to the rack whose switch was opened.
  const unsigned int handle = m_handle;
  QTimer::singleShot(kDigitMeasureMs, this, [this, handle] { FinishDigitInputRead(handle); });
}

void Ravomatic::FinishDigitInputRead(unsigned int handle) {
  DigitMonitorInfo items[kMaxCards];
  const int n = GetDigitMonitor(items, handle);
  if (n < 0) {
    AppendLog(QStringLiteral("查询数字量板卡输入通道信息失败，返回值：%1").arg(n));
  } else if (n == 0) {
    AppendLog(QStringLiteral("未查询到数字量板卡输入通道信息，返回值：%1").arg(n));
  } else {
    QString text = QStringLiteral("查询到数字量板卡输入通道信息\n");
    for (int i = 0; i < qMin(n, kMaxCards); ++i) {
      text += QStringLiteral("槽：%1\n").arg(items[i].slot);
      for (int k = 0; k < 8; ++k)
        text += QStringLiteral("\t通道%1  频率：%2\t占空比：%3\n")
                    .arg(k + 1)
                    .arg(items[i].inputs[k].frequency)
                    .arg(items[i].inputs[k].duty);
    }
    AppendLog(text);
  }
  int result = 0;
  const int rc = SetDigitCardInputInfoQuerySwitch(0, &result, handle);
  if (rc != 0 || result != 0)
    AppendLog(QStringLiteral("数字量板卡输入通道信息查询开关关闭失败，返回值：%1，配置结果：%2").arg(rc).arg(result));
  else
    AppendLog(QStringLiteral("数字量板卡输入通道信息查询开关关闭成功"));
  if (m_digitReadButton) m_digitReadButton->setEnabled(true);
  m_digitReadButton = nullptr;
  m_digitReadPending = false;
}

void Ravomatic::Slot_ChargeReadVoltage() {
  int result = 0;
  int rc = SetChargeCardQueryVoltageSwitch(1, &result, m_handle);
  if (rc != 0 || result != 0) {
    AppendLog(QStringLiteral("充放电信号模拟板卡电压回读开关打开失败，返回值：%1，配置结果：%2").arg(rc).arg(result));
    return;
  }
  AppendLog(QStringLiteral("充放电信号模拟板卡电压回读开关打开成功，返回值：%1，配置结果：%2").arg(rc).arg(result));
  ChargeVoltageInfo items[kMaxCards];
  const int n = QueryChargeCardVoltageInfo(items, m_handle);
  if (n < 0) {
    // The switch stays open: the next read opens it again.
    AppendLog(QStringLiteral("充放电信号模拟板卡电压信息回读失败，返回值：%1").arg(n));
    return;
  }
  QString text = QStringLiteral("查询到充放电信号模拟板卡电压回读信息，返回值：%1").arg(n);
  for (int i = 0; i < qMin(n, kMaxCards); ++i)
    text += QStringLiteral("槽：%1，电压：%2")
                .arg(static_cast<int8_t>(items[i].slot))
                .arg(static_cast<int32_t>(items[i].voltage));
  AppendLog(text);
  result = 0;
  rc = SetChargeCardQueryVoltageSwitch(0, &result, m_handle);
  if (rc != 0 || result != 0)
    AppendLog(QStringLiteral("充放电信号模拟板卡电压回读开关关闭失败，返回值：%1，配置结果：%2").arg(rc).arg(result));
  else
    AppendLog(QStringLiteral("充放电信号模拟板卡电压回读开关关闭成功，返回值：%1，配置结果：%2").arg(rc).arg(result));
}
