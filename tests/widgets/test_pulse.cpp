// The pulse view: points, axis ranges and legend of a drawn pulse.
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <QTest>

#include <climits>

#include <gtest/gtest.h>

#include "widgets/CPulseView.h"

using namespace QtCharts;

// Two periods are drawn with five points each: low at the period's start, low at the rise, high at
// the rise, high at the end, low at the end. The rise is at start + period - high, so period 10
// and high 3 rise at 7 and 17. The x axis ends at twice the period, the y axis at 1.1 times the
// amplitude rounded to a whole number: 120 gives 132, and 5 gives 5.5, then 6.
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
  // Chart, series and axes are fetched once and reused for all cases, so DrawPulse has to update
  // these objects; if it replaced them, the checks would look at stale ones.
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

namespace {

// The view's pixel at a point of the chart (ms, uA).
QColor PixelAt(CPulseView& view, const QImage& shot, QPointF value) {
  auto* chartView = view.findChild<QChartView*>("chartPulseView");
  QChart* chart = chartView->chart();
  // The value goes from chart to scene to the chart view's viewport to the window, because the
  // picture is taken of the whole window and not of the chart alone.
  const QPointF scene = chart->mapToScene(chart->mapToPosition(value, chart->series().value(0)));
  const QPoint inView = chartView->viewport()->mapTo(&view, chartView->mapFromScene(scene));
  // A grab on a scaled screen has more pixels than widget units: at ratio 2, the point (100, 50)
  // is pixel (200, 100).
  const qreal ratio = shot.devicePixelRatio();
  return shot.pixelColor(int(inView.x() * ratio), int(inView.y() * ratio));
}

// White has full blue too, so the limits on red and green are what tell the curve from a light
// background.
bool IsCurveBlue(const QColor& c) { return c.blue() > 200 && c.red() < 120 && c.green() < 120; }

}  // namespace

// What a person sees: the curve in the picture of the window, not only in the
// series (a curve drawn where the platform has no OpenGL left empty axes).
TEST(CPulseView, CurveIsInThePictureOfTheWindow) {
  CPulseView view;
  view.resize(800, 500);
  view.show();
  view.DrawPulse(10, 3, 5, 120, 60);
  // Low for 7 ms, high for 3, twice; nothing between the levels.
  const QVector<QPointF> onCurve = {{3.5, 5}, {6.5, 5}, {7.5, 120}, {9.5, 120}, {13.5, 5}, {17.5, 120}};
  // These points sit at the level the pulse does not have at that time, or between the two.
  // Staying at least half a millisecond from the edges keeps the vertical lines out of the sample.
  const QVector<QPointF> offCurve = {{3.5, 60}, {6.5, 120}, {9.5, 5}, {13.5, 120}};
  QImage shot;
  QString wrong;
  // The series animates to its points: wait for the drawing to settle there.
  const auto drawn = [&] {
    shot = view.grab().toImage();
    // Cleared on each try, so a failure message lists only the points wrong in the last picture.
    wrong.clear();
    for (const QPointF& p : onCurve)
      if (!IsCurveBlue(PixelAt(view, shot, p))) wrong += QStringLiteral(" no curve at %1,%2").arg(p.x()).arg(p.y());
    for (const QPointF& p : offCurve)
      if (IsCurveBlue(PixelAt(view, shot, p))) wrong += QStringLiteral(" curve at %1,%2").arg(p.x()).arg(p.y());
    return wrong.isEmpty();
  };
  // qWaitFor runs the event loop between tries, which lets the animation advance, and gives up
  // after 5000 ms.
  EXPECT_TRUE(QTest::qWaitFor(drawn, 5000)) << wrong.toStdString();
}
