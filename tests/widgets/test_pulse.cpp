// The pulse view: points, axis ranges and legend of a drawn pulse.
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <climits>

#include <gtest/gtest.h>

#include "CPulseView.h"

using namespace QtCharts;

TEST(CPulseView, DrawPulseTable) {
  struct Case {
    const char* name;
    int period, high, low, amp, duration;
    QVector<QPointF> points;
    double xMax, yMax;
    const char* legend;
  } cases[] = {
      {"low first, high at the end of each period", 10, 3, 5, 120, 60,
       {{0, 5}, {7, 5}, {7, 120}, {10, 120}, {10, 5}, {10, 5}, {17, 5}, {17, 120}, {20, 120}, {20, 5}},
       20, 132, "120uA脉冲示意图"},
      {"duration changes nothing", 10, 3, 5, 120, 1,
       {{0, 5}, {7, 5}, {7, 120}, {10, 120}, {10, 5}, {10, 5}, {17, 5}, {17, 120}, {20, 120}, {20, 5}},
       20, 132, "120uA脉冲示意图"},
      {"high time equal to the period rises at the start", 4, 4, 0, 50, 0,
       {{0, 0}, {0, 0}, {0, 50}, {4, 50}, {4, 0}, {4, 0}, {4, 0}, {4, 50}, {8, 50}, {8, 0}}, 8, 55,
       "50uA脉冲示意图"},
      {"high time past the period goes left of the start", 4, 6, 1, 10, 0,
       {{0, 1}, {-2, 1}, {-2, 10}, {4, 10}, {4, 1}, {4, 1}, {2, 1}, {2, 10}, {8, 10}, {8, 1}}, 8, 11,
       "10uA脉冲示意图"},
      {"zero amplitude", 10, 3, 0, 0, 0,
       {{0, 0}, {7, 0}, {7, 0}, {10, 0}, {10, 0}, {10, 0}, {17, 0}, {17, 0}, {20, 0}, {20, 0}}, 20, 0,
       "0uA脉冲示意图"},
      {"y maximum rounds half up", 10, 5, 0, 5, 0,
       {{0, 0}, {5, 0}, {5, 5}, {10, 5}, {10, 0}, {10, 0}, {15, 0}, {15, 5}, {20, 5}, {20, 0}}, 20, 6,
       "5uA脉冲示意图"},
      {"largest inputs do not overflow", INT_MAX, 1, 0, INT_MAX, 0,
       {{0, 0},
        {INT_MAX - 1.0, 0},
        {INT_MAX - 1.0, INT_MAX},
        {double(INT_MAX), INT_MAX},
        {double(INT_MAX), 0},
        {double(INT_MAX), 0},
        {2.0 * INT_MAX - 1, 0},
        {2.0 * INT_MAX - 1, INT_MAX},
        {2.0 * INT_MAX, INT_MAX},
        {2.0 * INT_MAX, 0}},
       2.0 * INT_MAX, 2362232012.0, "2147483647uA脉冲示意图"},
  };
  CPulseView view;  // one view redrawn for every case, as the control page does
  QChart* chart = view.findChild<QChartView*>("chartPulseView")->chart();
  ASSERT_EQ(chart->series().size(), 1);
  auto* series = qobject_cast<QLineSeries*>(chart->series()[0]);
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(chart->axes().size(), 2) << "default axes must be replaced";
  auto* x = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0));
  auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
  ASSERT_TRUE(x && y);
  EXPECT_EQ(x->max(), 60);
  EXPECT_EQ(y->max(), 5);
  EXPECT_EQ(x->titleText(), QString::fromUtf8("持续时间(ms)"));
  EXPECT_EQ(y->titleText(), QString::fromUtf8("脉冲幅度(uA)"));
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    view.DrawPulse(tc.period, tc.high, tc.low, tc.amp, tc.duration);
    EXPECT_EQ(series->pointsVector(), tc.points);
    EXPECT_EQ(x->min(), 0);
    EXPECT_EQ(x->max(), tc.xMax);
    EXPECT_EQ(y->min(), 0);
    EXPECT_EQ(y->max(), tc.yMax);
    EXPECT_EQ(series->name(), QString::fromUtf8(tc.legend));
  }
}
