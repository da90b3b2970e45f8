#include "SupplyLink.h"

#include <utility>

SupplyLink::SupplyLink(std::string farewell) : farewell_(std::move(farewell)) {}

// Runs where the last holder lets go: the work that was under way, or the
// thread the page handed its share to; nobody else uses the client then.
SupplyLink::~SupplyLink() {
  // A cut meant for the work that ended must not lose the farewell.
  client_.ClearInterrupt();
  if (client_.IsConnected()) client_.Send(farewell_);
  client_.Close();
}

SupplyLink::Exchange SupplyLink::Begin() { return Exchange(*this); }

SupplyLink::Exchange::Exchange(SupplyLink& link) : link_(&link), lock_(link.mu_) {
  link_->client_.ClearInterrupt();
  link_->client_.SetAnswerTimeout(link_->answerTimeoutMs_);
}

bool SupplyLink::Exchange::Connect(const std::string& address, std::uint16_t port) {
  const bool ok = link_->client_.Connect(address, port);
  link_->connected_ = link_->client_.IsConnected();
  return ok;
}

void SupplyLink::Exchange::Close(const std::string& command) {
  if (link_->client_.IsConnected()) link_->client_.Send(command);
  link_->client_.Close();
  link_->connected_ = false;
}

bool SupplyLink::Exchange::Send(const std::string& command) {
  const bool sent = link_->client_.Send(command) >= 0;
  link_->connected_ = link_->client_.IsConnected();
  return sent;
}

SupplyLink::Answer SupplyLink::Exchange::Query(const std::string& query) {
  Answer a = link_->client_.Query(query);
  link_->connected_ = link_->client_.IsConnected();
  return a;
}
