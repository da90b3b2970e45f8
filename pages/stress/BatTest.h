#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "pages/common/PageOperations.h"
#include "ui_BatTest.h"

class QThread;
class Test;

// The stress-test page: starts the stress sequences of four workers, each in
// a thread of its own, against one or two racks, and stops them. Start
// buttons stay disabled while a test runs. The workers' log lines are passed
// on through Signal_SetTextLog in batches, every 100 ms.
//
// Unlike the other pages, whose rack work runs as operations one at a time
// on a job runner (pages/common/PageOperations.h), each worker keeps a
// thread of its own: its sequence runs side by side with the others against
// one or two racks, pass after pass, until the user stops it, and its
// requests must not queue behind another worker's.
class BatTest : public QWidget {
  Q_OBJECT
 public:
  explicit BatTest(QWidget* parent = nullptr);
  // Stops the workers and returns; they end their passes on their own
  // threads (requests that wait for a silent rack are cut short after a
  // moment) and are deleted with their threads when they have ended.
  ~BatTest() override;

 signals:
  void Sig_TestRun(bool run);
  void Signal_SetTextLog(QString sLog);
  void Sig_batTest(int pause, QString address, QString port);
  void Sig_batTest2(QString address, QString port);
  void Sig_MulBat1Test(int pause, QString address, QString port);
  void Sig_MulBat2Test(int pause, QString address, QString port);
  void Sig_MulBatUdpAlarmTest(int pause, QString address1, QString port1, QString address2, QString port2);
  void Sig_MulBat1Dll1Tcp(int pause, QString address, QString port);
  void Sig_MulBat2Dll1Tcp(int pause, QString address, QString port);
  void Sig_MulBat1TestTcp(int pause, QString address, QString port, bool timedOnOff);
  void Sig_MulBat2TestTcp(int pause, QString address, QString port, bool timedOnOff);
  void Sig_TestTcpSimpleThread(int pause, QString address1, QString port1, QString address2, QString port2,
                               bool timedOnOff);
  void Sig_Dll1TcpSimpleThread(int pause, QString address1, QString port1, QString address2, QString port2);
  void Sig_CircleTestOnOff(int cycleTime, int arg);
  void Sig_CircleTestOnOff_udpAlarm(int cycleTime, QString address1, QString port1, QString address2,
                                    QString port2);

 private slots:
  void Slot_StopTest();
  void Slot_printLog(QString sLog);
  void Slot_Test();
  void Slot_Test2();
  void Slot_MulBatTest();
  void Slot_CircleTestOnOff();
  void Slot_TestFinished();

 private:
  Test* StartWorker(QThread** thread);
  // Before a start: enables the stop button, disables the start buttons,
  // sets every run flag. `sequences` is how many finished signals to await.
  void BeginRun(int sequences);
  void FlushLogs();
  // Field checks; on a refusal they log why and return false.
  bool ReadPort(QLineEdit* field, const QString& what);
  bool ReadPause(QLineEdit* field, const QString& what, bool fractional, int* pause);

  Ui::BatTest ui;
  int circleArg = 0;
  Test* singleWorker = nullptr;
  QThread* singleThread = nullptr;
  Test* mulBat1Worker = nullptr;
  QThread* mulBat1Thread = nullptr;
  Test* mulBat2Worker = nullptr;
  QThread* mulBat2Thread = nullptr;
  Test* circleWorker = nullptr;
  QThread* circleThread = nullptr;
  int running = 0;  // sequences started and not yet ended
  QTimer logTimer;
  // The start buttons, out of use while a test runs (the focus resting on the
  // page meanwhile, not on the next button), and whether the page is going.
  std::unique_ptr<kvpage::SenderButtonLock> startHold;
  std::shared_ptr<bool> going = std::make_shared<bool>(false);
};
