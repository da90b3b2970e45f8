#pragma once

#include <QWidget>

#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include "ui_CPulseView.h"

// Two periods of the rectangular current pulse last sent to the
// programmable-load cards: current in uA over time in ms.
class CPulseView : public QWidget {
  Q_OBJECT
 public:
  explicit CPulseView(QWidget* parent = nullptr);
  ~CPulseView() override;

  // `duration` (s) is accepted for the caller's convenience and not drawn.
  void DrawPulse(int period, int highTime, int lowAmplitude, int highAmplitude, int duration);

 private:
  QtCharts::QLineSeries* series_ = nullptr;
  QtCharts::QValueAxis* axisX_ = nullptr;
  QtCharts::QValueAxis* axisY_ = nullptr;
  Ui::CPulseView ui;
};
