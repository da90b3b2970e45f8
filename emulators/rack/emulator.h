// In-process rack emulator: a TCP server speaking the rack's frame protocol,
// the UDP discovery responder and the forced-disconnect listener, with fault
// switches for tests. No Qt.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame.h"
#include "handlers.h"
#include "model.h"
#include "session_set.h"

namespace rackemu {

struct Options {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: ephemeral, see Port()
  bool discovery = false;
  std::uint16_t discoveryPort = 12530;  // 0: ephemeral, see DiscoveryPort()
  std::uint16_t answerPort = 12531;     // discovery answers go to the sender's address here
  bool forcedDisconnect = false;
  std::uint16_t forcedDisconnectPort = 12580;  // 0: ephemeral
  // Card-type code per slot (CardType values; any byte is passed on).
  std::array<std::uint8_t, kSlots> cardTypes{};
  SystemState system;  // initial rack-wide state: network settings, serial number
  // Largest frame accepted from a client; a longer length field is skipped.
  std::size_t maxFrame = 65540;
  bool record = true;    // keep every received frame for Received()
  bool verbose = false;  // one line per frame on stderr
};

// Fault switches, applied by the server to whatever the handlers return.
// Settable at any time from any thread.
struct Faults {
  std::atomic<bool> splitReplies{false};     // each reply written in several small TCP segments
  std::atomic<int> splitGapMs{2};             // pause between those segments
  std::atomic<bool> coalesceReplies{false};  // all replies to one request in one write
  std::atomic<bool> garbageBetween{false};   // junk bytes (without 0x02) before each reply
  std::atomic<int> delayMs{0};               // delay before answering
  std::atomic<int> countDelta{0};            // counted replies: n fewer (<0) or extra (>0) results
  std::atomic<bool> duplicateResults{false};  // counted replies: the first result twice
  std::atomic<bool> closeOnNextRequest{false};  // one shot: close the connection instead of answering
  std::atomic<int> discoveryAnswers{1};         // answers sent per discovery request
  std::atomic<int> discoveryAnswerBytes{0};     // > 0: each answer cut to this many bytes
  std::atomic<int> discoveryAddressStep{0};     // answer i: the address's last byte + i * step (several racks)

  void Withhold(std::uint8_t cmd, bool on) { withheld_[cmd].store(on); }
  bool Withheld(std::uint8_t cmd) const { return withheld_[cmd].load(); }
  void Reset();

 private:
  std::array<std::atomic<bool>, 256> withheld_{};
};

// Bytes written before a reply when garbageBetween is on.
extern const Bytes kGarbage;

// The 64-byte discovery answer: 02 03, length 59, SystemInfo (27 bytes),
// serial-number text (32 bytes, NUL-padded), 03.
Bytes BuildDiscoveryAnswer(const SystemState& system);

// An alarm report (command 0x20): type at payload byte 0, data at byte 4.
Bytes BuildAlarmReport(std::uint8_t type, std::uint8_t data);

class RackEmulator {
 public:
  explicit RackEmulator(Options o = {});
  ~RackEmulator();
  RackEmulator(const RackEmulator&) = delete;
  RackEmulator& operator=(const RackEmulator&) = delete;

  bool Start(std::string* error = nullptr);
  void Stop();  // closes every socket and joins every thread

  std::uint16_t Port() const;
  std::uint16_t DiscoveryPort() const;
  std::uint16_t ForcedDisconnectPort() const;

  // Every frame received, byte for byte, from all clients, in arrival order.
  std::vector<Bytes> Received() const;
  std::vector<Bytes> ReceivedCommand(std::uint8_t cmd) const;
  // The steady-clock time each frame of Received() arrived, in the same order.
  std::vector<std::chrono::steady_clock::time_point> ReceivedTimes() const;
  bool WaitForFrames(std::uint8_t cmd, std::size_t count, std::chrono::milliseconds timeout) const;
  void ClearReceived();

  // What the wire carried, when recording: the size of every read (one recv)
  // and of every write (one reply, or one piece of a split reply, or one
  // push), over all clients, in order. Cleared with ClearReceived.
  std::vector<std::size_t> ReadSizes() const;
  std::vector<std::size_t> WriteSizes() const;
  // Waits until the reads add up to at least n bytes.
  bool WaitForBytesRead(std::size_t n, std::chrono::milliseconds timeout) const;

  // Unasked frame to every connected client; its echo is recorded, not answered.
  void Push(const Bytes& frame);
  // Raw bytes to every client, as they are.
  void PushRaw(const Bytes& bytes);

  std::size_t ClientCount() const;
  // Waits until exactly n clients are connected.
  bool WaitForClients(std::size_t n, std::chrono::milliseconds timeout) const;
  // The rack drops every connection; returns when they are closed.
  void CloseClients();

  std::size_t ForcedDisconnects() const { return forcedDisconnects_.load(); }
  std::size_t DiscoveryRequests() const { return discoveryRequests_.load(); }

  Faults& faults() { return faults_; }
  RackModel& model() { return model_; }
  // How a session cuts a client's bytes into requests (the firmware chunks'
  // size rule included), and what the rack answers to one request before
  // the fault switches apply: empty for a command it does not know or a
  // handler that failed. No socket needed (the fuzzer uses both).
  kv::FrameReassembler RequestReassembler() const;
  std::vector<Bytes> Answer(const kv::FrameView& request, ReplyKind* kind = nullptr);

  // Replaces a command's handler; the two-argument form keeps its reply kind.
  void SetHandler(std::uint8_t cmd, Handler h);
  void SetHandler(std::uint8_t cmd, Handler h, ReplyKind kind);
  void RemoveHandler(std::uint8_t cmd);

 private:
  struct Session;
  void ServiceLoop();
  void AcceptClient();
  void AnswerDiscovery();
  void AcceptForcedDisconnect();
  void SessionLoop(const std::shared_ptr<Session>& s);
  void HandleFrame(Session& s, const kv::FrameView& f);
  // Runs the handler under the model's lock; false (and logged) when it threw.
  bool RunHandler(const HandlerEntry& entry, const kv::FrameView& f, std::vector<Bytes>& replies,
                  std::size_t client);
  void SendReplies(Session& s, std::vector<Bytes> replies, ReplyKind kind);
  bool WriteReply(Session& s, const Bytes& r);
  bool WriteTo(Session& s, const std::uint8_t* p, std::size_t n);
  bool Pause(Session& s, int ms);  // false when stopping or the session is closing
  void Record(const kv::FrameView& f);
  void RecordRead(std::size_t n);
  void RecordWrite(std::size_t n);
  void ReapSessions();
  std::vector<std::shared_ptr<Session>> OpenSessions() const;

  Options opts_;
  Faults faults_;
  RackModel model_;
  HandlerTable handlers_;

  int listenFd_ = -1, udpFd_ = -1, forcedFd_ = -1, wakeFd_ = -1;
  std::uint16_t port_ = 0, discoveryPort_ = 0, forcedPort_ = 0;
  std::thread service_;
  bool running_ = false;  // Start/Stop only, from the owning thread

  emucommon::SessionSet sessions_;

  mutable std::mutex recMu_;
  mutable std::condition_variable recCv_;
  std::vector<Bytes> received_;
  std::vector<std::chrono::steady_clock::time_point> receivedAt_;
  std::vector<std::size_t> readSizes_, writeSizes_;
  std::size_t bytesRead_ = 0;

  std::mutex stopMu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;

  std::atomic<std::size_t> forcedDisconnects_{0};
  std::atomic<std::size_t> discoveryRequests_{0};
};

}  // namespace rackemu
