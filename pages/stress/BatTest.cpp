/*
 * Runs the page's side of the stress test. A start button's slot checks the form fields, calls
 * BeginRun and emits one or two start signals, which queue in the worker threads; the finished
 * signals come back the same way, and the last one due releases the start buttons. BeginRun has to
 * come before the start signals, because it sets the run flags and the count of answers to wait
 * for. Log lines take a path of their own: a timer polls the workers' buffers. Teardown hands
 * workers and threads to a task that outlives the page, so that task holds copies of the pointers.
 */
#include "BatTest.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

#include <array>
#include <climits>
#include <cmath>

#include "pages/common/WheelGuard.h"
#include "base/Finisher.h"
#include "Test.h"

namespace {
// With at most Test::kLogBatch (100) lines per flush, this period lets through about 100 x 10 =
// 1000 lines a second from each worker.
constexpr int kLogPeriodMs = 100;
// How long the page's teardown lets running passes end on their own (closing
// their connections, switching channels off) before it cuts requests short.
constexpr int kStopGraceMs = 2000;
}  // namespace

BatTest::BatTest(QWidget* parent) : QWidget(parent) {
  ui.setupUi(this);

  circleWorker = StartWorker(&circleThread);
  connect(this, &BatTest::Sig_CircleTestOnOff, circleWorker, &Test::Slot_CircleOnOff, Qt::QueuedConnection);
  connect(this, &BatTest::Sig_CircleTestOnOff_udpAlarm, circleWorker, &Test::Slot_CircleOnOff_alarm,
          Qt::QueuedConnection);

  // This worker also takes the single-thread modes, whose signals carry both racks' addresses, so
  // that one thread covers both.
  mulBat1Worker = StartWorker(&mulBat1Thread);
  connect(this, &BatTest::Sig_MulBat1Test, mulBat1Worker, &Test::Slot_Test, Qt::QueuedConnection);
  connect(this, &BatTest::Sig_MulBat1TestTcp, mulBat1Worker, &Test::Slot_TcpTest, Qt::QueuedConnection);
  connect(this, &BatTest::Sig_MulBat1Dll1Tcp, mulBat1Worker, &Test::Slot_TcpTestDll1, Qt::QueuedConnection);
  connect(this, &BatTest::Sig_TestTcpSimpleThread, mulBat1Worker, &Test::Slot_TestTcpSimpleThread,
          Qt::QueuedConnection);
  connect(this, &BatTest::Sig_Dll1TcpSimpleThread, mulBat1Worker, &Test::Slot_TcpTestDll1SimpleThread,
          Qt::QueuedConnection);
  connect(this, &BatTest::Sig_MulBatUdpAlarmTest, mulBat1Worker, &Test::Slot_TestUdpAlarm,
          Qt::QueuedConnection);

  mulBat2Worker = StartWorker(&mulBat2Thread);
  connect(this, &BatTest::Sig_MulBat2Test, mulBat2Worker, &Test::Slot_Test, Qt::QueuedConnection);
  connect(this, &BatTest::Sig_MulBat2TestTcp, mulBat2Worker, &Test::Slot_TcpTest, Qt::QueuedConnection);
  connect(this, &BatTest::Sig_MulBat2Dll1Tcp, mulBat2Worker, &Test::Slot_TcpTestDll1, Qt::QueuedConnection);

  singleWorker = StartWorker(&singleThread);
  connect(this, &BatTest::Sig_batTest, singleWorker, &Test::Slot_Test, Qt::QueuedConnection);
  connect(this, &BatTest::Sig_batTest2, singleWorker, &Test::Slot_Test2, Qt::QueuedConnection);

  connect(ui.pushButton, &QPushButton::clicked, this, &BatTest::Slot_StopTest);
  connect(ui.pushButton_test, &QPushButton::clicked, this, &BatTest::Slot_Test);
  connect(ui.pushButton_test2, &QPushButton::clicked, this, &BatTest::Slot_Test2);
  connect(ui.pushButton_mulBatTest, &QPushButton::clicked, this, &BatTest::Slot_MulBatTest);
  connect(ui.pushButton_circleOnOff, &QPushButton::clicked, this, &BatTest::Slot_CircleTestOnOff);

  logTimer.setInterval(kLogPeriodMs);
  connect(&logTimer, &QTimer::timeout, this, &BatTest::FlushLogs);
  // Its host scrolls the page where the window is too small: the wheel
  // scrolls it past the boxes.
  kvpage::KeepWheelForScrolling(this);
}

// The worker is created without a parent, since moveToThread refuses an object that has one; the
// teardown therefore deletes it and its thread by hand.
Test* BatTest::StartWorker(QThread** thread) {
  auto* worker = new Test();
  *thread = new QThread();
  worker->moveToThread(*thread);
  (*thread)->start(QThread::InheritPriority);
  // The flag is set at once, on the page's thread, so a stop reaches a
  // sequence that is running.
  connect(this, &BatTest::Sig_TestRun, worker, &Test::Slot_SetRunFlag, Qt::DirectConnection);
  // FlushLog emits this on the page's thread, so the default connection calls Slot_printLog
  // directly and the lines are out before FlushLog returns.
  connect(worker, &Test::Sig_printLog, this, &BatTest::Slot_printLog);
  connect(worker, &Test::Sig_TestFinished, this, &BatTest::Slot_TestFinished, Qt::QueuedConnection);
  return worker;
}

BatTest::~BatTest() {
  *going = true;  // the buttons go with the page
  emit Sig_TestRun(false);
  const std::array<Test*, 4> workers{singleWorker, mulBat1Worker, mulBat2Worker, circleWorker};
  const std::array<QThread*, 4> threads{singleThread, mulBat1Thread, mulBat2Thread, circleThread};
  for (QThread* t : threads) t->quit();
  // The passes end on their own thread, and a silent rack can hold them for
  // seconds: the window does not wait for that.
  kvpage::FinishLater([workers, threads] {
    // One deadline is shared by all the waits: if the first thread takes 1500 ms, the others have
    // 500 ms left between them, not 2000 ms each.
    QDeadlineTimer grace(kStopGraceMs);
    bool ended = true;
    // The wait stands before "&& ended" so that a thread is still waited for after an earlier one
    // ran out of time.
    for (QThread* t : threads) ended = t->wait(grace) && ended;
    if (!ended)
      for (Test* w : workers) w->Abort();
    // This wait has no limit: a QObject may be deleted from another thread only once its own
    // thread has stopped, so the deletes come after it.
    for (QThread* t : threads) t->wait();
    for (Test* w : workers) delete w;
    for (QThread* t : threads) delete t;
  });
}

// ---- fields ----------------------------------------------------------------

bool BatTest::ReadPort(QLineEdit* field, const QString& what) {
  bool ok = false;
  const int port = field->text().trimmed().toInt(&ok, 10);
  if (ok && port >= 1 && port <= 65535) return true;
  // The two-argument form of arg fills both places in one pass, so a "%1" typed into the field is
  // shown as it stands.
  emit Signal_SetTextLog(QString::fromUtf8("%1端口必须是1到65535之间的整数：%2").arg(what, field->text()));
  return false;
}

// Refuses only a number out of range; "abc" passes with a pause of 0. With `fractional`, "1.9"
// gives 1; without it, "1.9" does not count as a number and gives 0.
bool BatTest::ReadPause(QLineEdit* field, const QString& what, bool fractional, int* pause) {
  const QString text = field->text().trimmed();
  *pause = 0;  // text that is no number: no pause
  bool number = false;
  double value = 0;
  if (fractional) {
    value = text.toDouble(&number);
  } else if (QRegularExpression(QStringLiteral("^[+-]?[0-9]+$")).match(text).hasMatch()) {
    number = true;
    // Read as a double so that 3000000000, too large for an int, still counts as a number and is
    // refused by the range check below.
    value = text.toDouble();
  }
  if (!number) return true;
  // Written as a negation so that NaN, which fails both comparisons, is refused too. The bound is
  // 2^31, so 2147483647.5 still passes and truncates to INT_MAX.
  if (!(value >= 0 && value < 2147483648.0)) {
    emit Signal_SetTextLog(QString::fromUtf8("%1必须是0到%2之间的毫秒数：%3").arg(what).arg(INT_MAX).arg(field->text()));
    return false;
  }
  *pause = static_cast<int>(std::trunc(value));
  return true;
}

// ---- starts and stop ---------------------------------------------------------

void BatTest::BeginRun(int sequences) {
  ui.pushButton->setEnabled(true);
  if (!startHold)
    startHold = std::make_unique<kvpage::SenderButtonLock>(
        QList<QWidget*>{ui.pushButton_test, ui.pushButton_test2, ui.pushButton_mulBatTest, ui.pushButton_circleOnOff},
        this, going);
  // Must match the number of start signals the caller emits: a higher count would keep the start
  // buttons disabled, a lower one would release them while a sequence still runs.
  running += sequences;
  logTimer.start();
  emit Sig_TestRun(true);
}

void BatTest::Slot_Test() {
  int pause = 0;
  if (!ReadPause(ui.lineEdit_test, QString::fromUtf8("延时时间"), true, &pause) ||
      !ReadPort(ui.lineEdit_port, QString()))
    return;
  BeginRun(1);
  emit Sig_batTest(pause, ui.lineEdit_serverIp->text(), ui.lineEdit_port->text());
}

void BatTest::Slot_Test2() {
  if (!ReadPort(ui.lineEdit_port, QString())) return;
  BeginRun(1);
  emit Sig_batTest2(ui.lineEdit_serverIp->text(), ui.lineEdit_port->text());
}

void BatTest::Slot_MulBatTest() {
  int pause = 0;
  if (!ReadPause(ui.lineEdit_delayTime, QString::fromUtf8("延时时间"), false, &pause) ||
      !ReadPort(ui.lineEdit_bat1Port, QStringLiteral("Bat1")) ||
      !ReadPort(ui.lineEdit_bat2Port, QStringLiteral("Bat2")))
    return;
  const QString ip1 = ui.lineEdit_bat1Ip->text(), port1 = ui.lineEdit_bat1Port->text();
  const QString ip2 = ui.lineEdit_bat2Ip->text(), port2 = ui.lineEdit_bat2Port->text();
  const QString mode = ui.comboBox->currentText();
  const bool multiThread = ui.comboBox_2->currentIndex() == 0;
  const bool timedOnOff = ui.comboBox_4->currentIndex() == 1;
  const bool dll1 = ui.comboBox_3->currentIndex() == 1;
  if (mode == QLatin1String("UDP")) {
    if (multiThread) {
      BeginRun(2);
      emit Sig_MulBat1Test(pause, ip1, port1);
      emit Sig_MulBat2Test(pause, ip2, port2);
    } else {
      BeginRun(1);
      emit Sig_MulBatUdpAlarmTest(pause, ip1, port1, ip2, port2);
    }
  } else if (mode == QLatin1String("TCP")) {
    // The Dll1 choice counts only without timed on/off: with multi-thread, Dll1 and timed on/off
    // all chosen, the next branch runs and passes timedOnOff = true.
    if (multiThread && !timedOnOff && dll1) {
      BeginRun(2);
      emit Sig_MulBat1Dll1Tcp(pause, ip1, port1);
      emit Sig_MulBat2Dll1Tcp(pause, ip2, port2);
    } else if (multiThread) {
      BeginRun(2);
      emit Sig_MulBat1TestTcp(pause, ip1, port1, timedOnOff);
      emit Sig_MulBat2TestTcp(pause, ip2, port2, timedOnOff);
    } else if (!timedOnOff && dll1) {
      BeginRun(1);
      emit Sig_Dll1TcpSimpleThread(pause, ip1, port1, ip2, port2);
    } else {
      BeginRun(1);
      emit Sig_TestTcpSimpleThread(pause, ip1, port1, ip2, port2, timedOnOff);
    }
  }
}

void BatTest::Slot_CircleTestOnOff() {
  int cycle = 0;
  if (!ReadPause(ui.lineEdit_circleTime, QString::fromUtf8("循环时间"), false, &cycle) ||
      !ReadPort(ui.lineEdit_bat1Port_2, QStringLiteral("Bat1")) ||
      !ReadPort(ui.lineEdit_bat2Port_2, QStringLiteral("Bat2")))
    return;
  const int choice = ui.comboBox_5->currentIndex();
  if (choice == 1) {
    BeginRun(1);
    emit Sig_CircleTestOnOff(cycle, circleArg);
  } else if (choice == 0) {
    BeginRun(1);
    emit Sig_CircleTestOnOff_udpAlarm(cycle, ui.lineEdit_bat1Ip_2->text(), ui.lineEdit_bat1Port_2->text(),
                                      ui.lineEdit_bat2Ip_2->text(), ui.lineEdit_bat2Port_2->text());
  }
}

// Only clears the run flags; the start buttons stay disabled until the running sequences have
// reported their end.
void BatTest::Slot_StopTest() { emit Sig_TestRun(false); }

void BatTest::Slot_printLog(QString sLog) { emit Signal_SetTextLog(sLog); }

void BatTest::FlushLogs() {
  for (Test* w : {singleWorker, mulBat1Worker, mulBat2Worker, circleWorker}) w->FlushLog();
}

void BatTest::Slot_TestFinished() {
  if (running > 0) --running;
  if (running > 0) return;
  logTimer.stop();
  // Picks up the lines logged since the last tick, which would otherwise stay in the buffers now
  // that the timer has stopped.
  FlushLogs();
  startHold.reset();
}
