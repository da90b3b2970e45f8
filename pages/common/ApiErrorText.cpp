/*
 * Turns library result codes into the log lines the pages show. ApiErrorText tries its rules in
 * order, from those that take any code or any context to the exact table, and the first match
 * wins; AddCodeText and RefusalLines build on it. ResistanceChannelErrors stands apart and decodes
 * a packed word of channel states.
 */
#include "ApiErrorText.h"

#include "pages/common/core/RackSlots.h"

namespace kvpage {

namespace {
struct Entry {
  int code;
  int context;
  const char* text;
};

// Exact pairs, looked up after the rules that match any code or context.
constexpr Entry kTable[] = {
    {1, kContextClock, "系统时间配置失败"},
    {1, kContextSource, "Source模式部分或全部通道配置超时"},
    {1, kContextSink, "Sink模式部分或全部通道配置超时"},
    {1, kContextBalance, "Balance模式部分或全部通道配置超时"},
    {1, kContextOnOff, "超时未读到或部分读到on/off配置结果"},
    {1, kContextFileUpload, "文件名长度超限"},
    {1, kContextSystemConfig, "can波特率配置出错"},
    {2, kContextFileUpload, "写文件失败"},
    {2, kContextSystemConfig, "can阻抗匹配配置出错"},
    {3, kContextSystemConfig, "ip配置出错"},
    {-4, kContextCalibration, "在查询功率板校准前未获取到版本信息"},
    {-4, kContextResistance, "温度-电阻对照表文件不存在"},
};
}  // namespace

QString ApiErrorText(int code, int context) {
  if (context == kContextRawCode) return QStringLiteral("错误码:") + QString::number(code);
  // A positive code here is the channel number itself, so 3 reads as 通道3; zero and negative codes
  // go on to the rules below.
  if (context == kContextResistance && code > 0)
    return QStringLiteral("通道%1:要配置的温度在对照表中不存在").arg(code);
  switch (code) {
    case -1:
      return QStringLiteral("网络故障");
    case -2:
      return QStringLiteral("数据发送失败");
    case -3:
      return QStringLiteral("超时未读到信息");
    default:
      break;
  }
  for (const Entry& e : kTable)
    if (e.code == code && e.context == context) return QString::fromUtf8(e.text);
  // Reached only when the table has no closer text for -4, as it has for calibration and
  // resistance.
  if (code == -4) return QStringLiteral("请检查所有设置");
  return QString();
}

void AddCodeText(QStringList* lines, int code, int context) {
  const QString t = ApiErrorText(code, context);
  if (!t.isEmpty()) *lines << t;
}

QStringList RefusalLines(const QString& why) { return {ApiErrorText(-4, kContextGeneric), why}; }

QStringList ResistanceChannelErrors(quint32 channelErrors) {
  QStringList lines;
  for (int c = 0; c < kvrack::kResistanceChannels; ++c) {
    // For 0xC, c = 1 shifts by 2 and leaves 3, so channel 2 gets the missing-temperature line. The
    // shift stays defined up to 16 channels.
    const quint32 bits = (channelErrors >> (2 * c)) & 3u;
    if (bits == 1u || bits == 2u)
      lines << QStringLiteral("第%1通道配置失败:找不到温度-电阻对照表文件").arg(c + 1);
    else if (bits == 3u)
      lines << QStringLiteral("第%1通道配置失败:查找不到温度值").arg(c + 1);
  }
  return lines;
}

}  // namespace kvpage
