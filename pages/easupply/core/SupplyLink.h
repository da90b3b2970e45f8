// The laboratory supply's connection as the dual-simulator page's work uses
// it. Two job threads share one link: the supply's runner (its connect and
// 断开, its set points, the timed query) and the racks' runner (the clicks
// that may be linked, whose supply command goes out between the racks'
// steps). Each piece of work takes the link for one exchange at a time
// (Begin): the other thread's exchange waits until it ends, so lines never
// interleave and every answer goes to the query that asked. Exchanges get
// the link in the order they asked for it: a click that asked during a
// query goes out before the next query of the same round.
//
// Which connection an exchange talks to is the page's to say, not the
// threads': every request the page reads carries the session it was read
// for, and when the page lets the supply go (its 断开, a new 连接) the
// session changes at once. From then on an exchange of an earlier session
// sends nothing and asks nothing, whichever thread gets the link first;
// only the 断开's own farewell still reaches the connection it lets go. So
// after the supply was let go nothing drives it, and a new connection hears
// nothing meant for the old one.
//
// The clicks that drive the supply go out in the order the page took them,
// though two threads carry them (the supply's own click on the supply's
// runner, a linked run's half on the linked runner): each takes a place as
// the page takes it (TakePlace), and an exchange begun with a place first
// waits until every place taken before it is done.
//
// When the last holder lets go, the supply is told the farewell (its remote
// lock off), so a page that goes leaves it under local control without
// waiting for it. No Qt.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "ScpiLineClient.h"

class SupplyLink {
 public:
  using Answer = std::optional<std::string>;
  // The connection a request was read for.
  using Session = std::uint64_t;

  // One exchange with the supply, for one session: the link is its
  // caller's while it lives. A thread that holds one must not Begin another.
  class Exchange {
   public:
    Exchange(Exchange&&) = default;
    Exchange& operator=(Exchange&&) = default;
    // While the session stands: closes the connection standing (without
    // farewell) and connects anew, for this session.
    bool Connect(const std::string& address, std::uint16_t port);
    // While the session stands: closes the connection standing, without a
    // word (a connect that is not tried still lets the old one go).
    void Disconnect();
    // When the connection standing was opened in this session or one
    // before it (also let go since: a 断开 lets go every connection up to
    // its session, one whose own farewell never ran too): sends the
    // farewell while connected, then closes.
    void Close(const std::string& farewell);
    // True when the command went out: the session stands and its
    // connection is open.
    bool Send(const std::string& command);
    // The answer, or nothing (session let go, not connected, no answer, cut
    // short).
    Answer Query(const std::string& query);
    // The session stands: the page has not let the supply go since.
    bool Live() const { return link_->session_ == session_; }
    // This exchange found the connection ended (the supply closed it, or it
    // broke): it was open when the exchange began and is not any more.
    bool Broke() const { return broke_; }

   private:
    friend class SupplyLink;
    Exchange(SupplyLink& link, Session session);
    bool Owns() const { return link_->socketSession_ == session_; }
    // After a send or query of this exchange: whether it found the end.
    void Look(bool wasOpen);
    // The link's turn this exchange holds, given up as it goes.
    class Turn {
     public:
      explicit Turn(SupplyLink& link);
      Turn(Turn&& o) noexcept : link_(o.link_) { o.link_ = nullptr; }
      Turn& operator=(Turn&& o) noexcept;
      ~Turn() { End(); }

     private:
      void End();
      SupplyLink* link_;
    };
    SupplyLink* link_;
    Session session_;
    bool broke_ = false;
    Turn turn_;
  };

  // farewell: the command sent, when connected, as the link goes.
  explicit SupplyLink(std::string farewell);
  ~SupplyLink();
  SupplyLink(const SupplyLink&) = delete;
  SupplyLink& operator=(const SupplyLink&) = delete;

  // A place in the order of the clicks that drive the supply; done when
  // its last copy goes (its work ended, or was dropped before it began).
  class Place {
   public:
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

   private:
    friend class SupplyLink;
    struct Order;
    Place(std::shared_ptr<Order> order, std::uint64_t number) : order_(std::move(order)), number_(number) {}
    std::shared_ptr<Order> order_;
    std::uint64_t number_;
  };
  // On the page's thread, as it takes such a click.
  std::shared_ptr<const Place> TakePlace();

  // Waits until every place taken before `place` is done (not when the
  // session was let go meanwhile: it sends nothing then) and while another
  // thread's exchange is under way, then starts this one: a cut meant for
  // an exchange before it is forgotten.
  Exchange Begin(Session session, const std::shared_ptr<const Place>& place = nullptr);

  // From any thread: the session requests are read for now.
  Session Current() const { return session_; }
  // On the page's side, at once: the supply is let go. Exchanges of the
  // sessions before send nothing from now on (the farewell of their Close
  // aside), and the wait in progress ends at once. Returns the new session.
  Session LetGo();
  // From any thread: the current session's connection is open, as of the
  // last call that ended.
  bool Connected() const { return connected_ && socketSession_ == session_; }
  // From any thread: the wait in progress ends at once, or the next wait of
  // the exchange under way does; an exchange that begins later waits as
  // usual.
  void CutWait() { client_.Interrupt(); }
  // From any thread: the answer wait of the exchanges that begin later.
  void SetAnswerTimeout(int ms) { answerTimeoutMs_ = ms; }
  // From any thread: how long the exchanges that begin later await the
  // answer a query before them still owes.
  void SetLateGrace(int ms) { lateGraceMs_ = ms; }

 private:
  friend class SupplyLinkTestPeer;  // sees an exchange waiting for the link
  std::string farewell_;
  // The turns, first come first served: the exchange under way holds the
  // one being served.
  std::mutex turnMu_;
  std::condition_variable turnChanged_;
  std::uint64_t turnsTaken_ = 0;
  std::uint64_t serving_ = 0;
  std::atomic<int> waiting_{0};  // exchanges waiting for their place or for their turn
  std::atomic<int> waitingForPlace_{0};  // of those, waiting for their place
  ScpiLineClient client_;  // used by the exchange under way (Interrupt from anywhere)
  std::atomic<Session> session_{1};
  std::atomic<Session> socketSession_{0};  // the session that opened the connection standing
  std::atomic<bool> connected_{false};
  std::atomic<int> answerTimeoutMs_{ScpiLineClient::kAnswerTimeoutMs};
  std::atomic<int> lateGraceMs_{ScpiLineClient::kLateGraceMs};
  std::shared_ptr<Place::Order> order_;  // the places, shared with them
};

struct SupplyLink::Place::Order {
  std::mutex mu;
  std::condition_variable changed;  // a place done, or the supply let go
  std::uint64_t taken = 0;          // the last place's number
  std::uint64_t doneUpTo = 0;       // every place up to it is done
  std::set<std::uint64_t> doneAhead;  // done out of turn
};
