/*
 * Shows a slot with no card values: the constructor ignores the card data, and the two state
 * methods switch the frame between default and chosen.
 */
#include "DigitalIOWidget.h"

#include "SlotStyle.h"

DigitalIOWidget::DigitalIOWidget(int slot, SlotCardData data, QWidget* parent) : QWidget(parent) {
  Q_UNUSED(data);
  setObjectName(QStringLiteral("Digital"));
  ui.setupUi(this);
  SlotStyle::InitOuterFrame(ui, slot);
}

DigitalIOWidget::~DigitalIOWidget() = default;

void DigitalIOWidget::SetDefaultState() { SlotStyle::SetFrame(ui.groupBox_2, false); }

void DigitalIOWidget::SetChooseState() { SlotStyle::SetFrame(ui.groupBox_2, true); }
