/*
 * Runs stress passes against one or two racks on the calling thread and logs the steps through a
 * callback. SequenceA and the two sequence B variants fill a PassSteps and hand it to Pass, which
 * configures and enables on a first connection, closes it, then switches ON and OFF on a second.
 * The run flag is checked between steps, while Open, Close and Abort share the handle set under a
 * mutex, so another thread can close connections in use. LineBuffer stands apart: a bounded,
 * locked queue for log lines.
 */
#include "StressSequences.h"

#include <chrono>
#include <utility>

#include <kvdevice.h>
#include "pages/common/core/PowerRequests.h"

namespace kvstress {

// Log puts no separator after the rack address, so the leading blanks of the connect texts are
// part of them.
const char kConnectFirst[] = "   Connect to server,SocketID:";
const char kConnectSecond[] = "        Connect to server,SocketID:";
const char kCloseSocket[] = "Close socket";

namespace {

// Every request of the sequences addresses all eight slots, both channels.
constexpr unsigned char kAllSlots = 0xFF;
constexpr unsigned char kBothChannels = 3;

std::string Num(long long v) { return std::to_string(v); }

// The send-only requests of sequence B return the bytes they sent; only a
// negative result is a result code.
std::string SentOrResult(const char* what, int result) {
  if (result >= 0) return std::string(what) + "发送字节数:" + Num(result);
  return std::string(what) + "结果:" + Num(result);
}

// Every slot, both channels, on one connection.
kvpower::Selection Everything(unsigned socket) { return kvpower::Selection{socket, kAllSlots, kBothChannels}; }

// Same 3200 and 50 as PowerRequest, so both sequences configure the cards alike; change the two
// together.
kvpower::SourceSettings StressSource() {
  kvpower::SourceSettings s;
  s.outputVoltage = 3200;
  s.maxCurrent = 50;
  return s;
}

PowerCardParam PowerRequest() {
  PowerCardParam p;
  p.slotMask = kAllSlots;
  p.channelMask = kBothChannels;
  p.mode = KV_MODE_SOURCE;
  p.outputVoltage = 3200;
  p.maxCurrent = 50;
  return p;
}

PowerChannelParam ChannelRequest(unsigned char operation, unsigned char value) {
  PowerChannelParam c;
  c.slotMask = kAllSlots;
  c.channelMask = kBothChannels;
  c.operation = operation;
  c.value = value;
  return c;
}

int OnOff(unsigned char value, unsigned socket) {
  ChannelResults out;
  return kvpower::SendOnOff(Everything(socket), value, &out);
}

}  // namespace

// ---- LineBuffer ------------------------------------------------------------

LineBuffer::LineBuffer(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}

void LineBuffer::Push(std::string line) {
  std::lock_guard<std::mutex> lock(mu_);
  if (lines_.size() == capacity_) {
    lines_.pop_front();
    ++dropped_;
  }
  lines_.push_back(std::move(line));
}

LineBuffer::Batch LineBuffer::Take() {
  Batch b;
  std::lock_guard<std::mutex> lock(mu_);
  b.lines.assign(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
  lines_.clear();
  b.dropped = dropped_;
  dropped_ = 0;
  return b;
}

// ---- Sequences -------------------------------------------------------------

Sequences::Sequences(LogFn log) : logLine(std::move(log)) {}

void Sequences::Log(const Rack& rack, const std::string& message) {
  if (logLine) logLine(rack.address + message);
}

unsigned Sequences::Open(const Rack& rack) {
  // Connects without holding mu, so Abort need not wait for a slow connect.
  const unsigned h = Connect2Server(rack.address.c_str(), rack.port);
  bool closeNow = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (h != 0) {
      // Abort sets aborted and empties the set under this same lock, so a new handle is either in
      // the set for Abort to close or gets closed here.
      if (aborted)
        closeNow = true;
      else
        openHandles.insert(h);
    }
  }
  if (closeNow) CloseSocket(h);
  return h;
}

void Sequences::Close(unsigned handle) {
  {
    std::lock_guard<std::mutex> lock(mu);
    openHandles.erase(handle);
  }
  CloseSocket(handle);  // ignores 0 and handles Abort closed already
}

void Sequences::Abort() {
  std::set<unsigned> handles;
  {
    std::lock_guard<std::mutex> lock(mu);
    aborted = true;
    // Only the swap needs the lock; the closing follows outside it, so Open and Close are not held
    // up. aborted is not cleared again.
    handles.swap(openHandles);
  }
  runFlag.Set(false);
  for (unsigned h : handles) CloseSocket(h);
}

void Sequences::SendsNothing(const std::string& line) {
  if (logLine) logLine(line);
}

// A pass checks the flag before each step, but a connection it opened is
// always closed and channels it switched on are always switched off again.
// Each step runs on every rack of the pass before its lines are logged.
void Sequences::Pass(kvpage::Job& job, int pauseMs, const std::vector<Rack>& racks, const PassSteps& steps,
                     const char* secondConnect) {
  const std::chrono::milliseconds pause(pauseMs);
  unsigned* const ids[] = {&socketId, &socketId2};
  // There are only two id members, so racks past the second are ignored.
  const std::size_t n = racks.size() < 2 ? racks.size() : 2;
  auto connect = [&](const char* text) {
    for (std::size_t i = 0; i < n; ++i) *ids[i] = Open(racks[i]);
    for (std::size_t i = 0; i < n; ++i) Log(racks[i], text + Num(*ids[i]));
    job.Pause(pause);
  };
  auto step = [&](const Step& fn, int pauses) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < n; ++i) lines.push_back(fn(*ids[i]));
    for (std::size_t i = 0; i < n; ++i) Log(racks[i], lines[i]);
    for (int p = 0; p < pauses; ++p) job.Pause(pause);
  };
  auto close = [&] {
    for (std::size_t i = 0; i < n; ++i) Close(*ids[i]);
    for (std::size_t i = 0; i < n; ++i) Log(racks[i], kCloseSocket);
    job.Pause(pause);
  };

  connect(kConnectFirst);
  if (runFlag.IsSet()) step(steps.configure, 1);
  if (runFlag.IsSet()) step(steps.enable, 1);
  close();
  if (!runFlag.IsSet()) return;

  connect(secondConnect);
  // Read once and kept: if the flag goes off during the ON step or its pause, OFF must still be
  // sent, though monitoring is skipped.
  const bool onReached = runFlag.IsSet();
  if (onReached) step(steps.on, steps.pausesAfterOn);
  if (steps.monitor && runFlag.IsSet()) step(steps.monitor, 1);
  if (onReached) step(steps.off, 1);
  close();
}

void Sequences::SequenceA(int pauseMs, const Rack& rack, bool skipOnOff) {
  PassSteps s;
  s.configure = [](unsigned socket) {
    ChannelResults out;
    return "参数配置结果:" + Num(kvpower::SendSource(Everything(socket), StressSource(), &out));
  };
  s.enable = [](unsigned socket) {
    return "Enable结果:" + Num(kvpower::SendEnableValue(Everything(socket), kvpower::kEnable));
  };
  if (skipOnOff) {
    // These send nothing but still log and pause, so a pass keeps its number of pauses and lines.
    s.on = [](unsigned) { return std::string("ON操作未执行（定时ON/OFF）"); };
    s.off = [](unsigned) { return std::string("OFF操作未执行（定时ON/OFF）"); };
  } else {
    s.on = [](unsigned socket) { return "ON操作结果:" + Num(OnOff(1, socket)); };
    s.off = [](unsigned socket) { return "OFF操作结果:" + Num(OnOff(2, socket)); };
  }
  s.monitor = [](unsigned socket) {
    PowerCardMonitorInfo info;
    return std::string(GetPowerCardMonitorInfo(&info, socket) > 0 ? "获取监控信息成功" : "获取监控信息失败");
  };
  kvpage::Job job = runFlag.AsJob();
  while (runFlag.IsSet()) Pass(job, pauseMs, {rack}, s, kConnectSecond);
}

// Sequence B's requests return as soon as they are sent.
Sequences::PassSteps Sequences::StepsB() {
  PassSteps s;
  s.configure = [](unsigned socket) {
    const PowerCardParam p = PowerRequest();
    return SentOrResult("参数配置", SetPowerCard(&p, socket));
  };
  auto channel = [](const char* what, unsigned char operation, unsigned char value) {
    // Captures by copy because the returned lambda outlives this call and its parameters; what
    // must point to a literal or other lasting text.
    return [=](unsigned socket) {
      const PowerChannelParam c = ChannelRequest(operation, value);
      return SentOrResult(what, SetChannel(&c, socket));
    };
  };
  s.enable = channel("Enable", 1, 1);
  s.on = channel("ON操作", 2, 1);
  s.off = channel("OFF操作", 2, 2);
  // There is no monitor step, so a second pause takes its place. A full pass then has nine pauses,
  // as in SequenceA: 900 ms of pausing at pauseMs 100.
  s.pausesAfterOn = 2;
  return s;
}

void Sequences::SequenceB(int pauseMs, const Rack& rack) {
  const PassSteps s = StepsB();
  kvpage::Job job = runFlag.AsJob();
  while (runFlag.IsSet()) Pass(job, pauseMs, {rack}, s, kConnectSecond);
}

void Sequences::SequenceBTwoRacks(int pauseMs, const Rack& rack1, const Rack& rack2) {
  const PassSteps s = StepsB();
  kvpage::Job job = runFlag.AsJob();
  while (runFlag.IsSet()) Pass(job, pauseMs, {rack1, rack2}, s, kConnectFirst);
}

void Sequences::ConnectionTest(const Rack& rack, int intervalMs, int count) {
  std::vector<unsigned> opened;
  kvpage::Job job = runFlag.AsJob();
  for (int i = 0; i < count && runFlag.IsSet(); ++i) {
    socketId = Open(rack);
    Log(rack, kConnectFirst + Num(socketId));
    // A failed connection is logged with 0 and uses up one of the count attempts, but is not kept
    // for closing.
    if (socketId != 0) opened.push_back(socketId);
    job.Pause(std::chrono::milliseconds(intervalMs));
  }
  // Runs even when the flag went off early, so the connections made above do not stay open.
  for (unsigned h : opened) {
    Close(h);
    Log(rack, kCloseSocket);
  }
}

}  // namespace kvstress
