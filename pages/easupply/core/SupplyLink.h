// The laboratory supply's connection as the dual-simulator page's work uses
// it. Two job threads share one link: the supply's runner (its buttons and
// the timed query) and the racks' runner (a linked run, whose supply command
// goes out between the racks' steps). Each piece of work takes the link for
// one exchange at a time (Begin): the other thread's exchange waits until it
// ends, so lines never interleave and every answer goes to the query that
// asked. The page itself only reads Connected() and may cut a wait short.
// When the last holder lets go, the supply is told the farewell (its remote
// lock off), so a page that goes leaves it under local control without
// waiting for it. No Qt.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "ScpiLineClient.h"

class SupplyLink {
 public:
  using Answer = std::optional<std::string>;

  // One exchange with the supply: the link is its caller's while it lives.
  // A thread that holds one must not Begin another.
  class Exchange {
   public:
    Exchange(Exchange&&) = default;
    Exchange& operator=(Exchange&&) = default;
    // Closes any earlier connection (without farewell) and connects.
    bool Connect(const std::string& address, std::uint16_t port);
    // Sends command when connected, then closes.
    void Close(const std::string& command);
    // True when the command went out.
    bool Send(const std::string& command);
    // The answer, or nothing (not connected, no answer, cut short).
    Answer Query(const std::string& query);

   private:
    friend class SupplyLink;
    explicit Exchange(SupplyLink& link);
    SupplyLink* link_;
    std::unique_lock<std::mutex> lock_;
  };

  // farewell: the command sent, when connected, as the link goes.
  explicit SupplyLink(std::string farewell);
  ~SupplyLink();
  SupplyLink(const SupplyLink&) = delete;
  SupplyLink& operator=(const SupplyLink&) = delete;

  // Waits while another thread's exchange is under way, then starts this
  // one: a cut meant for an exchange before it is forgotten.
  Exchange Begin();

  // From any thread: as of the last call that ended.
  bool Connected() const { return connected_; }
  // From any thread: the wait in progress ends at once, or the next wait of
  // the exchange under way does; an exchange that begins later waits as
  // usual.
  void CutWait() { client_.Interrupt(); }
  // From any thread: the answer wait of the exchanges that begin later.
  void SetAnswerTimeout(int ms) { answerTimeoutMs_ = ms; }

 private:
  std::string farewell_;
  std::mutex mu_;          // held by the exchange under way
  ScpiLineClient client_;  // used under mu_ (Interrupt from anywhere)
  std::atomic<bool> connected_{false};
  std::atomic<int> answerTimeoutMs_{ScpiLineClient::kAnswerTimeoutMs};
};
