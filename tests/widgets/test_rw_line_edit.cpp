#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include "widgets/RWLineEdit.h"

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

// A field as the slot widgets use it: 20-point bold value, no border.
void Style(RWLineEdit& e) {
  e.setStyleSheet("color: rgb(0, 0, 0);\nborder:0px;");
  QFont f = e.font();
  f.setPointSize(20);
  f.setBold(true);
  e.setFont(f);
  e.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Columns that hold ink of the given kind.
int LastDarkColumn(const QImage& img) {
  int last = -1;
  for (int x = 0; x < img.width(); ++x)
    for (int y = 0; y < img.height(); ++y)
      if (qGray(img.pixel(x, y)) < 80 && QColor(img.pixel(x, y)).blue() < 120) last = x;
  return last;
}
int FirstBlueColumn(const QImage& img) {
  for (int x = 0; x < img.width(); ++x)
    if (BluePixels(img, QRect(x, 0, 1, img.height())) > 0) return x;
  return -1;
}

TEST(RWLineEdit, PaintsUnitInBlueAtLowerRight) {
  RWLineEdit e;
  Style(e);
  e.resize(200, 45);
  e.SetValueUnit("4123.4", "");
  const QImage bare = Render(e);
  e.SetValueUnit("4123.4", "mV");
  const QImage withUnit = Render(e);
  EXPECT_EQ(e.text(), "4123.4");
  EXPECT_EQ(e.Unit(), "mV");

  const int unitWidth = e.fontMetrics().horizontalAdvance("mV");
  const QRect unitArea(200 - unitWidth - 10, 0, unitWidth + 10, 45);
  EXPECT_EQ(BluePixels(bare, unitArea), 0);
  EXPECT_GT(BluePixels(withUnit, unitArea), 10);
  EXPECT_EQ(BluePixels(withUnit, QRect(0, 0, unitArea.left(), 45)), 0) << "unit drawn left of its place";
  EXPECT_EQ(BluePixels(withUnit, QRect(0, 0, 200, 12)), 0) << "unit not in the lower part";
  EXPECT_EQ(e.font().pointSize(), 20) << "room enough: the form's font stays";

  // Removing the unit takes it away from the next repaint; the text is the new one.
  e.SetValueUnit("7", "");
  EXPECT_EQ(e.text(), "7");
  EXPECT_EQ(BluePixels(Render(e), unitArea), 0);

  // SetUnit alone changes the unit and keeps the text.
  e.SetUnit("uA");
  EXPECT_EQ(e.text(), "7");
  EXPECT_GT(BluePixels(Render(e), QRect(100, 0, 100, 45)), 10);
}

// However narrow the field, the number ends left of the unit and the unit
// lies inside the field; the font shrinks only as far as it must.
TEST(RWLineEdit, NumberAndUnitNeverOverlap) {
  struct Case {
    int width;
    bool shrinks;
  };
  for (const Case c : {Case{220, false}, Case{150, true}, Case{110, true}}) {
    SCOPED_TRACE(c.width);
    RWLineEdit e;
    Style(e);
    e.resize(c.width, 45);
    e.SetValueUnit("3698.7", "mV");
    EXPECT_EQ(e.font().pointSizeF() < 20, c.shrinks);
    EXPECT_GE(e.font().pointSizeF(), 20 * RWLineEdit::kMinShare);
    const QImage img = Render(e);
    const int textEnd = LastDarkColumn(img), unitStart = FirstBlueColumn(img);
    ASSERT_GT(textEnd, 0);
    ASSERT_GT(unitStart, 0);
    EXPECT_LT(textEnd, unitStart) << "number runs under the unit";
    EXPECT_EQ(BluePixels(img, QRect(c.width - 1, 0, 1, 45)), 0) << "unit cut at the right edge";
    // Wide again: back to the form's font.
    e.resize(260, 45);
    Render(e);
    EXPECT_EQ(e.font().pointSize(), 20);
  }
  // The layout is asked for the width the smallest font needs.
  RWLineEdit e;
  Style(e);
  e.SetValueUnit("3698.7", "mV");
  const int narrowest = e.minimumSizeHint().width();
  e.resize(narrowest, 45);
  const QImage img = Render(e);
  EXPECT_LE(e.font().pointSizeF(), 20 * RWLineEdit::kMinShare + 0.5);  // metrics round
  EXPECT_LT(LastDarkColumn(img), FirstBlueColumn(img));
  EXPECT_EQ(BluePixels(img, QRect(narrowest - 1, 0, 1, 45)), 0);
  e.SetValueUnit("23698.75", "mV");
  EXPECT_GT(e.minimumSizeHint().width(), narrowest) << "a longer number needs more";
}
