// A page's poll: at most one round in flight, whatever ends a round (shown,
// forgotten by the poll, forgotten with its runner at a disconnect): a tick
// while one is under way asks nothing, and after any end the next tick asks
// again. No flag of the page's decides it.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <optional>

#include "base/Finisher.h"
#include "pages/common/PageJobs.h"
#include "pages/common/PagePoll.h"
#include "pages/common/core/RackLink.h"
#include "qt_page_test.h"

namespace {

using namespace std::chrono_literals;

class PagePollTest : public ::testing::Test {
 protected:
  ~PagePollTest() override {
    for (std::size_t i = 0; i < gates.size(); ++i)
      if (!opened[i]) gates[i].set_value();
    poll.reset();
    jobs.reset();
    kvpage::FinishAll();
  }
  // A poll whose rounds each wait at their own gate; round n shows n.
  void MakePoll() {
    poll = std::make_unique<kvpage::Poll>(
        &owner, jobs->Runner(),
        [this]() -> std::optional<std::shared_future<void>> {
          if (!asking) return std::nullopt;
          gates.emplace_back();
          opened.push_back(false);
          return gates.back().get_future().share();
        },
        [this](std::shared_future<void>& gate) {
          const int round = ++asked;
          gate.wait();
          return round;
        },
        [this](int round) { shown.push_back(round); });
  }
  void Open(int round) {
    const std::size_t i = static_cast<std::size_t>(round - 1);
    opened[i] = true;
    gates[i].set_value();
  }

  QObject owner;
  std::unique_ptr<kvpage::PageJobs> jobs = std::make_unique<kvpage::PageJobs>();
  std::unique_ptr<kvpage::Poll> poll;
  std::deque<std::promise<void>> gates;
  std::deque<bool> opened;
  std::atomic<int> asked{0};
  bool asking = true;
  std::vector<int> shown;
};

TEST_F(PagePollTest, OneRoundAtATimeAndAgainAfterItsEnd) {
  MakePoll();
  poll->Tick();
  ASSERT_TRUE(kvtest::WaitFor([&] { return asked == 1; }));
  poll->Tick();
  poll->Tick();
  EXPECT_TRUE(poll->Busy());
  EXPECT_EQ(gates.size(), 1u) << "a tick asked while a round was under way";
  Open(1);
  ASSERT_TRUE(kvtest::WaitFor([&] { return !poll->Busy(); }));
  EXPECT_EQ(shown, std::vector<int>{1});
  poll->Tick();
  ASSERT_TRUE(kvtest::WaitFor([&] { return asked == 2; }));
  Open(2);
  ASSERT_TRUE(kvtest::WaitFor([&] { return shown.size() == 2; }));

  // A tick whose read gives nothing asks nothing.
  asking = false;
  poll->Tick();
  EXPECT_FALSE(poll->Busy());
  EXPECT_EQ(gates.size(), 2u);

  // The timer ticks the same way; it is the poll's child, where a look for
  // the page's timers finds it.
  asking = true;
  poll->Start(10);
  EXPECT_TRUE(poll->IsActive());
  ASSERT_EQ(owner.findChildren<QTimer*>().size(), 1);
  EXPECT_TRUE(owner.findChildren<QTimer*>().front()->isActive());
  ASSERT_TRUE(kvtest::WaitFor([&] { return asked == 3; }));
  poll->Stop();
  EXPECT_FALSE(poll->IsActive());
  Open(3);
  ASSERT_TRUE(kvtest::WaitFor([&] { return shown.size() == 3; })) << "a stopped poll still shows its round";
  EXPECT_EQ(gates.size(), 3u);
}

// A round under way at a disconnect, whether the link forgets the poll or
// the runner it sends on: nothing of it is shown, and the next tick asks
// again (behind it on the runner).
TEST_F(PagePollTest, ARoundForgottenAtADisconnectLetsTheNextTickAsk) {
  MakePoll();
  kvpage::RackLink link(kvpage::RackLink::WhenPageGoes::kClose, 1, [](unsigned int) {});
  link.Serve(*poll);
  poll->Start(60000);
  poll->Tick();
  ASSERT_TRUE(kvtest::WaitFor([&] { return asked == 1; }));
  link.Drop();
  EXPECT_FALSE(poll->IsActive()) << "a disconnect left the poll ticking";
  EXPECT_FALSE(poll->Busy());
  poll->Tick();
  EXPECT_TRUE(poll->Busy()) << "the tick after the disconnect asked nothing";
  Open(1);
  Open(2);
  ASSERT_TRUE(kvtest::WaitFor([&] { return !shown.empty(); }));
  EXPECT_EQ(shown, std::vector<int>{2}) << "the forgotten round was shown";

  // The runner forgets (the page's operations at a disconnect, on a runner
  // the poll shares): the poll is not left waiting for a result that never
  // comes.
  poll->Tick();
  ASSERT_TRUE(kvtest::WaitFor([&] { return asked == 3; }));
  jobs->Forget();
  EXPECT_FALSE(poll->Busy());
  poll->Tick();
  EXPECT_TRUE(poll->Busy());
  Open(3);
  ASSERT_TRUE(kvtest::WaitFor([&] { return asked == 4; }));
  Open(4);
  ASSERT_TRUE(kvtest::WaitFor([&] { return shown.size() == 2; }));
  EXPECT_EQ(shown, (std::vector<int>{2, 4}));
}

}  // namespace
