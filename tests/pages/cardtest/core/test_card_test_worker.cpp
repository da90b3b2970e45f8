// The library steps of the function-card test page as they run on its job
// runner, against the in-process rack emulator. Plain C++: runs in the
// thread-sanitizer tree too.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pages/cardtest/core/CardTestSteps.h"
#include "base/Finisher.h"
#include "pages/common/core/RackLink.h"
#include "tests/pages/cardtest/arrival_times.h"
#include "emulators/rack/emulator.h"
#include <kvdevice.h>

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
    if (link) link->Drop();
    emu->Stop();
  }
  // Runs work(job) on the runner's thread, as the page's work runs; the
  // results go back through the mailboxes, not to a page.
  void OnWorker(std::function<void(kvpage::Job&)> work) {
    worker->Run([work = std::move(work)](kvpage::Job& job) { work(job); }, [] {});
  }
  // Connects as the page does and takes the connection as the page does
  // (the connection it replaces is closed then).
  cardtest::Connection ConnectOnWorker(unsigned int handle, const std::string& address) {
    Mailbox<cardtest::Connection> box;
    OnWorker([&](kvpage::Job& job) { box.Put(cardtest::Connect(job, handle, address, emu->Port())); });
    EXPECT_TRUE(box.WaitFor(1));
    const cardtest::Connection c = box.Items().at(0);
    if (!c.kept) link->Take(0, c.handle, *worker);
    return c;
  }
  std::unique_ptr<rackemu::RackEmulator> emu;
  // No page: what would come back to it is dropped.
  std::unique_ptr<kvpage::JobRunner> worker = std::make_unique<kvpage::JobRunner>([](kvpage::JobRunner::Call) {});
  // The page's connection; the page's going destroys it.
  std::unique_ptr<kvpage::RackLink> link = NewLink();
  static std::unique_ptr<kvpage::RackLink> NewLink() {
    return std::make_unique<kvpage::RackLink>(kvpage::RackLink::WhenPageGoes::kStayOpen);
  }
  // What the page's going does to its runner and its connection.
  void PageGoes() {
    worker->Leave();
    link.reset();
  }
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

// The two switched read-backs: the digital input reading and the
// charge-signal voltage read-back, with what each gave.
struct Seen {
  cardtest::SwitchAnswer opened;
  bool read = false;
  int n = 0;
  std::string first;
};
struct ReadBack {
  const char* what;
  std::function<Seen(kvpage::Job&, const cardtest::SwitchRequest&)> query;
  std::uint8_t openCmd, readCmd;
};
const ReadBack kReadBacks[] = {
    {"digital inputs",
     [](kvpage::Job& job, const cardtest::SwitchRequest& r) {
       const cardtest::DigitQuery q = cardtest::QueryDigitInputs(job, r);
       const DigitMonitorInfo& first = q.values.first;
       return Seen{q.open, q.read, q.values.n,
                   std::to_string(first.slot) + ":" + std::to_string(static_cast<std::int32_t>(first.inputs[0].frequency)) +
                       "," + std::to_string(first.inputs[7].duty)};
     },
     0x1C, 0x16},
    {"charge-signal voltages",
     [](kvpage::Job& job, const cardtest::SwitchRequest& r) {
       const cardtest::ChargeQuery q = cardtest::QueryChargeVoltages(job, r);
       const ChargeVoltageInfo& first = q.values.items[0];
       return Seen{q.open, q.read, q.values.n,
                   std::to_string(first.slot) + ":" + std::to_string(static_cast<std::int32_t>(first.voltage))};
     },
     0x1D, 0x2E},
};

// The commands the rack received, a switch with its value.
std::vector<std::string> Wire(const rackemu::RackEmulator& emu) {
  std::vector<std::string> wire;
  for (const auto& f : emu.Received())
    wire.push_back(std::to_string(f[1]) + (f[1] == 0x1C || f[1] == 0x1D ? "/" + std::to_string(f[4]) : ""));
  return wire;
}

// Each read-back opens its switch, lets the card settle, reads and closes
// the switch: in that order on the wire, from the worker thread, the read
// no sooner than the card's settling time after the opening.
TEST_F(CardTestSteps, ReadBacksOpenReadAndClose) {
  const unsigned int h = ConnectOnWorker(0, "127.0.0.1").handle;
  ASSERT_NE(h, 0u);
  emu->model().With([](rackemu::RackModel& m) {
    m.digital.slots[1].inputs[0].frequency = static_cast<std::uint32_t>(-7);
    m.digital.slots[1].inputs[7].duty = 65535;
    m.charge.slots[6].voltage = static_cast<std::uint32_t>(-120);
    return 0;
  });
  const struct {
    std::vector<std::string> wire;
    int n;
    std::string first;
  } kExpected[] = {{{"28/1", "22", "28/0"}, 2, "1:-7,65535"}, {{"29/1", "46", "29/0"}, 1, "6:-120"}};
  for (std::size_t i = 0; i < std::size(kReadBacks); ++i) {
    const ReadBack& c = kReadBacks[i];
    emu->ClearReceived();
    Mailbox<Seen> box;
    const cardtest::SwitchRequest r{link->Hold()};
    OnWorker([&](kvpage::Job& job) { box.Put(c.query(job, r)); });
    ASSERT_TRUE(box.WaitFor(1)) << c.what;
    const Seen seen = box.Items().at(0);
    EXPECT_EQ(seen.opened.rc, 0) << c.what;
    EXPECT_EQ(seen.opened.status, 0) << c.what;
    EXPECT_TRUE(seen.read) << c.what;
    EXPECT_EQ(seen.n, kExpected[i].n) << c.what;
    EXPECT_EQ(seen.first, kExpected[i].first) << c.what;
    EXPECT_EQ(Wire(*emu), kExpected[i].wire) << c.what;
    const auto opened = cardtest_test::ArrivalsOf(*emu, c.openCmd), read = cardtest_test::ArrivalsOf(*emu, c.readCmd);
    ASSERT_FALSE(opened.empty()) << c.what;
    ASSERT_EQ(read.size(), 1u) << c.what;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(read[0] - opened[0]).count(),
              cardtest::kSwitchSettle.count()) << c.what << ": read before the card settled";
  }
}

// The page goes while the card settles: the reading is not wanted any
// more, but the switch is closed all the same (the request holds the
// page's connection, which stays open), at once rather than after the
// settling time.
TEST_F(CardTestSteps, ReadBacksCloseTheSwitchWhenThePageGoes) {
  for (const ReadBack& c : kReadBacks) {
    worker = std::make_unique<kvpage::JobRunner>([](kvpage::JobRunner::Call) {});
    link = NewLink();
    const unsigned int h = ConnectOnWorker(0, "127.0.0.1").handle;
    ASSERT_NE(h, 0u);
    emu->ClearReceived();
    Mailbox<Seen> box;
    const cardtest::SwitchRequest r{link->Hold()};
    OnWorker([&box, &c, r](kvpage::Job& job) { box.Put(c.query(job, r)); });
    ASSERT_TRUE(emu->WaitForFrames(c.openCmd, 1, 5s)) << c.what;
    PageGoes();
    ASSERT_TRUE(box.WaitFor(1)) << c.what;
    const Seen seen = box.Items().at(0);
    EXPECT_TRUE(seen.opened.Opened()) << c.what;
    EXPECT_FALSE(seen.read) << c.what;
    const std::string open = std::to_string(c.openCmd);
    EXPECT_EQ(Wire(*emu), (std::vector<std::string>{open + "/1", open + "/0"})) << c.what << ": open, then close";
    EXPECT_TRUE(IsSocketConnect(h)) << c.what << ": the page's connection stays open";
    CloseSocket(h);
  }
}

// The page goes while the first of four calibrations waits for a card that
// does not answer: its connection stays open, but the handle the request
// keeps reads 0 from then on, so the other three send nothing and end at
// once.
TEST_F(CardTestSteps, CalibrationSendsNothingOnceThePageWent) {
  const unsigned int h = ConnectOnWorker(0, "127.0.0.1").handle;
  ASSERT_NE(h, 0u);
  emu->faults().Withhold(0x70, true);
  cardtest::Calibration c;
  c.item.channel = 1;
  c.item.type = 1;
  c.chosen = {0, 1, 2, 5};
  c.handle = link->Handle();
  Mailbox<cardtest::CalibrationAnswer> box;
  OnWorker([&box, c](kvpage::Job& job) { box.Put(cardtest::Calibrate(job, c)); });
  ASSERT_TRUE(emu->WaitForFrames(0x70, 1, 5s));
  PageGoes();
  // Long enough for all four reply waits, so that the work has ended when
  // this test does, whatever it sent.
  ASSERT_TRUE(box.WaitFor(1, 30s));
  EXPECT_EQ(box.Items().at(0).slot, 5) << "the last slot's turn came";
  EXPECT_EQ(box.Items().at(0).rc, -1) << "and the library sent nothing for it";
  EXPECT_EQ(emu->ReceivedCommand(0x70).size(), 1u);
  EXPECT_TRUE(IsSocketConnect(h)) << "the page's connection stays open";
  CloseSocket(h);
}

}  // namespace
