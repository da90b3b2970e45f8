// The exported connection functions.
#include <memory>

#include "connection.h"
#include <kvdevice.h>
#include "registry.h"
#include "request.h"

namespace kv {
int Send(std::uint32_t handle, const Bytes& frame) {
  std::shared_ptr<DeviceConnection> c = ConnectionRegistry::Instance().Find(handle);
  return c ? c->SendFrame(frame) : kNotConnected;
}

int SendGenericQuery(std::uint8_t command, std::uint32_t handle) { return Send(handle, BuildQuery(command)); }
}  // namespace kv

unsigned int Connect2Server(const char* address, int port) {
  auto conn = std::make_shared<kv::DeviceConnection>();
  if (!conn->Open(address, port)) {
    conn->Close();
    return 0;
  }
  const std::uint32_t handle = kv::ConnectionRegistry::Instance().Insert(std::move(conn));
  BatUpdateSystemTime(handle);  // result ignored: a rack that is silent only costs the wait
  return handle;
}

void SetCallBackFun(DeviceFrameCallback callback, unsigned int socket) {
  if (auto c = kv::ConnectionRegistry::Instance().Find(socket)) c->SetCallback(callback);
}

void CloseSocket(unsigned int socket) {
  std::shared_ptr<kv::DeviceConnection> c = kv::ConnectionRegistry::Instance().Remove(socket);
  if (c) c->Close();
}

bool IsSocketConnect(unsigned int socket) {
  auto c = kv::ConnectionRegistry::Instance().Find(socket);
  return c && c->IsConnected();
}

const char* GetHostIp(unsigned int socket) {
  // The text lives in the registered connection, so it stays valid until
  // CloseSocket.
  auto c = kv::ConnectionRegistry::Instance().Find(socket);
  return c ? c->AddressText() : "";
}

int GetPort(unsigned int socket) {
  auto c = kv::ConnectionRegistry::Instance().Find(socket);
  return c ? c->Port() : -1;
}

