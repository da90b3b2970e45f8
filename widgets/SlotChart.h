#pragma once

#include <QPointF>
#include <QWidget>

#include "ui_SlotChart.h"

class BaseChart;
class QLabel;

// The four curves of one slot (current and voltage of channels 1 and 2),
// one channel shown at a time.
class SlotChart : public QWidget {
  Q_OBJECT
 public:
  explicit SlotChart(int span, QWidget* parent = nullptr);
  ~SlotChart() override;

  void SetCurrentUnit(int unit);
  void SetVisibleChannel(int channel);
  void SetYRange(bool isCurrent, float min, float max);
  void AddData(int slot, int channel, float voltage, float current);
  // The current or voltage curve of channel 1 or 2, null for another channel.
  BaseChart* Curve(int channel, bool current) const;

 public slots:
  void Slot_PointHoverd(const QPointF& point, bool state);

 private:
  Ui::SlotChart ui;
  BaseChart* ch1Current_ = nullptr;
  BaseChart* ch1Voltage_ = nullptr;
  BaseChart* ch2Current_ = nullptr;
  BaseChart* ch2Voltage_ = nullptr;
  QLabel* hoverLabel_ = nullptr;
  int span_;
};
