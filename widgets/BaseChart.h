#pragma once

#include <QPointF>
#include <QVector>
#include <QWidget>

#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

class QTimer;

// One scrolling curve (a channel's current or voltage). The widget is never
// shown; a chart view of SlotChart displays chart().
class BaseChart : public QWidget {
  Q_OBJECT
 public:
  BaseChart(bool isCurrent, int span, QWidget* parent = nullptr);
  ~BaseChart() override;

  void AddPoint(float value);
  void SetCurrentUnit(bool microAmps);
  void SetYRange(float min, float max);

  QtCharts::QChart* chart() const { return chart_; }

 signals:
  void hovered(const QPointF& point, bool state);

 public slots:
  void Slot_PointHoverd(const QPointF& point, bool state);
  void Slot_TimeOutFun();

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
};
