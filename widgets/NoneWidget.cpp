/*
 * Shows a slot without card values, its frame switched between default and chosen. The form is
 * held by pointer, so the destructor must delete it.
 */
#include "NoneWidget.h"

#include "SlotStyle.h"
#include "ui_NoneWidget.h"

NoneWidget::NoneWidget(int slot, SlotCardData data, QWidget* parent) : QWidget(parent), ui(new Ui::NoneWidget) {
  Q_UNUSED(data);
  setObjectName(QStringLiteral("NoneWidget"));
  ui->setupUi(this);
  SlotStyle::InitOuterFrame(*ui, slot);
}

NoneWidget::~NoneWidget() { delete ui; }

void NoneWidget::SetDefaultState() { SlotStyle::SetFrame(ui->groupBox_2, false); }

void NoneWidget::SetChooseState() { SlotStyle::SetFrame(ui->groupBox_2, true); }
