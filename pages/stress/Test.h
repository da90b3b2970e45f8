#pragma once

#include <QObject>
#include <QString>

#include "pages/stress/core/StressSequences.h"

// A stress-test worker: lives in a thread of its own and runs the stress
// sequences there, one slot at a time. Its log lines wait in a bounded
// buffer until the page takes them (FlushLog), so a fast loop cannot flood
// the window; every start slot ends with Sig_TestFinished.
class Test : public QObject {
  Q_OBJECT
 public:
  explicit Test(QObject* parent = nullptr);

  // On the page's thread: emits Sig_printLog for every line logged since the
  // last call, after a line that counts those the buffer had to drop.
  void FlushLog();
  // On the page's thread, for teardown: the run flag goes off and a request
  // that waits for a rack ends at once.
  void Abort();

  // Lines one flush passes on at most.
  static constexpr std::size_t kLogBatch = 100;

 signals:
  void Sig_printLog(QString sLog);
  void Sig_TestFinished();

 public slots:
  void Slot_Test(int pause, QString ip, QString port);
  void Slot_TestUdpAlarm(int sleeptime, QString ip, QString port, QString ip2, QString port2);
  void Slot_TcpTest(int sleeptime, QString ip, QString port, bool isAlarm);
  void Slot_TestTcpSimpleThread(int sleeptime, QString ip1, QString port1, QString ip2, QString port2,
                                bool isAlarm);
  void Slot_TcpTestDll1SimpleThread(int pause, QString ip1, QString port1, QString ip2, QString port2);
  void Slot_TcpTestDll1(int sleeptime, QString ip, QString port);
  void Slot_Test2(QString ip, QString port);
  void Slot_CircleOnOff(int cycleTime, int arg);
  void Slot_CircleOnOff_alarm(int cycleTime, QString ip1, QString port1, QString ip2, QString port2);
  void Slot_SetRunFlag(bool flag);

 private:
  static kvstress::Rack ToRack(const QString& ip, const QString& port);
  // Says that a mode sends nothing, and ends.
  void NothingToSend(const char* line);

  kvstress::LineBuffer logBuffer{kLogBatch};
  kvstress::Sequences sequences;
};
