// A page's connection to its rack (the dual page has two): the handles, the
// runners whose work uses them, a disconnect, the handle a connect opened
// taken over by the page, and what becomes of the connection when the page
// goes. One staleness rule: a disconnect makes every runner served forget
// what it started (its era), so nothing of the old connection reaches the
// page. No Qt here.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pages/common/core/JobRunner.h"

namespace kvpage {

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
  unsigned int Handle(int rack = 0) const;
  bool Connected() const;  // any rack

  // A runner whose work uses the handles: forget() makes it drop what it
  // started; called on a disconnect.
  void Serve(std::function<void()> forget);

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
  // One rack's connection closes now, and nothing else happens: for an
  // operation that itself ends the connection (the card moves to a new
  // address). True when it was open.
  bool Close(int rack = 0);

  // Work that must still use the connection when the page goes (a card's
  // query switch closed after its reading) holds it: while any hold lives,
  // the page's going leaves the connection open, and the last hold to go
  // closes it. A disconnect closes it all the same.
  using Lease = std::shared_ptr<void>;
  Lease Hold() const;

 private:
  struct Shared {
    std::mutex mu;
    std::vector<unsigned int> handles;
    int holds = 0;
    bool pageGone = false;
    std::function<void(unsigned int)> close;
    // Takes the handles to close when the page is gone and nobody holds them.
    std::vector<unsigned int> TakeIfFreeLocked();
  };
  static void CloseAll(const std::shared_ptr<Shared>& s, const std::vector<unsigned int>& handles);

  WhenPageGoes whenGone_;
  std::shared_ptr<Shared> shared_;
  std::vector<std::function<void()>> forgets_;
};

}  // namespace kvpage
