#include "ChartAxes.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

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

bool SoftwareRenderer(const QByteArray& renderer) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SWR", "GDI Generic",
                           "Microsoft Basic Render"})
    if (renderer.contains(name)) return true;
  return false;
}

bool OpenGLDrawing() {
  // Asked once: the platform does not change while the program runs. The
  // program's start asks (the pulse view's series is made with its page):
  // the first context loads the driver, which takes a while.
  static const bool available = [] {
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) return false;
    const QByteArray renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    context.doneCurrent();
    return !SoftwareRenderer(renderer);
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
