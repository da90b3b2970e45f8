#pragma once

#include <QPointF>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

class QTimer;

// One scrolling curve (a channel's current or voltage). The widget is never
// shown; a chart view of SlotChart displays chart(). The curve is redrawn
// once a second, and only when it has new points and its view is on screen:
// a hidden curve costs nothing but keeping its points.
//
// The series and the axes hold what the curve shows from the start; the
// chart around them, whose layout of the axes' texts is what costs, is made
// when the view first comes on screen (or chart() is asked for), so that a
// window of 32 curves costs little until its curves are looked at.
class BaseChart : public QWidget {
  Q_OBJECT
 public:
  BaseChart(bool isCurrent, int span, QWidget* parent = nullptr);
  ~BaseChart() override;

  void AddPoint(float value);
  void SetCurrentUnit(bool microAmps);
  void SetYRange(float min, float max);

  // Made on first use.
  QtCharts::QChart* chart() const;
  // The view that shows chart(), from when it first comes on screen (until
  // then it keeps the empty chart it made for itself, which it is then
  // rid of); without one the curve draws at every refresh.
  void SetView(QtCharts::QChartView* view);
  // The value axis' label font, which sizes the view (before the chart is made).
  QFont ValueLabelsFont() const { return valueAxis_->labelsFont(); }
  // The points of the current window, drawn or not.
  const QVector<QPointF>& Points() const { return points_; }

 signals:
  void hovered(const QPointF& point, bool state);

 public slots:
  void Slot_PointHoverd(const QPointF& point, bool state);
  void Slot_TimeOutFun();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Puts chart() on the view, once.
  void ShowInView();

  QtCharts::QLineSeries* series_ = nullptr;
  mutable QtCharts::QChart* chart_ = nullptr;  // made by chart()
  QtCharts::QValueAxis* timeAxis_ = nullptr;
  QtCharts::QValueAxis* valueAxis_ = nullptr;
  QTimer* refreshTimer_ = nullptr;
  bool isCurrent_;
  float nextX_ = 0;
  int span_;
  QVector<QPointF> points_;
  float lastValue_ = 0;
  float windowStart_ = 0;
  qreal timeMin_ = 0, timeMax_ = 10;  // the time axis's range, applied when drawn
  bool dirty_ = true;  // points or value changed since the last drawing
  QPointer<QtCharts::QChartView> view_;
};
