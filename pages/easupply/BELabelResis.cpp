#include "BELabelResis.h"

#include <QRegularExpression>

#include "BELabel.h"

BELabelResis::BELabelResis(QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);
  SetBgColor(Qt::gray);
}

BELabelResis::BELabelResis(int slot, int colour, QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);
  resisLabelList = ui.widget_resis->findChildren<QLabel*>(QRegularExpression(QStringLiteral("label_resisValue")));
  for (QLabel* l : resisLabelList) resisLabelMap.insert(l->objectName(), l);
  SetSlotNo(slot);
  SetBgColor(colour);
}

BELabelResis::~BELabelResis() = default;

void BELabelResis::SetSlotNo(int slot) { ui.label_channel->setText(QString::fromUtf8("插槽-%1").arg(slot)); }

void BELabelResis::SetResisValue(int channel, int mode, int value) {
  if (channel < 1 || channel > 8) return;
  QLabel* label = resisLabelMap.value(QStringLiteral("label_resisValue_%1").arg(channel));
  if (!label) return;
  QString modeText;
  switch (mode) {
    case 1: modeText = QString::fromUtf8("短路"); break;
    case 2: modeText = QString::fromUtf8("开路"); break;
    case 3: modeText = QString::fromUtf8("%1 Ω").arg(value); break;
    case 4: modeText = QString::fromUtf8("%1 ℃").arg(value); break;
    default: break;
  }
  label->setText(QStringLiteral("  R%1 %2").arg(channel).arg(modeText));
}

void BELabelResis::SetBgColor(int colour) { PaintGlobalColor(ui.widget_resis, colour); }
