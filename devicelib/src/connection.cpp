#include "connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

#include "dispatch.h"

namespace kv {

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kKeepIdleS = 5;
constexpr int kKeepIntervalS = 2;
constexpr int kSendTimeoutS = 5;  // a rack that stops reading must not hang senders forever

void SetInt(int fd, int level, int name, int value) {
  ::setsockopt(fd, level, name, &value, sizeof value);
}

bool SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

bool ConnectWithTimeout(int fd, const sockaddr_in& addr) {
  if (!SetBlocking(fd, false)) return false;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (rc != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd pfd{fd, POLLOUT, 0};
      rc = ::poll(&pfd, 1, static_cast<int>(left));
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) return false;
      break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  }
  return SetBlocking(fd, true);
}

}  // namespace

bool FrameQueue::Push(const FrameView& f) {
  const bool full = frames_.size() >= kCapacity;
  if (full) {
    frames_.pop_front();
    ++dropped_;
  }
  frames_.emplace_back(f.data, f.data + f.size);
  return full;
}

bool FrameQueue::Pop(Bytes& out) {
  if (frames_.empty()) return false;
  out = std::move(frames_.front());
  frames_.pop_front();
  return true;
}

DeviceConnection::DeviceConnection() = default;

DeviceConnection::~DeviceConnection() {
  Close();
  // Only the processing thread itself can be left here: it held the last
  // reference, so it is running its final statement and must not join itself.
  if (processThread_.joinable()) {
    if (processThread_.get_id() == std::this_thread::get_id())
      processThread_.detach();
    else
      processThread_.join();
  }
}

bool DeviceConnection::Open(const char* address, int port) {
  address_.assign(address ? address : "");
  if (address_.size() > 255) address_.resize(255);
  port_ = port;
  if (!address) return false;

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::printf("Socket create error！\n");
    return false;
  }
  SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleS);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalS);
  timeval tv{kSendTimeoutS, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = ::inet_addr(address_.c_str());
  addr.sin_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));
  // Text that does not convert (and the broadcast address it converts to)
  // names no rack: fail without sending anything.
  if (addr.sin_addr.s_addr == INADDR_NONE || !ConnectWithTimeout(fd, addr)) {
    ::close(fd);
    return false;
  }

  fd_ = fd;
  {
    std::lock_guard<std::mutex> lk(queueMu_);
    receiveDone_ = false;
  }
  SetConnected(true);
  SetReceiveRun(true);
  SetProcessRun(true);
  try {
    receiveThread_ = std::thread([this] { ReceiveLoop(); });
  } catch (const std::system_error&) {
    std::printf("Create Socket Receive Thread failed !\n");
    Close();
    return false;
  }
  try {
    processThread_ = std::thread(&DeviceConnection::ProcessMain, shared_from_this());
  } catch (const std::system_error&) {
    std::printf("Create Socket data handle Thread failed !\n");
    Close();
    return false;
  }
  return true;
}

void DeviceConnection::Close() {
  {
    std::lock_guard<std::mutex> lk(stateMu_);
    if (closed_) return;
    closed_ = true;
  }
  connected_.store(false);
  // 1. shut the socket down (wakes a blocked recv or send), stop processing
  SetReceiveRun(false);
  SetProcessRun(false);
  ReleaseWaiters();
  // 2. join (the processing thread cannot join itself from its callback)
  if (receiveThread_.joinable()) receiveThread_.join();
  if (processThread_.joinable() && processThread_.get_id() != std::this_thread::get_id())
    processThread_.join();
  // 3. close; under the send lock so no sender still uses the descriptor
  std::lock_guard<std::mutex> lk(sendMu_);
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void DeviceConnection::SetConnected(bool on) {
  if (on) {
    connected_.store(true);
    return;
  }
  connected_.store(false);
  // Ends the receive thread's read, which then releases the waiters. The
  // descriptor stays open until Close.
  std::lock_guard<std::mutex> lk(sendMu_);
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void DeviceConnection::SetReceiveRun(bool on) {
  receiveRun_.store(on);
  if (!on && fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void DeviceConnection::SetProcessRun(bool on) {
  {
    std::lock_guard<std::mutex> lk(queueMu_);
    processRun_ = on;
  }
  queueCv_.notify_all();
}

int DeviceConnection::SendFrame(const std::uint8_t* data, std::size_t n) {
  if (n == 0 || data == nullptr) return kNotConnected;
  std::unique_lock<std::mutex> lk(sendMu_);
  if (!connected_.load() || fd_ < 0) return kNotConnected;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::send(fd_, data + done, n - done, MSG_NOSIGNAL);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    lk.unlock();
    SetConnected(false);
    return kSendFailed;
  }
  return static_cast<int>(done);
}

void DeviceConnection::ReceiveLoop() {
  FrameReassembler reassembler(kMaxReceivedFrame);
  std::uint8_t buf[16384];
  std::uint8_t work[kMaxReceivedFrame];
  // Replies go straight into their slots: a waiting caller is released
  // without a second thread hop, and a slow callback cannot hold replies
  // back. Frames no slot takes queue up for the processing thread; queueing
  // never blocks, so this loop keeps reading whatever the callback does.
  const FrameReassembler::Sink sink = [&](const FrameView& f) {
    if (!RouteReply(f.data, f.size, work)) PushFrame(f);
  };
  while (receiveRun_.load()) {
    const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
    if (got > 0) {
      reassembler.Feed(buf, static_cast<std::size_t>(got), sink);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;  // the rack closed, a read error, or our own shutdown
  }
  connected_.store(false);
  {
    std::lock_guard<std::mutex> lk(queueMu_);
    receiveDone_ = true;
  }
  queueCv_.notify_all();
  // Only this thread stores replies, so none can arrive any more.
  ReleaseWaiters();
}

void DeviceConnection::PushFrame(const FrameView& f) {
  bool firstDrop = false;
  {
    std::lock_guard<std::mutex> lk(queueMu_);
    if (!processRun_) return;
    firstDrop = queue_.Push(f) && queue_.Dropped() == 1;
  }
  queueCv_.notify_one();
  if (firstDrop)
    std::fprintf(stderr,
                 "kvdevice: connection %u: the frame callback falls behind; "
                 "dropping the oldest of %zu waiting frames\n",
                 handle_.load(), FrameQueue::kCapacity);
}

void DeviceConnection::ProcessMain(std::shared_ptr<DeviceConnection> self) {
  self->ProcessLoop();
  // May be the last reference; then the destructor runs here and detaches.
  self.reset();
}

void DeviceConnection::ProcessLoop() {
  for (;;) {
    Bytes frame;
    {
      std::unique_lock<std::mutex> lk(queueMu_);
      queueCv_.wait(lk, [&] { return !processRun_ || !queue_.Empty() || receiveDone_; });
      if (!processRun_) return;
      if (!queue_.Pop(frame)) {
        // Nothing more can arrive: idle until Close.
        queueCv_.wait(lk, [&] { return !processRun_; });
        return;
      }
    }
    DispatchFrame(frame.data(), frame.size());
  }
}

void DeviceConnection::ReleaseWaiters() {
  replies_.AbortAll();
  errReplies_.AbortAll();
}

std::size_t DeviceConnection::QueuedFrames() const {
  std::lock_guard<std::mutex> lk(queueMu_);
  return queue_.Size();
}

std::size_t DeviceConnection::DroppedFrames() const {
  std::lock_guard<std::mutex> lk(queueMu_);
  return queue_.Dropped();
}

bool DeviceConnection::RouteReply(const std::uint8_t* frame, std::size_t n, std::uint8_t* work) {
  const RouteRow* row = FindRoute(frame[1]);
  if (!row) return false;
  // Zero behind the frame, so a row reading past a short frame reads zeros.
  std::memcpy(work, frame, n);
  std::memset(work + n, 0, kMaxReceivedFrame - n);
  ReplyStores stores{replies_, errReplies_};
  ApplyRoute(*row, stores, work, n);
  return true;
}

void DeviceConnection::DispatchFrame(const std::uint8_t* frame, std::size_t n) {
  if (frame == nullptr || n < kFrameOverhead || n > kMaxReceivedFrame) return;
  if (RouteReply(frame, n, frameBuffer_)) return;
  // Unclaimed: echo it to the rack, then hand it to the callback. The
  // callback is the one registered when the frame is echoed: one registered
  // after a caller saw the echo takes only later frames.
  std::memcpy(frameBuffer_, frame, n);
  std::memset(frameBuffer_ + n, 0, kMaxReceivedFrame - n);
  const DeviceFrameCallback cb = callback_.load();
  SendFrame(frameBuffer_, n);
  if (echoObserver_) echoObserver_();
  if (cb) cb(frameBuffer_, static_cast<int>(n));
}

}  // namespace kv
