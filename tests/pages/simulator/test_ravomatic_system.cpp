// The system page's configuration, the calibration listing and the exit
// warning, against the rack emulator.
#include <QLabel>
#include <QTextEdit>

#include <cstring>

#include "pages/simulator/MsgWidget.h"
#include "pages/simulator/RavomaticAlarm.h"
#include "ravomatic_fixture.h"

#pragma push_macro("slots")
#undef slots
#include "devicelib/src/frame.h"
#pragma pop_macro("slots")

namespace {

using namespace ravotest;

std::string Hex(const std::vector<std::uint8_t>& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) s += ' ';
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

class SystemTest : public PageTest {
 public:
  // The modal dialog a click opens: its title and the text of its text edit.
  struct Seen {
    bool shown = false;
    QString title, text;
  };
  Seen ClickAndCloseDialog(const char* button) {
    Seen seen;
    kvtest::ModalCloser closer([&seen](QWidget* w) {
      seen.shown = true;
      seen.title = w->windowTitle();
      if (auto* edit = w->findChild<QTextEdit*>()) seen.text = edit->toPlainText();
      kvtest::SaveShot(w, "calibration_dialog", QStringLiteral(KV_SCREENSHOT_DEFAULT_DIR));
      qobject_cast<QDialog*>(w)->reject();
    });
    Click(button);
    // The read runs off the GUI thread; its button comes back with the result.
    EXPECT_TRUE(kvtest::WaitFor([&] { return W<QPushButton>(button)->isEnabled(); }, 10000));
    EXPECT_TRUE(WaitForModalHandled(closer));
    return seen;
  }
};

TEST_F(SystemTest, ConfigurationSendsCanSettingsAndAddress) {
  ConnectTo({kPower});
  SetText("lineEdit_canIndex", "291");
  W<QComboBox>("comboBox_canBaud")->setCurrentText("500");
  W<QComboBox>("comboBox_canEnableDisable")->setCurrentText("Enable");
  SetText("lineEdit_lanIP", "10.1.2.3");
  Click("pushButton_systemConfig");
  const auto frames = rack->ReceivedCommand(0x0B);
  ASSERT_EQ(frames.size(), 1u);
  // CAN index 291, 500000 bit/s, matching 1, the address; no mask or gateway.
  EXPECT_EQ(Hex(frames[0]), "02 0B 0D 00 23 01 00 00 20 A1 07 00 01 0A 01 02 03 03");
  EXPECT_TRUE(log->lines.isEmpty()) << log->Joined().toStdString();
  EXPECT_TRUE(W<QPushButton>("pushButton_systemConfig")->isEnabled());

  // The rack's refusal is reported by its code.
  rack->model().With([](rackemu::RackModel& m) { return m.rackInfo.systemConfigResult = 1; });
  Click("pushButton_systemConfig");
  EXPECT_EQ(log->lines, (QStringList{"系统配置失败", "can波特率配置出错"}));

  // What the field's validator lets stand, and a text longer than the record
  // holds, are refused by the library before anything is sent.
  for (const char* text : {"192.168.", "10.1.2.3.4.5.6.7.8.9.10.11.12"}) {
    SCOPED_TRACE(text);
    log->lines.clear();
    rack->ClearReceived();
    SetText("lineEdit_lanIP", text);
    Click("pushButton_systemConfig");
    EXPECT_EQ(log->lines, (QStringList{"系统配置失败", "请检查所有设置", "IP不是完整的IPv4地址"}));
    EXPECT_TRUE(rack->ReceivedCommand(0x0B).empty());
  }
}

TEST_F(SystemTest, CalibrationListing) {
  StartRack({kPower, kBalance, kPower});
  rack->model().With([](rackemu::RackModel& m) {
    m.power.calibration[0] = {{1, {1.5f, -2.25f, 0.000123456f, 1234567.0f, 1, 2, 3, 4}}};
    // Five entries: the record holds three.
    for (std::uint8_t ch = 0; ch < 5; ++ch) m.power.calibration[2].push_back({ch, {}});
    return 0;
  });
  Connect();
  const Seen seen = ClickAndCloseDialog("pushButton_getCorrectInfo");
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, "校准参数");
  const QString slot1 = QStringLiteral(
      "\n插槽号:\t1 \n\n"
      "\t通道号:\t1\n"
      "\t校准参数-mA:\t1.5\t-2.25\n"
      "\t校准参数-uA:\t0.000123456\t1.23457e+06\n"
      "\t校准参数-电压:\t1\t2\t3\t4\n\n");
  EXPECT_TRUE(seen.text.contains(slot1)) << seen.text.toStdString();
  EXPECT_TRUE(seen.text.contains("插槽号:\t3 "));
  EXPECT_EQ(seen.text.count("通道号"), 4) << "one entry of slot 1, three of slot 3";
  EXPECT_TRUE(W<QPushButton>("pushButton_getCorrectInfo")->isEnabled());

  // An item without entries gives only its slot line.
  rack->SetHandler(0x84, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    out.push_back(kv::FrameBuilder(req.Command()).U8(1).U8(4).U8(0).U8(0).Finish());
  });
  const Seen empty = ClickAndCloseDialog("pushButton_getCorrectInfo");
  ASSERT_TRUE(empty.shown);
  EXPECT_EQ(empty.text.trimmed(), "插槽号:\t5");

  // The window runs while the rack is slow to answer.
  kvtest::WindowProbe window;
  HoldAnswers(0x84, window, 1);
  const Seen slow = ClickAndCloseDialog("pushButton_getCorrectInfo");
  EXPECT_TRUE(slow.shown);
  EXPECT_EQ(window.Held(), 1);
  EXPECT_EQ(window.Frozen(), 0) << "the window waited for the rack's answer";

  // A failed read shows no dialog.
  rack->faults().closeOnNextRequest = true;
  const Seen failed = ClickAndCloseDialog("pushButton_getCorrectInfo");
  EXPECT_FALSE(failed.shown);
  EXPECT_TRUE(log->Contains("获取校准信息失败"));
}

TEST_F(SystemTest, ExitWarningHidesThePopupWithAndWithoutAReply) {
  ConnectTo({kPower});
  for (bool replies : {true, false}) {
    SCOPED_TRACE(replies ? "reply" : "no reply");
    log->lines.clear();
    MsgWidget* popup = AlarmPopupInstance();
    popup->AppendMsg("第1个风扇故障");
    popup->Slot_Show();
    rack->faults().Withhold(0x18, !replies);
    Click("pushButton_exitWarning");  // without a reply: the library's wait
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(popup->findChild<QLabel*>("label")->text().isEmpty());
    EXPECT_EQ(log->lines, QStringList{replies ? "退出警告成功" : "退出警告失败"});
  }
  EXPECT_EQ(rack->model().With([](rackemu::RackModel& m) { return m.power.warningClears; }), 1u);
}

}  // namespace
