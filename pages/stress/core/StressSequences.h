// The stress sequences of the stress-test page, free of Qt: they run on the
// calling thread (a worker's), call the device library and report every step
// as one log line through a callback. The Qt worker `Test` wraps one object.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pages/common/core/JobRunner.h"

namespace kvstress {

// Log lines on their way from a worker to the window: the worker pushes, the
// window takes what has come every so often. Holds at most `capacity` lines;
// beyond that the oldest are dropped and counted, so a loop that logs faster
// than the window shows cannot grow memory.
class LineBuffer {
 public:
  explicit LineBuffer(std::size_t capacity);
  void Push(std::string line);
  struct Batch {
    std::vector<std::string> lines;  // oldest first
    std::size_t dropped = 0;         // lines lost before the first of these
  };
  Batch Take();

 private:
  const std::size_t capacity_;
  std::mutex mu_;
  std::deque<std::string> lines_;
  std::size_t dropped_ = 0;
};

struct Rack {
  std::string address;  // as the page gave it; every log line starts with it
  int port = 0;
};

class Sequences {
 public:
  using LogFn = std::function<void(const std::string&)>;
  explicit Sequences(LogFn log);
  Sequences(const Sequences&) = delete;
  Sequences& operator=(const Sequences&) = delete;

  // The worker's run flag: set from any thread (the page's run signal);
  // the sequences look at it between their steps, and pause as its job, so
  // that a pause ends as the flag goes off.
  kvpage::RunFlag runFlag;

  // For teardown, from any thread: the flag goes off and every connection
  // the sequences hold is closed, which ends a request in progress at once.
  // Connections opened later are closed as soon as they are made.
  void Abort();

  // Sequence A: connect, Source mode, enable, close, connect, ON, monitor,
  // OFF, close; a pause after every step; passes repeat while the flag is on.
  // skipOnOff leaves out the ON and OFF requests.
  void SequenceA(int pauseMs, const Rack& rack, bool skipOnOff);
  // Sequence B: the same over the send-only requests, without monitoring.
  void SequenceB(int pauseMs, const Rack& rack);
  // Sequence B on two racks in turn, every step on rack 1 and then rack 2.
  void SequenceBTwoRacks(int pauseMs, const Rack& rack1, const Rack& rack2);
  // Up to `count` connections `intervalMs` apart, all closed at the end.
  void ConnectionTest(const Rack& rack, int intervalMs = 1000, int count = 10);
  // A mode that has nothing to send: says so instead of running.
  void SendsNothing(const std::string& line);

  // Handles of the latest connections (0 = none or failed); read them on
  // the thread that runs the sequences, or after it has ended.
  unsigned SocketId() const { return socketId; }
  unsigned SocketId2() const { return socketId2; }

 private:
  // One request on one connection; returns the line it logs.
  using Step = std::function<std::string(unsigned socket)>;
  struct PassSteps {
    Step configure, enable, on, monitor, off;  // monitor may be empty
    int pausesAfterOn = 1;
  };
  static PassSteps StepsB();
  void Pass(kvpage::Job& job, int pauseMs, const std::vector<Rack>& racks, const PassSteps& steps,
            const char* secondConnect);
  unsigned Open(const Rack& rack);
  void Close(unsigned handle);
  void Log(const Rack& rack, const std::string& message);

  LogFn logLine;
  unsigned socketId = 0;   // rack 1, or the one rack
  unsigned socketId2 = 0;  // rack 2 of the two-rack sequence
  std::mutex mu;           // openHandles and aborted: Abort comes from another thread
  std::set<unsigned> openHandles;
  bool aborted = false;
};

// Texts the sequences log, after the rack's address.
extern const char kConnectFirst[];   // "   Connect to server,SocketID:"
extern const char kConnectSecond[];  // "        Connect to server,SocketID:"
extern const char kCloseSocket[];

}  // namespace kvstress
