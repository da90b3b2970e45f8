// In-process serial card emulator: serves the card on a file descriptor (a
// pty end, or a serial device for a person), with fault switches for tests.
// No Qt.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "card.h"
#include "pty.h"

namespace serialcardemu {

// Fault switches, per command, combinable.
enum Fault : unsigned {
  kNoReply = 1u << 0,         // no answer
  kLate = 1u << 1,            // the answer held back until the next request arrives or lateMs pass
  kBadCrc = 1u << 2,          // the answer with a wrong CRC
  kOtherCommand = 1u << 3,    // the answer of another command instead
  kShortReply = 1u << 4,      // the answer cut before its fields end
  kSplit = 1u << 5,           // the frame written in pieces with gaps between
  kNoise = 1u << 6,           // junk bytes before the 55 AA
  kDoubleStart = 1u << 7,     // one more 55 before the 55 AA
  kTwoFrames = 1u << 8,       // another command's answer, then the answer, in one write
  kStuffedResult = 1u << 9,   // result word 0x7D7E (bytes 7E 7D 00 00); version trailer 7E 7D
  kOversize = 1u << 10,       // the answer padded to a frame of 600 bytes or more
  kBadCrcThenGood = 1u << 11, // a copy with a wrong CRC, then after a gap the answer
};

// "name,name,..." of the names below into a fault mask.
bool ParseFaults(const std::string& list, unsigned* out, std::string* error);
// The fault names, for a usage text.
std::string FaultNames();

// Junk written before an answer with kNoise; holds no 55 AA pair.
extern const Bytes kNoiseBytes;

struct Options {
  std::array<std::uint8_t, 3> version{1, 0, 3};
  int lateMs = 3000;  // how long kLate holds an answer at most
  int gapMs = 10;     // pause between the pieces of kSplit and kBadCrcThenGood
  int splitBytes = 3; // size of the pieces of kSplit
  bool record = true; // keep every request for Received()
  bool verbose = false;  // one line per frame on stderr
};

class SerialCardEmulator {
 public:
  explicit SerialCardEmulator(Options o = {});
  ~SerialCardEmulator();
  SerialCardEmulator(const SerialCardEmulator&) = delete;
  SerialCardEmulator& operator=(const SerialCardEmulator&) = delete;

  // Serves on fd until Stop() or until the other end hangs up. The
  // descriptor stays the caller's; it must outlive Stop().
  bool Start(int fd, std::string* error = nullptr);
  void Stop();

  void SetFaults(std::uint8_t cmd, unsigned faults) { faults_[cmd].store(faults); }
  void SetFaultsAll(unsigned faults);
  unsigned Faults(std::uint8_t cmd) const { return faults_[cmd].load(); }
  // The result word the card answers to the formats it takes (default 0).
  void SetResult(std::uint8_t cmd, std::int32_t result) { results_[cmd].store(result); }

  // Every complete frame received, byte for byte from 55 to the last 7E.
  std::vector<Bytes> Received() const;
  // The payloads of the received frames that passed their checks.
  std::vector<Bytes> Requests() const;
  void ClearReceived();
  // Frames dealt with so far (answered, held, withheld or rejected).
  std::size_t Handled() const;
  bool WaitForHandled(std::size_t n, std::chrono::milliseconds timeout) const;

  CardState State() const;
  bool HungUp() const { return hungUp_.load(); }
  // Returns when the emulator has stopped serving (Stop() or a hang-up).
  bool WaitForEnd(std::chrono::milliseconds timeout) const;

 private:
  void Loop();
  void OnFrame(const Bytes& stored, const Bytes& payload);
  void WriteAll(const Bytes& bytes);
  void WriteReply(const Bytes& frame, unsigned faults);
  bool Pause(int ms);  // false when asked to stop
  void FlushHeld();
  void Log(const char* dir, const Bytes& b) const;

  Options opts_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> hungUp_{false};
  std::atomic<bool> running_{false};
  std::array<std::atomic<unsigned>, 256> faults_{};
  std::array<std::atomic<std::int32_t>, 256> results_{};

  // Serving thread only.
  Bytes held_;
  std::chrono::steady_clock::time_point heldUntil_{};

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  CardState card_;
  std::vector<Bytes> received_;
  std::vector<Bytes> requests_;
  std::size_t handled_ = 0;
  bool ended_ = false;
};

}  // namespace serialcardemu
