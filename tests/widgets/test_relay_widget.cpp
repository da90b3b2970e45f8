/*
 * Checks the relay slot widget through its child labels, which the tests find by object name,
 * label_1 to label_32. A new widget shows 32 grey labels; SetRelayState paints one label green for
 * a nonzero state byte and grey again for zero. The helpers judge a label by its palette, and one
 * test also reads a pixel from a grabbed image.
 */
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>

#include "widgets/RelayWidget.h"
#include "widget_test_util.h"

namespace {

// The temporary string lives until Child returns, so the c_str() pointer stays valid during the
// lookup.
QLabel* Relay(RelayWidget& w, int k) { return Child<QLabel>(&w, ("label_" + std::to_string(k)).c_str()); }

// The colour the label is painted with, away from its digits and frame.
QColor Painted(QLabel* label) {
  const QImage img = label->grab().toImage();
  return img.pixelColor(3, img.height() / 2);
}

bool IsOnColour(QLabel* l) { return l->autoFillBackground() && l->palette().color(QPalette::Window) == QColor(Qt::green); }
bool IsOffColour(QLabel* l) { return l->autoFillBackground() && l->palette().color(QPalette::Window) == QColor(Qt::gray); }

}  // namespace

TEST(RelayWidget, ThirtyTwoGreyLabelsInTwoColumns) {
  RelayWidget w(3, SlotCardData());
  EXPECT_EQ(w.objectName(), "Relay");
  EXPECT_EQ(Child<QLabel>(&w, "label_slotNum")->text(), QString("插槽-3"));
  auto* grid = Child<QGridLayout>(&w, "gridLayout");
  ASSERT_NE(grid, nullptr);
  for (int k = 1; k <= 32; ++k) {
    QLabel* l = Relay(w, k);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->text(), QString::number(k));
    EXPECT_TRUE(IsOffColour(l)) << "relay " << k;
    int row, col, rs, cs;
    grid->getItemPosition(grid->indexOf(l), &row, &col, &rs, &cs);
    // Numbers run down the first column, then the second: 16 gives row 15, column 0, and 17 gives
    // row 0, column 1.
    EXPECT_EQ(row, (k - 1) % 16) << "relay " << k;
    EXPECT_EQ(col, (k - 1) / 16) << "relay " << k;
  }
}

TEST(RelayWidget, StatesChangeOneLabel) {
  RelayWidget w(1, SlotCardData());
  w.resize(150, 511);
  const struct {
    int relay;
    int stateByte;
  } steps[] = {{1, 1}, {32, 1}, {5, 2}, {6, 255}, {1, 0}};
  // Indexed by relay number, so entry 0 stays unused.
  bool expected[33] = {};
  for (const auto& s : steps) {
    w.SetRelayState(s.relay, s.stateByte);
    expected[s.relay] = s.stateByte != 0;
    // All 32 labels are checked after each step, so a change to a wrong label shows up too.
    for (int k = 1; k <= 32; ++k)
      EXPECT_TRUE(expected[k] ? IsOnColour(Relay(w, k)) : IsOffColour(Relay(w, k)))
          << "after relay " << s.relay << "=" << s.stateByte << ", relay " << k;
  }
  // The colour really fills the label on screen.
  EXPECT_EQ(Painted(Relay(w, 32)), QColor(Qt::green));
  EXPECT_EQ(Painted(Relay(w, 1)), QColor(Qt::gray));
}

TEST(RelayWidget, RelayNumbersOutsideTheCardChangeNothing) {
  RelayWidget w(1, SlotCardData());
  // 0 and 33 lie just outside the valid range of 1 to 32.
  for (int relay : {0, 33, -1, 1000}) w.SetRelayState(relay, true);
  for (int k = 1; k <= 32; ++k) EXPECT_TRUE(IsOffColour(Relay(w, k))) << "relay " << k;
}
