/*
 * Drives a channel widget through its public methods and checks what a user would see: texts,
 * units and style sheets of child widgets looked up by object name, next to the flags kept in
 * Status(). SetOnOffText, SetLineEditStyle and SetModeText take a channel number first, and the
 * tests cover both the channel the card has and one it lacks. Style sheets are compared as whole
 * strings, so even a change of spacing in the widget's style breaks these tests.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "widgets/ProgramLoadWidget.h"
#include "widgets/RWLineEdit.h"
#include "widget_test_util.h"

namespace {

const char kValueStyle[] = "color: rgb(0, 0, 0);\nborder:0px;\n";
const char kGreyField[] = "QLineEdit{background-color: #a1a3a6;}";
// The order is shared with the units arrays and Row::shown, which are indexed alongside it: high,
// low, time, period.
const char* const kPulseFields[] = {"lineEdit_HighExtent", "lineEdit_LowExtent", "lineEdit_Time",
                                    "lineEdit_Period"};

ProgramLoadStatus RackStatus(int slot) {
  ProgramLoadStatus s;
  s.slotNumber = slot;
  s.cardType = 12;
  return s;
}

}  // namespace

TEST(ProgramLoadWidget, NewWidgetIsOffDisabledAndBlank) {
  ProgramLoadWidget w(7, 5, RackStatus(7));
  EXPECT_EQ(w.objectName(), "ProgramLoadWidget");
  EXPECT_EQ(Child<QLabel>(&w, "label_slotNum")->text(), QString("插槽-7"));
  EXPECT_EQ(Child<QLabel>(&w, "label_channel")->text(), "5");
  EXPECT_EQ(Child<QLabel>(&w, "label_state")->text(), "OFF");
  EXPECT_EQ(Child<QLabel>(&w, "label_state")->styleSheet(),
            "color: rgb(239, 239, 239);background-color: rgb(170, 0, 0);");
  EXPECT_EQ(Child<QLineEdit>(&w, "lineEdit_mode")->text(), "DIS");
  EXPECT_EQ(Child<QLineEdit>(&w, "lineEdit_mode")->styleSheet(), kGreyField);
  EXPECT_EQ(Child<QLabel>(&w, "label_channel")->styleSheet(), "QLabel{background-color: #a1a3a6;}");
  const char* units[] = {"uA", "uA", "ms", "ms"};
  for (int i = 0; i < 4; ++i) {
    auto* f = Child<RWLineEdit>(&w, kPulseFields[i]);
    // Blank is a single space here, not an empty string.
    EXPECT_EQ(f->text(), " ") << kPulseFields[i];
    EXPECT_EQ(f->Unit(), units[i]) << kPulseFields[i];
    EXPECT_EQ(f->styleSheet(), kGreyField) << kPulseFields[i];
  }
  EXPECT_FALSE(w.IsOn(1));
  EXPECT_EQ(w.Status().slotNumber, 7u);
}

// The mask must equal 1, not merely contain bit 0: mask 3 includes that bit and still blanks all
// four fields. The units stay in place either way.
TEST(ProgramLoadWidget, PulseValuesOnlyForChannelOneAlone) {
  struct Row {
    uint8_t mask;
    const char* shown[4];  // high, low, time, period
  };
  const Row rows[] = {
      {1, {"120", "5", "3", "10"}},
      {3, {" ", " ", " ", " "}},
      {0, {" ", " ", " ", " "}},
      {2, {" ", " ", " ", " "}},
  };
  const char* units[] = {"uA", "uA", "ms", "ms"};
  for (const Row& r : rows) {
    ProgramLoadWidget w(1, 1, RackStatus(1));
    ProgramLoadPulseParams p;
    p.channelMask = 1;
    p.period = 999;
    w.SetPulseValue(p);  // something to blank out again
    p.channelMask = r.mask;
    p.slotMask = 0xFF;
    p.period = 10;
    p.highTime = 3;
    p.highAmplitude = 120;
    p.lowAmplitude = 5;
    // The duration has no place among the four fields, so 77 must turn up in none of them.
    p.duration = 77;
    w.SetPulseValue(p);
    for (int i = 0; i < 4; ++i) {
      auto* f = Child<RWLineEdit>(&w, kPulseFields[i]);
      EXPECT_EQ(f->text(), QString(r.shown[i])) << "mask " << int(r.mask) << " " << kPulseFields[i];
      EXPECT_EQ(f->Unit(), units[i]) << "mask " << int(r.mask) << " " << kPulseFields[i];
    }
  }
}

TEST(ProgramLoadWidget, StartAndStopLook) {
  ProgramLoadWidget w(1, 1, RackStatus(1));
  w.SetOnOffText(1, true);
  w.SetLineEditStyle(1, true);
  w.SetModeText(1, true);
  EXPECT_EQ(Child<QLabel>(&w, "label_state")->text(), "ON");
  EXPECT_EQ(Child<QLabel>(&w, "label_state")->styleSheet(),
            "color: rgb(239, 239, 239);background-color: rgb(0, 170, 0);");
  EXPECT_TRUE(w.IsOn(1));
  EXPECT_FALSE(w.IsOn(2));
  EXPECT_EQ(Child<QLineEdit>(&w, "lineEdit_mode")->text(), "ENA");
  EXPECT_EQ(Child<QLabel>(&w, "label_channel")->styleSheet(), kValueStyle);
  for (const char* name : kPulseFields) EXPECT_EQ(Child<QLineEdit>(&w, name)->styleSheet(), kValueStyle) << name;
  // enabled and offFlag are opposites: 1 and 0 after the start, 0 and 1 after the stop below.
  EXPECT_EQ(w.Status().enabled, 1);
  EXPECT_EQ(w.Status().offFlag, 0u);

  // The card has no channel 2: state and look stay, the mode text reads DIS.
  w.SetOnOffText(2, false);
  w.SetLineEditStyle(2, false);
  EXPECT_EQ(Child<QLabel>(&w, "label_state")->text(), "ON");
  EXPECT_EQ(Child<QLineEdit>(&w, "lineEdit_mode")->styleSheet(), kValueStyle);
  EXPECT_EQ(w.Status().enabled, 1);
  // Asking for true on a channel the card lacks still gives DIS, which also sets up the next
  // check: ENA can then only come from the refresh.
  w.SetModeText(2, true);
  EXPECT_EQ(Child<QLineEdit>(&w, "lineEdit_mode")->text(), "DIS");

  // A refresh redraws state, look and mode from the kept state.
  w.RefreshChannel(1);
  EXPECT_EQ(Child<QLineEdit>(&w, "lineEdit_mode")->text(), "ENA");
  EXPECT_EQ(Child<QLabel>(&w, "label_state")->text(), "ON");

  w.SetOnOffText(1, false);
  w.SetLineEditStyle(1, false);
  EXPECT_EQ(w.Status().offFlag, 1u);
  EXPECT_EQ(w.Status().enabled, 0);
  EXPECT_EQ(Child<QLineEdit>(&w, "lineEdit_Period")->styleSheet(), kGreyField);
}
