// Read-back of signal cards into the log: the inputs of the digital IO cards
// and the voltages of the charge/discharge-signal cards.
#include <chrono>

#include "Ravomatic.h"

namespace {

constexpr int kMaxCards = 8;
// The digital cards measure their inputs for this long after the switch opens.
constexpr int kDigitMeasureMs = 1000;

// A query switch's call: its return value and the result it wrote.
struct SwitchAnswer {
  int rc = 0, result = 0;
  bool ok() const { return rc == 0 && result == 0; }
};

// What a read-back brought: the switch opened, the read (when it opened),
// the switch closed (when it was tried).
struct DigitRead {
  SwitchAnswer open, close;
  bool read = false;
  int count = 0;
  DigitMonitorInfo items[kMaxCards];
};

struct ChargeRead {
  SwitchAnswer open, close;
  int count = 0;
  ChargeVoltageInfo items[kMaxCards];
};

QString DigitInputsText(const DigitRead& r) {
  if (r.count < 0) return QStringLiteral("查询数字量板卡输入通道信息失败，返回值：%1").arg(r.count);
  if (r.count == 0) return QStringLiteral("未查询到数字量板卡输入通道信息，返回值：%1").arg(r.count);
  QString text = QStringLiteral("查询到数字量板卡输入通道信息\n");
  for (int i = 0; i < qMin(r.count, kMaxCards); ++i) {
    text += QStringLiteral("槽：%1\n").arg(r.items[i].slot);
    for (int k = 0; k < 8; ++k)
      text += QStringLiteral("\t通道%1  频率：%2\t占空比：%3\n")
                  .arg(k + 1)
                  .arg(r.items[i].inputs[k].frequency)
                  .arg(r.items[i].inputs[k].duty);
  }
  return text;
}

}  // namespace

// The cards measure for a second after the switch opens; the read waits for
// that off the window. The read and the close go to the rack whose switch
// was opened.
void Ravomatic::Slot_GetDigitInputInfo() {
  // One read at a time: a second one would close the switch under the first.
  if (m_digitReadPending) return;
  m_digitReadPending = true;
  Operate([this] {
    m_ops.Run(
        [handle = m_handle](kvpage::Job& job) {
          DigitRead r;
          r.open.rc = SetDigitCardInputInfoQuerySwitch(1, &r.open.result, handle);
          if (!r.open.ok()) return r;
          job.Step(true);
          if (!job.Pause(std::chrono::milliseconds(kDigitMeasureMs))) return r;
          r.read = true;
          r.count = GetDigitMonitor(r.items, handle);
          r.close.rc = SetDigitCardInputInfoQuerySwitch(0, &r.close.result, handle);
          return r;
        },
        [this](const DigitRead& r) {
          m_digitReadPending = false;
          if (!r.open.ok()) {
            AppendLog(QStringLiteral("数字量板卡输入通道信息查询开关打开失败，返回值：%1，配置结果：%2")
                          .arg(r.open.rc)
                          .arg(r.open.result));
          } else if (r.read) {
            AppendLog(DigitInputsText(r));
            if (!r.close.ok())
              AppendLog(QStringLiteral("数字量板卡输入通道信息查询开关关闭失败，返回值：%1，配置结果：%2")
                            .arg(r.close.rc)
                            .arg(r.close.result));
            else
              AppendLog(QStringLiteral("数字量板卡输入通道信息查询开关关闭成功"));
          }
          EndOperation();
        },
        [this](bool) { AppendLog(QStringLiteral("数字量板卡输入通道信息查询开关打开成功")); });
  });
}

void Ravomatic::Slot_ChargeReadVoltage() {
  Operate([this] {
    m_ops.Run(
        [handle = m_handle] {
          ChargeRead r;
          r.open.rc = SetChargeCardQueryVoltageSwitch(1, &r.open.result, handle);
          if (!r.open.ok()) return r;
          r.count = QueryChargeCardVoltageInfo(r.items, handle);
          // A failed read leaves the switch open: the next read opens it again.
          if (r.count < 0) return r;
          r.close.rc = SetChargeCardQueryVoltageSwitch(0, &r.close.result, handle);
          return r;
        },
        [this](const ChargeRead& r) {
          if (!r.open.ok()) {
            AppendLog(QStringLiteral("充放电信号模拟板卡电压回读开关打开失败，返回值：%1，配置结果：%2")
                          .arg(r.open.rc)
                          .arg(r.open.result));
            return EndOperation();
          }
          AppendLog(QStringLiteral("充放电信号模拟板卡电压回读开关打开成功，返回值：%1，配置结果：%2")
                        .arg(r.open.rc)
                        .arg(r.open.result));
          if (r.count < 0) {
            AppendLog(QStringLiteral("充放电信号模拟板卡电压信息回读失败，返回值：%1").arg(r.count));
            return EndOperation();
          }
          QString text = QStringLiteral("查询到充放电信号模拟板卡电压回读信息，返回值：%1").arg(r.count);
          for (int i = 0; i < qMin(r.count, kMaxCards); ++i)
            text += QStringLiteral("槽：%1，电压：%2")
                        .arg(static_cast<int8_t>(r.items[i].slot))
                        .arg(static_cast<int32_t>(r.items[i].voltage));
          AppendLog(text);
          if (!r.close.ok())
            AppendLog(QStringLiteral("充放电信号模拟板卡电压回读开关关闭失败，返回值：%1，配置结果：%2")
                          .arg(r.close.rc)
                          .arg(r.close.result));
          else
            AppendLog(QStringLiteral("充放电信号模拟板卡电压回读开关关闭成功，返回值：%1，配置结果：%2")
                          .arg(r.close.rc)
                          .arg(r.close.result));
          EndOperation();
        });
  });
}
