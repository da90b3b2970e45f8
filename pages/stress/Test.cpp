/*
 * Puts the stress sequences behind Qt slots: a start slot converts its arguments, runs its
 * sequence to the end inside the slot and then emits Sig_TestFinished. The worker's event loop is
 * blocked meanwhile, so FlushLog, Abort and Slot_SetRunFlag are called straight from outside its
 * thread.
 */
#include "Test.h"

// The callback uses logBuffer, which is declared before `sequences` and so is built before it and
// destroyed after it.
Test::Test(QObject* parent)
    : QObject(parent), sequences([this](const std::string& line) { logBuffer.Push(line); }) {}

kvstress::Rack Test::ToRack(const QString& ip, const QString& port) {
  return kvstress::Rack{ip.toUtf8().toStdString(), port.toInt(nullptr, 10)};
}

void Test::FlushLog() {
  kvstress::LineBuffer::Batch batch = logBuffer.Take();
  if (batch.dropped > 0)
    emit Sig_printLog(QString::fromUtf8("……%1行日志来得太快，未显示").arg(batch.dropped));
  for (const std::string& line : batch.lines) emit Sig_printLog(QString::fromStdString(line));
}

void Test::Abort() { sequences.Abort(); }

// Still reports an end, because the page counted this start in BeginRun and would otherwise keep
// its start buttons disabled.
void Test::NothingToSend(const char* line) {
  sequences.SendsNothing(line);
  emit Sig_TestFinished();
}

void Test::Slot_Test(int pause, QString ip, QString port) {
  sequences.SequenceA(pause, ToRack(ip, port), false);
  emit Sig_TestFinished();
}

void Test::Slot_TestUdpAlarm(int, QString, QString, QString, QString) {
  NothingToSend("UDP单线程模式不发送任何请求");
}

void Test::Slot_TcpTest(int sleeptime, QString ip, QString port, bool isAlarm) {
  sequences.SequenceA(sleeptime, ToRack(ip, port), isAlarm);
  emit Sig_TestFinished();
}

void Test::Slot_TestTcpSimpleThread(int, QString, QString, QString, QString, bool) {
  NothingToSend("TCP单线程Dll2模式不发送任何请求");
}

// Both racks are handled in one call, so one finished signal answers the page's BeginRun(1).
void Test::Slot_TcpTestDll1SimpleThread(int pause, QString ip1, QString port1, QString ip2, QString port2) {
  sequences.SequenceBTwoRacks(pause, ToRack(ip1, port1), ToRack(ip2, port2));
  emit Sig_TestFinished();
}

void Test::Slot_TcpTestDll1(int sleeptime, QString ip, QString port) {
  sequences.SequenceB(sleeptime, ToRack(ip, port));
  emit Sig_TestFinished();
}

void Test::Slot_Test2(QString ip, QString port) {
  sequences.ConnectionTest(ToRack(ip, port));
  emit Sig_TestFinished();
}

void Test::Slot_CircleOnOff(int, int) { NothingToSend("ON/OFF循环测试不发送任何请求"); }

void Test::Slot_CircleOnOff_alarm(int, QString, QString, QString, QString) {
  NothingToSend("ON/OFF循环测试不发送任何请求");
}

void Test::Slot_SetRunFlag(bool flag) { sequences.runFlag.Set(flag); }
