#include "SupplyLink.h"

#include <utility>

#include "pages/common/core/JobRunner.h"

SupplyLink::SupplyLink(std::string farewell)
    : farewell_(std::move(farewell)), order_(std::make_shared<Place::Order>()) {}

// Runs where the last holder lets go: the work that was under way, or the
// thread the page handed its share to; nobody else uses the client then.
SupplyLink::~SupplyLink() {
  // A cut meant for the work that ended must not lose the farewell.
  client_.ClearInterrupt();
  if (client_.IsConnected()) client_.Send(farewell_);
  client_.Close();
}

SupplyLink::Place::~Place() {
  {
    std::lock_guard<std::mutex> lock(order_->mu);
    if (number_ != order_->doneUpTo + 1) {
      order_->doneAhead.insert(number_);
    } else {
      ++order_->doneUpTo;
      while (order_->doneAhead.erase(order_->doneUpTo + 1)) ++order_->doneUpTo;
    }
  }
  order_->changed.notify_all();
}

std::shared_ptr<const SupplyLink::Place> SupplyLink::TakePlace() {
  std::lock_guard<std::mutex> lock(order_->mu);
  return std::shared_ptr<const Place>(new Place(order_, ++order_->taken));
}

SupplyLink::Exchange SupplyLink::Begin(Session session, const std::shared_ptr<const Place>& place) {
  if (place) {
    ++waiting_;
    ++waitingForPlace_;
    std::unique_lock<std::mutex> lock(order_->mu);
    order_->changed.wait(lock, [&] { return order_->doneUpTo + 1 >= place->number_ || session_ != session; });
    --waitingForPlace_;
    --waiting_;
  }
  return Exchange(*this, session);
}

SupplyLink::Session SupplyLink::LetGo() {
  Session next = 0;
  {
    // Under the places' lock: a wait for its place looks at the session there.
    std::lock_guard<std::mutex> lock(order_->mu);
    next = ++session_;
  }
  order_->changed.notify_all();
  client_.Interrupt();
  return next;
}

SupplyLink::Exchange::Turn::Turn(SupplyLink& link) : link_(&link) {
  std::unique_lock<std::mutex> lock(link.turnMu_);
  const std::uint64_t mine = link.turnsTaken_++;
  if (link.serving_ == mine) return;
  // Counted once its turn is taken: a turn asked after it comes after it.
  ++link.waiting_;
  link.turnChanged_.wait(lock, [&] { return link.serving_ == mine; });
  --link.waiting_;
}

SupplyLink::Exchange::Turn& SupplyLink::Exchange::Turn::operator=(Turn&& o) noexcept {
  if (this != &o) {
    End();
    link_ = o.link_;
    o.link_ = nullptr;
  }
  return *this;
}

void SupplyLink::Exchange::Turn::End() {
  if (!link_) return;
  {
    std::lock_guard<std::mutex> lock(link_->turnMu_);
    ++link_->serving_;
  }
  link_->turnChanged_.notify_all();
  link_ = nullptr;
}

SupplyLink::Exchange::Exchange(SupplyLink& link, Session session) : link_(&link), session_(session), turn_(link) {
  link_->client_.ClearInterrupt();
  link_->client_.SetAnswerTimeout(link_->answerTimeoutMs_);
  link_->client_.SetLateGrace(link_->lateGraceMs_);
}

bool SupplyLink::Exchange::Connect(const std::string& address, std::uint16_t port) {
  if (!Live()) return false;
  const bool ok = link_->client_.Connect(address, port);
  link_->socketSession_ = session_;
  link_->connected_ = link_->client_.IsConnected();
  return ok;
}

void SupplyLink::Exchange::Disconnect() {
  if (!Live()) return;
  link_->client_.Close();
  link_->connected_ = false;
}

void SupplyLink::Exchange::Close(const std::string& farewell) {
  if (link_->socketSession_ > session_) return;
  if (link_->client_.IsConnected()) link_->client_.Send(farewell);
  link_->client_.Close();
  link_->connected_ = false;
}

void SupplyLink::Exchange::Look(bool wasOpen) {
  link_->connected_ = link_->client_.IsConnected();
  if (wasOpen && !link_->connected_) broke_ = true;
}

bool SupplyLink::Exchange::Send(const std::string& command) {
  if (!Live() || !Owns()) {
    kvpage::NoteRequest(false);
    return false;
  }
  const bool wasOpen = link_->client_.IsConnected();
  const bool sent = link_->client_.Send(command) >= 0;
  Look(wasOpen);
  kvpage::NoteRequest(sent);
  return sent;
}

SupplyLink::Answer SupplyLink::Exchange::Query(const std::string& query) {
  if (!Live() || !Owns()) {
    kvpage::NoteRequest(false);
    return std::nullopt;
  }
  const bool wasOpen = link_->client_.IsConnected();
  Answer a = link_->client_.Query(query);
  Look(wasOpen);
  // Asked on an open connection: the line went out, answered or not.
  kvpage::NoteRequest(wasOpen);
  return a;
}
