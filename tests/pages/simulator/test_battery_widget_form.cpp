// Contract of the control page form: the names, types, parents, cells,
// items and defaults that the page class relies on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTranslator>
#include <QWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/qt_page_test.h"
#include "ui_BatteryWidget.h"

namespace {

// Turns the UTF-8 literals of this source into QString, so the Chinese captions can be compared
// with the texts of the form character by character.
QString U(const char* s) { return QString::fromUtf8(s); }

// A fresh form on a bare widget, with no page class behind it. setupUi hangs the widgets below
// root, which owns and deletes them; ui only holds pointers, so these are good for as long as the
// Form lives. Tests build their own Form, so a state one of them changes, such as a ticked group,
// does not reach the next.
struct Form {
  QWidget root;
  Ui::BatteryWidget ui;
  Form() { ui.setupUi(&root); }

  // Finds a widget at any depth below root, root itself excluded. The answer is null both when the
  // name is absent and when two widgets share it, so a duplicate name fails a test just as a
  // missing one does instead of quietly yielding the first match.
  QWidget* W(const QString& name) const {
    const auto found = root.findChildren<QWidget*>(name);
    return found.size() == 1 ? found.front() : nullptr;
  }
};

// ---------------------------------------------------------------------------
// Object names, classes and parents.

struct Obj {
  // One expected widget of the form, looked up by its object name, which has to be unique in the
  // whole form.
  const char* name;
  // Compared with the exact class name from the meta object, so a subclass put in the widget's
  // place fails even though a cast to the base class would succeed.
  const char* cls;
  // Object name of the direct parent widget. A more distant ancestor does not count, and layouts
  // do not appear here because they are never the parent of a widget.
  const char* parent;
};

// The pages of a stacked widget are its direct children, so their parent is the stack. Check boxes
// are left to kFamilies and the slot headings to a test of their own. Some plain captions,
// label_24 for one, are named only in the creation-order table further down, so a widget absent
// here may still be pinned elsewhere.
const Obj kObjects[] = {
    // frame
    {"groupBox_4", "QGroupBox", "BatteryWidget"},
    {"label", "QLabel", "groupBox_4"},
    {"lineEdit_serverIp", "QLineEdit", "groupBox_4"},
    {"label_2", "QLabel", "groupBox_4"},
    {"lineEdit_port", "QLineEdit", "groupBox_4"},
    {"pushButton_connect", "QPushButton", "groupBox_4"},
    {"pushButton_disconnect", "QPushButton", "groupBox_4"},
    {"pushButton_force_disconnect", "QPushButton", "groupBox_4"},
    {"pushButton_startQuery", "QPushButton", "groupBox_4"},
    {"pushButton_closeQuery", "QPushButton", "groupBox_4"},
    {"pushButton_exitWarning", "QPushButton", "groupBox_4"},
    {"pushButton_getScreen", "QPushButton", "groupBox_4"},
    {"label_cardType", "QLabel", "BatteryWidget"},
    {"comboBox_cardType", "QComboBox", "BatteryWidget"},
    {"line", "QFrame", "BatteryWidget"},
    {"stackedWidget", "QStackedWidget", "BatteryWidget"},
    {"stackedWidget_information", "QStackedWidget", "BatteryWidget"},
    {"stackedWidget_informationPage", "QWidget", "stackedWidget_information"},
    {"stackedWidget_lanPage", "QWidget", "stackedWidget_information"},
    {"stackedWidget_logo", "QWidget", "stackedWidget_information"},
    {"tableWidget", "QTableWidget", "stackedWidget_lanPage"},
    {"label_qtVersion", "QLabel", "stackedWidget_lanPage"},
    {"label_keyBoardSoftWareVersion", "QLabel", "stackedWidget_lanPage"},
    {"label_systemVersion", "QLabel", "stackedWidget_lanPage"},
    {"label_logo", "QLabel", "stackedWidget_logo"},
    // card pages
    {"page_2", "QWidget", "stackedWidget"},
    {"page_3", "QWidget", "stackedWidget"},
    {"page_5", "QWidget", "stackedWidget"},
    {"page", "QWidget", "stackedWidget"},
    {"page_8", "QWidget", "stackedWidget"},
    {"page_4", "QWidget", "stackedWidget"},
    // power and active balance
    {"groupBox_3", "QGroupBox", "page_2"},
    {"groupBox_18", "QGroupBox", "page_2"},
    {"label_22", "QLabel", "page_2"},
    {"comboBox_balanceMode", "QComboBox", "page_2"},
    {"groupBox_balanSourceMode", "QGroupBox", "page_2"},
    {"lineEdit_balanceOutputVolt", "QLineEdit", "groupBox_balanSourceMode"},
    {"lineEdit_balanceMaxOutputVolt", "QLineEdit", "groupBox_balanSourceMode"},
    {"lineEdit_balanceMaxOutputCurr", "QLineEdit", "groupBox_balanSourceMode"},
    {"comboBox_balanceuAMonitor", "QComboBox", "groupBox_balanSourceMode"},
    {"comboBox_vsence_en", "QComboBox", "groupBox_balanSourceMode"},
    {"groupBox_simulation", "QGroupBox", "page_2"},
    {"lineEdit_simulationFile", "QLineEdit", "groupBox_simulation"},
    {"pushButton_select_SimulationFile", "QPushButton", "groupBox_simulation"},
    {"pushButton_import_simulationFile", "QPushButton", "groupBox_simulation"},
    {"groupBox_balanSinkMode", "QGroupBox", "page_2"},
    {"comboBox_balanceSinkmode", "QComboBox", "groupBox_balanSinkMode"},
    {"label_balanSinkMode", "QLabel", "groupBox_balanSinkMode"},
    {"lineEdit_balanceSinkMode", "QLineEdit", "groupBox_balanSinkMode"},
    {"groupBox_dynamicCC", "QGroupBox", "groupBox_balanSinkMode"},
    {"lineEdit_balanceSinkCC", "QLineEdit", "groupBox_dynamicCC"},
    {"pushButton_balanceSinkCCFile", "QPushButton", "groupBox_dynamicCC"},
    {"pushButton_balanceSinkCCStop", "QPushButton", "groupBox_dynamicCC"},
    {"groupBox_balanMode", "QGroupBox", "page_2"},
    {"lineEdit_balanceVol", "QLineEdit", "groupBox_balanMode"},
    {"lineEdit_balanceMaxCurrent", "QLineEdit", "groupBox_balanMode"},
    {"comboBox_BlanceVsence", "QComboBox", "groupBox_balanMode"},
    {"groupBox_15", "QGroupBox", "page_2"},
    {"pushButton_balanceConfig", "QPushButton", "groupBox_15"},
    {"pushButton_balanceEnable", "QPushButton", "groupBox_15"},
    {"pushButton_balanceDisable", "QPushButton", "groupBox_15"},
    {"pushButton_balanceOn", "QPushButton", "groupBox_15"},
    {"pushButton_balanceOff", "QPushButton", "groupBox_15"},
    {"pushButton_getCorrectInfo", "QPushButton", "groupBox_15"},
    {"pushButton_VolCurChart", "QPushButton", "groupBox_15"},
    {"label_47", "QLabel", "page_2"},
    {"widget", "QWidget", "page_2"},
    {"lineEdit_BlanceTime", "QLineEdit", "widget"},
    {"pushButton_BlanceTimeOk", "QPushButton", "widget"},
    {"label_49", "QLabel", "page_2"},
    {"widget_2", "QWidget", "page_2"},
    {"lineEdit_SaveTime", "QLineEdit", "widget_2"},
    {"pushButton_SaveTimeOK", "QPushButton", "widget_2"},
    {"pushButton_RecordData", "QPushButton", "page_2"},
    // resistance
    {"groupBox_19", "QGroupBox", "page_3"},
    {"groupBox_20", "QGroupBox", "page_3"},
    {"label_5", "QLabel", "page_3"},
    {"comboBox_resisMode", "QComboBox", "page_3"},
    {"groupBox_resisValue", "QGroupBox", "page_3"},
    {"label_6", "QLabel", "groupBox_resisValue"},
    {"lineEdit_ResisValue", "QLineEdit", "groupBox_resisValue"},
    {"groupBox_resisTemp", "QGroupBox", "page_3"},
    {"comboBox_resisFile", "QComboBox", "groupBox_resisTemp"},
    {"lineEdit_resisTemp", "QLineEdit", "groupBox_resisTemp"},
    {"pushButton_resisConfig", "QPushButton", "page_3"},
    {"groupBox_14", "QGroupBox", "page_3"},
    {"lineEdit_resisImportFileName", "QLineEdit", "groupBox_14"},
    {"pushButton_selectFile", "QPushButton", "groupBox_14"},
    {"pushButton_importFile", "QPushButton", "groupBox_14"},
    // relay
    {"groupBox_13", "QGroupBox", "page_5"},
    {"groupBox_21", "QGroupBox", "page_5"},
    {"groupBox_16", "QGroupBox", "page_5"},
    {"label_18", "QLabel", "groupBox_16"},
    {"comboBox_relayStatus", "QComboBox", "groupBox_16"},
    {"pushButton_relayConfig", "QPushButton", "page_5"},
    // system configuration
    {"groupBox_5", "QGroupBox", "page"},
    {"lineEdit_canIndex", "QLineEdit", "groupBox_5"},
    {"comboBox_canBaud", "QComboBox", "groupBox_5"},
    {"comboBox_canEnableDisable", "QComboBox", "groupBox_5"},
    {"groupBox_12", "QGroupBox", "page"},
    {"label_lanMAC", "QLabel", "groupBox_12"},
    {"lineEdit_lanIP", "QLineEdit", "groupBox_12"},
    {"lineEdit_subnetMask", "QLineEdit", "groupBox_12"},
    {"lineEdit_gateWay", "QLineEdit", "groupBox_12"},
    {"pushButton_netInfoQuery", "QPushButton", "page"},
    {"pushButton_systemConfig", "QPushButton", "page"},
    {"pushButton_systemBack", "QPushButton", "page"},
    // total voltage
    {"groupBox_TotalVolSlots", "QGroupBox", "page_8"},
    {"groupBox_23", "QGroupBox", "page_8"},
    {"pushButton_TotalOn", "QPushButton", "groupBox_23"},
    {"pushButton_TotalOff", "QPushButton", "groupBox_23"},
    {"groupBox_11", "QGroupBox", "page_8"},
    {"label_40", "QLabel", "groupBox_11"},
    {"lineEdit_TotalVol", "QLineEdit", "groupBox_11"},
    {"label_41", "QLabel", "groupBox_11"},
    {"lineEdit_TotalVolOVP", "QLineEdit", "groupBox_11"},
    {"label_42", "QLabel", "groupBox_11"},
    {"lineEdit_TotalVolOCP", "QLineEdit", "groupBox_11"},
    {"pushButton_TotalVolSetting", "QPushButton", "groupBox_11"},
    {"pushButton_TotalVolConfig", "QPushButton", "groupBox_11"},
    {"groupBox_17", "QGroupBox", "page_8"},
    {"lineEdit_Vol", "QLineEdit", "groupBox_17"},
    {"lineEdit_Cur", "QLineEdit", "groupBox_17"},
    {"lineEdit_VSENVol", "QLineEdit", "groupBox_17"},
    {"lineEdit_TimeInter", "QLineEdit", "groupBox_17"},
    {"pushButton_StartQuery", "QPushButton", "groupBox_17"},
    {"pushButton_StopQuery", "QPushButton", "groupBox_17"},
    // programmable load
    {"groupBox_6", "QGroupBox", "page_4"},
    {"groupBox_22", "QGroupBox", "page_4"},
    {"groupBox_ProgramLoadSet", "QGroupBox", "page_4"},
    {"lineEdit_ProgramLoadPeriod", "QLineEdit", "groupBox_ProgramLoadSet"},
    {"lineEdit_ProgramLoadTime", "QLineEdit", "groupBox_ProgramLoadSet"},
    {"lineEdit_ProgramLoadLowExtent", "QLineEdit", "groupBox_ProgramLoadSet"},
    {"lineEdit_ProgramLoadExtent", "QLineEdit", "groupBox_ProgramLoadSet"},
    {"lineEdit_ProgramLoadDuration", "QLineEdit", "groupBox_ProgramLoadSet"},
    {"pushButton_ProgramLoadConfig", "QPushButton", "page_4"},
    {"pushButton_ProgramLoadStart", "QPushButton", "page_4"},
};

// The check-box families: prefix, Slot or Channel, how many, the group box
// that holds them and, for channels, the caption stem.
struct Family {
  // Stem of the object names: "checkBox_" + stem + number for the single boxes and "checkBox_" +
  // stem + "All" for the one that stands for the whole family.
  const char* name;  // e.g. "balanceSlot"
  // Boxes numbered from 1 to count. The "All" box is not included, so a family of 8 puts 9 check
  // boxes on the form.
  int count;
  // Both the direct parent of the family's boxes and the widget whose grid layout places them.
  const char* group;
  const char* caption;  // "插槽%1" or "通道%1"
};

// The counts add up to 84 numbered boxes, and the nine families bring one "All" box each, 93 in
// total. The first test writes that sum out by hand, so a family added or resized here needs the
// same change there.
const Family kFamilies[] = {
    {"balanceSlot", 8, "groupBox_3", "插槽%1"},
    {"balanceChannel", 2, "groupBox_18", "通道%1"},
    {"resisSlot", 8, "groupBox_19", "插槽%1"},
    {"resisChannel", 8, "groupBox_20", "通道%1"},
    {"relaySlot", 8, "groupBox_13", "插槽%1"},
    {"relayChannel", 32, "groupBox_21", "通道%1"},
    {"TotalVolSlot", 8, "groupBox_TotalVolSlots", "插槽%1"},
    {"ProgramLoadSlot", 8, "groupBox_6", "插槽%1"},
    {"ProgramLoadChannel", 2, "groupBox_22", "通道%1"},
};

// Kept as a void function because a failed ASSERT returns from the function it stands in: a
// missing widget ends only its own check, and the caller's loop goes on to report the others. It
// searches by itself rather than through W, so the failure shows how many widgets of the name were
// found.
void ExpectObject(const Form& f, const QString& name, const char* cls, const QString& parent) {
  const auto found = f.root.findChildren<QWidget*>(name);
  ASSERT_EQ(found.size(), 1) << name.toStdString() << ": expected exactly one widget of that name";
  QWidget* w = found.front();
  EXPECT_STREQ(w->metaObject()->className(), cls) << name.toStdString();
  ASSERT_NE(w->parentWidget(), nullptr) << name.toStdString();
  EXPECT_EQ(w->parentWidget()->objectName(), parent) << name.toStdString() << ": wrong parent";
}

// The root's name is checked apart from the table because findChildren does not return the widget
// it is called on, and the table refers to that name as the parent of the outermost widgets.
TEST(BatteryWidgetForm, ObjectsHaveNameClassAndParent) {
  Form f;
  EXPECT_EQ(f.root.objectName(), "BatteryWidget");
  for (const Obj& o : kObjects) ExpectObject(f, o.name, o.cls, o.parent);

  for (const Family& fam : kFamilies) {
    // For the stem "balanceSlot" this gives checkBox_balanceSlotAll.
    const QString all = QStringLiteral("checkBox_%1All").arg(QString(fam.name));
    ExpectObject(f, all, "QCheckBox", fam.group);
    // ExpectObject has already reported a box that is missing or of another class. The cast then
    // gives null, and the caption check is skipped instead of dereferencing it.
    if (auto* box = qobject_cast<QCheckBox*>(f.W(all)))
      EXPECT_EQ(box->text(), U("全选")) << all.toStdString();
    for (int n = 1; n <= fam.count; ++n) {
      // The stem fills the first place and the number the second: "relayChannel" and 32 give
      // checkBox_relayChannel32. The caption below is filled with the same n, so the name and the
      // number the user reads cannot drift apart.
      const QString name = QStringLiteral("checkBox_%1%2").arg(QString(fam.name)).arg(n);
      ExpectObject(f, name, "QCheckBox", fam.group);
      if (auto* box = qobject_cast<QCheckBox*>(f.W(name)))
        EXPECT_EQ(box->text(), U(fam.caption).arg(n)) << name.toStdString();
    }
  }
  // No stray boxes: the families above are all the check boxes there are.
  EXPECT_EQ(f.root.findChildren<QCheckBox*>().size(), 8 + 2 + 8 + 8 + 8 + 32 + 8 + 8 + 2 + 9)
      << "unexpected number of check boxes";
}

// ---------------------------------------------------------------------------
// Stacks, frame and information panels.

TEST(BatteryWidgetForm, StacksHoldPagesInComboOrderAndStartAtZero) {
  // The two arrays run in parallel: entry i of the combo box belongs to page i of the stack. Index
  // 3, for example, pairs 系统配置 with the widget named "page". Moving an item or a page on one side
  // alone breaks the pairing, and the page names give no hint of it, since they do not follow the
  // order.
  Form f;
  const char* cardPages[] = {"page_2", "page_3", "page_5", "page", "page_8", "page_4"};
  const char* cardItems[] = {"功率板/主动均衡板", "电阻板卡", "继电器板卡", "系统配置", "总压板卡", "可编程负载卡"};
  // The counts are asserted before the loop because widget(i) returns null past the last page and
  // the loop dereferences it at once.
  ASSERT_EQ(f.ui.stackedWidget->count(), 6);
  ASSERT_EQ(f.ui.comboBox_cardType->count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(f.ui.stackedWidget->widget(i)->objectName(), cardPages[i]) << "card page " << i;
    EXPECT_EQ(f.ui.comboBox_cardType->itemText(i), U(cardItems[i])) << "card type item " << i;
  }
  const char* infoPages[] = {"stackedWidget_informationPage", "stackedWidget_lanPage", "stackedWidget_logo"};
  ASSERT_EQ(f.ui.stackedWidget_information->count(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(f.ui.stackedWidget_information->widget(i)->objectName(), infoPages[i]) << "info page " << i;

  // The combo box and the card stack have to start on the same entry; both begin at index 0, so
  // the first page shown is the one the combo box names.
  EXPECT_EQ(f.ui.comboBox_cardType->currentIndex(), 0);
  EXPECT_EQ(f.ui.stackedWidget->currentWidget(), f.ui.page_2);
  EXPECT_EQ(f.ui.stackedWidget_information->currentWidget(), f.ui.stackedWidget_informationPage);
  // Read before any show or resize, so this is the size the form gives itself.
  EXPECT_EQ(f.root.size(), QSize(964, 904));
  EXPECT_EQ(f.root.windowTitle(), "BatteryWidget");
  // This limit is what the resize test below relies on when it expects extra width to go to the
  // information stack.
  EXPECT_EQ(f.ui.stackedWidget->maximumWidth(), 334);
  EXPECT_EQ(f.ui.line->frameShape(), QFrame::VLine);
  EXPECT_EQ(f.ui.line->frameShadow(), QFrame::Sunken);
}

TEST(BatteryWidgetForm, SlotHeadingsAndCardTable) {
  // Headings and table rows both stand for the eight slots: heading n sits in column n - 1 of the
  // rack grid, and table row r shows the number r + 1.
  Form f;
  for (int n = 1; n <= 8; ++n) {
    const QString name = QStringLiteral("label_type%1").arg(n);
    auto* l = qobject_cast<QLabel*>(f.W(name));
    ASSERT_NE(l, nullptr) << name.toStdString();
    EXPECT_TRUE(l->text().isEmpty()) << name.toStdString();
    // QFont::family() returns the family that was asked for, not the font the system found for it,
    // so this holds on a machine without Arial too.
    EXPECT_EQ(l->font().family(), "Arial") << name.toStdString();
    EXPECT_EQ(l->font().pointSize(), 12) << name.toStdString();
    EXPECT_TRUE(l->font().bold()) << name.toStdString();
    // The position starts at -1, which no grid cell has, so a lookup that leaves the variables
    // untouched cannot pass for row 0.
    int row = -1, col = -1, rs = 0, cs = 0;
    // indexOf gives -1 for a widget the layout does not hold directly; the assertion after it
    // keeps such an index away from getItemPosition.
    const int idx = f.ui.gridLayout_9->indexOf(l);
    ASSERT_GE(idx, 0) << name.toStdString();
    f.ui.gridLayout_9->getItemPosition(idx, &row, &col, &rs, &cs);
    EXPECT_EQ(row, 0) << name.toStdString();
    // Heading 1 is in column 0 and heading 8 in column 7.
    EXPECT_EQ(col, n - 1) << name.toStdString() << ": heading must stand over its slot's column";
  }
  // Row 1 of the rack view is for the slot widgets the page adds.
  EXPECT_EQ(f.ui.gridLayout_9->count(), 8);

  // Both headers are hidden, so the numbers in column 0 are the only row labels the user sees.
  // Sorting has to stay off because it would move rows away from their slot: row r must remain
  // slot r + 1.
  QTableWidget* t = f.ui.tableWidget;
  EXPECT_EQ(t->rowCount(), 8);
  EXPECT_EQ(t->columnCount(), 5);
  EXPECT_TRUE(t->horizontalHeader()->isHidden());
  EXPECT_TRUE(t->verticalHeader()->isHidden());
  EXPECT_FALSE(t->isSortingEnabled());
  for (int r = 0; r < 8; ++r) {
    // item() returns null for a cell nothing was put in, so the item is asserted before its text
    // is read.
    ASSERT_NE(t->item(r, 0), nullptr) << "row " << r;
    EXPECT_EQ(t->item(r, 0)->text(), QString::number(r + 1)) << "row " << r;
    // The remaining four columns start blank. A cell without an item and one with an empty item
    // look the same to the user, and both are accepted.
    for (int c = 1; c < 5; ++c)
      EXPECT_TRUE(t->item(r, c) == nullptr || t->item(r, c)->text().isEmpty()) << "cell " << r << "," << c;
  }
  EXPECT_TRUE(f.ui.label_logo->text().isEmpty());
  // With scaled contents a pixmap set on the label is stretched to the label's size instead of
  // being shown at its own.
  EXPECT_TRUE(f.ui.label_logo->hasScaledContents());
}

TEST(BatteryWidgetForm, CardStackNeverWiderThanItsLimit) {
  Form f;
  // Well beyond the form's own width of 964, so there is surplus width to share out and the limit
  // of the card stack comes into play.
  f.root.resize(1800, 904);
  // Geometry is only worth reading once the layouts have run. Showing the form, activating the
  // root layout and then processing the pending events brings that about; read earlier, the
  // rectangles could still be those from before the resize.
  f.root.show();
  f.root.layout()->activate();
  QApplication::processEvents();
  // Both stacks are children of root, so their rectangles share one coordinate system and can be
  // compared directly.
  const QRect cards = f.ui.stackedWidget->geometry();
  const QRect info = f.ui.stackedWidget_information->geometry();
  EXPECT_LE(cards.width(), 334);
  // QRect::right() is left + width - 1, the last column inside the rectangle. A strict "greater
  // than" therefore still allows the two stacks to touch but not to overlap.
  EXPECT_GT(info.left(), cards.right()) << "information stack must stand right of the card stack";
  // 1800 - 334 - 200 = 1266. The 200 is slack for whatever stands between and around the stacks,
  // so the check does not hang on exact margins.
  EXPECT_GT(info.width(), 1800 - 334 - 200) << "information stack must take the remaining width";
  // 1778 pixels: the full width less 22 for the left and right margins together. Unlike the check
  // above, this one is exact, so a changed root margin shows here.
  EXPECT_EQ(f.ui.groupBox_4->geometry().width(), 1800 - 22) << "connection bar spans the full width";
}

// ---------------------------------------------------------------------------
// Grid cells: the page class and the user rely on slot N standing at its
// place whatever order the form created the boxes in.

using CellOf = kvtest::GridCell;
using kvtest::CellIn;

// Boxes fill their group four to a row from row 1 on, with row 0 kept for the "All" box. Number 6,
// for example, belongs in row 1 + 5 / 4 = 2 and column 5 % 4 = 1.
TEST(BatteryWidgetForm, SlotAndChannelBoxesStandInTheirCells) {
  Form f;
  // Grid row for each run of four relay channels. Rows 5 and 7 hold no boxes, so the simple row
  // formula would go wrong from channel 17 on: channels 17 to 20 are in row 6 and 21 to 24 in row
  // 8.
  const int relayRowOfGroup[] = {1, 2, 3, 4, 6, 8, 9, 10};
  for (const Family& fam : kFamilies) {
    const QString all = QStringLiteral("checkBox_%1All").arg(QString(fam.name));
    const CellOf a = CellIn(f.W(all));
    EXPECT_TRUE(a.row == 0 && a.col == 0) << all.toStdString() << " at " << a.row << "," << a.col;
    for (int n = 1; n <= fam.count; ++n) {
      const QString name = QStringLiteral("checkBox_%1%2").arg(QString(fam.name)).arg(n);
      const bool relay = QString(fam.name) == "relayChannel";
      // Channel 18 gives group 17 / 4 = 4 and so row 6. The largest index, from channel 32, is 31
      // / 4 = 7, the last entry of the array; more relay channels would need more entries there.
      const int row = relay ? relayRowOfGroup[(n - 1) / 4] : 1 + (n - 1) / 4;
      const CellOf c = CellIn(f.W(name));
      EXPECT_TRUE(c.row == row && c.col == (n - 1) % 4 && c.rowSpan == 1 && c.colSpan == 1)
          << name.toStdString() << " at " << c.row << "," << c.col << " expected " << row << ","
          << (n - 1) % 4;
    }
    // The cast is null for a group laid out by anything other than a grid, in which case the cell
    // numbers above would have no meaning.
    auto* group = qobject_cast<QGridLayout*>(f.W(fam.group)->layout());
    ASSERT_NE(group, nullptr) << fam.group;
    // A grid that sets no spacing takes it from the widget style, and the packing of the boxes
    // would then vary with the style. The fixed values keep it the same everywhere.
    EXPECT_EQ(group->horizontalSpacing(), 0) << fam.group;
    EXPECT_EQ(group->verticalSpacing(), 2) << fam.group;
    EXPECT_EQ(group->contentsMargins(), QMargins(0, 0, 0, 0)) << fam.group;
  }
}

// Expected place of one widget in the grid that holds it, rows and columns counted from 0.
struct Cell {
  const char* name;
  // The spans count cells: {9, 2, 2, 1} for widget_2 means rows 9 and 10 of column 2.
  int row, col, rowSpan, colSpan;
};

// Widgets whose place differs from their creation order, or spans cells.
const Cell kCells[] = {
    {"groupBox_4", 0, 0, 1, 4},
    {"label_cardType", 1, 0, 1, 1},
    {"comboBox_cardType", 1, 1, 1, 1},
    {"line", 1, 2, 2, 1},
    {"stackedWidget_information", 1, 3, 2, 1},
    {"stackedWidget", 2, 0, 1, 2},
    // power page
    {"groupBox_3", 0, 0, 1, 3},
    {"groupBox_18", 1, 0, 1, 2},
    {"label_22", 2, 0, 1, 1},
    {"comboBox_balanceMode", 2, 2, 1, 1},
    {"groupBox_balanSourceMode", 3, 0, 1, 3},
    {"groupBox_simulation", 4, 0, 1, 3},
    {"groupBox_balanSinkMode", 5, 0, 1, 3},
    {"groupBox_balanMode", 6, 0, 1, 3},
    {"groupBox_15", 7, 0, 1, 3},
    {"label_47", 8, 0, 1, 2},
    {"widget", 8, 2, 1, 1},
    {"label_49", 9, 0, 1, 2},
    {"widget_2", 9, 2, 2, 1},
    {"pushButton_RecordData", 12, 0, 1, 3},
    {"lineEdit_balanceOutputVolt", 0, 1, 1, 1},
    {"lineEdit_balanceMaxOutputCurr", 1, 1, 1, 1},
    {"lineEdit_balanceMaxOutputVolt", 2, 1, 1, 1},
    {"comboBox_balanceuAMonitor", 3, 1, 1, 1},
    {"comboBox_vsence_en", 4, 1, 1, 1},
    {"lineEdit_balanceVol", 1, 1, 1, 1},
    {"lineEdit_balanceMaxCurrent", 2, 1, 1, 1},
    {"comboBox_BlanceVsence", 3, 1, 1, 1},
    {"pushButton_balanceConfig", 1, 0, 1, 2},
    {"pushButton_balanceEnable", 2, 0, 1, 1},
    {"pushButton_balanceDisable", 2, 1, 1, 1},
    {"pushButton_balanceOn", 3, 0, 1, 1},
    {"pushButton_balanceOff", 3, 1, 1, 1},
    {"pushButton_getCorrectInfo", 4, 0, 1, 2},
    {"pushButton_VolCurChart", 6, 0, 1, 2},
    // resistance page
    {"groupBox_19", 0, 0, 1, 3},
    {"groupBox_20", 1, 0, 1, 3},
    {"label_5", 2, 0, 1, 1},
    {"comboBox_resisMode", 2, 1, 1, 2},
    {"groupBox_resisValue", 3, 0, 1, 3},
    {"groupBox_resisTemp", 4, 0, 1, 3},
    {"pushButton_resisConfig", 5, 0, 1, 3},
    {"groupBox_14", 7, 0, 1, 3},
    {"lineEdit_resisImportFileName", 0, 0, 1, 2},
    {"pushButton_selectFile", 1, 0, 1, 1},
    {"pushButton_importFile", 1, 1, 1, 1},
    // system page
    {"label_lanMAC", 0, 0, 1, 2},
    {"lineEdit_lanIP", 1, 1, 1, 1},
    {"lineEdit_subnetMask", 2, 1, 1, 1},
    {"lineEdit_gateWay", 3, 1, 1, 1},
    {"lineEdit_canIndex", 0, 1, 1, 1},
    {"comboBox_canBaud", 1, 1, 1, 1},
    {"comboBox_canEnableDisable", 2, 1, 1, 1},
    // pulse settings: rows 0 and 4 stay empty
    {"lineEdit_ProgramLoadPeriod", 1, 1, 1, 1},
    {"lineEdit_ProgramLoadTime", 2, 1, 1, 1},
    {"lineEdit_ProgramLoadLowExtent", 3, 1, 1, 1},
    {"lineEdit_ProgramLoadExtent", 5, 1, 1, 1},
    {"lineEdit_ProgramLoadDuration", 6, 1, 1, 1},
};

// Cells are relative to the grid each widget lies in, so the same cell may occur several times in
// the table: groupBox_4 and groupBox_3 are both at 0,0, one in the form's grid and the other in
// its page's.
TEST(BatteryWidgetForm, WidgetsStandInTheirGridCells) {
  Form f;
  for (const Cell& e : kCells) {
    const CellOf c = CellIn(f.W(e.name));
    // Position and span are judged together. The message prints what was found; the expected
    // numbers are in the kCells row of that name.
    EXPECT_TRUE(c.row == e.row && c.col == e.col && c.rowSpan == e.rowSpan && c.colSpan == e.colSpan)
        << e.name << " at " << c.row << "," << c.col << " span " << c.rowSpan << "x" << c.colSpan;
  }
}

// This page places its widgets by hand, so the rectangles are final as soon as setupUi returns and
// the form need not be shown first.
TEST(BatteryWidgetForm, ProgramLoadPageUsesFixedGeometries) {
  Form f;
  // A layout added to the page would take over the geometry of the widgets it manages, and the
  // coordinates below would no longer hold.
  EXPECT_EQ(f.ui.page_4->layout(), nullptr);
  // Rectangles are x, y, width and height within page_4. Without a layout nothing keeps the
  // widgets apart, so a taller one needs those below it moved: groupBox_6 ends at 20 + 78 = 98 and
  // groupBox_22 starts at 110. The right edge, 10 + 310 = 320, stays within the card stack's limit
  // of 334.
  const struct {
    const char* name;
    QRect rect;
  } kPlaced[] = {
      {"groupBox_6", {10, 20, 310, 78}},
      {"groupBox_22", {10, 110, 310, 57}},
      {"groupBox_ProgramLoadSet", {10, 180, 310, 161}},
      {"pushButton_ProgramLoadConfig", {10, 360, 308, 28}},
      {"pushButton_ProgramLoadStart", {10, 400, 308, 28}},
  };
  for (const auto& p : kPlaced) {
    QWidget* w = f.W(p.name);
    ASSERT_NE(w, nullptr) << p.name;
    EXPECT_EQ(w->geometry(), p.rect) << p.name;
  }
}

// ---------------------------------------------------------------------------
// Creation order is the focus order; the page class also finds boxes by
// walking a group's children.


TEST(BatteryWidgetForm, WidgetsAreCreatedInFocusOrder) {
  // Creation order and place on screen are independent. Slot box 5 of most slot groups is created
  // third, yet stands first in the second row of boxes. Reordering the creation calls to match the
  // picture would leave the cell tests passing but change the way Tab moves through the form.
  Form f;
  // Builds the expected names of one family in the given order, where 0 stands for the "All" box:
  // the stem "resisSlot" with {0, 1} gives checkBox_resisSlotAll, checkBox_resisSlot1.
  auto boxes = [](const char* stem, std::vector<int> order) {
    QStringList l;
    for (int n : order) l << (n ? QStringLiteral("checkBox_%1%2").arg(stem).arg(n) : QStringLiteral("checkBox_%1All").arg(stem));
    return l;
  };
  // Shared by the balance, relay, total voltage and programmable load slots. The resistance slots
  // differ: there the "All" box comes first and the others follow in number order.
  const std::vector<int> oddSlots = {1, 2, 5, 4, 3, 7, 8, 6, 0};
  // Lists are compared whole, so a child added to one of these parents, even a plain label, has to
  // be entered here at the point where it is created.
  const struct {
    const char* parent;
    QStringList children;
  } kOrder[] = {
      {"page_2", {"pushButton_RecordData", "groupBox_18", "groupBox_balanMode", "groupBox_15", "groupBox_3", "widget_2",
                  "groupBox_balanSourceMode", "widget", "groupBox_balanSinkMode", "label_22", "label_49",
                  "comboBox_balanceMode", "label_47", "groupBox_simulation"}},
      {"groupBox_3", boxes("balanceSlot", oddSlots)},
      {"groupBox_15", {"pushButton_balanceEnable", "pushButton_balanceDisable", "pushButton_balanceOff",
                       "pushButton_balanceConfig", "pushButton_balanceOn", "pushButton_getCorrectInfo",
                       "pushButton_VolCurChart"}},
      {"groupBox_balanSourceMode", {"lineEdit_balanceOutputVolt", "label_24", "lineEdit_balanceMaxOutputVolt", "label_26",
                                    "lineEdit_balanceMaxOutputCurr", "label_23", "comboBox_balanceuAMonitor",
                                    "label_25", "label_28", "comboBox_vsence_en"}},
      {"page_3", {"label_5", "comboBox_resisMode", "pushButton_resisConfig", "groupBox_19", "groupBox_resisTemp",
                  "groupBox_resisValue", "groupBox_20", "groupBox_14"}},
      {"groupBox_19", boxes("resisSlot", {0, 1, 2, 3, 4, 5, 6, 7, 8})},
      {"groupBox_13", boxes("relaySlot", oddSlots)},
      {"groupBox_21", boxes("relayChannel", {2, 5, 6, 8, 3, 4, 7, 9, 16, 10, 15, 14, 11, 12, 1, 0, 17, 13, 21, 25, 19,
                                             29, 23, 27, 31, 18, 22, 26, 30, 24, 20, 28, 32})},
      {"groupBox_TotalVolSlots", boxes("TotalVolSlot", oddSlots)},
      {"page_4", {"groupBox_ProgramLoadSet", "pushButton_ProgramLoadConfig", "groupBox_22", "groupBox_6",
                  "pushButton_ProgramLoadStart"}},
      {"groupBox_ProgramLoadSet", {"lineEdit_ProgramLoadTime", "lineEdit_ProgramLoadPeriod", "lineEdit_ProgramLoadExtent",
                                   "label_50", "label_29", "label_51", "label_13", "lineEdit_ProgramLoadDuration",
                                   "label_52", "lineEdit_ProgramLoadLowExtent"}},
      {"groupBox_6", boxes("ProgramLoadSlot", oddSlots)},
  };
  for (const auto& o : kOrder) {
    QWidget* parent = f.W(o.parent);
    ASSERT_NE(parent, nullptr) << o.parent;
    EXPECT_EQ(kvtest::ChildWidgetNames(parent), o.children) << o.parent << ": " << kvtest::ChildWidgetNames(parent).join(' ').toStdString();
  }
  // Focus follows creation order: on the pulse group it runs from the
  // high-level time to the period before the slot boxes further up.
  EXPECT_EQ(f.ui.lineEdit_ProgramLoadTime->nextInFocusChain(), f.ui.lineEdit_ProgramLoadPeriod);
}

// ---------------------------------------------------------------------------
// Combo items: the page class sends indexes or compares item texts.

TEST(BatteryWidgetForm, ComboItemsKeepTheirIndexMeaning) {
  // An item's index carries meaning, so items may not be sorted, inserted or made uniform across
  // boxes. The True/False boxes show the trap: index 0 is False in comboBox_balanceuAMonitor but
  // True in the two remote sensing boxes.
  Form f;
  const struct {
    const char* name;
    // A vector, so that rows can differ in length and one may be empty: comboBox_resisFile starts
    // without items.
    std::vector<const char*> items;
  } kCombos[] = {
      {"comboBox_cardType", {"功率板/主动均衡板", "电阻板卡", "继电器板卡", "系统配置", "总压板卡", "可编程负载卡"}},
      {"comboBox_balanceMode", {"Source", "Sink", "主动均衡"}},
      // µA monitoring is off by default, remote sensing on.
      {"comboBox_balanceuAMonitor", {"False", "True"}},
      {"comboBox_vsence_en", {"True", "False"}},
      {"comboBox_BlanceVsence", {"True", "False"}},
      {"comboBox_balanceSinkmode", {"CC Mode", "CR Mode", "CP Mode", "CV Mode"}},
      // mode sent = index + 1: 1 short, 2 open, 3 value, 4 temperature
      {"comboBox_resisMode", {"短路", "开路", "设置阻值", "温度"}},
      {"comboBox_resisFile", {}},
      {"comboBox_relayStatus", {"关", "开"}},
      // kbit/s; sent as text x 1000
      {"comboBox_canBaud", {"5", "10", "25", "50", "100", "125", "250", "500", "800", "1000"}},
      {"comboBox_canEnableDisable", {"Disable", "Enable"}},
  };
  for (const auto& c : kCombos) {
    auto* box = qobject_cast<QComboBox*>(f.W(c.name));
    ASSERT_NE(box, nullptr) << c.name;
    // Both lists are built in full and compared once, so one failure shows the whole content of
    // the box rather than the first item that differs.
    QStringList want;
    for (const char* s : c.items) want << U(s);
    QStringList got;
    for (int i = 0; i < box->count(); ++i) got << box->itemText(i);
    EXPECT_EQ(got, want) << c.name << ": " << got.join('|').toStdString();
    // Qt reports index -1 for a combo box without items. The others start at 0, which makes the
    // first item the default: placing a new item in front changes the default as well as the
    // indexes.
    EXPECT_EQ(box->currentIndex(), c.items.empty() ? -1 : 0) << c.name;
    EXPECT_TRUE(box->isEnabled()) << c.name;
  }
  EXPECT_TRUE(f.ui.comboBox_resisFile->currentText().isEmpty());
}

// ---------------------------------------------------------------------------
// Defaults: texts the page class sends to the rack untouched, and the
// captions it reads back as state.

TEST(BatteryWidgetForm, DefaultTextsAndStates) {
  // The address field is left out of the table and checked by its form alone, so its default may
  // change. The line edits inside the two checkable groups are also absent, as their enabled state
  // follows the group's tick.
  Form f;
  const struct {
    const char* name;
    const char* text;
    bool enabled;
  } kEdits[] = {
      {"lineEdit_port", "8000", true},
      {"lineEdit_balanceOutputVolt", "3000", true},
      {"lineEdit_balanceMaxOutputCurr", "3500", true},
      {"lineEdit_balanceMaxOutputVolt", "5500", true},
      {"lineEdit_balanceVol", "", true},
      {"lineEdit_balanceMaxCurrent", "", true},
      {"lineEdit_balanceSinkMode", "", true},
      {"lineEdit_BlanceTime", "500", true},
      {"lineEdit_SaveTime", "5", true},
      {"lineEdit_ResisValue", "", true},
      {"lineEdit_resisTemp", "", true},
      {"lineEdit_resisImportFileName", "", true},
      {"lineEdit_canIndex", "", true},
      {"lineEdit_lanIP", "", true},
      {"lineEdit_subnetMask", "", true},
      {"lineEdit_gateWay", "", true},
      {"lineEdit_TotalVol", "", true},
      {"lineEdit_TotalVolOVP", "", true},
      {"lineEdit_TotalVolOCP", "", true},
      {"lineEdit_Vol", "0", false},
      {"lineEdit_Cur", "0", false},
      {"lineEdit_VSENVol", "0", false},
      {"lineEdit_TimeInter", "3000", true},
      {"lineEdit_ProgramLoadPeriod", "10", true},
      {"lineEdit_ProgramLoadTime", "3", true},
      {"lineEdit_ProgramLoadLowExtent", "5", true},
      {"lineEdit_ProgramLoadExtent", "120", true},
      {"lineEdit_ProgramLoadDuration", "60", true},
  };
  for (const auto& e : kEdits) {
    auto* edit = qobject_cast<QLineEdit*>(f.W(e.name));
    ASSERT_NE(edit, nullptr) << e.name;
    EXPECT_EQ(edit->text(), U(e.text)) << e.name;
    // isEnabled() also answers false when a parent is disabled. lineEdit_TimeInter lies in the
    // same group as the three disabled readings and is enabled, so it is the readings themselves
    // that are switched off, not their group.
    EXPECT_EQ(edit->isEnabled(), e.enabled) << e.name;
    // Holds for the disabled readings too: being disabled is what keeps the user from typing
    // there, while setText from code still works.
    EXPECT_FALSE(edit->isReadOnly()) << e.name;
  }
  // The rack address default is a dotted IPv4 address.
  const QStringList octets = f.ui.lineEdit_serverIp->text().split('.');
  // split keeps empty parts, so "1..2.3" also yields four of them and passes here; the loop below
  // then rejects the empty one.
  ASSERT_EQ(octets.size(), 4) << f.ui.lineEdit_serverIp->text().toStdString();
  for (const QString& o : octets) {
    bool ok = false;
    // toInt clears ok for an empty or non-numeric part and returns 0, which would pass the range
    // check, so ok has to be tested along with the value.
    const int v = o.toInt(&ok);
    EXPECT_TRUE(ok && v >= 0 && v <= 255) << f.ui.lineEdit_serverIp->text().toStdString();
  }

  // Captions are matched exactly, including the run of spaces in label_8 and the full-width colon
  // in label_6.
  const struct {
    const char* name;
    const char* text;
  } kCaptions[] = {
      {"pushButton_RecordData", "开始记录"},
      {"pushButton_ProgramLoadStart", "启动"},
      {"label_balanSinkMode", "电流设置(0-200mA):"},
      {"label_lanMAC", "MAC:"},
      {"label_qtVersion", "软件版本"},
      {"label_keyBoardSoftWareVersion", "主板版本"},
      {"label_systemVersion", "系统版本"},
      {"label_6", "阻值(Ω)："},
      {"label_8", "文件    : "},
      {"label_42", "总压OCP设置(mA):"},
      {"label_45", "电流(uA):"},
      {"pushButton_exitWarning", "退出警告"},
      {"pushButton_systemBack", "返回"},
  };
  for (const auto& c : kCaptions) {
    QWidget* w = f.W(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    // Labels and buttons share no base class with a text() method, so the text is read as a Qt
    // property. A widget without that property gives an empty string, which matches none of the
    // captions in the table.
    EXPECT_EQ(w->property("text").toString(), U(c.text)) << c.name;
  }

  // Only the first load channel starts checked.
  for (QCheckBox* box : f.root.findChildren<QCheckBox*>())
    EXPECT_EQ(box->isChecked(), box == f.ui.checkBox_ProgramLoadChannel1) << box->objectName().toStdString();
  // QString compares null and empty as equal, so a title that was never set and one set to "" both
  // pass.
  EXPECT_EQ(f.ui.groupBox_4->title(), QString());
}

// ---------------------------------------------------------------------------

TEST(BatteryWidgetForm, CheckableGroupsDisableTheirChildrenUntilChecked) {
  // A checkable QGroupBox enables and disables its children along with its own tick, while the
  // group itself stays enabled so that it can be ticked again.
  Form f;
  const struct {
    const char* group;
    std::vector<const char*> children;
  } kGroups[] = {
      {"groupBox_simulation", {"lineEdit_simulationFile", "pushButton_select_SimulationFile", "pushButton_import_simulationFile"}},
      {"groupBox_dynamicCC", {"lineEdit_balanceSinkCC", "pushButton_balanceSinkCCFile", "pushButton_balanceSinkCCStop"}},
  };
  for (const auto& g : kGroups) {
    auto* group = qobject_cast<QGroupBox*>(f.W(g.group));
    ASSERT_NE(group, nullptr) << g.group;
    EXPECT_TRUE(group->isCheckable()) << g.group;
    EXPECT_FALSE(group->isChecked()) << g.group;
    EXPECT_TRUE(group->isEnabled()) << g.group;
    // The first round changes nothing, as the group starts unchecked, and so tests the initial
    // state. The next two cover switching on and switching back off.
    for (bool checked : {false, true, false}) {
      group->setChecked(checked);
      for (const char* child : g.children) {
        QWidget* w = f.W(child);
        ASSERT_NE(w, nullptr) << child;
        EXPECT_EQ(w->parentWidget(), group) << child;
        // A child is enabled only if its ancestors are too. For groupBox_dynamicCC, the checked
        // round therefore also shows that groupBox_balanSinkMode around it is enabled.
        EXPECT_EQ(w->isEnabled(), checked) << g.group << (checked ? " checked: " : " unchecked: ") << child;
      }
    }
  }
}

// Every text goes through the translation lookup in the form's own context.
class MarkingTranslator : public QTranslator {
 public:
  // Mutable because translate, which fills it, is const in QTranslator. A set is enough: what
  // matters is which contexts occur, not how often.
  mutable std::set<std::string> contexts;
  // The base class counts a translator with no loaded data as empty, and installTranslator reports
  // failure for an empty one. This translator makes up its answers and never loads any data.
  bool isEmpty() const override { return false; }
  // Puts brackets around the source text, so a text that went through the lookup can be told from
  // one set directly: "连接" comes back as "[连接]".
  QString translate(const char* context, const char* source, const char*, int) const override {
    // A std::string may not be built from a null pointer, so a missing context is recorded as an
    // empty one.
    contexts.insert(context ? context : "");
    return QStringLiteral("[") + QString::fromUtf8(source) + QStringLiteral("]");
  }
};

TEST(BatteryWidgetForm, TextsAreTranslatedInTheFormContext) {
  MarkingTranslator tr;
  // Installed before the form is built, because the texts are looked up while setupUi runs.
  QCoreApplication::installTranslator(&tr);
  {
    Form f;
    EXPECT_EQ(f.ui.pushButton_connect->text(), U("[连接]"));
    EXPECT_EQ(f.ui.comboBox_resisMode->itemText(3), U("[温度]"));
    // Default values are translatable like captions, so a translation of the form must leave such
    // numbers as they are or it changes what the field starts with.
    EXPECT_EQ(f.ui.lineEdit_port->text(), U("[8000]"));
    EXPECT_EQ(f.ui.groupBox_simulation->title(), U("[启用电池模拟]"));
    EXPECT_EQ(f.ui.tableWidget->item(7, 0)->text(), U("[8]"));
    // Empty texts are set empty, not looked up.
    EXPECT_EQ(f.ui.label_type1->text(), QString());
    // A lookup would have turned the empty title into "[]".
    EXPECT_EQ(f.ui.groupBox_15->title(), QString());
  }
  // The translator serves the whole application and would bracket the texts of any form built
  // while it is installed. The inner block has ended by now, so the form is gone before its
  // translator is taken away.
  QCoreApplication::removeTranslator(&tr);
  // Qt's own classes look up their texts too; the form uses one context.
  std::set<std::string> ours;
  // Contexts are class names as a rule, and those of Qt's own classes begin with Q, so they are
  // dropped here. An empty context is kept and makes the comparison below fail.
  for (const std::string& c : tr.contexts)
    if (c.empty() || c[0] != 'Q') ours.insert(c);
  // Equality with a set of one also fails when nothing was looked up at all, not just when a
  // second context turns up.
  EXPECT_EQ(ours, (std::set<std::string>{"BatteryWidget"}));
}

}  // namespace
