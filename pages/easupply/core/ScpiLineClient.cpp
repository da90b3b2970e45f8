/*
 * Exchanges text lines over a non-blocking TCP socket, polling an eventfd beside it so that
 * another thread can end a wait. Connect opens the socket; Query then runs Settle, sends, and
 * alternates TakeLine with ReadSome until a line or the deadline comes. ReadSome appends to
 * buffer_ and TakeLine cuts lines from it. What must still be thrown away outlives a call in
 * overlong_, dropFragment_ and owed_, which Disconnect resets with the buffer.
 */
#include "ScpiLineClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as endless. The cast rounds down: with
// 0.7 ms left it gives 0, so callers check the clock themselves.
int MsUntil(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The eventfd is non-blocking: one read zeroes its counter and the next fails, ending the loop.
void DrainEvent(int fd) {
  std::uint64_t v;
  while (::read(fd, &v, sizeof v) > 0) {
  }
}

}  // namespace

ScpiLineClient::ScpiLineClient() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ScpiLineClient::~ScpiLineClient() {
  Close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ScpiLineClient::Interrupt() {
  const std::uint64_t one = 1;
  if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
    // Only a counter overflow fails here, and then a wake-up is pending anyway.
  }
}

void ScpiLineClient::ClearInterrupt() {
  if (wakeFd_ >= 0) DrainEvent(wakeFd_);
}

int ScpiLineClient::Wait(int fd, short events, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {wakeFd_, POLLIN, 0}};
    const int r = ::poll(p, wakeFd_ >= 0 ? 2 : 1, MsUntil(deadline));
    if (r < 0 && errno == EINTR) continue;
    // An interrupt wins over a ready socket; bytes that arrived stay there for a later read.
    if (r > 0 && p[1].revents) {
      DrainEvent(wakeFd_);
      return kInterrupted;
    }
    return r > 0 ? p[0].revents : r;
  }
}

bool ScpiLineClient::Connect(const std::string& address, std::uint16_t port) {
  Close();
  ClearInterrupt();  // an interrupt meant for an earlier wait
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // Dotted quads only: "127.1" or "1" are no addresses here.
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (rc != 0 && errno == EINPROGRESS) {
    const int ev = Wait(fd, POLLOUT, connectTimeoutMs_);
    int err = 0;
    socklen_t len = sizeof err;
    // POLLOUT also comes up when the connect failed, so SO_ERROR decides. After a time-out or an
    // interrupt rc stays -1 and the socket is closed.
    if (ev > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) rc = 0;
  }
  if (rc != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void ScpiLineClient::Close() { Disconnect(); }

void ScpiLineClient::Disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  overlong_ = dropFragment_ = owed_ = false;
}

bool ScpiLineClient::SendAll(const std::string& bytes) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
  std::size_t at = 0;
  while (at < bytes.size()) {
    // MSG_NOSIGNAL: a supply that went away must not end the program.
    const ssize_t w = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (w > 0) {
      at += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    // Waits only while the kernel's send buffer is full. An interrupt here ends the send, and Send
    // then disconnects, since part of the line may already be out.
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Wait(fd_, POLLOUT, MsUntil(deadline)) > 0) continue;
    return false;
  }
  return true;
}

// Without waiting. Bytes handed to a socket whose peer has gone are taken
// by the kernel all the same; only a later send would fail.
bool ScpiLineClient::PeerEnded() const {
  pollfd p{fd_, POLLRDHUP, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

int ScpiLineClient::Send(const std::string& command) {
  if (fd_ < 0) return -1;
  if (PeerEnded()) {
    Disconnect();
    return -1;
  }
  const std::string line = command + '\n';
  if (!SendAll(line)) {
    Disconnect();
    return -1;
  }
  return static_cast<int>(line.size());
}

int ScpiLineClient::ReadSome(int ms) {
  if (fd_ < 0) return -1;
  const int ev = Wait(fd_, POLLIN, ms);
  // Error flags go on to recv, which tells a real end from nothing to read.
  if (ev == 0 || ev == kInterrupted) return ev;
  char buf[2048];
  for (;;) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      buffer_.append(buf, static_cast<std::size_t>(n));
      return static_cast<int>(n);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    Disconnect();  // the supply closed the connection, or it broke
    return -1;
  }
}

std::optional<ScpiLineClient::Line> ScpiLineClient::TakeLine() {
  for (;;) {
    const std::size_t nl = buffer_.find('\n');
    if (nl == std::string::npos) {
      if (dropFragment_ || overlong_) {
        buffer_.clear();
      } else if (buffer_.size() > kMaxAnswer) {
        // 4096 bytes without an LF are kept, 4097 are dropped. The flag makes the eventual LF
        // yield one tooLong line instead of passing the tail off as an answer.
        buffer_.clear();
        overlong_ = true;
      }
      return std::nullopt;
    }
    Line line;
    line.text = buffer_.substr(0, nl);
    buffer_.erase(0, nl + 1);
    if (dropFragment_) {
      dropFragment_ = false;
      continue;
    }
    if (overlong_ || line.text.size() > kMaxAnswer) {
      overlong_ = false;
      line.tooLong = true;
      line.text.clear();
      return line;
    }
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    return line;
  }
}

bool ScpiLineClient::Settle() {
  for (;;) {
    while (TakeLine()) owed_ = false;  // the owed answer, or lines nobody asked for
    if (!owed_ || Clock::now() >= owedUntil_) break;
    // After an interrupt owed_ stays set, so the next Query awaits the late answer again until
    // owedUntil_.
    if (ReadSome(MsUntil(owedUntil_)) < 0) return false;  // ended, or interrupted
  }
  owed_ = false;
  int n;
  while ((n = ReadSome(0)) > 0) {
  }
  if (n < 0) return false;
  while (TakeLine()) {
  }
  // A partial line now is no answer to what goes out next.
  if (!buffer_.empty() || overlong_) {
    buffer_.clear();
    overlong_ = false;
    // With "12." buffered here and "5\n48.0\n" arriving after the command, TakeLine drops "5" and
    // returns "48.0".
    dropFragment_ = true;
  }
  return true;
}

// Settle must come before Send: the first whole line taken afterwards counts as the answer.
std::optional<std::string> ScpiLineClient::Query(const std::string& command) {
  if (fd_ < 0 || !Settle() || Send(command) < 0) return std::nullopt;
  const auto deadline = Clock::now() + std::chrono::milliseconds(answerTimeoutMs_);
  for (;;) {
    if (std::optional<Line> line = TakeLine()) {
      if (line->tooLong) return std::nullopt;
      return std::move(line->text);
    }
    // Past the deadline nothing more is read, but a line already buffered has been taken above.
    const int n = Clock::now() < deadline ? ReadSome(MsUntil(deadline)) : 0;
    if (n == -1) return std::nullopt;  // the connection ended
    if (n == kInterrupted || (n == 0 && Clock::now() >= deadline)) {
      owed_ = true;
      // The grace runs from the moment of giving up, not from the send: by default up to 1000 ms
      // after a 3000 ms wait.
      owedUntil_ = Clock::now() + std::chrono::milliseconds(lateGraceMs_);
      return std::nullopt;
    }
  }
}
