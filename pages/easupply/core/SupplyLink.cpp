#include "SupplyLink.h"

#include <future>
#include <utility>

SupplyLink::SupplyLink(std::string farewell) : farewell_(std::move(farewell)) {}

SupplyLink::~SupplyLink() {
  going_ = true;
  client_.Interrupt();
  std::promise<void> done;
  worker_.Post([this, &done] {
    if (client_.IsConnected()) client_.Send(farewell_);
    client_.Close();
    connected_ = false;
    done.set_value();
  });
  done.get_future().wait();
}

void SupplyLink::CutWait() {
  ++cuts_;
  client_.Interrupt();
}

void SupplyLink::Post(std::function<void()> job) {
  worker_.Post([this, posted = cuts_.load(), job = std::move(job)] {
    if (going_) return;
    // A cut that came before this point is seen through Cut(); one that
    // comes later interrupts the wait.
    client_.ClearInterrupt();
    jobCuts_ = posted;
    client_.SetAnswerTimeout(answerTimeoutMs_);
    job();
    connected_ = client_.IsConnected();
  });
}

void SupplyLink::Connect(std::string address, std::uint16_t port, std::string greeting, std::string identify,
                         std::function<void(bool, Answer)> done) {
  Post([this, address = std::move(address), port, greeting = std::move(greeting), identify = std::move(identify),
        done = std::move(done)] {
    Answer identity;
    const bool ok = client_.Connect(address, port);
    if (ok) {
      client_.Send(greeting);
      if (!Cut() && !going_) identity = client_.Query(identify);
    }
    connected_ = client_.IsConnected();
    done(ok, identity);
  });
}

void SupplyLink::Disconnect(std::string command, std::function<void()> done) {
  Post([this, command = std::move(command), done = std::move(done)] {
    if (client_.IsConnected()) client_.Send(command);
    client_.Close();
    connected_ = false;
    done();
  });
}

void SupplyLink::Send(std::string command, std::function<void(bool)> done) {
  Post([this, command = std::move(command), done = std::move(done)] {
    const bool sent = client_.Send(command) >= 0;
    connected_ = client_.IsConnected();
    done(sent);
  });
}

void SupplyLink::Query(std::vector<std::string> queries, std::function<void(std::vector<Answer>)> done) {
  Post([this, queries = std::move(queries), done = std::move(done)] {
    std::vector<Answer> answers;
    for (const std::string& q : queries) answers.push_back(Cut() || going_ ? Answer() : client_.Query(q));
    connected_ = client_.IsConnected();
    done(std::move(answers));
  });
}
