/*
 * Runs one thread per accepted TCP connection and follows each session from accept to join. The
 * thread runs the caller's loop, then Finish marks the session not open, closes its descriptor and
 * marks it finished; Reap or StopAll takes it off the list and joins it. mu_ guards the list and
 * the open and finished flags, while sendMu_ keeps the descriptor from being closed under a
 * writer. cv_ wakes WaitForOpen and CloseAll when the number of open sessions changes.
 */
#include "session_set.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace emucommon {

int OpenBoundSocket(int type, const std::string& address, std::uint16_t port, std::uint16_t* actual,
                    std::string* error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    if (error) *error = "not an IPv4 address: " + address;
    return -1;
  }
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, 64) != 0)) {
    if (error) *error = "cannot bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // Reads the bound address back, because with port 0 the kernel chooses the port.
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  *actual = ntohs(sa.sin_port);
  return fd;
}

bool Session::Write(const void* data, std::size_t n, const std::function<void()>& beforeSend) {
  const char* p = static_cast<const char*>(data);
  std::lock_guard<std::mutex> lock(sendMu_);
  if (fdClosed_) return false;
  // Runs with sendMu_ held, so it must not call Write on the same session.
  if (beforeSend) beforeSend();
  while (n > 0) {
    // MSG_NOSIGNAL makes a vanished peer an error here instead of a SIGPIPE that would end the
    // process. send may take only part of the data, hence the loop.
    const ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::shared_ptr<Session> SessionSet::Accept(int listenFd, std::shared_ptr<Session> s, Loop loop) {
  const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  s->fd_ = fd;
  // Held until th_ is assigned: a loop that returns at once waits for mu_ in Finish, so Reap
  // cannot see the session as finished before there is a thread to join.
  std::lock_guard<std::mutex> lock(mu_);
  s->id_ = nextId_++;
  sessions_.push_back(s);
  s->th_ = std::thread([this, s, loop = std::move(loop)] {
    loop(s);
    Finish(*s);
  });
  cv_.notify_all();
  return s;
}

void SessionSet::Finish(Session& s) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Cleared before the close: CloseAll and StopAll shut down fd_ only while open_ is true under
    // mu_, so they cannot hit a descriptor number that has been reused.
    s.open_ = false;
  }
  cv_.notify_all();
  {
    std::lock_guard<std::mutex> lock(s.sendMu_);
    ::close(s.fd_);
    s.fdClosed_ = true;
  }
  std::lock_guard<std::mutex> lock(mu_);
  s.finished_ = true;
}

void SessionSet::Reap() {
  std::vector<std::shared_ptr<Session>> done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto keep = std::partition(sessions_.begin(), sessions_.end(),
                               [](const std::shared_ptr<Session>& s) { return !s->finished_; });
    done.assign(keep, sessions_.end());
    sessions_.erase(keep, sessions_.end());
  }
  for (auto& s : done)
    if (s->th_.joinable()) s->th_.join();
}

std::vector<std::shared_ptr<Session>> SessionSet::Open() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::shared_ptr<Session>> open;
  for (const auto& s : sessions_)
    if (s->open_) open.push_back(s);
  return open;
}

std::size_t SessionSet::OpenCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(sessions_.begin(), sessions_.end(), [](const auto& s) { return s->open_; }));
}

bool SessionSet::WaitForOpen(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  // Waits for exactly n, not at least n; 0 waits until no session is open.
  return cv_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(
               std::count_if(sessions_.begin(), sessions_.end(), [](const auto& s) { return s->open_; })) == n;
  });
}

bool SessionSet::CloseAll(std::chrono::milliseconds timeout, const std::function<void()>& wake) {
  std::unique_lock<std::mutex> lock(mu_);
  std::vector<std::shared_ptr<Session>> closing;
  for (auto& s : sessions_) {
    if (!s->open_) continue;
    s->closeRequested = true;
    ::shutdown(s->fd_, SHUT_RDWR);
    closing.push_back(s);
  }
  // Called with mu_ held, so wake must not call back into the set.
  if (wake) wake();
  return cv_.wait_for(lock, timeout, [&] {
    return std::none_of(closing.begin(), closing.end(), [](const auto& s) { return s->open_; });
  });
}

void SessionSet::StopAll() {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& s : sessions_)
      if (s->open_) ::shutdown(s->fd_, SHUT_RDWR);  // unblocks a pending send
    sessions.swap(sessions_);
  }
  // Joined without mu_, which each ending thread still needs in Finish; holding it here would
  // deadlock.
  for (auto& s : sessions)
    if (s->th_.joinable()) s->th_.join();
  cv_.notify_all();
}

}  // namespace emucommon
