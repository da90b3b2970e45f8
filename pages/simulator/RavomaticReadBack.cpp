// Read-back of signal cards into the log: the inputs of the digital IO cards
// and the voltages of the charge/discharge-signal cards.
#include "Ravomatic.h"

namespace {

using kvcontrol::kMaxSignalCards;

// A read-back's request: the connection, held so that the page's going
// closes it only after the switch was closed on it.
struct ReadBackRequest {
  kvpage::LinkHandle handle;  // RackLink::Hold
};

QString DigitInputsText(const kvcontrol::DigitRead& r) {
  if (r.count < 0) return QStringLiteral("查询数字量板卡输入通道信息失败，返回值：%1").arg(r.count);
  if (r.count == 0) return QStringLiteral("未查询到数字量板卡输入通道信息，返回值：%1").arg(r.count);
  QString text = QStringLiteral("查询到数字量板卡输入通道信息\n");
  for (int i = 0; i < qMin(r.count, kMaxSignalCards); ++i) {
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
// that off the window, one read at a time (a second one would open the
// switch again under the first: a run meanwhile does nothing). The read
// and the close go to the rack whose switch was opened; the close also
// when the page goes meanwhile.
void Ravomatic::Slot_GetDigitInputInfo() {
  if (m_readBack.Busy() || m_readBack.Waiting() > 0) return;
  m_readBack.Start(
      sender(), [this] { return std::make_optional(ReadBackRequest{m_link.Hold()}); },
      [](const ReadBackRequest& r, kvpage::Job& job) { return kvcontrol::ReadDigitInputs(job, r.handle); },
      [this](const kvcontrol::DigitRead& r) {
        if (!r.open.Ok()) {
          return m_log(QStringLiteral("数字量板卡输入通道信息查询开关打开失败，返回值：%1，配置结果：%2")
                           .arg(r.open.rc)
                           .arg(r.open.result));
        }
        if (!r.read) return;
        m_log(DigitInputsText(r));
        if (!r.close.Ok())
          m_log(QStringLiteral("数字量板卡输入通道信息查询开关关闭失败，返回值：%1，配置结果：%2")
                    .arg(r.close.rc)
                    .arg(r.close.result));
        else
          m_log(QStringLiteral("数字量板卡输入通道信息查询开关关闭成功"));
      },
      [this](const kvcontrol::SwitchAnswer&) { m_log(QStringLiteral("数字量板卡输入通道信息查询开关打开成功")); });
}

void Ravomatic::Slot_ChargeReadVoltage() {
  m_ops.Start(
      sender(), [this] { return std::make_optional(m_link.Handle()); },
      [](const kvpage::LinkHandle& handle) { return kvcontrol::ReadChargeVoltages(handle); },
      [this](const kvcontrol::ChargeRead& r) {
        if (!r.open.Ok()) {
          return m_log(QStringLiteral("充放电信号模拟板卡电压回读开关打开失败，返回值：%1，配置结果：%2")
                           .arg(r.open.rc)
                           .arg(r.open.result));
        }
        m_log(QStringLiteral("充放电信号模拟板卡电压回读开关打开成功，返回值：%1，配置结果：%2")
                  .arg(r.open.rc)
                  .arg(r.open.result));
        if (r.count < 0) return m_log(QStringLiteral("充放电信号模拟板卡电压信息回读失败，返回值：%1").arg(r.count));
        QString text = QStringLiteral("查询到充放电信号模拟板卡电压回读信息，返回值：%1").arg(r.count);
        for (int i = 0; i < qMin(r.count, kMaxSignalCards); ++i)
          text += QStringLiteral("槽：%1，电压：%2")
                      .arg(static_cast<int8_t>(r.items[i].slot))
                      .arg(static_cast<int32_t>(r.items[i].voltage));
        m_log(text);
        if (!r.close.Ok())
          m_log(QStringLiteral("充放电信号模拟板卡电压回读开关关闭失败，返回值：%1，配置结果：%2")
                    .arg(r.close.rc)
                    .arg(r.close.result));
        else
          m_log(QStringLiteral("充放电信号模拟板卡电压回读开关关闭成功，返回值：%1，配置结果：%2")
                    .arg(r.close.rc)
                    .arg(r.close.result));
      });
}
