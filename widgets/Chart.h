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
//
// A slot's SlotChart is made when it is first needed: its page comes on
// screen, a sample or a setting reaches it, or SlotChartOf asks for it. The
// window is made when the control page connects, and its curves cost little
// until they are fed or looked at.
class Chart : public QWidget {
  Q_OBJECT
 public:
  // The longest record period whose milliseconds still fit the timer.
  static constexpr int kMaxSaveMinutes = 35791;

  // `recordFolder` empty: the application's folder.
  Chart(int unitSelectorFlag, QString timeSpan, QWidget* parent = nullptr,
        const QString& recordFolder = QString());
  ~Chart() override;

  // Leaves the screen and records nothing more; deletes itself on later
  // turns of the event loop, one slot's chart a turn (a window whose 32
  // curves were all shown takes a while to tear down). The control page
  // retires the chart of an earlier connection this way.
  void Retire();

  void SetSaveTime(int minutes);
  void SetSlotChannelLists(QList<int> slotNumbers, QList<int> channelNumbers);
  void AddData(int slot, int channel, float voltage, float current);
  void AppendRecordRow(int slot, int channel, float voltage, float current);
  void ShowSlotPage();
  void AppendTextToFile(QString fileName, QString text);

  int SaveTime() const { return recordPeriod_; }
  const QTimer& RecordTimer() const { return recordTimer_; }
  WorkbookRecorder& Recorder() const { return *recorder_; }
  // The chart of slot 1 .. 8 (made now if it was not yet); null for another number.
  SlotChart* SlotChartOf(int slot);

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
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowSlot(int slot);
  void RetireStep();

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
  int span_ = 0;  // of every curve
};
