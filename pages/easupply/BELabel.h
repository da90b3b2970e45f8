#pragma once

#include <QWidget>

#include "ui_BELabel.h"

// Paints a read-out container with the palette QPalette builds from one
// Qt::GlobalColor, given as its number (Qt::gray 5, Qt::white 3, Qt::green
// 8): the background becomes that colour, the text black or white to suit.
// Numbers outside Qt::GlobalColor change nothing.
void PaintGlobalColor(QWidget* container, int colour);

// Read-out of one power or active-balance card of the dual-simulator page:
// the upper half for the card's first channel, the lower for its second,
// each with its channel caption, voltage (mV) and current (mA). The page
// tells these panels apart by their object name "BELabel".
class BELabel : public QWidget {
  Q_OBJECT
 public:
  explicit BELabel(QWidget* parent = nullptr);
  // Captions channel n above and n + 8 below; both halves in `colour`.
  BELabel(int channel, int colour, QWidget* parent = nullptr);
  ~BELabel() override;

  void SetVolt(int channel, double millivolts);  // channel 1 or 2
  void SetCurr(int channel, double milliamperes);
  void SetChannelNo(int n);
  void SetChannel2No(int n);  // the lower caption alone
  void SetBgColor(int half, int colour);  // half 1 or 2
  void SetDefaultBg();  // the upper half gray

 private:
  Ui::BELabel ui;
};
