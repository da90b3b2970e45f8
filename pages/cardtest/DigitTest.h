#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "CardTestSteps.h"
#include "CardTestWorker.h"
#include "kvdevice.h"
#include "ui_DigitTest.h"

// The function-card test page: its own connection to a rack, and the
// digital, analog and charge-signal card operations. Everything it says goes
// out through Signal_SetTextLog.
//
// Library calls and the cards' settling pauses run on the page's worker
// thread; their results come back to the GUI thread. What the user starts
// runs one after the other, in the order started, as if each waited for the
// one before: an operation reads the form when its turn comes.
class DigitTest : public QWidget {
  Q_OBJECT
 public:
  explicit DigitTest(QWidget* parent = nullptr);
  // Does not close the connection.
  ~DigitTest() override;

  // The slot-mask check: a decimal 1 … 255 without sign, blanks or leading zero.
  static bool IsSlotMaskValid(const QLineEdit* edit);

 signals:
  void Signal_SetTextLog(QString sLog);

 public slots:
  void Slot_digitChannelChanged(bool checked);
  void Slot_digitSlotChanged(bool checked);
  void Slot_tcpConnect();
  void Slot_tcpDisConnect();
  void Slot_digitConfig();
  void Slot_digitQuery();
  void Slot_digitReadVoltage();

 private:
  void InitDigitTab();
  void ShowDigitInputInfo(const DigitMonitorInfo& info);
  bool ReadDigitOutputs(DigitCardFormat* items) const;

  // One log line: a head and one fragment per per-slot result ("%1" the slot
  // number plus slotOffset, "%2" the result).
  static QString SlotResultLine(const QString& head, const QString& fragment, const cardtest::SlotResults& r,
                                int slotOffset);
  void Log(const QString& line) { emit Signal_SetTextLog(line); }
  static QString U(const char* utf8) { return QString::fromUtf8(utf8); }
  // The widgets named pattern.arg(1) … pattern.arg(count), in that order.
  template <class T>
  QVector<T*> Family(const char* pattern, int count) const {
    QVector<T*> out;
    for (int n = 1; n <= count; ++n) out << findChild<T*>(QString::fromLatin1(pattern).arg(n));
    return out;
  }

  // Operations the user starts: run now when none is in progress, else when
  // the ones before have finished. Each ends with ActionDone().
  void RunAction(std::function<void()> start);
  void ActionDone();
  // Runs work() on the worker thread, then done(result) on the GUI thread;
  // the worker then pauses for pauseAfter before its next job.
  template <class Work, class Done>
  void OffGui(Work work, Done done, std::chrono::milliseconds pauseAfter = std::chrono::milliseconds(0));

  void ConnectStatusReads(unsigned int handle);
  void ReadPinVoltages(std::uint8_t slot, std::vector<int> codes, std::size_t next);

  Ui::DigitTest ui;
  QVector<QGroupBox*> groupBoxes_digitOut;
  QVector<QLineEdit*> lineEdits_outVol;
  QVector<QLineEdit*> lineEdits_outFreq;
  QVector<QLineEdit*> lineEdits_outDuty;
  QVector<QCheckBox*> checkBoxes_digitChannel;
  QVector<QCheckBox*> checkBoxes_digitSlot;
  unsigned int socketId = 0;

  std::deque<std::function<void()>> pending_;
  bool busy_ = false;
  std::unique_ptr<cardtest::Worker> worker_;
};

template <class Work, class Done>
void DigitTest::OffGui(Work work, Done done, std::chrono::milliseconds pauseAfter) {
  using Result = std::invoke_result_t<Work&>;
  cardtest::Worker* worker = worker_.get();
  worker->Post([this, worker, work = std::move(work), done = std::move(done), pauseAfter]() mutable {
    Result r = work();
    // The destructor joins the worker before the page goes, so this is alive.
    QMetaObject::invokeMethod(
        this, [done, r]() mutable { done(std::move(r)); }, Qt::QueuedConnection);
    if (pauseAfter.count() > 0) worker->Pause(pauseAfter);
  });
}
