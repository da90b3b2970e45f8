#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QTcpSocket;

// A text client for an instrument over a Qt TCP socket: connects in the
// background and announces the connection with Signal_Connected; sends texts
// as they are and reads answers with blocking waits (up to 1 s for the first
// bytes, then 10 ms for each further piece). No page uses it; the supply is
// driven through ScpiLineClient.
class SocketControl : public QObject {
  Q_OBJECT
 public:
  explicit SocketControl(QObject* parent = nullptr);
  ~SocketControl() override;

  // Closes any earlier socket and starts connecting to address:port (an
  // address or a host name). Returns true when the attempt is under way;
  // it completes later, in the event loop, with Signal_Connected. False
  // when the socket gave up at once.
  bool Connect(const QString& address, quint16 port);
  void Close();
  // Set once the socket reported its connection, until Close.
  bool IsConnected() const { return connected_; }

  // Writes the text in the local 8-bit encoding, unchanged (no line end is
  // added): the bytes written, or -1 without a socket or on failure.
  int Send(const QString& text);
  // Writes the text and collects the answer as UTF-8; null without a socket
  // or when nothing came within 1 s.
  QString Query(const QString& text);

 signals:
  void Signal_Connected();

 public slots:
  void ConnectServer();

 private:
  QPointer<QTcpSocket> socket_;
  bool connected_ = false;
};
