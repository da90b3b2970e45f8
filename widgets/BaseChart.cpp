#include "BaseChart.h"

#include <QEvent>
#include <QGraphicsLayout>
#include <QTimer>

#include "ChartAxes.h"

using namespace QtCharts;

namespace {
constexpr int kDefaultSpan = 10;
}

BaseChart::BaseChart(bool isCurrent, int span, QWidget* parent)
    : QWidget(parent),
      isCurrent_(isCurrent),
      // A window of width 0 (or less) would never fill, and its point vector
      // would grow without end: such a span falls back to the default.
      span_(span > 0 ? span : kDefaultSpan) {
  series_ = new QLineSeries();
  series_->setUseOpenGL(chartaxes::OpenGLDrawing());
  series_->setPen(chartaxes::CurvePen(isCurrent_ ? Qt::blue : Qt::red));
  connect(series_, &QLineSeries::hovered, this, &BaseChart::Slot_PointHoverd);

  timeAxis_ = new QValueAxis();
  timeAxis_->setRange(0, 10);
  timeAxis_->setLabelFormat(QStringLiteral("%u"));
  timeAxis_->setGridLineVisible(true);
  timeAxis_->setTickCount(11);
  timeAxis_->setMinorTickCount(6);

  valueAxis_ = new QValueAxis();
  valueAxis_->setRange(0, isCurrent_ ? 4000 : 5000);
  valueAxis_->setTickCount(11);
  valueAxis_->setMinorTickCount(0);
  valueAxis_->setTitleText(isCurrent_ ? QStringLiteral("电流（mA）") : QStringLiteral("电压（mV）"));

  points_.clear();
  refreshTimer_ = new QTimer();
  connect(refreshTimer_, &QTimer::timeout, this, &BaseChart::Slot_TimeOutFun);
  refreshTimer_->start(1000);
}

BaseChart::~BaseChart() {
  refreshTimer_->stop();
  delete refreshTimer_;
  chartaxes::DeleteAxis(chart_, timeAxis_);
  chartaxes::DeleteAxis(chart_, valueAxis_);
  if (chart_)
    delete chart_;  // owns the series
  else
    delete series_;
}

QChart* BaseChart::chart() const {
  if (chart_) return chart_;
  chart_ = new QChart();
  chart_->addSeries(series_);
  chart_->legend()->setAlignment(Qt::AlignTop);
  chartaxes::UseOwnAxes(chart_, series_, timeAxis_, valueAxis_);
  // Narrow margins leave the height to the curve.
  chart_->setMargins(QMargins(6, 2, 6, 2));
  chart_->layout()->setContentsMargins(0, 0, 0, 0);
  return chart_;
}

void BaseChart::AddPoint(float value) {
  lastValue_ = value;
  dirty_ = true;
  const float step = span_ * 0.001;
  const float windowEnd = span_ + windowStart_;
  if (nextX_ <= windowEnd) {
    points_.append(QPointF(nextX_, value));
    nextX_ += step;
    return;
  }
  const qreal max = timeMax_;
  timeMin_ += span_;
  timeMax_ += span_;
  // Moving an axis re-lays its chart out: a curve off screen moves it when
  // it is drawn next.
  if (!view_ || view_->isVisible()) timeAxis_->setRange(timeMin_, timeMax_);
  points_.clear();
  nextX_ = static_cast<float>(max);
  windowStart_ = static_cast<float>(max);
}

void BaseChart::SetCurrentUnit(bool microAmps) {
  valueAxis_->setRange(0, microAmps ? 5000 : 4000);
  valueAxis_->setTickCount(11);
  valueAxis_->setTitleText(microAmps ? QStringLiteral("电流（uA）") : QStringLiteral("电流（mA）"));
}

void BaseChart::SetYRange(float min, float max) {
  if (!valueAxis_) return;
  valueAxis_->setRange(min, max);
  valueAxis_->setTickCount(11);
}

void BaseChart::Slot_PointHoverd(const QPointF& point, bool state) { emit hovered(point, state); }

void BaseChart::SetView(QChartView* view) {
  if (view_) view_->removeEventFilter(this);
  view_ = view;
  if (!view_) return;
  view_->installEventFilter(this);
  if (view_->isVisible()) ShowInView();
}

void BaseChart::ShowInView() {
  if (!view_ || view_->chart() == chart_) return;
  // The view lets go of the chart it made for itself without deleting it.
  QChart* own = view_->chart();
  view_->setChart(chart());
  delete own;
}

bool BaseChart::eventFilter(QObject* watched, QEvent* event) {
  // A curve that comes on screen shows its points at once, not a second later.
  if (watched == view_ && event->type() == QEvent::Show) {
    ShowInView();
    Slot_TimeOutFun();
  }
  return QWidget::eventFilter(watched, event);
}

void BaseChart::Slot_TimeOutFun() {
  if (!dirty_ || (view_ && !view_->isVisible())) return;
  dirty_ = false;
  if (timeAxis_->min() != timeMin_ || timeAxis_->max() != timeMax_) timeAxis_->setRange(timeMin_, timeMax_);
  series_->setName(QString::number(lastValue_, 'f', 1));
  series_->replace(points_);
}
