#include "ChartAxes.h"

#include <QOpenGLContext>

using namespace QtCharts;

namespace chartaxes {

QPen CurvePen(const QColor& color) {
  return QPen(QBrush(color, Qt::SolidPattern), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void UseOwnAxes(QChart* chart, QAbstractSeries* series, QValueAxis* x, QValueAxis* y) {
  chart->createDefaultAxes();
  chart->setAnimationOptions(QChart::SeriesAnimations);
  for (QAbstractAxis* axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  series->attachAxis(x);
  series->attachAxis(y);
}

bool OpenGLDrawing() {
  // Asked once: the platform does not change while the program runs.
  static const bool available = [] {
    QOpenGLContext context;
    return context.create();
  }();
  return available;
}

void DeleteAxis(QChart* chart, QValueAxis*& axis) {
  if (!axis) return;
  if (chart) chart->removeAxis(axis);
  delete axis;
  axis = nullptr;
}

}  // namespace chartaxes
