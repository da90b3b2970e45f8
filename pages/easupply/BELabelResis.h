#pragma once

#include <QLabel>
#include <QList>
#include <QMap>
#include <QWidget>

#include "ui_BELabelResis.h"

// Read-out of one resistance card on the dual-simulator page: the slot
// caption and one line per channel (shorted, open, a resistance or a
// temperature). The page tells these panels apart by their object name
// "BELabelResis".
class BELabelResis : public QWidget {
  Q_OBJECT
 public:
  explicit BELabelResis(QWidget* parent = nullptr);
  BELabelResis(int slot, int colour, QWidget* parent = nullptr);
  ~BELabelResis() override;

  void SetSlotNo(int slot);
  // Channel 1..8 with its mode byte (1 short, 2 open, 3 ohms, 4 degrees C)
  // and value. The channel comes from rack bytes: any other channel, or a
  // panel built without its channel lines, changes nothing.
  void SetResisValue(int channel, int mode, int value);
  void SetBgColor(int colour);

 private:
  Ui::BELabelResis ui;
  QList<QLabel*> resisLabelList;
  QMap<QString, QLabel*> resisLabelMap;
};
