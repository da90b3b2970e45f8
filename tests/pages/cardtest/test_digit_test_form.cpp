// Contract of the function-card test page form: the names, classes,
// parents, texts, layouts, creation order and initial state that the page
// class and its user rely on.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QWidget>

#include <string>
#include <vector>

#include "qt_page_test.h"
#include "ui_DigitTest.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

struct Form {
  QWidget root;
  Ui::DigitTest ui;
  Form() { ui.setupUi(&root); }
  QWidget* W(const QString& name) const {
    const auto found = root.findChildren<QWidget*>(name);
    return found.size() == 1 ? found.front() : nullptr;
  }
};

// ---------------------------------------------------------------------------
// Widgets: name, class, parent and caption (title of a group box, text of a
// label, button or line edit; null: not checked).

struct Obj {
  QString name, cls, parent;
  const char* text;
};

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
  for (const char* tab : {"tab", "tab_2", "tab_3"}) o.push_back({tab, "QWidget", "qt_tabwidget_stackedwidget", nullptr});
  for (int n = 1; n <= 8; ++n) {
    const QString N = QString::number(n);
    o.push_back({"checkBox_digitSlot" + N, "QCheckBox", "groupBox_7", nullptr});
    o.push_back({"checkBox_digitChannel" + N, "QCheckBox", "groupBox_8", nullptr});
    o.push_back({"groupBox_out" + N, "QGroupBox", "groupBox_output", ""});
    o.push_back({"groupBox_in" + N, "QGroupBox", "groupBox_input", ""});
    for (const char* stem : {"lineEdit_outVol", "lineEdit_outFreq", "lineEdit_outDuty"})
      o.push_back({stem + N, "QLineEdit", "groupBox_out" + N, ""});
    for (const char* stem : {"lineEdit_inFreq", "lineEdit_inDuty"})
      o.push_back({stem + N, "QLineEdit", "groupBox_in" + N, ""});
    for (const char* stem : {"checkBox_voltDIN", "checkBox_voltDOUT"})
      o.push_back({stem + N, "QCheckBox", "groupBox_digitReadVolt", nullptr});
    for (const char* stem : {"lineEdit_voltDIN", "lineEdit_voltDOUT"})
      o.push_back({stem + N, "QLineEdit", "groupBox_digitReadVolt", ""});
  }
  return o;
}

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
  const char* name;
  const char* cls;
  int spacing;
  QMargins margins;
  QStringList items;
};

QStringList Numbered(const char* stem, int from, int to) {
  QStringList l;
  for (int n = from; n <= to; ++n) l << QString::fromLatin1(stem) + QString::number(n);
  return l;
}

std::vector<Lay> Layouts() {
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
  names.clear();
  names.reserve(40);
  for (int n = 1; n <= 8; ++n) {
    const QString N = QString::number(n);
    names.push_back("horizontalLayout_" + std::to_string(2 + n));
    l.push_back({names.back().c_str(), "QHBoxLayout", 2, n == 4 ? QMargins(3, 0, 0, 3) : row,
                 {outLabels[n - 1][0], "lineEdit_outVol" + N, outLabels[n - 1][1], "lineEdit_outFreq" + N,
                  outLabels[n - 1][2], "lineEdit_outDuty" + N}});
    names.push_back("horizontalLayout_" + std::to_string(10 + n));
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
  QStringList readItems{"horizontalLayout_54"};
  for (int n = 1; n <= 8; ++n) {
    const QString N = QString::number(n);
    l.push_back({readRows[n - 1][0], "QHBoxLayout", 2, none,
                 {"checkBox_voltDIN" + N, "lineEdit_voltDIN" + N, readRows[n - 1][1], "checkBox_voltDOUT" + N,
                  "lineEdit_voltDOUT" + N, readRows[n - 1][2]}});
    readItems << readRows[n - 1][0];
  }
  readItems << "pushButton_digitReadVolt";
  for (Lay& lay : l)
    if (QString(lay.name) == "verticalLayout_4") lay.items = readItems;
  return l;
}

QString ItemName(QLayoutItem* item) {
  if (QWidget* w = item->widget()) return w->objectName();
  if (QLayout* l = item->layout()) return l->objectName();
  return QStringLiteral("(spacer)");
}

TEST(DigitTestForm, LayoutsHoldTheirItemsInOrder) {
  Form f;
  for (const Lay& e : Layouts()) {
    const auto found = f.root.findChildren<QLayout*>(e.name);
    ASSERT_EQ(found.size(), 1) << e.name;
    QLayout* l = found.front();
    EXPECT_STREQ(l->metaObject()->className(), e.cls) << e.name;
    EXPECT_EQ(l->spacing(), e.spacing) << e.name;
    EXPECT_EQ(l->contentsMargins(), e.margins) << e.name;
    QStringList items;
    for (int i = 0; i < l->count(); ++i) items << ItemName(l->itemAt(i));
    EXPECT_EQ(items, e.items) << e.name;
  }
  int row = -1, col = -1, rs = 0, cs = 0;
  f.ui.gridLayout->getItemPosition(f.ui.gridLayout->indexOf(f.ui.groupBox), &row, &col, &rs, &cs);
  EXPECT_TRUE(row == 0 && col == 0 && rs == 1 && cs == 1) << "groupBox at " << row << "," << col;
  f.ui.gridLayout->getItemPosition(f.ui.gridLayout->indexOf(f.ui.tabWidget), &row, &col, &rs, &cs);
  EXPECT_TRUE(row == 1 && col == 0 && rs == 1 && cs == 1) << "tabWidget at " << row << "," << col;
}

// ---------------------------------------------------------------------------
// Creation order is the focus order.

TEST(DigitTestForm, WidgetsAreCreatedInFocusOrder) {
  Form f;
  QStringList readBack{"label_78", "comboBox_digitSlotsReadVolt"};
  for (int n = 1; n <= 8; ++n)
    readBack << QStringLiteral("checkBox_voltDIN%1").arg(n) << QStringLiteral("lineEdit_voltDIN%1").arg(n)
             << f.ui.verticalLayout_4->itemAt(n)->layout()->itemAt(2)->widget()->objectName()
             << QStringLiteral("checkBox_voltDOUT%1").arg(n) << QStringLiteral("lineEdit_voltDOUT%1").arg(n)
             << f.ui.verticalLayout_4->itemAt(n)->layout()->itemAt(5)->widget()->objectName();
  readBack << "pushButton_digitReadVolt";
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
  };
  for (const auto& e : kOrder)
    EXPECT_EQ(kvtest::ChildWidgetNames(e.parent), e.children) << e.parent->objectName().toStdString();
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
  EXPECT_FALSE(f.ui.radioButton->isChecked());
  EXPECT_TRUE(f.ui.radioButton_2->isChecked());
  for (int n = 1; n <= 8; ++n) {
    const std::string N = std::to_string(n);
    auto* slot = qobject_cast<QCheckBox*>(f.W(QStringLiteral("checkBox_digitSlot%1").arg(n)));
    auto* channel = qobject_cast<QCheckBox*>(f.W(QStringLiteral("checkBox_digitChannel%1").arg(n)));
    ASSERT_TRUE(slot && channel) << N;
    EXPECT_EQ(slot->text(), QString::number(n));
    EXPECT_EQ(channel->text(), QString::number(n));
    EXPECT_FALSE(slot->isChecked()) << "slot " << N;
    EXPECT_TRUE(channel->isChecked()) << "channel " << N;
    EXPECT_TRUE(f.W(QStringLiteral("groupBox_out%1").arg(n))->isEnabled()) << "output row " << N;
    EXPECT_FALSE(f.W(QStringLiteral("groupBox_in%1").arg(n))->isEnabled()) << "input row " << N;
    for (const char* stem : {"checkBox_voltDIN%1", "checkBox_voltDOUT%1"}) {
      auto* box = qobject_cast<QCheckBox*>(f.W(QString::fromLatin1(stem).arg(n)));
      ASSERT_NE(box, nullptr);
      EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
      EXPECT_EQ(box->text(), box->objectName().mid(13)) << "the caption is the line's name";
    }
  }
  // Captions of the rows that carry a channel number.
  for (int n = 1; n <= 8; ++n) {
    auto* out = qobject_cast<QLabel*>(f.ui.verticalLayout_2->itemAt(1 + n)->widget()->layout()->itemAt(0)->widget());
    auto* in = qobject_cast<QLabel*>(f.ui.verticalLayout_3->itemAt(n)->widget()->layout()->itemAt(0)->widget());
    ASSERT_TRUE(out && in) << n;
    EXPECT_EQ(out->text(), U("通道%1 电压：").arg(n));
    EXPECT_EQ(qobject_cast<QLabel*>(out->parentWidget()->layout()->itemAt(2)->widget())->text(), U("mV 频率："));
    EXPECT_EQ(qobject_cast<QLabel*>(out->parentWidget()->layout()->itemAt(4)->widget())->text(), U("Hz 占空比："));
    EXPECT_EQ(out->minimumHeight(), n <= 3 ? 30 : 0) << "output caption " << n;
    EXPECT_EQ(in->text(), U("通道%1 频率：").arg(n));
    EXPECT_EQ(qobject_cast<QLabel*>(in->parentWidget()->layout()->itemAt(2)->widget())->text(), U("Hz 占空比："));
    QLayout* read = f.ui.verticalLayout_4->itemAt(n)->layout();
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

// The root style sheet keeps every line edit at least 25 px high; the
// address field and the digital rows at least 27.
TEST(DigitTestForm, LineEditsAreAtLeastTheirMinimumHeight) {
  Form f;
  f.root.show();
  QApplication::processEvents();
  const QRegularExpression tall(QStringLiteral("^lineEdit_(ip|outVol\\d|outFreq\\d|outDuty\\d|inFreq\\d|inDuty\\d)$"));
  int checked = 0;
  for (QLineEdit* e : f.root.findChildren<QLineEdit*>()) {
    if (!e->isVisibleTo(&f.root) || e->objectName().startsWith(QLatin1String("qt_"))) continue;
    const bool isTall = tall.match(e->objectName()).hasMatch();
    EXPECT_GE(e->height(), isTall ? 27 : 25) << e->objectName().toStdString();
    ++checked;
  }
  EXPECT_GE(checked, 1 + 8 * 3 + 8 * 2 + 16);
}

}  // namespace
