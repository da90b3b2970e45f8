#include "Chart.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeySequence>
#include <QShortcut>
#include <QSignalBlocker>

#include "SlotChart.h"
#include "WindowPlacement.h"
#include "WorkbookRecorder.h"

Chart::Chart(int unitSelectorFlag, QString timeSpan, QWidget* parent, const QString& recordFolder)
    : QWidget(parent), unitSelectorFlag_(unitSelectorFlag) {
  ui.setupUi(this);
  slotChartMap_.clear();
  slotCount_ = 8;
  channelCount_ = 2;

  ui.label_CurrentUnit->setVisible(unitSelectorFlag_ == 0);
  ui.comboBox_CurrentUnit->setVisible(unitSelectorFlag_ == 0);

  ui.lineEdit_Time->setText(timeSpan);
  span_ = ui.lineEdit_Time->text().toInt(nullptr, 10);
  // A slot's page that comes on screen shows its chart.
  for (int n = 1; n <= slotCount_; ++n) ui.stackedWidget_chart->widget(n - 1)->installEventFilter(this);

  connect(ui.comboBox_CurrentUnit, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &Chart::Slot_ChangedCurrentArea);
  connect(ui.pushButton_Start, &QPushButton::clicked, this, &Chart::Slot_DataUpdate);
  connect(ui.pushButton_CurYSet, &QPushButton::clicked, this, &Chart::Slot_SetCurYRange);
  connect(ui.pushButton_VolYSet, &QPushButton::clicked, this, &Chart::Slot_SetVolYRange);
  connect(&recordTimer_, &QTimer::timeout, this, &Chart::Slot_SaveRecoder);

  recorder_ = std::make_unique<WorkbookRecorder>(
      recordFolder.isEmpty() ? QCoreApplication::applicationDirPath() : recordFolder);
  // Failures come from the save thread: the auto connection queues them here.
  connect(recorder_.get(), &WorkbookRecorder::Signal_SetTextLog, this, &Chart::Signal_SetTextLog);

  ui.label->hide();
  ui.lineEdit_Time->hide();

  // Esc closes the window, that is hides it, as it closes a dialog.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
  kvwindow::PlaceWhenShown(this);
}

Chart::~Chart() {
  recordTimer_.stop();
  recorder_.reset();  // its save thread writes the last rows; this does not wait for them
  for (SlotChart*& chart : slotCharts_) {
    delete chart;
    chart = nullptr;
  }
  slotChartMap_.clear();
}

void Chart::Retire() {
  hide();
  recordTimer_.stop();
  QTimer::singleShot(1, this, [this] { RetireStep(); });
}

// A timer, not a queued call: queued calls posted while the event loop
// delivers its queue are delivered in the same turn.
void Chart::RetireStep() {
  for (int n = slotCount_; n >= 1; --n)
    if (SlotChart*& chart = slotCharts_[n - 1]) {
      slotChartMap_.remove(n);
      delete chart;
      chart = nullptr;
      QTimer::singleShot(1, this, [this] { RetireStep(); });
      return;
    }
  deleteLater();
}

SlotChart* Chart::SlotChartOf(int slot) {
  if (slot <= 0 || slot > slotCount_) return nullptr;
  if (SlotChart* chart = slotCharts_[slot - 1]) return chart;
  auto* chart = new SlotChart(span_);
  slotCharts_[slot - 1] = chart;
  slotChartMap_.insert(slot, chart);
  QWidget* page = ui.stackedWidget_chart->widget(slot - 1);
  page->layout()->addWidget(chart);
  // Made while its page shows: on screen at once, not on the next turn.
  if (page->isVisible()) chart->show();
  return chart;
}

bool Chart::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    const int index = ui.stackedWidget_chart->indexOf(qobject_cast<QWidget*>(watched));
    if (index >= 0) SlotChartOf(index + 1);
  }
  return QWidget::eventFilter(watched, event);
}

void Chart::SetSaveTime(int minutes) {
  recordPeriod_ = minutes > 0 ? qMin(minutes, kMaxSaveMinutes) : 5;
  recordTimer_.setInterval(recordPeriod_ * 60000);
  if (!recordTimer_.isActive()) recordTimer_.start();
}

void Chart::SetSlotChannelLists(QList<int> slotNumbers, QList<int> channelNumbers) {
  disconnect(ui.comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
             &Chart::Slot_showChannelChart);
  disconnect(ui.comboBox_Slots, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
             &Chart::Slot_showSlotChart);
  slotList_ = slotNumbers;
  ui.comboBox_Slots->clear();
  for (int slot : slotNumbers) ui.comboBox_Slots->addItem(QString::number(slot));
  ui.comboBox->clear();
  for (int channel : channelNumbers) ui.comboBox->addItem(QString::number(channel));
  connect(ui.comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &Chart::Slot_showChannelChart);
  connect(ui.comboBox_Slots, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &Chart::Slot_showSlotChart);
  Slot_showChannelChart(ui.comboBox->currentIndex());
}

void Chart::ShowSlot(int slot) {
  if (slot <= 0 || slot > slotCount_) return;
  ui.stackedWidget_chart->setCurrentIndex(slot - 1);
  Slot_showChannelChart(ui.comboBox->currentIndex());
}

void Chart::Slot_showSlotChart(int index) { ShowSlot(ui.comboBox_Slots->itemText(index).toInt(nullptr, 10)); }

// The first listed slot, with the slot box set to it: the page shown, the
// box and the visible channel name one slot.
void Chart::ShowSlotPage() {
  if (ui.comboBox_Slots->count() == 0) return;
  const QSignalBlocker quiet(ui.comboBox_Slots);
  ui.comboBox_Slots->setCurrentIndex(0);
  ShowSlot(ui.comboBox_Slots->itemText(0).toInt(nullptr, 10));
}

void Chart::Slot_showChannelChart(int index) {
  SlotChart* chart = SlotChartOf(ui.comboBox_Slots->currentText().toInt(nullptr, 10));
  if (!chart) return;
  chart->SetVisibleChannel(ui.comboBox->itemText(index).toInt(nullptr, 10));
}

// Every slot's chart takes the setting, those not made yet too (made now).
void Chart::Slot_ChangedCurrentArea(int index) {
  for (int n = 1; n <= slotCount_; ++n) SlotChartOf(n)->SetCurrentUnit(index);
  const QString suffix = index == 0 ? QStringLiteral("mA") : QStringLiteral("uA");
  ui.spinBox_CurMin->setSuffix(suffix);
  ui.spinBox_CurMax->setSuffix(suffix);
}

void Chart::Slot_DataUpdate() {
  const QString text = ui.pushButton_Start->text();
  if (text.contains(QStringLiteral("暂停")))
    ui.pushButton_Start->setText(QStringLiteral("开始"));
  else if (text.contains(QStringLiteral("开始")))
    ui.pushButton_Start->setText(QStringLiteral("暂停"));
}

void Chart::Slot_SetCurYRange() {
  for (int n = 1; n <= slotCount_; ++n)
    SlotChartOf(n)->SetYRange(true, ui.spinBox_CurMin->value(), ui.spinBox_CurMax->value());
}

void Chart::Slot_SetVolYRange() {
  for (int n = 1; n <= slotCount_; ++n)
    SlotChartOf(n)->SetYRange(false, ui.spinBox_VolMin->value(), ui.spinBox_VolMax->value());
}

void Chart::Slot_SaveRecoder() { recorder_->NewRecordWorkbook(); }

void Chart::AddData(int slot, int channel, float voltage, float current) {
  if (!ui.pushButton_Start->text().contains(QStringLiteral("暂停"))) return;
  if (ui.comboBox_CurrentUnit->currentIndex() != 0) current *= 1000;
  SlotChart* chart = SlotChartOf(slot);
  if (chart) chart->AddData(slot, channel, voltage, current);
}

void Chart::AppendRecordRow(int slot, int channel, float voltage, float current) {
  const QString key = QString::number(slot);
  int position = -1;
  for (int i = 0; i < ui.comboBox_Slots->count(); ++i) {
    if (ui.comboBox_Slots->itemText(i).compare(key, Qt::CaseInsensitive) == 0) {
      position = i;
      break;
    }
  }
  if (position < 0) return;
  // A channel outside 1..2 would land in a neighbouring slot's sheet, and a
  // position past the sixteenth sheet in none: such rows are dropped.
  if (channel < 1 || channel > channelCount_) return;
  recorder_->AppendRow(position * channelCount_ + channel - 1, slot, channel, voltage, current);
}

void Chart::AppendTextToFile(QString fileName, QString text) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) return;
  file.write(text.toLatin1());
  file.flush();
  file.close();
}

void Chart::resizeEvent(QResizeEvent* event) { Q_UNUSED(event); }

void Chart::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
}
