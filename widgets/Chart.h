#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "ui_Chart.h"

class SlotChart;
class WorkbookRecorder;

// The window "电流电压变化图": one SlotChart per rack slot, and the recorder
// of the monitoring samples into time-stamped workbooks.
class Chart : public QWidget {
  Q_OBJECT
 public:
  // The longest record period whose milliseconds still fit the timer.
  static constexpr int kMaxSaveMinutes = 35791;

  // `recordFolder` empty: the application's folder.
  Chart(int unitSelectorFlag, QString timeSpan, QWidget* parent = nullptr,
        const QString& recordFolder = QString());
  ~Chart() override;

  void SetSaveTime(int minutes);
  void SetSlotChannelLists(QList<int> slotNumbers, QList<int> channelNumbers);
  void AddData(int slot, int channel, float voltage, float current);
  void AppendRecordRow(int slot, int channel, float voltage, float current);
  void ShowSlotPage();
  void AppendTextToFile(QString fileName, QString text);

  int SaveTime() const { return recordPeriod_; }
  const QTimer& RecordTimer() const { return recordTimer_; }
  WorkbookRecorder& Recorder() const { return *recorder_; }
  SlotChart* SlotChartOf(int slot) const { return slotChartMap_.value(slot, nullptr); }

 signals:
  // A failed workbook save; the control page shows it in its log.
  void Signal_SetTextLog(QString text);

 public slots:
  void Slot_showSlotChart(int index);
  void Slot_showChannelChart(int index);
  void Slot_ChangedCurrentArea(int index);
  void Slot_DataUpdate();
  void Slot_SetCurYRange();
  void Slot_SetVolYRange();
  void Slot_SaveRecoder();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowSlot(int slot);

  Ui::Chart ui;
  SlotChart* slotCharts_[8] = {};
  int unitSelectorFlag_;
  QList<int> slotList_;
  std::unique_ptr<WorkbookRecorder> recorder_;
  int recordPeriod_ = 5;
  QTimer recordTimer_;
  int channelCount_ = 2;
  int slotCount_ = 8;
  QMap<int, SlotChart*> slotChartMap_;
};
