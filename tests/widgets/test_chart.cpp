// Live curves and the chart window: what the curves hold after a sequence of
// samples, unit and channel switching, pausing, slot pages, record period.
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <climits>
#include <functional>

#include <gtest/gtest.h>

#include "widgets/BaseChart.h"
#include "widgets/Chart.h"
#include "widgets/ChartAxes.h"
#include "widgets/SlotChart.h"
#include "widget_test_util.h"

using namespace QtCharts;

namespace {

// Null when the chart has no series: value(0) gives a default entry for an empty list, so a test
// can check the result itself.
QLineSeries* SeriesOf(const BaseChart& curve) {
  return qobject_cast<QLineSeries*>(curve.chart()->series().value(0));
}
QValueAxis* AxisOf(const BaseChart& curve, Qt::Orientation o) {
  return qobject_cast<QValueAxis*>(curve.chart()->axes(o).value(0));
}

struct CurveCase {
  const char* name;
  bool isCurrent;
  int span;
  std::function<void(BaseChart&)> feed;
  int count;           // points drawn after the refresh tick, -1: not checked
  QPointF first, last;  // checked when points are drawn
  double axisMin, axisMax;
  double valueMin, valueMax;
  const char* valueTitle;
  const char* legend;
};

// Feeds n samples whose value is their own number, so a drawn y tells which sample it was: after
// AddRamp(c, 1002) the point with y 1001 is the 1002nd sample. Whole numbers of this size are
// exact in a float, so y can be compared with EXPECT_EQ.
void AddRamp(BaseChart& c, int n, int from = 0) {
  for (int i = 0; i < n; ++i) c.AddPoint(float(from + i));
}

}  // namespace

// Samples lie 0.01 apart on the time axis, so 1000 of them fill 0..9.99 of a window 10 wide. The
// 1001st moves the axis to 10..20, empties the series and is itself left out; the 1002nd is the
// first point of the new window, at x 10. The legend follows the latest sample even when it is not
// drawn, which is why the 1001st case expects 0 points but "1000.0".
TEST(BaseChart, PointSequences) {
  const CurveCase cases[] = {
      {"no sample", true, 10, [](BaseChart&) {}, 0, {}, {}, 0, 10, 0, 4000, "电流（mA）", "0.0"},
      {"one window: 1000 samples", true, 10, [](BaseChart& c) { AddRamp(c, 1000); }, 1000, {0, 0},
       {9.99, 999}, 0, 10, 0, 4000, "电流（mA）", "999.0"},
      {"1001st sample scrolls and is not drawn", false, 10, [](BaseChart& c) { AddRamp(c, 1001); }, 0,
       {}, {}, 10, 20, 0, 5000, "电压（mV）", "1000.0"},
      {"1002nd sample is drawn at x 10", false, 10, [](BaseChart& c) { AddRamp(c, 1002); }, 1,
       {10, 1001}, {10, 1001}, 10, 20, 0, 5000, "电压（mV）", "1001.0"},
      {"the second window scrolls on to 20..30", true, 10,
       [](BaseChart& c) {
         AddRamp(c, 1001);
         // Stops on the sample that moves the axis; that one is dropped, so the -7 after it is the
         // single point of the window, at x 20. The limit of 3000 ends the loop if the axis stays
         // put, and the axis checks then fail instead of the test hanging.
         for (int i = 0; i < 3000 && AxisOf(c, Qt::Horizontal)->min() == 10; ++i) c.AddPoint(1);
         c.AddPoint(-7);
       },
       1, {20, -7}, {20, -7}, 20, 30, 0, 4000, "电流（mA）", "-7.0"},
      {"span 5: first window 0..10, points only up to 5", true, 5,
       [](BaseChart& c) {
         int i = 0;
         for (; i < 3000 && AxisOf(c, Qt::Horizontal)->min() == 0; ++i) {
           c.Slot_TimeOutFun();
           const QVector<QPointF> pts = SeriesOf(c)->pointsVector();
           // ASSERT leaves just this lambda; the checks after feed still run on the curve as it
           // then is.
           ASSERT_TRUE(pts.isEmpty() || pts.last().x() <= 5.0) << "drawn past the span at sample " << i;
           c.AddPoint(float(i));
         }
         // Span 5 still begins with a 0..10 axis, so the scroll comes after about 1000 samples and
         // not 500; counts from 991 to 1009 are accepted.
         EXPECT_GT(i, 990) << "scrolled too early";
         EXPECT_LT(i, 1010) << "scrolled too late";
         // The axis advances by the span to 5..15, not by its own width, so the new point at x 10
         // sits in the middle of it.
         c.AddPoint(7);  // the new window starts at the old maximum
       },
       1, {10, 7}, {10, 7}, 5, 15, 0, 4000, "电流（mA）", "7.0"},
      {"span 0 falls back to 10 instead of growing without end", true, 0,
       [](BaseChart& c) { AddRamp(c, 1002); }, 1, {10, 1001}, {10, 1001}, 10, 20, 0, 4000, "电流（mA）",
       "1001.0"},
      {"uA keeps the drawn values, changes range and title", true, 10,
       [](BaseChart& c) {
         c.AddPoint(1500);
         c.SetCurrentUnit(true);
       },
       1, {0, 1500}, {0, 1500}, 0, 10, 0, 5000, "电流（uA）", "1500.0"},
      {"back to mA", true, 10,
       [](BaseChart& c) {
         c.SetCurrentUnit(true);
         c.SetCurrentUnit(false);
       },
       0, {}, {}, 0, 10, 0, 4000, "电流（mA）", "0.0"},
      {"y range", false, 10, [](BaseChart& c) { c.SetYRange(-100, 2500.5f); }, 0, {}, {}, 0, 10, -100,
       2500.5, "电压（mV）", "0.0"},
  };
  for (const CurveCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    BaseChart curve(tc.isCurrent, tc.span);
    tc.feed(curve);
    // The refresh tick, called directly since no event loop runs during the test; without it the
    // samples are stored but do not reach the series.
    curve.Slot_TimeOutFun();
    QLineSeries* series = SeriesOf(curve);
    ASSERT_NE(series, nullptr);
    const QVector<QPointF> pts = series->pointsVector();
    if (tc.count >= 0) ASSERT_EQ(pts.size(), tc.count);
    if (!pts.isEmpty()) {
      // x needs a tolerance because a value such as 9.99 has no exact binary form; y is a whole
      // number and is compared exactly.
      EXPECT_NEAR(pts.first().x(), tc.first.x(), 1e-3);
      EXPECT_EQ(pts.first().y(), tc.first.y());
      EXPECT_NEAR(pts.last().x(), tc.last.x(), 1e-3);
      EXPECT_EQ(pts.last().y(), tc.last.y());
    }
    QValueAxis* time = AxisOf(curve, Qt::Horizontal);
    QValueAxis* value = AxisOf(curve, Qt::Vertical);
    ASSERT_NE(time, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(curve.chart()->axes().size(), 2) << "default axes must be replaced";
    EXPECT_DOUBLE_EQ(time->min(), tc.axisMin);
    EXPECT_DOUBLE_EQ(time->max(), tc.axisMax);
    EXPECT_DOUBLE_EQ(value->min(), tc.valueMin);
    EXPECT_DOUBLE_EQ(value->max(), tc.valueMax);
    EXPECT_EQ(value->tickCount(), 11);
    EXPECT_EQ(value->titleText(), QString::fromUtf8(tc.valueTitle));
    EXPECT_EQ(series->name(), QString::fromUtf8(tc.legend));
  }
}

TEST(BaseChart, WindowNeverHoldsMoreThanOneWindowOfPoints) {
  BaseChart curve(true, 10);
  int most = 0;
  for (int i = 0; i < 5000; ++i) {
    curve.AddPoint(float(i));
    // Looks at the series after 1, 251, 501 and 751 samples of the first window. At i = 1000 the
    // 1001st sample has just scrolled it, so that look finds it empty. A curve that kept old
    // points would show 1251 at i = 1250.
    if (i % 250 == 0) {
      curve.Slot_TimeOutFun();
      most = qMax(most, SeriesOf(curve)->count());
    }
  }
  EXPECT_LE(most, 1000);
  // Keeps the upper bound from passing on a curve that drew nothing at all.
  EXPECT_GT(most, 0);
}

TEST(SlotChart, VisibleChannelAndRouting) {
  struct Case {
    const char* name;
    QList<int> calls;
    bool ch1Shown;
  } cases[] = {
      {"initially channel 1", {}, true},
      {"channel 2", {2}, false},
      {"3 leaves channel 2", {2, 3}, false},
      {"0 leaves channel 1", {2, 1, 0}, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    SlotChart chart(10);
    for (int c : tc.calls) chart.SetVisibleChannel(c);
    // isHidden() tells what was set on the group itself, so it works though the chart is not
    // shown; isVisible() would be false for both groups here.
    EXPECT_EQ(!chart.findChild<QGroupBox*>("groupBox_ch1")->isHidden(), tc.ch1Shown);
    EXPECT_EQ(!chart.findChild<QGroupBox*>("groupBox_ch2")->isHidden(), !tc.ch1Shown);
  }

  SlotChart chart(10);
  // The arguments are slot, channel, voltage and current: 3300 goes to channel 2's voltage curve
  // and 12.5 to its current curve. The chart was given no slot number and takes the sample marked
  // 7 as it is.
  chart.AddData(7, 2, 3300, 12.5f);
  chart.AddData(7, 3, 1, 1);  // no such channel: ignored
  for (int ch : {1, 2})
    for (bool cur : {true, false}) {
      BaseChart* curve = chart.Curve(ch, cur);
      ASSERT_NE(curve, nullptr);
      const QVector<QPointF> pts = curve->Points();
      SCOPED_TRACE(QString("channel %1 %2").arg(ch).arg(cur ? "current" : "voltage").toStdString());
      if (ch == 1) {
        EXPECT_TRUE(pts.isEmpty());
      } else {
        ASSERT_EQ(pts.size(), 1);
        EXPECT_EQ(pts[0].y(), cur ? 12.5 : 3300.0);
      }
    }
  // The views show the curves' charts once they are on screen.
  chart.show();
  chart.SetVisibleChannel(2);
  EXPECT_EQ(chart.findChild<QChartView*>("chartView_Channel2Voltage")->chart(), chart.Curve(2, false)->chart());
  chart.SetVisibleChannel(1);
  // This view's name has a small c, unlike chartView_Channel2Voltage. findChild matches exactly
  // and returns null for a wrong name, which this line would dereference.
  EXPECT_EQ(chart.findChild<QChartView*>("chartView_channel1Current")->chart(), chart.Curve(1, true)->chart());
}

TEST(SlotChart, LeavesNoChartBehind) {
  QObjectCensus census;
  {
    SlotChart chart(10);
    chart.show();
    chart.AddData(1, 1, 1, 1);
  }
  // Objects given to deleteLater() go when their DeferredDelete event is delivered. No event loop
  // runs here, so these events are sent by hand; the null receiver stands for all objects.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(census.Alive("QtCharts::QChart"), "") << "the views' own charts must go with their replacement";
}

TEST(SlotChart, HoverLabelShowsRoundedValueAndGoes) {
  SlotChart chart(10);
  chart.Slot_PointHoverd(QPointF(1, 1234.4), true);
  QList<QLabel*> labels = chart.findChildren<QLabel*>();
  // Counts all labels below the chart, so its form must have none of its own; a label added there
  // would break this check.
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(), "1234%");
  chart.Slot_PointHoverd(QPointF(2, 99.6), true);  // reused, not a second label
  labels = chart.findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(), "100%");
  QPointer<QLabel> label = labels[0];
  // Leaving the point hides the label at once and deletes it later: it is still alive for the
  // isHidden() check and gone once the deferred deletes are sent.
  chart.Slot_PointHoverd(QPointF(), false);
  EXPECT_TRUE(label->isHidden());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(label.isNull());
  chart.Slot_PointHoverd(QPointF(), false);  // nothing shown: harmless
}

namespace {

// A chart window recording into a temporary folder.
struct ChartFixture : ::testing::Test {
  // Must stay declared before chart: members are destroyed in reverse order, so the chart is gone
  // before its folder is removed.
  QTemporaryDir dir;
  std::unique_ptr<Chart> chart;
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    chart = std::make_unique<Chart>(0, "10", nullptr, dir.path());
  }
  template <class T>
  T* child(const char* name) {
    // A missing child is reported by name but null is still returned, as a fatal ASSERT cannot be
    // used in a function that returns a value.
    T* w = chart->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // What a curve holds (a hidden chart draws nothing).
  QVector<QPointF> Drawn(int slot, int channel, bool current) {
    return chart->SlotChartOf(slot)->Curve(channel, current)->Points();
  }
};

}  // namespace

TEST_F(ChartFixture, MicroAmpsMultiplyCurrentOnly) {
  chart->AddData(3, 1, 3000, 1.5f);
  child<QComboBox>("comboBox_CurrentUnit")->setCurrentIndex(1);
  chart->AddData(3, 1, 3100, 1.5f);
  const QVector<QPointF> cur = Drawn(3, 1, true);
  ASSERT_EQ(cur.size(), 2);
  EXPECT_EQ(cur[0].y(), 1.5);
  EXPECT_EQ(cur[1].y(), 1500.0);
  const QVector<QPointF> vol = Drawn(3, 1, false);
  ASSERT_EQ(vol.size(), 2);
  EXPECT_EQ(vol[1].y(), 3100.0);
  // Channel 2 got no data in these slots, yet has the new range and title: the unit box acts on
  // the whole window.
  for (int slot = 1; slot <= 8; ++slot) {
    QValueAxis* axis = AxisOf(*chart->SlotChartOf(slot)->Curve(2, true), Qt::Vertical);
    EXPECT_EQ(axis->max(), 5000) << "slot " << slot;
    EXPECT_EQ(axis->titleText(), QString::fromUtf8("电流（uA）")) << "slot " << slot;
  }
  EXPECT_EQ(child<QSpinBox>("spinBox_CurMin")->suffix(), "uA");
  EXPECT_EQ(child<QSpinBox>("spinBox_CurMax")->suffix(), "uA");
  chart->AddData(9, 1, 1, 1);  // no chart for slot 9: dropped without harm
}

TEST_F(ChartFixture, PauseStopsCurvesAndResumes) {
  auto* start = child<QPushButton>("pushButton_Start");
  // The button names what a click will do, not the present state: pause while the curves run,
  // start while they are stopped.
  EXPECT_EQ(start->text(), QString::fromUtf8("暂停"));
  chart->AddData(2, 2, 1, 10);
  start->click();
  EXPECT_EQ(start->text(), QString::fromUtf8("开始"));
  // Dropped for good, not held back until the curves resume, so 20 is missing between 10 and 30.
  chart->AddData(2, 2, 2, 20);
  start->click();
  EXPECT_EQ(start->text(), QString::fromUtf8("暂停"));
  chart->AddData(2, 2, 3, 30);
  const QVector<QPointF> cur = Drawn(2, 2, true);
  ASSERT_EQ(cur.size(), 2);
  EXPECT_EQ(cur[0].y(), 10);
  EXPECT_EQ(cur[1].y(), 30);
}

TEST_F(ChartFixture, YRangeButtonsApplyToAllSlots) {
  child<QSpinBox>("spinBox_CurMin")->setValue(-200);
  child<QSpinBox>("spinBox_CurMax")->setValue(900);
  child<QPushButton>("pushButton_CurYSet")->click();
  child<QSpinBox>("spinBox_VolMin")->setValue(2500);
  child<QSpinBox>("spinBox_VolMax")->setValue(4200);
  child<QPushButton>("pushButton_VolYSet")->click();
  for (int slot = 1; slot <= 8; ++slot)
    for (int ch = 1; ch <= 2; ++ch) {
      SCOPED_TRACE(QString("slot %1 channel %2").arg(slot).arg(ch).toStdString());
      QValueAxis* cur = AxisOf(*chart->SlotChartOf(slot)->Curve(ch, true), Qt::Vertical);
      QValueAxis* vol = AxisOf(*chart->SlotChartOf(slot)->Curve(ch, false), Qt::Vertical);
      EXPECT_EQ(cur->min(), -200);
      EXPECT_EQ(cur->max(), 900);
      EXPECT_EQ(vol->min(), 2500);
      EXPECT_EQ(vol->max(), 4200);
    }
}

TEST_F(ChartFixture, SlotAndChannelBoxesChoosePageAndGroup) {
  auto* stack = child<QStackedWidget>("stackedWidget_chart");
  // A place in the box is not a slot number: index 0 is slot 3 and index 1 is slot 5. Pages count
  // from 0 and slots from 1, so these two are on pages 2 and 4.
  chart->SetSlotChannelLists({3, 5}, {2});
  EXPECT_EQ(child<QComboBox>("comboBox")->currentText(), "2");
  chart->ShowSlotPage();
  EXPECT_EQ(stack->currentIndex(), 2);
  EXPECT_TRUE(chart->SlotChartOf(3)->findChild<QGroupBox*>("groupBox_ch1")->isHidden());
  EXPECT_FALSE(chart->SlotChartOf(3)->findChild<QGroupBox*>("groupBox_ch2")->isHidden());

  child<QComboBox>("comboBox_Slots")->setCurrentIndex(1);  // the box drives the page
  EXPECT_EQ(stack->currentIndex(), 4);
  EXPECT_FALSE(chart->SlotChartOf(5)->findChild<QGroupBox*>("groupBox_ch2")->isHidden());

  // The rows share one chart and start on page 4, left by slot 5 above. Text that is no slot from
  // 1 to 8 must leave that page alone, so "8", the row that moves it, has to stay last.
  struct Case {
    const char* item;
    int page;
  } cases[] = {{"abc", 4}, {"", 4}, {"0", 4}, {"9", 4}, {"-1", 4}, {"8", 7}};
  auto* slotBox = child<QComboBox>("comboBox_Slots");
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.item);
    slotBox->blockSignals(true);
    slotBox->addItem(tc.item);
    slotBox->blockSignals(false);
    // addItem() does not select the new item in a box that has a current one, so the page must
    // come from the index passed in.
    chart->Slot_showSlotChart(slotBox->count() - 1);
    EXPECT_EQ(stack->currentIndex(), tc.page);
  }
}

// Shown again after another slot was picked: the page on screen, the slot
// box and the channel shown all name the first listed slot, and the curve on
// screen is that slot's.
TEST_F(ChartFixture, ShowingTheWindowAgainShowsTheSlotItsBoxNames) {
  chart->SetSlotChannelLists({1, 2}, {1, 2});
  for (int i = 0; i < 3; ++i) {
    // Slot 1 gets voltages 1100..1102 and slot 2 gets 2200..2202, so the last drawn value tells
    // whose curve is on screen.
    chart->AddData(1, 2, 1100 + i, 1);
    chart->AddData(2, 2, 2200 + i, 1);
  }
  chart->show();
  chart->ShowSlotPage();
  auto* stack = child<QStackedWidget>("stackedWidget_chart");
  auto* slotBox = child<QComboBox>("comboBox_Slots");
  slotBox->setCurrentIndex(1);
  child<QComboBox>("comboBox")->setCurrentText("2");
  ASSERT_EQ(stack->currentIndex(), 1);
  // Closing only hides the window, so its points and the channel box outlast it; ShowSlotPage()
  // then goes back to the first listed slot but keeps channel 2.
  chart->close();
  chart->show();
  chart->ShowSlotPage();
  EXPECT_EQ(slotBox->currentText(), "1");
  EXPECT_EQ(stack->currentIndex(), 0) << "the page of slot " << slotBox->currentText().toStdString();
  SlotChart* shown = chart->SlotChartOf(1);
  EXPECT_TRUE(shown->findChild<QGroupBox*>("groupBox_ch1")->isHidden());
  EXPECT_FALSE(shown->findChild<QGroupBox*>("groupBox_ch2")->isHidden()) << "the channel box reads 2";
  // The channel 2 voltage curve on screen draws slot 1's values.
  QVector<QPointF> drawn;
  // The slots' charts use the same view names, so findChild could return one from a hidden page;
  // isVisible() picks the one on screen.
  for (auto* view : chart->findChildren<QChartView*>(QStringLiteral("chartView_Channel2Voltage")))
    if (view->isVisible()) drawn = qobject_cast<QLineSeries*>(view->chart()->series().value(0))->pointsVector();
  ASSERT_EQ(drawn.size(), 3);
  EXPECT_EQ(drawn.last().y(), 1102) << "slot 1's voltage";
}

TEST_F(ChartFixture, UnitSelectorFlagAndCloseOnlyHides) {
  EXPECT_FALSE(child<QComboBox>("comboBox_CurrentUnit")->isHidden());
  EXPECT_TRUE(child<QLineEdit>("lineEdit_Time")->isHidden());
  Chart noUnit(1, "10", nullptr, dir.path());
  EXPECT_TRUE(noUnit.findChild<QComboBox*>("comboBox_CurrentUnit")->isHidden());
  EXPECT_TRUE(noUnit.findChild<QLabel*>("label_CurrentUnit")->isHidden());
  noUnit.show();
  // close() returns false because the close event is not accepted, yet the window has left the
  // screen: it is hidden, not closed.
  EXPECT_FALSE(noUnit.close());
  EXPECT_FALSE(noUnit.isVisible());
}

// Zero and negative minutes fall back to 5; large ones are capped at 35791, the most whole minutes
// whose milliseconds fit a 32-bit int. 35791 * 60000 is 2147460000, below INT_MAX (2147483647),
// while 35792 * 60000 would be 2147520000.
TEST_F(ChartFixture, SaveTimeTable) {
  struct Case {
    int minutes, period, intervalMs;
  } cases[] = {
      {0, 5, 300000},       {-3, 5, 300000},
      {1, 1, 60000},        {12, 12, 720000},
      {35791, 35791, 2147460000}, {35792, 35791, 2147460000},
      {INT_MAX, 35791, 2147460000},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.minutes);
    chart->SetSaveTime(tc.minutes);
    EXPECT_EQ(chart->SaveTime(), tc.period);
    EXPECT_EQ(chart->RecordTimer().interval(), tc.intervalMs);
    EXPECT_TRUE(chart->RecordTimer().isActive());
  }
}

// Curves are drawn only while on screen and only when they have new points;
// a curve that comes on screen shows its points at once.
TEST_F(ChartFixture, OnlyVisibleCurvesWithNewPointsAreDrawn) {
  chart->SetSlotChannelLists({1, 2}, {1, 2});
  for (int i = 0; i < 5; ++i) {
    chart->AddData(1, 1, 3000 + i, 1);
    chart->AddData(2, 1, 4000 + i, 2);
  }
  // Forces a refresh tick and then counts the series, not Points(), so the result is what has been
  // drawn and not what is stored.
  const auto drawn = [&](int slot) {
    BaseChart* curve = chart->SlotChartOf(slot)->Curve(1, false);
    curve->Slot_TimeOutFun();
    return SeriesOf(*curve)->count();
  };
  EXPECT_EQ(drawn(1), 0) << "hidden window";
  chart->show();
  chart->ShowSlotPage();  // slot 1, channel 1 on screen; it draws as it shows
  EXPECT_EQ(SeriesOf(*chart->SlotChartOf(1)->Curve(1, false))->count(), 5);
  EXPECT_EQ(drawn(2), 0) << "slot 2 is not the page shown";

  // No new point: the series is left alone (a change made to it stays).
  QLineSeries* series = SeriesOf(*chart->SlotChartOf(1)->Curve(1, false));
  // Two marks that are not among the stored points. The next tick has nothing new and keeps them,
  // 5 + 2 = 7; after a new sample the series is rebuilt from storage, so they vanish and 6 remain.
  series->append(98, 98);
  series->append(99, 99);
  EXPECT_EQ(drawn(1), 7);
  chart->AddData(1, 1, 3005, 1);
  EXPECT_EQ(drawn(1), 6);  // the five stored points and the new one

  // Slot 2 comes on screen: its curve shows what it stored meanwhile.
  child<QComboBox>("comboBox_Slots")->setCurrentIndex(1);
  EXPECT_EQ(SeriesOf(*chart->SlotChartOf(2)->Curve(1, false))->count(), 5);
}

// The window's curves are made as they are needed: a chart fed while nobody
// looked at it shows what one on screen from the start shows, the window
// scrolled past its first 1000 points, the unit and ranges changed and a
// pause included.
TEST_F(ChartFixture, WhatAChartIsFedBeforeItIsFirstShownIsKept) {
  // This window draws from the start while the fixture's stays hidden. Both get the same calls, so
  // a difference at the end is something the late curves failed to catch up on.
  Chart shown(0, "10", nullptr, dir.path());
  shown.SetSlotChannelLists({4, 6}, {1, 2});
  shown.show();
  // Every curve fed below on screen once before it is fed.
  for (const char* slot : {"6", "4"})
    for (const char* ch : {"2", "1"}) {
      shown.findChild<QComboBox*>("comboBox_Slots")->setCurrentText(slot);
      shown.findChild<QComboBox*>("comboBox")->setCurrentText(ch);
    }
  chart->SetSlotChannelLists({4, 6}, {1, 2});  // never shown until the end
  const auto feed = [](Chart& c, int from, int to) {
    for (int i = from; i < to; ++i) {
      c.AddData(4, 1, 3000 + i % 7, 1 + i % 3);
      c.AddData(4, 2, 3500 - i % 5, 2 + i % 4);
      c.AddData(6, 2, 4000 + i % 11, 0.5f);
    }
  };
  for (Chart* c : {&shown, chart.get()}) {
    feed(*c, 0, 700);
    c->findChild<QComboBox*>("comboBox_CurrentUnit")->setCurrentIndex(1);  // uA
    c->findChild<QSpinBox*>("spinBox_VolMin")->setValue(1000);
    c->findChild<QSpinBox*>("spinBox_VolMax")->setValue(4500);
    c->findChild<QPushButton*>("pushButton_VolYSet")->click();
    feed(*c, 700, 1300);
    auto* start = c->findChild<QPushButton*>("pushButton_Start");
    start->click();  // paused: dropped
    feed(*c, 1300, 1350);
    start->click();
    feed(*c, 1350, 1420);
  }
  chart->show();
  chart->ShowSlotPage();
  for (int slot : {4, 6})
    for (int ch : {1, 2})
      for (bool cur : {true, false}) {
        SCOPED_TRACE(QString("slot %1 channel %2 %3").arg(slot).arg(ch).arg(cur ? "current" : "voltage").toStdString());
        // Each on screen in both windows, as a person would pick it.
        for (Chart* c : {&shown, chart.get()}) {
          c->findChild<QComboBox*>("comboBox_Slots")->setCurrentText(QString::number(slot));
          c->findChild<QComboBox*>("comboBox")->setCurrentText(QString::number(ch));
        }
        BaseChart* early = shown.SlotChartOf(slot)->Curve(ch, cur);
        BaseChart* late = chart->SlotChartOf(slot)->Curve(ch, cur);
        early->Slot_TimeOutFun();
        late->Slot_TimeOutFun();
        EXPECT_EQ(late->Points(), early->Points());
        EXPECT_EQ(SeriesOf(*late)->pointsVector(), SeriesOf(*early)->pointsVector());
        // Two series that were both stale could still be equal, so the late one is also held
        // against its own stored points.
        EXPECT_EQ(SeriesOf(*late)->pointsVector(), late->Points()) << "drawn as stored";
        EXPECT_EQ(SeriesOf(*late)->name(), SeriesOf(*early)->name());
        for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
          EXPECT_EQ(AxisOf(*late, o)->min(), AxisOf(*early, o)->min());
          EXPECT_EQ(AxisOf(*late, o)->max(), AxisOf(*early, o)->max());
          EXPECT_EQ(AxisOf(*late, o)->titleText(), AxisOf(*early, o)->titleText());
        }
      }
  // What the sequence leaves: slot 4 channel 1 past its first window, in uA.
  BaseChart* curve = chart->SlotChartOf(4)->Curve(1, true);
  EXPECT_EQ(AxisOf(*curve, Qt::Horizontal)->min(), 10);
  EXPECT_EQ(AxisOf(*curve, Qt::Vertical)->titleText(), QString::fromUtf8("电流（uA）"));
  // Of 1420 samples 50 fell into the pause, and the first 1001 went with the first window (1000
  // that filled it and the one that scrolled it), which leaves 369.
  EXPECT_EQ(curve->Points().size(), 1420 - 50 - 1001);
  EXPECT_EQ(AxisOf(*chart->SlotChartOf(6)->Curve(2, false), Qt::Vertical)->min(), 1000);
  EXPECT_TRUE(chart->SlotChartOf(6)->Curve(1, false)->Points().isEmpty());
}

// A curve off screen moves its time axis when it is drawn next, not on the
// sample that scrolls it.
TEST_F(ChartFixture, HiddenCurvesMoveTheirTimeAxisWhenShown) {
  chart->SetSlotChannelLists({1, 2}, {1, 2});
  chart->show();
  chart->ShowSlotPage();
  for (int i = 0; i < 1002; ++i) {
    chart->AddData(1, 1, 3000, 1);
    chart->AddData(2, 1, 3000, 1);
  }
  // No tick is called before these checks: the shown curve moved its axis while it took the
  // samples, and the hidden one has its scroll pending and still reads 0.
  QValueAxis* shown = AxisOf(*chart->SlotChartOf(1)->Curve(1, false), Qt::Horizontal);
  QValueAxis* hidden = AxisOf(*chart->SlotChartOf(2)->Curve(1, false), Qt::Horizontal);
  EXPECT_EQ(shown->min(), 10);
  EXPECT_EQ(hidden->min(), 0);
  child<QComboBox>("comboBox_Slots")->setCurrentIndex(1);
  EXPECT_EQ(hidden->min(), 10);
  EXPECT_EQ(hidden->max(), 20);
  EXPECT_EQ(SeriesOf(*chart->SlotChartOf(2)->Curve(1, false))->count(), 1);
}

// What a person sees: the curve in the picture of the slot's charts (a curve
// drawn where the platform has no OpenGL left its chart empty).
TEST(SlotChart, CurveIsInThePictureOfTheWindow) {
  SlotChart slot(10);
  slot.resize(900, 700);
  slot.show();
  BaseChart* curve = slot.Curve(1, false);  // channel 1 voltage, red, 0 .. 5000 mV
  // 400 samples 0.01 apart reach x 3.99, so the probes at 0.5, 2.0 and 3.5 lie on the line and
  // inside the first window.
  for (int i = 0; i < 400; ++i) curve->AddPoint(2500);
  curve->Slot_TimeOutFun();
  auto* view = slot.findChild<QtCharts::QChartView*>("chartView_Channel1Voltage");
  ASSERT_NE(view, nullptr);
  QtCharts::QChart* chart = curve->chart();
  // Follows a value to its pixel: chart value to chart position, scene, viewport, then the
  // SlotChart that is grabbed. The picture is in device pixels, so the point is scaled by
  // devicePixelRatio().
  const auto pixel = [&](const QImage& shot, QPointF value) {
    const QPointF scene = chart->mapToScene(chart->mapToPosition(value, chart->series().value(0)));
    const QPoint at = view->viewport()->mapTo(&slot, view->mapFromScene(scene));
    return shot.pixelColor(int(at.x() * shot.devicePixelRatio()), int(at.y() * shot.devicePixelRatio()));
  };
  const auto red = [](const QColor& c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; };
  QString wrong;
  // The series animates to its points: wait for the drawing to settle there.
  const auto drawn = [&] {
    const QImage shot = slot.grab().toImage();
    wrong.clear();
    for (double x : {0.5, 2.0, 3.5})
      if (!red(pixel(shot, {x, 2500}))) wrong += QStringLiteral(" no curve at %1").arg(x);
    // A spot well below the line must not be red, or a plot area painted red all over would pass.
    if (red(pixel(shot, {2.0, 1000}))) wrong += QStringLiteral(" curve below it");
    return wrong.isEmpty();
  };
  // qWaitFor() handles events between tries, which lets the animation go on; after 5 seconds it
  // gives up, and wrong tells what the last picture lacked.
  EXPECT_TRUE(QTest::qWaitFor(drawn, 5000)) << wrong.toStdString();
}

// Curves are drawn with OpenGL only on a renderer a graphics card runs.
TEST(ChartAxes, SoftwareRenderersAreKnownByName) {
  // "LLVM" alone must not decide: the radeonsi row contains it as the llvmpipe row does, yet
  // counts as hardware. An empty name is not taken for software either.
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"GDI Generic", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
      {"AMD Radeon RX 580 (radeonsi, polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"", false},
  };
  for (const auto& tc : cases) EXPECT_EQ(chartaxes::SoftwareRenderer(tc.renderer), tc.software) << tc.renderer;
}
