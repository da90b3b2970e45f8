// Rack discovery on POSIX sockets: a UDP request to port 12530 and a listener
// thread on port 12531 that waits with poll() and a time-out.
#include "discovery_api.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kv {
namespace discovery {
namespace {

// Milliseconds, atomic so that one thread may set the time while another reads it.
std::atomic<long long> g_listenMs{3000};

}  // namespace

std::chrono::milliseconds ListenTime() { return std::chrono::milliseconds(g_listenMs.load()); }
void SetListenTime(std::chrono::milliseconds t) { g_listenMs.store(t.count()); }

bool ParseAddress(const char* text, in_addr& out) { return text && ::inet_pton(AF_INET, text, &out) == 1; }

// A failed socket leaves fd_ at -1, which Send turns into -2, so construction itself reports no
// error.
DiscoverySender::DiscoverySender(const in_addr& address, std::uint16_t port) {
  to_.sin_family = AF_INET;
  to_.sin_port = htons(port);
  to_.sin_addr = address;
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    std::printf("Socket create error！\n");
    return;
  }
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);  // the caller may name a broadcast address
}

DiscoverySender::~DiscoverySender() {
  if (fd_ >= 0) ::close(fd_);
}

int DiscoverySender::Send(const Bytes& datagram) {
  if (fd_ < 0) return -2;
  const ssize_t n = ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
  return n < 0 ? -2 : static_cast<int>(n);
}

int SendDiscoveryRequest(const in_addr& address, std::uint16_t port) {
  DiscoverySender sender(address, port);
  return sender.Send(BuildRequest());
}

// Each early return leaves listening_ false, and the destructor still closes whatever was opened.
// The socket is bound before the constructor returns, so answers to a request sent afterwards are
// queued by the kernel even if the thread has not run yet.
DiscoveryListener::DiscoveryListener(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    std::printf("Socket create error！\n");
    return;
  }
  const int on = 1;
  if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    std::fprintf(stderr, "setsockopt: %s\n", std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    std::printf("line:%d      socket bind fail!\n", 142);
    return;
  }
  // Created before the thread starts, because Run polls it from its first round.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    std::printf("Create Socket Receive Thread failed !\n");
    return;
  }
  listening_ = true;
}

// The order matters: wake, join, then close. Closing first would leave Run polling descriptor
// numbers that the process may already have reused.
DiscoveryListener::~DiscoveryListener() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
      // The eventfd cannot be full here; the thread would still end on its
      // next poll time-out.
    }
    thread_.join();
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (fd_ >= 0) ::close(fd_);
}

// Runs on the listener thread; only records_ is shared with callers, under mu_.
void DiscoveryListener::Run() {
  std::uint8_t buf[kMaxDatagram];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int r = ::poll(fds, 2, 100);
    if (r < 0 && errno != EINTR) return;  // the socket is unusable: stop listening
    // The stop signal is looked at before the socket, so steady incoming traffic cannot delay the
    // destructor.
    if (fds[1].revents) return;
    if (r <= 0 || !(fds[0].revents & POLLIN)) {
      if (fds[0].revents & (POLLERR | POLLNVAL)) return;
      continue;
    }
    // Linux may report a socket readable and then drop the datagram, for instance on a bad
    // checksum. MSG_DONTWAIT keeps recv from blocking then, where the wake descriptor would go
    // unseen.
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) continue;
    BatNetInfo info;
    if (!ReadAnswer(buf, static_cast<std::size_t>(n), info)) continue;
    {
      std::lock_guard<std::mutex> lk(mu_);
      records_.push_back(info);
    }
    cv_.notify_all();
  }
}

// The predicate also covers records that came in before the call and spurious wake-ups. A time-out
// is no error: whatever has arrived is returned, possibly nothing.
std::vector<BatNetInfo> DiscoveryListener::Collect(std::chrono::milliseconds time, std::size_t limit) {
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait_for(lk, time, [&] { return records_.size() >= limit; });
  return records_;
}

}  // namespace discovery
}  // namespace kv

int GetBatNetInfo(const char* address, BatNetInfo* out) {
  using namespace kv::discovery;
  in_addr to{};
  if (!ParseAddress(address, to)) return -2;  // never a limited broadcast by accident
  // The listener must exist before the request goes out, or a quick answer would find no bound
  // port.
  DiscoveryListener listener(kAnswerPort);
  if (!listener.IsListening()) return -1;
  const int sent = SendDiscoveryRequest(to);
  if (sent <= 0) return sent;
  const std::vector<BatNetInfo> found = listener.Collect(ListenTime(), KV_MAX_DISCOVERED_RACKS);
  // The thread keeps appending while Collect wakes up, so found can exceed the limit; out needs
  // room for KV_MAX_DISCOVERED_RACKS records. A rack that answers twice counts twice, and a null
  // out still yields the count.
  const std::size_t n = std::min<std::size_t>(found.size(), KV_MAX_DISCOVERED_RACKS);
  if (out) std::copy(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n), out);
  return static_cast<int>(n);
}
