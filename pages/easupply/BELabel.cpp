/*
 * Puts a card's readings, captions and colours on the form's two halves; a channel or half other
 * than 1 or 2 is dropped. PaintGlobalColor also serves the supply and resistance panels.
 */
#include "BELabel.h"

#include <QPalette>

void PaintGlobalColor(QWidget* container, int colour) {
  if (!container || colour < Qt::color0 || colour > Qt::transparent) return;
  // A plain child widget paints no background of its own unless auto-fill is on; without this the
  // palette's colour would not show.
  container->setAutoFillBackground(true);
  container->setPalette(QPalette(static_cast<Qt::GlobalColor>(colour)));
}

BELabel::BELabel(QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);
  SetBgColor(1, Qt::gray);
  SetBgColor(2, Qt::gray);
}

BELabel::BELabel(int channel, int colour, QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);
  SetChannelNo(channel);
  SetBgColor(1, colour);
  SetBgColor(2, colour);
}

BELabel::~BELabel() = default;

void BELabel::SetVolt(int channel, double millivolts) {
  QLabel* l = channel == 1 ? ui.label_volt : channel == 2 ? ui.label_volt_2 : nullptr;
  if (l) l->setText(QStringLiteral("%1 mV").arg(millivolts));
}

void BELabel::SetCurr(int channel, double milliamperes) {
  QLabel* l = channel == 1 ? ui.label_curr : channel == 2 ? ui.label_curr_2 : nullptr;
  if (l) l->setText(QStringLiteral("%1 mA").arg(milliamperes));
}

// Rewrites the lower caption too: 3 gives 3 and 11. Any other lower number must be set with
// SetChannel2No afterwards, as RebuildSlotWidgets does.
void BELabel::SetChannelNo(int n) {
  ui.label_channel->setText(QString::fromUtf8("通道-%1").arg(n));
  SetChannel2No(n + 8);
}

void BELabel::SetChannel2No(int n) { ui.label_channel_2->setText(QString::fromUtf8("通道-%1").arg(n)); }

void BELabel::SetBgColor(int half, int colour) {
  if (half == 1) PaintGlobalColor(ui.widget_1, colour);
  else if (half == 2) PaintGlobalColor(ui.widget_2, colour);
}

void BELabel::SetDefaultBg() { SetBgColor(1, Qt::gray); }
