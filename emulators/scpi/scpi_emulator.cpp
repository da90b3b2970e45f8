/*
 * Serves SCPI command lines over TCP for the supply model. One service thread polls the listening
 * socket and hands each accepted client to a session, whose loop cuts the byte stream into lines.
 * A line goes through the model, is recorded for waiting tests, and its answer, if there is one,
 * is then bent by the fault switches before it is written. Two eventfds steer the threads: one
 * stays readable to end them, the other asks the service thread to open or close the listener.
 * Separate mutexes guard the stop flag, the listener requests and the records.
 */
#include "scpi_emulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace scpiemu {

namespace {

constexpr auto kCloseWait = std::chrono::seconds(2);

void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so text beyond 511 characters is cut. A long line logged in verbose
// mode may therefore appear shortened.
void Log(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "scpi-emulator: %s\n", line);
}

// Resetting to -1 makes a second call harmless and lets listenFd_ < 0 mean "not listening".
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int Listen(const std::string& address, std::uint16_t port, std::uint16_t* actual, std::string* error) {
  return emucommon::OpenBoundSocket(SOCK_STREAM, address, port, actual, error);
}

void Signal(int fd) {
  const std::uint64_t one = 1;
  if (::write(fd, &one, sizeof one) < 0) Log("cannot wake the service thread: %s", std::strerror(errno));
}

}  // namespace

// Adds nothing to the base, but gives the nested type from the header a definition. The cast in
// AcceptClient relies on sessions being created there as this type.
struct ScpiEmulator::Session : emucommon::Session {};

// Repeats the initial values from the header by hand, so a new switch or a changed default must be
// entered in both places. The switches are stored one by one, and a running session may see some
// reset before others.
void Faults::Reset() {
  silent = false;
  silentToMeasure = false;
  delayMs = 0;
  delayNextMs = 0;
  splitAnswers = false;
  splitGapMs = 5;
  padAnswersTo = 0;
  duplicateAnswers = false;
  unitAfterNumber = false;
  closeOnNextCommand = false;
  resetOnNextCommand = false;
}

// The model reads its ratings from opts_, not from the moved-from parameter. This depends on opts_
// being declared before model_.
ScpiEmulator::ScpiEmulator(Options o) : opts_(std::move(o)), model_(opts_.ratings, opts_.loadOhms) {}

ScpiEmulator::~ScpiEmulator() { Stop(); }

// Acquires the eventfds, then the listener, and starts the thread last, so a failure has
// descriptors to close but no thread to join. Calling it while running changes nothing and returns
// true.
bool ScpiEmulator::Start(std::string* error) {
  if (running_) return true;
  {
    std::lock_guard<std::mutex> lock(stopMu_);
    stopping_ = false;
  }
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  controlFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0 || controlFd_ < 0) {
    // The message is built before the descriptors are closed, since close may overwrite errno.
    if (error) *error = std::string("eventfd: ") + std::strerror(errno);
    CloseFd(wakeFd_);
    CloseFd(controlFd_);
    return false;
  }
  listenFd_ = Listen(opts_.address, opts_.port, &port_, error);
  if (listenFd_ < 0) {
    CloseFd(wakeFd_);
    CloseFd(controlFd_);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(controlMu_);
    refuseWanted_ = refuseApplied_ = listenFailed_ = false;
  }
  service_ = std::thread(&ScpiEmulator::ServiceLoop, this);
  running_ = true;
  return true;
}

// The order matters: the service thread is joined first so that it can accept no further client,
// then the sessions are stopped, and the descriptors they poll are closed last. Calling it when
// not running does nothing, which lets the destructor call it unconditionally.
void ScpiEmulator::Stop() {
  if (!running_) return;
  {
    std::lock_guard<std::mutex> lock(stopMu_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  Signal(wakeFd_);  // never read: stays readable for every thread that polls it
  service_.join();
  sessions_.StopAll();
  CloseFd(listenFd_);
  CloseFd(wakeFd_);
  CloseFd(controlFd_);
  {
    std::lock_guard<std::mutex> lock(controlMu_);
    // Marks an outstanding listener request as settled, since the service thread that would have
    // done so is gone.
    refuseApplied_ = refuseWanted_;
  }
  controlCv_.notify_all();
  running_ = false;
}

// While it runs, this thread alone opens, closes and polls the listener, so listenFd_ needs no
// lock. With the listener closed, two descriptors are polled instead of three.
void ScpiEmulator::ServiceLoop() {
  for (;;) {
    pollfd p[3] = {{wakeFd_, POLLIN, 0}, {controlFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
    const nfds_t n = listenFd_ >= 0 ? 3 : 2;
    if (::poll(p, n, -1) < 0) {
      if (errno == EINTR) continue;
      Log("poll: %s", std::strerror(errno));
      return;
    }
    if (p[0].revents) return;
    if (p[1].revents) {
      std::uint64_t v;
      // Reading sets the eventfd counter back to zero, so several requests may collapse into one
      // pass. That is enough because ApplyListenState reads the latest wanted state.
      if (::read(controlFd_, &v, sizeof v) < 0 && errno != EAGAIN) Log("control: %s", std::strerror(errno));
      ApplyListenState();
      continue;  // listenFd_ may have changed under p[2]
    }
    if (n == 3 && p[2].revents) AcceptClient();
    sessions_.Reap();
  }
}

void ScpiEmulator::ApplyListenState() {
  std::unique_lock<std::mutex> lock(controlMu_);
  const bool refuse = refuseWanted_;
  // The lock is released while sockets are opened or closed, and the result is published under it
  // afterwards.
  lock.unlock();
  bool failed = false;
  if (refuse) {
    CloseFd(listenFd_);
  } else if (listenFd_ < 0) {
    std::string error;
    std::uint16_t actual = 0;
    // Binds port_, not opts_.port: after an ephemeral start the latter is still 0 and would yield
    // a different port.
    listenFd_ = Listen(opts_.address, port_, &actual, &error);
    if (listenFd_ < 0) {
      Log("%s", error.c_str());
      failed = true;
    }
  }
  lock.lock();
  refuseApplied_ = refuse;
  listenFailed_ = failed;
  lock.unlock();
  controlCv_.notify_all();
}

bool ScpiEmulator::SetRefuseConnections(bool on) {
  if (!running_) return false;
  std::unique_lock<std::mutex> lock(controlMu_);
  refuseWanted_ = on;
  // Setting the opposite of the goal forces the wait below to last until the service thread has
  // made a pass, even if the listener is already in the wanted state.
  refuseApplied_ = !on;
  Signal(controlFd_);
  controlCv_.wait(lock, [&] { return refuseApplied_ == on; });
  return !listenFailed_;
}

void ScpiEmulator::AcceptClient() {
  auto s = sessions_.Accept(listenFd_, std::make_shared<Session>(),
                            [this](const std::shared_ptr<emucommon::Session>& b) {
                              SessionLoop(std::static_pointer_cast<Session>(b));
                            });
  if (!s) {
    if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
      Log("accept: %s", std::strerror(errno));
      // After an error such as running out of descriptors the connection stays queued and poll
      // reports it again at once. The wait limits the retries, and Stop cuts it short.
      std::unique_lock<std::mutex> lock(stopMu_);  // back off instead of spinning
      stopCv_.wait_for(lock, std::chrono::milliseconds(50), [&] { return stopping_; });
    }
    return;
  }
  if (opts_.verbose) Log("client #%zu connected", s->Id());
}

// Collects bytes until LF, so a line may span several reads and one read may hold several lines:
// "VOLT 5\r\nOU" handles "VOLT 5" and keeps "OU" pending. An unfinished line is discarded when the
// connection ends.
void ScpiEmulator::SessionLoop(const std::shared_ptr<Session>& s) {
  std::string pending;
  bool overlong = false;  // inside a line longer than maxLine: dropped up to its end
  char buf[4096];
  while (!s->closeRequested) {
    pollfd p[2] = {{s->Fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents) break;
    if (!p[0].revents) continue;
    const ssize_t n = ::recv(s->Fd(), buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    {
      std::lock_guard<std::mutex> lock(recMu_);
      // Raw bytes are stored before lines are cut, so they include those of overlong lines that
      // are never handled.
      receivedBytes_.append(buf, static_cast<std::size_t>(n));
    }
    // The flag is tested for each byte so that lines later in the same buffer are not handled once
    // a close was requested.
    for (ssize_t i = 0; i < n && !s->closeRequested; ++i) {
      const char c = buf[i];
      if (c != '\n') {
        if (overlong) continue;
        pending += c;
        if (pending.size() > opts_.maxLine) {
          Log("client #%zu: dropped a line longer than %zu bytes", s->Id(), opts_.maxLine);
          pending.clear();
          overlong = true;
        }
        continue;
      }
      if (overlong) {
        overlong = false;
        continue;
      }
      if (!pending.empty() && pending.back() == '\r') pending.pop_back();
      std::string line;
      line.swap(pending);
      HandleLine(*s, line);
    }
  }
  if (opts_.verbose) Log("client #%zu disconnected", s->Id());
}

void ScpiEmulator::SetLineHook(std::function<void(const std::string& line)> hook) {
  std::lock_guard<std::mutex> lock(recMu_);
  lineHook_ = std::move(hook);
}

// Runs on the session's thread in a fixed order: model, record, hook, answer. A line that triggers
// a close or reset skips the model but is still recorded and passed to the hook.
void ScpiEmulator::HandleLine(Session& s, const std::string& line) {
  const auto arrived = std::chrono::steady_clock::now();
  if (opts_.verbose) Log("client #%zu rx \"%s\"", s.Id(), line.c_str());
  // The exchange lets a single line consume the switch even with several clients. If both switches
  // are set, one line uses up both, and the reset wins.
  const bool reset = faults_.resetOnNextCommand.exchange(false);
  const bool close = faults_.closeOnNextCommand.exchange(false) || reset;
  std::optional<std::string> answer;
  if (!close) answer = model_.Handle(line, faults_.unitAfterNumber);
  // Recorded once the model has taken it: a test that saw the line sees its effect.
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lock(recMu_);
    received_.push_back({line, arrived, s.Id()});
    // Copied under the lock but called outside it, so a hook may itself call Received() without
    // deadlock.
    hook = lineHook_;
  }
  recCv_.notify_all();
  if (hook) hook(line);
  if (close) {
    if (opts_.verbose) Log("client #%zu: %s instead of answering", s.Id(), reset ? "resetting" : "closing");
    // No lingering: the close that ends the session sends a reset.
    const linger abort{1, 0};
    if (reset && ::setsockopt(s.Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort) != 0)
      Log("client #%zu: cannot set up the reset: %s", s.Id(), std::strerror(errno));
    s.closeRequested = true;
    return;
  }
  // By now the model has obeyed the line, so silence suppresses the answer and not the effect.
  if (!answer || faults_.silent || (faults_.silentToMeasure && SupplyModel::IsMeasurement(line))) return;
  // The two delays add up: 200 ms standing and 300 ms for the next answer make 500 ms.
  const int delay = faults_.delayMs.load() + faults_.delayNextMs.exchange(0);
  if (delay > 0 && !Pause(s, delay)) return;
  Answer(s, std::move(*answer));
}

void ScpiEmulator::Answer(Session& s, std::string answer) {
  const std::size_t pad = static_cast<std::size_t>(std::max(0, faults_.padAnswersTo.load()));
  // Leaves room for the line end: padding "12.500" to 20 adds 13 blanks, and the LF is the 20th
  // byte. Duplication comes later and doubles the padded line.
  if (answer.size() + 1 < pad) answer.append(pad - 1 - answer.size(), ' ');
  answer += '\n';
  if (opts_.verbose) Log("client #%zu tx \"%s\"", s.Id(), answer.substr(0, 60).c_str());
  if (faults_.duplicateAnswers) answer += answer;
  if (!faults_.splitAnswers || answer.size() < 3) {
    WriteTo(s, answer.data(), answer.size());
    return;
  }
  const std::size_t n = answer.size();
  // For the 7 bytes of "12.500\n" the cuts are 0, 2, 4 and 7. Answers below 3 bytes were written
  // whole above, as a piece would be empty.
  const std::size_t cuts[] = {0, n / 3, 2 * n / 3, n};
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && !Pause(s, faults_.splitGapMs)) return;
    if (!WriteTo(s, answer.data() + cuts[i], cuts[i + 1] - cuts[i])) return;
  }
}

// Returns true once the full time has passed, and false as soon as a stop or close ends the wait
// early.
bool ScpiEmulator::Pause(Session& s, int ms) {
  std::unique_lock<std::mutex> lock(stopMu_);
  return !stopCv_.wait_for(lock, std::chrono::milliseconds(ms),
                           [&] { return stopping_ || s.closeRequested.load(); });
}

bool ScpiEmulator::WriteTo(Session& s, const char* p, std::size_t n) {
  if (s.Write(p, n)) return true;
  if (opts_.verbose) Log("client #%zu: send: %s", s.Id(), std::strerror(errno));
  return false;
}

std::vector<ReceivedLine> ScpiEmulator::Received() const {
  std::lock_guard<std::mutex> lock(recMu_);
  return received_;
}

std::vector<std::string> ScpiEmulator::ReceivedTexts() const {
  std::lock_guard<std::mutex> lock(recMu_);
  std::vector<std::string> out;
  for (const auto& r : received_) out.push_back(r.text);
  return out;
}

// Counts the lines held now, earlier ones included, so ClearReceived starts the count afresh.
bool ScpiEmulator::WaitForLines(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(recMu_);
  return recCv_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool ScpiEmulator::WaitForLine(const std::string& text, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(recMu_);
  return recCv_.wait_for(lock, timeout, [&] {
    return std::any_of(received_.begin(), received_.end(), [&](const ReceivedLine& r) { return r.text == text; });
  });
}

std::string ScpiEmulator::ReceivedBytes() const {
  std::lock_guard<std::mutex> lock(recMu_);
  return receivedBytes_;
}

void ScpiEmulator::ClearReceived() {
  std::lock_guard<std::mutex> lock(recMu_);
  received_.clear();
  receivedBytes_.clear();
}

std::size_t ScpiEmulator::ClientCount() const { return sessions_.OpenCount(); }

bool ScpiEmulator::WaitForClients(std::size_t n, std::chrono::milliseconds timeout) const {
  return sessions_.WaitForOpen(n, timeout);
}

void ScpiEmulator::CloseClients() {
  const bool closed = sessions_.CloseAll(kCloseWait, [this] {
    {
      // Taking the mutex, even with nothing to change, keeps the notification from falling between
      // a session's check of its condition and its going to sleep, where it would be lost.
      std::lock_guard<std::mutex> stopLock(stopMu_);  // wakes a session in a pause
    }
    stopCv_.notify_all();
  });
  if (!closed) Log("clients did not close in time");
}

}  // namespace scpiemu
