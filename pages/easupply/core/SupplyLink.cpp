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

void SupplyLink::Begin() {
  client_.ClearInterrupt();
  client_.SetAnswerTimeout(answerTimeoutMs_);
}

bool SupplyLink::Connect(const std::string& address, std::uint16_t port) {
  const bool ok = client_.Connect(address, port);
  connected_ = client_.IsConnected();
  return ok;
}

void SupplyLink::Close(const std::string& command) {
  if (client_.IsConnected()) client_.Send(command);
  client_.Close();
  connected_ = false;
}

bool SupplyLink::Send(const std::string& command) {
  const bool sent = client_.Send(command) >= 0;
  connected_ = client_.IsConnected();
  return sent;
}

SupplyLink::Answer SupplyLink::Query(const std::string& query) {
  Answer a = client_.Query(query);
  connected_ = client_.IsConnected();
  return a;
}
