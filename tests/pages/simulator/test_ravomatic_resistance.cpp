// The resistance page: channel settings sent to the chosen slots, the
// table-file upload and its refusals, the select-all boxes and the mode
// groups, as a person drives them against the rack emulator.
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>

#include <cstring>
#include <string>
#include <vector>

#include "widgets/SubWidget.h"
#include "ravomatic_fixture.h"

#pragma push_macro("slots")
#undef slots
#include "devicelib/src/frame.h"
#pragma pop_macro("slots")

namespace {

using namespace ravotest;

constexpr std::uint8_t kSet = 0x12, kNames = 0x40, kImport = 0x41;

struct Item {
  int channel, mode, value;
  std::string text;
  bool operator==(const Item& o) const {
    return channel == o.channel && mode == o.mode && value == o.value && text == o.text;
  }
};
void PrintTo(const Item& i, std::ostream* os) {
  *os << "{ch " << i.channel << ", mode " << i.mode << ", " << i.value << ", \"" << i.text << "\"}";
}

// One channel-settings request: the slot index and its items.
struct SetRequest {
  int slot;
  std::vector<Item> items;
  bool operator==(const SetRequest& o) const { return slot == o.slot && items == o.items; }
};
void PrintTo(const SetRequest& r, std::ostream* os) {
  *os << "slot " << r.slot << ": ";
  for (const Item& i : r.items) PrintTo(i, os);
}

std::vector<SetRequest> Decode(const std::vector<rackemu::Bytes>& payloads) {
  std::vector<SetRequest> out;
  for (const rackemu::Bytes& p : payloads) {
    SetRequest r{p.at(0), {}};
    const int count = p.at(1);
    EXPECT_EQ(p.size(), 2u + 26u * size_t(count));
    for (int i = 0; i < count && p.size() >= 2u + 26u * size_t(i + 1); ++i) {
      const std::uint8_t* it = p.data() + 2 + 26 * i;
      const char* text = reinterpret_cast<const char*>(it + 6);
      r.items.push_back({it[0], it[1], static_cast<std::int32_t>(kv::ReadU32(it + 2)),
                         std::string(text, strnlen(text, 20))});
    }
    out.push_back(r);
  }
  return out;
}

class ResistanceTest : public PageTest {
 public:
  QString RowText(int slotIndex, int channel) {
    const QList<SubWidget*> rows = SlotWidget(slotIndex)->findChildren<SubWidget*>();
    return rows.value(channel - 1) ? rows[channel - 1]->findChild<QLineEdit*>("lineEdit_value")->text() : "<none>";
  }
  // Writes a file into the test folder; returns its path.
  QString WriteFile(const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }
  std::vector<rackemu::ResistanceTable> Tables() {
    return rack->model().With([](rackemu::RackModel& m) { return m.resistance.tables; });
  }
  // The uploads run on: the button comes back when they end, the table
  // names are read again after that.
  void Import() {
    Click("pushButton_importFile");
    ASSERT_TRUE(kvtest::WaitFor([&] { return W<QPushButton>("pushButton_importFile")->isEnabled(); }, 10000));
    ASSERT_TRUE(WaitIdle());
  }
};

TEST_F(ResistanceTest, SettingsGoToEveryChosenSlotAndChannel) {
  const std::string table = "温度表.csv";  // 13 bytes in UTF-8
  struct Row {
    const char* what;
    std::vector<int> slotNumbers, channels;
    int mode;
    const char* value;  // the resistance or the temperature field
    std::vector<SetRequest> sent;
    const char* shown;  // slot 2's channel 1 afterwards
  };
  const Row rows[] = {
      {"value",
       {2, 5},
       {1, 3},
       2,
       "4700",
       {{1, {{0, 3, 4700, ""}, {2, 3, 4700, ""}}}, {4, {{0, 3, 4700, ""}, {2, 3, 4700, ""}}}},
       "4700Ω"},
      {"temperature", {2}, {1, 8}, 3, "25", {{1, {{0, 4, 25, table}, {7, 4, 25, table}}}}, "25℃"},
      {"short circuit, empty field", {2}, {1}, 0, "", {{1, {{0, 1, 0, ""}}}}, "短路"},
      {"open circuit", {5}, {2}, 1, "120", {{4, {{1, 2, 120, ""}}}}, "<kept>"},
  };
  StartRack({kNone, kResistance, kNone, kNone, kResistance});
  rack->model().With([&](rackemu::RackModel& m) { return m.resistance.tables = {{table, {}}}; });
  Connect();
  // The table's name as the rack lists it, in UTF-8.
  ASSERT_EQ(W<QComboBox>("comboBox_resisFile")->currentText(), QString::fromStdString(table));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    rack->ClearReceived();
    log->lines.clear();
    const QString before = RowText(1, 1);
    for (QCheckBox* b : page->findChildren<QCheckBox*>()) b->setChecked(false);
    for (int s : r.slotNumbers) Tick(QString("checkBox_resisSlot%1").arg(s).toLatin1());
    for (int c : r.channels) Tick(QString("checkBox_resisChannel%1").arg(c).toLatin1());
    Choose("comboBox_resisMode", r.mode);
    SetText("lineEdit_ResisValue", r.mode == 3 ? "999" : r.value);
    SetText("lineEdit_resisTemp", r.mode == 3 ? r.value : "99");
    Click("pushButton_resisConfig");
    EXPECT_EQ(Decode(Payloads(kSet)), r.sent);
    EXPECT_EQ(log->lines, QStringList{"发送电阻卡配置命令"});
    // The card status is read back into the rack view.
    EXPECT_EQ(RowText(1, 1), std::string(r.shown) == "<kept>" ? before : QString(r.shown));
  }
}

TEST_F(ResistanceTest, NothingIsSentWithoutASlotAChannelOrAFittingTableName) {
  StartRack({kResistance});
  // The rack lists 20 bytes of this name, cut inside its last character:
  // what the page shows of it does not fit the field again.
  rack->model().With([](rackemu::RackModel& m) { return m.resistance.tables = {{"abcdefghijklmnopqr电", {}}}; });
  Connect();
  struct Row {
    const char* what;
    bool slot, channel;
    int mode;
    QStringList logged;  // the starts of the lines
  };
  const Row rows[] = {
      {"no slot", false, true, 2, {"请检查所有设置", "未选择插槽"}},
      {"no channel", true, false, 2, {"请检查所有设置", "未选择通道"}},
      {"table name cut by the rack", true, true, 3, {"温度-电阻对照表文件名超过20字节：abcdefghijklmnopqr"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    log->lines.clear();
    Tick("checkBox_resisSlot1", r.slot);
    Tick("checkBox_resisChannel1", r.channel);
    Choose("comboBox_resisMode", r.mode);
    SetText("lineEdit_ResisValue", "1000");
    Click("pushButton_resisConfig");
    // The shown name ends in what the decoder made of the cut character.
    ASSERT_EQ(log->lines.size(), r.logged.size()) << log->Joined().toStdString();
    for (int i = 0; i < r.logged.size(); ++i)
      EXPECT_TRUE(log->lines[i].startsWith(r.logged[i])) << log->Joined().toStdString();
    EXPECT_TRUE(W<QPushButton>("pushButton_resisConfig")->isEnabled());
  }
  EXPECT_TRUE(rack->ReceivedCommand(kSet).empty());
}

// 设置阻值 and 温度 send what the field shows: a field that is empty or
// outside its range is refused, naming the field and why, and nothing goes
// out (an empty 阻值 went out as 0 Ω).
TEST_F(ResistanceTest, AnEmptyOrOutOfRangeValueIsRefusedInItsMode) {
  ConnectTo({kResistance});
  struct Row {
    int mode;
    const char* field;
    const char* text;
    const char* why;
  };
  const Row rows[] = {
      {2, "lineEdit_ResisValue", "", "阻值(Ω)为空"},
      {2, "lineEdit_ResisValue", "99", "阻值(Ω)须在100到9999999之间"},
      {2, "lineEdit_ResisValue", "10000000", "阻值(Ω)须在100到9999999之间"},
      {2, "lineEdit_ResisValue", "4k7", "阻值(Ω)不是整数"},
      {3, "lineEdit_resisTemp", "", "温度为空"},
      {3, "lineEdit_resisTemp", "126", "温度须在-80到125之间"},
  };
  Tick("checkBox_resisSlot1");
  Tick("checkBox_resisChannel1");
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.field << " = \"" << r.text << '"');
    log->lines.clear();
    Choose("comboBox_resisMode", r.mode);
    SetText("lineEdit_ResisValue", "4700");
    SetText("lineEdit_resisTemp", "25");
    SetText(r.field, r.text);
    Click("pushButton_resisConfig");
    EXPECT_EQ(log->lines, (QStringList{"请检查所有设置", r.why}));
  }
  EXPECT_TRUE(rack->ReceivedCommand(kSet).empty());
  // The edges of the ranges go out.
  for (const auto& [mode, text] : {std::pair<int, const char*>{2, "100"}, {3, "-80"}}) {
    Choose("comboBox_resisMode", mode);
    SetText(mode == 2 ? "lineEdit_ResisValue" : "lineEdit_resisTemp", text);
    Click("pushButton_resisConfig");
  }
  const std::vector<SetRequest> sent = Decode(Payloads(kSet));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].items.at(0).value, 100);
  EXPECT_EQ(sent[1].items.at(0).value, -80);
}

TEST_F(ResistanceTest, ChannelErrorsAndFailedSlotsAreLogged) {
  ConnectTo({kResistance, kResistance});
  // Bits 0-1: 01, bits 2-3: 11, bits 4-5: 10, channel 4 clear.
  rack->SetHandler(kSet, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    out.push_back(kv::FrameBuilder(req.Command()).U8(req.Payload()[0]).U32(0b10'11'01).U32(0).Finish());
  });
  Tick("checkBox_resisSlot1");
  Tick("checkBox_resisSlot2");
  Tick("checkBox_resisChannel1");
  Choose("comboBox_resisMode", 3);
  SetText("lineEdit_resisTemp", "25");  // an empty 温度 is refused
  Click("pushButton_resisConfig");
  const QStringList perSlot = {"第1通道配置失败:找不到温度-电阻对照表文件", "第2通道配置失败:查找不到温度值",
                               "第3通道配置失败:找不到温度-电阻对照表文件"};
  EXPECT_EQ(log->lines, QStringList{"发送电阻卡配置命令"} + perSlot + perSlot);

  // Without a connection each slot fails on its own.
  Click("pushButton_disconnect");
  Tick("checkBox_resisSlot1");
  Tick("checkBox_resisSlot2");
  Tick("checkBox_resisChannel1");
  log->lines.clear();
  Click("pushButton_resisConfig");
  EXPECT_EQ(log->lines, (QStringList{"发送电阻卡配置命令", "电阻卡配置失败", "网络故障", "电阻卡配置失败", "网络故障"}));
}

TEST_F(ResistanceTest, SelectAllTicksOnlyUsableBoxesAndTheModeShowsItsGroup) {
  ConnectTo({kResistance, kResistance, kPower, kResistance});
  W<QCheckBox>("checkBox_resisSlotAll")->click();
  W<QCheckBox>("checkBox_resisChannelAll")->click();
  EXPECT_EQ(page->SelectedResisSlots(), (QList<int>{1, 2, 4}));
  EXPECT_EQ(page->SelectedResisChannels(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  W<QCheckBox>("checkBox_resisSlotAll")->click();
  EXPECT_TRUE(page->SelectedResisSlots().isEmpty());

  struct Row {
    int mode;
    bool value, temperature;
  };
  for (const Row& r : {Row{2, true, false}, Row{3, false, true}, Row{0, false, false}, Row{2, true, false},
                       Row{1, false, false}}) {
    SCOPED_TRACE(r.mode);
    Choose("comboBox_resisMode", r.mode);
    EXPECT_EQ(!W<QGroupBox>("groupBox_resisValue")->isHidden(), r.value);
    EXPECT_EQ(!W<QGroupBox>("groupBox_resisTemp")->isHidden(), r.temperature);
  }
}

TEST_F(ResistanceTest, TablesArriveByteForByteAndTheListIsReread) {
  ConnectTo({kResistance});
  // A BOM, a Chinese header and CRLF line ends: the rack gets them as they are.
  const QByteArray a = "\xEF\xBB\xBF温度,阻值\r\n-40,100000\r\n25,10000\r\n";
  const QByteArray b(1024, '7');  // exactly the packet's room
  chosenFiles = QStringList{WriteFile("a.csv", a), WriteFile("温度表.csv", b)};
  Click("pushButton_selectFile");
  ASSERT_EQ(fileRequests.size(), 1);
  EXPECT_EQ(fileRequests[0].parent, page.get());
  EXPECT_EQ(fileRequests[0].title, "选择配置文件");
  EXPECT_EQ(fileRequests[0].directory, ".");
  EXPECT_EQ(fileRequests[0].filter, "*.csv");
  EXPECT_TRUE(fileRequests[0].several);
  EXPECT_EQ(W<QLineEdit>("lineEdit_resisImportFileName")->text(), "a.csv;温度表.csv;");

  // A cancelled dialog keeps the choice.
  chosenFiles.clear();
  Click("pushButton_selectFile");
  EXPECT_EQ(W<QLineEdit>("lineEdit_resisImportFileName")->text(), "a.csv;温度表.csv;");

  Import();
  EXPECT_EQ(log->lines, (QStringList{"导入文件成功", "导入文件成功"}));
  const std::vector<rackemu::ResistanceTable> tables = Tables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].name, "a.csv");
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(tables[0].content.data()), int(tables[0].content.size())), a);
  EXPECT_EQ(tables[1].name, "温度表.csv");
  EXPECT_EQ(tables[1].content.size(), 1024u);
  auto* files = W<QComboBox>("comboBox_resisFile");
  ASSERT_EQ(files->count(), 2);
  EXPECT_EQ(files->itemText(1), "温度表.csv");

  // Chosen from the list, the name reaches the rack as it was uploaded.
  Tick("checkBox_resisSlot1");
  Tick("checkBox_resisChannel1");
  Choose("comboBox_resisMode", 3);
  files->setCurrentIndex(1);
  SetText("lineEdit_resisTemp", "25");
  rack->ClearReceived();
  Click("pushButton_resisConfig");
  EXPECT_EQ(Decode(Payloads(kSet)), (std::vector<SetRequest>{{0, {{0, 4, 25, "温度表.csv"}}}}));
  EXPECT_EQ(rack->model().With([](rackemu::RackModel& m) { return ResistanceCardOf(m, 0)[0].mode; }), 4);
}

TEST_F(ResistanceTest, AFailedUploadStopsAtItsFile) {
  struct Row {
    const char* what;
    std::function<void(ResistanceTest&)> arrange;  // gets a.csv and b.csv chosen
    QStringList logged;
    std::vector<std::string> sent;  // names the rack received
  };
  const Row rows[] = {
      {"the rack refuses the first",
       [](ResistanceTest& t) {
         t.rack->SetHandler(kImport, [](rackemu::RackModel&, const kv::FrameView& req,
                                        std::vector<rackemu::Bytes>& out) { rackemu::Reply(req, out, {1}); });
       },
       {"文件：a.csv写入失败", "文件名长度超限"},
       {"a.csv"}},
      {"the second cannot be opened", [](ResistanceTest& t) { QFile::remove(t.chosenFiles[1]); },
       {"导入文件成功", "文件：b.csv打开失败"},
       {"a.csv"}},
      {"a name of 21 bytes",
       [](ResistanceTest& t) { t.chosenFiles[0] = t.WriteFile("abcdefghijklmnopq.csv", "1,2"); },
       {"文件：abcdefghijklmnopq.csv文件名超过20字节"},
       {}},
      {"a name of 25 bytes and 11 characters",
       [](ResistanceTest& t) { t.chosenFiles[1] = t.WriteFile("温度电阻对照表.csv", "1,2"); },
       {"导入文件成功", "文件：温度电阻对照表.csv文件名超过20字节"},
       {"a.csv"}},
      {"content of 1025 bytes",
       [](ResistanceTest& t) { t.chosenFiles[0] = t.WriteFile("a.csv", QByteArray(1025, '1')); },
       {"文件：a.csv内容超过1024字节"},
       {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();  // a rack of its own, answering as racks do
    ConnectTo({kResistance});
    chosenFiles = QStringList{WriteFile("a.csv", "25,10000"), WriteFile("b.csv", "30,8000")};
    r.arrange(*this);
    Click("pushButton_selectFile");
    Import();
    EXPECT_EQ(log->lines, r.logged);
    std::vector<std::string> sent;
    for (const rackemu::Bytes& p : Payloads(kImport)) sent.emplace_back(p.begin() + 1, p.begin() + 1 + p.at(0));
    EXPECT_EQ(sent, r.sent);
    // The name list is reread only after a complete upload.
    EXPECT_TRUE(rack->ReceivedCommand(kNames).empty());
  }
}

// Many tables to a slow rack: one round trip each on the import's own
// thread, the window running and the button out of use meanwhile; a page
// closed during an import goes without waiting for the answer in flight.
TEST_F(ResistanceTest, ALongImportLeavesTheWindowRunning) {
  ConnectTo({kResistance});
  rack->faults().delayMs = 200;
  for (int i = 1; i <= 6; ++i) chosenFiles << WriteFile(QString("t%1.csv").arg(i), "25,10000");
  Click("pushButton_selectFile");
  kvtest::WindowProbe window;
  HoldAnswers(kImport, window, 6);
  Click("pushButton_importFile");
  EXPECT_FALSE(W<QPushButton>("pushButton_importFile")->isEnabled());
  ASSERT_TRUE(kvtest::WaitFor([&] { return W<QComboBox>("comboBox_resisFile")->count() == 6; }, 10000))
      << log->Joined().toStdString();
  EXPECT_EQ(window.Held(), 6);
  EXPECT_EQ(window.Frozen(), 0) << "the window waited for the rack's answer";
  EXPECT_EQ(log->lines, QStringList(QVector<QString>(6, "导入文件成功").toList()));
  EXPECT_EQ(Tables().size(), 6u);
  EXPECT_TRUE(W<QPushButton>("pushButton_importFile")->isEnabled());

  rack->faults().delayMs = 4000;
  const size_t sent = Payloads(kImport).size();
  Click("pushButton_importFile");
  ASSERT_TRUE(kvtest::WaitFor([&] { return Payloads(kImport).size() > sent; }));
  QElapsedTimer closing;
  closing.start();
  log.reset();
  page.reset();
  EXPECT_LT(closing.elapsed(), 2000);
  EXPECT_EQ(Payloads(kImport).size(), sent + 1) << "uploads after the page closed";
  EXPECT_TRUE(rack->WaitForClients(0, std::chrono::seconds(5)));
}

}  // namespace
