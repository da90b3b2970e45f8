/*
 * Fills one row's caption and value field, both created by the generated form; callers then update
 * each independently through the setters.
 */
#include "SubWidget.h"

#include "SlotStyle.h"

SubWidget::SubWidget(QString name, int number, QString value, QWidget* parent) : QWidget(parent) {
  // Creates the label and line edit that every call below dereferences, so it must come first.
  ui.setupUi(this);
  SlotStyle::FitTextWidth(ui.lineEdit_value, {QStringLiteral("短路"), QStringLiteral("开路")});
  SetTitle(name, number);
  SetValue(value);
}

SubWidget::~SubWidget() = default;

void SubWidget::SetTitle(QString name, int number) { ui.label->setText(name + QString::number(number)); }

void SubWidget::SetValue(QString text) { ui.lineEdit_value->setText(text); }

void SubWidget::SetValueEnabled(bool enabled) { ui.lineEdit_value->setEnabled(enabled); }

void SubWidget::SetMarkedValue(QString text) {
  // The match is exact and case-sensitive; SetValue leaves this background unchanged.
  ui.lineEdit_value->setStyleSheet(text == QLatin1String("NC")
                                       ? QStringLiteral("background-color:gray;border:0px;")
                                       : QStringLiteral("background-color:white;border:0px;"));
  ui.lineEdit_value->setText(text);
}
