// Rack discovery over UDP: a sender for the request and a listener thread
// that collects the answers for the listening time.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "discovery_protocol.h"
#include <kvdevice.h>

namespace kv {
namespace discovery {

// How long GetBatNetInfo listens (3000 ms); tests shorten it.
std::chrono::milliseconds ListenTime();
void SetListenTime(std::chrono::milliseconds t);

// Dotted-decimal IPv4 text (four numbers) to an address; false for null or
// anything else, so a bad text can never turn into a broadcast.
bool ParseAddress(const char* text, in_addr& out);

// A UDP socket allowed to broadcast and the destination of the requests.
class DiscoverySender {
 public:
  DiscoverySender(const in_addr& address, std::uint16_t port);
  ~DiscoverySender();  // closes the socket
  DiscoverySender(const DiscoverySender&) = delete;
  DiscoverySender& operator=(const DiscoverySender&) = delete;

  // One datagram to the destination: the bytes sent, or -2.
  int Send(const Bytes& datagram);

 private:
  int fd_ = -1;
  sockaddr_in to_{};
};

// Sends 02 03 00 00 03 to port of address through a DiscoverySender. The
// bytes sent, or -2.
int SendDiscoveryRequest(const in_addr& address, std::uint16_t port = kRequestPort);

class DiscoveryListener {
 public:
  // Binds port on every local address (SO_REUSEADDR) and starts the thread.
  explicit DiscoveryListener(std::uint16_t port);
  ~DiscoveryListener();  // stops the thread and closes the socket
  DiscoveryListener(const DiscoveryListener&) = delete;
  DiscoveryListener& operator=(const DiscoveryListener&) = delete;

  bool IsListening() const { return listening_; }
  // Waits until `limit` records are in or the time passes; returns a copy of
  // the records in arrival order.
  std::vector<BatNetInfo> Collect(std::chrono::milliseconds time, std::size_t limit);

 private:
  void Run();

  int fd_ = -1;
  int wakeFd_ = -1;  // eventfd: tells the thread to stop
  bool listening_ = false;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<BatNetInfo> records_;
};

}  // namespace discovery
}  // namespace kv
