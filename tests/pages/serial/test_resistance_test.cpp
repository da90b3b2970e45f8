// The serial debugging page as a person uses it, against the serial card
// emulator on a pty pair: the form, the channel rows, the port, each command
// on the wire with its log line, refused input, the tables, and every fault
// of the card.
#include <asm/termbits.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QTabWidget>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <vector>

#include "tests/emulators/serial_line.h"
#include "serial_page_fixture.h"

namespace {

using namespace std::chrono_literals;
using emutest::Bytes;
using emutest::Hex;
using serialtest::SerialPageTest;

QString U(const char* s) { return QString::fromUtf8(s); }

// Speeds the pty's terminal settings hold.
std::pair<unsigned, unsigned> TtySpeeds(int fd) {
  // TCGETS2 with termios2 gives the speeds as plain numbers in c_ispeed and c_ospeed. The older
  // termios calls work with fixed speed codes, and rates such as 43000 and 56000 have no such
  // code, so they could not be compared that way.
  termios2 t{};
  // A failed ioctl yields 0 for both speeds. That equals none of the rates in the form's list, so
  // the caller's comparison fails by itself and needs no separate error path.
  if (::ioctl(fd, TCGETS2, &t) != 0) return {0, 0};
  return {t.c_ispeed, t.c_ospeed};
}

// Reads the form as the fixture built it, before any click and with no port open. The other tests
// lean on these start values: for example, the first power format sent in
// EachCommandOnTheWireAndInTheLog is made of the numbers checked here.
TEST_F(SerialPageTest, FormStartState) {
  const Ui::ResistanceTest& f = ui();
  EXPECT_EQ(f.tabWidget->currentIndex(), 1) << "the power-card page shows first";
  EXPECT_EQ(f.tabWidget->tabText(0), U("电阻卡"));
  EXPECT_EQ(f.tabWidget->tabText(1), U("功率板/主动均衡"));
  const QStringList rates{"2400", "4800", "9600", "19200", "38400", "43000", "56000", "57600", "115200"};
  QStringList items;
  for (int i = 0; i < f.comboBox_baund->count(); ++i) items << f.comboBox_baund->itemText(i);
  EXPECT_EQ(items, rates);
  EXPECT_EQ(f.comboBox_baund->currentText(), "115200");
  EXPECT_TRUE(f.comboBox_port->isEditable());
  EXPECT_EQ(f.pushButton_openPort->text(), U("打开串口"));
  EXPECT_EQ(f.pushButton_getVersion->text(), U("获取软件版本"));

  const QStringList tables{"bom.csv", "heading.csv", "negative.csv", "Three.csv"};
  for (int n = 1; n <= 8; ++n) {
    const std::string row = "channel " + std::to_string(n);
    // The rows are reached by object name, built from the channel number. findChild returns null
    // when the name or the widget type does not fit, so the ASSERT below has to come before the
    // first use of these pointers; it ends the test at the first incomplete row.
    auto* check = page_->findChild<QCheckBox*>(QStringLiteral("checkBox_%1").arg(n));
    auto* mode = page_->findChild<QComboBox*>(QStringLiteral("comboBox_%1").arg(n));
    auto* table = page_->findChild<QComboBox*>(QStringLiteral("comboBox_resis_%1").arg(n));
    auto* value = page_->findChild<QLineEdit*>(QStringLiteral("lineEdit_%1").arg(n));
    auto* unit = page_->findChild<QLabel*>(QStringLiteral("label_%1").arg(n));
    ASSERT_TRUE(check && mode && table && value && unit) << row;
    EXPECT_EQ(check->text(), U("通道%1").arg(n)) << row;
    EXPECT_FALSE(check->isChecked()) << row;
    EXPECT_EQ(mode->count(), 4) << row;
    EXPECT_EQ(mode->itemText(3), U("温度")) << row;
    EXPECT_EQ(mode->currentText(), U("短路")) << row;
    QStringList listed;
    for (int i = 0; i < table->count(); ++i) listed << table->itemText(i);
    // The expected order has Three.csv last. A plain byte-wise sort would put it first, because
    // capital T comes before the small letters, so this comparison tells the two kinds of sorting
    // apart.
    EXPECT_EQ(listed, tables) << row << ": sorted without regard to case";
    EXPECT_TRUE(value->text().isEmpty()) << row;
    EXPECT_EQ(unit->text(), U("Ω")) << row;
    EXPECT_FALSE(mode->isEnabled() || table->isEnabled() || value->isEnabled()) << row << " starts disabled";
  }
  EXPECT_EQ(f.radioButton->text(), U("全选"));
  EXPECT_EQ(f.pushButton_setFarmat->text(), U("设置"));

  EXPECT_EQ(f.comboBox_powerChannel->currentText(), U("通道1和通道2"));
  EXPECT_EQ(f.comboBox_powerMode->currentText(), U("source模式"));
  EXPECT_EQ(f.comboBox_powerRemote->currentText(), U("关闭"));
  EXPECT_EQ(f.comboBox_poweruA->currentText(), U("关闭"));
  EXPECT_EQ(f.lineEdit_powerOutVol->text(), "3700");
  EXPECT_EQ(f.lineEdit_powerOutMaxVol->text(), "5000");
  EXPECT_EQ(f.lineEdit_powerOutMaxCur->text(), "2000");
  EXPECT_EQ(f.lineEdit_powerCVVol->text(), "3400");
  EXPECT_EQ(f.pushButton_powerFarmatConfig->text(), U("参数设置"));
}

// Row 3 is driven through its check box and mode box, then the select-all button is tried on the
// whole tab. The steps build on each other: each expectation depends on the state the previous
// step left behind.
TEST_F(SerialPageTest, ChannelRowsFollowTheirCheckBoxAndMode) {
  const Ui::ResistanceTest& f = ui();
  f.checkBox_3->setChecked(true);
  EXPECT_TRUE(f.comboBox_3->isEnabled());
  EXPECT_FALSE(f.lineEdit_3->isEnabled()) << "short circuit takes no value";
  struct Step {
    int mode;
    bool value, table;
    const char* unit;
  };
  // The order of the steps matters for the unit. Mode 2 sets Ω, mode 3 sets ℃, and mode 1, which
  // takes no value, leaves ℃ standing; the final return to mode 2 shows that Ω comes back. Run on
  // its own from the start state, the mode 1 step would find Ω and fail.
  const Step steps[] = {{2, true, false, "Ω"}, {3, true, true, "℃"}, {1, false, false, "℃"}, {2, true, false, "Ω"}};
  for (const Step& s : steps) {
    f.comboBox_3->setCurrentIndex(s.mode);
    EXPECT_EQ(f.lineEdit_3->isEnabled(), s.value) << "mode " << s.mode;
    EXPECT_EQ(f.comboBox_resis_3->isEnabled(), s.table) << "mode " << s.mode;
    EXPECT_EQ(f.label_3->text(), U(s.unit)) << "mode " << s.mode;
  }
  // Mode 3 uses all three inputs of the row, so it is the mode in which unchecking has the most to
  // disable and checking again has the most to restore.
  f.comboBox_3->setCurrentIndex(3);
  f.checkBox_3->setChecked(false);
  EXPECT_FALSE(f.comboBox_3->isEnabled() || f.lineEdit_3->isEnabled() || f.comboBox_resis_3->isEnabled());
  f.checkBox_3->setChecked(true);
  EXPECT_TRUE(f.comboBox_3->isEnabled() && f.lineEdit_3->isEnabled() && f.comboBox_resis_3->isEnabled())
      << "checking again restores what the mode calls for";
  EXPECT_FALSE(f.lineEdit_4->isEnabled()) << "other rows stay as they were";

  // "全选" selects every channel; taking one out clears it; it toggles.
  f.radioButton->click();
  for (QCheckBox* b : f.tab->findChildren<QCheckBox*>()) EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
  f.checkBox_5->setChecked(false);
  EXPECT_FALSE(f.radioButton->isChecked());
  // Taking out channel 5 cleared the button, so this click selects every channel again. The click
  // after it meets a checked button and has to clear the rows, where an ordinary exclusive radio
  // button would just stay checked.
  f.radioButton->click();
  EXPECT_TRUE(f.checkBox_5->isChecked());
  f.radioButton->click();
  for (QCheckBox* b : f.tab->findChildren<QCheckBox*>()) EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
}

TEST_F(SerialPageTest, PowerModeEnablesItsFields) {
  const Ui::ResistanceTest& f = ui();
  // Mode 1 comes first because the form starts in mode 0, and setting a combo box to the index it
  // already has signals no change. Going to 1 and back to 0 makes both passes real changes that
  // the page must react to.
  for (int mode : {1, 0}) {
    f.comboBox_powerMode->setCurrentIndex(mode);
    const bool source = mode == 0;
    EXPECT_EQ(f.lineEdit_powerOutVol->isEnabled(), source) << mode;
    EXPECT_EQ(f.lineEdit_powerOutMaxVol->isEnabled(), source) << mode;
    // The maximum output current is the one field here that stays enabled in both modes; the CV
    // voltage is the one that is enabled outside source mode.
    EXPECT_TRUE(f.lineEdit_powerOutMaxCur->isEnabled()) << mode;
    EXPECT_EQ(f.lineEdit_powerCVVol->isEnabled(), !source) << mode;
    EXPECT_EQ(f.comboBox_powerRemote->isEnabled(), source) << mode;
    EXPECT_EQ(f.comboBox_poweruA->isEnabled(), source) << mode;
  }
}

// Walks through the rate list, opening and closing the same pty with the one button, then tries a
// path that cannot be opened, and finally moves to a second pty with its own emulator.
TEST_F(SerialPageTest, OpensThePtyAtEveryRateAndClosesIt) {
  const Ui::ResistanceTest& f = ui();
  const QString path = QString::fromStdString(pty_.SlavePath());
  for (int i = 0; i < f.comboBox_baund->count(); ++i) {
    f.comboBox_baund->setCurrentIndex(i);
    const unsigned rate = f.comboBox_baund->currentText().toUInt();
    f.comboBox_port->setEditText(path);
    f.pushButton_openPort->click();
    ASSERT_EQ(log_->lines.last(), path + U(" 打开成功")) << rate;
    EXPECT_EQ(f.pushButton_openPort->text(), U("关闭串口"));
    // Line speeds belong to the terminal, not to a descriptor. Reading them through the fixture's
    // own slave descriptor therefore shows what the page set through the port it opened. The pair
    // checks input and output speed together.
    EXPECT_EQ(TtySpeeds(pty_.Slave()), std::make_pair(rate, rate)) << "rate " << rate;
    f.pushButton_openPort->click();
    EXPECT_EQ(log_->lines.last(), path + U(" 已关闭")) << rate;
    EXPECT_EQ(f.pushButton_openPort->text(), U("打开串口"));
  }

  // A port that cannot be opened: named in the log, the page stays closed.
  f.comboBox_port->setEditText(QStringLiteral("/nonexistent/ttyX"));
  f.pushButton_openPort->click();
  // Just the beginning is compared. What follows the colon is the reason for the failure, which
  // the test leaves open.
  EXPECT_TRUE(log_->lines.last().startsWith(U("/nonexistent/ttyX 打开失败："))) << log_->lines.last().toStdString();
  EXPECT_EQ(f.pushButton_openPort->text(), U("打开串口"));

  // After a close, the next open uses the port chosen now.
  serialcardemu::PtyPair other;
  std::string error;
  ASSERT_TRUE(other.Open(&error)) << error;
  // Declared after the pty pair it serves, so it is destroyed before it, while the master
  // descriptor it was started on still exists.
  serialcardemu::SerialCardEmulator second;
  ASSERT_TRUE(second.Start(other.Master(), &error)) << error;
  f.comboBox_port->setEditText(QString::fromStdString(other.SlavePath()));
  f.pushButton_openPort->click();
  EXPECT_EQ(Run(f.pushButton_getVersion), U("电阻卡软件版本：1.0.3"));
  // Both emulators are asked. One request at the second and none at the first shows that the
  // version line above came over the newly chosen port and not over the one used during the rate
  // loop.
  EXPECT_EQ(second.Requests().size(), 1u);
  EXPECT_TRUE(emu_->Requests().empty());
}

// The expected list comes from the machine the test runs on and may be empty, so the test compares
// with what Qt reports here instead of with fixed names.
TEST_F(SerialPageTest, ScanListsPortsAndKeepsTheOpenOne) {
  const Ui::ResistanceTest& f = ui();
  QStringList listed;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) listed << info.portName();
  listed.removeDuplicates();
  f.comboBox_port->setEditText(QStringLiteral("/tmp/typed"));
  f.pushButton_ScanPort->click();
  QStringList items;
  for (int i = 0; i < f.comboBox_port->count(); ++i) items << f.comboBox_port->itemText(i);
  // The typed path /tmp/typed must be gone from the items, since no port is open that would give a
  // reason to keep an entry.
  EXPECT_EQ(items, listed) << "closed: the list is replaced";

  OpenPort();
  f.pushButton_ScanPort->click();
  // With a port open, the scan result gains one entry for the pty, which Qt's port list does not
  // contain. The count is compared when the machine has ports; the current text below is checked
  // in either case.
  if (!listed.isEmpty()) EXPECT_EQ(f.comboBox_port->count(), listed.size() + 1);
  EXPECT_EQ(f.comboBox_port->currentText(), QString::fromStdString(pty_.SlavePath()));
  EXPECT_EQ(Run(f.pushButton_getVersion), U("电阻卡软件版本：1.0.3")) << "the open port still serves";
}

// One session on one port. Received() gives whole frames as they came over the line, Requests()
// the payloads inside them. Modes, checked channels and results set on the emulator stay in force
// from one block to the next, so the blocks cannot be reordered freely.
TEST_F(SerialPageTest, EachCommandOnTheWireAndInTheLog) {
  OpenPort();
  const Ui::ResistanceTest& f = ui();

  EXPECT_EQ(Run(f.pushButton_getVersion), U("电阻卡软件版本：1.0.3"));
  ASSERT_EQ(emu_->Received().size(), 1u);
  // The whole frame of a four-byte payload, 08 07 00 00. The length 0C 00 is low byte first, so
  // 12, and counts the bytes that follow it; with the four bytes up to and including the length
  // that makes 16, the size SendResults expects for the same payload.
  EXPECT_EQ(Hex(emu_->Received()[0]), "55 AA 0C 00 7E 7E 08 07 00 00 76 E1 BF E1 7E 7E");

  // The form's start values in Source mode.
  EXPECT_EQ(Run(f.pushButton_powerFarmatConfig), U("功率板/主动均衡板卡配置成功，返回值：0"));
  // The form's numbers appear low byte first: 74 0E is 3700, 88 13 is 5000, D0 07 is 2000 and 48
  // 0D is 3400. The length 19 00 is 25, the bytes after the four-byte head.
  EXPECT_EQ(Hex(emu_->Requests().back()),
            "09 07 19 00 03 03 01 00 00 74 0E B8 0B 00 00 00 00 88 13 D0 07 00 00 00 00 48 0D 00 00");

  // Active balance, channel 1, remote and µA switched on (sent in both modes).
  f.comboBox_powerMode->setCurrentIndex(1);
  f.comboBox_powerChannel->setCurrentIndex(0);
  // This box and the next are disabled in the chosen mode, but setCurrentIndex works on a disabled
  // widget. That is how the test can show that their values are sent even when a person cannot
  // change them.
  f.comboBox_powerRemote->setCurrentIndex(1);
  f.comboBox_poweruA->setCurrentIndex(1);
  f.lineEdit_powerCVVol->setText("3000");
  emu_->SetResult(0x09, 3);
  EXPECT_EQ(Run(f.pushButton_powerFarmatConfig), U("功率板/主动均衡板卡配置失败，返回值：3"));
  EXPECT_EQ(Hex(emu_->Requests().back()),
            "09 07 19 00 01 01 06 00 00 74 0E 00 00 00 00 00 00 88 13 D0 07 02 00 00 00 B8 0B 01 00");
  // Index 1 of the mode box goes out as 06, not as 1. Asking the card's state as well confirms
  // that the emulator read the byte from the same place.
  EXPECT_EQ(emu_->State().power.mode, 6);

  // Channel 2 open circuit, channel 5 a resistance of 1000.
  f.tabWidget->setCurrentIndex(0);
  f.checkBox_2->setChecked(true);
  f.comboBox_2->setCurrentIndex(1);
  f.checkBox_5->setChecked(true);
  f.comboBox_5->setCurrentIndex(2);
  f.lineEdit_5->setText("1000");
  EXPECT_EQ(Run(f.pushButton_setFarmat), U("电阻卡配置成功，返回值：0"));
  // After the head comes the number of rows, 02, then six bytes for each row: channel, mode and a
  // four-byte value, low byte first. The mode byte is the box index plus one here, and E8 03 00 00
  // is 1000. The length 0C 00 is 12, two rows of six, without the count byte.
  EXPECT_EQ(Hex(emu_->Requests().back()), "31 07 0C 00 02 02 02 00 00 00 00 05 03 E8 03 00 00");

  // Channel 8 by temperature through a table: sent as a resistance.
  f.checkBox_8->setChecked(true);
  f.comboBox_8->setCurrentIndex(3);
  f.comboBox_resis_8->setCurrentText("Three.csv");
  f.lineEdit_8->setText("-5.5");
  emu_->SetResult(0x31, 9);
  EXPECT_EQ(Run(f.pushButton_setFarmat), U("电阻卡配置失败，返回值：9"));
  // Row 8 carries mode byte 03, the same as the resistance row of channel 5, and not 04. Three.csv
  // gives 61000 for -5.5, which is 48 EE 00 00. Three rows of six bytes make the length 12 hex, or
  // 18.
  EXPECT_EQ(Hex(emu_->Requests().back()),
            "31 07 12 00 03 02 02 00 00 00 00 05 03 E8 03 00 00 08 03 48 EE 00 00");
  EXPECT_EQ(emu_->State().channels[7].value, 61000);

  // No channel checked: the empty format is sent and answered.
  f.radioButton->click();
  // Channels 2, 5 and 8 were checked, so the click above selected all eight; this one clears them.
  // The result 9 set earlier would still be answered, hence the reset to 0 below.
  f.radioButton->click();
  emu_->SetResult(0x31, 0);
  EXPECT_EQ(Run(f.pushButton_setFarmat), U("电阻卡配置成功，返回值：0"));
  EXPECT_EQ(Hex(emu_->Requests().back()), "31 07 00 00 00");
}

// Each case fills the whole form, clicks once and compares every line that click logged. Refused
// cases must leave no trace at the card, which the count at the end checks.
TEST_F(SerialPageTest, PowerFormatInputIsCheckedBeforeSending) {
  OpenPort();
  const Ui::ResistanceTest& f = ui();
  struct Case {
    int mode;
    const char *out, *maxOut, *maxCurrent, *cv;
    const char* line;  // nullptr: passes and is sent
    const char* why;   // the refusal's second line naming the field, if any
  };
  const char* kEmpty = "所有配置值不能为空，请检查所有设置值";
  const char* kNotNumber = "配置值必须是0到65535之间的整数，请检查所有设置值";
  // The limits are tried on both sides: 5500 passes and 5501 does not, 2999 passes and 3000 does
  // not, and an output of 5000 with a maximum of 5000 is refused. The CV voltage counts in mode 1
  // alone: 3000 with a CV of 3400 passes in mode 0 and fails in mode 1, and an empty CV passes in
  // mode 0. A lone space counts as empty. For 65536 the 16-bit range is reported, not the 5500
  // limit.
  const Case cases[] = {
      {0, "3700", "5500", "2999", "3400", nullptr, nullptr},
      {0, "3700", "5501", "2000", "3400", "最大输出电压不能大于5500mV", nullptr},
      {0, "3700", "5000", "3000", "3400", "最大输出电流必须小于3000mA", nullptr},
      {0, "5000", "5000", "2000", "3400", "输出电压必须小于最大输出电压", nullptr},
      {0, "3000", "5000", "2000", "3400", nullptr, nullptr},
      {1, "3000", "5000", "2000", "3400", "CV电压必须小于输出电压", nullptr},
      {0, "", "5000", "2000", "3400", kEmpty, "输出电压为空"},
      {0, "3700", "5000", " ", "3400", kEmpty, "最大输出电流为空"},
      {1, "3700", "5000", "2000", " ", kEmpty, "CV电压为空"},
      {0, "3700", "5000", "2000", "", nullptr, nullptr},
      {0, "3700", "5000", "2k", "3400", kNotNumber, "最大输出电流不是整数"},
      {0, "3700", "65536", "2000", "3400", kNotNumber, "最大输出电压须在0到65535之间"},
      {1, "3700", "5000", "2000", "-1", kNotNumber, "CV电压须在0到65535之间"},
      {1, " 3700 ", "5000", "2000", "3400", nullptr, nullptr},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    f.comboBox_powerMode->setCurrentIndex(c.mode);
    f.lineEdit_powerOutVol->setText(c.out);
    f.lineEdit_powerOutMaxVol->setText(c.maxOut);
    f.lineEdit_powerOutMaxCur->setText(c.maxCurrent);
    f.lineEdit_powerCVVol->setText(c.cv);
    const std::string what = std::string(c.out) + "/" + c.maxOut + "/" + c.maxCurrent + "/" + c.cv;
    const QStringList lines = RunLines(f.pushButton_powerFarmatConfig);
    if (c.line) {
      QStringList expected{U(c.line)};
      if (c.why) expected << U(c.why);
      EXPECT_EQ(lines, expected) << what;
    } else {
      EXPECT_EQ(lines, QStringList{U("功率板/主动均衡板卡配置成功，返回值：0")}) << what;
      ++sent;
    }
  }
  // Refused formats never reached the line: only the passing ones did.
  EXPECT_EQ(emu_->Requests().size(), sent);
  // The last case typed 3700 with spaces around it, so the card holding 3700 shows that they were
  // dropped before the number was read.
  EXPECT_EQ(emu_->State().power.outputMv, 3700);
}

TEST_F(SerialPageTest, ResistanceInputIsCheckedBeforeSending) {
  OpenPort();
  const Ui::ResistanceTest& f = ui();
  // Channel 1 is valid throughout and channel 3 carries the input under test. A refusal must
  // therefore hold back the whole format, including the good row, and not just leave out the bad
  // one.
  f.checkBox_1->setChecked(true);
  f.comboBox_1->setCurrentIndex(2);
  f.lineEdit_1->setText("470");
  f.checkBox_3->setChecked(true);
  struct Case {
    int mode;
    const char* value;
    const char* table;
    const char* line;  // nullptr: passes and is sent
    const char* why;   // the refusal's second line naming the reason, if any
  };
  // 99999999999 is a whole number too large for an int, and is reported as out of range instead of
  // as not a number. 40 is listed in heading.csv but not in bom.csv, so its refusal shows that
  // just the chosen table is searched.
  const Case cases[] = {
      {2, "", "", "请输入第3通道要配置的电阻值", nullptr},
      {2, "1k", "", "请输入第3通道要配置的电阻值", "第3通道电阻值不是整数"},
      {2, "-5", "", "请输入第3通道要配置的电阻值", "第3通道电阻值须在0到2147483647之间"},
      {2, "99999999999", "", "请输入第3通道要配置的电阻值", "第3通道电阻值须在0到2147483647之间"},
      {3, "", "bom.csv", "请输入第3通道要配置的温度值", nullptr},
      {3, "warm", "bom.csv", "请输入第3通道要配置的温度值", "第3通道温度值不是数字"},
      {3, "26", "bom.csv", "温度阻值对照表没有找到对应值", nullptr},
      {3, "40", "bom.csv", "温度阻值对照表没有找到对应值", nullptr},
      {3, "0", "heading.csv", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    f.comboBox_3->setCurrentIndex(c.mode);
    f.lineEdit_3->setText(c.value);
    // The resistance cases name no table, and the choice in the box is left as it was; it plays no
    // part in mode 2.
    if (*c.table) f.comboBox_resis_3->setCurrentText(c.table);
    QStringList expected{c.line ? U(c.line) : U("电阻卡配置成功，返回值：0")};
    if (c.why) expected << U(c.why);
    EXPECT_EQ(RunLines(f.pushButton_setFarmat), expected) << c.value << " in " << c.table;
  }
  ASSERT_EQ(emu_->Requests().size(), 1u) << "only the last one was sent";
  // D6 01 is 470 for channel 1. Channel 3 sends 8A 7F, which is 32650, the value heading.csv gives
  // for 0. Both rows carry mode byte 03.
  EXPECT_EQ(Hex(emu_->Requests()[0]), "31 07 0C 00 02 01 03 D6 01 00 00 03 03 8A 7F 00 00");
}

// Calls the lookup directly, without the form or the card. The files are the ones WriteTables put
// into the folder the page was constructed with.
TEST_F(SerialPageTest, TableLookup) {
  struct Case {
    const char* table;
    double celsius;
    int ohm;  // -1: not found
  };
  const Case cases[] = {
      {"bom.csv", -10, 42000},       // first line, behind the byte-order mark
      {"bom.csv", 0, 32000},         // CR before the line feed
      {"bom.csv", 25, 10000},        // 25 matches a line that reads 25.0
      {"bom.csv", 25.5, -1},         // no interpolation
      {"heading.csv", 0, 32650},     // not the heading or the empty line
      {"heading.csv", 40, 5300},     // last line without a line feed
      {"Three.csv", 25, 10000},      // the last of three fields
      {"Three.csv", -5.5, 61000},
      {"negative.csv", 5, 200},      // the negative line does not match
      {"negative.csv", 7, -1},       // a line of one field does not either
      {"missing.csv", 0, -1},
      {"../bom.csv", -10, -1},
      {"", 0, -1},
  };
  for (const Case& c : cases) {
    int ohm = -1;
    const bool found = ResistanceTestPeer::LookupRtTable(*page_, QString::fromUtf8(c.table), c.celsius, &ohm);
    // The expected value doubles as the flag: -1 stands for not found, so a lookup must succeed
    // exactly when the case holds zero or more. The value itself is compared only after a hit.
    EXPECT_EQ(found, c.ohm >= 0) << c.table << " " << c.celsius;
    if (found) EXPECT_EQ(ohm, c.ohm) << c.table << " " << c.celsius;
  }
}

// The reply callback on its own: which payloads are a reply, and what each
// changes on the page.
TEST_F(SerialPageTest, ReplyTable) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> payload;
    bool taken;
    int result;           // the page's result afterwards
    const char* version;  // the page's version text afterwards
  };
  // The cases share one page and run in order, so the last two columns carry over. A refused
  // payload must leave both values alone, and it holds digits or a result different from the
  // current ones, so taking it by mistake would show. The first case is accepted with a length
  // field of 12 though just three bytes follow: that field must be right, and the bytes needed
  // must be there. Results are signed and low byte first, so FE FF FF FF is -2.
  const Case cases[] = {
      {"version", {0x08, 0x87, 0x0C, 0x00, 1, 2, 3}, true, -1, "1.2.3"},
      {"version, length 11", {0x08, 0x87, 0x0B, 0x00, 4, 5, 6}, false, -1, "1.2.3"},
      {"version, no third digit", {0x08, 0x87, 0x0C, 0x00, 4, 5}, false, -1, "1.2.3"},
      {"version, request echoed", {0x08, 0x07, 0x0C, 0x00, 4, 5, 6}, false, -1, "1.2.3"},
      {"power", {0x09, 0x87, 0x05, 0x00, 0x03, 0x05, 0x00, 0x00, 0x00}, true, 5, "1.2.3"},
      {"power, result cut short", {0x09, 0x87, 0x05, 0x00, 0x03, 0x06, 0x00, 0x00}, false, 5, "1.2.3"},
      {"power, request echoed", {0x09, 0x07, 0x05, 0x00, 0x03, 0x06, 0x00, 0x00, 0x00}, false, 5, "1.2.3"},
      {"resistance", {0x31, 0x87, 0x04, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}, true, -2, "1.2.3"},
      {"resistance, length 5", {0x31, 0x87, 0x05, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00}, false, -2, "1.2.3"},
      {"resistance, result cut short", {0x31, 0x87, 0x04, 0x00, 0x07, 0x00, 0x00}, false, -2, "1.2.3"},
      {"another command", {0x10, 0x87, 0x04, 0x00, 0x07, 0x00, 0x00, 0x00}, false, -2, "1.2.3"},
      {"three bytes", {0x31, 0x87, 0x04}, false, -2, "1.2.3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OnSerialFrame(c.payload.data(), static_cast<int>(c.payload.size()), page_.get()), c.taken) << c.what;
    EXPECT_EQ(ResistanceTestPeer::Result(*page_), c.result) << c.what;
    EXPECT_EQ(ResistanceTestPeer::VersionText(*page_), U(c.version)) << c.what;
  }
  // A well-formed resistance reply with result 0. With a page it would be taken and turn the
  // result into 0, so the -2 checked at the end shows that neither call below changed anything.
  const std::uint8_t reply[] = {0x31, 0x87, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_FALSE(OnSerialFrame(reply, 8, nullptr)) << "no page";
  EXPECT_FALSE(OnSerialFrame(nullptr, 8, page_.get())) << "no payload";
  EXPECT_EQ(ResistanceTestPeer::Result(*page_), -2);
}

TEST_F(SerialPageTest, CardFaults) {
  OpenPort();
  const Ui::ResistanceTest& f = ui();
  f.tabWidget->setCurrentIndex(0);
  // The row stays in its start mode, short circuit, which needs no value. The format therefore
  // passes the input check and each click really reaches the card.
  f.checkBox_1->setChecked(true);
  // Cases that end without a reply get a short wait; those that must get
  // their reply keep the page's own.
  struct Case {
    const char* what;
    std::uint8_t cmd;
    // A set of flags that can be joined with |, as the case with noise, two frames and gaps does.
    unsigned fault;
    bool shortWait;
    const char* line;
  };
  // A lost or unusable reply is logged as -1, or as no version received. 32126 is also a failure,
  // but one the card reported: it is 7D7E in hex, so its bytes on the line are 7E and 7D, and the
  // full number in the log shows that they were restored correctly.
  const Case cases[] = {
      {"no reply", 0x31, serialcardemu::kNoReply, true, "电阻卡配置失败，返回值：-1"},
      {"wrong CRC", 0x31, serialcardemu::kBadCrc, true, "电阻卡配置失败，返回值：-1"},
      {"reply of another command", 0x31, serialcardemu::kOtherCommand, true, "电阻卡配置失败，返回值：-1"},
      {"short reply", 0x31, serialcardemu::kShortReply, true, "电阻卡配置失败，返回值：-1"},
      {"600-byte frame", 0x31, serialcardemu::kOversize, true, "电阻卡配置失败，返回值：-1"},
      {"split with gaps", 0x31, serialcardemu::kSplit, false, "电阻卡配置成功，返回值：0"},
      {"noise first", 0x31, serialcardemu::kNoise, false, "电阻卡配置成功，返回值：0"},
      {"55 55 AA", 0x31, serialcardemu::kDoubleStart, false, "电阻卡配置成功，返回值：0"},
      {"two frames in one write", 0x31, serialcardemu::kTwoFrames, false, "电阻卡配置成功，返回值：0"},
      {"wrong CRC, then the reply", 0x31, serialcardemu::kBadCrcThenGood, false, "电阻卡配置成功，返回值：0"},
      {"result that needs stuffing", 0x31, serialcardemu::kStuffedResult, false, "电阻卡配置失败，返回值：32126"},
      {"power: short reply", 0x09, serialcardemu::kShortReply, true, "功率板/主动均衡板卡配置失败，返回值：-1"},
      {"power: another command", 0x09, serialcardemu::kOtherCommand, true, "功率板/主动均衡板卡配置失败，返回值：-1"},
      {"power: all at once", 0x09, serialcardemu::kNoise | serialcardemu::kTwoFrames | serialcardemu::kSplit, false,
       "功率板/主动均衡板卡配置成功，返回值：0"},
      {"version: stuffed trailer", 0x08, serialcardemu::kStuffedResult, false, "电阻卡软件版本：1.0.3"},
      {"version: no reply", 0x08, serialcardemu::kNoReply, true, "未收到电阻卡软件版本回复"},
      {"version: short reply", 0x08, serialcardemu::kShortReply, true, "未收到电阻卡软件版本回复"},
      {"version: another command", 0x08, serialcardemu::kOtherCommand, true, "未收到电阻卡软件版本回复"},
  };
  for (const Case& c : cases) {
    // Clears the fault of the previous case, which may have been set for another command and would
    // otherwise stay active.
    emu_->SetFaultsAll(0);
    emu_->SetFaults(c.cmd, c.fault);
    QserialTestPeer::SetReplyWaitMs(serial(), c.shortWait ? 250 : Qserial::kReplyWaitMs);
    QPushButton* button = c.cmd == 0x31   ? f.pushButton_setFarmat
                          : c.cmd == 0x09 ? f.pushButton_powerFarmatConfig
                                          : f.pushButton_getVersion;
    // Read before the click, so the wait and the comparison below concern this request alone.
    const std::size_t handled = emu_->Handled();
    EXPECT_EQ(Run(button), U(c.line)) << c.what;
    EXPECT_TRUE(emu_->WaitForHandled(handled + 1, 5s)) << c.what;
    // An exact count, after the emulator has finished with the request: a page that repeated its
    // request on a missing or damaged reply would fail here.
    EXPECT_EQ(emu_->Handled(), handled + 1) << c.what << ": one request per click";
  }
}

// With the fixture's lateMs of 60000, a held-back answer is released by the next request and not
// by time. The order of arrival is therefore fixed: the stale reply first, then the one that was
// asked for.
TEST_F(SerialPageTest, LateReplyOfOneCommandIsNotTakenForTheNext) {
  OpenPort();
  const Ui::ResistanceTest& f = ui();
  // The resistance reply (success) is held back past the page's wait and
  // goes out when the power format arrives, just ahead of its own reply.
  emu_->SetFaults(0x31, serialcardemu::kLate);
  // The late resistance reply carries 0 and the power reply 7. If the page took the first reply it
  // saw, the log line would report success instead of 7.
  emu_->SetResult(0x09, 7);
  QserialTestPeer::SetReplyWaitMs(serial(), 250);
  EXPECT_EQ(Run(f.pushButton_setFarmat), U("电阻卡配置失败，返回值：-1"));
  // From here the reply is expected, so the page's own wait is put back; 250 ms could be too short
  // on a slow machine.
  QserialTestPeer::SetReplyWaitMs(serial(), Qserial::kReplyWaitMs);
  EXPECT_EQ(Run(f.pushButton_powerFarmatConfig), U("功率板/主动均衡板卡配置失败，返回值：7"));

  // The same with a version query after the late reply: the old version
  // text is not logged again as if new.
  EXPECT_EQ(Run(f.pushButton_getVersion), U("电阻卡软件版本：1.0.3"));
  emu_->SetFaults(0x08, serialcardemu::kLate);
  QserialTestPeer::SetReplyWaitMs(serial(), 250);
  // The page still holds 1.0.3 from the query before. Logging it here would look like an answer,
  // so the page has to tell a version just received from one it kept.
  EXPECT_EQ(Run(f.pushButton_getVersion), U("未收到电阻卡软件版本回复"));
  QserialTestPeer::SetReplyWaitMs(serial(), Qserial::kReplyWaitMs);
  emu_->SetResult(0x31, 0);
  // The late fault for this command is still set from the start of the test. Without clearing it,
  // this answer would be held back too, while the late version reply goes out ahead of it.
  emu_->SetFaults(0x31, 0);
  EXPECT_EQ(Run(f.pushButton_setFarmat), U("电阻卡配置成功，返回值：0"));
}

TEST_F(SerialPageTest, LeftoversAreClearedBeforeEachRequest) {
  OpenPort();
  const Ui::ResistanceTest& f = ui();
  // A reply that came while nothing was asked, still in the port's input:
  // written straight onto the line, and seen by the tty before the click.
  emutest::SerialLine line(pty_.Master());
  // A complete version reply that reads 9.9.9. If the page did not clear its input before asking,
  // it would log that instead of 1.0.3.
  ASSERT_TRUE(line.SendPayload({0x08, 0x87, 0x0C, 0x00, 0x09, 0x09, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  pollfd p{pty_.Slave(), POLLIN, 0};
  // poll() sees the bytes without reading them, and it does not run Qt's event loop. They are thus
  // known to be waiting in the terminal, still unread by the page, when the click comes.
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_EQ(Run(f.pushButton_getVersion), U("电阻卡软件版本：1.0.3"));

  // Half a frame left in the receiver by an earlier wait.
  for (unsigned char b : {0x55, 0xAA, 0x0C, 0x00, 0x7E, 0x7E, 0x08}) serial().ParseRecvByte(b);
  // The half frame announces 12 bytes after its length and delivered three. A receiver that kept
  // it would take the start of the real reply for the rest of it, and the version would be lost.
  EXPECT_EQ(Run(f.pushButton_getVersion), U("电阻卡软件版本：1.0.3"));
}

// A card that takes the request and never answers: the click comes back at
// once, the window runs during the wait, and the failure is logged when the
// wait ends.
TEST_F(SerialPageTest, WaitLastsAboutASecondWithoutBlockingTheWindow) {
  OpenPort();
  emu_->SetFaults(0x09, serialcardemu::kNoReply);
  QElapsedTimer clock;
  clock.start();
  // The number of lines before the click, used to see both that nothing is logged during the wait
  // and that exactly one line comes at its end.
  const int before = log_->lines.size();
  ui().pushButton_powerFarmatConfig->click();
  EXPECT_FALSE(Idle());
  EXPECT_FALSE(ui().pushButton_powerFarmatConfig->isEnabled()) << "one exchange at a time";
  // A call posted now runs before the wait can end (it is due first).
  bool ranDuringWait = false;
  QTimer::singleShot(0, [&] { ranDuringWait = !Idle() && log_->lines.size() == before; });
  // click() on a disabled button does nothing. The single new log line and the single request
  // checked below confirm that it was neither carried out nor put off until later.
  ui().pushButton_getVersion->click();
  ASSERT_TRUE(kvtest::WaitFor([&] { return log_->lines.size() > before; }, 10000));
  EXPECT_TRUE(ranDuringWait) << "the event loop ran during the wait";
  // The wait is not shortened in this test, so the page's own length is measured. The upper bound
  // is just the 10 seconds of WaitFor.
  EXPECT_GE(clock.elapsed(), 990);
  EXPECT_EQ(log_->lines.last(), U("功率板/主动均衡板卡配置失败，返回值：-1"));
  EXPECT_EQ(log_->lines.size(), before + 1) << "the version click during the wait did nothing";
  EXPECT_TRUE(ui().pushButton_powerFarmatConfig->isEnabled());
  EXPECT_EQ(emu_->Requests().size(), 1u);
}

// A command pressed from the keyboard while the card does not answer: the
// command buttons are out of use, the focus rests on the page (Qt would hand
// it to the next button, 关闭串口), and it is back on the command after.
TEST_F(SerialPageTest, TheFocusStaysOffTheOtherButtonsDuringAnExchange) {
  OpenPort();
  page_->show();
  // A widget has the keyboard focus only while its window is shown and active. Without this step
  // and the wait below, hasFocus() would be false whatever the page did.
  QApplication::setActiveWindow(page_.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
  emu_->SetFaults(0x08, serialcardemu::kNoReply);
  QPushButton* version = ui().pushButton_getVersion;
  version->setFocus();
  ASSERT_TRUE(version->hasFocus());
  const int before = log_->lines.size();
  // Sends press and release; a push button reacts to the release of the space bar. The exchange
  // thus starts while the button holds the focus, as with a person at the keyboard.
  QTest::keyClick(version, Qt::Key_Space);
  ASSERT_FALSE(Idle());
  EXPECT_EQ(QApplication::focusWidget(), page_.get())
      << "the focus went to " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
  ASSERT_TRUE(kvtest::WaitFor([&] { return log_->lines.size() > before && Idle(); }, 10000));
  EXPECT_TRUE(version->hasFocus());
  EXPECT_TRUE(ui().pushButton_openPort->isEnabled());
}

// Covers both ways of having no port: none opened so far, and one opened and closed again. With no
// channel checked, the resistance format is still valid and gets as far as sending.
TEST_F(SerialPageTest, CommandsWithoutAnOpenPortFailAtOnce) {
  const Ui::ResistanceTest& f = ui();
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Run(f.pushButton_getVersion), U("未收到电阻卡软件版本回复"));
  EXPECT_EQ(Run(f.pushButton_setFarmat), U("电阻卡配置失败，返回值：-1"));
  OpenPort();
  f.pushButton_openPort->click();
  EXPECT_EQ(Run(f.pushButton_powerFarmatConfig), U("功率板/主动均衡板卡配置失败，返回值：-1"));
  // The limit covers all three commands together and is still below a single full reply wait, so
  // even one of them waiting it out would fail the test.
  EXPECT_LT(clock.elapsed(), 900) << "no wait for a reply that cannot come";
  EXPECT_TRUE(emu_->Requests().empty());
}

// The return value tells the cases apart: -2 before any port was opened, -1 after a close, -3 for
// a payload that is too long, and otherwise the number of bytes in the frame.
TEST_F(SerialPageTest, SendResults) {
  Qserial& link = serial();
  const unsigned char version[] = {0x08, 0x07, 0x00, 0x00};
  EXPECT_EQ(link.Slot_SerialSendData(version, 4), -2) << "no port yet";
  OpenPort();
  // A payload whose frame does not fit the send buffer: refused, nothing written.
  const std::vector<unsigned char> big(1013, 0x00);
  // Framing adds 12 bytes to a payload, as the size 16 for four bytes shows, so 1013 bytes need a
  // frame of at least 1025.
  EXPECT_EQ(link.Slot_SerialSendData(big.data(), static_cast<int>(big.size())), -3);
  EXPECT_EQ(Run(ui().pushButton_getVersion), U("电阻卡软件版本：1.0.3"));
  ASSERT_EQ(emu_->Received().size(), 1u) << "only the version query reached the card";
  EXPECT_EQ(link.Slot_SerialSendData(version, 4), 16) << "the frame's size";
  ui().pushButton_openPort->click();
  EXPECT_EQ(link.Slot_SerialSendData(version, 4), -1) << "closed";
}

TEST_F(SerialPageTest, LostPortIsReported) {
  OpenPort();
  // The emulator works on the master descriptor, so it is stopped before that descriptor is
  // closed. Closing the master hangs up the slave side, which is what the page notices as a lost
  // connection.
  emu_.reset();
  pty_.CloseMaster();
  ASSERT_TRUE(log_->WaitForLine(U("连接中断"))) << log_->Joined().toStdString();
  EXPECT_EQ(ui().pushButton_openPort->text(), U("打开串口"));
  EXPECT_EQ(Run(ui().pushButton_getVersion), U("未收到电阻卡软件版本回复"));
}

// Destroys the page while its reply wait is still running, then builds a new one on the same pty
// to show that nothing of the old exchange stands in its way.
TEST_F(SerialPageTest, PageGoesAwayDuringAnExchange) {
  OpenPort();
  emu_->SetFaults(0x08, serialcardemu::kNoReply);
  ui().pushButton_getVersion->click();
  ASSERT_FALSE(Idle());
  const int lines = log_->lines.size();
  // The page goes before its log collector here, the reverse of TearDown, so that a line logged
  // during destruction would still be counted.
  page_.reset();
  EXPECT_EQ(log_->lines.size(), lines) << "nothing logged by a page going away";
  // The port was closed with the page: the line is free for the next one.
  page_ = std::make_unique<ResistanceTest>(nullptr, rtDir_.path());
  // The old collector was attached to the page that is gone, so the new page needs its own;
  // OpenPort and Run read the log through it.
  log_ = std::make_unique<kvtest::LogCollector>(page_.get());
  emu_->SetFaults(0x08, 0);
  OpenPort();
  EXPECT_EQ(Run(ui().pushButton_getVersion), U("电阻卡软件版本：1.0.3"));
}

}  // namespace
