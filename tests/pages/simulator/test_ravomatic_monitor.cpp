// The monitoring poll: a tick reaches the power widgets, the curves and,
// while recording, the workbook; the interval field and its refusals; the
// chart commands.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include <future>

#include "widgets/BaseChart.h"
#include "widgets/Chart.h"
#include "widgets/PowerWidget.h"
#include "widgets/RWLineEdit.h"
#include "widgets/SlotChart.h"
#include "widgets/WorkbookRecorder.h"
#include "ravomatic_fixture.h"
#include "tests/support/workbook_read.h"

#pragma push_macro("slots")
#undef slots
#include "devicelib/src/frame.h"
#pragma pop_macro("slots")

namespace {

using namespace ravotest;

class MonitorTest : public PageTest {
 public:
  // Slot 1: Source on channel 1, CC on channel 2; slot 2 (active balance)
  // configured but off.
  void StartLiveRack() {
    StartRack({kPower, kBalance});
    rack->model().With([](rackemu::RackModel& m) {
      rackemu::PowerChannel& a = PowerChannelOf(m, 0, 0);
      a.mode = 1;
      a.values[1] = 3700;
      a.enabled = a.on = true;
      a.voltage = 37123;          // 3712.3 mV
      a.sourceCurrent = 254321;   // 25.4321 mA
      rackemu::PowerChannel& b = PowerChannelOf(m, 0, 1);
      b.mode = 2;
      b.values[2] = 1000;
      b.enabled = b.on = true;
      b.voltage = 33000;
      b.sourceCurrent = 5000;     // 0.5 mA
      b.sinkCurrent = 150000;     // 15 mA
      PowerChannelOf(m, 1, 0).mode = 6;
      return 0;
    });
  }
  QString Field(int index, const char* name) {
    return SlotWidget(index)->findChild<RWLineEdit*>(name)->text();
  }
  const BaseChart* Curve(int slot, int channel, bool current) {
    return ChartWindow()->SlotChartOf(slot)->Curve(channel, current);
  }
  // Starts the poll with the interval field and waits for n more requests.
  void Poll(int n = 1) {
    const size_t before = rack->ReceivedCommand(0x09).size();
    if (!MonitorPoll()->IsActive()) {
      SetText("lineEdit_BlanceTime", "100");
      Click("pushButton_BlanceTimeOk");
    }
    // The reply of the n-th request has been handled once the next one is sent.
    ASSERT_TRUE(kvtest::WaitFor([&] { return rack->ReceivedCommand(0x09).size() > before + size_t(n); }));
    page->Slot_CloseQuery();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !MonitorRequestOut(); }));
  }
  // One tick, and its answer handled.
  void PollOnce() {
    page->Slot_QueryMonitorInfo();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !MonitorRequestOut(); }));
  }
};

TEST_F(MonitorTest, ATickFeedsWidgetsAndCurves) {
  StartLiveRack();
  Connect();
  ASSERT_NE(ChartWindow(), nullptr);
  Poll();
  EXPECT_EQ(Field(0, "lineEdit_voltage1"), "3712.3");
  EXPECT_EQ(Field(0, "lineEdit_current1"), "25.4");
  EXPECT_EQ(Field(0, "lineEdit_voltage2"), "3300.0");
  EXPECT_EQ(Field(0, "lineEdit_current2"), "15.0");  // sink current in CC
  // Curves: mV and mA of the source current, in every mode.
  ASSERT_FALSE(Curve(1, 1, false)->Points().isEmpty());
  EXPECT_NEAR(Curve(1, 1, false)->Points().last().y(), 3712.3, 1e-3);
  EXPECT_NEAR(Curve(1, 1, true)->Points().last().y(), 25.4321, 1e-4);
  EXPECT_NEAR(Curve(1, 2, true)->Points().last().y(), 0.5, 1e-6);
  // The balance card is off: zeros reach its curves, its fields keep the set value.
  EXPECT_EQ(Curve(2, 1, false)->Points().last().y(), 0.0);
  EXPECT_EQ(Curve(3, 1, false)->Points().size(), 0) << "slot 3 holds no power card";
  EXPECT_TRUE(log->lines.filter("失败").isEmpty()) << log->Joined().toStdString();
}

TEST_F(MonitorTest, RecordingAppendsRowsOnlyWhileItRuns) {
  StartLiveRack();
  Connect();
  Chart* chart = ChartWindow();
  // What switching channels on would tell the chart: slots 1 and 2, two channels.
  chart->SetSlotChannelLists({1, 2}, {1, 2});
  Poll();
  EXPECT_EQ(chart->Recorder().RowCount(), 0u) << "rows before recording";
  Click("pushButton_RecordData");
  EXPECT_EQ(W<QPushButton>("pushButton_RecordData")->text(), "停止记录");
  const size_t before = rack->ReceivedCommand(0x09).size();
  PollOnce();
  ASSERT_EQ(rack->ReceivedCommand(0x09).size(), before + 1);
  EXPECT_EQ(chart->Recorder().RowCount(), 4u);
  Click("pushButton_RecordData");
  EXPECT_EQ(W<QPushButton>("pushButton_RecordData")->text(), "开始记录");
  PollOnce();
  ASSERT_EQ(rack->ReceivedCommand(0x09).size(), before + 2);
  EXPECT_EQ(chart->Recorder().RowCount(), 4u);

  ASSERT_TRUE(chart->Recorder().WaitIdle(10000));
  const QJsonObject book = kvtest::ReadWorkbook(chart->Recorder().CurrentPath());
  EXPECT_TRUE(chart->Recorder().CurrentPath().startsWith(env.outputFolder));
  const auto row = [&](int sheet) {
    return book["rows"].toObject()[kvrecord::SheetName(sheet)].toArray().at(1).toArray();
  };
  // Sheet 1: slot 1 channel 1 in mV and uA; sheet 2 its channel 2.
  EXPECT_EQ(row(0).at(0).toInt(), 1);
  EXPECT_EQ(row(0).at(1).toInt(), 1);
  EXPECT_NEAR(row(0).at(2).toDouble(), 3712.3, 1e-3);
  EXPECT_NEAR(row(0).at(3).toDouble(), 25432.1, 1e-1);
  EXPECT_EQ(row(1).at(1).toInt(), 2);
  EXPECT_NEAR(row(1).at(3).toDouble(), 500.0, 1e-3);
  EXPECT_EQ(row(2).at(0).toInt(), 2);
}

// The chart window is made at the connect, its curves when first needed:
// what the poll fed and recorded before the window first opened is all there
// when it opens, on every slot and channel a person picks.
TEST_F(MonitorTest, WhatThePollFedBeforeTheChartFirstOpensIsShownAndRecorded) {
  StartLiveRack();
  Connect();
  Chart* chart = ChartWindow();
  ASSERT_NE(chart, nullptr);
  chart->SetSlotChannelLists({1, 2}, {1, 2});
  Click("pushButton_RecordData");
  Poll(5);
  Click("pushButton_RecordData");
  const size_t rows = chart->Recorder().RowCount();
  ASSERT_EQ(rows % 4, 0u) << "two slots of two channels a tick";
  const int ticks = int(rows / 4);
  ASSERT_GE(ticks, 5);

  Click("pushButton_VolCurChart");
  ASSERT_TRUE(chart->isVisible());
  // What the view of that name on screen draws (each slot's chart has one).
  const auto drawn = [&](const char* view) {
    for (auto* v : chart->findChildren<QtCharts::QChartView*>(QString::fromLatin1(view)))
      if (v->isVisible())
        if (auto* series = qobject_cast<QtCharts::QLineSeries*>(v->chart()->series().value(0)))
          return series->pointsVector();
    ADD_FAILURE() << "no curve on screen in " << view;
    return QVector<QPointF>();
  };
  QVector<QPointF> points = drawn("chartView_Channel1Voltage");
  ASSERT_EQ(points.size(), ticks) << "slot 1 channel 1";
  EXPECT_NEAR(points.first().y(), 3712.3, 1e-3);
  EXPECT_NEAR(points.last().y(), 3712.3, 1e-3);
  EXPECT_NEAR(drawn("chartView_channel1Current").last().y(), 25.4321, 1e-4);
  chart->findChild<QComboBox*>("comboBox")->setCurrentText("2");
  points = drawn("chartView_Channel2Current");
  ASSERT_EQ(points.size(), ticks) << "slot 1 channel 2";
  EXPECT_NEAR(points.last().y(), 0.5, 1e-6);
  chart->findChild<QComboBox*>("comboBox_Slots")->setCurrentText("2");
  points = drawn("chartView_Channel2Voltage");
  ASSERT_EQ(points.size(), ticks) << "slot 2 channel 2";
  EXPECT_EQ(points.last().y(), 0.0);

  ASSERT_TRUE(chart->Recorder().WaitIdle(10000));
  const QJsonObject book = kvtest::ReadWorkbook(chart->Recorder().CurrentPath());
  for (int sheet = 0; sheet < 4; ++sheet)
    EXPECT_EQ(book["rows"].toObject()[kvrecord::SheetName(sheet)].toArray().size(), ticks + 1)
        << "sheet " << sheet << ": the header and a row a tick";
}

TEST_F(MonitorTest, AnAbsentChannelIsNotShownButStillCharted) {
  StartLiveRack();
  Connect();
  // Slot 1 reports only channel 2 (channel A number 0).
  rack->SetHandler(0x09, [](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
    kv::FrameBuilder b(req.Command());
    b.U8(0).U8(1);
    b.U8(0).U16(0).U16(11111).U16(0).U32(22222).U32(0).Zeros(2);
    b.U8(2).U16(0).U16(34567).U16(0).U32(7777).U32(0).Zeros(2);
    for (int s = 1; s < 8; ++s) b.U8(static_cast<std::uint8_t>(s)).U8(0).Zeros(34);
    out.push_back(b.Finish());
  });
  const QString before = Field(0, "lineEdit_voltage1");
  Poll();
  EXPECT_EQ(Field(0, "lineEdit_voltage1"), before);
  EXPECT_EQ(Field(0, "lineEdit_voltage2"), "3456.7");
  const int points = Curve(1, 1, false)->Points().size();
  EXPECT_GE(points, 1);
  EXPECT_NEAR(Curve(1, 1, false)->Points().last().y(), 1111.1, 1e-3);
  EXPECT_NEAR(Curve(1, 2, false)->Points().last().y(), 3456.7, 1e-3);
}

TEST_F(MonitorTest, WithoutAChartOnlyTheWidgetsUpdate) {
  StartLiveRack();
  MakePage();
  Choose("comboBox_balanceMode", 1);  // Sink: connecting makes no chart
  Connect();
  EXPECT_EQ(ChartWindow(), nullptr);
  Poll();
  EXPECT_EQ(Field(0, "lineEdit_voltage1"), "3712.3");
  // The chart commands do nothing.
  Click("pushButton_VolCurChart");
  Click("pushButton_SaveTimeOK");
  Click("pushButton_RecordData");
  PollOnce();
}

TEST_F(MonitorTest, TheIntervalFieldStartsThePollOrIsRefused) {
  StartLiveRack();
  Connect();
  log->lines.clear();
  const kvpage::Poll* poll = MonitorPoll();
  EXPECT_FALSE(poll->IsActive());
  SetText("lineEdit_BlanceTime", " 1000 ");
  Click("pushButton_BlanceTimeOk");
  EXPECT_TRUE(poll->IsActive());
  EXPECT_EQ(poll->Interval(), 1000);
  // Refused, naming the field and why: the poll keeps ticking at its
  // interval, or stays stopped. Below 100 ms the poll would keep a core busy.
  const std::pair<const char*, const char*> refused[] = {{"", "为空"},
                                                         {"abc", "不是整数"},
                                                         {"0", "须在100到2147483647之间"},
                                                         {"-5", "须在100到2147483647之间"},
                                                         {"1", "须在100到2147483647之间"},
                                                         {"99", "须在100到2147483647之间"},
                                                         {"12x", "不是整数"}};
  for (bool running : {true, false}) {
    if (!running) page->Slot_CloseQuery();
    for (const auto& [text, why] : refused) {
      SCOPED_TRACE(testing::Message() << (running ? "running, " : "stopped, ") << '"' << text << '"');
      log->lines.clear();
      SetText("lineEdit_BlanceTime", text);
      Click("pushButton_BlanceTimeOk");
      EXPECT_EQ(log->lines, (QStringList{"请检查所有设置", QString("数据查询间隔(ms)") + why}));
      EXPECT_EQ(poll->IsActive(), running);
      EXPECT_EQ(poll->Interval(), 1000);
    }
  }
  SetText("lineEdit_BlanceTime", "100");
  Click("pushButton_BlanceTimeOk");
  EXPECT_TRUE(poll->IsActive());
  EXPECT_EQ(poll->Interval(), 100);
  // The start and stop pair polls at 500 ms.
  page->Slot_StartQuery();
  EXPECT_EQ(poll->Interval(), 500);
  EXPECT_FALSE(W<QPushButton>("pushButton_startQuery")->isEnabled());
  EXPECT_TRUE(W<QPushButton>("pushButton_closeQuery")->isEnabled());
  page->Slot_CloseQuery();
  EXPECT_FALSE(poll->IsActive());
  EXPECT_TRUE(W<QPushButton>("pushButton_startQuery")->isEnabled());
}

TEST_F(MonitorTest, ALostConnectionIsReportedOnEveryTick) {
  StartLiveRack();
  Connect();
  rack->CloseClients();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !IsSocketConnect(Handle()); }));
  log->lines.clear();
  SetText("lineEdit_BlanceTime", "100");
  Click("pushButton_BlanceTimeOk");
  ASSERT_TRUE(kvtest::WaitFor([&] { return log->Count("模拟器已经断开连接，无法获取数据") >= 3; }));
  EXPECT_EQ(log->lines.filter("模拟器已经断开连接").size(), log->lines.size());
}

// A round under way when 断开 is pressed (the rack holds its answer) is
// forgotten with the connection: after the next connect the poll asks again
// and its answer reaches the widgets.
TEST_F(MonitorTest, ARoundUnderWayAtADisconnectLeavesThePollPollingAfterTheNextConnect) {
  StartLiveRack();
  Connect();
  std::promise<void> release;
  HoldUntil(0x09, release.get_future().share());
  page->Slot_QueryMonitorInfo();
  ASSERT_TRUE(rack->WaitForFrames(0x09, 1, std::chrono::seconds(5)));
  ASSERT_TRUE(MonitorRequestOut());
  Click("pushButton_disconnect");
  release.set_value();
  ASSERT_TRUE(rack->WaitForClients(0, std::chrono::seconds(5)));
  rack->model().With([](rackemu::RackModel& m) { return PowerChannelOf(m, 0, 0).voltage = 36000; });
  Connect();
  rack->ClearReceived();
  SetText("lineEdit_BlanceTime", "100");
  Click("pushButton_BlanceTimeOk");
  // The event loop runs meanwhile: the poll's timer ticks.
  ASSERT_TRUE(kvtest::WaitFor([&] { return !rack->ReceivedCommand(0x09).empty(); })) << "the poll stayed silent";
  EXPECT_TRUE(kvtest::WaitFor([&] { return Field(0, "lineEdit_voltage1") == "3600.0"; })) << Field(0, "lineEdit_voltage1").toStdString();
}

// A slow rack holds the poll's own thread, not the window: the ticks send
// one request at a time, and a page closed with one out goes without
// waiting for its answer.
TEST_F(MonitorTest, ASlowRackLeavesTheWindowRunning) {
  StartLiveRack();
  Connect();
  rack->faults().delayMs = 300;
  kvtest::WindowProbe window;
  HoldAnswers(0x09, window, 4);
  QElapsedTimer clock;
  clock.start();
  SetText("lineEdit_BlanceTime", "100");
  Click("pushButton_BlanceTimeOk");
  // The fourth request goes out once the third answer is handled.
  ASSERT_TRUE(kvtest::WaitFor([&] { return rack->ReceivedCommand(0x09).size() >= 4; }, 10000));
  EXPECT_GE(window.Held(), 3);
  EXPECT_EQ(window.Frozen(), 0) << "the window waited for the rack's answer";
  EXPECT_LE(rack->ReceivedCommand(0x09).size(), size_t(clock.elapsed() / 300 + 1)) << "requests piled up";
  EXPECT_EQ(Field(0, "lineEdit_voltage1"), "3712.3");
  EXPECT_TRUE(log->lines.filter("失败").isEmpty()) << log->Joined().toStdString();

  rack->faults().delayMs = 4000;
  const size_t sent = rack->ReceivedCommand(0x09).size();
  ASSERT_TRUE(kvtest::WaitFor([&] { return rack->ReceivedCommand(0x09).size() > sent; }, 10000));
  QElapsedTimer closing;
  closing.start();
  log.reset();
  page.reset();
  EXPECT_LT(closing.elapsed(), 2000);
  EXPECT_TRUE(rack->WaitForClients(0, std::chrono::seconds(5)));
}

TEST_F(MonitorTest, ChartCommands) {
  StartLiveRack();
  Connect();
  Chart* chart = ChartWindow();
  EXPECT_FALSE(chart->isVisible());
  EXPECT_EQ(chart->SaveTime(), 5);
  SetText("lineEdit_SaveTime", " 7 ");
  Click("pushButton_SaveTimeOK");
  EXPECT_EQ(chart->SaveTime(), 7);
  Click("pushButton_VolCurChart");
  EXPECT_TRUE(chart->isVisible());
  EXPECT_TRUE(chart->windowState() & Qt::WindowMaximized);
  // A second connection replaces the chart: the old window leaves the
  // screen at once and is deleted soon after.
  QPointer<Chart> old = chart;
  chart->SlotChartOf(8);  // more than the shown slot's chart to tear down
  Click("pushButton_disconnect");
  Connect();
  EXPECT_NE(ChartWindow(), nullptr);
  EXPECT_NE(ChartWindow(), old.data());
  EXPECT_EQ(ChartWindow()->SaveTime(), 7);
  EXPECT_TRUE(old.isNull() || !old->isVisible());
  EXPECT_TRUE(kvtest::WaitFor([&] { return old.isNull(); }));
}

}  // namespace
