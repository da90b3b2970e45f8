// widget-shots <outdir>: renders every slot widget with sample values to PNG
// files (offscreen), so the forms can be looked at without a rack.
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <cstdio>

#include "widgets/DigitalIOWidget.h"
#include "widgets/NoneWidget.h"
#include "widgets/PowerWidget.h"
#include "widgets/ProgramLoadWidget.h"
#include "widgets/RelayWidget.h"
#include "widgets/ResistanceWidget.h"
#include "widget_samples.h"

namespace {

// Sample settings that are the same for every mode; only mode and offFlag vary. The flag is
// inverted: a channel that is on stores 0.
PowerCardConfig Channel(uint32_t mode, bool on) {
  PowerCardConfig c;
  c.mode = mode;
  c.offFlag = on ? 0 : 1;
  c.enabled = 1;
  c.ccCurrent = 1500;
  c.sourceVoltage = 3700;
  c.blVoltage = 3600;
  return c;
}

// Writes the widget to <name>.png and reports the outcome on stdout. The widget is not shown
// first, so its style and layout are brought up to date by hand before the grab.
bool Save(QWidget* w, const QDir& dir, const QString& name) {
  w->ensurePolished();
  if (w->layout()) w->layout()->activate();
  const QString path = dir.filePath(name + ".png");
  const bool ok = w->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. A platform
  // the caller has set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: widget-shots <outdir>\n");
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  // mkpath(".") creates the directory itself with any missing parents, and succeeds if it is
  // already there.
  if (!dir.mkpath(".")) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }

  // Channel 1 sources and is on with a live sample; channel 2 is CC and off.
  auto* power = new PowerWidget(1, 1, SlotCardData());
  power->UpdateMode(1, Channel(ChannelModeSource, true), ChannelModeSource);
  power->UpdateMode(2, Channel(ChannelModeCC, false), ChannelModeCC);
  power->SetUiValue(Sample(1, 41234, 10001, 0));

  // Active balance, both on: one below the threshold, one source-heavy.
  auto* balance = new PowerWidget(3, 2, SlotCardData());
  balance->UpdateMode(1, Channel(ChannelModeBL, true), ChannelModeBL);
  balance->UpdateMode(2, Channel(ChannelModeBL, true), ChannelModeBL);
  balance->SetUiValue(Sample(1, 36000, 200000, 150000));
  balance->SetUiValue(Sample(2, 36010, 300000, 150000));

  // Gets no values, so its picture shows the form as constructed; loadNew below does the same for
  // the load widget.
  auto* powerNew = new PowerWidget(5, 3, SlotCardData());

  ProgramLoadStatus st;
  st.slotNumber = 4;
  st.cardType = 12;
  auto* load = new ProgramLoadWidget(4, 7, st);
  load->SetOnOffText(1, true);
  load->SetLineEditStyle(1, true);
  load->SetModeText(1, true);
  ProgramLoadPulseParams pulse;
  pulse.channelMask = 1;
  pulse.period = 10;
  pulse.highTime = 3;
  pulse.highAmplitude = 120;
  pulse.lowAmplitude = 5;
  load->SetPulseValue(pulse);
  auto* loadNew = new ProgramLoadWidget(4, 7, st);

  auto* relay = new RelayWidget(5, SlotCardData());
  // 1 and 5 light up in the left column, 17 at the top of the right one and 32 at its bottom.
  for (int k : {1, 5, 17, 32}) relay->SetRelayState(k, true);

  SlotCardData resisData;
  // Keys count from 0, so these fill rows 1, 2 and 8. They must be set before construction, which
  // turns "0" and "1" into words. The SetChannelText calls below count from 1 and fill rows 3 and
  // 4.
  resisData.channelTexts[0] = "0";
  resisData.channelTexts[1] = "1";
  resisData.channelTexts[7] = "NC";
  auto* resis = new ResistanceWidget(6, resisData);
  resis->SetChannelText(3, QString::fromUtf8("1000Ω"));
  resis->SetChannelText(4, QString::fromUtf8("25℃"));

  auto* digital = new DigitalIOWidget(7, SlotCardData());
  auto* none = new NoneWidget(8, SlotCardData());

  const QList<QPair<QWidget*, QString>> shots = {
      {power, "power"},     {balance, "power-balance"}, {powerNew, "power-new"},
      {load, "load-running"}, {loadNew, "load-new"},    {relay, "relay"},
      {resis, "resistance"}, {digital, "digital"},      {none, "none"},
  };
  bool ok = true;
  for (const auto& s : shots) {
    s.first->resize(150, s.first->height());
    // Save stands on the left of && so that it runs even after an earlier failure; one bad file
    // does not stop the rest.
    ok = Save(s.first, dir, s.second) && ok;
  }

  // The rack row as the control page lays it out: each widget at most 150 wide.
  QWidget rack;
  // The grid makes the rack the parent of each widget added, so the rack deletes them when main
  // returns, before the QApplication declared earlier goes.
  auto* grid = new QGridLayout(&rack);
  int column = 0;
  QWidget* const row[] = {power, balance, load, relay, resis, digital, none};
  for (QWidget* w : row) {
    w->setMaximumWidth(150);
    grid->addWidget(w, 1, column++);
  }
  // 152 pixels for each of the seven widgets in row, 1064 in all; the 7 has to follow the length
  // of that array.
  rack.resize(7 * 152, 620);
  ok = Save(&rack, dir, "rack") && ok;
  // These two were never put in the rack, so they have no parent to delete them.
  delete powerNew;
  delete loadNew;
  // 0 means that every picture was written, 1 that a picture or the directory failed, and 2 is
  // kept for wrong usage.
  return ok ? 0 : 1;
}
