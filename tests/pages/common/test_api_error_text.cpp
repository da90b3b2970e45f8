// The result-code texts: the rules for any code or context come before the
// exact pairs, and pairs outside the table give no text.
#include <gtest/gtest.h>

#include "pages/common/ApiErrorText.h"

namespace {

struct Case {
  int code;
  int context;
  const char* text;  // "" = nothing is logged
};

TEST(ApiErrorText, Table) {
  const Case cases[] = {
      // Context 8 shows any code, ahead of the transport texts.
      {7, 8, "错误码:7"},
      {-1, 8, "错误码:-1"},
      {-4, 8, "错误码:-4"},
      // Context 9 with a positive code names the channel.
      {3, 9, "通道3:要配置的温度在对照表中不存在"},
      {1, 9, "通道1:要配置的温度在对照表中不存在"},
      {0, 9, ""},
      // Transport codes in every other context.
      {-1, -1, "网络故障"},
      {-1, 6, "网络故障"},
      {-2, 0, "数据发送失败"},
      {-3, 7, "超时未读到信息"},
      {-3, 9, "超时未读到信息"},
      // Exact pairs.
      {1, 0, "系统时间配置失败"},
      {1, 1, "Source模式部分或全部通道配置超时"},
      {1, 2, "Sink模式部分或全部通道配置超时"},
      {1, 3, "Balance模式部分或全部通道配置超时"},
      {1, 4, "超时未读到或部分读到on/off配置结果"},
      {1, 5, "文件名长度超限"},
      {1, 6, "can波特率配置出错"},
      {2, 5, "写文件失败"},
      {2, 6, "can阻抗匹配配置出错"},
      {3, 6, "ip配置出错"},
      {-4, 7, "在查询功率板校准前未获取到版本信息"},
      {-4, 9, "温度-电阻对照表文件不存在"},
      // -4 elsewhere is bad input.
      {-4, -1, "请检查所有设置"},
      {-4, 3, "请检查所有设置"},
      // Pairs without a text.
      {5, 1, ""},
      {2, 0, ""},
      {3, 5, ""},
      {0, -1, ""},
      {-5, -1, ""},
      {1, -1, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kvpage::ApiErrorText(c.code, c.context), QString::fromUtf8(c.text))
        << "code " << c.code << ", context " << c.context;
}

// Two bits per channel: 01 and 10 the table file, 11 the temperature.
TEST(ApiErrorText, ResistanceChannelErrors) {
  const QString file = QStringLiteral("第%1通道配置失败:找不到温度-电阻对照表文件");
  const QString temperature = QStringLiteral("第%1通道配置失败:查找不到温度值");
  EXPECT_TRUE(kvpage::ResistanceChannelErrors(0).isEmpty());
  EXPECT_EQ(kvpage::ResistanceChannelErrors(0b10'11'01),
            (QStringList{file.arg(1), temperature.arg(2), file.arg(3)}));
  // Channel 8 in bits 14-15; the bits above it belong to no channel.
  EXPECT_EQ(kvpage::ResistanceChannelErrors(0xC0000000u | 0xC000u), (QStringList{temperature.arg(8)}));
}

}  // namespace
