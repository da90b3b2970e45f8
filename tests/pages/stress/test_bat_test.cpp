// The stress-test page as a person uses it, against two rack emulators: the
// single-rack, connection, two-rack and cycle tests started from the form,
// the dispatch of the two-rack variants, the stop button, refused fields,
// the batched log and destroying the page while a test runs.
// The emulator's model has members named "slots": it comes before Qt's macros.
#include "emulators/rack/emulator.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "pages/stress/BatTest.h"
#include "pages/stress/Test.h"
#include "tests/support/qt_page_test.h"

namespace {

using namespace std::chrono_literals;
using kvtest::LogCollector;

rackemu::Options PowerRack(const char* address) {
  rackemu::Options o;
  o.address = address;
  o.cardTypes = {3, 3, 0, 0, 0, 0, 0, 0};
  return o;
}

class BatTestPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rack1.Start());
    ASSERT_TRUE(rack2.Start());
    page = std::make_unique<BatTest>();
    log = std::make_unique<LogCollector>(page.get());
    // Every address field to the emulators, every pause to 0.
    Set("lineEdit_serverIp", "127.0.0.1");
    Set("lineEdit_port", QString::number(rack1.Port()));
    Set("lineEdit_test", "0");
    Set("lineEdit_delayTime", "0");
    for (const char* suffix : {"", "_2"}) {
      Set(QString("lineEdit_bat1Ip%1").arg(suffix), "127.0.0.1");
      Set(QString("lineEdit_bat1Port%1").arg(suffix), QString::number(rack1.Port()));
      Set(QString("lineEdit_bat2Ip%1").arg(suffix), "127.0.0.2");
      Set(QString("lineEdit_bat2Port%1").arg(suffix), QString::number(rack2.Port()));
    }
  }
  void TearDown() override {
    log.reset();
    page.reset();
    rack1.Stop();
    rack2.Stop();
  }
  void Set(const QString& name, const QString& text) {
    auto* e = page->findChild<QLineEdit*>(name);
    ASSERT_NE(e, nullptr) << name.toStdString();
    e->setText(text);
  }
  QPushButton* Button(const char* name) {
    auto* b = page->findChild<QPushButton*>(name);
    EXPECT_NE(b, nullptr) << name;
    return b;
  }
  void Choose(const char* combo, int index) { page->findChild<QComboBox*>(combo)->setCurrentIndex(index); }
  bool StartsEnabled() {
    for (const char* n : {"pushButton_test", "pushButton_test2", "pushButton_mulBatTest", "pushButton_circleOnOff"})
      if (!Button(n)->isEnabled()) return false;
    return true;
  }
  // Presses stop and waits until every sequence has ended.
  void StopAndWait() {
    Button("pushButton")->click();
    ASSERT_TRUE(kvtest::WaitFor([&] { return StartsEnabled(); }, 15000)) << log->Joined().toStdString();
    EXPECT_TRUE(StartsEnabled());
  }

  rackemu::RackEmulator rack1{PowerRack("127.0.0.1")};
  rackemu::RackEmulator rack2{PowerRack("127.0.0.2")};
  std::unique_ptr<BatTest> page;
  std::unique_ptr<LogCollector> log;
};

TEST_F(BatTestPage, SingleRackTestRunsUntilStopAndEndsClosed) {
  EXPECT_FALSE(Button("pushButton")->isEnabled()) << "stop starts disabled";
  Set("lineEdit_test", "2.9");  // a fractional pause is cut to whole milliseconds
  Button("pushButton_test")->click();
  EXPECT_TRUE(Button("pushButton")->isEnabled());
  EXPECT_FALSE(StartsEnabled()) << "no second start while one runs";
  ASSERT_TRUE(log->WaitForLine("127.0.0.1获取监控信息成功", 10000)) << log->Joined().toStdString();
  StopAndWait();
  EXPECT_TRUE(log->lines.last().endsWith("127.0.0.1Close socket")) << log->lines.last().toStdString();
  EXPECT_EQ(log->Count("Close socket"), log->Count("Connect to server"));
  EXPECT_TRUE(rack1.WaitForClients(0, 5s));
  EXPECT_FALSE(rack1.ReceivedCommand(0x09).empty());
  EXPECT_TRUE(rack2.Received().empty());
  EXPECT_TRUE(Button("pushButton")->isEnabled()) << "stop stays enabled";
}

// A start pressed from the keyboard: while its test runs the focus rests on
// the page, not on the next button (another start, or stop), and the start
// button has it again once the test has ended.
TEST_F(BatTestPage, TheFocusStaysOffTheOtherButtonsWhileATestRuns) {
  page->show();
  QApplication::setActiveWindow(page.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  QPushButton* start = Button("pushButton_test");
  start->setFocus();
  QTest::keyClick(start, Qt::Key_Space);
  ASSERT_FALSE(StartsEnabled());
  EXPECT_EQ(QApplication::focusWidget(), page.get());
  StopAndWait();
  EXPECT_TRUE(start->hasFocus());
}

TEST_F(BatTestPage, ConnectionTestStopsAtOnceAndClosesItsConnections) {
  Button("pushButton_test2")->click();
  ASSERT_TRUE(log->WaitForLine("   Connect to server,SocketID:", 10000));
  StopAndWait();
  EXPECT_EQ(log->Count("Close socket"), log->Count("Connect to server"));
  EXPECT_TRUE(rack1.WaitForClients(0, 5s));
}

// Which worker slot each choice of the two-rack group runs, seen from the
// racks and the log.
TEST_F(BatTestPage, TwoRackVariantsRunTheirSequence) {
  enum Kind { kA, kATimed, kB, kBOneThread, kNothing };
  const struct {
    const char* mode;
    int thread, dll, timed;
    Kind kind;
    const char* nothingLine;
  } cases[] = {
      {"UDP", 0, 0, 0, kA, nullptr},
      {"UDP", 1, 1, 1, kNothing, "UDP单线程模式不发送任何请求"},
      {"TCP", 0, 0, 0, kA, nullptr},
      {"TCP", 0, 1, 0, kB, nullptr},
      {"TCP", 0, 1, 1, kATimed, nullptr},
      {"TCP", 1, 0, 0, kNothing, "TCP单线程Dll2模式不发送任何请求"},
      {"TCP", 1, 1, 0, kBOneThread, nullptr},
      {"TCP", 1, 1, 1, kNothing, "TCP单线程Dll2模式不发送任何请求"},
  };
  for (const auto& c : cases) {
    const std::string what =
        std::string(c.mode) + " thread " + std::to_string(c.thread) + " dll " + std::to_string(c.dll) +
        " timed " + std::to_string(c.timed);
    rack1.ClearReceived();
    rack2.ClearReceived();
    log->lines.clear();
    Choose("comboBox", QString(c.mode) == "UDP" ? 1 : 0);
    Choose("comboBox_2", c.thread);
    Choose("comboBox_3", c.dll);
    Choose("comboBox_4", c.timed);
    Button("pushButton_mulBatTest")->click();
    if (c.kind == kNothing) {
      ASSERT_TRUE(kvtest::WaitFor([&] { return StartsEnabled(); }, 5000)) << what;
      EXPECT_EQ(log->lines, QStringList{QString::fromUtf8(c.nothingLine)}) << what;
      EXPECT_TRUE(StartsEnabled()) << what;
      EXPECT_TRUE(rack1.Received().empty() && rack2.Received().empty()) << what;
      continue;
    }
    const char* marker = (c.kind == kB || c.kind == kBOneThread) ? "OFF操作发送字节数" : "获取监控信息成功";
    for (const char* rack : {"127.0.0.1", "127.0.0.2"})
      EXPECT_TRUE(log->WaitForLine(QString::fromUtf8("%1%2").arg(rack, QString::fromUtf8(marker)), 10000))
          << what << " " << rack;
    StopAndWait();
    const bool switching = !rack1.ReceivedCommand(0x0A).empty() && !rack2.ReceivedCommand(0x0A).empty();
    EXPECT_EQ(switching, c.kind != kATimed) << what;
    EXPECT_EQ(log->Contains(QString::fromUtf8("ON操作未执行")), c.kind == kATimed) << what;
    // One worker for both racks writes rack 1's line, then rack 2's, and
    // both connection lines of a pass with three blanks.
    EXPECT_EQ(log->Contains("        Connect"), c.kind != kBOneThread) << what;
    EXPECT_TRUE(rack1.WaitForClients(0, 5s) && rack2.WaitForClients(0, 5s)) << what;
  }
}

TEST_F(BatTestPage, CycleTestSaysItSendsNothing) {
  for (int choice : {0, 1}) {
    log->lines.clear();
    Choose("comboBox_5", choice);
    Button("pushButton_circleOnOff")->click();
    EXPECT_TRUE(Button("pushButton")->isEnabled());
    ASSERT_TRUE(kvtest::WaitFor([&] { return StartsEnabled(); }, 5000)) << choice;
    EXPECT_EQ(log->lines, QStringList{QString::fromUtf8("ON/OFF循环测试不发送任何请求")}) << choice;
    EXPECT_TRUE(StartsEnabled());
  }
  EXPECT_TRUE(rack1.Received().empty() && rack2.Received().empty());
}

TEST_F(BatTestPage, BadFieldsAreRefusedBeforeAnythingStarts) {
  const struct {
    const char* field;
    const char* text;
    const char* button;
    const char* line;
  } cases[] = {
      {"lineEdit_port", "0", "pushButton_test", "端口必须是1到65535之间的整数：0"},
      {"lineEdit_port", "65536", "pushButton_test2", "端口必须是1到65535之间的整数：65536"},
      {"lineEdit_port", "abc", "pushButton_test", "端口必须是1到65535之间的整数：abc"},
      {"lineEdit_bat2Port", "-1", "pushButton_mulBatTest", "Bat2端口必须是1到65535之间的整数：-1"},
      {"lineEdit_bat1Port_2", "", "pushButton_circleOnOff", "Bat1端口必须是1到65535之间的整数："},
      {"lineEdit_test", "-1", "pushButton_test", "延时时间必须是0到2147483647之间的毫秒数：-1"},
      {"lineEdit_test", "3e9", "pushButton_test", "延时时间必须是0到2147483647之间的毫秒数：3e9"},
      {"lineEdit_delayTime", "99999999999", "pushButton_mulBatTest",
       "延时时间必须是0到2147483647之间的毫秒数：99999999999"},
      {"lineEdit_circleTime", "-5", "pushButton_circleOnOff", "循环时间必须是0到2147483647之间的毫秒数：-5"},
  };
  for (const auto& c : cases) {
    auto* field = page->findChild<QLineEdit*>(c.field);
    const QString old = field->text();
    field->setText(QString::fromUtf8(c.text));
    log->lines.clear();
    Button(c.button)->click();
    EXPECT_EQ(log->lines, QStringList{QString::fromUtf8(c.line)}) << c.field << " " << c.text;
    EXPECT_TRUE(StartsEnabled()) << c.field;
    field->setText(old);
  }
  EXPECT_FALSE(Button("pushButton")->isEnabled());
  EXPECT_TRUE(rack1.Received().empty() && rack2.Received().empty());
}

// A loop against a rack that is not there logs as fast as it can: the page
// passes the lines on in bounded batches and the window stays responsive.
TEST_F(BatTestPage, FloodOfLogLinesArrivesInBoundedBatches) {
  rack1.Stop();  // its port now refuses at once
  int flushes = 0, largest = 0, inThisFlush = 0;
  QObject counter;
  QObject::connect(page.get(), &BatTest::Signal_SetTextLog, &counter, [&](const QString&) { ++inThisFlush; });
  QTimer tick;  // runs between flushes when the event loop is free
  QObject::connect(&tick, &QTimer::timeout, &counter, [&] {
    if (inThisFlush > 0) ++flushes;
    largest = std::max(largest, inThisFlush);
    inThisFlush = 0;
  });
  tick.start(0);
  Button("pushButton_test")->click();
  ASSERT_TRUE(log->WaitForLine(QString::fromUtf8("行日志来得太快，未显示"), 10000));
  ASSERT_TRUE(kvtest::WaitFor([&] { return flushes >= 5; }, 10000));
  StopAndWait();
  EXPECT_LE(largest, static_cast<int>(::Test::kLogBatch) + 1) << "one flush at most a batch and its note";
  EXPECT_TRUE(log->Contains("127.0.0.1   Connect to server,SocketID:0"));
}

TEST_F(BatTestPage, DestroyingThePageWhileTestsRunStopsAndClosesEverything) {
  Choose("comboBox", 0);
  Choose("comboBox_2", 0);
  Button("pushButton_mulBatTest")->click();
  ASSERT_TRUE(log->WaitForLine(QString::fromUtf8("127.0.0.1获取监控信息成功"), 10000));
  ASSERT_TRUE(log->WaitForLine(QString::fromUtf8("127.0.0.2获取监控信息成功"), 10000));
  log.reset();
  page.reset();
  EXPECT_TRUE(rack1.WaitForClients(0, 5s));
  EXPECT_TRUE(rack2.WaitForClients(0, 5s));
}

// A rack that takes the enable request and never answers it: start and stop
// come back at once, the window runs while the rack holds the request, and
// the pass logs the failure when the library's wait ends, then ends closed.
TEST_F(BatTestPage, SilentRackHoldsNeitherTheClicksNorTheWindow) {
  kvtest::WindowProbe probe;
  rack1.SetHandler(0x0F, [probe](rackemu::RackModel&, const kv::FrameView&, std::vector<rackemu::Bytes>&) {
    probe.Hold();
  });
  Button("pushButton_test")->click();
  ASSERT_TRUE(rack1.WaitForFrames(0x0F, 1, 10s));
  Button("pushButton")->click();  // stop while the request waits
  ASSERT_TRUE(kvtest::WaitFor([&] { return StartsEnabled(); }, 15000)) << log->Joined().toStdString();
  EXPECT_EQ(log->Count("Enable结果:-3"), 1) << log->Joined().toStdString();
  EXPECT_TRUE(log->lines.last().endsWith("127.0.0.1Close socket")) << log->lines.last().toStdString();
  EXPECT_EQ(probe.Held(), 1);
  EXPECT_EQ(probe.Frozen(), 0) << "the window waited for the rack";
  EXPECT_TRUE(rack1.WaitForClients(0, 5s));
}

// A rack that stops answering: the page goes at once; its workers get a
// moment for the pass to end, then the waiting request is cut short.
TEST_F(BatTestPage, DestroyingThePageDuringASilentRequestEndsIt) {
  rack1.faults().Withhold(0x0F, true);
  Button("pushButton_test")->click();
  ASSERT_TRUE(rack1.WaitForFrames(0x0F, 1, 10s));
  log.reset();
  const auto t0 = std::chrono::steady_clock::now();
  page.reset();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_LT(took.count(), 1000) << "the window does not wait for the workers";
  EXPECT_TRUE(rack1.WaitForClients(0, 4500ms)) << "closed before the library's own 5 s wait ends";
}

}  // namespace
