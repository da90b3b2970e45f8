#pragma once

#include <QByteArray>
#include <QColor>
#include <QPen>

#include <QtCharts/QChart>
#include <QtCharts/QValueAxis>

// Shared by the curves and the pulse view: both draw one line series
// against two value axes of their own.
namespace chartaxes {

// Pen of a curve: width 2, solid, square cap, bevel join.
QPen CurvePen(const QColor& color);

// Creates the default axes (as the chart expects after addSeries), animates
// the series, then replaces the default axes by `x` and `y`.
void UseOwnAxes(QtCharts::QChart* chart, QtCharts::QAbstractSeries* series, QtCharts::QValueAxis* x,
                QtCharts::QValueAxis* y);

// Whether curves may be drawn with OpenGL: only where the platform gives an
// OpenGL context that a graphics card renders. Elsewhere (a display without
// OpenGL, the offscreen platform) an OpenGL series draws nothing at all; on
// a renderer in software (Mesa's llvmpipe under a virtual display, say) it
// draws slower than the raster engine, and every view's first showing sets
// up a context, buffers and shaders of its own, which held the chart
// window's first opening for a quarter of a second. There the curve is
// drawn without it.
bool OpenGLDrawing();
// Whether an OpenGL renderer's name (GL_RENDERER) is one that renders in software.
bool SoftwareRenderer(const QByteArray& renderer);

// Qt Charts refuses to delete an axis still bound to a chart: detach first.
void DeleteAxis(QtCharts::QChart* chart, QtCharts::QValueAxis*& axis);

}  // namespace chartaxes
