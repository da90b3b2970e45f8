// A page's connection to its rack (the dual page has two): the handles, the
// runners and polls whose work uses them, a disconnect, the handle a connect
// opened taken over by the page, and what becomes of the connection when the
// page goes. One staleness rule: a disconnect makes every runner and poll
// served forget what it started (its era), so nothing of the old connection
// reaches the page; and a handle the page gave its work (LinkHandle) reads
// 0 once the page disconnected or went, so work that makes several requests
// sends none after that, whatever loop it is in. The one exception is the
// handle itself: work that must still send when the page goes gets a held
// handle (RackLink::Hold), and only that handle goes on. No Qt here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "pages/common/core/JobRunner.h"

namespace kvpage {

// A rack's handle as a page hands it to its work: it reads as the handle
// while the page wants the connection's work, and as 0 (which the library
// answers at once, sending nothing) once the page disconnected or went. A
// held handle (RackLink::Hold) still reads as the handle after the page
// went, and keeps the connection open while it or a copy lives; a
// disconnect ends it too. Work keeps it, not the number, in its request, so
// each library call reads it afresh.
class LinkHandle {
 public:
  LinkHandle() = default;
  // A handle of no page's connection: always as given (tests, tools).
  LinkHandle(unsigned int handle) : handle_(handle) {}  // NOLINT: a handle is a handle
  operator unsigned int() const;  // NOLINT: passed to the library as the handle
  // Holds the connection (RackLink::Hold).
  bool Held() const { return hold_ != nullptr; }

 private:
  friend class RackLink;
  struct State;
  LinkHandle(unsigned int handle, std::shared_ptr<const State> state, std::uint64_t era,
             std::shared_ptr<const void> hold = nullptr)
      : handle_(handle), state_(std::move(state)), era_(era), hold_(std::move(hold)) {}
  unsigned int handle_ = 0;
  std::shared_ptr<const State> state_;
  std::uint64_t era_ = 0;
  std::shared_ptr<const void> hold_;  // shared by the copies of a held handle
};

// What a disconnect stops and forgets besides the runners (a page's poll).
class Served {
 public:
  virtual void Stop() = 0;
  virtual void Forget() = 0;

 protected:
  ~Served() = default;
};

class RackLink {
 public:
  enum class WhenPageGoes {
    kClose,     // the page's going closes the connection
    kStayOpen,  // the connection stays open (only the process's end closes it)
  };
  // close: how a handle closes (the library's CloseSocket by default).
  explicit RackLink(WhenPageGoes whenGone, int racks = 1, std::function<void(unsigned int)> close = {});
  // The page goes: see WhenPageGoes; a connection some work still holds
  // (Hold) closes when that work lets go of it.
  ~RackLink();
  RackLink(const RackLink&) = delete;
  RackLink& operator=(const RackLink&) = delete;

  // 0: not connected.
  LinkHandle Handle(int rack = 0) const;
  bool Connected() const;  // any rack

  // A runner whose work uses the handles: forget() makes it drop what it
  // started; called on a disconnect.
  void Serve(std::function<void()> forget);
  // A poll: a disconnect stops it and forgets its round under way; with
  // kKeepTicking it only forgets (its timer goes on, as a poll whose ticks
  // say that the rack is not connected).
  enum class Ticking { kStop, kKeepTicking };
  void Serve(Served& poll, Ticking ticking = Ticking::kStop);

  // In work: connects and holds the new handle for the page until it takes
  // it (Take); closed at once when the page forgot or went meanwhile. 0
  // when the connection failed or was not wanted any more.
  static unsigned int Open(Job& job, const char* address, int port);
  // On the page's thread: the handle a connect opened through `from` is the
  // page's now (a handle it replaces is closed).
  void Take(int rack, unsigned int handle, JobRunner& from);

  // A disconnect: every runner served forgets, and every handle closes (a
  // call that waits on one ends at once). True when any was open.
  bool Drop();
  // Several connections dropped as one disconnect (a page with two racks):
  // every handle of each goes dead before any runner forgets or any handle
  // closes, so work that a closing wakes on one finds the others dead too.
  // True when any was open.
  static bool Drop(std::initializer_list<RackLink*> links);
  // One rack's connection closes now, and nothing else happens: for an
  // operation that itself ends the connection (the card moves to a new
  // address). True when it was open.
  bool Close(int rack = 0);

  // The handle for work that must still send when the page goes (a card's
  // query switch closed after its reading, a profile's Off): it reads as
  // the handle after the page went, while every other handle of the page
  // reads 0, so only that work goes on. While it or a copy lives, the page's
  // going leaves the connection open; the last one to go closes it
  // (kClose). A disconnect ends it and closes the connection all the same.
  LinkHandle Hold(int rack = 0) const;

 private:
  struct Shared {
    std::mutex mu;
    std::vector<unsigned int> handles;
    std::shared_ptr<LinkHandle::State> state;  // what a LinkHandle reads
    bool closeWhenGone = true;
    std::function<void(unsigned int)> close;
    // Takes the handles to close when the page is gone and nobody holds them.
    std::vector<unsigned int> TakeIfFreeLocked();
  };
  static void CloseAll(const std::shared_ptr<Shared>& s, const std::vector<unsigned int>& handles);

  std::shared_ptr<Shared> shared_;
  std::vector<std::function<void()>> forgets_;
};

}  // namespace kvpage
