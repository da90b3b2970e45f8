// A small TCP client for an instrument that speaks SCPI text lines: one line
// out per command, one line back per query. Plain C++ over POSIX sockets, so
// the page's supply worker can own one off the GUI thread.
//
// Not thread-safe: one thread at a time uses an object, except Interrupt().
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class ScpiLineClient {
 public:
  static constexpr int kConnectTimeoutMs = 2000;  // as the device library's connect
  static constexpr int kAnswerTimeoutMs = 3000;
  static constexpr int kSendTimeoutMs = 2000;
  static constexpr int kLateGraceMs = 1000;        // how long a late answer is awaited
  static constexpr std::size_t kMaxAnswer = 4096;  // longer answers are dropped

  ScpiLineClient();
  ~ScpiLineClient();
  ScpiLineClient(const ScpiLineClient&) = delete;
  ScpiLineClient& operator=(const ScpiLineClient&) = delete;

  // Closes any earlier connection, then connects to a dotted IPv4 address
  // (no name look-up), waiting at most the connect time-out.
  bool Connect(const std::string& address, std::uint16_t port);
  void Close();
  bool IsConnected() const { return fd_ >= 0; }

  // Sends the command followed by one LF. Returns the bytes sent, or -1 when
  // not connected, when the supply has ended the connection from its side
  // (closed or reset; then nothing is sent) or when the send failed; in the
  // last two cases the client is then disconnected. Lines waiting unread do
  // not stop a send.
  int Send(const std::string& command);

  // Sends the command and returns its answer line, without its line end
  // (LF, or CR LF). Nothing when not connected, when the send failed, when no
  // whole answer came within the answer time-out, or when the answer was
  // longer than kMaxAnswer. Lines that arrived unasked are dropped first.
  // The answer still owed by a query that timed out is awaited for up to
  // the late grace before the next command goes out and discarded when it
  // comes, so a late answer is never taken for the next query's.
  std::optional<std::string> Query(const std::string& command);

  // From any thread: cuts the wait in progress short (or the next one, when
  // none is in progress), so the call returns at once as if it had timed
  // out. Connect clears a pending interrupt, and so does ClearInterrupt.
  void Interrupt();
  void ClearInterrupt();

  void SetAnswerTimeout(int ms) { answerTimeoutMs_ = ms; }
  void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
  void SetLateGrace(int ms) { lateGraceMs_ = ms; }
  // An answer is still owed by a query that timed out.
  bool AnswerOwed() const { return owed_; }

 private:
  struct Line {
    bool tooLong = false;
    std::string text;
  };
  using Clock = std::chrono::steady_clock;
  static constexpr int kInterrupted = -2;
  // Waits up to ms for events on fd: their flags, 0 on time-out,
  // kInterrupted after Interrupt().
  int Wait(int fd, short events, int ms);
  // Waits up to ms for bytes and appends what came: the byte count, 0 when
  // nothing came, -1 when the connection ended (the client is disconnected),
  // kInterrupted.
  int ReadSome(int ms);
  // Before a command goes out: drops what arrived unasked, and the owed
  // answer (awaited up to its grace). False when the connection ended.
  bool Settle();
  std::optional<Line> TakeLine();
  // The supply closed its side of the connection or reset it.
  bool PeerEnded() const;
  bool SendAll(const std::string& bytes);
  void Disconnect();

  int fd_ = -1;
  int wakeFd_ = -1;  // eventfd written by Interrupt()
  int answerTimeoutMs_ = kAnswerTimeoutMs;
  int connectTimeoutMs_ = kConnectTimeoutMs;
  int lateGraceMs_ = kLateGraceMs;
  std::string buffer_;         // received bytes not yet taken as lines
  bool overlong_ = false;      // inside an answer longer than kMaxAnswer
  bool dropFragment_ = false;  // inside a stale partial line: drop up to its end
  bool owed_ = false;
  Clock::time_point owedUntil_{};
};
