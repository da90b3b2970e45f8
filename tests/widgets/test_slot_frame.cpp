/*
 * Puts six kinds of slot widget through one test of what they share: object name, title, separator
 * line and the border that marks a chosen slot. Kinds() is a table in which each entry knows how
 * to build its widget and how to switch its frame. The test builds each widget for slot 6, checks
 * the default look, switches to chosen and back, and compares the style sheets after each switch.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <functional>
#include <memory>

#include "widgets/DigitalIOWidget.h"
#include "widgets/NoneWidget.h"
#include "widgets/PowerWidget.h"
#include "widgets/ProgramLoadWidget.h"
#include "widgets/RelayWidget.h"
#include "widgets/ResistanceWidget.h"
#include "widget_test_util.h"

namespace {

// The sheets are compared as exact text, so even a changed space in a widget's sheet fails the
// test.
const char kDefault[] = "QGroupBox{border: 1px solid #a1a3a6; border-radius: 5px;}";
const char kChosen[] = "QGroupBox{border: 3px solid #0000FF; border-radius: 5px;}";
const char kInner[] = "QGroupBox{border: 0px solid #a1a3a6; border-radius: 5px;}";

// Builds a slot widget for slot 6 and offers its two frame operations.
struct Kind {
  // The expected object name, which also labels failures. It can differ from the class name:
  // RelayWidget is "Relay", DigitalIOWidget is "Digital".
  const char* tag;
  const char* frame;  // the group box that carries the frame state
  const char* inner;  // borderless inner box, if the form has one
  // The caller owns the widget it returns.
  std::function<QWidget*(const SlotCardData&)> make;
  std::function<void(QWidget*, bool chosen)> state;
};

// Adapts W's two state methods to one signature that takes a plain QWidget. The static_cast is
// unchecked, so W must be the type that make builds in the same table entry.
template <class W>
std::function<void(QWidget*, bool)> States() {
  return [](QWidget* w, bool chosen) {
    chosen ? static_cast<W*>(w)->SetChooseState() : static_cast<W*>(w)->SetDefaultState();
  };
}

std::vector<Kind> Kinds() {
  return {
      {"PowerWidget", "groupBox", nullptr, [](const SlotCardData& d) { return new PowerWidget(1, 6, d); },
       States<PowerWidget>()},
      {"ProgramLoadWidget", "groupBox", nullptr,
       [](const SlotCardData&) {
         // This widget takes a load status instead of SlotCardData, so the slot number is set here
         // and the argument is ignored.
         ProgramLoadStatus s;
         s.slotNumber = 6;
         s.cardType = 12;
         return new ProgramLoadWidget(6, 1, s);
       },
       States<ProgramLoadWidget>()},
      {"Relay", "groupBox_2", "groupBox", [](const SlotCardData& d) { return new RelayWidget(6, d); },
       States<RelayWidget>()},
      {"ResistanceWidget", "groupBox_2", "groupBox", [](const SlotCardData& d) { return new ResistanceWidget(6, d); },
       States<ResistanceWidget>()},
      {"Digital", "groupBox_2", "groupBox", [](const SlotCardData& d) { return new DigitalIOWidget(6, d); },
       States<DigitalIOWidget>()},
      {"NoneWidget", "groupBox_2", "groupBox", [](const SlotCardData& d) { return new NoneWidget(6, d); },
       States<NoneWidget>()},
  };
}

// The widget laid out right after w in the layout that holds it.
QWidget* NextInLayout(QWidget* w) {
  // Searches every layout below the parent, nested ones included, because a widget does not tell
  // which layout holds it. indexOf gives -1 for a layout without w. The result is also null when
  // the next item is a spacer or a nested layout.
  for (QLayout* l : w->parentWidget()->findChildren<QLayout*>()) {
    const int i = l->indexOf(w);
    if (i >= 0 && i + 1 < l->count()) return l->itemAt(i + 1)->widget();
  }
  return nullptr;
}

}  // namespace

TEST(SlotFrame, TagTitleSeparatorAndFrameStates) {
  SlotCardData data;
  data.slotNumber = 6;
  for (const Kind& k : Kinds()) {
    // Frees the widget at the end of each turn, and also when an ASSERT leaves the test early.
    std::unique_ptr<QWidget> w(k.make(data));
    EXPECT_EQ(w->objectName(), k.tag);
    auto* title = Child<QLabel>(w.get(), "label_slotNum");
    ASSERT_NE(title, nullptr) << k.tag;
    EXPECT_EQ(title->text(), QString("插槽-6")) << k.tag;
    EXPECT_EQ(title->minimumHeight(), 40) << k.tag;
    EXPECT_EQ(title->maximumHeight(), 40) << k.tag;
    EXPECT_TRUE(title->font().bold()) << k.tag;
    EXPECT_EQ(title->font().pointSize(), 12) << k.tag;

    auto* frame = Child<QGroupBox>(w.get(), k.frame);
    ASSERT_NE(frame, nullptr) << k.tag;
    EXPECT_EQ(frame->styleSheet(), kDefault) << k.tag;
    if (k.inner) {
      EXPECT_EQ(Child<QGroupBox>(w.get(), k.inner)->styleSheet(), kInner) << k.tag;
    }
    k.state(w.get(), true);
    EXPECT_EQ(frame->styleSheet(), kChosen) << k.tag;
    // A QGroupBox rule on the frame also reaches group boxes nested in it, so the inner box must
    // keep its own borderless sheet while the frame is chosen.
    if (k.inner) {
      EXPECT_EQ(Child<QGroupBox>(w.get(), k.inner)->styleSheet(), kInner) << k.tag;
    }
    k.state(w.get(), false);
    EXPECT_EQ(frame->styleSheet(), kDefault) << k.tag;

    // A separator line right under the title: the next item of its layout.
    QWidget* below = NextInLayout(title);
    ASSERT_NE(below, nullptr) << k.tag;
    EXPECT_EQ(below->styleSheet(), "background-color: rgb(143, 134, 138);") << k.tag << ": " << S(below->objectName());
    EXPECT_LE(below->maximumHeight(), 2) << k.tag;
  }
}
