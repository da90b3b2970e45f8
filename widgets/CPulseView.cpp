/*
 * Draws two periods of a rectangular pulse as one line series against two axes. The constructor
 * puts the series and axes on the chart that the form's view already holds. DrawPulse then changes
 * just the points, ranges and name, so each call replaces the pulse shown before.
 */
#include "CPulseView.h"

#include "ChartAxes.h"
#include "WindowPlacement.h"

using namespace QtCharts;

CPulseView::CPulseView(QWidget* parent) : QWidget(parent, Qt::WindowFlags()) {
  ui.setupUi(this);

  series_ = new QLineSeries();
  series_->setUseOpenGL(chartaxes::OpenGLDrawing());
  series_->setPen(chartaxes::CurvePen(Qt::blue));

  axisX_ = new QValueAxis();
  axisX_->setRange(0, 60);
  axisX_->setLabelFormat(QStringLiteral("%u"));
  axisX_->setGridLineVisible(true);
  axisX_->setTickCount(10);
  axisX_->setMinorTickCount(6);
  axisX_->setTitleText(QStringLiteral("持续时间(ms)"));

  axisY_ = new QValueAxis();
  axisY_->setRange(0, 5);
  axisY_->setTickCount(11);
  axisY_->setMinorTickCount(0);
  axisY_->setTitleText(QStringLiteral("脉冲幅度(uA)"));

  QChart* chart = ui.chartPulseView->chart();
  chart->addSeries(series_);
  chart->legend()->setAlignment(Qt::AlignBottom);
  chartaxes::UseOwnAxes(chart, series_, axisX_, axisY_);
  kvwindow::PlaceWhenShown(this);
}

CPulseView::~CPulseView() {
  // The form's widgets are children, deleted by QWidget's destructor after this body, so the chart
  // is still there to detach from.
  QChart* chart = ui.chartPulseView->chart();
  if (series_) {
    delete series_;
    series_ = nullptr;
  }
  chartaxes::DeleteAxis(chart, axisX_);
  chartaxes::DeleteAxis(chart, axisY_);
}

void CPulseView::DrawPulse(int period, int highTime, int lowAmplitude, int highAmplitude, int duration) {
  Q_UNUSED(duration);
  series_->clear();
  // 64-bit arithmetic: the fields come from user input, and period × 2 must
  // not overflow for any int.
  const qint64 p = period;
  const qint64 h = highTime;
  // A period starts low and ends high: period 10 and highTime 3 give a rise at 7 and a fall at 10,
  // then a rise at 17 and a fall at 20.
  for (qint64 k = 0; k < 2; ++k) {
    const qreal start = static_cast<qreal>(p * k);
    const qreal edge = static_cast<qreal>(p * (k + 1) - h);
    const qreal end = static_cast<qreal>(p * (k + 1));
    series_->append(start, lowAmplitude);
    series_->append(edge, lowAmplitude);
    series_->append(edge, highAmplitude);
    series_->append(end, highAmplitude);
    series_->append(end, lowAmplitude);
  }
  axisX_->setRange(0, static_cast<qreal>(p * 2));
  // Leaves about a tenth of headroom: 100 uA gives a top of 110.
  axisY_->setRange(0, static_cast<qreal>(qRound64(highAmplitude * 1.1)));
  series_->setName(QStringLiteral("%1uA脉冲示意图").arg(highAmplitude));
}
