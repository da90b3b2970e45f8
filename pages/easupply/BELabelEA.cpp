/*
 * Turns the supply's texts into readings with a unit, or dashes for a missing value; each setter
 * replaces its label's whole text, so the last call wins.
 */
#include "BELabelEA.h"

#include "BELabel.h"

namespace {

QString Reading(const QString& value, const char* unit) {
  return QStringLiteral("%1 %2").arg(value.toDouble(), 0, 'f', 3).arg(QLatin1String(unit));
}

QString Missing(const char* unit) { return QStringLiteral("-- %1").arg(QLatin1String(unit)); }

}  // namespace

BELabelEA::BELabelEA(int colour, QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);
  SetBgColor(colour);
}

BELabelEA::~BELabelEA() = default;

void BELabelEA::SetVolt(const QString& value) { ui.label_eaVolt->setText(Reading(value, "V")); }
void BELabelEA::SetCurr(const QString& value) { ui.label_eaCurr->setText(Reading(value, "A")); }
void BELabelEA::SetPower(const QString& value) { ui.label_eaPower->setText(Reading(value, "W")); }
void BELabelEA::SetVoltMissing() { ui.label_eaVolt->setText(Missing("V")); }
void BELabelEA::SetCurrMissing() { ui.label_eaCurr->setText(Missing("A")); }
void BELabelEA::SetPowerMissing() { ui.label_eaPower->setText(Missing("W")); }
void BELabelEA::SetBgColor(int colour) { PaintGlobalColor(ui.widget_ea, colour); }
