// The dual page with a power card in slot 1 of each rack (four channels in
// series) and the supply: what the supply's and the linked tests share.
#pragma once

#include "battery_ea_fixture.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include "pages/easupply/BELabel.h"

namespace dualtest {

// A power card in slot 1 of each rack: four channels in series.
const Cards kPower = {3};

class Supply : public DualPage {
 protected:
  void SetUp() override { SetUpPeersAndPage(kPower, kPower); }
  QString Reading(const char* label) { return page->findChild<QLabel*>(label)->text(); }
  // The emulated supply's output on (into its load: 5.000 V, 0.500 A, 2.500 W).
  void SupplyOutputOn() {
    scpiemu::SupplyState s = supply.model().State();
    s.output = true;
    supply.model().SetState(s);
  }
  QColor SupplyColour() { return page->findChild<QWidget*>("widget_ea")->palette().color(QPalette::Window); }
  // The page's timed supply query, and whether it ticks with the spin box's
  // period.
  kvpage::Poll& SupplyPoll() { return BatteryEATestPeer::SupplyPoll(*page); }
  bool QueryRuns() {
    return SupplyPoll().IsActive() && SupplyPoll().Interval() == W<QSpinBox>("spinBox_eaQueryTime")->value();
  }
  // Ticks of the timed query, as its timer runs them.
  void Tick(int n) {
    for (int i = 0; i < n; ++i) SupplyPoll().Tick();
  }
  void Link() {
    ConnectRacks();
    ConnectSupply();
    W<QCheckBox>("checkBox_t")->click();
    ASSERT_EQ(W<QComboBox>("comboBox_tNumber")->currentText(), "4");
  }
  // Advanced order: the first device and the delay, for on and off alike.
  void Order(bool supplyFirst, int delayMs) {
    if (!W<QCheckBox>("checkBox_tConfig")->isChecked()) W<QCheckBox>("checkBox_tConfig")->click();
    W<QComboBox>("comboBox_on")->setCurrentIndex(supplyFirst ? 1 : 0);
    W<QComboBox>("comboBox_off")->setCurrentIndex(supplyFirst ? 1 : 0);
    W<QSpinBox>("spinBox_on")->setValue(delayMs);
    W<QSpinBox>("spinBox_off")->setValue(delayMs);
  }
  // Simulator r's slot-1 panel, whose colours only the page's showing of a
  // power status sets while no poll runs.
  BELabel* Panel(int r) {
    auto* item = page->findChild<QGridLayout*>("gridLayout_info")->itemAtPosition(r, 0);
    return item ? qobject_cast<BELabel*>(item->widget()) : nullptr;
  }
  QColor PanelColour(int r) { return Panel(r)->findChild<QWidget*>("widget_1")->palette().color(QPalette::Window); }
  int OnCount() {
    int n = 0;
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) n += PowerChannel(r, 1, c).on ? 1 : 0;
    return n;
  }
};


}  // namespace dualtest
