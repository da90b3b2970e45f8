/*
 * Shows a resistance card's channel states, finding each line's label by object name in a map
 * filled once at construction.
 */
#include "BELabelResis.h"

#include <QRegularExpression>

#include "BELabel.h"
#include "pages/common/ResistanceMode.h"

// Leaves resisLabelMap empty, so SetResisValue finds no label on a panel built this way.
BELabelResis::BELabelResis(QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);
  SetBgColor(Qt::gray);
}

BELabelResis::BELabelResis(int slot, int colour, QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);
  // The pattern matches anywhere in a name, and the full names become the map's keys.
  // SetResisValue rebuilds them, so channel 3 needs a label named label_resisValue_3.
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
  const QString state = kvpage::ResistanceStateText(mode, value, QStringLiteral(" "));
  label->setText(QStringLiteral("  R%1 %2").arg(channel).arg(state));
}

void BELabelResis::SetBgColor(int colour) { PaintGlobalColor(ui.widget_resis, colour); }
