/*
 * Works on one socket at a time: Connect drops the old one before it makes the next, and the new
 * socket's connected signal sets the flag and is passed on as Signal_Connected. Send and Query use
 * whatever socket is there without looking at the flag.
 */
#include "SocketControl.h"

#include <QTcpSocket>

SocketControl::SocketControl(QObject* parent) : QObject(parent) {}

SocketControl::~SocketControl() {
  // Not deleteLater: with the object gone, nothing would own the socket.
  if (socket_) {
    socket_->abort();
    delete socket_;
  }
}

bool SocketControl::Connect(const QString& address, quint16 port) {
  Close();
  socket_ = new QTcpSocket();
  connect(socket_, &QTcpSocket::connected, this, &SocketControl::ConnectServer);
  socket_->connectToHost(address, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
  return socket_->state() != QAbstractSocket::UnconnectedState;
}

void SocketControl::Close() {
  if (socket_) {
    socket_->disconnectFromHost();
    // Deleted later, not here: Close may be called from a handler of Signal_Connected, which runs
    // inside this socket's own signal.
    socket_->deleteLater();
  }
  socket_ = nullptr;
  connected_ = false;
}

void SocketControl::ConnectServer() {
  connected_ = true;
  emit Signal_Connected();
}

int SocketControl::Send(const QString& text) {
  if (!socket_) return -1;
  const qint64 n = socket_->write(text.toLocal8Bit());
  return n < 0 ? -1 : static_cast<int>(n);
}

QString SocketControl::Query(const QString& text) {
  if (!socket_) return QString();
  Send(text);
  if (!socket_->waitForReadyRead(1000)) return QString();
  QString answer = QString::fromUtf8(socket_->readAll());
  while (socket_->waitForReadyRead(10)) answer += QString::fromUtf8(socket_->readAll());
  return answer;
}
