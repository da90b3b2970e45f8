// The TCP side shared by the emulators: bound sockets, and the set of client
// sessions (one thread per accepted connection), counted, awaited, closed
// and joined in one place. No Qt.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace emucommon {

// A socket bound to address:port (SOCK_STREAM: also listening); the port it
// got in *actual. -1 with *error on failure.
int OpenBoundSocket(int type, const std::string& address, std::uint16_t port, std::uint16_t* actual,
                    std::string* error);

// One client connection. Emulators derive their own to keep more per client.
class Session {
 public:
  virtual ~Session() = default;
  std::size_t Id() const { return id_; }
  int Fd() const { return fd_; }  // valid while the session's loop runs
  // Writes every byte, one writer at a time; false once closed or on error.
  // beforeSend runs first, in turn with the writers, once the socket is
  // known to be open.
  bool Write(const void* data, std::size_t n, const std::function<void()>& beforeSend = {});

  std::atomic<bool> closeRequested{false};

 private:
  friend class SessionSet;
  std::size_t id_ = 0;
  int fd_ = -1;
  bool open_ = true;       // guarded by the set's mutex
  bool finished_ = false;  // guarded by the set's mutex; the thread may be joined
  std::mutex sendMu_;
  bool fdClosed_ = false;  // guarded by sendMu_
  std::thread th_;
};

class SessionSet {
 public:
  using Loop = std::function<void(const std::shared_ptr<Session>&)>;
  SessionSet() = default;
  SessionSet(const SessionSet&) = delete;
  SessionSet& operator=(const SessionSet&) = delete;
  ~SessionSet() { StopAll(); }

  // Accepts one connection from listenFd into `session` (TCP_NODELAY on)
  // and runs loop(session) on a thread of its own; when the loop returns,
  // the socket is closed and the session is left for Reap. Null when accept
  // failed (errno tells why).
  std::shared_ptr<Session> Accept(int listenFd, std::shared_ptr<Session> session, Loop loop);
  void Reap();  // joins the sessions whose loops have ended

  std::vector<std::shared_ptr<Session>> Open() const;
  std::size_t OpenCount() const;
  bool WaitForOpen(std::size_t n, std::chrono::milliseconds timeout) const;
  // Asks every open session to close and shuts its socket down, runs wake()
  // (to end pauses), then waits until they are closed; false on time-out.
  bool CloseAll(std::chrono::milliseconds timeout, const std::function<void()>& wake);
  // Shuts down every socket and joins every thread; the loops must have
  // been told to stop.
  void StopAll();

 private:
  void Finish(Session& s);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::shared_ptr<Session>> sessions_;
  std::size_t nextId_ = 1;
};

}  // namespace emucommon
