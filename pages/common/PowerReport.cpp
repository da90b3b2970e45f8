/*
 * Turns the outcome of power board commands and status reads into log lines. A failed call gives a
 * general failure line first, then the text of its code if there is one; the switch report
 * otherwise goes on to the single channels. The two command reports append to the caller's list
 * and return false on a negative rc.
 */
#include "PowerReport.h"

#include "pages/common/ApiErrorText.h"
#include "pages/common/core/PowerRules.h"

namespace kvpage {

bool PowerSwitchReport(bool on, int rc, const ChannelResults& results, const std::vector<int>& asked,
                       QStringList* lines, const std::function<int(int)>& channelNumber) {
  const QString what = on ? QStringLiteral("On") : QStringLiteral("Off");
  if (rc < 0) {
    *lines << QStringLiteral("功率板/主动均衡板%1失败").arg(what);
    AddCodeText(lines, rc, kContextOnOff);
    return false;
  }
  // Counted are the channels that took the command, not the answers.
  *lines << QStringLiteral("功率板/主动均衡板%1配置成功的通道数%2").arg(what).arg(kvpower::AcceptedCount(results, asked));
  bool silent = false;
  for (int k : asked) {
    // results.result is read by index, so a channel outside 0 to 15 is skipped and gets no line.
    if (k < 0 || k >= 16) continue;
    const int number = channelNumber ? channelNumber(k) : k + 1;
    const uint8_t code = results.result[k];
    // 0xFF means the channel gave no answer. With asked {0, 3}, result[3] = 0xFF and no
    // channelNumber, the line names channel 4.
    if (code == 0xFF) {
      silent = true;
      *lines << QStringLiteral("功率板/主动均衡板第%1通道%2无应答").arg(number).arg(what);
    } else if (code != 0) {
      *lines << QStringLiteral("功率板/主动均衡板第%1通道%2失败，结果码%3").arg(number).arg(what).arg(code);
    }
  }
  // Code 1 in this context is the timeout text, added once after the channel lines however many
  // were silent.
  if (silent) AddCodeText(lines, 1, kContextOnOff);
  return kvpower::AllAccepted(results, asked);
}

bool PowerEnableReport(bool enable, int rc, QStringList* lines) {
  const QString what = enable ? QStringLiteral("Enable") : QStringLiteral("Disable");
  if (rc < 0) {
    *lines << QStringLiteral("功率板/主动均衡板%1失败").arg(what);
    AddCodeText(lines, rc, kContextGeneric);
    return false;
  }
  *lines << QStringLiteral("发送%1命令").arg(what);
  return true;
}

QStringList PowerStatusLines(const kvrack::PowerStatus& s) {
  QStringList lines;
  switch (s.failed) {
    // Returns before the text of s.rc is added, so rc counts only along with a failure.
    case kvrack::PowerStatusFailure::kNone:
      return lines;
    case kvrack::PowerStatusFailure::kSettings:
      lines << QStringLiteral("获取功率板/主动均衡板配置信息失败");
      break;
    case kvrack::PowerStatusFailure::kOnOff:
      lines << QStringLiteral("获取功率板/主动均衡板On信息失败");
      break;
    case kvrack::PowerStatusFailure::kEnable:
      lines << QStringLiteral("获取功率板/主动均衡板Enable信息失败");
      break;
  }
  AddCodeText(&lines, s.rc, kContextGeneric);
  return lines;
}

QString MonitorFailureLine() { return QStringLiteral("获取功率板/主动均衡板监控信息失败"); }

}  // namespace kvpage
