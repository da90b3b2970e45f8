// The library steps of the function-card test page as they run on its job
// runner, against the in-process rack emulator. Plain C++: runs in the
// thread-sanitizer tree too.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "pages/cardtest/core/CardTestSteps.h"
#include "pages/common/core/Finisher.h"
#include "tests/pages/cardtest/arrival_times.h"
#include "emulators/rack/emulator.h"
#include "kvdevice.h"

namespace {

using namespace std::chrono_literals;

// What a job hands back to the test thread.
template <class T>
class Mailbox {
 public:
  void Put(T v) {
    std::lock_guard<std::mutex> lock(mu_);
    items_.push_back(std::move(v));
    cv_.notify_all();
  }
  bool WaitFor(std::size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return items_.size() >= n; });
  }
  std::vector<T> Items() {
    std::lock_guard<std::mutex> lock(mu_);
    return items_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<T> items_;
};

// --- steps against the emulator, run on a job thread as the page runs them -----------------

class CardTestSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    rackemu::Options o;
    o.cardTypes = {0, rackemu::kCardDigital, 0, 0, rackemu::kCardDigital, rackemu::kCardAnalog,
                   rackemu::kCardChargeSignal, 0};
    emu = std::make_unique<rackemu::RackEmulator>(o);
    std::string error;
    ASSERT_TRUE(emu->Start(&error)) << error;
  }
  void TearDown() override {
    worker.reset();
    kvpage::FinishAll();
    for (unsigned int h : opened) CloseSocket(h);
    emu->Stop();
  }
  // Runs work(job) on the runner's thread, as the page's work runs; the
  // results go back through the mailboxes, not to a page.
  void OnWorker(std::function<void(kvpage::Job&)> work) {
    worker->Run([work = std::move(work)](kvpage::Job& job) { work(job); }, [] {});
  }
  cardtest::Connection ConnectOnWorker(unsigned int handle, const std::string& address) {
    Mailbox<cardtest::Connection> box;
    OnWorker([&](kvpage::Job&) { box.Put(cardtest::Connect(handle, address, emu->Port())); });
    EXPECT_TRUE(box.WaitFor(1));
    const cardtest::Connection c = box.Items().at(0);
    if (c.handle) opened.push_back(c.handle);
    return c;
  }
  std::unique_ptr<rackemu::RackEmulator> emu;
  // No page: what would come back to it is dropped.
  std::unique_ptr<kvpage::JobRunner> worker = std::make_unique<kvpage::JobRunner>([](kvpage::JobRunner::Call) {});
  std::vector<unsigned int> opened;
};

TEST_F(CardTestSteps, ConnectKeepsALiveHandleAndReplacesADroppedOne) {
  const cardtest::Connection first = ConnectOnWorker(0, "127.0.0.1");
  ASSERT_NE(first.handle, 0u);
  EXPECT_FALSE(first.kept);
  EXPECT_FALSE(first.dropped);
  ASSERT_TRUE(emu->WaitForClients(1, 5s));

  const cardtest::Connection again = ConnectOnWorker(first.handle, "127.0.0.1");
  EXPECT_EQ(again.handle, first.handle);
  EXPECT_TRUE(again.kept);
  EXPECT_EQ(emu->ClientCount(), 1u) << "a live connection is not opened twice";

  emu->CloseClients();
  for (int i = 0; i < 500 && IsSocketConnect(first.handle); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(IsSocketConnect(first.handle)) << "the library did not notice the rack closing";
  const cardtest::Connection renewed = ConnectOnWorker(first.handle, "127.0.0.1");
  EXPECT_TRUE(renewed.dropped);
  EXPECT_FALSE(renewed.kept);
  ASSERT_NE(renewed.handle, 0u);
  EXPECT_NE(renewed.handle, first.handle);
  EXPECT_TRUE(IsSocketConnect(renewed.handle));
  EXPECT_EQ(GetPort(first.handle), -1) << "the dropped handle is closed";
}

TEST_F(CardTestSteps, ConnectToNothingGivesNoHandle) {
  const cardtest::Connection c = ConnectOnWorker(0, "not an address");
  EXPECT_EQ(c.handle, 0u);
  EXPECT_FALSE(c.kept);
}

// The digital input reading and the charge-signal voltage read-back open
// their switch, let the card settle, read and close the switch: in that
// order on the wire, from the worker thread, the read no sooner than the
// card's settling time after the opening.
TEST_F(CardTestSteps, ReadBacksOpenReadAndClose) {
  const unsigned int h = ConnectOnWorker(0, "127.0.0.1").handle;
  ASSERT_NE(h, 0u);
  emu->model().With([](rackemu::RackModel& m) {
    m.digital.slots[1].inputs[0].frequency = static_cast<std::uint32_t>(-7);
    m.digital.slots[1].inputs[7].duty = 65535;
    m.charge.slots[6].voltage = static_cast<std::uint32_t>(-120);
    return 0;
  });
  struct Seen {
    cardtest::SwitchAnswer opened;
    int n = 0;
    std::string first;
  };
  const struct {
    const char* what;
    std::function<cardtest::SwitchAnswer()> open;
    std::function<std::pair<int, std::string>(kvpage::Job&)> read;
    std::vector<std::string> wire;
    int n;
    std::string first;
    std::uint8_t openCmd, readCmd;
  } kCases[] = {
      {"digital inputs", [&] { return cardtest::OpenDigitInputQuery(h); },
       [&](kvpage::Job& job) {
         const cardtest::DigitInputs in = cardtest::ReadDigitInputs(job, h);
         return std::make_pair(in.n, std::to_string(in.first.slot) + ":" +
                                         std::to_string(static_cast<std::int32_t>(in.first.inputs[0].frequency)) +
                                         "," + std::to_string(in.first.inputs[7].duty));
       },
       {"28/1", "22", "28/0"}, 2, "1:-7,65535", 0x1C, 0x16},
      {"charge-signal voltages", [&] { return cardtest::OpenChargeVoltageQuery(h); },
       [&](kvpage::Job& job) {
         const cardtest::ChargeVoltages v = cardtest::ReadChargeVoltages(job, h);
         return std::make_pair(v.n, std::to_string(v.items[0].slot) + ":" +
                                        std::to_string(static_cast<std::int32_t>(v.items[0].voltage)));
       },
       {"29/1", "46", "29/0"}, 1, "6:-120", 0x1D, 0x2E},
  };
  for (const auto& c : kCases) {
    emu->ClearReceived();
    Mailbox<Seen> box;
    OnWorker([&](kvpage::Job& job) {
      Seen s;
      s.opened = c.open();
      std::tie(s.n, s.first) = c.read(job);
      box.Put(s);
    });
    ASSERT_TRUE(box.WaitFor(1)) << c.what;
    const Seen seen = box.Items().at(0);
    EXPECT_EQ(seen.opened.rc, 0) << c.what;
    EXPECT_EQ(seen.opened.status, 0) << c.what;
    EXPECT_EQ(seen.n, c.n) << c.what;
    EXPECT_EQ(seen.first, c.first) << c.what;
    std::vector<std::string> wire;
    for (const auto& f : emu->Received())
      wire.push_back(std::to_string(f[1]) + (f[1] == 0x1C || f[1] == 0x1D ? "/" + std::to_string(f[4]) : ""));
    EXPECT_EQ(wire, c.wire) << c.what;
    const auto opened = cardtest_test::ArrivalsOf(*emu, c.openCmd), read = cardtest_test::ArrivalsOf(*emu, c.readCmd);
    ASSERT_FALSE(opened.empty()) << c.what;
    ASSERT_EQ(read.size(), 1u) << c.what;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(read[0] - opened[0]).count(),
              cardtest::kSwitchSettle.count()) << c.what << ": read before the card settled";
  }
}

}  // namespace
