// The rack view after connecting: a slot widget and a label per slot by card
// type, the slot check boxes, the system page and card table, and the card
// status the rack reports read back into the widgets.
#include <QLabel>
#include <QTableWidget>

#include <cstring>
#include <vector>

#include "widgets/PowerWidget.h"
#include "widgets/ProgramLoadWidget.h"
#include "widgets/RelayWidget.h"
#include "widgets/ResistanceWidget.h"
#include "widgets/SubWidget.h"
#include "ravomatic_fixture.h"

#pragma push_macro("slots")
#undef slots
#include "devicelib/src/frame.h"
#pragma pop_macro("slots")

namespace {

using namespace ravotest;

// One slot's record for VersionReply. The slot byte counts from 0, so 7 is the slot a person calls
// 8, and text may be longer than its 32-byte field.
struct Entry {
  std::uint8_t slot, type;
  std::uint8_t version[3];
  const char* text;
};

// A version reply (465 bytes) with these slot entries, in this order.
rackemu::Handler VersionReply(std::vector<Entry> entries, const char* systemVersion = "SYS") {
  // The handler runs after this function has returned, so it holds its own copy of the entries.
  // The text pointers inside them are copied as pointers only; string literals outlive the
  // handler, a temporary buffer would not.
  return [entries, systemVersion](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    kv::FrameBuilder b(req.Command());
    // An entry takes 1 + 1 + 3 + 9 + 32 = 46 bytes. Eight of them make 368, the tail below adds 27
    // + 65 = 92, and the frame's own 5 bytes bring the reply to 465. Nothing here pads a shorter
    // list, so pass exactly eight entries to keep that size.
    for (const Entry& e : entries) {
      char text[32] = {};
      // strncpy fills a short text up with zeros and puts no NUL after one of 32 characters or
      // more. That is wanted here: the whole field is appended by length, so a full field reaches
      // the page unterminated.
      std::strncpy(text, e.text, sizeof text);
      b.U8(e.slot).U8(e.type).Append(e.version, 3).Zeros(9).Append(text, 32);
    }
    b.Zeros(27);  // network settings
    char version[11] = {};
    std::strncpy(version, systemVersion, sizeof version);
    b.Zeros(11).Append(version, 11).Zeros(11).Zeros(32);
    out.push_back(b.Finish());
  };
}

// Lookups by slot for the tests below. They are public because the free function ExpectSlots calls
// them from outside the class. ClassAt takes an index from 0, while Label and Box take the slot
// number from 1 that the form's object names carry.
class ViewTest : public PageTest {
 public:
  // Reads the run-time class from the meta object, so the slot's widget need not be cast first. No
  // widget gives a null string, which compares equal to the "" in the expectation tables.
  QString ClassAt(int index) {
    QWidget* w = SlotWidget(index);
    return w ? QString::fromLatin1(w->metaObject()->className()) : QString();
  }
  QString Label(int slot) { return W<QLabel>(QString("label_type%1").arg(slot).toLatin1())->text(); }
  // Builds the object name from its parts: "balance" and 1 give checkBox_balanceSlot1.
  QCheckBox* Box(const char* family, int slot) {
    return W<QCheckBox>(QString("checkBox_%1Slot%2").arg(family).arg(slot).toLatin1());
  }
  QString Cell(int row, int column) {
    QTableWidgetItem* item = W<QTableWidget>("tableWidget")->item(row, column);
    return item ? item->text() : QString("<none>");
  }
  // Where the widget of slot index i stands in the rack view's grid.
  int ColumnOf(QWidget* w) {
    // indexOf gives -1 for a widget the grid does not hold, and getItemPosition then leaves its
    // outputs alone. Row stays -1, so such a widget yields -1 just like one standing outside row
    // 1.
    auto* grid = qobject_cast<QGridLayout*>(W<QWidget>("stackedWidget_informationPage")->layout());
    int row = -1, column = -1, rs = 0, cs = 0;
    grid->getItemPosition(grid->indexOf(w), &row, &column, &rs, &cs);
    return row == 1 ? column : -1;
  }
};

// What one slot should show. A table of eight of these, in slot order, describes the whole rack.
struct SlotExpect {
  const char* widgetClass;  // "" = no widget
  const char* label;
  bool balance, resistance, relay, totalVoltage;  // slot boxes usable
};

// Taking the array by reference with its size makes the compiler reject a table that does not have
// eight rows.
void ExpectSlots(ViewTest& t, const SlotExpect (&expect)[8]) {
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(testing::Message() << "slot " << i + 1);
    const SlotExpect& e = expect[i];
    EXPECT_EQ(t.ClassAt(i), e.widgetClass);
    // Slots without a widget skip the place and width checks; the class comparison above has
    // already reported a widget that is missing or unexpected.
    if (QWidget* w = t.SlotWidget(i)) {
      EXPECT_EQ(t.ColumnOf(w), i);
      EXPECT_LE(w->maximumWidth(), 150);
    }
    EXPECT_EQ(t.Label(i + 1), QString::fromUtf8(e.label));
    EXPECT_EQ(t.Box("balance", i + 1)->isEnabled(), e.balance);
    EXPECT_EQ(t.Box("resis", i + 1)->isEnabled(), e.resistance);
    EXPECT_EQ(t.Box("resis", i + 1)->isCheckable(), e.resistance);
    EXPECT_EQ(t.Box("relay", i + 1)->isEnabled(), e.relay);
    EXPECT_EQ(t.Box("relay", i + 1)->isCheckable(), e.relay);
    EXPECT_EQ(t.Box("TotalVol", i + 1)->isEnabled(), e.totalVoltage);
  }
}

TEST_F(ViewTest, CardCodesChooseWidgetsLabelsAndCheckBoxes) {
  ConnectTo({kPower, kBalance, kResistance, kRelay, kDigital, kAnalog, kTotalVoltage, kLoad});
  const SlotExpect first[8] = {
      {"PowerWidget", "功率卡", true, false, false, false},
      {"PowerWidget", "主动均衡卡", true, false, false, false},
      {"ResistanceWidget", "电阻卡", false, true, false, false},
      {"RelayWidget", "继电器卡", false, false, true, false},
      {"DigitalIOWidget", "数字量卡", false, false, false, false},
      {"DigitalIOWidget", "模拟量卡", false, false, false, false},
      {"DigitalIOWidget", "总压板卡", false, false, false, true},
      {"ProgramLoadWidget", "负载卡", false, false, false, false},
  };
  ExpectSlots(*this, first);
  // Object names are checked apart from class names because they need not match: the RelayWidget
  // is named "Relay".
  EXPECT_EQ(SlotWidget(2)->objectName(), "ResistanceWidget");
  EXPECT_EQ(SlotWidget(3)->objectName(), "Relay");

  // Another rack on the same page: a slot whose code has no widget keeps the
  // old label and has none; a power card after empty slots starts at 1.
  // A box ticked while disconnected (disconnecting unticks them all) goes
  // when its slot holds no power card on the next rack.
  Click("pushButton_disconnect");
  Tick("checkBox_balanceSlot1");
  // The box has to be enabled while disconnected, otherwise the tick above would not take and the
  // unticked box after the next connect would prove nothing.
  ASSERT_TRUE(Box("balance", 1)->isEnabled());
  // Code 2 stands at index 3, where the first rack had its relay card; that is why the second
  // table expects the relay label there with no widget.
  StartRack({kNone, kUnknown, kCharge, 2, kPower, kNone, kLoad, kPower});
  Connect();
  const SlotExpect second[8] = {
      {"NoneWidget", "无板卡", false, false, false, false},
      {"NoneWidget", "未识别", false, false, false, false},
      {"DigitalIOWidget", "充放电信号卡", false, false, false, false},
      {"", "继电器卡", false, false, false, false},
      {"PowerWidget", "功率卡", true, false, false, false},
      {"NoneWidget", "无板卡", false, false, false, false},
      {"ProgramLoadWidget", "负载卡", false, false, false, false},
      {"PowerWidget", "功率卡", true, false, false, false},
  };
  ExpectSlots(*this, second);
  EXPECT_FALSE(Box("balance", 1)->isChecked());
  // A power card takes two channel numbers. The one at index 4 shows 1 and 2, so the one at index
  // 7 starts at 3. The load card between them shows 3 as well and does not push the power
  // numbering on.
  EXPECT_EQ(SlotWidget(4)->findChild<QLabel*>("label_channel1")->text(), "1");
  EXPECT_EQ(SlotWidget(4)->findChild<QLabel*>("label_channel2")->text(), "2");
  EXPECT_EQ(SlotWidget(6)->findChild<QLabel*>("label_channel")->text(), "3");
  EXPECT_EQ(SlotWidget(7)->findChild<QLabel*>("label_channel1")->text(), "3");
  // The old widgets are gone once the event loop ran.
  EXPECT_TRUE(kvtest::WaitFor([&] {
    return page->findChildren<RelayWidget*>().isEmpty() && page->findChildren<ResistanceWidget*>().isEmpty();
  }));
}

TEST_F(ViewTest, EntriesArePlacedByTheirSlotByteAndOnlyEightSlotsExist) {
  StartRack({});
  // The handler must be in place before Connect, whose version read it answers. The entries are
  // out of order, slot byte 2 comes twice so the later one must win, and 8 and 200 lie past the
  // last valid index, 7.
  rack->SetHandler(0x08, VersionReply({
                             {7, kPower, {1, 2, 3}, "last"},
                             {2, kRelay, {0, 0, 0}, "first relay"},
                             {2, kResistance, {4, 0, 1}, "replaces the relay"},
                             {8, kPower, {9, 9, 9}, "slot 9"},
                             {200, kRelay, {9, 9, 9}, "slot 201"},
                             {0, kLoad, {0, 0, 0}, ""},
                             {5, 2, {1, 0, 3}, "code 2"},
                             {3, kNone, {0, 0, 0}, "0123456789012345678901234567890123"},
                         }));
  Connect();
  const SlotExpect expect[8] = {
      {"ProgramLoadWidget", "负载卡", false, false, false, false},
      {"", "", false, false, false, false},  // named by no entry
      {"ResistanceWidget", "电阻卡", false, true, false, false},
      {"NoneWidget", "无板卡", false, false, false, false},
      {"", "", false, false, false, false},
      {"", "", false, false, false, false},  // code 2: no widget
      {"", "", false, false, false, false},
      {"PowerWidget", "功率卡", true, false, false, false},
  };
  ExpectSlots(*this, expect);
  EXPECT_TRUE(kvtest::WaitFor([&] { return page->findChildren<RelayWidget*>().isEmpty(); }));
  // One power widget, for slot byte 7: the power entry with slot byte 8 must not have left a
  // widget anywhere on the page.
  EXPECT_EQ(page->findChildren<PowerWidget*>().size(), 1);

  // Expected table cells for one slot; row is the slot byte, and the strings are columns 1 to 4.
  struct Row {
    int row;
    const char* english;
    const char* chinese;
    const char* version;
    const char* text;
  };
  const Row rows[] = {
      {7, "Power", "电源板板卡", "1.2.3", "last"},
      {2, "Resistance", "电阻板卡", "4.0.1", "replaces the relay"},
      {0, "", "", "", ""},  // code 12 has no names, 0.0.0 no version
      {5, "", "", "1.0.3", "code 2"},
      {3, "None", "", "", "01234567890123456789012345678901"},  // 32 bytes without a NUL
      {1, "<none>", "<none>", "<none>", "<none>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << r.row);
    // The slot number is there even in row 1, which no entry names and whose other cells hold no
    // item.
    EXPECT_EQ(Cell(r.row, 0), QString::number(r.row + 1));
    EXPECT_EQ(Cell(r.row, 1), QString::fromUtf8(r.english));
    EXPECT_EQ(Cell(r.row, 2), QString::fromUtf8(r.chinese));
    EXPECT_EQ(Cell(r.row, 3), QString::fromUtf8(r.version));
    EXPECT_EQ(Cell(r.row, 4), QString::fromUtf8(r.text));
  }
  // The entries for slot bytes 8 and 200 must not add rows.
  EXPECT_EQ(W<QTableWidget>("tableWidget")->rowCount(), 8);
  // Four letters and seven zero bytes are shown as they are.
  EXPECT_EQ(W<QLabel>("label_systemVersion")->text(),
            QStringLiteral("系统版本：") + QString::fromLatin1("SYS\0\0\0\0\0\0\0\0", 11));
}

TEST_F(ViewTest, AFailedVersionReadKeepsTheOldRackView) {
  ConnectTo({kPower, kRelay});
  // Keeps the widget's address. A rebuilt power widget would have the same class and label, so
  // comparing the pointer is what shows the old one was left in place.
  QWidget* power = SlotWidget(0);
  rack->faults().Withhold(0x08, true);
  Peer::ReadRackViewAgain(*page);  // pays the library's reply wait once
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(log->lines, QStringList{"超时未读到信息"});
  EXPECT_EQ(SlotWidget(0), power);
  EXPECT_EQ(Label(1), "功率卡");
}

TEST_F(ViewTest, TheSystemPageShowsTheRacksSettings) {
  struct Case {
    std::uint32_t baud;
    std::uint8_t impedance;
    const char* baudShown;
    const char* impedanceShown;
  };
  // 300000 is no item: the selection stays where it was (the form's first).
  for (const Case& c : {Case{250000, 1, "250", "Enable"}, Case{300000, 2, "5", "Disable"}}) {
    SCOPED_TRACE(c.baud);
    rackemu::Options o;
    // 1752286 in decimal. It needs more than 16 bits, so an index cut to two bytes would show as
    // 48350 instead.
    o.system.network.canIndex = 0x1ABCDE;
    // The rack gives the rate in bit/s and the combo box lists thousands: 250000 selects "250".
    o.system.network.canBaudRate = c.baud;
    o.system.network.impedanceMatching = c.impedance;
    // The label prints each byte in hex without a leading zero, so 0x00 becomes "0".
    o.system.network.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    o.system.network.ip = {10, 1, 2, 3};
    o.system.network.subnetMask = {255, 255, 0, 0};
    o.system.network.gateway = {10, 1, 0, 254};
    ConnectTo({kPower}, o);
    EXPECT_EQ(W<QLineEdit>("lineEdit_canIndex")->text(), QString::number(0x1ABCDE));
    EXPECT_EQ(W<QComboBox>("comboBox_canBaud")->currentText(), c.baudShown);
    EXPECT_EQ(W<QComboBox>("comboBox_canEnableDisable")->currentText(), c.impedanceShown);
    EXPECT_EQ(W<QLabel>("label_lanMAC")->text(), "MAC:0:1a:2b:3c:4d:5e");
    EXPECT_EQ(W<QLineEdit>("lineEdit_lanIP")->text(), "10.1.2.3");
    EXPECT_EQ(W<QLineEdit>("lineEdit_subnetMask")->text(), "255.255.0.0");
    EXPECT_EQ(W<QLineEdit>("lineEdit_gateWay")->text(), "10.1.0.254");
    EXPECT_EQ(W<QLabel>("label_keyBoardSoftWareVersion")->text(),
              QStringLiteral("主板版本：") + QString::fromLatin1("MB-1.2.3\0\0\0", 11));
    EXPECT_EQ(Cell(0, 3), "1.0.0");
    EXPECT_EQ(Cell(0, 4), "CARD-0");
    // Ends this case's page and rack here, since the second case expects the form's first item and
    // must not start from the 250 selected by the first. The framework calls TearDown again after
    // the body, so it has to bear being run twice.
    TearDown();
  }
}

TEST_F(ViewTest, PowerCardStatusReachesTheWidgets) {
  StartRack({kPower, kBalance});
  // Set before Connect, so the status read made on connecting brings these values. The values are
  // spread over different indexes of the array, so a reading taken from the wrong place shows up
  // in the checks below.
  rack->model().With([](rackemu::RackModel& m) {
    rackemu::PowerChannel& source = PowerChannelOf(m, 0, 0);
    source.mode = 1;
    source.values[1] = 3700;
    source.values[5] = 5000;
    source.values[6] = 2500;
    source.enabled = true;
    source.on = true;
    rackemu::PowerChannel& cc = PowerChannelOf(m, 0, 1);
    cc.mode = 2;
    // Shown in mA, this becomes 1500.5, so the fraction must survive the conversion.
    cc.values[2] = 15005;  // 0.1 mA
    rackemu::PowerChannel& balance = PowerChannelOf(m, 1, 0);
    balance.mode = 6;
    balance.values[9] = 3600;
    balance.enabled = true;
    return 0;
  });
  Connect();
  auto* slot1 = qobject_cast<PowerWidget*>(SlotWidget(0));
  auto* slot2 = qobject_cast<PowerWidget*>(SlotWidget(1));
  ASSERT_TRUE(slot1 && slot2);
  // ChannelConfig counts channels from 1 and PowerChannelOf from 0: channel index 0 on the rack is
  // ChannelConfig(1).
  const PowerCardConfig a = slot1->ChannelConfig(1), b = slot1->ChannelConfig(2), c = slot2->ChannelConfig(1);
  EXPECT_EQ(a.mode, 1u);
  EXPECT_EQ(a.sourceVoltage, 3700);
  EXPECT_EQ(a.sourceVoltageLimit, 5000);
  EXPECT_EQ(a.sourceCurrentLimit, 2500);
  EXPECT_EQ(a.enabled, 1);
  EXPECT_EQ(a.offFlag, 0u);  // on/off byte 1: shown "ON"
  EXPECT_TRUE(slot1->IsOn(1));
  EXPECT_EQ(b.mode, 2u);
  EXPECT_DOUBLE_EQ(b.ccCurrent, 1500.5);
  EXPECT_EQ(b.offFlag, 1u);
  EXPECT_EQ(c.mode, 6u);
  EXPECT_EQ(c.blVoltage, 3600);
  EXPECT_EQ(slot2->ChannelConfig(2).mode, 0u);

  // A channel the rack reports as not configured keeps what it shows.
  rack->model().With([](rackemu::RackModel& m) { return PowerChannelOf(m, 0, 0).mode = 0; });
  // The read finishes later, so WaitIdle has to come before the checks; without it they would see
  // the old values and pass for the wrong reason.
  page->Slot_UpgradeCardInformation();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(slot1->ChannelConfig(1).mode, 1u);
  EXPECT_EQ(slot1->ChannelConfig(1).sourceVoltage, 3700);
}

TEST_F(ViewTest, PowerItemsOutsideTheCardsAreSkipped) {
  ConnectTo({kPower, kNone, kNone, kNone, kNone, kNone, kNone, kPower});
  auto* w = qobject_cast<PowerWidget*>(SlotWidget(0));
  auto* last = qobject_cast<PowerWidget*>(SlotWidget(7));
  ASSERT_NE(last, nullptr);
  // Slot 9, channel index 2 of the last slot (its state would lie past the
  // 16-byte arrays) and a valid item after them; the count says 3.
  rack->SetHandler(0x22, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    kv::FrameBuilder b(req.Command());
    b.U8(3);
    // An item is 25 bytes: slot, channel, mode and 22 more. The skipped items must still be
    // stepped over in full, or the third would be read from the wrong offset. Its 4100 lies at
    // byte 3 + 18 = 21 of the item.
    b.U8(8).U8(0).U8(1).Zeros(22);
    b.U8(7).U8(2).U8(1).Zeros(22);
    b.U8(0).U8(1).U8(5).Zeros(18).U16(4100).U16(0);
    out.push_back(b.Finish());
  });
  page->Slot_UpgradeCardInformation();
  ASSERT_TRUE(WaitIdle());
  // The reply has no item for this channel, so it keeps mode 0; the valid item must change channel
  // 2 alone.
  EXPECT_EQ(w->ChannelConfig(1).mode, 0u);
  EXPECT_EQ(w->ChannelConfig(2).mode, 5u);
  EXPECT_EQ(w->ChannelConfig(2).cvVoltage, 4100);
  EXPECT_EQ(last->ChannelConfig(1).mode, 0u);
  EXPECT_EQ(last->ChannelConfig(2).mode, 0u);
  // Items out of range are dropped without a message to the user.
  EXPECT_TRUE(log->lines.isEmpty()) << log->Joined().toStdString();
}

TEST_F(ViewTest, ResistanceAndRelayStatusReachTheirWidgets) {
  StartRack({kRelay, kResistance, kPower, kRelay});
  rack->model().With([](rackemu::RackModel& m) {
    // Modes 1 and 2 show fixed words, 3 shows the value in ohms and 4 in degrees. The negative
    // value in mode 4 checks that the sign is kept.
    auto& r = ResistanceCardOf(m, 1);
    r[0].mode = 1;
    r[1].mode = 2;
    r[2].mode = 3;
    r[2].value = 4700;
    r[3].mode = 4;
    r[3].value = -25;
    r[4].mode = 9;  // unknown: the row keeps its text
    // Relay bytes count from 0 and the labels from 1, so bytes 0 and 31 light label_1 and
    // label_32. The two relay cards get different patterns, so a state shown in the wrong slot
    // would be noticed.
    RelayCardOf(m, 0)[0] = 1;
    RelayCardOf(m, 0)[31] = 1;
    RelayCardOf(m, 3)[4] = 1;
    m.resistance.tables = {{"pt100.csv", {}}, {"ntc-10k-beta3950.csv", {}}};
    return 0;
  });
  Connect();
  // rows[i] is taken as channel i, which relies on the rows being created in channel order. The
  // pointers are used again after the second read, so a status update must fill these rows and not
  // replace them.
  QList<SubWidget*> rows = SlotWidget(1)->findChildren<SubWidget*>();
  ASSERT_EQ(rows.size(), 8);
  const auto value = [&](int i) { return rows[i]->findChild<QLineEdit*>("lineEdit_value")->text(); };
  EXPECT_EQ(value(0), "短路");
  EXPECT_EQ(value(1), "开路");
  EXPECT_EQ(value(2), "4700Ω");
  EXPECT_EQ(value(3), "-25℃");
  // The unknown mode was already reported on connecting. The text itself is not fixed here, just
  // that another read leaves it as it is.
  const QString before = value(4);
  page->Slot_UpgradeCardInformation();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(value(4), before);

  const auto relayOn = [&](int index, int relay) {
    QLabel* l = SlotWidget(index)->findChild<QLabel*>(QString("label_%1").arg(relay));
    // The relay's state is visible only as the label's background colour, green for on.
    return l->palette().color(QPalette::Window) == QColor(Qt::green);
  };
  EXPECT_TRUE(relayOn(0, 1));
  EXPECT_TRUE(relayOn(0, 32));
  EXPECT_FALSE(relayOn(0, 2));
  EXPECT_TRUE(relayOn(3, 5));
  EXPECT_FALSE(relayOn(3, 1));

  auto* files = W<QComboBox>("comboBox_resisFile");
  ASSERT_EQ(files->count(), 2);
  EXPECT_EQ(files->itemText(0), "pt100.csv");
  EXPECT_EQ(files->itemText(1), "ntc-10k-beta3950.csv");  // 20 bytes, no NUL
}

TEST_F(ViewTest, StatesOfSlotsBeyondTheRackAreSkipped) {
  ConnectTo({kResistance, kRelay});
  // A resistance state and a relay state for slot 10 before the real ones.
  rack->SetHandler(0x25, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    kv::FrameBuilder b(req.Command());
    b.U8(2);
    // Both states carry the same channels and differ in the slot byte alone. A state is 2 + 8 * 26
    // = 210 bytes, and the first must be stepped over whole for the second to be read. Channel
    // index 7 holds 100 + 7, the 107Ω checked below.
    for (std::uint8_t slot : {9, 0}) {
      b.U8(slot).U8(1);
      for (int c = 0; c < 8; ++c) b.U8(static_cast<std::uint8_t>(c)).U8(3).U32(100 + c).Zeros(20);
    }
    out.push_back(b.Finish());
  });
  rack->SetHandler(0x26, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    kv::FrameBuilder b(req.Command());
    b.U8(2);
    // A relay state is the slot byte and 32 relay bytes. The one for slot index 9 has all relays
    // on; the next, for index 1, has just its first relay on.
    b.U8(9);
    for (int k = 0; k < 32; ++k) b.U8(1);
    b.U8(1).U8(1).Zeros(31);
    out.push_back(b.Finish());
  });
  page->Slot_UpgradeCardInformation();
  ASSERT_TRUE(WaitIdle());
  QList<SubWidget*> rows = SlotWidget(0)->findChildren<SubWidget*>();
  EXPECT_EQ(rows.value(7)->findChild<QLineEdit*>("lineEdit_value")->text(), "107Ω");
  QLabel* relay1 = SlotWidget(1)->findChild<QLabel*>("label_1");
  EXPECT_EQ(relay1->palette().color(QPalette::Window), QColor(Qt::green));
  EXPECT_TRUE(log->lines.isEmpty()) << log->Joined().toStdString();
}

}  // namespace
