/*
 * Serves the emulated card on a descriptor from one background thread. Loop() polls the line and a
 * wake pipe, feeds received bytes to a frame receiver and passes each finished frame to OnFrame(),
 * which asks Answer() for the reply, applies the fault switches and writes it. A late reply waits
 * in held_, which belongs to the serving thread and has no lock, while the card, the records and
 * the counters are shared under mu_. Stop() must come before the caller closes the descriptor.
 */
#include "emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "serialframe/SerialFrame.h"

namespace serialcardemu {

namespace {

struct FaultName {
  const char* name;
  Fault fault;
};
const FaultName kFaultNames[] = {
    {"no-reply", kNoReply},         {"late", kLate},
    {"bad-crc", kBadCrc},           {"other-command", kOtherCommand},
    {"short", kShortReply},         {"split", kSplit},
    {"noise", kNoise},              {"double-start", kDoubleStart},
    {"two-frames", kTwoFrames},     {"stuffed-result", kStuffedResult},
    {"oversize", kOversize},        {"bad-crc-then-good", kBadCrcThenGood},
};

// Stuffing can turn one payload byte into two, so the buffer allows double the payload plus 16
// bytes for the framing around it. The frame is then cut to the length PackFrame reports, or to
// nothing if that is not positive.
Bytes Pack(const Bytes& payload) {
  Bytes frame(static_cast<std::size_t>(2 * payload.size() + 16));
  const int n = kvserial::PackFrame(payload.data(), static_cast<int>(payload.size()), frame.data(),
                                    static_cast<int>(frame.size()));
  frame.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return frame;
}

// The same frame with its last CRC byte changed, still well stuffed.
Bytes CorruptCrc(Bytes frame) {
  const std::size_t last = frame.size() - 3;  // before the two end flags
  // An escape here means that the last CRC byte takes up two places. Dropping the escape shortens
  // the frame by one, so the length field is rewritten as the new size less the four bytes in
  // front.
  if (frame[last - 1] == kvserial::kEscape) {
    // The byte went out stuffed: send a plain 00 in its place.
    frame.erase(frame.begin() + static_cast<long>(last - 1));
    frame[last - 1] = 0x00;
    const std::size_t length = frame.size() - 4;
    frame[2] = static_cast<std::uint8_t>(length & 0xFF);
    frame[3] = static_cast<std::uint8_t>(length >> 8);
    return frame;
  }
  // Flips one bit, passing over results that would read as a flag or an escape. From 7F, bit 01
  // gives 7E and bit 02 gives 7D, both skipped, and bit 04 gives 7B, which is used.
  for (std::uint8_t bit : {0x01, 0x02, 0x04, 0x08}) {
    const std::uint8_t b = static_cast<std::uint8_t>(frame[last] ^ bit);
    if (b != kvserial::kFlag && b != kvserial::kEscape) {
      frame[last] = b;
      break;
    }
  }
  return frame;
}

// A well-formed answer of a command other than the one asked, reporting success.
Bytes OtherCommandReply(std::uint8_t cmd) {
  // A resistance request gets a power reply, and every other command a resistance reply, so the
  // command byte always differs from the one asked.
  return cmd == kvserial::kCmdResistanceFormat ? PowerReply(3, 0) : ResistanceReply(0);
}

// Where the fields the page reads end, per reply.
std::size_t FieldsEnd(std::uint8_t cmd) {
  // Four leading bytes plus the fields: three version digits make 7, a channel and a 32-bit result
  // make 9, a result alone makes 8.
  switch (cmd) {
    case kvserial::kCmdVersion:
      return 7;
    case kvserial::kCmdPowerFormat:
      return 9;
    default:
      return 8;
  }
}


}  // namespace

// The last byte is FF, so no 55 AA pair forms where the junk meets the bytes that follow it.
const Bytes kNoiseBytes{0x00, 0x55, 0x13, 0x7E, 0x7E, 0xAA, 0x7D, 0xFF};

// "late,split" gives 2 | 32 = 34. An empty list gives 0 and succeeds, but an empty name between
// two commas is refused. On failure *out keeps its value.
bool ParseFaults(const std::string& list, unsigned* out, std::string* error) {
  unsigned mask = 0;
  std::stringstream ss(list);
  std::string name;
  while (std::getline(ss, name, ',')) {
    bool found = false;
    for (const FaultName& f : kFaultNames) {
      if (name == f.name) {
        mask |= f.fault;
        found = true;
      }
    }
    if (!found) {
      if (error) *error = "unknown fault '" + name + "' (one of " + FaultNames() + ")";
      return false;
    }
  }
  *out = mask;
  return true;
}

std::string FaultNames() {
  std::string s;
  for (const FaultName& f : kFaultNames) s += (s.empty() ? "" : ", ") + std::string(f.name);
  return s;
}

SerialCardEmulator::SerialCardEmulator(Options o) : opts_(o) { card_.version = o.version; }

SerialCardEmulator::~SerialCardEmulator() { Stop(); }

// While running_ is set, a further call returns true and ignores its fd. A hang-up does not clear
// running_, so serving again takes a Stop() first.
bool SerialCardEmulator::Start(int fd, std::string* error) {
  if (running_.load()) return true;
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  fd_ = fd;
  hungUp_.store(false);
  {
    std::lock_guard<std::mutex> lock(mu_);
    ended_ = false;
  }
  running_.store(true);
  thread_ = std::thread([this] { Loop(); });
  return true;
}

// The exchange lets one caller through, so repeated calls, the destructor's included, do nothing.
// The byte written is never read: the pipe stays readable, and every later Pause() or poll in
// Loop() sees the stop as well.
void SerialCardEmulator::Stop() {
  if (!running_.exchange(false)) return;
  const char stop = 1;
  if (::write(wake_[1], &stop, 1) < 0) {
    // The pipe is ours and empty; a failed write leaves the join to a hang-up.
  }
  // The thread polls the pipe and uses held_ without a lock, so both may be touched here only
  // after the join. An answer still held is dropped.
  if (thread_.joinable()) thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
  held_.clear();
}

void SerialCardEmulator::SetFaultsAll(unsigned faults) {
  for (auto& f : faults_) f.store(faults);
}

std::vector<Bytes> SerialCardEmulator::Received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

std::vector<Bytes> SerialCardEmulator::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void SerialCardEmulator::ClearReceived() {
  std::lock_guard<std::mutex> lock(mu_);
  received_.clear();
  requests_.clear();
}

std::size_t SerialCardEmulator::Handled() const {
  std::lock_guard<std::mutex> lock(mu_);
  return handled_;
}

// Counts from construction: ClearReceived() does not reset handled_, so take Handled() first and
// wait for that plus the frames expected.
bool SerialCardEmulator::WaitForHandled(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return handled_ >= n; });
}

CardState SerialCardEmulator::State() const {
  std::lock_guard<std::mutex> lock(mu_);
  return card_;
}

bool SerialCardEmulator::WaitForEnd(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return ended_; });
}

void SerialCardEmulator::Log(const char* dir, const Bytes& b) const {
  if (opts_.verbose) std::fprintf(stderr, "serial-card-emulator: %s %s\n", dir, kvserial::ToHex(b).c_str());
}

// Sleeps by polling the wake pipe, so that Stop() cuts a gap short. Running out the time gives 0
// and thus true.
bool SerialCardEmulator::Pause(int ms) {
  pollfd p{wake_[0], POLLIN, 0};
  return ::poll(&p, 1, ms) == 0;
}

void SerialCardEmulator::WriteAll(const Bytes& bytes) {
  std::size_t done = 0;
  // A write may take part of the bytes, so done tracks the progress. A full line is polled for up
  // to 100 ms and tried again; any other error gives up on the rest, without a log line.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;
    }
  }
  Log("tx", bytes);
}

void SerialCardEmulator::FlushHeld() {
  if (held_.empty()) return;
  WriteAll(held_);
  held_.clear();
}

// Noise and the extra start byte go before the first thing sent. With kBadCrcThenGood that is the
// bad copy, and the good frame follows without them. A stop during the gap drops the good frame.
void SerialCardEmulator::WriteReply(const Bytes& frame, unsigned faults) {
  Bytes out;
  if (faults & kNoise) out.insert(out.end(), kNoiseBytes.begin(), kNoiseBytes.end());
  if (faults & kDoubleStart) out.push_back(kvserial::kStart0);
  if (faults & kBadCrcThenGood) {
    const Bytes bad = CorruptCrc(frame);
    out.insert(out.end(), bad.begin(), bad.end());
    WriteAll(out);
    if (!Pause(opts_.gapMs)) return;
    out.clear();
  }
  out.insert(out.end(), frame.begin(), frame.end());
  // Tested ahead of kSplit, so a late answer goes out later in one piece. A bad copy from the step
  // above is not delayed.
  if (faults & kLate) {
    held_ = out;
    heldUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(opts_.lateMs);
    return;
  }
  if (!(faults & kSplit)) return WriteAll(out);
  // A size of 0 or less becomes 1, since the loop below would otherwise never advance. With pieces
  // of 3, a 16-byte frame takes six writes and five pauses.
  const std::size_t piece = opts_.splitBytes > 0 ? static_cast<std::size_t>(opts_.splitBytes) : 1;
  for (std::size_t at = 0; at < out.size(); at += piece) {
    if (at > 0 && !Pause(opts_.gapMs)) return;
    WriteAll(Bytes(out.begin() + static_cast<long>(at),
                   out.begin() + static_cast<long>(std::min(out.size(), at + piece))));
  }
}

void SerialCardEmulator::OnFrame(const Bytes& stored, const Bytes& payload) {
  Log("rx", stored);
  // An answer held back by kLate goes out before anything that follows.
  FlushHeld();
  Bytes reply;
  bool answer = false;
  unsigned faults = 0;
  std::uint8_t cmd = 0;
  {
    // Held for the records and the card, and released before the writing, so that gaps between
    // pieces do not block State() or Received().
    std::lock_guard<std::mutex> lock(mu_);
    if (opts_.record) {
      received_.push_back(stored);
      if (!payload.empty()) requests_.push_back(payload);
    }
    // An empty payload is a frame that failed its checks: it is recorded and counted as handled
    // but gets no answer.
    if (!payload.empty()) {
      cmd = payload[0];
      faults = faults_[cmd].load();
      const std::int32_t result = (faults & kStuffedResult) ? 0x7D7E : results_[cmd].load();
      answer = Answer(card_, payload, result, reply);
    }
  }
  if (answer && !(faults & kNoReply)) {
    if ((faults & kStuffedResult) && cmd == kvserial::kCmdVersion) {
      // Places 4 to 6 hold the digits, so these are the first two trailer bytes.
      reply[7] = kvserial::kFlag;
      reply[8] = kvserial::kEscape;
    }
    // The order decides how faults combine. The cut goes by reply[0], so it fits a substituted
    // reply too; a resistance reply drops from 8 bytes to 7. Padding comes after the cut and fills
    // the lost byte with zero.
    if (faults & kOtherCommand) reply = OtherCommandReply(cmd);
    if (faults & kShortReply) reply.resize(FieldsEnd(reply[0]) - 1);
    if (faults & kOversize) reply.resize(kvserial::kReceiveBufferSize, 0);
    Bytes frame = Pack(reply);
    // Comes before the frames are joined, so with kTwoFrames the leading frame keeps its good CRC.
    if (faults & kBadCrc) frame = CorruptCrc(frame);
    if (faults & kTwoFrames) {
      Bytes both = Pack(OtherCommandReply(cmd));
      both.insert(both.end(), frame.begin(), frame.end());
      frame = both;
    }
    WriteReply(frame, faults);
  }
  // Counted after the reply is written or put in held_, so a caller released by WaitForHandled()
  // knows that step is over.
  std::lock_guard<std::mutex> lock(mu_);
  ++handled_;
  cv_.notify_all();
}

void SerialCardEmulator::Loop() {
  kvserial::FrameReceiver rx;
  std::uint8_t buf[4096];
  std::uint8_t payload[kvserial::kReceiveBufferSize];
  for (;;) {
    int timeout = -1;
    if (!held_.empty()) {
      // Rounded up, so the answer never goes out before its time.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(heldUntil_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        FlushHeld();
        continue;
      }
      timeout = static_cast<int>(left.count());
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int r = ::poll(p, 2, timeout);
    if (r < 0 && errno == EINTR) continue;
    // The wake pipe is looked at before the line, so a stop wins over waiting input. A timeout
    // goes round again, and the check at the top sends the held answer.
    if (r < 0 || p[1].revents) break;
    if (r == 0) continue;
    // Input is tested before the hang-up flags, so bytes sent just before the other end closed are
    // still read.
    if (p[0].revents & POLLIN) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // End of file gives 0, and on Linux a pty whose other end has closed can fail with EIO; both
      // count as a hang-up.
      if (n <= 0) {
        hungUp_.store(true);
        break;
      }
      std::size_t at = 0;
      // One read may hold several frames or part of one. Feeding resumes where the receiver
      // stopped, and rx lives outside the outer loop, so a partial frame carries over to the next
      // read.
      while (at < static_cast<std::size_t>(n)) {
        at += rx.Feed(buf + at, static_cast<std::size_t>(n) - at);
        if (!rx.Complete()) continue;
        const Bytes stored(rx.Stored(), rx.Stored() + rx.Count());
        const int len = rx.Take(payload, sizeof payload);
        OnFrame(stored, Bytes(payload, payload + len));
      }
    } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      hungUp_.store(true);
      break;
    }
  }
  // Reached by a stop, a hang-up or a failed poll alike, so WaitForEnd() is released in each case.
  std::lock_guard<std::mutex> lock(mu_);
  ended_ = true;
  cv_.notify_all();
}

}  // namespace serialcardemu
