#pragma once

#include <QPointF>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

class QTimer;

// One scrolling curve (a channel's current or voltage). The widget is never
// shown; a chart view of SlotChart displays chart(). The curve is redrawn
// once a second, and only when it has new points and its view is on screen:
// a hidden curve costs nothing but keeping its points.
class BaseChart : public QWidget {
  Q_OBJECT
 public:
  BaseChart(bool isCurrent, int span, QWidget* parent = nullptr);
  ~BaseChart() override;

  void AddPoint(float value);
  void SetCurrentUnit(bool microAmps);
  void SetYRange(float min, float max);

  QtCharts::QChart* chart() const { return chart_; }
  // The view that shows chart(); without one the curve draws at every refresh.
  void SetView(QWidget* view);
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
  QtCharts::QLineSeries* series_ = nullptr;
  QtCharts::QChart* chart_ = nullptr;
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
  QPointer<QWidget> view_;
};
