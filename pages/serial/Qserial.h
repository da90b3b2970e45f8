// The framed serial link between the serial debugging page and one card.
// It owns the port, frames each payload, writes it and then waits, without
// blocking the GUI thread, for the reply frame of the command it was told to
// expect; frames of other commands and frames that fail their checks are
// passed over. The framing itself is kvserial's, shared with the emulator.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <cstdint>

#include "serialframe/SerialFrame.h"

class ResistanceTest;

// The page's reply callback: called with the payload of a frame of the
// expected command (valid only during the call) and the page; returns true
// when the frame was the reply, which ends the wait.
using SerialFrameCallback = bool (*)(const unsigned char* payload, int len, ResistanceTest* page);

class Qserial : public QObject {
  Q_OBJECT
 public:
  // How long a wait lasts after the request is written.
  static constexpr int kReplyWaitMs = 1000;
  // How long the request may take to be written.
  static constexpr int kWriteWaitMs = 3000;

  Qserial();
  ~Qserial() override;

  // Frames the payload into out (kvserial::kSendBufferSize bytes); the frame
  // size, or -1 when it does not fit.
  int PackFrame(const unsigned char* payload, int len, unsigned char* out);
  // Writes the bytes: their count, -1 when the port is not open or refuses
  // them, -2 when no port was ever opened.
  int SerialWrite(const QByteArray& bytes);
  // One received byte into the receive state machine: 0 taken, -1 not taken
  // because a complete frame waits.
  int ParseRecvByte(unsigned char b);
  int UnpackFrame(const unsigned char* frame, int count, unsigned char* out);
  static std::uint32_t CalcCrc32(std::uint32_t crc, const unsigned char* data, int count);
  // Unwraps a waiting complete frame, hands it to the callback when it is of
  // the expected command, and resets the receiver. True when the callback
  // took it as the reply.
  bool DealRecvFrame(SerialFrameCallback callback, ResistanceTest* page);
  // Starts waiting for the reply of `command`; Sig_WaitFinished tells the
  // outcome. Ends at once when nothing could be written.
  void WaitRecvFrame(SerialFrameCallback callback, ResistanceTest* page, std::uint8_t command);

  bool IsOpen() const { return m_open; }
  bool FrameComplete() const { return m_receiver.Complete(); }
  // Why the last open failed.
  QString OpenError() const { return m_openError; }

 public slots:
  void Slot_OpenSerialPort(QString portName, QString BaudRate);
  void Slot_CloseSerialPort();
  // Clears the receiver and the port's input, frames the payload and writes
  // it; returns what SerialWrite returns, or -3 (nothing written) for a
  // payload whose frame does not fit the send buffer.
  int Slot_SerialSendData(const unsigned char* data, int len);
  // Reads what the port has and, during a wait, feeds it to the receiver.
  void Slot_SerialRecvData();

 signals:
  // The wait ended: with the reply (true), or without one.
  void Sig_WaitFinished(bool replied);
  // The port went away while open (a device unplugged, the other end gone).
  void Sig_PortLost(QString error);

 private:
  friend class QserialTestPeer;  // shortens the reply wait where no reply is to come

  void Pump();
  void Finish(bool replied);
  void OnBytesWritten();
  void OnPortError(QSerialPort::SerialPortError error);

  QSerialPort* m_port = nullptr;
  bool m_open = false;
  bool m_losing = false;  // a close after a port error is on its way
  QString m_openError;
  kvserial::FrameReceiver m_receiver;
  int m_payloadLength = 0;  // of the payload last unwrapped; 0 after a rejected frame
  // Bytes read but not yet fed: the rest of a read after a complete frame.
  QByteArray m_pending;

  bool m_waiting = false;
  bool m_writeFailed = false;
  std::uint8_t m_expected = 0;
  SerialFrameCallback m_callback = nullptr;
  ResistanceTest* m_page = nullptr;
  int m_replyWaitMs = kReplyWaitMs;
  QTimer m_replyTimer;
  QTimer m_writeTimer;
};
