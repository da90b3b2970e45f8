// The laboratory supply of the dual-simulator page on a thread of its own:
// its commands and queries wait for the supply (seconds when it is silent),
// and none of that may hold up the window. Jobs run one after the other in
// the order posted; each hands its result to its callback, on the link's
// thread (the page passes it on to its own thread). No Qt.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pages/common/core/JobThread.h"
#include "ScpiLineClient.h"

class SupplyLink {
 public:
  using Answer = std::optional<std::string>;

  // farewell: the command sent, when connected, as the link goes (the
  // supply's remote lock off).
  explicit SupplyLink(std::string farewell);
  // Cuts a wait short, skips the jobs not yet started, sends the farewell
  // when connected and closes; returns when the link's thread has ended.
  ~SupplyLink();
  SupplyLink(const SupplyLink&) = delete;
  SupplyLink& operator=(const SupplyLink&) = delete;

  // Closes any earlier connection (without farewell) and connects; once
  // connected sends `greeting` and asks `identify`. done(connected, answer).
  void Connect(std::string address, std::uint16_t port, std::string greeting, std::string identify,
               std::function<void(bool, Answer)> done);
  // Sends `command` when connected, then closes. done() once closed.
  void Disconnect(std::string command, std::function<void()> done);
  // done(true) when the command went out.
  void Send(std::string command, std::function<void(bool)> done);
  // One answer per query, in order (nothing for a query not answered).
  void Query(std::vector<std::string> queries, std::function<void(std::vector<Answer>)> done);

  // As of the last job that ended.
  bool Connected() const { return connected_; }
  // Cuts short the job in progress and those queued behind it: their waits
  // end at once and their queries not yet asked go unasked (commands still
  // go out). Jobs posted after the cut run as usual.
  void CutWait();

  // For tests: the client's waits (the page keeps the defaults).
  void SetAnswerTimeout(int ms) { answerTimeoutMs_ = ms; }

 private:
  void Post(std::function<void()> job);  // skipped once the link is going
  // The job in progress was posted before the last cut (link thread only).
  bool Cut() const { return cuts_.load() != jobCuts_; }

  std::string farewell_;
  ScpiLineClient client_;  // used on the link's thread only (CutWait aside)
  std::atomic<bool> connected_{false};
  std::atomic<bool> going_{false};
  std::atomic<unsigned> cuts_{0};  // CutWait calls so far
  unsigned jobCuts_ = 0;           // cuts_ when the job in progress was posted
  std::atomic<int> answerTimeoutMs_{ScpiLineClient::kAnswerTimeoutMs};
  kvpage::JobThread worker_;  // last: its thread uses the members above
};
