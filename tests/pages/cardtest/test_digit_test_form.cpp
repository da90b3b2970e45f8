// Contract of the function-card test page form: the names, classes,
// parents, texts, layouts, creation order and initial state that the page
// class and its user rely on.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QStyle>
#include <QTabWidget>
#include <QWidget>

#include <string>
#include <vector>

#include "tests/support/qt_page_test.h"
#include "ui_DigitTest.h"

namespace {

// The expected texts are plain char literals with Chinese characters in them, so they are decoded
// explicitly as UTF-8 before they are compared with a widget's QString.
QString U(const char* s) { return QString::fromUtf8(s); }

// Each test builds its own Form, so clicks and value changes in one test cannot reach another.
// root is declared before ui and is therefore complete when the constructor body hands it to
// setupUi. Building a QWidget needs a running QApplication.
struct Form {
  QWidget root;
  Ui::DigitTest ui;
  Form() { ui.setupUi(&root); }
  // The search runs through all descendants of root, not root itself. It gives null both when the
  // name is missing and when two or more widgets carry it, so a caller's null check proves
  // existence and uniqueness at once.
  QWidget* W(const QString& name) const {
    const auto found = root.findChildren<QWidget*>(name);
    return found.size() == 1 ? found.front() : nullptr;
  }
};

// ---------------------------------------------------------------------------
// Widgets: name, class, parent and caption (title of a group box, text of a
// label, button or line edit; null: not checked).

struct Obj {
  // name is the lookup key. cls is compared with the exact meta-object class name, so a subclass
  // would not match. parent is the object name of the direct parent widget, not of the layout that
  // places the widget.
  QString name, cls, parent;
  // Null and the empty string differ here: null skips the caption check, while "" demands a widget
  // whose caption is empty.
  const char* text;
};

// The read-back values of the analog tab: label and field of value k.
QString AnalogReadLabel(int k) {
  // The label numbers follow no rule, so they are listed by hand in value order: ten voltages, two
  // constant currents, one constant voltage.
  static const char* const kLabels[] = {"label",    "label_2",  "label_44", "label_45", "label_50",
                                        "label_51", "label_62", "label_63", "label_64", "label_65",
                                        "label_66", "label_67", "label_68"};
  // k counts from 1 to 13 and is not range checked. For example k = 11 reads index 10, which is
  // "label_66".
  return QString::fromLatin1(kLabels[k - 1]);
}
// Values 1 to 10 are voltages and take their own number, while the currents restart at 1: k = 10
// gives lineEdit_vol10 and k = 12 gives lineEdit_cur2. Whatever is neither 11 nor 12 above ten
// falls through to lineEdit_cv1, so k must not exceed 13.
QString AnalogReadEdit(int k) {
  if (k <= 10) return QStringLiteral("lineEdit_vol%1").arg(k);
  return k == 11 ? QStringLiteral("lineEdit_cur1") : k == 12 ? QStringLiteral("lineEdit_cur2") : QStringLiteral("lineEdit_cv1");
}

// Builds the table in steps: rows with irregular names are written out, numbered families are
// added by the loops. The order of the rows carries no meaning, because each one is looked up by
// name; creation order is tested separately.
std::vector<Obj> Objects() {
  std::vector<Obj> o = {
      {"groupBox", "QGroupBox", "DigitTest", "模拟器配置"},
      {"label_43", "QLabel", "groupBox", "IP:"},
      {"lineEdit_ip", "QLineEdit", "groupBox", "127.0.0.1"},
      {"pushButton_connect", "QPushButton", "groupBox", "连接"},
      {"pushButton_disConnect", "QPushButton", "groupBox", "断开连接"},
      {"tabWidget", "QTabWidget", "DigitTest", nullptr},
      {"groupBox_output", "QGroupBox", "tab", "输出"},
      {"groupBox_input", "QGroupBox", "tab", "输入"},
      {"groupBox_digitReadVolt", "QGroupBox", "tab", "电压回读"},
      {"groupBox_7", "QGroupBox", "groupBox_output", ""},
      {"label_69", "QLabel", "groupBox_7", "请选择插槽"},
      {"radioButton", "QRadioButton", "groupBox_7", "全选"},
      {"groupBox_8", "QGroupBox", "groupBox_output", ""},
      {"label_75", "QLabel", "groupBox_8", "请选择通道"},
      {"radioButton_2", "QRadioButton", "groupBox_8", "全选"},
      {"pushButton_digitConf", "QPushButton", "groupBox_output", "参数配置"},
      {"label_46", "QLabel", "groupBox_input", "请选择插槽"},
      {"comboBox", "QComboBox", "groupBox_input", nullptr},
      {"pushButton_digitQuery", "QPushButton", "groupBox_input", "开启通道信息查询"},
      {"label_78", "QLabel", "groupBox_digitReadVolt", "请选择插槽"},
      {"comboBox_digitSlotsReadVolt", "QComboBox", "groupBox_digitReadVolt", nullptr},
      {"pushButton_digitReadVolt", "QPushButton", "groupBox_digitReadVolt", "电压回读"},
  };
  // A page's direct parent is not tabWidget but the stacked widget that QTabWidget creates inside
  // itself, to which Qt gives this object name.
  for (const char* tab : {"tab", "tab_2", "tab_3"}) o.push_back({tab, "QWidget", "qt_tabwidget_stackedwidget", nullptr});
  const std::vector<Obj> analogAndCharge = {
      {"label_48", "QLabel", "tab_2", "需要配置的插槽号:"},
      {"lineEdit_analySlot", "QLineEdit", "tab_2", ""},
      {"label_slotTip", "QLabel", "tab_2", "（1~255）"},
      {"groupBox_channelKB", "QGroupBox", "tab_2", "校准参数设置"},
      {"label_49", "QLabel", "groupBox_channelKB", "选择通道号"},
      {"label_74", "QLabel", "groupBox_channelKB", "校准类型"},
      {"comboBox_correctType", "QComboBox", "groupBox_channelKB", nullptr},
      {"label_72", "QLabel", "groupBox_channelKB", "K值"},
      {"doubleSpinBox_k", "QDoubleSpinBox", "groupBox_channelKB", nullptr},
      {"label_71", "QLabel", "groupBox_channelKB", "(0.8~1.2)"},
      {"label_73", "QLabel", "groupBox_channelKB", "B值"},
      {"doubleSpinBox_b", "QDoubleSpinBox", "groupBox_channelKB", nullptr},
      {"label_70", "QLabel", "groupBox_channelKB", "(-20~20)"},
      {"pushButton_analogKBSet", "QPushButton", "groupBox_channelKB", "设置"},
      {"groupBox_2", "QGroupBox", "tab_2", "总压"},
      {"label_47", "QLabel", "groupBox_2", "总压大小"},
      {"comboBox_totalVol", "QComboBox", "groupBox_2", nullptr},
      {"pushButton_totalVol", "QPushButton", "groupBox_2", "总压大小设置"},
      {"pushButton_volSwitch", "QPushButton", "groupBox_2", "使能"},
      {"groupBox_3", "QGroupBox", "tab_2", "通道参数"},
      {"radioButton_chFarmat", "QRadioButton", "groupBox_3", "选择所有通道"},
      {"pushButton_analyChannelSet", "QPushButton", "groupBox_3", "设置"},
      {"groupBox_9", "QGroupBox", "tab_2", "回读值"},
      {"pushButton_analyQueryInfo", "QPushButton", "groupBox_9", "回读"},
      {"groupBox_4", "QGroupBox", "tab_2", "电压通道开关"},
      {"radioButton_chSwitch", "QRadioButton", "groupBox_4", "选择所有通道"},
      {"pushButton_analyChannelSw", "QPushButton", "groupBox_4", "设置"},
      {"groupBox_5", "QGroupBox", "tab_3", "配置参数"},
      {"label_52", "QLabel", "groupBox_5", "需要配置的插槽"},
      {"lineEdit_chargeSlot", "QLineEdit", "groupBox_5", ""},
      {"label_53", "QLabel", "groupBox_5", "（1~255）"},
      {"radioButton_chargeFarmat", "QRadioButton", "groupBox_5", "对所有参数进行配置"},
      {"checkBox_cpDuty", "QCheckBox", "groupBox_5", "cp信号占空比"},
      {"lineEdit_cpDuty", "QLineEdit", "groupBox_5", ""},
      {"checkBox_ccRc", "QCheckBox", "groupBox_5", "cc信号Rc电阻（Ω）"},
      {"comboBox_ccRc", "QComboBox", "groupBox_5", nullptr},
      {"checkBox_ccR4", "QCheckBox", "groupBox_5", "cc信号R4电阻（Ω）"},
      {"comboBox_ccR4", "QComboBox", "groupBox_5", nullptr},
      {"checkBox_cc2R3", "QCheckBox", "groupBox_5", "cc2信号R3电阻（Ω）"},
      {"comboBox_cc2R3", "QComboBox", "groupBox_5", nullptr},
      {"pushButton_chargeConfig", "QPushButton", "groupBox_5", "配置"},
      {"groupBox_6", "QGroupBox", "tab_3", "电压回读"},
      {"pushButton_chargeQuery", "QPushButton", "groupBox_6", "电压回读"},
  };
  o.insert(o.end(), analogAndCharge.begin(), analogAndCharge.end());
  static const char* const kAnalog[] = {"电压1", "电压2", "电压3", "电压4", "电压5", "电压6", "电压7",
                                        "电压8", "电压9", "电压10", "恒流1", "恒流2", "恒压1"};
  static const char* const kAnalogRead[] = {"电压1：", "电压2：", "电压3：", "电压4：", "电压5：", "电压6：", "电压7：",
                                            "电压8：", "电压9：", "电压10：", "恒流1：", "恒流2：", "恒压1："};
  // One pass covers families of different length: 13 set points with their read-back values, 10
  // voltage channels that can be calibrated and switched, and 8 slots and charge voltages. The
  // limits inside the loop must follow the form if a family grows.
  for (int k = 1; k <= 13; ++k) {
    const QString K = QString::number(k);
    o.push_back({"checkBox_analyEn" + K, "QCheckBox", "groupBox_3", kAnalog[k - 1]});
    // The preset text depends on the kind of value: the ten voltages start at 12000, the two
    // currents and the constant voltage at 100.
    o.push_back({"lineEdit_analyVal" + K, "QLineEdit", "groupBox_3", k <= 10 ? "12000" : "100"});
    o.push_back({AnalogReadLabel(k), "QLabel", "groupBox_9", kAnalogRead[k - 1]});
    o.push_back({AnalogReadEdit(k), "QLineEdit", "groupBox_9", ""});
    if (k <= 10) {
      // The caption is left unchecked here because AnalogAndChargeTabsStartAsGiven compares it
      // with the channel number. The same holds for the checkBox_slot captions below.
      o.push_back({"radioButton_ch" + K, "QRadioButton", "groupBox_channelKB", nullptr});
      o.push_back({"checkBox_analySw" + K, "QCheckBox", "groupBox_4", kAnalog[k - 1]});
    }
    if (k <= 8) {
      o.push_back({"checkBox_slot" + K, "QCheckBox", "tab_2", nullptr});
      // The charge read-back labels are numbered consecutively from 54: k = 1 gives label_54 and k
      // = 8 gives label_61. Their captions reuse the first eight voltage names, without the colon
      // that the analog read-back labels have.
      o.push_back({QStringLiteral("label_%1").arg(53 + k), "QLabel", "groupBox_6", kAnalog[k - 1]});
      o.push_back({"lineEdit_chargeVol" + K, "QLineEdit", "groupBox_6", ""});
    }
  }
  for (int n = 1; n <= 8; ++n) {
    const QString N = QString::number(n);
    // Slot and channel captions are null in this table;
    // OpensOnTheDigitalTabWithAllChannelsAndNoSlotChosen checks them against n.
    o.push_back({"checkBox_digitSlot" + N, "QCheckBox", "groupBox_7", nullptr});
    o.push_back({"checkBox_digitChannel" + N, "QCheckBox", "groupBox_8", nullptr});
    o.push_back({"groupBox_out" + N, "QGroupBox", "groupBox_output", ""});
    o.push_back({"groupBox_in" + N, "QGroupBox", "groupBox_input", ""});
    // Each output row is a group box of its own, so the fields' parent carries the row number too:
    // lineEdit_outVol2 must sit in groupBox_out2. The two input fields below follow the same
    // pattern with groupBox_in.
    for (const char* stem : {"lineEdit_outVol", "lineEdit_outFreq", "lineEdit_outDuty"})
      o.push_back({stem + N, "QLineEdit", "groupBox_out" + N, ""});
    for (const char* stem : {"lineEdit_inFreq", "lineEdit_inDuty"})
      o.push_back({stem + N, "QLineEdit", "groupBox_in" + N, ""});
    // Unlike the output and input rows, the read-back rows have no group box. All their boxes and
    // fields are direct children of groupBox_digitReadVolt and are grouped by layouts alone.
    for (const char* stem : {"checkBox_voltDIN", "checkBox_voltDOUT"})
      o.push_back({stem + N, "QCheckBox", "groupBox_digitReadVolt", nullptr});
    for (const char* stem : {"lineEdit_voltDIN", "lineEdit_voltDOUT"})
      o.push_back({stem + N, "QLineEdit", "groupBox_digitReadVolt", ""});
  }
  return o;
}

// Reads the caption through whichever property the class has; QAbstractButton covers push buttons,
// radio buttons and check boxes together. Other classes yield a null string, so the table gives
// combo boxes, spin boxes, the tab widget and its pages a null text.
QString Caption(QWidget* w) {
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return QString();
}

TEST(DigitTestForm, WidgetsHaveNameClassParentAndCaption) {
  Form f;
  EXPECT_EQ(f.root.objectName(), "DigitTest");
  for (const Obj& o : Objects()) {
    const std::string n = o.name.toStdString();
    QWidget* w = f.W(o.name);
    // This has to be an ASSERT, since the lines below dereference w. The first missing or
    // duplicate name therefore ends the test, while a wrong class, parent or caption is reported
    // and the loop goes on.
    ASSERT_NE(w, nullptr) << n << ": expected exactly one widget of that name";
    EXPECT_EQ(QString(w->metaObject()->className()), o.cls) << n;
    ASSERT_NE(w->parentWidget(), nullptr) << n;
    EXPECT_EQ(w->parentWidget()->objectName(), o.parent) << n << ": wrong parent";
    if (o.text) EXPECT_EQ(Caption(w), U(o.text)) << n;
  }
}

// ---------------------------------------------------------------------------
// Layouts: class, spacing, margins and the items they hold, in order (a
// widget or a nested layout by name).

struct Lay {
  // Only a pointer is stored, so the characters must outlive the table. Literals do; the names
  // that Layouts() composes need storage of their own.
  const char* name;
  const char* cls;
  // For a grid, QGridLayout::spacing() gives a single value only when the horizontal and vertical
  // gaps are equal, and -1 otherwise. That is why gridLayout_4 with its two different gaps has no
  // row in this table.
  int spacing;
  QMargins margins;
  // Names in itemAt() order. A spacer has no object name and is written as "(spacer)", the text
  // that ItemName() returns for it.
  QStringList items;
};

// Both ends are included, and from > to gives an empty list. Numbered("groupBox_out", 1, 8) yields
// groupBox_out1 to groupBox_out8; an empty stem yields the bare numbers.
QStringList Numbered(const char* stem, int from, int to) {
  QStringList l;
  for (int n = from; n <= to; ++n) l << QString::fromLatin1(stem) + QString::number(n);
  return l;
}

// Collects the expected layouts of all three tabs. Regular rows are generated, and the list for
// verticalLayout_4 is filled in late because it depends on the names of the read-back rows.
std::vector<Lay> Layouts() {
  // QMargins takes left, top, right, bottom, so row means 3 px at the left and right and nothing
  // above or below.
  const QMargins m11(11, 11, 11, 11), row(3, 0, 3, 0), none(0, 0, 0, 0);
  std::vector<Lay> l = {
      {"gridLayout", "QGridLayout", 6, m11, {"groupBox", "tabWidget"}},
      {"horizontalLayout_19", "QHBoxLayout", 6, m11,
       {"label_43", "lineEdit_ip", "pushButton_connect", "pushButton_disConnect"}},
      {"horizontalLayout_55", "QHBoxLayout", 2, QMargins(1, 0, 1, 0),
       {"groupBox_output", "groupBox_input", "groupBox_digitReadVolt"}},
      {"verticalLayout_2", "QVBoxLayout", 2, none,
       QStringList{"groupBox_7", "groupBox_8"} + Numbered("groupBox_out", 1, 8) + QStringList{"pushButton_digitConf"}},
      {"horizontalLayout_27", "QHBoxLayout", 2, row,
       QStringList{"label_69", "radioButton"} + Numbered("checkBox_digitSlot", 1, 8)},
      {"horizontalLayout_28", "QHBoxLayout", 2, row,
       QStringList{"label_75", "radioButton_2"} + Numbered("checkBox_digitChannel", 1, 8)},
      {"verticalLayout_3", "QVBoxLayout", 2, none,
       QStringList{"horizontalLayout_21"} + Numbered("groupBox_in", 1, 8) + QStringList{"pushButton_digitQuery"}},
      {"horizontalLayout_21", "QHBoxLayout", 6, none, {"label_46", "comboBox"}},
      {"verticalLayout_4", "QVBoxLayout", 2, row, {}},
      {"horizontalLayout_54", "QHBoxLayout", 6, none, {"label_78", "comboBox_digitSlotsReadVolt"}},
  };
  // Output rows: label, voltage, unit, frequency, unit, duty.
  const char* outLabels[8][3] = {{"label_3", "label_4", "label_5"},    {"label_7", "label_8", "label_6"},
                                 {"label_10", "label_11", "label_9"},  {"label_13", "label_14", "label_12"},
                                 {"label_16", "label_17", "label_15"}, {"label_19", "label_20", "label_18"},
                                 {"label_22", "label_23", "label_21"}, {"label_25", "label_26", "label_24"}};
  static std::vector<std::string> names;  // keeps the layout names alive
  // The vector is static, so a second call would otherwise append to the names of the first.
  // Clearing it also means that a table from an earlier call must no longer be used, as its name
  // pointers refer to these strings.
  names.clear();
  // The loop below keeps c_str() pointers while it goes on adding names. A reallocation could move
  // the strings and leave those pointers dangling, so the reserved room must cover all of them: 8
  // rows with 2 names each need 16 of the 40.
  names.reserve(40);
  for (int n = 1; n <= 8; ++n) {
    const QString N = QString::number(n);
    // Output rows use the layout numbers 3 to 10 and input rows 11 to 18, so n = 1 gives
    // horizontalLayout_3 and horizontalLayout_11.
    names.push_back("horizontalLayout_" + std::to_string(2 + n));
    // Row 4 is the exception: its margins are 3 at the left and 3 at the bottom, where the other
    // rows have 3 at the left and right.
    l.push_back({names.back().c_str(), "QHBoxLayout", 2, n == 4 ? QMargins(3, 0, 0, 3) : row,
                 {outLabels[n - 1][0], "lineEdit_outVol" + N, outLabels[n - 1][1], "lineEdit_outFreq" + N,
                  outLabels[n - 1][2], "lineEdit_outDuty" + N}});
    names.push_back("horizontalLayout_" + std::to_string(10 + n));
    // The two labels of an input row are numbered in pairs: n = 1 gives label_27 and label_28, n =
    // 8 gives label_41 and label_42.
    l.push_back({names.back().c_str(), "QHBoxLayout", 2, row,
                 {QStringLiteral("label_%1").arg(25 + 2 * n), "lineEdit_inFreq" + N,
                  QStringLiteral("label_%1").arg(26 + 2 * n), "lineEdit_inDuty" + N}});
  }
  // Read-back rows: DIN box and field, unit, DOUT box and field, unit.
  const char* readRows[8][3] = {
      {"horizontalLayout", "label_77", "label_94"},     {"horizontalLayout_29", "label_80", "label_95"},
      {"horizontalLayout_37", "label_106", "label_107"}, {"horizontalLayout_38", "label_109", "label_110"},
      {"horizontalLayout_39", "label_112", "label_113"}, {"horizontalLayout_40", "label_115", "label_116"},
      {"horizontalLayout_52", "label_152", "label_153"}, {"horizontalLayout_53", "label_155", "label_156"}};
  // Gathers the items of verticalLayout_4 in order: the slot selector row, the eight read-back
  // rows and finally the button.
  QStringList readItems{"horizontalLayout_54"};
  for (int n = 1; n <= 8; ++n) {
    const QString N = QString::number(n);
    l.push_back({readRows[n - 1][0], "QHBoxLayout", 2, none,
                 {"checkBox_voltDIN" + N, "lineEdit_voltDIN" + N, readRows[n - 1][1], "checkBox_voltDOUT" + N,
                  "lineEdit_voltDOUT" + N, readRows[n - 1][2]}});
    readItems << readRows[n - 1][0];
  }
  readItems << "pushButton_digitReadVolt";
  // Replaces the empty placeholder list that verticalLayout_4 was given above. Without this step
  // the test would expect that layout to hold nothing.
  for (Lay& lay : l)
    if (QString(lay.name) == "verticalLayout_4") lay.items = readItems;

  // Analog and charge-signal tabs; the grids hold their items in creation order.
  QStringList setPoints{"radioButton_chFarmat"};
  for (int k = 1; k <= 9; ++k)
    setPoints << QStringLiteral("checkBox_analyEn%1").arg(k) << QStringLiteral("lineEdit_analyVal%1").arg(k);
  // Value 10 breaks the pairing: its field comes straight after pair 9, but its check box is only
  // added after pair 13. itemAt() on a grid follows insertion, not cells, so this order is visible
  // to the test although the cells are regular.
  setPoints << "lineEdit_analyVal10";
  for (int k = 11; k <= 13; ++k)
    setPoints << QStringLiteral("checkBox_analyEn%1").arg(k) << QStringLiteral("lineEdit_analyVal%1").arg(k);
  setPoints << "checkBox_analyEn10" << "pushButton_analyChannelSet";
  QStringList switches;
  // The switches were not inserted in numerical order. Their places on screen are regular all the
  // same, as Cells() expects.
  for (int k : {2, 3, 4, 5, 6, 1, 7, 9, 10, 8}) switches << QStringLiteral("checkBox_analySw%1").arg(k);
  switches << "radioButton_chSwitch" << "pushButton_analyChannelSw";
  QStringList chargeRead{"pushButton_chargeQuery"};
  for (int n = 1; n <= 8; ++n) chargeRead << QStringLiteral("label_%1").arg(53 + n) << QStringLiteral("lineEdit_chargeVol%1").arg(n);
  const std::vector<Lay> tabs = {
      {"verticalLayout", "QVBoxLayout", 6, m11,
       {"horizontalLayout_23", "groupBox_channelKB", "groupBox_2", "groupBox_3", "groupBox_9", "groupBox_4"}},
      {"horizontalLayout_23", "QHBoxLayout", 6, none,
       QStringList{"label_48"} + Numbered("checkBox_slot", 1, 8) + QStringList{"lineEdit_analySlot", "label_slotTip"}},
      {"horizontalLayout_24", "QHBoxLayout", 6, m11, {"horizontalLayout_2", "(spacer)", "horizontalLayout_20"}},
      {"horizontalLayout_2", "QHBoxLayout", 10, none, QStringList{"label_49"} + Numbered("radioButton_ch", 1, 10)},
      {"horizontalLayout_20", "QHBoxLayout", 10, none,
       {"label_74", "comboBox_correctType", "label_72", "doubleSpinBox_k", "label_71", "label_73", "doubleSpinBox_b",
        "label_70", "pushButton_analogKBSet"}},
      {"horizontalLayout_22", "QHBoxLayout", 6, m11,
       {"label_47", "comboBox_totalVol", "pushButton_totalVol", "pushButton_volSwitch"}},
      {"gridLayout_2", "QGridLayout", 6, m11, setPoints},
      {"gridLayout_8", "QGridLayout", 6, m11,
       {"label_44", "label_45", "label_50", "label_62", "label", "lineEdit_vol1", "label_2", "lineEdit_vol2",
        "lineEdit_vol3", "label_51", "lineEdit_vol4", "lineEdit_vol5", "lineEdit_vol6", "label_63", "label_66",
        "lineEdit_vol7", "lineEdit_cur1", "lineEdit_cur2", "lineEdit_cv1", "label_68", "lineEdit_vol8", "label_65",
        "label_64", "lineEdit_vol10", "label_67", "lineEdit_vol9", "pushButton_analyQueryInfo"}},
      {"gridLayout_3", "QGridLayout", 6, m11, switches},
      {"horizontalLayout_26", "QHBoxLayout", 6, m11, {"groupBox_5", "groupBox_6"}},
      {"horizontalLayout_25", "QHBoxLayout", 6, none, {"label_52", "lineEdit_chargeSlot", "label_53"}},
      {"gridLayout_5", "QGridLayout", 6, m11, chargeRead},
  };
  l.insert(l.end(), tabs.begin(), tabs.end());
  return l;
}

// A layout item is a widget, a nested layout or a spacer. The first two are recognised by a
// non-null widget() or layout(), and what remains is reported as the spacer.
QString ItemName(QLayoutItem* item) {
  if (QWidget* w = item->widget()) return w->objectName();
  if (QLayout* l = item->layout()) return l->objectName();
  return QStringLiteral("(spacer)");
}

// For a box layout the index order is the order along the row or column. For a grid it is the
// order of insertion and says nothing about the cells.
QStringList ItemNames(QLayout* l) {
  QStringList items;
  for (int i = 0; i < l->count(); ++i) items << ItemName(l->itemAt(i));
  return items;
}

TEST(DigitTestForm, LayoutsHoldTheirItemsInOrder) {
  Form f;
  for (const Lay& e : Layouts()) {
    // Nested layouts are QObject children of the layout that holds them, so a recursive search
    // from root reaches them as well as the top-level layouts.
    const auto found = f.root.findChildren<QLayout*>(e.name);
    ASSERT_EQ(found.size(), 1) << e.name;
    QLayout* l = found.front();
    EXPECT_STREQ(l->metaObject()->className(), e.cls) << e.name;
    EXPECT_EQ(l->spacing(), e.spacing) << e.name;
    EXPECT_EQ(l->contentsMargins(), e.margins) << e.name;
    // Comparing the whole list catches a missing, an extra and a misplaced item in one check.
    EXPECT_EQ(ItemNames(l), e.items) << e.name;
  }
  int row = -1, col = -1, rs = 0, cs = 0;
  // Item order alone would not tell whether the two parts of the page stand one above the other,
  // so their cells are read from the grid: groupBox in row 0, tabWidget in row 1.
  f.ui.gridLayout->getItemPosition(f.ui.gridLayout->indexOf(f.ui.groupBox), &row, &col, &rs, &cs);
  EXPECT_TRUE(row == 0 && col == 0 && rs == 1 && cs == 1) << "groupBox at " << row << "," << col;
  f.ui.gridLayout->getItemPosition(f.ui.gridLayout->indexOf(f.ui.tabWidget), &row, &col, &rs, &cs);
  EXPECT_TRUE(row == 1 && col == 0 && rs == 1 && cs == 1) << "tabWidget at " << row << "," << col;
}

// Grid cells of the analog and charge-signal tabs: row, column, spans.
struct Cell {
  // Names a widget or, as with horizontalLayout_25, a nested layout.
  QString name;
  int row, col, rowSpan, colSpan;
};

// A cell is relative to the grid that holds the item, and the table does not name that grid.
// Several rows may therefore share a position, such as row 0, column 0.
std::vector<Cell> Cells() {
  std::vector<Cell> c = {
      {"radioButton_chFarmat", 0, 0, 1, 2}, {"pushButton_analyChannelSet", 0, 2, 1, 1},
      {"pushButton_analyQueryInfo", 0, 1, 1, 1}, {"radioButton_chSwitch", 0, 0, 1, 1},
      {"pushButton_analyChannelSw", 0, 1, 1, 1}, {"horizontalLayout_25", 0, 0, 1, 2},
      {"radioButton_chargeFarmat", 1, 0, 1, 1}, {"checkBox_cpDuty", 2, 0, 1, 1},
      {"lineEdit_cpDuty", 2, 1, 1, 1},          {"checkBox_ccRc", 3, 0, 1, 1},
      {"comboBox_ccRc", 3, 1, 1, 1},            {"checkBox_ccR4", 4, 0, 1, 1},
      {"comboBox_ccR4", 4, 1, 1, 1},            {"checkBox_cc2R3", 5, 0, 1, 1},
      {"comboBox_cc2R3", 5, 1, 1, 1},           {"pushButton_chargeConfig", 6, 0, 1, 2},
      {"pushButton_chargeQuery", 0, 0, 1, 2},
  };
  for (int k = 1; k <= 13; ++k) {
    // Five pairs of check box and field stand in each row, below row 0 with the buttons. k = 7
    // gives row 2 and column 2, with its field in column 3; k = 13 gives row 3 and column 4, with
    // its field in column 5.
    const int row = 1 + (k - 1) / 5, col = 2 * ((k - 1) % 5);
    c.push_back({QStringLiteral("checkBox_analyEn%1").arg(k), row, col, 1, 1});
    c.push_back({QStringLiteral("lineEdit_analyVal%1").arg(k), row, col + 1, 1, 1});
    // The read-back grid mirrors the set-point grid: label and field of value k stand in the same
    // cells as its check box and set-point field.
    c.push_back({AnalogReadLabel(k), row, col, 1, 1});
    c.push_back({AnalogReadEdit(k), row, col + 1, 1, 1});
    // A switch has no field beside it, so the column is not doubled here: k = 8 stands in row 2,
    // column 2.
    if (k <= 10) c.push_back({QStringLiteral("checkBox_analySw%1").arg(k), 1 + (k - 1) / 5, (k - 1) % 5, 1, 1});
    if (k <= 8) {
      // Charge voltages stand one per row below the button, with the label in column 0 and the
      // field in column 1.
      c.push_back({QStringLiteral("label_%1").arg(53 + k), k, 0, 1, 1});
      c.push_back({QStringLiteral("lineEdit_chargeVol%1").arg(k), k, 1, 1, 1});
    }
  }
  return c;
}

TEST(DigitTestForm, GridItemsStandInTheirCells) {
  Form f;
  for (const Cell& e : Cells()) {
    // The search is for QObject because an entry may be a widget or a layout, which share no
    // closer base class that is a QObject.
    QObject* item = f.root.findChild<QObject*>(e.name);
    ASSERT_NE(item, nullptr) << e.name.toStdString();
    // Finds the widget on which the grid is installed. For a widget that is its parent; for a
    // nested layout QLayout::parentWidget() climbs to the widget of the outermost layout. The grid
    // is then that owner's top-level layout.
    QWidget* owner = qobject_cast<QWidget*>(item) ? qobject_cast<QWidget*>(item)->parentWidget()
                                                  : qobject_cast<QLayout*>(item)->parentWidget();
    auto* grid = qobject_cast<QGridLayout*>(owner->layout());
    ASSERT_NE(grid, nullptr) << e.name.toStdString();
    int index = -1;
    // Searches by index so that widgets and nested layouts are handled alike. item is known to be
    // non-null, so the null that widget() or layout() gives for the other kind of item cannot
    // match it. If nothing matches, index stays -1 and the ASSERT below reports it.
    for (int i = 0; i < grid->count() && index < 0; ++i)
      if (grid->itemAt(i)->widget() == item || grid->itemAt(i)->layout() == item) index = i;
    ASSERT_GE(index, 0) << e.name.toStdString();
    int row = -1, col = -1, rs = 0, cs = 0;
    grid->getItemPosition(index, &row, &col, &rs, &cs);
    EXPECT_TRUE(row == e.row && col == e.col && rs == e.rowSpan && cs == e.colSpan)
        << e.name.toStdString() << " at " << row << "," << col << " span " << rs << "x" << cs;
  }
  // The charge configuration grid: its own gaps, the top margin kept and the
  // other three at the style's default.
  QGridLayout* g = f.ui.gridLayout_4;
  EXPECT_EQ(g->horizontalSpacing(), 7);
  EXPECT_EQ(g->verticalSpacing(), 20);
  // The default margins depend on the platform's style, so they are asked from the style at run
  // time and not written as numbers. The left metric is expected on the right side too.
  const int side = f.ui.groupBox_5->style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, f.ui.groupBox_5);
  EXPECT_EQ(g->contentsMargins(), QMargins(side, 11, side, f.ui.groupBox_5->style()->pixelMetric(
                                                              QStyle::PM_LayoutBottomMargin, nullptr, f.ui.groupBox_5)));
  // The calibration row's spacer.
  QSpacerItem* spacer = f.ui.horizontalLayout_24->itemAt(1)->spacerItem();
  ASSERT_NE(spacer, nullptr);
  EXPECT_EQ(spacer->sizeHint(), QSize(40, 20));
  // The expanding horizontal policy lets the spacer take up spare width between the two halves of
  // the row; 40 by 20 is only its preferred size.
  EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
}

// ---------------------------------------------------------------------------
// Creation order is the focus order.

TEST(DigitTestForm, WidgetsAreCreatedInFocusOrder) {
  Form f;
  // The unit labels of the read-back rows have irregular numbers, so their names are taken from
  // the layout. In verticalLayout_4 index 0 is the slot selector, which makes index n row n;
  // within a row the units are items 2 and 5.
  QStringList readBack{"label_78", "comboBox_digitSlotsReadVolt"};
  for (int n = 1; n <= 8; ++n)
    readBack << QStringLiteral("checkBox_voltDIN%1").arg(n) << QStringLiteral("lineEdit_voltDIN%1").arg(n)
             << f.ui.verticalLayout_4->itemAt(n)->layout()->itemAt(2)->widget()->objectName()
             << QStringLiteral("checkBox_voltDOUT%1").arg(n) << QStringLiteral("lineEdit_voltDOUT%1").arg(n)
             << f.ui.verticalLayout_4->itemAt(n)->layout()->itemAt(5)->widget()->objectName();
  readBack << "pushButton_digitReadVolt";
  // One entry per parent with its child widgets in creation order. For the grids of groupBox_3,
  // groupBox_9, groupBox_4 and groupBox_6 the order of insertion is reused as the expected order.
  // The children of groupBox_5 are listed by hand, as their order follows neither the cells nor
  // the numbering.
  const struct {
    QWidget* parent;
    QStringList children;
  } kOrder[] = {
      {&f.root, {"groupBox", "tabWidget"}},
      {f.ui.groupBox, {"label_43", "lineEdit_ip", "pushButton_connect", "pushButton_disConnect"}},
      {f.ui.tab, {"groupBox_output", "groupBox_input", "groupBox_digitReadVolt"}},
      {f.ui.groupBox_output,
       QStringList{"groupBox_7", "groupBox_8"} + Numbered("groupBox_out", 1, 8) + QStringList{"pushButton_digitConf"}},
      {f.ui.groupBox_input, QStringList{"label_46", "comboBox"} + Numbered("groupBox_in", 1, 8) +
                                QStringList{"pushButton_digitQuery"}},
      {f.ui.groupBox_digitReadVolt, readBack},
      {f.ui.tab_2, QStringList{"label_48"} + Numbered("checkBox_slot", 1, 8) +
                       QStringList{"lineEdit_analySlot", "label_slotTip", "groupBox_channelKB", "groupBox_2",
                                   "groupBox_3", "groupBox_9", "groupBox_4"}},
      {f.ui.groupBox_channelKB, QStringList{"label_49"} + Numbered("radioButton_ch", 1, 10) +
                                    QStringList{"label_74", "comboBox_correctType", "label_72", "doubleSpinBox_k",
                                                "label_71", "label_73", "doubleSpinBox_b", "label_70",
                                                "pushButton_analogKBSet"}},
      {f.ui.groupBox_2, {"label_47", "comboBox_totalVol", "pushButton_totalVol", "pushButton_volSwitch"}},
      {f.ui.groupBox_3, ItemNames(f.ui.gridLayout_2)},
      {f.ui.groupBox_9, ItemNames(f.ui.gridLayout_8)},
      {f.ui.groupBox_4, ItemNames(f.ui.gridLayout_3)},
      {f.ui.tab_3, {"groupBox_5", "groupBox_6"}},
      {f.ui.groupBox_5, {"checkBox_cc2R3", "comboBox_cc2R3", "pushButton_chargeConfig", "label_52", "lineEdit_chargeSlot",
                         "label_53", "comboBox_ccRc", "checkBox_cpDuty", "checkBox_ccR4", "lineEdit_cpDuty",
                         "checkBox_ccRc", "radioButton_chargeFarmat", "comboBox_ccR4"}},
      {f.ui.groupBox_6, ItemNames(f.ui.gridLayout_5)},
  };
  for (const auto& e : kOrder)
    EXPECT_EQ(kvtest::ChildWidgetNames(e.parent), e.children) << e.parent->objectName().toStdString();
  // The count must be right before the loop dereferences widget(i).
  ASSERT_EQ(f.ui.tabWidget->count(), 3);
  const char* pages[] = {"tab", "tab_2", "tab_3"};
  const char* texts[] = {"数字量板卡", "模拟量板卡", "充电信号模拟板卡"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.ui.tabWidget->widget(i)->objectName(), pages[i]) << "tab " << i;
    EXPECT_EQ(f.ui.tabWidget->tabText(i), U(texts[i])) << "tab " << i;
  }
}

// ---------------------------------------------------------------------------
// Initial state.

TEST(DigitTestForm, OpensOnTheDigitalTabWithAllChannelsAndNoSlotChosen) {
  Form f;
  EXPECT_EQ(f.ui.tabWidget->currentWidget(), f.ui.tab);
  EXPECT_EQ(f.root.size(), QSize(1182, 829));
  EXPECT_EQ(f.root.windowTitle(), "DigitTest");
  EXPECT_EQ(f.root.styleSheet(), "QLineEdit{\nmin-height:25px;\n}");
  // The two select-all buttons sit in different group boxes, so Qt's automatic exclusivity does
  // not link them. Each must agree with its own row of check boxes: no slot chosen, all channels
  // chosen.
  EXPECT_FALSE(f.ui.radioButton->isChecked());
  EXPECT_TRUE(f.ui.radioButton_2->isChecked());
  for (int n = 1; n <= 8; ++n) {
    const std::string N = std::to_string(n);
    auto* slot = qobject_cast<QCheckBox*>(f.W(QStringLiteral("checkBox_digitSlot%1").arg(n)));
    auto* channel = qobject_cast<QCheckBox*>(f.W(QStringLiteral("checkBox_digitChannel%1").arg(n)));
    // qobject_cast passes a null through, so this one check covers a missing widget, a duplicate
    // name and a wrong class.
    ASSERT_TRUE(slot && channel) << N;
    EXPECT_EQ(slot->text(), QString::number(n));
    EXPECT_EQ(channel->text(), QString::number(n));
    EXPECT_FALSE(slot->isChecked()) << "slot " << N;
    EXPECT_TRUE(channel->isChecked()) << "channel " << N;
    EXPECT_TRUE(f.W(QStringLiteral("groupBox_out%1").arg(n))->isEnabled()) << "output row " << N;
    // Output rows start enabled, input rows disabled.
    EXPECT_FALSE(f.W(QStringLiteral("groupBox_in%1").arg(n))->isEnabled()) << "input row " << N;
    for (const char* stem : {"checkBox_voltDIN%1", "checkBox_voltDOUT%1"}) {
      auto* box = qobject_cast<QCheckBox*>(f.W(QString::fromLatin1(stem).arg(n)));
      ASSERT_NE(box, nullptr);
      EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
      // "checkBox_volt" has 13 characters, so the rest of checkBox_voltDIN1 is DIN1, which is the
      // expected caption.
      EXPECT_EQ(box->text(), box->objectName().mid(13)) << "the caption is the line's name";
    }
  }
  // Captions of the rows that carry a channel number.
  for (int n = 1; n <= 8; ++n) {
    // The label names are irregular, so the labels are reached by position. Two group boxes
    // precede the output rows, which puts row n at index 1 + n; one nested layout precedes the
    // input rows, which puts row n at index n.
    auto* out = qobject_cast<QLabel*>(f.ui.verticalLayout_2->itemAt(1 + n)->widget()->layout()->itemAt(0)->widget());
    auto* in = qobject_cast<QLabel*>(f.ui.verticalLayout_3->itemAt(n)->widget()->layout()->itemAt(0)->widget());
    ASSERT_TRUE(out && in) << n;
    EXPECT_EQ(out->text(), U("通道%1 电压：").arg(n));
    EXPECT_EQ(qobject_cast<QLabel*>(out->parentWidget()->layout()->itemAt(2)->widget())->text(), U("mV 频率："));
    EXPECT_EQ(qobject_cast<QLabel*>(out->parentWidget()->layout()->itemAt(4)->widget())->text(), U("Hz 占空比："));
    // Only the first three output captions carry a minimum height of 30; the others have none.
    EXPECT_EQ(out->minimumHeight(), n <= 3 ? 30 : 0) << "output caption " << n;
    EXPECT_EQ(in->text(), U("通道%1 频率：").arg(n));
    EXPECT_EQ(qobject_cast<QLabel*>(in->parentWidget()->layout()->itemAt(2)->widget())->text(), U("Hz 占空比："));
    QLayout* read = f.ui.verticalLayout_4->itemAt(n)->layout();
    // The two units differ on purpose of this contract: the one after the DIN field ends in a
    // space, the one after the DOUT field does not.
    EXPECT_EQ(qobject_cast<QLabel*>(read->itemAt(2)->widget())->text(), "mV ");
    EXPECT_EQ(qobject_cast<QLabel*>(read->itemAt(5)->widget())->text(), "mV");
  }
  for (QComboBox* c : {f.ui.comboBox, f.ui.comboBox_digitSlotsReadVolt}) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
    EXPECT_EQ(items, Numbered("", 1, 8)) << c->objectName().toStdString();
    EXPECT_EQ(c->currentIndex(), 0) << c->objectName().toStdString();
  }
  EXPECT_TRUE(f.ui.groupBox_digitReadVolt->isEnabled()) << "the form leaves the read-back group to the page";
  // Line edits are left out: the root style sheet raises their minimum anyway.
  const struct {
    QWidget* w;
    QSize min;
  } kMinimum[] = {
      {f.ui.groupBox_input, {320, 0}}, {f.ui.label_69, {100, 0}}, {f.ui.radioButton, {80, 0}},
      {f.ui.label_75, {100, 0}},       {f.ui.radioButton_2, {80, 0}}, {f.ui.label_46, {100, 0}},
      {f.ui.label_78, {0, 0}},         {f.ui.groupBox_output, {0, 0}},
  };
  for (const auto& e : kMinimum) EXPECT_EQ(e.w->minimumSize(), e.min) << e.w->objectName().toStdString();
}

QStringList Items(const QComboBox* c) {
  QStringList items;
  for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
  return items;
}

TEST(DigitTestForm, AnalogAndChargeTabsStartAsGiven) {
  Form f;
  for (int c = 1; c <= 10; ++c) {
    auto* r = qobject_cast<QRadioButton*>(f.W(QStringLiteral("radioButton_ch%1").arg(c)));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->text(), QString::number(c));
    EXPECT_EQ(r->isChecked(), c == 1) << "channel " << c;
  }
  // Covers the check boxes of all three tabs at once. The digital channel boxes are the one family
  // that starts checked, so they are left out by name.
  for (QCheckBox* box : f.root.findChildren<QCheckBox*>())
    if (!box->objectName().startsWith(QLatin1String("checkBox_digitChannel")))
      EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
  for (QRadioButton* r : {f.ui.radioButton_chFarmat, f.ui.radioButton_chSwitch, f.ui.radioButton_chargeFarmat})
    EXPECT_FALSE(r->isChecked()) << r->objectName().toStdString();
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(qobject_cast<QCheckBox*>(f.W(QStringLiteral("checkBox_slot%1").arg(n)))->text(), QString::number(n));
  for (int k = 1; k <= 13; ++k) {
    // Set-point fields start disabled, in step with their unchecked check boxes, although they
    // already hold preset texts.
    EXPECT_FALSE(f.W(QStringLiteral("lineEdit_analyVal%1").arg(k))->isEnabled()) << "set point " << k;
    EXPECT_FALSE(f.W(AnalogReadEdit(k))->isEnabled()) << "read-back " << k;
  }
  for (int n = 1; n <= 8; ++n) EXPECT_FALSE(f.W(QStringLiteral("lineEdit_chargeVol%1").arg(n))->isEnabled());

  EXPECT_EQ(Items(f.ui.comboBox_correctType), QStringList({U("模拟电压 12V"), U("恒压 100mV"), U("恒流 200mA"), U("恒流 -200mA")}));
  EXPECT_EQ(Items(f.ui.comboBox_totalVol), QStringList({"12V", "24V"}));
  EXPECT_EQ(f.ui.comboBox_correctType->currentIndex(), 0);
  EXPECT_EQ(f.ui.comboBox_totalVol->currentIndex(), 0);
  const struct {
    QDoubleSpinBox* box;
    double min, max, value;
    const char* shown;
  } kSpins[] = {{f.ui.doubleSpinBox_k, 0.8, 1.2, 1.0, "1.0000000000"}, {f.ui.doubleSpinBox_b, -20, 20, 0, "0.0000000000"}};
  for (const auto& e : kSpins) {
    const std::string n = e.box->objectName().toStdString();
    // The number of decimals must be large enough for the step: QDoubleSpinBox rounds its value to
    // them, so with the default of two a step of 0.000001 would be lost. It also fixes the shown
    // text, 1.0000000000 for K.
    EXPECT_EQ(e.box->decimals(), 10) << n;
    EXPECT_DOUBLE_EQ(e.box->minimum(), e.min) << n;
    EXPECT_DOUBLE_EQ(e.box->maximum(), e.max) << n;
    EXPECT_DOUBLE_EQ(e.box->singleStep(), 0.000001) << n;
    EXPECT_DOUBLE_EQ(e.box->value(), e.value) << n;
    EXPECT_EQ(e.box->text(), e.shown) << n;
    e.box->stepBy(1);
    EXPECT_DOUBLE_EQ(e.box->value(), e.value + 0.000001) << n << ": one step";
    // setValue() clamps to the range and does not reject the value. For K, 1.2 + 1 = 2.2 ends at
    // 1.2, and further down 0.8 - 1 = -0.2 ends at 0.8. The start value and text have to be
    // checked before these calls change the box.
    e.box->setValue(e.max + 1);
    EXPECT_DOUBLE_EQ(e.box->value(), e.max) << n << " takes nothing above its maximum";
    e.box->setValue(e.min - 1);
    EXPECT_DOUBLE_EQ(e.box->value(), e.min) << n << " takes nothing below its minimum";
  }
  // One calibration channel at a time.
  f.ui.radioButton_ch3->click();
  EXPECT_TRUE(f.ui.radioButton_ch3->isChecked());
  EXPECT_FALSE(f.ui.radioButton_ch1->isChecked());

  EXPECT_EQ(Items(f.ui.comboBox_ccRc), QStringList({U("短路"), U("断路"), "100", "220", "680", "1500"}));
  EXPECT_EQ(Items(f.ui.comboBox_ccR4), QStringList({U("短路"), U("断路"), "1800", "2700", "3300"}));
  EXPECT_EQ(Items(f.ui.comboBox_cc2R3), QStringList({U("短路"), U("断路"), "1000"}));
  EXPECT_EQ(f.ui.comboBox_ccRc->currentIndex(), 0);
  EXPECT_EQ(f.ui.comboBox_ccR4->currentIndex(), 0);
  // Unlike the other two resistor lists, this one opens on its last entry and not on the first.
  EXPECT_EQ(f.ui.comboBox_cc2R3->currentText(), "1000");
  // A braced list in a range-based for needs one element type, hence the casts to QWidget*.
  for (QWidget* w : {static_cast<QWidget*>(f.ui.lineEdit_cpDuty), static_cast<QWidget*>(f.ui.comboBox_ccRc),
                     static_cast<QWidget*>(f.ui.comboBox_ccR4), static_cast<QWidget*>(f.ui.comboBox_cc2R3)})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  const struct {
    QWidget* w;
    QSize min;
  } kMinimum[] = {{f.ui.groupBox_2, {400, 0}},       {f.ui.groupBox_9, {0, 150}},    {f.ui.comboBox_ccRc, {0, 40}},
                  {f.ui.comboBox_ccR4, {0, 40}},     {f.ui.comboBox_cc2R3, {0, 40}}, {f.ui.pushButton_chargeConfig, {0, 40}},
                  {f.ui.groupBox_3, {0, 0}},         {f.ui.pushButton_chargeQuery, {0, 0}}};
  for (const auto& e : kMinimum) EXPECT_EQ(e.w->minimumSize(), e.min) << e.w->objectName().toStdString();
  // root is never shown in this test, so isVisible() would be false for every widget. isHidden()
  // tells whether a widget was hidden explicitly, which is what matters here.
  EXPECT_FALSE(f.ui.groupBox_2->isHidden()) << "the form shows what the page hides";
  EXPECT_FALSE(f.ui.lineEdit_analySlot->isHidden());
}

// The root style sheet keeps every line edit at least 25 px high; the
// address field and the digital rows at least 27.
TEST(DigitTestForm, LineEditsAreAtLeastTheirMinimumHeight) {
  Form f;
  // Final heights exist only after the style sheet has been applied and the layouts have run,
  // which showing the form and processing the pending events brings about.
  f.root.show();
  QApplication::processEvents();
  // Anchored at both ends, with one digit for the row. lineEdit_outVol3 matches and must reach 27,
  // while lineEdit_voltDIN3 does not match and needs only 25.
  const QRegularExpression tall(QStringLiteral("^lineEdit_(ip|outVol\\d|outFreq\\d|outDuty\\d|inFreq\\d|inDuty\\d)$"));
  int checked = 0;
  for (QLineEdit* e : f.root.findChildren<QLineEdit*>()) {
    // Fields on tab pages that are not current are hidden and get no reliable geometry, so they
    // are skipped. Names starting with qt_ belong to line edits that Qt creates inside other
    // widgets, such as spin boxes.
    if (!e->isVisibleTo(&f.root) || e->objectName().startsWith(QLatin1String("qt_"))) continue;
    const bool isTall = tall.match(e->objectName()).hasMatch();
    EXPECT_GE(e->height(), isTall ? 27 : 25) << e->objectName().toStdString();
    ++checked;
  }
  // Keeps the test from passing because the loop skipped everything. The digital tab alone gives 1
  // address field, 24 output fields, 16 input fields and 16 read-back fields, 57 in all.
  EXPECT_GE(checked, 1 + 8 * 3 + 8 * 2 + 16);
}

}  // namespace
