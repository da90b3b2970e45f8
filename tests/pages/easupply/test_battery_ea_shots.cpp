// The dual-simulator page in kvtool-page's window at two screen sizes,
// connected to two rack emulators and the supply emulator: nothing squeezed
// below its minimum size; pictures for review (into $KV_SCREENSHOT_DIR, or
// screenshots/ in this build folder).
#include "battery_ea_fixture.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QWheelEvent>

#include "app/PageHost.h"

namespace {

using namespace dualtest;

class Shots : public DualPage {};

TEST_F(Shots, FitsOnSmallAndLargeScreensConnected) {
  StartPeers({3, 4, 8, 0, 3}, {3, 3, 0, 4, 0, 3});
  // A fatal assertion inside StartPeers returns from that helper only, so the test has to stop
  // itself here; otherwise it would go on to use emulators that never started.
  ASSERT_FALSE(HasFatalFailure());
  scpiemu::SupplyState s = supply.model().State();
  s.output = true;
  supply.model().SetState(s);
  for (auto& r : rack)
    r->model().With([](rackemu::RackModel& m) { m.resistance.tables.push_back({"NTC-10K", {1}}); });
  const QSize screens[] = {{1366, 768}, {1920, 1080}};
  // The page and its window are built anew for each screen size, while the emulators outlive the
  // passes and keep what an earlier pass set in them.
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
      // Each click starts work that ends later, so the next button waits until the page is idle;
      // after 15 seconds the test stops and names the button that hung.
      ASSERT_TRUE(kvtest::WaitFor([&] { return !BatteryEATestPeer::Busy(*p); }, 15000)) << button;
    }
    // An idle page may also be one whose connect failed, so the log has to show that both
    // connections succeeded.
    ASSERT_TRUE(lines.Contains(U("电池模拟器2连接成功")) && lines.Contains(U("EA电源连接成功"))) << lines.Joined().toStdString();
    // Channels configured and on, the supply's output on and read back.
    for (const char* button : {"pushButton_balanceConfig", "pushButton_balanceOn", "pushButton_eaOn"}) {
      Child<QPushButton>(p, button)->click();
      ASSERT_TRUE(kvtest::WaitFor([&] { return !BatteryEATestPeer::Busy(*p); }, 15000)) << button;
    }
    Child<QPushButton>(p, "pushButton_eaQuery")->click();
    // The readings arrive with later answers, so this waits for the label texts themselves: one
    // from the supply and one from the first BELabel found in the page.
    ASSERT_TRUE(kvtest::WaitFor([&] {
      return p->findChild<QLabel*>("label_eaCurr")->text() == "0.500 A" &&
             p->findChild<QWidget*>("BELabel")->findChild<QLabel*>("label_volt")->text() == "3000 mV";
    }, 15000));
    // The button toggles: this second click ends the timed query that the click above started.
    Child<QPushButton>(p, "pushButton_eaQuery")->click();
    // A window cannot go below its layout's minimum size, so content too large for the screen
    // shows up here as a bigger window.
    EXPECT_EQ(host.size(), screen) << "the window fits the screen";
    // The supply's readings show without scrolling.
    auto* view = host.findChild<QScrollArea*>("scrollArea_page");
    ASSERT_NE(view, nullptr);
    for (const char* reading : {"label_eaVolt", "label_eaCurr", "label_eaPower"}) {
      QWidget* w = p->findChild<QWidget*>(reading);
      // The label's rectangle is moved into viewport coordinates and must lie wholly inside: in a
      // viewport 700 high, a label 20 high starting at y 690 fails.
      EXPECT_TRUE(view->viewport()->rect().contains(QRect(w->mapTo(view->viewport(), QPoint(0, 0)), w->size())))
          << reading << " lies outside the window";
    }
    EXPECT_EQ(kvtest::UndersizedWidgets(&host), QStringList{});
    EXPECT_EQ(kvtest::CutLineEditTexts(&host), QStringList{});
    kvtest::SaveShot(&host, QString("dual_%1x%2").arg(screen.width()).arg(screen.height()), KV_SCREENSHOT_DEFAULT_DIR);
    // The resistance page too.
    Choose(p, "comboBox_cardType", U("电阻板卡"));
    // The two choices bring up other widgets, so both layout checks run again before the second
    // picture.
    Choose(p, "comboBox_resisMode", U("温度"));
    EXPECT_EQ(kvtest::UndersizedWidgets(&host), QStringList{});
    EXPECT_EQ(kvtest::CutLineEditTexts(&host), QStringList{});
    kvtest::SaveShot(&host, QString("dual_resistance_%1x%2").arg(screen.width()).arg(screen.height()),
                     KV_SCREENSHOT_DEFAULT_DIR);
    Child<QPushButton>(p, "pushButton_disconnect")->click();
  }
}

// Turns the wheel one notch down over w, as a mouse does.
void WheelDown(QWidget* w) {
  const QPointF at = QRectF(w->rect()).center();
  // Qt counts the wheel in eighths of a degree, so 120 is one notch of 15 degrees, and a negative
  // y turns it towards the user.
  QWheelEvent wheel(at, w->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  // sendEvent delivers before it returns, and a wheel event the box ignores travels on to its
  // parents, so callers can check box and scroll bar at once.
  QApplication::sendEvent(w, &wheel);
}

// The value a box shows.
QString Shown(QWidget* box) {
  // Whatever is not a combo box is cast unchecked, so pass only combo boxes and spin boxes.
  if (auto* combo = qobject_cast<QComboBox*>(box)) return combo->currentText();
  return static_cast<QAbstractSpinBox*>(box)->text();
}

// A person scrolls the page with the wheel: the boxes it passes over keep
// their values, the page scrolls; a box clicked first takes the wheel.
TEST_F(Shots, TheWheelScrollsPastTheBoxesItPassesOver) {
  StartPeers({3}, {3});
  ASSERT_FALSE(HasFatalFailure());
  PageHost host("dual");
  auto* p = static_cast<BatteryEA*>(host.Page());
  ASSERT_NE(p, nullptr);
  host.resize(1366, 768);
  host.show();
  // The delays take clicks once linked switching is on, after a connect.
  Child<QLineEdit>(p, "lineEdit_port")->setText(QString::number(rack[0]->Port()));
  Child<QLineEdit>(p, "lineEdit_port_2")->setText(QString::number(rack[1]->Port()));
  for (const char* field : {"lineEdit_serverIp", "lineEdit_serverIp_2"}) Child<QLineEdit>(p, field)->setText("127.0.0.1");
  Child<QPushButton>(p, "pushButton_connect")->click();
  // click() does nothing on a disabled button, hence the wait for the check box as well.
  ASSERT_TRUE(kvtest::WaitFor([&] { return !BatteryEATestPeer::Busy(*p) && Child(p, "checkBox_t")->isEnabled(); }, 15000));
  Child<QCheckBox>(p, "checkBox_t")->click();
  Child<QCheckBox>(p, "checkBox_tConfig")->click();
  auto* area = host.findChild<QScrollArea*>("scrollArea_page");
  ASSERT_NE(area, nullptr);
  // If the whole page fits, the bar's maximum is 0 and nothing can scroll; then only the boxes'
  // values are checked.
  const bool scrolls = area->verticalScrollBar()->maximum() > 0;
  for (const char* name : {"spinBox_on", "spinBox_off", "doubleSpinBox_volt", "doubleSpinBox_maxVolt", "SpinBox_eaVolt",
                           "comboBox_on", "comboBox_cardType", "comboBox_tNumber"}) {
    SCOPED_TRACE(name);
    QWidget* box = Child(p, name);
    ASSERT_TRUE(box->isEnabled());
    // Back to the top, so that a position above 0 can only come from this box's notch.
    area->verticalScrollBar()->setValue(0);
    const QString before = Shown(box);
    WheelDown(box);
    EXPECT_EQ(Shown(box), before);
    if (scrolls) EXPECT_GT(area->verticalScrollBar()->value(), 0);
  }
  host.activateWindow();
  // A widget has keyboard focus only in the active window, so this must come before setFocus.
  QApplication::setActiveWindow(&host);
  auto* delay = Child<QSpinBox>(p, "spinBox_on");
  delay->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(delay->hasFocus());
  WheelDown(delay);
  // The bound relies on the delay standing at 1000 before the notch, which nothing in this test
  // sets; a different default needs a different bound.
  EXPECT_LT(delay->value(), 1000) << "a box clicked first takes the wheel";
}

}  // namespace
