/*
 * Runs the simulated rack on sockets: a service thread polls the listeners, and every accepted
 * client gets a SessionLoop. Received bytes pass through a reassembler to HandleFrame, which
 * records each frame, sorts out echoes and faults, runs the command's handler under the model's
 * lock and sends the replies through SendReplies, WriteReply and WriteTo. Push writes to the same
 * sessions from the caller's thread and shares their echo lists under echoMu. Stopping takes two
 * signals: wakeFd_ ends the polls, while stopCv_ with stopMu_ ends the pauses.
 */
#include "emulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>

namespace rackemu {

const Bytes kGarbage = {0xA5, 0x5A, 0x00, 0x03, 0xFF, 0x13, 0x7E};

namespace {

constexpr std::uint8_t kCmdDiscovery = 0x03;
constexpr std::size_t kSerialBytes = 32;
constexpr std::size_t kMaxPendingEchoes = 256;
constexpr auto kCloseWait = std::chrono::seconds(2);
const std::uint8_t kDiscoveryRequest[] = {0x02, kCmdDiscovery, 0x00, 0x00, 0x03};

void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  // The line is built first and written in a single call, so messages from several threads do not
  // mix within a line; text beyond the buffer is cut.
  std::fprintf(stderr, "rack-emulator: %s\n", line);
}

std::string Hex(const std::uint8_t* p, std::size_t n) {
  constexpr std::size_t kShown = 48;
  std::string s;
  // Holds one step of the loop: two hex digits, a space and the terminating NUL.
  char b[4];
  for (std::size_t i = 0; i < n && i < kShown; ++i) {
    std::snprintf(b, sizeof b, "%02X ", p[i]);
    s += b;
  }
  if (n > kShown) s += "...";
  else if (!s.empty()) s.pop_back();
  return s;
}

// Resetting to -1 makes a second close harmless and marks the listener as absent for ServiceLoop.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// echoMu is needed because Push adds echoes from its caller's thread while the session's own loop
// removes them.
struct RackEmulator::Session : emucommon::Session {
  std::mutex echoMu;
  std::deque<Bytes> pendingEchoes;  // pushed frames whose echo is expected
};

void Faults::Reset() {
  splitReplies = false;
  splitGapMs = 2;
  coalesceReplies = false;
  garbageBetween = false;
  delayMs = 0;
  countDelta = 0;
  duplicateResults = false;
  closeOnNextRequest = false;
  discoveryAnswers = 1;
  discoveryAnswerBytes = 0;
  discoveryAddressStep = 0;
  for (auto& w : withheld_) w = false;
}

Bytes BuildDiscoveryAnswer(const SystemState& system) {
  // Starts as all zeros, so a short serial number is padded; a longer one is cut to 32 bytes, and
  // one of exactly 32 has no NUL after it.
  std::array<std::uint8_t, kSerialBytes> serial{};
  std::copy_n(system.serialNumber.begin(), std::min(system.serialNumber.size(), kSerialBytes),
              serial.begin());
  const auto record = system.network.Record();
  return kv::FrameBuilder(kCmdDiscovery)
      .Append(record.data(), record.size())
      .Append(serial.data(), serial.size())
      .Finish();
}

Bytes BuildAlarmReport(std::uint8_t type, std::uint8_t data) {
  return kv::FrameBuilder(0x20).U8(type).Zeros(3).U8(data).Finish();
}

// Relies on opts_ being declared before model_ in the class: members are initialised in that
// order, so the card types are already in place here.
RackEmulator::RackEmulator(Options o) : opts_(std::move(o)), model_(opts_.cardTypes) {
  model_.system = opts_.system;
  RegisterAllHandlers(handlers_);
}

RackEmulator::~RackEmulator() { Stop(); }

std::uint16_t RackEmulator::Port() const { return port_; }
std::uint16_t RackEmulator::DiscoveryPort() const { return discoveryPort_; }
std::uint16_t RackEmulator::ForcedDisconnectPort() const { return forcedPort_; }

void RackEmulator::SetHandler(std::uint8_t cmd, Handler h) { handlers_.Replace(cmd, std::move(h)); }
void RackEmulator::SetHandler(std::uint8_t cmd, Handler h, ReplyKind kind) {
  handlers_.Set(cmd, std::move(h), kind);
}
void RackEmulator::RemoveHandler(std::uint8_t cmd) { handlers_.Remove(cmd); }

bool RackEmulator::Start(std::string* error) {
  if (running_) return true;
  {
    std::lock_guard<std::mutex> lock(stopMu_);
    // Reset so that the rack can start again after a Stop; otherwise every Pause would end at
    // once.
    stopping_ = false;
  }
  // Shared by the service thread and all session loops. Nobody reads it, so once Stop writes to
  // it, it stays readable and wakes every poll, not just the first.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    if (error) *error = std::string("eventfd: ") + std::strerror(errno);
    return false;
  }
  // Each later socket is opened only if the earlier ones succeeded, so the error text stays that
  // of the first failure. Whatever was opened is closed again below, and Start can be retried.
  listenFd_ = emucommon::OpenBoundSocket(SOCK_STREAM, opts_.address, opts_.port, &port_, error);
  if (listenFd_ >= 0 && opts_.discovery)
    udpFd_ = emucommon::OpenBoundSocket(SOCK_DGRAM, opts_.address, opts_.discoveryPort, &discoveryPort_, error);
  if (listenFd_ >= 0 && opts_.forcedDisconnect && (!opts_.discovery || udpFd_ >= 0))
    forcedFd_ =
        emucommon::OpenBoundSocket(SOCK_STREAM, opts_.address, opts_.forcedDisconnectPort, &forcedPort_, error);
  if (listenFd_ < 0 || (opts_.discovery && udpFd_ < 0) ||
      (opts_.forcedDisconnect && forcedFd_ < 0)) {
    CloseFd(listenFd_);
    CloseFd(udpFd_);
    CloseFd(forcedFd_);
    CloseFd(wakeFd_);
    return false;
  }
  // Started last, because the loop reads the descriptors without a lock and they must not change
  // while it runs.
  service_ = std::thread(&RackEmulator::ServiceLoop, this);
  running_ = true;
  return true;
}

void RackEmulator::Stop() {
  if (!running_) return;
  {
    std::lock_guard<std::mutex> lock(stopMu_);
    // Changed under the lock, so a thread in Pause cannot test the old value and then miss the
    // notification before it sleeps.
    stopping_ = true;
  }
  stopCv_.notify_all();
  const std::uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) < 0) Log("cannot wake threads: %s", std::strerror(errno));
  // The order matters: with the service thread gone no new client can be accepted, so StopAll sees
  // the final set of sessions. The descriptors are closed after that, since session loops poll
  // wakeFd_ until they end.
  service_.join();

  sessions_.StopAll();

  CloseFd(listenFd_);
  CloseFd(udpFd_);
  CloseFd(forcedFd_);
  CloseFd(wakeFd_);
  running_ = false;
}

void RackEmulator::ServiceLoop() {
  for (;;) {
    pollfd p[4];
    nfds_t n = 0;
    p[n++] = {wakeFd_, POLLIN, 0};
    p[n++] = {listenFd_, POLLIN, 0};
    // Entry 0 is always the wake descriptor, so index 0 can stand for "not polled" here and for
    // the forced-disconnect listener.
    const nfds_t udpAt = udpFd_ >= 0 ? n++ : 0;
    if (udpAt) p[udpAt] = {udpFd_, POLLIN, 0};
    const nfds_t forcedAt = forcedFd_ >= 0 ? n++ : 0;
    if (forcedAt) p[forcedAt] = {forcedFd_, POLLIN, 0};
    if (::poll(p, n, -1) < 0) {
      if (errno == EINTR) continue;
      Log("poll: %s", std::strerror(errno));
      return;
    }
    // Tested before the listeners, so a pending connection is not accepted once Stop has begun.
    if (p[0].revents) return;
    if (p[1].revents) AcceptClient();
    if (udpAt && p[udpAt].revents) AnswerDiscovery();
    if (forcedAt && p[forcedAt].revents) AcceptForcedDisconnect();
    // Reached only after a listener event; while the listeners are quiet, nothing is reaped.
    ReapSessions();
  }
}

void RackEmulator::AcceptClient() {
  // The downcast in the callback holds because the object passed in is created here as this
  // class's own Session.
  auto s = sessions_.Accept(listenFd_, std::make_shared<Session>(),
                            [this](const std::shared_ptr<emucommon::Session>& b) {
                              SessionLoop(std::static_pointer_cast<Session>(b));
                            });
  if (!s) {
    // These mean that the connection went away or the call was interrupted; the next poll covers
    // them, so they are not logged.
    if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) return;
    Log("accept: %s", std::strerror(errno));
    // Out of descriptors or memory: the listener stays readable, so back off
    // instead of spinning until something is freed.
    std::unique_lock<std::mutex> lock(stopMu_);
    stopCv_.wait_for(lock, std::chrono::milliseconds(50), [&] { return stopping_; });
    return;
  }
  if (opts_.verbose) Log("client #%zu connected", s->Id());
}

void RackEmulator::ReapSessions() { sessions_.Reap(); }

void RackEmulator::AnswerDiscovery() {
  std::uint8_t buf[1500];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n =
      ::recvfrom(udpFd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return;
  // Only the first five bytes have to match, so a longer datagram that begins with the request is
  // answered too.
  if (static_cast<std::size_t>(n) < sizeof kDiscoveryRequest ||
      std::memcmp(buf, kDiscoveryRequest, sizeof kDiscoveryRequest) != 0) {
    Log("ignored a datagram of %zd bytes on the discovery port: %s", n,
        Hex(buf, static_cast<std::size_t>(n)).c_str());
    return;
  }
  ++discoveryRequests_;
  Bytes answer = model_.With([](RackModel& m) { return BuildDiscoveryAnswer(m.system); });
  // Shortens only: with a 64-byte answer, 10 sends the first 10 bytes, while 0 or 64 and above
  // leave it whole.
  const int cut = faults_.discoveryAnswerBytes.load();
  if (cut > 0 && static_cast<std::size_t>(cut) < answer.size()) answer.resize(static_cast<std::size_t>(cut));
  // The answer goes to the sender's address but to the configured port, not to the port the
  // request came from.
  from.sin_port = htons(opts_.answerPort);
  const int count = faults_.discoveryAnswers.load();
  const int step = faults_.discoveryAddressStep.load();
  // The last byte of the address in the answer (header 4 bytes, then the
  // SystemInfo's CAN index, baud rate and matching before the address).
  constexpr std::size_t kAddressLastByte = 16;
  // Answer 0 keeps the real address. With step 1 and a last byte of 254, three answers carry 254,
  // 255 and 0, since the byte wraps. A count of 0 sends nothing, though the request is still
  // counted.
  for (int i = 0; i < count; ++i) {
    Bytes one = answer;
    if (step != 0 && one.size() > kAddressLastByte)
      one[kAddressLastByte] = static_cast<std::uint8_t>(one[kAddressLastByte] + i * step);
    if (::sendto(udpFd_, one.data(), one.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from) < 0)
      Log("discovery answer: %s", std::strerror(errno));
  }
  if (opts_.verbose) {
    char addr[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
    Log("discovery request answered to %s:%u (%d answer(s))", addr, opts_.answerPort, count);
  }
}

void RackEmulator::AcceptForcedDisconnect() {
  // The connection itself is the command, so nothing is read from it. It is closed only after
  // CloseClients returns, which lets the peer take the close as the sign that the attempt is over.
  int fd = ::accept4(forcedFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ++forcedDisconnects_;
  if (opts_.verbose) Log("forced disconnect: dropping every client");
  CloseClients();
  CloseFd(fd);
}

std::size_t RackEmulator::ClientCount() const { return sessions_.OpenCount(); }

bool RackEmulator::WaitForClients(std::size_t n, std::chrono::milliseconds timeout) const {
  return sessions_.WaitForOpen(n, timeout);
}

void RackEmulator::CloseClients() {
  // Passing through stopMu_ lets a session that has just tested Pause's condition reach its wait,
  // so the notification cannot fall in between. Waiting is limited to kCloseWait, after which the
  // failure is only logged.
  const bool closed = sessions_.CloseAll(kCloseWait, [this] {
    {
      // Wakes a session paused by the delay switch.
      std::lock_guard<std::mutex> stopLock(stopMu_);
    }
    stopCv_.notify_all();
  });
  if (!closed) Log("clients did not close in time");
}

void RackEmulator::SessionLoop(const std::shared_ptr<Session>& s) {
  kv::FrameReassembler reassembler = RequestReassembler();
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    // Polling wakeFd_ as well lets Stop end a session whose client is silent. It is tested first,
    // so bytes still unread at that moment are dropped.
    pollfd p[2] = {{s->Fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents) break;
    if (!p[0].revents) continue;
    const ssize_t n = ::recv(s->Fd(), buf.data(), buf.size(), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means that the client closed its side; a negative value here is a real error, as the
    // retryable ones were handled above.
    if (n <= 0) break;
    RecordRead(static_cast<std::size_t>(n));
    // The reassembler's count runs over the whole connection, so the difference gives the bytes
    // skipped in this read.
    const std::size_t skippedBefore = reassembler.Discarded();
    // One read may hold several frames or part of one; the reassembler keeps the rest for the next
    // read. Once a close is requested, the remaining frames of this read are passed over and the
    // loop ends below.
    reassembler.Feed(buf.data(), static_cast<std::size_t>(n), [&](const kv::FrameView& f) {
      if (!s->closeRequested) HandleFrame(*s, f);
    });
    if (reassembler.Discarded() != skippedBefore)
      Log("client #%zu: skipped %zu bytes that do not form a frame", s->Id(),
          reassembler.Discarded() - skippedBefore);
    if (s->closeRequested) break;
  }
  if (reassembler.Pending())
    Log("client #%zu: dropped an incomplete frame of %zu bytes", s->Id(), reassembler.Pending());
  if (opts_.verbose) Log("client #%zu disconnected", s->Id());
}

void RackEmulator::Record(const kv::FrameView& f) {
  if (!opts_.record) return;
  {
    std::lock_guard<std::mutex> lock(recMu_);
    // Frame and time are added under one lock, so the same index in both lists belongs to the same
    // frame.
    received_.emplace_back(f.data, f.data + f.size);
    receivedAt_.push_back(std::chrono::steady_clock::now());
  }
  recCv_.notify_all();
}

void RackEmulator::RecordRead(std::size_t n) {
  if (!opts_.record) return;
  {
    std::lock_guard<std::mutex> lock(recMu_);
    readSizes_.push_back(n);
    // Counts raw bytes, including those that never form a frame.
    bytesRead_ += n;
  }
  recCv_.notify_all();
}

// Sends no notification, unlike RecordRead, because neither wait function looks at the write
// sizes.
void RackEmulator::RecordWrite(std::size_t n) {
  if (!opts_.record) return;
  std::lock_guard<std::mutex> lock(recMu_);
  writeSizes_.push_back(n);
}

void RackEmulator::HandleFrame(Session& s, const kv::FrameView& f) {
  const std::uint8_t cmd = f.Command();
  if (opts_.verbose) Log("client #%zu rx %s", s.Id(), Hex(f.data, f.size).c_str());
  // Recorded before any filter, so echoes, withheld commands and commands without a handler also
  // show up in Received.
  Record(f);
  {
    std::lock_guard<std::mutex> lock(s.echoMu);
    // Matches the whole frame and uses up one entry, so two identical pushes expect two echoes. A
    // request with the same bytes as a pending push counts as its echo.
    auto it = std::find_if(s.pendingEchoes.begin(), s.pendingEchoes.end(), [&](const Bytes& b) {
      return b.size() == f.size && std::equal(b.begin(), b.end(), f.data);
    });
    if (it != s.pendingEchoes.end()) {
      s.pendingEchoes.erase(it);
      return;  // the library handing back a pushed frame: not a request
    }
  }
  // The exchange reads and clears the switch in one step, so only one session takes it. As echoes
  // returned earlier, they do not use it up.
  if (faults_.closeOnNextRequest.exchange(false)) {
    if (opts_.verbose) Log("client #%zu: closing instead of answering", s.Id());
    s.closeRequested = true;
    return;
  }
  const auto entry = handlers_.Find(cmd);
  if (!entry) {
    Log("client #%zu: command 0x%02X has no handler; not answered", s.Id(), cmd);
    return;
  }
  // Tested before the handler runs, so a withheld command leaves the model unchanged.
  if (faults_.Withheld(cmd)) {
    if (opts_.verbose) Log("client #%zu: command 0x%02X withheld", s.Id(), cmd);
    return;
  }
  std::vector<Bytes> replies;
  // A failed handler leaves the request unanswered but the connection open.
  if (!RunHandler(*entry, f, replies, s.Id())) return;
  const int delay = faults_.delayMs.load();
  // The handler has already changed the model when the delay begins. The wait is on the session's
  // own thread, so this client's later frames wait too.
  if (delay > 0 && !Pause(s, delay)) return;
  SendReplies(s, std::move(replies), entry->kind);
}

bool RackEmulator::RunHandler(const HandlerEntry& entry, const kv::FrameView& f, std::vector<Bytes>& replies,
                              std::size_t client) {
  try {
    // Held only while the handler runs; sending happens after its release, so a slow client does
    // not block the model.
    auto lock = model_.Lock();
    entry.fn(model_, f, replies);
    return true;
  } catch (const std::exception& e) {
    Log("client #%zu: handler of command 0x%02X failed: %s", client, f.Command(), e.what());
    // Drops replies the handler had added before it threw, so no partial answer is sent.
    replies.clear();
    return false;
  }
}

kv::FrameReassembler RackEmulator::RequestReassembler() const {
  kv::FrameReassembler reassembler(opts_.maxFrame);
  reassembler.SetSizeRule(FirmwareFrameSize);
  return reassembler;
}

std::vector<Bytes> RackEmulator::Answer(const kv::FrameView& request, ReplyKind* kind) {
  std::vector<Bytes> replies;
  const auto entry = handlers_.Find(request.Command());
  if (!entry) return replies;
  // Left untouched for an unknown command, so the caller's initial value remains.
  if (kind) *kind = entry->kind;
  RunHandler(*entry, request, replies, 0);
  return replies;
}

bool RackEmulator::Pause(Session& s, int ms) {
  std::unique_lock<std::mutex> lock(stopMu_);
  // The wait returns the condition's value: false after the full time, so Pause gives true, and
  // true when it was cut short.
  return !stopCv_.wait_for(lock, std::chrono::milliseconds(ms),
                           [&] { return stopping_ || s.closeRequested.load(); });
}

void RackEmulator::SendReplies(Session& s, std::vector<Bytes> replies, ReplyKind kind) {
  // Only counted replies are altered, so other answers stay intact whatever these switches say.
  if (kind == ReplyKind::Counted) {
    const int delta = faults_.countDelta.load();
    if (delta < 0) {
      // Limited to what there is: with three replies, -1 leaves two and -5 leaves none. In the
      // other direction, +2 turns A, B into A, B, B, B.
      replies.resize(replies.size() - std::min(replies.size(), static_cast<std::size_t>(-delta)));
    } else if (delta > 0 && !replies.empty()) {
      const Bytes last = replies.back();
      replies.insert(replies.end(), static_cast<std::size_t>(delta), last);
    }
    // Applied after the count change, so A, B becomes A, A, B, and a list already emptied stays
    // empty.
    if (faults_.duplicateResults && !replies.empty()) {
      const Bytes first = replies.front();
      replies.insert(replies.begin() + 1, first);
    }
  }
  const bool garbage = faults_.garbageBetween;
  if (faults_.coalesceReplies) {
    Bytes all;
    for (const Bytes& r : replies) {
      if (garbage) all.insert(all.end(), kGarbage.begin(), kGarbage.end());
      all.insert(all.end(), r.begin(), r.end());
    }
    // The joined block counts as one reply, so the split switch cuts it as a whole. Without
    // replies nothing is written, not even garbage.
    if (!all.empty()) WriteReply(s, all);
    return;
  }
  for (const Bytes& r : replies) {
    if (garbage && !WriteTo(s, kGarbage.data(), kGarbage.size())) return;
    if (!WriteReply(s, r)) return;
  }
}

// Writes one reply, in pieces when the split switch is on: the start byte,
// the rest of the header, the payload in two halves and the end byte, each in
// its own segment.
bool RackEmulator::WriteReply(Session& s, const Bytes& r) {
  if (opts_.verbose) Log("client #%zu tx %s", s.Id(), Hex(r.data(), r.size()).c_str());
  if (!faults_.splitReplies || r.size() < 2) return WriteTo(s, r.data(), r.size());
  const std::size_t n = r.size();
  // For 64 bytes the cuts are 1, 4, 33, 63 and 64, giving pieces of 1, 3, 29, 30 and 1. The clamp
  // below keeps them rising and within short replies: 5 bytes go out as 1, 3 and 1, and empty
  // pieces are skipped.
  std::size_t cuts[] = {1, std::min<std::size_t>(4, n - 1), 4 + (n > 5 ? (n - 5) / 2 : 0), n - 1,
                        n};
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    cut = std::min(std::max(cut, at), n);
    if (cut == at) continue;
    // The gap comes before every piece but the first, so a reply does not end with a pause. False
    // means the session is closing, and the rest is not sent.
    if (at > 0 && !Pause(s, faults_.splitGapMs.load())) return false;
    if (!WriteTo(s, r.data() + at, cut - at)) return false;
    at = cut;
  }
  return true;
}

bool RackEmulator::WriteTo(Session& s, const std::uint8_t* p, std::size_t n) {
  // Recorded before the bytes leave, so a client that has them can rely on
  // the record.
  if (s.Write(p, n, [&] { RecordWrite(n); })) return true;
  if (opts_.verbose) Log("client #%zu: send: %s", s.Id(), std::strerror(errno));
  return false;
}

// The returned pointers share ownership, so a session that ends meanwhile stays valid while the
// caller writes to it.
std::vector<std::shared_ptr<RackEmulator::Session>> RackEmulator::OpenSessions() const {
  std::vector<std::shared_ptr<Session>> open;
  for (const auto& s : sessions_.Open()) open.push_back(std::static_pointer_cast<Session>(s));
  return open;
}

void RackEmulator::Push(const Bytes& frame) {
  for (const auto& s : OpenSessions()) {
    {
      std::lock_guard<std::mutex> lock(s->echoMu);
      // At 256 open echoes the oldest is forgotten, which bounds memory for clients that never
      // echo; if that echo still arrives, it is handled as a request.
      if (s->pendingEchoes.size() >= kMaxPendingEchoes) s->pendingEchoes.pop_front();
      // Noted before the write, because a fast client could return the frame before a later entry
      // was made.
      s->pendingEchoes.push_back(frame);
    }
    if (opts_.verbose) Log("client #%zu push %s", s->Id(), Hex(frame.data(), frame.size()).c_str());
    WriteTo(*s, frame.data(), frame.size());
  }
}

void RackEmulator::PushRaw(const Bytes& bytes) {
  // No echo is noted, so a frame the client sends back is treated as a request.
  for (const auto& s : OpenSessions()) WriteTo(*s, bytes.data(), bytes.size());
}

std::vector<Bytes> RackEmulator::Received() const {
  std::lock_guard<std::mutex> lock(recMu_);
  return received_;
}

std::vector<std::chrono::steady_clock::time_point> RackEmulator::ReceivedTimes() const {
  std::lock_guard<std::mutex> lock(recMu_);
  return receivedAt_;
}

std::vector<Bytes> RackEmulator::ReceivedCommand(std::uint8_t cmd) const {
  std::lock_guard<std::mutex> lock(recMu_);
  std::vector<Bytes> out;
  for (const Bytes& b : received_)
    if (b[1] == cmd) out.push_back(b);
  return out;
}

bool RackEmulator::WaitForFrames(std::uint8_t cmd, std::size_t count,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(recMu_);
  // Counts everything since the last ClearReceived, so frames that came before the call satisfy it
  // at once. With recording off, a count above 0 waits out the timeout and gives false.
  return recCv_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(received_.begin(), received_.end(),
                                                  [&](const Bytes& b) { return b[1] == cmd; })) >=
           count;
  });
}

void RackEmulator::ClearReceived() {
  // One lock covers all the lists and the byte total, so a reader cannot see some cleared and
  // others not.
  std::lock_guard<std::mutex> lock(recMu_);
  received_.clear();
  receivedAt_.clear();
  readSizes_.clear();
  writeSizes_.clear();
  bytesRead_ = 0;
}

std::vector<std::size_t> RackEmulator::ReadSizes() const {
  std::lock_guard<std::mutex> lock(recMu_);
  return readSizes_;
}

std::vector<std::size_t> RackEmulator::WriteSizes() const {
  std::lock_guard<std::mutex> lock(recMu_);
  return writeSizes_;
}

bool RackEmulator::WaitForBytesRead(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(recMu_);
  // The total grows until ClearReceived, so n is measured from there and not from this call.
  return recCv_.wait_for(lock, timeout, [&] { return bytesRead_ >= n; });
}

}  // namespace rackemu
