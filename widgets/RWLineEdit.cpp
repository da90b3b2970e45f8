/*
 * Shows a number as the line edit's text with a unit painted beside it, in one font that shrinks
 * until both fit. Changes of text, unit, width or font lead to FitToWidth, which sets the font and
 * a right text margin that paintEvent then draws the unit into. Each fit starts again from
 * m_formFont, so the text grows back when there is room.
 */
#include "RWLineEdit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {
// Between the unit and the frame, and between number and unit.
constexpr int kPad = 3;
constexpr int kGap = 4;
// QLineEdit's own space between its contents rectangle and the text.
constexpr int kTextMargin = 2;
}  // namespace

RWLineEdit::RWLineEdit(QWidget* parent) : QLineEdit(parent) {
  ui.setupUi(this);
  // Taken after setupUi, so that a font set by the form is included.
  m_formFont = font();
  connect(this, &QLineEdit::textChanged, this, [this] { FitToWidth(); });
}

RWLineEdit::~RWLineEdit() = default;

void RWLineEdit::SetValueUnit(const QString& text, const QString& unit) {
  m_unit = unit;
  setText(text);
  FitToWidth();  // also when the text did not change
  update();      // setText does not repaint when only the unit changed
}

void RWLineEdit::SetUnit(const QString& unit) {
  m_unit = unit;
  FitToWidth();
  update();
}

int RWLineEdit::FrameWidth() const {
  QStyleOptionFrame opt;
  initStyleOption(&opt);
  // The rectangle is only a probe: if the style leaves 96 of the 100 px for contents, the frame
  // takes 4.
  opt.rect = QRect(0, 0, 100, 100);
  return 100 - style()->subElementRect(QStyle::SE_LineEditContents, &opt, this).width();
}

int RWLineEdit::NeededWidth(const QFont& f) const {
  const QFontMetrics fm(f);
  int width = FrameWidth() + 2 * kTextMargin + fm.horizontalAdvance(text());
  if (!m_unit.isEmpty()) width += kGap + fm.horizontalAdvance(m_unit) + kPad;
  return width;
}

qreal RWLineEdit::SmallestPointSize() const {
  const qreal form = m_formFont.pointSizeF();
  // A 20 pt form font may shrink to 12 pt and a 12 pt one to 8, since 7.2 is under the floor. A 6
  // pt font stays at 6, because the outer qMin prevents enlarging.
  return qMin(form, qMax(kMinPointSize, form * kMinShare));
}

QSize RWLineEdit::minimumSizeHint() const {
  QFont smallest = m_formFont;
  // A font sized in pixels reports a point size of -1 and is left unscaled.
  if (smallest.pointSizeF() > 0) smallest.setPointSizeF(SmallestPointSize());
  return QSize(NeededWidth(smallest), QLineEdit::minimumSizeHint().height());
}

void RWLineEdit::FitToWidth() {
  // setFont below raises a FontChange event; the flag keeps changeEvent from taking the shrunken
  // font for the form's font and from fitting again.
  if (m_fitting) return;
  m_fitting = true;
  QFont f = m_formFont;
  const qreal smallest = SmallestPointSize();
  if (f.pointSizeF() > 0)
    while (f.pointSizeF() > smallest && NeededWidth(f) > width())
      f.setPointSizeF(qMax(smallest, f.pointSizeF() - 0.5));
  if (f != font()) setFont(f);
  // QLineEdit already keeps kTextMargin free on the right, so that part is not reserved twice.
  const int unitRoom = m_unit.isEmpty() ? 0 : kGap + QFontMetrics(f).horizontalAdvance(m_unit) + kPad - kTextMargin;
  setTextMargins(0, 0, unitRoom, 0);
  m_fitting = false;
  // The hint is worked out from m_formFont, not from the present width, so a relayout cannot
  // change it and the cycle of resize and fit ends.
  const int minWidth = minimumSizeHint().width();
  if (minWidth != m_minWidth) {
    m_minWidth = minWidth;
    updateGeometry();
  }
}

void RWLineEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  FitToWidth();
}

void RWLineEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange && !m_fitting) {
    m_formFont = font();
    FitToWidth();
  }
}

void RWLineEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  if (m_unit.isEmpty()) return;
  QPainter painter(this);
  QPen pen(QBrush(QColor(0, 0, 255, 255)), 0.3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  painter.setPen(pen);
  painter.setFont(font());
  const QFontMetrics fm(font());
  // Right-aligned, its base line 5 px above the bottom (or lower in a
  // field too low for that).
  const int x = width() - FrameWidth() / 2 - kPad - fm.horizontalAdvance(m_unit);
  // With ascent 12 and descent 3, a 30 px high field gives max(25, 19) = 25, and a 12 px one
  // max(7, 10) = 10, which centres the unit.
  const int y = qMax(height() - 5, (height() + fm.ascent() - fm.descent()) / 2);
  painter.drawText(QPoint(x, qMin(y, height() - 1)), m_unit);
}
