// The switching report both power pages log: the count of channels that took
// the command, a line for each asked channel that refused or did not answer,
// named as the page numbers it, and the partial-answer text; enable reports.
#include <gtest/gtest.h>

#include <QStringList>

#include "pages/common/PowerReport.h"
#include "pages/common/core/PowerRules.h"

namespace {

// As the library hands them back: 0xFF for every channel that did not answer.
ChannelResults NoAnswers() {
  ChannelResults r;
  for (auto& b : r.result) b = 0xFF;
  return r;
}

QString U(const char* s) { return QString::fromUtf8(s); }

TEST(PowerReport, SwitchLines) {
  const struct Case {
    const char* name;
    bool on;
    int rc;
    std::vector<std::pair<int, int>> results;  // index, code
    std::vector<int> asked;
    QStringList lines;
    bool all;
  } cases[] = {
      {"all switched", true, 2, {{0, 0}, {1, 0}}, {0, 1}, {U("功率板/主动均衡板On配置成功的通道数2")}, true},
      {"one refuses, one silent, one not asked", false, 1, {{0, 0}, {2, 6}, {5, 0}}, {0, 2, 3},
       {U("功率板/主动均衡板Off配置成功的通道数1"), U("功率板/主动均衡板第3通道Off失败，结果码6"),
        U("功率板/主动均衡板第4通道Off无应答"), U("超时未读到或部分读到on/off配置结果")},
       false},
      {"library failure", true, -1, {}, {0}, {U("功率板/主动均衡板On失败"), U("网络故障")}, false},
      {"nothing asked", true, 0, {}, {}, {U("功率板/主动均衡板On配置成功的通道数0")}, false},
  };
  for (const Case& c : cases) {
    ChannelResults r = NoAnswers();
    for (const auto& [k, code] : c.results) r.result[k] = static_cast<uint8_t>(code);
    QStringList lines;
    EXPECT_EQ(kvpage::PowerSwitchReport(c.on, c.rc, r, c.asked, &lines), c.all) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name << ": " << lines.join('|').toStdString();
  }
  // A page's own channel numbers.
  ChannelResults r = NoAnswers();
  r.result[3] = 0xFF;
  QStringList lines;
  kvpage::PowerSwitchReport(true, 0, r, {3}, &lines, [](int k) { return 100 + k; });
  EXPECT_EQ(lines.value(1), U("功率板/主动均衡板第103通道On无应答"));
}

TEST(PowerReport, EnableLines) {
  QStringList lines;
  EXPECT_TRUE(kvpage::PowerEnableReport(true, 0, &lines));
  EXPECT_FALSE(kvpage::PowerEnableReport(false, -3, &lines));
  EXPECT_FALSE(kvpage::PowerEnableReport(false, -4, &lines)) << "every negative result is a failure";
  EXPECT_EQ(lines, (QStringList{U("发送Enable命令"), U("功率板/主动均衡板Disable失败"), U("超时未读到信息"),
                                U("功率板/主动均衡板Disable失败"), U("请检查所有设置")}));
}

TEST(PowerRules, ChannelIndexes) {
  EXPECT_EQ(kvpower::SelectedChannelIndexes(0x12, 0x03), (std::vector<int>{2, 3, 8, 9}));
  EXPECT_EQ(kvpower::SelectedChannelIndexes(0x80, 0x02), (std::vector<int>{15}));
  EXPECT_EQ(kvpower::PairChannelIndexes(0x8005), (std::vector<int>{0, 2, 15}));
  ChannelResults r = NoAnswers();
  r.result[2] = 0;
  r.result[3] = 0;
  EXPECT_TRUE(kvpower::AllSelectedAccepted(r, 0x02, 0x03));
  EXPECT_FALSE(kvpower::AllSelectedAccepted(r, 0x03, 0x03)) << "slot 1 did not answer";
  EXPECT_FALSE(kvpower::AllSelectedAccepted(r, 0, 0)) << "nothing selected is no success";
}

}  // namespace
