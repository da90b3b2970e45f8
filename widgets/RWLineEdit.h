#pragma once

#include <QFont>
#include <QLineEdit>
#include <QString>

#include "ui_RWLineEdit.h"

class QEvent;
class QPaintEvent;
class QResizeEvent;

// Read-only value field that keeps the number as its text and paints the unit
// itself in blue in the lower right corner, so number and unit can be set
// independently and the text stays a plain number.
//
// Number and unit never overlap and are never cut: the number keeps to the
// left of the unit, and where the two do not fit the field in the font the
// form gave it, both are drawn smaller, down to kMinShare of that font (not
// below kMinPointSize); the field asks its layout for the width they need at
// that size.
class RWLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  static constexpr qreal kMinPointSize = 8;
  static constexpr qreal kMinShare = 0.6;

  explicit RWLineEdit(QWidget* parent = nullptr);
  ~RWLineEdit() override;

  // Stores the unit first so the repaint triggered by the text shows both.
  void SetValueUnit(const QString& text, const QString& unit);
  void SetUnit(const QString& unit);
  QString Unit() const { return m_unit; }

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Picks the font for the width the field has and keeps the unit's room free.
  void FitToWidth();
  qreal SmallestPointSize() const;
  // Width of number, gap and unit in font f, plus the frame.
  int NeededWidth(const QFont& f) const;
  // What the style's frame takes of the width, both sides.
  int FrameWidth() const;

  Ui::RWLineEdit ui;
  QString m_unit;
  QFont m_formFont;  // the largest font the field uses
  bool m_fitting = false;
  int m_minWidth = 0;
};
