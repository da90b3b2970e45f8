#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include "RWLineEdit.h"

namespace {

// Counts clearly blue pixels (the unit pen) inside a rectangle.
int BluePixels(const QImage& img, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      if (!img.rect().contains(x, y)) continue;
      const QColor c = img.pixelColor(x, y);
      if (c.blue() > 150 && c.red() < 100 && c.green() < 100) ++n;
    }
  return n;
}

QImage Render(RWLineEdit& e) { return e.grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

TEST(RWLineEdit, FormDefaults) {
  RWLineEdit e;
  EXPECT_EQ(e.objectName(), "RWLineEdit");
  EXPECT_TRUE(e.isReadOnly());
  EXPECT_EQ(e.windowTitle(), "RWLineEdit");
  EXPECT_TRUE(e.Unit().isEmpty());

  // A page form names the field after constructing it, as uic does: showing
  // and polishing it later keeps that name, so the page finds its field.
  QWidget parent;
  auto* named = new RWLineEdit(&parent);
  named->setObjectName("lineEdit_voltage1");
  parent.show();
  named->SetValueUnit("1", "mV");
  QCoreApplication::processEvents();
  EXPECT_EQ(parent.findChild<RWLineEdit*>("lineEdit_voltage1"), named);
}

TEST(RWLineEdit, PaintsUnitInBlueAtLowerRight) {
  RWLineEdit e;
  e.setStyleSheet("color: rgb(0, 0, 0);\nborder:0px;");
  QFont f = e.font();
  f.setPointSize(20);
  f.setBold(true);
  e.setFont(f);
  e.resize(150, 45);
  e.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  e.SetValueUnit("4123.4", "");
  const QImage bare = Render(e);
  e.SetValueUnit("4123.4", "mV");
  const QImage withUnit = Render(e);
  EXPECT_EQ(e.text(), "4123.4");
  EXPECT_EQ(e.Unit(), "mV");

  // The unit's base line starts at (width-40, height-5): blue ink lies to the
  // right of x = 110 and above y = 40, none in the left part of the field.
  const QRect unitArea(110, 0, 40, 41);
  EXPECT_EQ(BluePixels(bare, unitArea), 0);
  EXPECT_GT(BluePixels(withUnit, unitArea), 10);
  EXPECT_EQ(BluePixels(withUnit, QRect(0, 0, 105, 45)), 0) << "unit drawn left of its base point";
  EXPECT_EQ(BluePixels(withUnit, QRect(0, 41, 150, 4)), 0) << "unit drawn below its base line";

  // Removing the unit takes it away from the next repaint; the text is the new one.
  e.SetValueUnit("7", "");
  EXPECT_EQ(e.text(), "7");
  EXPECT_EQ(BluePixels(Render(e), unitArea), 0);

  // SetUnit alone changes the unit and keeps the text.
  e.SetUnit("uA");
  EXPECT_EQ(e.text(), "7");
  EXPECT_GT(BluePixels(Render(e), unitArea), 10);
}

TEST(RWLineEdit, NarrowFieldShowsOnlyPartOfUnit) {
  RWLineEdit wide, narrow;
  for (RWLineEdit* e : {&wide, &narrow}) {
    e->setStyleSheet("border:0px;");
    QFont f = e->font();
    f.setPointSize(20);
    e->setFont(f);
    e->SetValueUnit("", "mA");
  }
  wide.resize(120, 45);
  narrow.resize(30, 45);  // base point at x = -10: the unit's start is cut off
  const int full = BluePixels(Render(wide), QRect(80, 0, 40, 45));
  const int part = BluePixels(Render(narrow), QRect(0, 0, 30, 45));
  EXPECT_GT(full, 10);
  EXPECT_GT(part, 0);
  EXPECT_LT(part, full);
}
