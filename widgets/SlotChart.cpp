/*
 * Feeds one slot's samples to four curves and shows one channel's pair at a time. Samples reach a
 * channel's curves even while its group box is hidden, so switching channels loses nothing. Units
 * and ranges go to both channels alike. The hover signals of all four curves share one slot and
 * one label.
 */
#include "SlotChart.h"

#include <QCursor>
#include <QFontMetrics>
#include <QLabel>

#include "BaseChart.h"

using namespace QtCharts;

SlotChart::SlotChart(int span, QWidget* parent) : QWidget(parent), span_(span) {
  ui.setupUi(this);
  ui.groupBox_ch1->show();
  ui.groupBox_ch2->hide();

  const auto place = [](BaseChart* curve, QChartView* view) {
    view->setRenderHint(QPainter::Antialiasing);
    // The view is tall enough for the eleven value labels to show whole
    // rather than as "...".
    view->setMinimumHeight(14 * QFontMetrics(curve->ValueLabelsFont()).height() + 65);
    // Its chart is made and put on it when it first comes on screen.
    curve->SetView(view);
  };
  ch1Current_ = new BaseChart(true, span_);
  ch1Voltage_ = new BaseChart(false, span_);
  place(ch1Current_, ui.chartView_channel1Current);
  place(ch1Voltage_, ui.chartView_Channel1Voltage);
  ch2Current_ = new BaseChart(true, span_);
  ch2Voltage_ = new BaseChart(false, span_);
  place(ch2Current_, ui.chartView_Channel2Current);
  place(ch2Voltage_, ui.chartView_Channel2Voltage);

  for (BaseChart* curve : {ch1Current_, ch1Voltage_, ch2Current_, ch2Voltage_})
    connect(curve, &BaseChart::hovered, this, &SlotChart::Slot_PointHoverd);
}

SlotChart::~SlotChart() {
  // The curves are created without a parent, so they are deleted here. The views they were given
  // are children of this widget and still exist at this point.
  delete ch1Current_;
  delete ch1Voltage_;
  delete ch2Current_;
  delete ch2Voltage_;
}

void SlotChart::SetCurrentUnit(int unit) {
  ch1Current_->SetCurrentUnit(unit != 0);
  ch2Current_->SetCurrentUnit(unit != 0);
}

void SlotChart::SetVisibleChannel(int channel) {
  if (channel == 1) {
    ui.groupBox_ch1->show();
    ui.groupBox_ch2->hide();
  } else if (channel == 2) {
    ui.groupBox_ch1->hide();
    ui.groupBox_ch2->show();
  } else {
    // Another channel number keeps the present view and skips the repaint.
    return;
  }
  repaint();
}

void SlotChart::SetYRange(bool isCurrent, float min, float max) {
  if (isCurrent) {
    ch1Current_->SetYRange(min, max);
    ch2Current_->SetYRange(min, max);
  } else {
    ch1Voltage_->SetYRange(min, max);
    ch2Voltage_->SetYRange(min, max);
  }
}

void SlotChart::AddData(int slot, int channel, float voltage, float current) {
  Q_UNUSED(slot);  // this chart already belongs to one slot
  // A sample for a channel other than 1 or 2 is dropped.
  if (channel == 1) {
    ch1Current_->AddPoint(current);
    ch1Voltage_->AddPoint(voltage);
  } else if (channel == 2) {
    ch2Current_->AddPoint(current);
    ch2Voltage_->AddPoint(voltage);
  }
}

BaseChart* SlotChart::Curve(int channel, bool current) const {
  if (channel == 1) return current ? ch1Current_ : ch1Voltage_;
  if (channel == 2) return current ? ch2Current_ : ch2Voltage_;
  return nullptr;
}

void SlotChart::Slot_PointHoverd(const QPointF& point, bool state) {
  if (state) {
    if (!hoverLabel_) hoverLabel_ = new QLabel(this);
    // The value is rounded to a whole percent: 42.4 shows as "42%".
    hoverLabel_->setText(QString::asprintf("%1.0f%%", point.y()));
    // The label is a child of this widget, so the global cursor position is converted to its
    // coordinates; the point itself only supplies the text.
    const QPoint pos = mapFromGlobal(QCursor::pos());
    // Centred on the cursor and raised by one and a half heights: a 30 px high label has its lower
    // edge 15 px above the cursor.
    hoverLabel_->move(pos.x() - hoverLabel_->width() / 2,
                      static_cast<int>(pos.y() - 1.5 * hoverLabel_->height()));
    hoverLabel_->show();
  } else if (hoverLabel_) {
    hoverLabel_->hide();
    // Deletion waits for the event loop, so the pointer is cleared at once and the next hover
    // makes a new label.
    hoverLabel_->deleteLater();
    hoverLabel_ = nullptr;
  }
}
