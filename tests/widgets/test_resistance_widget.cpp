/*
 * Checks the resistance slot widget with its eight rows, and the SubWidget that forms one row.
 * Texts given at construction are translated, an exact "0" or "1" becoming a word, while
 * SetChannelText shows its text as given. The two also count differently: channelTexts is keyed
 * from 0, SetChannelText from 1.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "widgets/ResistanceWidget.h"
#include "widgets/SubWidget.h"
#include "widget_test_util.h"

namespace {

// Sorts the rows from top to bottom, so that index i is the row captioned R(i+1). The y positions
// come from the layout, so the tests resize and show the widget before they call this.
QList<SubWidget*> Rows(ResistanceWidget& w) {
  QList<SubWidget*> rows = w.findChildren<SubWidget*>();
  std::sort(rows.begin(), rows.end(), [](SubWidget* a, SubWidget* b) { return a->y() < b->y(); });
  return rows;
}
QString Value(SubWidget* row) { return Child<QLineEdit>(row, "lineEdit_value")->text(); }
QString Caption(SubWidget* row) { return Child<QLabel>(row, "label")->text(); }

}  // namespace

TEST(ResistanceWidget, ChannelTextsAtConstruction) {
  SlotCardData data;
  data.channelTexts[0] = "0";
  data.channelTexts[1] = "1";
  // "00" and "0 " must come through unchanged: only the whole text "0" is translated.
  data.channelTexts[2] = "00";
  data.channelTexts[3] = "0 ";
  data.channelTexts[4] = "12.5Ω";
  data.channelTexts[7] = "NC";
  data.channelTexts[8] = "beyond the eight rows";
  data.channelTexts.remove(6);  // a missing key reads as empty
  const char* expected[] = {"短路", "开路 ", "00", "0 ", "12.5Ω", "", "", "NC"};

  ResistanceWidget w(2, data);
  w.resize(150, 588);
  w.show();
  EXPECT_EQ(w.objectName(), "ResistanceWidget");
  EXPECT_EQ(Child<QLabel>(&w, "label_slotNum")->text(), QString("插槽-2"));
  const QList<SubWidget*> rows = Rows(w);
  ASSERT_EQ(rows.size(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Caption(rows[i]), "R" + QString::number(i + 1)) << "row " << i;
    EXPECT_EQ(Value(rows[i]), QString::fromUtf8(expected[i])) << "row " << i;
    EXPECT_EQ(Child<QLineEdit>(rows[i], "lineEdit_value")->styleSheet(),
              "QLineEdit{border: 1px solid #a1a3a6; border-radius: 5px;background-color:white;}\n"
              "QLineEdit::Focus{ border: 2px solid #0000FF; border-radius: 5px; }")
        << "row " << i;
    if (i > 0) {
      // bottom() is the last row of pixels inside the box, hence the extra 1: a box ending at
      // pixel 29 and the next starting at 45 leave 45 - 29 - 1 = 15 free.
      EXPECT_EQ(rows[i]->y() - rows[i - 1]->geometry().bottom() - 1, 15) << "gap above row " << i;
    }
  }
}

TEST(ResistanceWidget, SetChannelTextChangesOneRowAsGiven) {
  ResistanceWidget w(1, SlotCardData());
  w.resize(150, 588);
  w.show();
  w.SetChannelText(3, "0");
  w.SetChannelText(8, "开路");
  // Channels without a row are ignored, never written past the list.
  for (int channel : {0, 9, -1, 100}) w.SetChannelText(channel, "bad");
  const QList<SubWidget*> rows = Rows(w);
  ASSERT_EQ(rows.size(), 8);
  for (int i = 0; i < 8; ++i) {
    // Channel 3 is index 2 and channel 8 is index 7. The "0" stays "0" here, and the untouched
    // rows are empty, which equals a null QString.
    const QString want = i == 2 ? "0" : i == 7 ? QString::fromUtf8("开路") : QString();
    EXPECT_EQ(Value(rows[i]), want) << "row " << i;
  }
}

TEST(SubWidget, MarkedValueStyles) {
  // Only the exact text "NC" turns the field grey; lower case or a trailing space leaves it white.
  const struct {
    const char* text;
    const char* style;
  } rows[] = {{"NC", "background-color:gray;border:0px;"},
              {"nc", "background-color:white;border:0px;"},
              {"NC ", "background-color:white;border:0px;"},
              {"100", "background-color:white;border:0px;"}};
  for (const auto& r : rows) {
    // A new row for each case, so no style is carried over from the case before.
    SubWidget row("R", 4, "x");
    EXPECT_EQ(Caption(&row), "R4");
    row.SetMarkedValue(r.text);
    EXPECT_EQ(Value(&row), r.text) << r.text;
    EXPECT_EQ(Child<QLineEdit>(&row, "lineEdit_value")->styleSheet(), r.style) << r.text;
  }
}
