#pragma once

#include <QLineEdit>
#include <QString>

#include "ui_RWLineEdit.h"

class QPaintEvent;

// Read-only value field that keeps the number as its text and paints the unit
// itself in blue near the lower right corner, so number and unit can be set
// independently and the text stays a plain number.
class RWLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit RWLineEdit(QWidget* parent = nullptr);
  ~RWLineEdit() override;

  // Stores the unit first so the repaint triggered by the text shows both.
  void SetValueUnit(const QString& text, const QString& unit);
  void SetUnit(const QString& unit);
  QString Unit() const { return m_unit; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Ui::RWLineEdit ui;
  QString m_unit;
};
