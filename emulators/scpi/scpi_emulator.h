// In-process SCPI supply emulator: a TCP server that reads command lines
// (ending in LF; a CR before it is dropped), hands them to the supply model
// and writes the answers of queries as lines, with fault switches for tests.
// Every received line is recorded with a monotonic time stamp (its arrival)
// once the model has taken it. No Qt.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session_set.h"
#include "supply_model.h"

namespace scpiemu {

struct Options {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: ephemeral, see Port()
  Ratings ratings;
  double loadOhms = 10.0;      // resistance on the terminals
  std::size_t maxLine = 4096;  // a longer line is dropped whole
  bool verbose = false;        // one line per command and answer on stderr
};

// Fault switches, applied to every answer; settable at any time from any thread.
struct Faults {
  std::atomic<bool> silent{false};            // queries get no answer at all
  std::atomic<bool> silentToMeasure{false};   // measurement queries (MEAS...?) get none; the others do
  std::atomic<int> delayMs{0};                // every answer waits this long
  std::atomic<int> delayNextMs{0};            // one shot: the next answer waits this long
                                              // (beyond the client's wait: a late answer)
  std::atomic<bool> splitAnswers{false};      // each answer in three TCP segments
  std::atomic<int> splitGapMs{5};             // pause between those segments
  std::atomic<int> padAnswersTo{0};           // answers padded with blanks to this many
                                              // bytes, line end included (0: off)
  std::atomic<bool> duplicateAnswers{false};  // each answer twice, in one write
  std::atomic<bool> unitAfterNumber{false};   // "12.500 V" instead of "12.500"
  std::atomic<bool> closeOnNextCommand{false};  // one shot: close instead of handling the next line
  std::atomic<bool> resetOnNextCommand{false};  // one shot: reset the connection (RST, not FIN)
                                                // instead of handling the next line

  void Reset();
};

struct ReceivedLine {
  std::string text;  // without line end
  std::chrono::steady_clock::time_point at;
  std::size_t client = 0;  // 1, 2, ... in order of connection
};

class ScpiEmulator {
 public:
  explicit ScpiEmulator(Options o = {});
  ~ScpiEmulator();
  ScpiEmulator(const ScpiEmulator&) = delete;
  ScpiEmulator& operator=(const ScpiEmulator&) = delete;

  bool Start(std::string* error = nullptr);
  void Stop();  // closes every socket and joins every thread
  std::uint16_t Port() const { return port_; }

  // The lines the model has taken, in order.
  std::vector<ReceivedLine> Received() const;
  std::vector<std::string> ReceivedTexts() const;
  // Every byte received, from all clients, as it came (line ends included).
  std::string ReceivedBytes() const;
  // Waits until at least `count` lines have arrived in all.
  bool WaitForLines(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until a line equal to `text` has arrived.
  bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout) const;
  void ClearReceived();

  std::size_t ClientCount() const;
  bool WaitForClients(std::size_t n, std::chrono::milliseconds timeout) const;
  void CloseClients();  // returns when every client is closed

  // On: the listening socket is closed, so connects are refused (and a
  // connect not yet accepted is reset); off: it
  // listens again on the same port. Returns once the change is in place.
  bool SetRefuseConnections(bool on);

  Faults& faults() { return faults_; }
  SupplyModel& model() { return model_; }

  // For tests: runs on the client's session thread with every line, once
  // it is recorded and before it is answered (a test holds an answer there).
  // Empty: none.
  void SetLineHook(std::function<void(const std::string& line)> hook);

 private:
  struct Session;
  void ServiceLoop();
  void ApplyListenState();
  void AcceptClient();
  void SessionLoop(const std::shared_ptr<Session>& s);
  void HandleLine(Session& s, const std::string& line);
  void Answer(Session& s, std::string answer);
  bool WriteTo(Session& s, const char* p, std::size_t n);
  bool Pause(Session& s, int ms);  // false when stopping or closing

  Options opts_;
  Faults faults_;
  SupplyModel model_;

  int listenFd_ = -1, wakeFd_ = -1, controlFd_ = -1;
  std::uint16_t port_ = 0;
  std::thread service_;
  bool running_ = false;  // Start/Stop only, from the owning thread

  std::mutex controlMu_;
  std::condition_variable controlCv_;
  bool refuseWanted_ = false;   // guarded by controlMu_
  bool refuseApplied_ = false;  // guarded by controlMu_
  bool listenFailed_ = false;   // guarded by controlMu_

  emucommon::SessionSet sessions_;

  mutable std::mutex recMu_;
  mutable std::condition_variable recCv_;
  std::vector<ReceivedLine> received_;
  std::string receivedBytes_;
  std::function<void(const std::string&)> lineHook_;  // guarded by recMu_

  std::mutex stopMu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
};

}  // namespace scpiemu
