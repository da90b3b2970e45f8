// The dual-simulator page in kvtool-page's window at two screen sizes,
// connected to two rack emulators and the supply emulator: nothing squeezed
// below its minimum size; pictures for review (into $KV_SCREENSHOT_DIR, or
// screenshots/ in this build folder).
#include "battery_ea_fixture.h"

#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>

#include "app/PageHost.h"

namespace {

using namespace dualtest;

class Shots : public DualPage {};

TEST_F(Shots, FitsOnSmallAndLargeScreensConnected) {
  StartPeers({3, 4, 8, 0, 3}, {3, 3, 0, 4, 0, 3});
  ASSERT_FALSE(HasFatalFailure());
  scpiemu::SupplyState s = supply.model().State();
  s.output = true;
  supply.model().SetState(s);
  for (auto& r : rack)
    r->model().With([](rackemu::RackModel& m) { m.resistance.tables.push_back({"NTC-10K", {1}}); });
  const QSize screens[] = {{1366, 768}, {1920, 1080}};
  for (const QSize& screen : screens) {
    SCOPED_TRACE(screen.width());
    PageHost host("dual");
    auto* p = static_cast<BatteryEA*>(host.Page());
    ASSERT_NE(p, nullptr);
    kvtest::LogCollector lines(p);
    host.resize(screen);
    host.show();
    const struct {
      const char* field;
      QString text;
    } kFields[] = {
        {"lineEdit_serverIp", "127.0.0.1"},   {"lineEdit_port", QString::number(rack[0]->Port())},
        {"lineEdit_serverIp_2", "127.0.0.1"}, {"lineEdit_port_2", QString::number(rack[1]->Port())},
        {"lineEdit_eaIp", "127.0.0.1"},       {"lineEdit_eaPort", QString::number(supply.Port())},
    };
    for (const auto& f : kFields) Child<QLineEdit>(p, f.field)->setText(f.text);
    for (const char* button : {"pushButton_connect", "pushButton_eaConnect", "pushButton_startQuery"}) {
      Child<QPushButton>(p, button)->click();
      ASSERT_TRUE(kvtest::WaitFor([&] { return !BatteryEATestPeer::Busy(*p); }, 15000)) << button;
    }
    ASSERT_TRUE(lines.Contains(U("电池模拟器2连接成功")) && lines.Contains(U("EA电源连接成功"))) << lines.Joined().toStdString();
    // Channels configured and on, the supply's output on and read back.
    for (const char* button : {"pushButton_balanceConfig", "pushButton_balanceOn", "pushButton_eaOn"}) {
      Child<QPushButton>(p, button)->click();
      ASSERT_TRUE(kvtest::WaitFor([&] { return !BatteryEATestPeer::Busy(*p); }, 15000)) << button;
    }
    Child<QPushButton>(p, "pushButton_eaQuery")->click();
    ASSERT_TRUE(kvtest::WaitFor([&] {
      return p->findChild<QLabel*>("label_eaCurr")->text() == "0.500 A" &&
             p->findChild<QWidget*>("BELabel")->findChild<QLabel*>("label_volt")->text() == "3000 mV";
    }, 15000));
    Child<QPushButton>(p, "pushButton_eaQuery")->click();
    EXPECT_EQ(host.size(), screen) << "the window fits the screen";
    // The supply's readings show without scrolling.
    auto* view = host.findChild<QScrollArea*>("scrollArea_page");
    ASSERT_NE(view, nullptr);
    for (const char* reading : {"label_eaVolt", "label_eaCurr", "label_eaPower"}) {
      QWidget* w = p->findChild<QWidget*>(reading);
      EXPECT_TRUE(view->viewport()->rect().contains(QRect(w->mapTo(view->viewport(), QPoint(0, 0)), w->size())))
          << reading << " lies outside the window";
    }
    EXPECT_EQ(kvtest::UndersizedWidgets(&host), QStringList{});
    EXPECT_EQ(kvtest::CutLineEditTexts(&host), QStringList{});
    kvtest::SaveShot(&host, QString("dual_%1x%2").arg(screen.width()).arg(screen.height()), KV_SCREENSHOT_DEFAULT_DIR);
    // The resistance page too.
    Choose(p, "comboBox_cardType", U("电阻板卡"));
    Choose(p, "comboBox_resisMode", U("温度"));
    EXPECT_EQ(kvtest::UndersizedWidgets(&host), QStringList{});
    EXPECT_EQ(kvtest::CutLineEditTexts(&host), QStringList{});
    kvtest::SaveShot(&host, QString("dual_resistance_%1x%2").arg(screen.width()).arg(screen.height()),
                     KV_SCREENSHOT_DEFAULT_DIR);
    Child<QPushButton>(p, "pushButton_disconnect")->click();
  }
}

}  // namespace
