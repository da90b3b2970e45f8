/*
 * Keeps a page's rack handles in a table behind one lock, and decides through a state shared with
 * the handles it gives out whether they still read as their number or as 0. A disconnect raises
 * the era and the page's going sets a flag; a held handle outlasts the flag but not the era.
 * Handles to close are taken out of the table under the lock and closed after it is released, so
 * no two callers close the same entry. The shared part is reference counted because the last hold
 * may go after the RackLink itself.
 */
#include "RackLink.h"

#include <utility>

#include <kvdevice.h>

namespace kvpage {

// Written under the link's lock, read by the handles without it.
struct LinkHandle::State {
  std::atomic<std::uint64_t> era{0};  // a disconnect starts the next
  std::atomic<bool> pageGone{false};
  std::atomic<int> holds{0};
};

LinkHandle::operator unsigned int() const {
  // Without a state the handle belongs to no page and is always wanted. One given out in era 3
  // reads 0 once the state says 4, held or not.
  const bool wanted = !state_ || (state_->era == era_ && (!state_->pageGone || hold_));
  const unsigned int h = wanted ? handle_ : 0;
  // The library answers 0 at once, sending nothing.
  NoteRequest(h != 0);
  return h;
}

RackLink::RackLink(WhenPageGoes whenGone, int racks, std::function<void(unsigned int)> close)
    : shared_(std::make_shared<Shared>()) {
  // A count of 0 or less still gives one entry, so rack 0 always exists.
  shared_->handles.assign(static_cast<std::size_t>(racks > 0 ? racks : 1), 0);
  shared_->state = std::make_shared<LinkHandle::State>();
  shared_->closeWhenGone = whenGone == WhenPageGoes::kClose;
  shared_->close = close ? std::move(close) : std::function<void(unsigned int)>(&CloseSocket);
}

RackLink::~RackLink() {
  std::vector<unsigned int> closing;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    // Set under the lock that also guards the count of holds: of this destructor and the last hold
    // to go, the later one finds both conditions met and takes the handles.
    shared_->state->pageGone = true;
    closing = shared_->TakeIfFreeLocked();
  }
  CloseAll(shared_, closing);
}

std::vector<unsigned int> RackLink::Shared::TakeIfFreeLocked() {
  std::vector<unsigned int> out;
  if (!closeWhenGone || !state->pageGone || state->holds > 0) return out;
  for (unsigned int& h : handles) {
    if (h) out.push_back(h);
    h = 0;
  }
  return out;
}

void RackLink::CloseAll(const std::shared_ptr<Shared>& s, const std::vector<unsigned int>& handles) {
  for (unsigned int h : handles) s->close(h);
}

LinkHandle RackLink::Handle(int rack) const {
  std::lock_guard<std::mutex> lock(shared_->mu);
  if (rack < 0 || static_cast<std::size_t>(rack) >= shared_->handles.size()) return LinkHandle();
  const unsigned int h = shared_->handles[static_cast<std::size_t>(rack)];
  if (!h) return LinkHandle();
  return LinkHandle(h, shared_->state, shared_->state->era);
}

bool RackLink::Connected() const {
  std::lock_guard<std::mutex> lock(shared_->mu);
  for (unsigned int h : shared_->handles)
    if (h) return true;
  return false;
}

void RackLink::Serve(std::function<void()> forget) { forgets_.push_back(std::move(forget)); }

void RackLink::Serve(Served& poll, Ticking ticking) {
  // The poll is kept by reference, so it must live as long as this link can still be dropped.
  forgets_.push_back([&poll, ticking] {
    if (ticking == Ticking::kStop) poll.Stop();
    poll.Forget();
  });
}

unsigned int RackLink::Open(Job& job, const char* address, int port) {
  return job.Keep(Connect2Server(address, port));
}

void RackLink::Take(int rack, unsigned int handle, JobRunner& from) {
  from.Adopt(handle);
  unsigned int replaced = 0;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (rack < 0 || static_cast<std::size_t>(rack) >= shared_->handles.size()) {
      replaced = handle;  // no such rack: nobody could close it later
    } else {
      unsigned int& slot = shared_->handles[static_cast<std::size_t>(rack)];
      // Taking the handle that is already there must not close it.
      if (slot != handle) replaced = slot;
      slot = handle;
    }
  }
  if (replaced) shared_->close(replaced);
}

bool RackLink::Drop() { return Drop({this}); }

bool RackLink::Drop(std::initializer_list<RackLink*> links) {
  // First: the handles work holds go dead before anything else happens.
  for (RackLink* link : links) {
    std::lock_guard<std::mutex> lock(link->shared_->mu);
    ++link->shared_->state->era;
  }
  // No lock is held here, so a forget may itself ask Handle() or Connected(), which lock the same
  // non-recursive mutex.
  for (RackLink* link : links)
    for (const auto& forget : link->forgets_) forget();
  bool any = false;
  for (RackLink* link : links) {
    std::vector<unsigned int> closing;
    {
      std::lock_guard<std::mutex> lock(link->shared_->mu);
      for (unsigned int& h : link->shared_->handles) {
        if (h) closing.push_back(h);
        h = 0;
      }
    }
    any = any || !closing.empty();
    CloseAll(link->shared_, closing);
  }
  return any;
}

bool RackLink::Close(int rack) {
  unsigned int h = 0;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (rack < 0 || static_cast<std::size_t>(rack) >= shared_->handles.size()) return false;
    // The swap leaves 0 behind, so a second Close finds nothing and returns false.
    std::swap(h, shared_->handles[static_cast<std::size_t>(rack)]);
  }
  if (h) shared_->close(h);
  return h != 0;
}

namespace {
// One hold: counted while it lives.
struct HoldToken {
  // Must be set before the token dies: calling an empty function throws, and out of a destructor
  // that ends the process.
  std::function<void()> release;
  ~HoldToken() { release(); }
};
}  // namespace

LinkHandle RackLink::Hold(int rack) const {
  LinkHandle plain = Handle(rack);
  if (!plain.handle_) return plain;  // nothing to hold
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    // Counts calls of Hold, not copies: the copies of one held handle share a single token.
    ++shared_->state->holds;
  }
  auto token = std::make_shared<HoldToken>();
  // Captures the shared part and not this, since the token may outlive the link.
  token->release = [s = shared_] {
    std::vector<unsigned int> closing;
    {
      std::lock_guard<std::mutex> lock(s->mu);
      --s->state->holds;
      // After a disconnect the table holds only zeros, so letting go late closes nothing twice.
      closing = s->TakeIfFreeLocked();
    }
    CloseAll(s, closing);
  };
  return LinkHandle(plain.handle_, std::move(plain.state_), plain.era_, std::move(token));
}

}  // namespace kvpage
