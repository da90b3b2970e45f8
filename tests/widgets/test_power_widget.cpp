/*
 * Checks a PowerWidget through what its two channels display: the text, unit and style sheet of
 * the fields that Fields() finds by object name. UpdateMode() brings a configuration, which
 * decides the mode, the on or off state and the greying. SetUiValue() brings a live sample, shown
 * on a channel that is on and has a known mode; otherwise the configured values are drawn again.
 * Tests therefore configure a channel before they send it samples. Each test, and each row of the
 * mode tables, builds its own widget, so no state carries over.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "widgets/PowerWidget.h"
#include "widgets/RWLineEdit.h"
#include "widget_test_util.h"
#include "widget_samples.h"

namespace {

// Style sheets are compared as whole strings, so a changed space or line break in the widget's own
// text fails the tests too.
const char kValueStyle[] = "color: rgb(0, 0, 0);\nborder:0px;";
const char kGreyField[] = "QLineEdit{background-color: #a1a3a6;}";
const char kOnStyle[] = "color: rgb(239, 239, 239);background-color: rgb(0, 170, 0);";
const char kOffStyle[] = "color: rgb(239, 239, 239);background-color: rgb(170, 0, 0);";
const char kSinkHigher[] = "background-color:rgb(255,153,153);border-width:0;";
const char kSourceHigher[] = "background-color:rgb(153,255,204);border-width:0;";

// The five fields of one channel, looked up by their form names.
struct Channel {
  QLabel* number;
  QLabel* state;
  QLineEdit* mode;
  RWLineEdit* voltage;
  RWLineEdit* current;
};

// n is the place on the card, 1 or 2, not the number shown to the user. The pointers lead into w
// and are valid only while it lives.
Channel Fields(PowerWidget& w, int n) {
  const std::string s = std::to_string(n);
  return {Child<QLabel>(&w, ("label_channel" + s).c_str()), Child<QLabel>(&w, ("label_state" + s).c_str()),
          Child<QLineEdit>(&w, ("lineEdit_mode" + s).c_str()),
          Child<RWLineEdit>(&w, ("lineEdit_voltage" + s).c_str()),
          Child<RWLineEdit>(&w, ("lineEdit_current" + s).c_str())};
}

// offFlag is inverted: on = true stores 0, and 1 means off.
PowerCardConfig Config(uint32_t mode, bool on, bool enabled = true) {
  PowerCardConfig c;
  c.mode = mode;
  c.offFlag = on ? 0 : 1;
  c.enabled = enabled ? 1 : 0;
  return c;
}

}  // namespace

// The first argument is the number shown for the card's first channel and the second is the slot,
// so this widget reads 5 and 6 in slot 3. Its methods still take the channels as 1 and 2.
TEST(PowerWidget, NewWidgetShowsSlotChannelsAndDisabledChannels) {
  PowerWidget w(5, 3, SlotCardData());
  EXPECT_EQ(w.objectName(), "PowerWidget");
  EXPECT_EQ(Child<QLabel>(&w, "label_slotNum")->text(), QString("插槽-3"));
  for (int n : {1, 2}) {
    const Channel c = Fields(w, n);
    EXPECT_EQ(c.number->text(), QString::number(4 + n)) << "channel " << n;
    EXPECT_EQ(c.state->text(), "OFF") << "channel " << n;
    EXPECT_EQ(c.state->styleSheet(), kOffStyle) << "channel " << n;
    EXPECT_EQ(c.mode->text(), "DIS") << "channel " << n;
    EXPECT_EQ(c.number->styleSheet(), "QLabel{background-color: #a1a3a6;}") << "channel " << n;
    for (QLineEdit* f : {c.mode, static_cast<QLineEdit*>(c.voltage), static_cast<QLineEdit*>(c.current)})
      EXPECT_EQ(f->styleSheet(), kGreyField) << S(f->objectName());
    EXPECT_TRUE(c.voltage->text().isEmpty() && c.voltage->Unit().isEmpty()) << "channel " << n;
    EXPECT_TRUE(c.current->text().isEmpty() && c.current->Unit().isEmpty()) << "channel " << n;
  }
}

// What an off channel shows for each configured mode.
TEST(PowerWidget, ConfiguredValuesByMode) {
  struct Row {
    const char* name;
    PowerCardConfig config;
    const char *mode, *voltage, *voltageUnit, *current, *currentUnit;
  };
  auto with = [](uint32_t mode, auto set) {
    PowerCardConfig c = Config(mode, false);
    set(c);
    return c;
  };
  // Source and BL show their value in the voltage field. CC, CR, CP and CV show theirs in the
  // current field with that value's unit, and the voltage field then reads 0 without one. Values
  // have six significant digits, so 1234.5678 becomes 1234.57. Mode 9 is unknown and gives DIS
  // with empty fields.
  const Row rows[] = {
      {"source", with(1, [](PowerCardConfig& c) { c.sourceVoltage = 3700; }), "Source", "3700", "mV", "0", "mA"},
      {"cc", with(2, [](PowerCardConfig& c) { c.ccCurrent = 1500; }), "CC", "0", "", "1500", "mA"},
      {"cc six digits", with(2, [](PowerCardConfig& c) { c.ccCurrent = 1234.5678; }), "CC", "0", "", "1234.57", "mA"},
      {"cr", with(3, [](PowerCardConfig& c) { c.crResistance = 100.5; }), "CR", "0", "", "100.5", "Ω"},
      {"cp", with(4, [](PowerCardConfig& c) { c.cpPower = 2000; }), "CP", "0", "", "2000", "mW"},
      {"cv in current field", with(5, [](PowerCardConfig& c) { c.cvVoltage = 3300.5f; }), "CV", "0", "", "3300.5", "mV"},
      {"bl", with(6, [](PowerCardConfig& c) { c.blVoltage = 3600; }), "BL", "3600", "mV", "0", "mA"},
      {"unknown mode", with(9, [](PowerCardConfig& c) { c.ccCurrent = 5; }), "DIS", "", "", "", ""},
  };
  for (const Row& r : rows) {
    PowerWidget w(1, 1, SlotCardData());
    w.UpdateMode(2, r.config, static_cast<ChannelMode>(r.config.mode));
    const Channel c = Fields(w, 2);
    EXPECT_EQ(c.mode->text(), QString(r.mode)) << r.name;
    EXPECT_EQ(c.voltage->text(), QString(r.voltage)) << r.name;
    EXPECT_EQ(c.voltage->Unit(), QString(r.voltageUnit)) << r.name;
    EXPECT_EQ(c.current->text(), QString(r.current)) << r.name;
    EXPECT_EQ(c.current->Unit(), QString(r.currentUnit)) << r.name;
    EXPECT_EQ(c.state->text(), "OFF") << r.name;
    // Not grey although the channel is off: greying follows enabled, which Config() leaves set,
    // and not offFlag.
    EXPECT_EQ(c.current->styleSheet(), kValueStyle) << r.name;
    EXPECT_EQ(Fields(w, 1).mode->text(), "DIS") << r.name << ": channel 1 touched";
  }
}

TEST(PowerWidget, UpdateModeTakesModeArgumentOnlyForChannelOne) {
  PowerWidget w(1, 1, SlotCardData());
  // The record says BL while the argument says CC, to show which one counts. Channel 1 takes the
  // argument and stores it over the record's mode; channel 2 ignores it and stays BL.
  PowerCardConfig c = Config(ChannelModeBL, false);
  c.ccCurrent = 1500;
  w.UpdateMode(1, c, ChannelModeCC);
  EXPECT_EQ(Fields(w, 1).mode->text(), "CC");
  EXPECT_EQ(w.ChannelConfig(1).mode, uint32_t(ChannelModeCC));
  w.UpdateMode(2, c, ChannelModeCC);
  EXPECT_EQ(Fields(w, 2).mode->text(), "BL");
}

TEST(PowerWidget, UpdateModeIgnoresChannelsTheCardDoesNotHave) {
  PowerWidget w(1, 1, SlotCardData());
  PowerCardConfig c = Config(ChannelModeCC, true);
  c.ccCurrent = 42;
  for (int channel : {0, 3, -1, 1000}) {
    w.UpdateMode(channel, c, ChannelModeCC);
    for (int n : {1, 2}) {
      EXPECT_EQ(Fields(w, n).mode->text(), "DIS") << "channel " << channel << " changed " << n;
      EXPECT_EQ(w.ChannelConfig(n).mode, 0u) << "channel " << channel << " changed " << n;
    }
  }
}

TEST(PowerWidget, EnabledAndOnStatesFollowTheConfiguration) {
  PowerWidget w(1, 1, SlotCardData());
  w.UpdateMode(1, Config(ChannelModeCC, true, true), ChannelModeCC);
  const Channel c = Fields(w, 1);
  EXPECT_EQ(c.state->text(), "ON");
  EXPECT_EQ(c.state->styleSheet(), kOnStyle);
  EXPECT_TRUE(w.IsOn(1));
  EXPECT_EQ(c.number->styleSheet(), "color: rgb(239, 239, 239);background-color: rgb(100, 120, 100);");
  for (QLineEdit* f : {c.mode, static_cast<QLineEdit*>(c.voltage), static_cast<QLineEdit*>(c.current)})
    EXPECT_EQ(f->styleSheet(), kValueStyle) << S(f->objectName());

  // These two setters change the stored configuration along with the display: the first sets
  // offFlag to 1, the second sets enabled to 0.
  w.SetOnOffText(1, false);
  w.SetLineEditStyle(1, false);
  EXPECT_EQ(c.state->text(), "OFF");
  EXPECT_FALSE(w.IsOn(1));
  EXPECT_EQ(w.ChannelConfig(1).offFlag, 1u);
  EXPECT_EQ(w.ChannelConfig(1).enabled, 0);
  EXPECT_EQ(c.current->styleSheet(), kGreyField);

  // The state label is read back without regard to case.
  c.state->setText("on");
  // IsOn() goes by the label's text: offFlag was last set to 1 above, and the channel still counts
  // as on.
  EXPECT_TRUE(w.IsOn(1));

  // Indexes other than 1 and 2 leave both channels alone.
  w.SetOnOffText(3, true);
  w.SetModeText(0, "XX");
  EXPECT_EQ(Fields(w, 2).state->text(), "OFF");
  EXPECT_EQ(Fields(w, 2).mode->text(), "DIS");
  EXPECT_EQ(c.mode->text(), "CC");
}

// What an on channel shows for one live sample.
TEST(PowerWidget, LiveSampleByMode) {
  struct Row {
    const char* name;
    uint32_t mode;
    const char* modeText;  // overrides the mode field's text when set
    float source, sink;
    const char *current, *unit, *style;
  };
  // 10000 raw counts are 1 mA. Source mode reads the source current and shows uA up to and
  // including 10000 (1000.0 uA), then mA. CC, CR, CP and CV read the sink current in mA: 600 is
  // 0.06, shown as 0.1. BL shows the difference of the two, coloured by the higher one: 300000
  // against 150000 gives 15.0, while 200000 against 150000 is 5 mA, below the 10 mA limit, and
  // reads 0.
  const Row rows[] = {
      {"source 1 mA stays uA", 1, nullptr, 10000, 99999, "1000.0", "uA", kValueStyle},
      {"source above 1 mA", 1, nullptr, 10001, 0, "1.0", "mA", kValueStyle},
      {"source zero", 1, nullptr, 0, 0, "0.0", "uA", kValueStyle},
      {"source text in lower case", 1, "source", 25000, 0, "2.5", "mA", kValueStyle},
      {"cv uses sink current", 5, nullptr, 99999, 25000, "2.5", "mA", kValueStyle},
      {"cc small sink stays mA", 2, nullptr, 0, 600, "0.1", "mA", kValueStyle},
      {"cr", 3, nullptr, 0, 1234567, "123.5", "mA", kValueStyle},
      {"cp", 4, "Cp", 0, 10000, "1.0", "mA", kValueStyle},
      {"bl below 10 mA", 6, nullptr, 200000, 150000, "0", "mA", kValueStyle},
      {"bl source higher", 6, nullptr, 300000, 150000, "15.0", "mA", kSourceHigher},
      {"bl sink higher", 6, nullptr, 150000, 300000, "15.0", "mA", kSinkHigher},
      {"bl exactly 10 mA", 6, nullptr, 250000, 150000, "10.0", "mA", kSourceHigher},
  };
  for (const Row& r : rows) {
    PowerWidget w(1, 1, SlotCardData());
    w.UpdateMode(1, Config(r.mode, true), static_cast<ChannelMode>(r.mode));
    // The mode is matched by the field's text without regard to case, so "source" and "Cp" must
    // behave like Source and CP.
    if (r.modeText) w.SetModeText(1, r.modeText);
    w.SetUiValue(Sample(1, 41234, r.source, r.sink));
    const Channel c = Fields(w, 1);
    EXPECT_EQ(c.current->text(), QString(r.current)) << r.name;
    EXPECT_EQ(c.current->Unit(), QString(r.unit)) << r.name;
    EXPECT_EQ(c.current->styleSheet(), QString(r.style)) << r.name;
    // Voltage arrives in tenths of a millivolt: 41234 is 4123.4 mV.
    EXPECT_EQ(c.voltage->text(), "4123.4") << r.name;
    EXPECT_EQ(c.voltage->Unit(), "mV") << r.name;
  }
}

TEST(PowerWidget, BalanceColourReturnsToValueStyleBelowThreshold) {
  PowerWidget w(1, 1, SlotCardData());
  w.UpdateMode(2, Config(ChannelModeBL, true), ChannelModeBL);
  w.SetUiValue(Sample(2, 0, 150000, 300000));
  RWLineEdit* current = Fields(w, 2).current;
  EXPECT_EQ(current->styleSheet(), kSinkHigher);
  // Now 10000 counts apart, 1 mA, so the value drops to 0. The colour of the sample before must be
  // taken off again, or it would stay beside a zero.
  w.SetUiValue(Sample(2, 0, 150000, 160000));
  EXPECT_EQ(current->text(), "0");
  EXPECT_EQ(current->styleSheet(), kValueStyle);
}

TEST(PowerWidget, SampleThatIsNotShown) {
  PowerCardConfig cc = Config(ChannelModeCC, false);
  cc.ccCurrent = 1500;

  // Off channel: the configured values are redrawn, the sample is not shown.
  PowerWidget w(1, 1, SlotCardData());
  w.UpdateMode(1, cc, ChannelModeCC);
  Channel c = Fields(w, 1);
  // Marks that no configuration holds, so finding 1500 and 0 afterwards proves that the fields
  // were redrawn and not just left alone.
  c.current->SetValueUnit("stale", "uA");
  c.voltage->SetValueUnit("stale", "uA");
  w.SetUiValue(Sample(1, 41234, 0, 25000));
  EXPECT_EQ(c.current->text(), "1500");
  EXPECT_EQ(c.current->Unit(), "mA");
  EXPECT_EQ(c.voltage->text(), "0");
  EXPECT_TRUE(c.voltage->Unit().isEmpty());

  // On channel whose mode text is unknown: redrawn from the configuration.
  cc.offFlag = 0;
  w.UpdateMode(1, cc, ChannelModeCC);
  w.SetModeText(1, "XYZ");
  w.SetUiValue(Sample(1, 41234, 0, 25000));
  // The redraw puts back the mode text as well, so a damaged mode field lasts until the next
  // sample.
  EXPECT_EQ(c.mode->text(), "CC");
  EXPECT_EQ(c.current->text(), "1500");

  // Channel numbers other than 1 and 2 change nothing.
  for (int channel : {0, 3, -7}) {
    w.SetUiValue(Sample(channel, 41234, 0, 25000));
    EXPECT_EQ(c.current->text(), "1500") << "channel " << channel;
    EXPECT_EQ(Fields(w, 2).mode->text(), "DIS") << "channel " << channel;
  }
}

TEST(PowerWidget, CardInfoArrivesThroughQueuedConnection) {
  PowerWidget w(1, 1, SlotCardData());
  w.UpdateMode(1, Config(ChannelModeSource, true), ChannelModeSource);
  // A queued call stores copies of its arguments, for which Qt must know their types; with an
  // unregistered type invokeMethod() returns false and the test stops here.
  ASSERT_TRUE(QMetaObject::invokeMethod(&w, "SetUiValue", Qt::QueuedConnection,
                                        Q_ARG(CardInfo, Sample(1, 41234, 10001, 0))));
  EXPECT_EQ(Fields(w, 1).voltage->text(), "0") << "applied before the event loop ran";
  QCoreApplication::processEvents();
  EXPECT_EQ(Fields(w, 1).voltage->text(), "4123.4");
  EXPECT_EQ(Fields(w, 1).current->text(), "1.0");

  // The configuration record crosses a queued connection as well.
  PowerCardConfig cc = Config(ChannelModeCC, false);
  cc.ccCurrent = 7;
  ASSERT_TRUE(QMetaObject::invokeMethod(&w, "UpdateMode", Qt::QueuedConnection, Q_ARG(int, 2),
                                        Q_ARG(PowerCardConfig, cc), Q_ARG(ChannelMode, ChannelModeCC)));
  QCoreApplication::processEvents();
  EXPECT_EQ(Fields(w, 2).current->text(), "7");
}

TEST(PowerWidget, EscapeDoesNotHideEmbeddedWidget) {
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  // On the heap without a delete because addWidget() makes page its parent, and page destroys it.
  auto* w = new PowerWidget(1, 1, SlotCardData());
  layout->addWidget(w);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QTest::keyClick(w, Qt::Key_Escape);
  // A key that a field does not use goes on to its parent, so Escape typed in a field reaches the
  // widget as well.
  QTest::keyClick(Fields(*w, 1).mode, Qt::Key_Escape);
  EXPECT_TRUE(w->isVisible());
  w->reject();
  EXPECT_TRUE(w->isVisible());
}

TEST(PowerWidget, ModeBackgroundAndThresholds) {
  SlotCardData data;
  // channelConfigs counts from 0: entry 0 is channel 1 and entry 1 is channel 2.
  data.channelConfigs[0].threshold = 11;
  data.channelConfigs[1].threshold = 22;
  PowerWidget w(1, 1, data);
  EXPECT_EQ(w.Threshold(1), 11);
  EXPECT_EQ(w.Threshold(2), 22);
  // Takes the value first and the channel second, the other way round from the other setters used
  // here.
  w.UpdataThreshHold(33, 2);
  w.UpdateMode(1, Config(ChannelModeCC, false), ChannelModeCC);  // leaves thresholds alone
  EXPECT_EQ(w.Threshold(1), 11);
  EXPECT_EQ(w.Threshold(2), 33);

  w.SetModeBg(1, false);
  EXPECT_EQ(Fields(w, 1).mode->styleSheet(), "QLineEdit{background-color: #aa0000;}");
  w.SetModeBg(2, true);
  EXPECT_EQ(Fields(w, 2).mode->styleSheet(), "QLineEdit{background-color: #FFFFFF;}");
}
