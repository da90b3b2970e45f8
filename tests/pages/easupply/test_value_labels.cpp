// The dual-simulator page's read-out panels: what each call writes, which
// labels it leaves alone, and the colours of their containers.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMap>
#include <QPalette>

#include <functional>
#include <memory>

#include "pages/easupply/BELabel.h"
#include "pages/easupply/BELabelEA.h"
#include "pages/easupply/BELabelResis.h"

namespace {

// Builds each read-out panel, makes one call on it and compares the texts of its labels or the
// colours of its containers with a table row. Label texts are gathered into a map from object name
// to text, so comparing whole maps also catches a label that should have been left alone. Each row
// works on a newly built panel, so no row sees the writes of another. Expected texts with
// non-ASCII characters are decoded as UTF-8 before they are compared.
QString U(const char* s) { return QString::fromUtf8(s); }

using Texts = QMap<QString, QString>;  // label object name -> text

// The search is recursive, so labels nested inside the containers are found too. Object names must
// be unique within a panel: a second label with the same name would replace the first one's entry.
Texts TextsOf(QWidget* panel) {
  Texts t;
  for (QLabel* l : panel->findChildren<QLabel*>()) t.insert(l->objectName(), l->text());
  return t;
}

// A kind selects both the class and the constructor arguments, so two kinds can share one class
// and differ only in their starting state.
enum Kind { kPower, kPowerNumbered, kSupply, kResistance, kResistanceBare };

// The caller owns the panel. Deleting it through the base pointer works because QWidget's
// destructor is virtual. Null comes back only for a value outside the enum.
std::unique_ptr<QWidget> Make(Kind k) {
  switch (k) {
    case kPower: return std::make_unique<BELabel>();
    case kPowerNumbered: return std::make_unique<BELabel>(5, Qt::green);
    case kSupply: return std::make_unique<BELabelEA>(Qt::gray);
    case kResistance: return std::make_unique<BELabelResis>(9, Qt::gray);
    case kResistanceBare: return std::make_unique<BELabelResis>();
  }
  return nullptr;
}

// The call takes the base pointer so that rows for different panel classes fit in one table. An
// empty map of changes is a real expectation: the call must leave all texts as they were.
struct TextCase {
  const char* name;
  Kind kind;
  std::function<void(QWidget*)> call;
  Texts changed;  // every other label keeps its text
};

// These casts are unchecked, so the helper used in a row must match the row's kind. Using S on a
// kPower panel, for example, would be undefined behaviour.
BELabel* P(QWidget* w) { return static_cast<BELabel*>(w); }
BELabelEA* S(QWidget* w) { return static_cast<BELabelEA*>(w); }
BELabelResis* R(QWidget* w) { return static_cast<BELabelResis*>(w); }

// A panel built with number 5 titles its halves 5 and 13, the second being 8 higher, while one
// built without a number shows the bare word.
TEST(ValueLabels, StartTexts) {
  const struct {
    Kind kind;
    Texts texts;
  } kCases[] = {
      {kPower,
       {{"label_channel", U("通道")}, {"label_volt", "V"}, {"label_curr", "A"},
        {"label_channel_2", U("通道")}, {"label_volt_2", "V"}, {"label_curr_2", "A"}}},
      {kPowerNumbered,
       {{"label_channel", U("通道-5")}, {"label_volt", "V"}, {"label_curr", "A"},
        {"label_channel_2", U("通道-13")}, {"label_volt_2", "V"}, {"label_curr_2", "A"}}},
      {kSupply, {{"label_ea", U("EA电源")}, {"label_eaVolt", "V"}, {"label_eaCurr", "A"}, {"label_eaPower", "W"}}},
  };
  // The temporary panel lives until the end of the full expression, long enough for its texts to
  // be copied out.
  for (const auto& c : kCases) EXPECT_EQ(TextsOf(Make(c.kind).get()), c.texts) << "panel kind " << c.kind;
  const Texts resis = TextsOf(Make(kResistance).get());
  EXPECT_EQ(resis.value("label_channel"), U("插槽-9"));
  // Nine is the slot title plus the eight value lines.
  EXPECT_EQ(resis.size(), 9);
  // value() also yields an empty string for a name that is absent, so the count above is needed
  // beside this loop.
  for (int n = 1; n <= 8; ++n) EXPECT_TRUE(resis.value(QStringLiteral("label_resisValue_%1").arg(n)).isEmpty()) << n;
  // The page tells the panels apart by these names.
  EXPECT_EQ(Make(kPower)->objectName(), "BELabel");
  EXPECT_EQ(Make(kResistance)->objectName(), "BELabelResis");
  EXPECT_EQ(Make(kSupply)->objectName(), "BELabelEA");
}

TEST(ValueLabels, CallsWriteTheirTextsAndNothingElse) {
  // Power panels show six significant digits without padding, so 1234567 becomes 1.23457e+06, and
  // only channels 1 and 2 write. Supply panels parse text and show three decimals: " 12.5 \r\n"
  // gives 12.500, while "12.5 V" does not parse as a whole and gives 0.000. For resistance, modes
  // 1 to 4 mean short, open, ohms and temperature; another mode leaves just the channel prefix,
  // and channels outside 1 to 8 write nothing.
  const TextCase kCases[] = {
      {"volt 1", kPower, [](QWidget* w) { P(w)->SetVolt(1, 3300); }, {{"label_volt", "3300 mV"}}},
      {"volt 2, fraction", kPower, [](QWidget* w) { P(w)->SetVolt(2, 0.5); }, {{"label_volt_2", "0.5 mV"}}},
      {"volt, six digits", kPower, [](QWidget* w) { P(w)->SetVolt(1, 3300.5); }, {{"label_volt", "3300.5 mV"}}},
      {"volt, exponent", kPower, [](QWidget* w) { P(w)->SetVolt(1, 1234567); }, {{"label_volt", "1.23457e+06 mV"}}},
      {"volt, channel 3", kPower, [](QWidget* w) { P(w)->SetVolt(3, 1); }, {}},
      {"volt, channel 0", kPower, [](QWidget* w) { P(w)->SetVolt(0, 1); }, {}},
      {"curr 1, zero", kPower, [](QWidget* w) { P(w)->SetCurr(1, 0); }, {{"label_curr", "0 mA"}}},
      {"curr 2", kPower, [](QWidget* w) { P(w)->SetCurr(2, 1.2345); }, {{"label_curr_2", "1.2345 mA"}}},
      {"curr, negative", kPower, [](QWidget* w) { P(w)->SetCurr(2, -2.5); }, {{"label_curr_2", "-2.5 mA"}}},
      {"curr, channel 3", kPower, [](QWidget* w) { P(w)->SetCurr(3, 1); }, {}},
      {"channel numbers", kPower, [](QWidget* w) { P(w)->SetChannelNo(3); },
       {{"label_channel", U("通道-3")}, {"label_channel_2", U("通道-11")}}},
      {"lower channel number alone", kPowerNumbered, [](QWidget* w) { P(w)->SetChannel2No(20); },
       {{"label_channel_2", U("通道-20")}}},
      {"supply volt", kSupply, [](QWidget* w) { S(w)->SetVolt("12.5"); }, {{"label_eaVolt", "12.500 V"}}},
      {"supply volt, blanks and line end", kSupply, [](QWidget* w) { S(w)->SetVolt(" 12.5 \r\n"); },
       {{"label_eaVolt", "12.500 V"}}},
      {"supply curr, negative", kSupply, [](QWidget* w) { S(w)->SetCurr("-0.25"); }, {{"label_eaCurr", "-0.250 A"}}},
      {"supply power, exponent", kSupply, [](QWidget* w) { S(w)->SetPower("1e3"); },
       {{"label_eaPower", "1000.000 W"}}},
      {"supply power, letters", kSupply, [](QWidget* w) { S(w)->SetPower("abc"); }, {{"label_eaPower", "0.000 W"}}},
      {"supply volt, empty", kSupply, [](QWidget* w) { S(w)->SetVolt(QString()); }, {{"label_eaVolt", "0.000 V"}}},
      {"supply volt, unit after the number", kSupply, [](QWidget* w) { S(w)->SetVolt("12.5 V"); },
       {{"label_eaVolt", "0.000 V"}}},
      {"supply, no voltage", kSupply, [](QWidget* w) { S(w)->SetVoltMissing(); }, {{"label_eaVolt", "-- V"}}},
      {"supply, no current", kSupply, [](QWidget* w) { S(w)->SetCurrMissing(); }, {{"label_eaCurr", "-- A"}}},
      {"supply, no power", kSupply, [](QWidget* w) { S(w)->SetPowerMissing(); }, {{"label_eaPower", "-- W"}}},
      {"resistance, temperature", kResistance, [](QWidget* w) { R(w)->SetResisValue(1, 4, -20); },
       {{"label_resisValue_1", U("  R1 -20 ℃")}}},
      {"resistance, short ignores the value", kResistance, [](QWidget* w) { R(w)->SetResisValue(8, 1, 999); },
       {{"label_resisValue_8", U("  R8 短路")}}},
      {"resistance, open", kResistance, [](QWidget* w) { R(w)->SetResisValue(5, 2, 7); },
       {{"label_resisValue_5", U("  R5 开路")}}},
      {"resistance, ohms", kResistance, [](QWidget* w) { R(w)->SetResisValue(3, 3, 1500); },
       {{"label_resisValue_3", U("  R3 1500 Ω")}}},
      {"resistance, unknown mode", kResistance, [](QWidget* w) { R(w)->SetResisValue(5, 7, 1); },
       {{"label_resisValue_5", "  R5 "}}},
      {"resistance, channel 0", kResistance, [](QWidget* w) { R(w)->SetResisValue(0, 1, 0); }, {}},
      {"resistance, channel 9", kResistance, [](QWidget* w) { R(w)->SetResisValue(9, 1, 0); }, {}},
      {"resistance, negative channel", kResistance, [](QWidget* w) { R(w)->SetResisValue(-3, 3, 10); }, {}},
      {"resistance, panel without channel lines", kResistanceBare, [](QWidget* w) { R(w)->SetResisValue(1, 1, 0); },
       {}},
      {"slot number", kResistance, [](QWidget* w) { R(w)->SetSlotNo(12); }, {{"label_channel", U("插槽-12")}}},
  };
  for (const TextCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto panel = Make(c.kind);
    // The starting texts are read before the call, then overlaid with the row's changes, so a row
    // lists only what differs.
    Texts expected = TextsOf(panel.get());
    for (auto it = c.changed.begin(); it != c.changed.end(); ++it) {
      // Without this check, operator[] would quietly add a misspelt label name to the expected
      // map, and the failure would look like a wrong text.
      ASSERT_TRUE(expected.contains(it.key())) << it.key().toStdString();
      expected[it.key()] = it.value();
    }
    c.call(panel.get());
    EXPECT_EQ(TextsOf(panel.get()), expected);
  }
}

QColor Window(QWidget* container) { return container->palette().color(QPalette::Window); }

TEST(ValueLabels, ContainerColours) {
  const QColor gray(Qt::gray), green(Qt::green), white(Qt::white);
  // Rows that expect no change still list both halves, which shows that half 0 and the invalid
  // colour 99 leave the gray in place. The SetDefaultBg row starts from a green panel, because on
  // a gray one its effect on the upper half alone would not show.
  struct Case {
    const char* name;
    Kind kind;
    std::function<void(QWidget*)> call;
    QMap<QString, QColor> colours;  // container -> window colour after the call
  };
  const Case kCases[] = {
      {"power, default", kPower, [](QWidget*) {}, {{"widget_1", gray}, {"widget_2", gray}}},
      {"power, numbered", kPowerNumbered, [](QWidget*) {}, {{"widget_1", green}, {"widget_2", green}}},
      {"power, lower half on", kPower, [](QWidget* w) { P(w)->SetBgColor(2, Qt::green); },
       {{"widget_1", gray}, {"widget_2", green}}},
      {"power, upper half enabled", kPower, [](QWidget* w) { P(w)->SetBgColor(1, Qt::white); },
       {{"widget_1", white}, {"widget_2", gray}}},
      {"power, half 0", kPower, [](QWidget* w) { P(w)->SetBgColor(0, Qt::green); },
       {{"widget_1", gray}, {"widget_2", gray}}},
      {"power, not a colour", kPower, [](QWidget* w) { P(w)->SetBgColor(1, 99); },
       {{"widget_1", gray}, {"widget_2", gray}}},
      {"power, default upper", kPowerNumbered, [](QWidget* w) { P(w)->SetDefaultBg(); },
       {{"widget_1", gray}, {"widget_2", green}}},
      {"supply on", kSupply, [](QWidget* w) { S(w)->SetBgColor(Qt::green); }, {{"widget_ea", green}}},
      {"resistance", kResistance, [](QWidget*) {}, {{"widget_resis", gray}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto panel = Make(c.kind);
    c.call(panel.get());
    for (auto it = c.colours.begin(); it != c.colours.end(); ++it) {
      auto* container = panel->findChild<QWidget*>(it.key());
      ASSERT_NE(container, nullptr) << it.key().toStdString();
      // Qt fills a child widget with its palette's window colour only when this flag is set;
      // without it the colour could be stored and never painted.
      EXPECT_TRUE(container->autoFillBackground()) << it.key().toStdString();
      EXPECT_EQ(Window(container), it.value()) << it.key().toStdString();
    }
  }
  // Labels take their container's palette: black text on green, white on dark.
  BELabel p;
  // The two halves get different colours on one panel, so a text colour that leaked from one half
  // to the other would show.
  p.SetBgColor(2, Qt::green);
  p.SetBgColor(1, Qt::darkBlue);
  auto* lower = p.findChild<QLabel*>("label_volt_2");
  auto* upper = p.findChild<QLabel*>("label_volt");
  // The colour is read from the label, not the container, to prove that the palette reached the
  // child.
  EXPECT_EQ(lower->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(upper->palette().color(QPalette::WindowText), QColor(Qt::white));
}

}  // namespace
