// The log lines of power and active-balance switching and of the reads of
// their states, for every page that switches or shows those cards.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include <kvdevice.h>
#include "pages/common/core/RackReads.h"

namespace kvpage {

// On or Off over the asked channels (result indexes): for a negative result
// "功率板/主动均衡板On失败" and the code's text; otherwise the count of asked
// channels that switched, a line for each asked channel that refused or did
// not answer (channelNumber(k) names result index k; by default k + 1), and
// the code text of a partial answer when some did not answer. Returns true
// when every asked channel switched.
bool PowerSwitchReport(bool on, int rc, const ChannelResults& results, const std::vector<int>& asked,
                       QStringList* lines, const std::function<int(int)>& channelNumber = {});

// Enable or Disable: for a negative result "功率板/主动均衡板Enable失败" and the
// code's text, otherwise "发送Enable命令". Returns whether it went out.
bool PowerEnableReport(bool enable, int rc, QStringList* lines);

// A status read that failed: "获取功率板/主动均衡板配置信息失败" (settings),
// "…On信息失败" or "…Enable信息失败", then the code's text. Nothing when every
// read went.
QStringList PowerStatusLines(const kvrack::PowerStatus& s);

// The line of a monitoring poll that brought nothing.
QString MonitorFailureLine();

}  // namespace kvpage
