// Contract of the dual-simulator page form: names, classes, parents, cells,
// texts, ranges, item orders, creation order and the Designer connections
// that the page class relies on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <vector>

#include "tests/support/qt_page_test.h"
#include "ui_BatteryEA.h"

namespace {

using kvtest::CellIn;
using kvtest::ChildWidgetNames;

// The captions are UTF-8 literals with Chinese text, so they are decoded explicitly before they
// are compared with widget texts.
QString U(const char* s) { return QString::fromUtf8(s); }

// The dialog as setupUi alone builds it, without the page class, so the tests see the form's own
// state and connections. The widgets belong to root; ui only holds pointers to them.
struct Form {
  QDialog root;
  Ui::BatteryEA ui;
  Form() { ui.setupUi(&root); }
  // Searches the whole tree below root and returns a widget only if exactly one has the name. No
  // match, a duplicate name and a widget of another class than T all give null, so a null check on
  // the result covers the three at once.
  template <class T = QWidget>
  T* W(const char* name) const {
    const auto found = root.findChildren<QWidget*>(QString::fromLatin1(name));
    return found.size() == 1 ? qobject_cast<T*>(found.front()) : nullptr;
  }
};

// Name, class, parent widget, and the caption (text or group title; null:
// not checked).
struct Obj {
  const char* name;
  const char* cls;
  const char* parent;
  const char* caption;
};

// An empty caption is checked and must be empty; only a null one is skipped. Captions are compared
// exactly, so the ASCII colon of "label" and the full-width colon of "label_3" are not
// interchangeable. The parent is the widget parent, not the layout. The table also drives the
// check of enabled states further down, so a widget added here is expected to start enabled unless
// it is listed there as disabled or sits in one of the two disabled groups. The numbered check
// boxes are checked as families instead.
const Obj kObjects[] = {
    // areas
    {"groupBox", "QGroupBox", "BatteryEA", "电池模拟器"},
    {"groupBox_29", "QGroupBox", "BatteryEA", "EA电源"},
    {"groupBox_info", "QGroupBox", "BatteryEA", ""},
    {"groupBox_6", "QGroupBox", "BatteryEA", "联动配置"},
    // simulators
    {"groupBox_2", "QGroupBox", "groupBox", ""},
    {"checkBox_bat1", "QCheckBox", "groupBox_2", "模拟器1"},
    {"label", "QLabel", "groupBox_2", "IP:"},
    {"lineEdit_serverIp", "QLineEdit", "groupBox_2", "192.168.1.100"},
    {"label_2", "QLabel", "groupBox_2", "端口:"},
    {"lineEdit_port", "QLineEdit", "groupBox_2", "8000"},
    {"checkBox_bat2", "QCheckBox", "groupBox_2", "模拟器2"},
    {"label_3", "QLabel", "groupBox_2", "IP："},
    {"lineEdit_serverIp_2", "QLineEdit", "groupBox_2", "192.168.1.101"},
    {"label_4", "QLabel", "groupBox_2", "端口:"},
    {"lineEdit_port_2", "QLineEdit", "groupBox_2", "8000"},
    {"pushButton_connect", "QPushButton", "groupBox", "连接"},
    {"pushButton_disconnect", "QPushButton", "groupBox", "断开"},
    {"pushButton_startQuery", "QPushButton", "groupBox", "查询监控"},
    {"pushButton_closeQuery", "QPushButton", "groupBox", "停止查询"},
    {"pushButton_getScreen", "QPushButton", "groupBox", "获取截屏"},
    {"pushButton_exitWarning", "QPushButton", "groupBox", "退出警告"},
    {"label_cardType", "QLabel", "groupBox", "板卡类型:"},
    {"comboBox_cardType", "QComboBox", "groupBox", nullptr},
    {"stackedWidget", "QStackedWidget", "groupBox", nullptr},
    {"page_2", "QWidget", "stackedWidget", nullptr},
    {"page_3", "QWidget", "stackedWidget", nullptr},
    {"page_5", "QWidget", "stackedWidget", nullptr},
    // power and balance
    {"label_7", "QLabel", "page_2", "通道："},
    {"comboBox", "QComboBox", "page_2", nullptr},
    {"groupBox_balanSourceMode", "QGroupBox", "page_2", "配置"},
    {"label_23", "QLabel", "groupBox_balanSourceMode", "输出电压:"},
    {"doubleSpinBox_volt", "QDoubleSpinBox", "groupBox_balanSourceMode", nullptr},
    {"label_25", "QLabel", "groupBox_balanSourceMode", "最大输出电压:"},
    {"doubleSpinBox_maxVolt", "QDoubleSpinBox", "groupBox_balanSourceMode", nullptr},
    {"label_24", "QLabel", "groupBox_balanSourceMode", "最大输出电流:"},
    {"doubleSpinBox_maxCurr", "QDoubleSpinBox", "groupBox_balanSourceMode", nullptr},
    {"label_26", "QLabel", "groupBox_balanSourceMode", "启用uA监控："},
    {"comboBox_balanceuAMonitor", "QComboBox", "groupBox_balanSourceMode", nullptr},
    {"groupBox_15", "QGroupBox", "page_2", ""},
    {"pushButton_balanceConfig", "QPushButton", "groupBox_15", "配置"},
    {"pushButton_balanceEnable", "QPushButton", "groupBox_15", "Enable"},
    {"pushButton_balanceDisable", "QPushButton", "groupBox_15", "Disable"},
    {"pushButton_balanceOn", "QPushButton", "groupBox_15", "On"},
    {"pushButton_balanceOff", "QPushButton", "groupBox_15", "OFF"},
    // resistance
    {"label_27", "QLabel", "page_3", "插槽"},
    {"comboBox_resis", "QComboBox", "page_3", nullptr},
    {"groupBox_20", "QGroupBox", "page_3", "通道选择"},
    {"label_5", "QLabel", "page_3", "通道模式:"},
    {"comboBox_resisMode", "QComboBox", "page_3", nullptr},
    {"groupBox_resisValue", "QGroupBox", "page_3", ""},
    {"label_6", "QLabel", "groupBox_resisValue", "阻值    ："},
    {"lineEdit_ResisValue", "QLineEdit", "groupBox_resisValue", ""},
    {"groupBox_resisTemp", "QGroupBox", "page_3", ""},
    {"label_8", "QLabel", "groupBox_resisTemp", "文件    : "},
    {"comboBox_resisFile", "QComboBox", "groupBox_resisTemp", nullptr},
    {"label_9", "QLabel", "groupBox_resisTemp", "温度    : "},
    {"lineEdit_resisTemp", "QLineEdit", "groupBox_resisTemp", ""},
    {"pushButton_resisConfig", "QPushButton", "page_3", "配置"},
    // relay
    {"groupBox_13", "QGroupBox", "page_5", "插槽选择"},
    {"groupBox_21", "QGroupBox", "page_5", "通道选择"},
    {"groupBox_16", "QGroupBox", "page_5", ""},
    {"label_18", "QLabel", "groupBox_16", "状态："},
    {"comboBox_relayStatus", "QComboBox", "groupBox_16", nullptr},
    {"pushButton_relayConfig", "QPushButton", "page_5", "配置"},
    // supply
    {"label_10", "QLabel", "groupBox_29", "IP地址:"},
    {"lineEdit_eaIp", "QLineEdit", "groupBox_29", "192.168.1.200"},
    {"label_22", "QLabel", "groupBox_29", "端口:"},
    {"lineEdit_eaPort", "QLineEdit", "groupBox_29", "5025"},
    {"pushButton_eaConnect", "QPushButton", "groupBox_29", "连接"},
    {"pushButton_eaDisconnect", "QPushButton", "groupBox_29", "断开"},
    {"groupBox_31", "QGroupBox", "groupBox_29", "电压设置"},
    {"pushButton_eaVolt", "QPushButton", "groupBox_31", "输出电压"},
    {"SpinBox_eaVolt", "QDoubleSpinBox", "groupBox_31", nullptr},
    {"line", "QFrame", "groupBox_31", nullptr},
    {"pushButton_eaVoltPro", "QPushButton", "groupBox_31", "保护电压"},
    {"SpinBox_eaVoltPro", "QDoubleSpinBox", "groupBox_31", nullptr},
    {"radioButton_source", "QRadioButton", "groupBox_31", "Source"},
    {"radioButton_sink", "QRadioButton", "groupBox_31", "Sink"},
    {"groupBox_32", "QGroupBox", "groupBox_29", "电流设置"},
    {"pushButton_eaCurr", "QPushButton", "groupBox_32", "电流设置"},
    {"SpinBox_eaCurr", "QDoubleSpinBox", "groupBox_32", nullptr},
    {"groupBox_3", "QGroupBox", "groupBox_29", "功率设置"},
    {"pushButton_eaPower", "QPushButton", "groupBox_3", "功率限制点"},
    {"SpinBox_eaPwoer", "QDoubleSpinBox", "groupBox_3", nullptr},
    {"pushButton_eaOn", "QPushButton", "groupBox_29", "ON"},
    {"pushButton_eaOff", "QPushButton", "groupBox_29", "OFF"},
    {"pushButton_eaQuery", "QPushButton", "groupBox_29", "定时查询"},
    {"spinBox_eaQueryTime", "QSpinBox", "groupBox_29", nullptr},
    // linked switching
    {"checkBox_t", "QCheckBox", "groupBox_6", "是否联动"},
    {"checkBox_tConfig", "QCheckBox", "groupBox_6", "高级配置"},
    {"groupBox_7", "QGroupBox", "groupBox_6", ""},
    {"groupBox_5", "QGroupBox", "groupBox_6", ""},
    {"label_17", "QLabel", "groupBox_6", "串联通道数："},
    {"comboBox_tNumber", "QComboBox", "groupBox_6", nullptr},
    {"label_12", "QLabel", "groupBox_7", "先ON"},
    {"comboBox_on", "QComboBox", "groupBox_7", nullptr},
    {"label_14", "QLabel", "groupBox_7", "延时"},
    {"spinBox_on", "QSpinBox", "groupBox_7", nullptr},
    {"label_11", "QLabel", "groupBox_7", "再ON"},
    {"comboBox_3", "QComboBox", "groupBox_7", nullptr},
    {"label_13", "QLabel", "groupBox_5", "先OFF"},
    {"comboBox_off", "QComboBox", "groupBox_5", nullptr},
    {"label_16", "QLabel", "groupBox_5", "延时"},
    {"spinBox_off", "QSpinBox", "groupBox_5", nullptr},
    {"label_15", "QLabel", "groupBox_5", "再OFF"},
    {"comboBox_5", "QComboBox", "groupBox_5", nullptr},
};

// The button branch covers push buttons, check boxes and radio buttons through their common base
// class. Other classes give an empty string, which is why combo boxes, spin boxes and pages have a
// null caption in the table.
QString CaptionOf(QWidget* w) {
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return QString();
}

TEST(BatteryEAForm, ObjectsHaveNameClassParentAndCaption) {
  Form f;
  EXPECT_EQ(f.root.objectName(), "BatteryEA");
  EXPECT_EQ(f.root.windowTitle(), "BatteryEA");
  EXPECT_EQ(f.root.size(), QSize(1428, 772));
  for (const Obj& o : kObjects) {
    SCOPED_TRACE(o.name);
    QWidget* w = f.W(o.name);
    // Asserted, since the lines below use the pointer. A duplicate name fails here as well as a
    // missing one.
    ASSERT_NE(w, nullptr) << "expected exactly one widget of that name";
    // Compares the exact class name; a cast would also accept a subclass.
    EXPECT_STREQ(w->metaObject()->className(), o.cls);
    ASSERT_NE(w->parentWidget(), nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), o.parent);
    if (o.caption) EXPECT_EQ(CaptionOf(w), U(o.caption));
  }
  // The check-box families, and no other check boxes.
  const struct {
    // A family's boxes are named "checkBox_", the stem and then a number from 1 to count, or "All"
    // for the one that selects them all.
    const char* stem;
    int count;
    const char* group;
    const char* caption;
  } kFamilies[] = {
      {"resisChannel", 8, "groupBox_20", "通道%1"},
      {"relaySlot", 8, "groupBox_13", "插槽%1"},
      {"relayChannel", 32, "groupBox_21", "通道%1"},
  };
  for (const auto& fam : kFamilies) {
    auto* all = f.W<QCheckBox>(QStringLiteral("checkBox_%1All").arg(fam.stem).toLatin1());
    ASSERT_NE(all, nullptr) << fam.stem;
    EXPECT_EQ(all->parentWidget()->objectName(), fam.group);
    EXPECT_EQ(all->text(), U("全选"));
    // The cells checked below are grid cells, so the group must have a grid layout in the first
    // place.
    auto* grid = qobject_cast<QGridLayout*>(f.W(fam.group)->layout());
    ASSERT_NE(grid, nullptr) << fam.group;
    for (int n = 1; n <= fam.count; ++n) {
      // Kept in a variable because constData points into it for the rest of the loop body.
      const QByteArray name = QStringLiteral("checkBox_%1%2").arg(fam.stem).arg(n).toLatin1();
      auto* box = f.W<QCheckBox>(name.constData());
      ASSERT_NE(box, nullptr) << name.constData();
      EXPECT_EQ(box->parentWidget()->objectName(), fam.group) << name.constData();
      EXPECT_EQ(box->text(), U(fam.caption).arg(n)) << name.constData();
      EXPECT_FALSE(box->isChecked()) << name.constData();
      const kvtest::GridCell c = CellIn(box);
      // Four boxes to a row, starting in row 1, as row 0 holds no numbered box. Box 5 is in row 1
      // + 4 / 4 = 2, column 0; box 32 is in row 1 + 31 / 4 = 8, column 3.
      EXPECT_EQ(c.row, 1 + (n - 1) / 4) << name.constData();
      EXPECT_EQ(c.col, (n - 1) % 4) << name.constData();
    }
  }
  // The families with their "All" boxes make 8 + 1, 8 + 1 and 32 + 1; the other four are the two
  // simulator boxes and the two for linking. A new check box anywhere in the form has to be
  // counted here.
  EXPECT_EQ(f.root.findChildren<QCheckBox*>().size(), 9 + 9 + 33 + 4);
}

TEST(BatteryEAForm, WidgetsStandInTheirCells) {
  Form f;
  const struct {
    // Rows and columns count from 0 within the grid the widget stands in, so equal cells in
    // different areas do not collide.
    const char* name;
    int row, col, rs, cs;
  } kCells[] = {
      {"groupBox", 0, 0, 1, 1},          {"groupBox_29", 0, 1, 1, 1},       {"groupBox_info", 0, 2, 2, 1},
      {"groupBox_6", 1, 0, 1, 2},        {"groupBox_2", 0, 0, 1, 1},        {"stackedWidget", 4, 0, 1, 1},
      {"checkBox_bat1", 0, 0, 1, 1},     {"lineEdit_serverIp", 0, 2, 1, 1}, {"lineEdit_port", 0, 4, 1, 1},
      {"checkBox_bat2", 1, 0, 1, 1},     {"lineEdit_serverIp_2", 1, 2, 1, 1}, {"lineEdit_port_2", 1, 4, 1, 1},
      {"pushButton_eaConnect", 1, 0, 1, 1}, {"pushButton_eaDisconnect", 1, 1, 1, 1},
      {"groupBox_31", 2, 0, 1, 2},       {"groupBox_32", 3, 0, 1, 2},       {"groupBox_3", 4, 0, 1, 2},
      {"pushButton_eaOn", 5, 0, 1, 1},   {"pushButton_eaOff", 5, 1, 1, 1},  {"pushButton_eaQuery", 6, 0, 1, 1},
      {"spinBox_eaQueryTime", 6, 1, 1, 1}, {"line", 1, 0, 1, 2},            {"radioButton_source", 3, 0, 1, 1},
      {"radioButton_sink", 3, 1, 1, 1},  {"checkBox_t", 0, 0, 1, 1},        {"checkBox_tConfig", 0, 1, 1, 1},
      {"groupBox_7", 0, 2, 2, 1},        {"groupBox_5", 0, 3, 2, 1},        {"label_17", 1, 0, 1, 1},
      {"comboBox_tNumber", 1, 1, 1, 1},  {"label_12", 0, 0, 1, 1},          {"comboBox_on", 0, 1, 1, 1},
      {"spinBox_on", 1, 1, 1, 1},        {"comboBox_3", 2, 1, 1, 1},        {"comboBox_off", 0, 1, 1, 1},
      {"spinBox_off", 1, 1, 1, 1},       {"comboBox_5", 2, 1, 1, 1},        {"pushButton_balanceConfig", 0, 0, 1, 2},
      {"pushButton_balanceEnable", 1, 0, 1, 1}, {"pushButton_balanceDisable", 1, 1, 1, 1},
      {"pushButton_balanceOn", 2, 0, 1, 1}, {"pushButton_balanceOff", 2, 1, 1, 1},
      {"checkBox_resisChannelAll", 0, 0, 1, 1}, {"pushButton_resisConfig", 5, 0, 1, 2},
  };
  for (const auto& e : kCells) {
    const kvtest::GridCell c = CellIn(f.W(e.name));
    // One expectation for the four numbers, so that a failure prints the whole cell and span
    // found.
    EXPECT_TRUE(c.row == e.row && c.col == e.col && c.rowSpan == e.rs && c.colSpan == e.cs)
        << e.name << " at " << c.row << "," << c.col << " span " << c.rowSpan << "x" << c.colSpan;
  }
  // The page fills this grid; the form leaves it empty.
  ASSERT_NE(f.ui.gridLayout_info, nullptr);
  EXPECT_EQ(f.ui.gridLayout_info->count(), 0);
  // The values grid is nested directly in its group's outer grid as the first item; indexOf would
  // give -1 if it were placed elsewhere.
  EXPECT_EQ(f.ui.gridLayout_8->indexOf(f.ui.gridLayout_info), 0);
  EXPECT_EQ(f.ui.gridLayout_8->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(f.ui.gridLayout_8->spacing(), 0);
  EXPECT_EQ(f.ui.gridLayout_info->spacing(), 6);
}

// Lists the texts in index order, since the page and the connections go by index; a box without
// items gives an empty list.
QStringList Items(QComboBox* c) {
  QStringList l;
  for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
  return l;
}

TEST(BatteryEAForm, ItemsRangesAndStartState) {
  Form f;
  const struct {
    // An empty list states that the form leaves the box unfilled, not that its content goes
    // unchecked.
    const char* name;
    std::vector<const char*> items;
  } kCombos[] = {
      {"comboBox_cardType", {"功率板/主动均衡板", "电阻板卡"}},
      {"comboBox", {"All"}},
      {"comboBox_balanceuAMonitor", {"False", "True"}},
      {"comboBox_resis", {}},
      {"comboBox_resisMode", {"短路", "开路", "设置阻值", "温度"}},
      {"comboBox_resisFile", {}},
      {"comboBox_relayStatus", {"关", "开"}},
      {"comboBox_tNumber", {}},
      {"comboBox_on", {"电池模拟器", "EA电源"}},
      {"comboBox_3", {"EA电源", "电池模拟器"}},
      {"comboBox_off", {"电池模拟器", "EA电源"}},
      {"comboBox_5", {"EA电源", "电池模拟器"}},
  };
  for (const auto& c : kCombos) {
    auto* box = f.W<QComboBox>(c.name);
    ASSERT_NE(box, nullptr) << c.name;
    QStringList expected;
    for (const char* i : c.items) expected << U(i);
    EXPECT_EQ(Items(box), expected) << c.name;
    // Qt selects the first item added to an empty box, so a filled box starts at 0 and one without
    // items stays at -1.
    EXPECT_EQ(box->currentIndex(), c.items.empty() ? -1 : 0) << c.name;
  }

  const struct {
    const char* name;
    // Decimals are checked along with the limits because the spin box rounds its range and value
    // to them.
    int decimals;
    double min, max, value;
    const char* prefix;
    const char* suffix;
  } kDoubles[] = {
      {"doubleSpinBox_volt", 0, 0, 5000, 3000, "", " mV"},
      {"doubleSpinBox_maxVolt", 0, 0, 5500, 5500, "", " mV"},
      {"doubleSpinBox_maxCurr", 0, 0, 3500, 3500, "", " mA"},
      {"SpinBox_eaVolt", 3, 0, 1e10, 0, "", "V"},
      {"SpinBox_eaVoltPro", 3, 0, 1e10, 0, "", "V"},
      {"SpinBox_eaCurr", 3, 0, 1e10, 0, "", "A"},
      {"SpinBox_eaPwoer", 3, 0, 1e10, 0, "", "W"},
  };
  for (const auto& d : kDoubles) {
    auto* s = f.W<QDoubleSpinBox>(d.name);
    ASSERT_NE(s, nullptr) << d.name;
    EXPECT_EQ(s->decimals(), d.decimals) << d.name;
    EXPECT_EQ(s->minimum(), d.min) << d.name;
    // Exact comparison works for these doubles: 5000, 5500, 3500 and 1e10 are whole numbers a
    // double holds without rounding.
    EXPECT_EQ(s->maximum(), d.max) << d.name;
    EXPECT_EQ(s->value(), d.value) << d.name;
    EXPECT_EQ(s->prefix(), d.prefix) << d.name;
    // The space belongs to the suffix: " mV" and " mA" have one, while the supply's "V", "A" and
    // "W" do not.
    EXPECT_EQ(s->suffix(), d.suffix) << d.name;
    EXPECT_EQ(s->font().pointSize(), 12) << d.name;
  }
  const struct {
    const char* name;
    // The query time starts at its minimum of 300, so a user can only lengthen the period; both
    // delays may be 0 and start at 1000.
    int min, max, value;
  } kInts[] = {{"spinBox_eaQueryTime", 300, 600000, 300}, {"spinBox_on", 0, 1000000, 1000}, {"spinBox_off", 0, 1000000, 1000}};
  for (const auto& i : kInts) {
    auto* s = f.W<QSpinBox>(i.name);
    ASSERT_NE(s, nullptr) << i.name;
    EXPECT_EQ(s->minimum(), i.min) << i.name;
    EXPECT_EQ(s->maximum(), i.max) << i.name;
    EXPECT_EQ(s->value(), i.value) << i.name;
    EXPECT_EQ(s->suffix(), " ms") << i.name;
    EXPECT_EQ(s->font().pointSize(), 12) << i.name;
  }
  for (const char* name : {"lineEdit_serverIp", "lineEdit_port", "lineEdit_serverIp_2", "lineEdit_port_2",
                           "lineEdit_eaIp", "lineEdit_eaPort", "radioButton_source", "radioButton_sink",
                           "comboBox_cardType", "comboBox_tNumber", "comboBox_balanceuAMonitor"})
    EXPECT_EQ(f.W(name)->font().pointSize(), 12) << name;
  for (const char* name : {"lineEdit_port", "lineEdit_port_2", "lineEdit_eaPort"})
    EXPECT_LE(f.W(name)->maximumWidth(), 100) << name;
  for (const char* name : {"lineEdit_serverIp", "lineEdit_port", "lineEdit_eaIp", "lineEdit_eaPort"})
    EXPECT_EQ(f.W<QLineEdit>(name)->alignment(), Qt::AlignCenter) << name;
  // An upper bound, so narrower limits pass as well. A widget without a limit of its own reports
  // Qt's very large default maximum and fails.
  EXPECT_LE(f.ui.groupBox->maximumWidth(), 380);
  EXPECT_LE(f.ui.groupBox_29->maximumWidth(), 380);
  EXPECT_EQ(f.ui.groupBox_6->sizePolicy().verticalStretch(), 1);
  EXPECT_LE(f.ui.stackedWidget->maximumHeight(), 420);
  EXPECT_EQ(f.ui.line->frameShape(), QFrame::HLine);
  EXPECT_EQ(f.ui.line->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(f.ui.line->lineWidth(), 3);
  EXPECT_GE(f.ui.line->minimumHeight(), 30);

  // Start state: what is checked and what is disabled.
  for (const char* name : {"checkBox_bat1", "checkBox_bat2", "radioButton_source"})
    EXPECT_TRUE(f.W<QAbstractButton>(name)->isChecked()) << name;
  // The start state has to be read before the click on Sink just below, which changes both radio
  // buttons.
  EXPECT_FALSE(f.ui.radioButton_sink->isChecked());
  EXPECT_FALSE(f.ui.checkBox_t->isChecked());
  EXPECT_FALSE(f.ui.checkBox_tConfig->isChecked());
  f.ui.radioButton_sink->click();
  EXPECT_FALSE(f.ui.radioButton_source->isChecked()) << "the radio buttons must exclude each other";
  // The widgets that start disabled by name; whatever stands in the two group boxes follows from
  // its parent.
  const char* kDisabled[] = {"pushButton_getScreen", "checkBox_tConfig", "comboBox_tNumber", "groupBox_7", "groupBox_5"};
  for (const char* name : kDisabled) EXPECT_FALSE(f.W(name)->isEnabled()) << name;
  for (const Obj& o : kObjects) {
    bool off = false;
    // Compares content through QByteArray; comparing the two char pointers would compare
    // addresses.
    for (const char* d : kDisabled) off = off || QByteArray(d) == o.name;
    // A widget in a disabled parent reports itself as disabled: spinBox_on is off because
    // groupBox_7 is. Looking at the direct parent is enough, as the table has nothing nested
    // deeper in these two groups.
    off = off || QByteArray(o.parent) == "groupBox_7" || QByteArray(o.parent) == "groupBox_5";
    // Checks both directions, so a widget that is disabled without being expected to be fails too.
    EXPECT_EQ(f.W(o.name)->isEnabled(), !off) << o.name;
  }
  // Matches the card type box, which starts at index 0.
  EXPECT_EQ(f.ui.stackedWidget->currentWidget(), f.ui.page_2);
}

// Creation order is the keyboard focus order: supply, values, linking, simulators.
TEST(BatteryEAForm, AreasAreCreatedInFocusOrder) {
  Form f;
  // Qt keeps children in the order they were added to their parent, and the default focus chain
  // follows creation as well. Moving a block in the form can therefore change the keyboard order
  // without changing the look.
  EXPECT_EQ(ChildWidgetNames(&f.root), QStringList({"groupBox_29", "groupBox_info", "groupBox_6", "groupBox"}));
  // Nested groups appear as one name, and their contents are not listed: pushButton_eaVolt belongs
  // to groupBox_31 and is missing here on purpose.
  EXPECT_EQ(ChildWidgetNames(f.ui.groupBox_29),
            QStringList({"label_10", "lineEdit_eaIp", "label_22", "lineEdit_eaPort", "pushButton_eaConnect",
                         "pushButton_eaDisconnect", "groupBox_31", "groupBox_32", "groupBox_3", "pushButton_eaOn",
                         "pushButton_eaOff", "pushButton_eaQuery", "spinBox_eaQueryTime"}));
  EXPECT_EQ(ChildWidgetNames(f.ui.groupBox_6), QStringList({"checkBox_t", "checkBox_tConfig", "groupBox_7", "groupBox_5",
                                                        "label_17", "comboBox_tNumber"}));
  EXPECT_EQ(ChildWidgetNames(f.ui.groupBox),
            QStringList({"groupBox_2", "pushButton_connect", "pushButton_disconnect", "pushButton_startQuery",
                         "pushButton_closeQuery", "pushButton_getScreen", "pushButton_exitWarning", "label_cardType",
                         "comboBox_cardType", "stackedWidget"}));
  QStringList pages;
  // The order of the pages matters by index: the card type's index 0 shows page_2 and index 1
  // page_3. With only two items in that box, page_5 at index 2 is out of its reach.
  for (int i = 0; i < f.ui.stackedWidget->count(); ++i) pages << f.ui.stackedWidget->widget(i)->objectName();
  EXPECT_EQ(pages, QStringList({"page_2", "page_3", "page_5"}));
}

TEST(BatteryEAForm, DesignerConnectionsFollowClicksAndIndexes) {
  Form f;
  // The card type shows its page; no item shows the relay page.
  f.ui.comboBox_cardType->setCurrentIndex(1);
  EXPECT_EQ(f.ui.stackedWidget->currentWidget(), f.ui.page_3);
  // Going to index 1 first is what makes this step count: setting the index a box already has
  // emits no change, so a missing connection would pass unseen.
  f.ui.comboBox_cardType->setCurrentIndex(0);
  EXPECT_EQ(f.ui.stackedWidget->currentWidget(), f.ui.page_2);

  // Linking: a click enables the series count and the advanced box.
  f.ui.checkBox_t->click();
  EXPECT_TRUE(f.ui.comboBox_tNumber->isEnabled());
  EXPECT_TRUE(f.ui.checkBox_tConfig->isEnabled());
  // Works only after the click on checkBox_t, because click() does nothing on a disabled button.
  f.ui.checkBox_tConfig->click();
  EXPECT_TRUE(f.ui.groupBox_7->isEnabled());
  EXPECT_TRUE(f.ui.groupBox_5->isEnabled());
  f.ui.checkBox_t->click();  // clearing leaves the advanced box and groups as they were
  // The second click turns linking off, and the two widgets it had enabled are disabled again.
  EXPECT_FALSE(f.ui.comboBox_tNumber->isEnabled());
  EXPECT_FALSE(f.ui.checkBox_tConfig->isEnabled());
  // Disabling the box does not clear it, so code that reads the advanced setting can find it
  // checked while linking is off.
  EXPECT_TRUE(f.ui.checkBox_tConfig->isChecked());
  EXPECT_TRUE(f.ui.groupBox_7->isEnabled());
  EXPECT_TRUE(f.ui.groupBox_5->isEnabled());
  // Checking from code emits no click: the targets stay.
  f.ui.checkBox_t->setChecked(true);
  // The connection listens to clicked, which setChecked does not emit. After this step the box is
  // checked and its targets are still disabled, so a test that wants linking to take effect has to
  // use click().
  EXPECT_FALSE(f.ui.comboBox_tNumber->isEnabled());

  // The following device mirrors the first; not the other way round.
  f.ui.comboBox_on->setCurrentIndex(1);
  // The second box lists the two devices in the opposite order, so passing on the same index names
  // the other device. Index 1 means the supply goes first and the simulators follow.
  EXPECT_EQ(f.ui.comboBox_3->currentText(), U("电池模拟器"));
  f.ui.comboBox_on->setCurrentIndex(0);
  EXPECT_EQ(f.ui.comboBox_3->currentText(), U("EA电源"));
  f.ui.comboBox_3->setCurrentIndex(1);
  // The link runs one way only: the second box now names the same device as the first, and the
  // first stays at 0.
  EXPECT_EQ(f.ui.comboBox_on->currentIndex(), 0);
  f.ui.comboBox_off->setCurrentIndex(1);
  // The pair for switching off is connected in the same way but separately, so it is tested in
  // both directions too.
  EXPECT_EQ(f.ui.comboBox_5->currentIndex(), 1);
  f.ui.comboBox_5->setCurrentIndex(0);
  EXPECT_EQ(f.ui.comboBox_off->currentIndex(), 1);

  // A rack's box enables or disables its address fields.
  f.ui.checkBox_bat1->click();
  EXPECT_FALSE(f.ui.lineEdit_serverIp->isEnabled());
  EXPECT_FALSE(f.ui.lineEdit_port->isEnabled());
  // Each simulator's box governs its own two fields; the second simulator's stay enabled while the
  // first's are off.
  EXPECT_TRUE(f.ui.lineEdit_serverIp_2->isEnabled());
  // Clicking again brings the fields back, which shows that they follow the checked state and are
  // not merely disabled by a click.
  f.ui.checkBox_bat1->click();
  EXPECT_TRUE(f.ui.lineEdit_serverIp->isEnabled());
  EXPECT_TRUE(f.ui.lineEdit_port->isEnabled());
  f.ui.checkBox_bat2->click();
  EXPECT_FALSE(f.ui.lineEdit_serverIp_2->isEnabled());
  EXPECT_FALSE(f.ui.lineEdit_port_2->isEnabled());
}

}  // namespace
