// Battery simulation from the page: the simulation file's upload in packets
// and its refusals, the switch On sends first, and the real file dialog.
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>

#include "ravomatic_fixture.h"

#pragma push_macro("slots")
#undef slots
#include "devicelib/src/frame.h"
namespace {
rackemu::SimulationChannel& SimulationChannelOf(rackemu::RackModel& m, int slot, int channel) {
  return m.simulation.slots[static_cast<size_t>(slot)][static_cast<size_t>(channel)];
}
}  // namespace
#pragma pop_macro("slots")

namespace {

using namespace ravotest;

// The 0xC1 packets the rack received: index, count and data length each.
struct Packet {
  int index, count, length;
};
std::vector<Packet> Packets(const rackemu::RackEmulator& rack) {
  std::vector<Packet> out;
  for (const rackemu::Bytes& f : rack.ReceivedCommand(0xC1)) {
    const uint8_t* p = f.data() + 4;
    const int n = p[0];
    out.push_back({p[5 + n] | p[6 + n] << 8, p[1 + n] | p[2 + n] << 8, p[3 + n] | p[4 + n] << 8});
  }
  return out;
}

class SimulationTest : public PageTest {
 public:
  // A CRLF file whose content is `size` bytes once its line ends are "\n".
  QString WriteFile(const QString& name, int size) {
    QByteArray content;
    for (int i = 0; content.size() < size; ++i) content += QByteArray::number(i % 10) + ",3700\n";
    content.truncate(size);
    QByteArray raw = content;
    raw.replace("\n", "\r\n");
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(raw);
    return path;
  }
  void Import(const QString& path) {
    W<QGroupBox>("groupBox_simulation")->setChecked(true);  // its buttons work while it is ticked
    SetText("lineEdit_simulationFile", path);
    rack->ClearReceived();
    log->lines.clear();
    Click("pushButton_import_simulationFile");
    // The upload runs on: its button comes back when it ends.
    EXPECT_TRUE(kvtest::WaitFor([&] { return W<QPushButton>("pushButton_import_simulationFile")->isEnabled(); }));
  }
};

TEST_F(SimulationTest, AFileGoesOutInPacketsOf1024Bytes) {
  ConnectTo({kPower});
  struct Row {
    int size;
    std::vector<int> lengths;
  };
  for (const Row& r : {Row{1024, {1024}}, Row{1025, {1024, 1}}, Row{2049, {1024, 1024, 1}}}) {
    const QString path = WriteFile(QStringLiteral("model_%1.csv").arg(r.size), r.size);
    Import(path);
    const std::vector<Packet> sent = Packets(*rack);
    ASSERT_EQ(sent.size(), r.lengths.size()) << r.size;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].index, int(i)) << r.size;
      EXPECT_EQ(sent[i].count, int(r.lengths.size())) << r.size;
      EXPECT_EQ(sent[i].length, r.lengths[i]) << r.size;
    }
    EXPECT_EQ(log->lines, QStringList{QStringLiteral("文件：%1导入成功。").arg(path)}) << r.size;
    // The rack holds the content with "\n" line ends.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray expected = f.readAll().replace("\r\n", "\n");
    rack->model().With([&](rackemu::RackModel& m) {
      const auto& file = m.simulation.files[QStringLiteral("model_%1.csv").arg(r.size).toStdString()];
      EXPECT_TRUE(file.Complete()) << r.size;
      const std::vector<uint8_t> content = file.Content();
      EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(content.data()), int(content.size())), expected) << r.size;
      return 0;
    });
  }
}

TEST_F(SimulationTest, RefusalsBeforeAndDuringTheUpload) {
  ConnectTo({kPower});
  Import(WriteFile("empty.csv", 0));
  EXPECT_TRUE(Packets(*rack).empty());
  EXPECT_FALSE(log->Contains("导入成功")) << "an empty file is no upload";
  EXPECT_TRUE(log->Contains("内容为空"));

  Import(WriteFile(QString(37, 'n') + ".csv", 10));  // 41 bytes
  EXPECT_TRUE(Packets(*rack).empty());
  EXPECT_TRUE(log->Contains("文件名超过40字节")) << log->Joined().toStdString();

  Import("");
  EXPECT_EQ(log->lines, QStringList{"请选择需要导入的配置文件"});
  Import(dir.filePath("missing.csv"));
  EXPECT_EQ(log->lines, QStringList{"文件：" + dir.filePath("missing.csv") + "打开失败"});

  // The rack refuses packet 2 of 3 with 2: packet 3 is not sent.
  rack->SetHandler(0xC1, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    const uint8_t* p = req.Payload();
    const int index = p[5 + p[0]] | p[6 + p[0]] << 8;
    rackemu::Reply(req, out, {static_cast<uint8_t>(index == 1 ? 2 : 0)});
  });
  Import(WriteFile("three.csv", 2049));
  EXPECT_EQ(Packets(*rack).size(), 2u);
  EXPECT_EQ(log->lines, (QStringList{"文件：three.csv 第：2数据包写入失败", "写文件失败"}));
}

TEST_F(SimulationTest, OnSwitchesSimulationFirstAndStopsAtARefusal) {
  ConnectTo({kPower, kResistance, kBalance});
  SetText("lineEdit_simulationFile", dir.filePath("model.csv"));
  W<QGroupBox>("groupBox_simulation")->setChecked(true);
  Tick("checkBox_balanceSlot1");
  Tick("checkBox_balanceSlot3");
  Tick("checkBox_balanceChannel1");
  Click("pushButton_balanceOn");
  ASSERT_EQ(rack->ReceivedCommand(0xC0).size(), 1u);
  EXPECT_TRUE(log->Contains("功率板/主动均衡板插槽1第1通道电池模拟功能配置成功。"));
  EXPECT_TRUE(log->Contains("功率板/主动均衡板插槽3第1通道电池模拟功能配置成功。"));
  EXPECT_EQ(rack->ReceivedCommand(0x0A).size(), 1u) << "On follows the switch";
  rack->model().With([](rackemu::RackModel& m) {
    EXPECT_TRUE(SimulationChannelOf(m, 0, 0).on);
    EXPECT_EQ(SimulationChannelOf(m, 2, 0).fileName, "model.csv");
    return 0;
  });

  // Slot 2 holds no power card: the rack refuses it there, and On is not sent.
  page->Slot_CloseQuery();
  rack->ClearReceived();
  log->lines.clear();
  W<QCheckBox>("checkBox_balanceSlot2")->setChecked(true);  // as a stale selection would
  Click("pushButton_balanceOn");
  EXPECT_TRUE(log->Contains("功率板/主动均衡板插槽2第1通道电池模拟功能配置失败。")) << log->Joined().toStdString();
  EXPECT_TRUE(rack->ReceivedCommand(0x0A).empty());
  EXPECT_FALSE(MonitorPoll()->IsActive());

  // Unticked: On goes out without any simulation command.
  rack->ClearReceived();
  W<QGroupBox>("groupBox_simulation")->setChecked(false);
  W<QCheckBox>("checkBox_balanceSlot2")->setChecked(false);
  Click("pushButton_balanceOn");
  EXPECT_TRUE(rack->ReceivedCommand(0xC0).empty());
  EXPECT_EQ(rack->ReceivedCommand(0x0A).size(), 1u);
}

// A file of many packets takes as many round trips: the window keeps
// running meanwhile, the button is out of use until the upload ends, and a
// page closed during an upload goes at once.
TEST_F(SimulationTest, ALongUploadLeavesTheWindowRunning) {
  ConnectTo({kPower});
  rack->faults().delayMs = 5;  // per packet
  const QString path = WriteFile("long.csv", 200 * 1024);
  kvtest::WindowProbe window;
  HoldAnswers(0xC1, window, 20);  // the first 20 packets
  W<QGroupBox>("groupBox_simulation")->setChecked(true);
  SetText("lineEdit_simulationFile", path);
  Click("pushButton_import_simulationFile");
  EXPECT_FALSE(W<QPushButton>("pushButton_import_simulationFile")->isEnabled());
  ASSERT_TRUE(log->WaitForLine("导入成功", 30000)) << log->Joined().toStdString();
  EXPECT_EQ(window.Held(), 20);
  EXPECT_EQ(window.Frozen(), 0) << "the window waited for the rack's answer";
  EXPECT_EQ(Packets(*rack).size(), 200u);
  EXPECT_EQ(log->lines, QStringList{QStringLiteral("文件：%1导入成功。").arg(path)});
  EXPECT_TRUE(W<QPushButton>("pushButton_import_simulationFile")->isEnabled());

  // Disconnected during the upload: the packets after it fail, and say so.
  log->lines.clear();
  Click("pushButton_import_simulationFile");
  ASSERT_TRUE(kvtest::WaitFor([&] { return Packets(*rack).size() > 210; }));
  Click("pushButton_disconnect");
  ASSERT_TRUE(log->WaitForLine("数据包写入失败", 10000)) << log->Joined().toStdString();
  // The packet in flight ends when the connection closes, the next finds none.
  EXPECT_TRUE(QStringList({"网络故障", "超时未读到信息"}).contains(log->lines.value(log->lines.size() - 1)))
      << log->Joined().toStdString();
  EXPECT_FALSE(log->Contains("导入成功"));

  // A page closed during an upload: once it is under way, most of its 200
  // packets still to go.
  Connect();
  const std::size_t before = Packets(*rack).size();
  Click("pushButton_import_simulationFile");
  ASSERT_TRUE(kvtest::WaitFor([&] { return Packets(*rack).size() >= before + 10; }));
  QElapsedTimer closing;
  closing.start();
  log.reset();
  page.reset();
  EXPECT_LT(closing.elapsed(), 1000);
  EXPECT_TRUE(rack->WaitForClients(0, std::chrono::seconds(5)));
  EXPECT_LT(Packets(*rack).size(), before + 200) << "the upload went on after the page";
}

// The one test of the program's own file dialog: title, folder, filter and
// mode as asked, and the chosen path in the field.
TEST_F(SimulationTest, TheRealFileDialogChoosesTheFile) {
  env.chooseFiles = nullptr;
  MakePage();
  W<QGroupBox>("groupBox_simulation")->setChecked(true);
  const QString path = WriteFile("dialog.csv", 20);
  QString title, filter;
  int mode = -1;
  kvtest::ModalCloser closer([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (!d) return;
    title = d->windowTitle();
    filter = d->nameFilters().join(";");
    mode = d->fileMode();
    d->selectFile(path);
    QMetaObject::invokeMethod(d, "accept");
  });
  Click("pushButton_select_SimulationFile");
  EXPECT_TRUE(closer.seen);
  EXPECT_EQ(closer.className, "QFileDialog");
  EXPECT_EQ(title, "选择配置文件");
  EXPECT_EQ(filter, "*.csv");
  EXPECT_EQ(mode, int(QFileDialog::ExistingFiles));
  EXPECT_EQ(W<QLineEdit>("lineEdit_simulationFile")->text(), path);
}

}  // namespace
