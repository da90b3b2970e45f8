// The laboratory supply's connection as the dual-simulator page's supply
// work uses it: the page shares one link with the work it runs on its
// supply runner (kvpage::PageJobs), which makes the calls one at a time off
// the window; the page itself only reads Connected() and may cut a wait
// short. When the last holder lets go, the supply is told the farewell
// (its remote lock off), so a page that goes leaves it under local control
// without waiting for it. No Qt.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "ScpiLineClient.h"

class SupplyLink {
 public:
  using Answer = std::optional<std::string>;

  // farewell: the command sent, when connected, as the link goes.
  explicit SupplyLink(std::string farewell);
  ~SupplyLink();
  SupplyLink(const SupplyLink&) = delete;
  SupplyLink& operator=(const SupplyLink&) = delete;

  // A piece of work starts: a cut meant for the work before it is
  // forgotten. (The work before has ended: the runner runs one at a time.)
  void Begin();
  // Closes any earlier connection (without farewell) and connects.
  bool Connect(const std::string& address, std::uint16_t port);
  // Sends command when connected, then closes.
  void Close(const std::string& command);
  // True when the command went out.
  bool Send(const std::string& command);
  // The answer, or nothing (not connected, no answer, cut short).
  Answer Query(const std::string& query);

  // From any thread: as of the last call that ended.
  bool Connected() const { return connected_; }
  // From any thread: the wait in progress ends at once, or the next one
  // of the same work does.
  void CutWait() { client_.Interrupt(); }
  // From any thread: the answer wait of the calls that start later.
  void SetAnswerTimeout(int ms) { answerTimeoutMs_ = ms; }

 private:
  std::string farewell_;
  ScpiLineClient client_;
  std::atomic<bool> connected_{false};
  std::atomic<int> answerTimeoutMs_{ScpiLineClient::kAnswerTimeoutMs};
};
