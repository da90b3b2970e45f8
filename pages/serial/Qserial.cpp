#include "Qserial.h"

Qserial::Qserial() {
  m_replyTimer.setSingleShot(true);
  m_replyTimer.setTimerType(Qt::PreciseTimer);
  m_writeTimer.setSingleShot(true);
  connect(&m_replyTimer, &QTimer::timeout, this, [this] { Finish(false); });
  connect(&m_writeTimer, &QTimer::timeout, this, [this] {
    // Not written in time: drop what is left, so it cannot go out later.
    if (m_port) m_port->clear(QSerialPort::Output);
    m_writeFailed = true;
    Finish(false);
  });
}

Qserial::~Qserial() {
  m_waiting = false;
  if (m_port) {
    m_port->close();
    delete m_port;
  }
}

void Qserial::Slot_OpenSerialPort(QString portName, QString BaudRate) {
  if (!m_port) {
    m_port = new QSerialPort();
    connect(m_port, &QSerialPort::readyRead, this, &Qserial::Slot_SerialRecvData);
    connect(m_port, &QSerialPort::bytesWritten, this, &Qserial::OnBytesWritten);
    connect(m_port, &QSerialPort::errorOccurred, this, &Qserial::OnPortError);
  }
  if (m_port->isOpen()) m_port->close();
  m_port->setPortName(portName);
  bool ok = false;
  const int rate = BaudRate.toInt(&ok, 10);
  if (!ok || rate <= 0) {
    m_open = false;
    m_openError = QString::fromUtf8("波特率无效：%1").arg(BaudRate);
    return;
  }
  m_port->setBaudRate(rate);
  m_port->setDataBits(QSerialPort::Data8);
  m_port->setParity(QSerialPort::NoParity);
  m_port->setStopBits(QSerialPort::OneStop);
  m_port->setFlowControl(QSerialPort::NoFlowControl);
  m_open = m_port->open(QIODevice::ReadWrite);
  m_openError = m_open ? QString() : m_port->errorString();
  if (m_open) m_port->setReadBufferSize(2048);
}

void Qserial::Slot_CloseSerialPort() {
  if (!m_port || !m_open) return;
  m_port->close();
  m_open = false;
  m_receiver.Reset();
  m_pending.clear();
  Finish(false);
}

int Qserial::PackFrame(const unsigned char* payload, int len, unsigned char* out) {
  return kvserial::PackFrame(payload, len, out, kvserial::kSendBufferSize);
}

int Qserial::SerialWrite(const QByteArray& bytes) {
  if (!m_port) return -2;
  if (!m_port->isOpen()) return -1;
  const qint64 n = m_port->write(bytes);
  if (n < 0) return -1;
  m_writeTimer.start(kWriteWaitMs);
  return static_cast<int>(n);
}

int Qserial::Slot_SerialSendData(const unsigned char* data, int len) {
  unsigned char frame[kvserial::kSendBufferSize] = {};
  const int size = PackFrame(data, len, frame);
  m_writeFailed = true;
  if (size < 0) return -3;
  // A late reply to an earlier request, or anything else still on the line,
  // must not be taken for the answer to this one.
  m_receiver.Reset();
  m_pending.clear();
  if (m_port && m_port->isOpen()) m_port->clear(QSerialPort::Input);
  const int written = SerialWrite(QByteArray(reinterpret_cast<const char*>(frame), size));
  m_writeFailed = written < 0;
  return written;
}

void Qserial::WaitRecvFrame(SerialFrameCallback callback, ResistanceTest* page, std::uint8_t command) {
  m_callback = callback;
  m_page = page;
  m_expected = command;
  m_waiting = true;
  if (!m_port || !m_port->isOpen() || m_writeFailed) return Finish(false);
  // The time limit runs from when the request is out (see OnBytesWritten).
  if (m_port->bytesToWrite() == 0) m_replyTimer.start(m_replyWaitMs);
}

void Qserial::OnBytesWritten() {
  if (!m_port || m_port->bytesToWrite() > 0) return;
  m_writeTimer.stop();
  if (m_waiting && !m_replyTimer.isActive()) m_replyTimer.start(m_replyWaitMs);
}

void Qserial::Slot_SerialRecvData() {
  if (!m_port) return;
  const QByteArray data = m_port->readAll();
  // Outside a wait nothing is expected: what comes is dropped.
  if (!m_waiting) return;
  m_pending.append(data);
  Pump();
}

void Qserial::Pump() {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_pending.constData());
  const std::size_t size = static_cast<std::size_t>(m_pending.size());
  std::size_t at = 0;
  while (m_waiting && at < size) {
    at += m_receiver.Feed(bytes + at, size - at);
    if (m_receiver.Complete() && DealRecvFrame(m_callback, m_page)) {
      // Whatever follows the reply is cleared before the next request anyway.
      m_pending.clear();
      return Finish(true);
    }
  }
  m_pending.remove(0, static_cast<int>(at));
}

int Qserial::ParseRecvByte(unsigned char b) { return m_receiver.ParseByte(b) ? 0 : -1; }

int Qserial::UnpackFrame(const unsigned char* frame, int count, unsigned char* out) {
  return kvserial::UnpackFrame(frame, count, out, kvserial::kReceiveBufferSize);
}

std::uint32_t Qserial::CalcCrc32(std::uint32_t crc, const unsigned char* data, int count) {
  return kvserial::CalcCrc32(crc, data, count);
}

bool Qserial::DealRecvFrame(SerialFrameCallback callback, ResistanceTest* page) {
  if (!m_receiver.Complete()) return false;
  unsigned char payload[kvserial::kReceiveBufferSize] = {};
  m_payloadLength = m_receiver.Take(payload, kvserial::kReceiveBufferSize);
  if (m_payloadLength <= 0 || payload[0] != m_expected || !callback) return false;
  return callback(payload, m_payloadLength, page);
}

void Qserial::Finish(bool replied) {
  m_replyTimer.stop();
  m_writeTimer.stop();
  if (!m_waiting) return;
  m_waiting = false;
  m_callback = nullptr;
  m_page = nullptr;
  emit Sig_WaitFinished(replied);
}

void Qserial::OnPortError(QSerialPort::SerialPortError error) {
  // A device that went away (unplugged, or the other end of a pty closed)
  // reports read errors on every turn of the event loop until the port is
  // closed. The close waits for the port to return from its notification.
  if ((error != QSerialPort::ReadError && error != QSerialPort::ResourceError) || !m_open || m_losing) return;
  m_losing = true;
  const QString text = m_port->errorString();
  QTimer::singleShot(0, this, [this, text] {
    m_losing = false;
    if (!m_open) return;
    m_port->close();
    m_open = false;
    m_receiver.Reset();
    m_pending.clear();
    Finish(false);
    emit Sig_PortLost(text);
  });
}
