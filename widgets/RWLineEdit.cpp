#include "RWLineEdit.h"

#include <QPainter>
#include <QPen>

RWLineEdit::RWLineEdit(QWidget* parent) : QLineEdit(parent) { ui.setupUi(this); }

RWLineEdit::~RWLineEdit() = default;

void RWLineEdit::SetValueUnit(const QString& text, const QString& unit) {
  m_unit = unit;
  setText(text);
  update();  // setText does not repaint when only the unit changed
}

void RWLineEdit::SetUnit(const QString& unit) {
  m_unit = unit;
  update();
}

void RWLineEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  if (m_unit.isEmpty()) return;
  QPainter painter(this);
  QPen pen(QBrush(QColor(0, 0, 255, 255)), 0.3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  painter.setPen(pen);
  // Base line starts 40 px left of the right edge, 5 px above the bottom;
  // a long text runs under the unit, nothing moves it.
  painter.drawText(QPoint(width() - 40, height() - 5), m_unit);
}
