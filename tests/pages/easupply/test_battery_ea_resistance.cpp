// The dual-simulator page's resistance cards on two rack emulators: what a
// configuration sends and to which rack, the per-channel results, the card
// states in the view, the racks' table names, and refusals.
#include "battery_ea_fixture.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>

#include <cstring>

namespace {

using namespace dualtest;

// Resistance cards in slot 2 of simulator 1 and slot 5 of simulator 2.
const Cards kCards1 = {0, 4};
// The place in the list is the slot number, counted from 1: the 4 in fifth place puts the card in
// slot 5.
const Cards kCards2 = {0, 0, 0, 0, 4};

// Runs each test on a connected page with one resistance card per rack. Tests compare what the
// page logs and shows with the channel state held in the emulators. Rack indexes count from 0,
// slots and channels from 1.
class Resistance : public DualPage {
 protected:
  void SetUp() override {
    // A fatal assertion in here ends only StartPeers, so the check below keeps the rest from using
    // racks that did not start.
    StartPeers(kCards1, kCards2);
    if (HasFatalFailure()) return;
    // A table on each rack; simulator 2's name is the full 20 bytes.
    AddTable(0, "NTC-10K-B3950");
    AddTable(1, "ABCDEFGHIJKLMNOPQRST");
    // The page is made and connected last, so the racks already hold their tables whenever it asks
    // for the names.
    MakePage();
    ConnectRacks();
  }
  void AddTable(int r, const std::string& name) {
    rack[r]->model().With([&](rackemu::RackModel& m) { m.resistance.tables.push_back({name, {1, 2, 3}}); });
  }
  // Sets all eight boxes, so channels left from an earlier call are cleared; an empty list leaves
  // none chosen.
  void Check(std::initializer_list<int> channels) {
    for (int n = 1; n <= 8; ++n) {
      auto* box = W<QCheckBox>(QStringLiteral("checkBox_resisChannel%1").arg(n).toLatin1().constData());
      box->setChecked(std::find(channels.begin(), channels.end(), n) != channels.end());
    }
  }
  rackemu::ResistanceChannel Channel(int r, int slot, int ch) {
    return ResistanceChannelOf(*rack[r], slot, ch);
  }
  // The row is the rack index and the column the slot less one: slot 5 of simulator 2 is (1, 4).
  // An empty grid cell gives an empty string.
  QString PanelLine(int row, int col, int ch) {
    auto* item = page->findChild<QGridLayout*>("gridLayout_info")->itemAtPosition(row, col);
    return item ? item->widget()->findChild<QLabel*>(QStringLiteral("label_resisValue_%1").arg(ch))->text() : QString();
  }
};

TEST_F(Resistance, TemperatureGoesToTheChosenCardsRackWithItsTableBytes) {
  // One entry for each resistance card, over both racks.
  EXPECT_EQ(W<QComboBox>("comboBox_resis")->count(), 2);
  Choose("comboBox_resis", "2");
  EXPECT_EQ(W<QComboBox>("comboBox_resisFile")->currentText(), "NTC-10K-B3950") << "simulator 1's tables";
  Choose("comboBox_resisMode", U("温度"));
  EXPECT_FALSE(W("groupBox_resisTemp")->isHidden());
  EXPECT_TRUE(W("groupBox_resisValue")->isHidden());
  W<QLineEdit>("lineEdit_resisTemp")->setText("-20");
  Check({1, 3});
  Press("pushButton_resisConfig");
  EXPECT_EQ(log->lines.value(0), U("发送电阻卡配置命令"));
  EXPECT_EQ(log->lines.size(), 1) << log->Joined().toStdString();
  // Channels 1 and 3 of slot 2 on simulator 1: mode 4, -20, the name and zeros.
  for (int ch : {1, 3}) {
    const rackemu::ResistanceChannel c = Channel(0, 2, ch);
    EXPECT_EQ(c.mode, 4) << ch;
    EXPECT_EQ(c.value, -20) << ch;
    // Zero-filled, so comparing all 20 bytes also checks that the 7 after the 13-character name
    // are zero.
    char expected[20] = {};
    std::memcpy(expected, "NTC-10K-B3950", 13);
    EXPECT_EQ(std::memcmp(c.table.data(), expected, 20), 0) << ch;
  }
  // Mode 2 is the open state, which the panel shows below as 开路.
  EXPECT_EQ(Channel(0, 2, 2).mode, 2) << "channel 2 was not chosen";
  EXPECT_EQ(rack[1]->ReceivedCommand(0x12).size(), 0u);
  // The refresh shows the states.
  EXPECT_EQ(PanelLine(0, 1, 1), U("  R1 -20 ℃"));
  EXPECT_EQ(PanelLine(0, 1, 2), U("  R2 开路"));

  // The card in slot 5 of simulator 2 ("13"): its own rack and its 20-byte name.
  Choose("comboBox_resis", "13");
  EXPECT_EQ(W<QComboBox>("comboBox_resisFile")->currentText(), "ABCDEFGHIJKLMNOPQRST");
  Press("pushButton_resisConfig");
  const rackemu::ResistanceChannel c = Channel(1, 5, 3);
  EXPECT_EQ(c.mode, 4);
  // The name fills the field with no terminating zero, so the length must be given.
  EXPECT_EQ(std::string(c.table.data(), 20), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(PanelLine(1, 4, 3), U("  R3 -20 ℃"));
}

TEST_F(Resistance, ResistanceShortAndOpen) {
  Choose("comboBox_resis", "13");
  Choose("comboBox_resisMode", U("设置阻值"));
  EXPECT_FALSE(W("groupBox_resisValue")->isHidden());
  W<QLineEdit>("lineEdit_ResisValue")->setText("4700");
  // click() acts as the user does and emits clicked, which setChecked() would not.
  W<QCheckBox>("checkBox_resisChannelAll")->click();
  Press("pushButton_resisConfig");
  for (int ch = 1; ch <= 8; ++ch) {
    EXPECT_EQ(Channel(1, 5, ch).mode, 3) << ch;
    EXPECT_EQ(Channel(1, 5, ch).value, 4700) << ch;
    EXPECT_EQ(PanelLine(1, 4, ch), U("  R%1 4700 Ω").arg(ch));
  }
  EXPECT_TRUE(W<QCheckBox>("checkBox_resisChannelAll")->isChecked());
  Choose("comboBox_resisMode", U("短路"));
  EXPECT_TRUE(W("groupBox_resisValue")->isHidden());
  // Only channel 8 is sent now; channel 7 must keep its 4700 Ω from the step before.
  Check({8});
  Press("pushButton_resisConfig");
  EXPECT_EQ(PanelLine(1, 4, 8), U("  R8 短路"));
  EXPECT_EQ(PanelLine(1, 4, 7), U("  R7 4700 Ω"));
}

// Each refusal says which field and why after the general line.
TEST_F(Resistance, RefusalsSendNothing) {
  // The field of the mode not chosen may be empty without being reported. A lone space counts as
  // empty, and 2147483648 is one above the largest 32-bit signed value.
  const struct {
    const char* name;
    const char* mode;
    const char* value;
    const char* temperature;
    std::initializer_list<int> channels;
    const char* why;
  } kCases[] = {
      {"no channel chosen", "设置阻值", "4700", "", {}, "通道选择：未勾选通道"},
      {"no resistance", "设置阻值", " ", "", {1}, "阻值为空"},
      {"a resistance that is no number", "设置阻值", "47k", "", {1}, "阻值不是整数"},
      {"a negative resistance", "设置阻值", "-5", "", {1}, "阻值须在0到2147483647之间"},
      {"a resistance beyond the range", "设置阻值", "2147483648", "", {1}, "阻值须在0到2147483647之间"},
      {"a temperature that is no number", "温度", "", "warm", {1}, "温度不是整数"},
      {"an empty temperature", "温度", "", "", {2}, "温度为空"},
      {"a temperature beyond the range", "温度", "", "3000000000", {2}, "温度须在-2147483648到2147483647之间"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    log->lines.clear();
    Choose("comboBox_resisMode", U(k.mode));
    W<QLineEdit>("lineEdit_ResisValue")->setText(k.value);
    W<QLineEdit>("lineEdit_resisTemp")->setText(k.temperature);
    Check(k.channels);
    Press("pushButton_resisConfig");
    EXPECT_EQ(log->lines, (QStringList{U("请检查所有设置"), U(k.why)}));
  }
  // Checked once after the loop, this covers every case: a single configuration sent by one of
  // them would show here.
  EXPECT_TRUE(rack[0]->ReceivedCommand(0x12).empty());
  EXPECT_TRUE(rack[1]->ReceivedCommand(0x12).empty());
}

// The rack's per-channel result word: two bits per channel.
TEST_F(Resistance, ChannelResultsAreReportedPerChannel) {
  // Channel n has bits 2(n-1) and up. 12 is binary 1100: channel 2 holds 3, temperature not found.
  // 1 and 2 both mean a missing table. 0xC000 | 0x4 gives channel 8 a 3 and channel 2 a 1; channel
  // 8 is reported although only 1 and 2 are ticked.
  const struct {
    std::uint32_t word;
    QStringList lines;
  } kCases[] = {
      {12, {U("第2通道配置失败:查找不到温度值")}},
      {1, {U("第1通道配置失败:找不到温度-电阻对照表文件")}},
      {2, {U("第1通道配置失败:找不到温度-电阻对照表文件")}},
      {0xC000 | 0x4, {U("第2通道配置失败:找不到温度-电阻对照表文件"), U("第8通道配置失败:查找不到温度值")}},
      {0, {}},
  };
  Choose("comboBox_resis", "2");
  Choose("comboBox_resisMode", U("短路"));
  Check({1, 2});
  for (const auto& k : kCases) {
    // The word is captured by value, so the handler holds its own copy and does not depend on the
    // loop variable. Each case replaces the handler of the one before.
    rack[0]->SetHandler(0x12, [word = k.word](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
      out.push_back(kv::FrameBuilder(req.Command()).U8(1).U32(word).U32(0).Finish());
    });
    log->lines.clear();
    Press("pushButton_resisConfig");
    QStringList expected{U("发送电阻卡配置命令")};
    expected << k.lines;
    EXPECT_EQ(log->lines, expected) << k.word;
  }
  // No answer: the failure with its text, and no channel lines.
  DropRack(0);
  log->lines.clear();
  Press("pushButton_resisConfig");
  // Only the first three lines are compared; lines logged after them are left open.
  EXPECT_EQ(log->lines.mid(0, 3), (QStringList{U("发送电阻卡配置命令"), U("电阻卡配置失败"), U("网络故障")}));
}

}  // namespace
