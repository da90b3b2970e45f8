// The end both programs share (kvapp::RunWindow): the window closes at once
// while a job it leaves is still in the library's reply wait, and that job
// ends before RunWindow returns, while the application is still there.
// The emulator's model has members named "slots": it comes before Qt's macros.
#include "emulators/rack/emulator.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/ProgramRun.h"
#include <kvdevice.h>
#include "base/Finisher.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kClock = 0x13;  // set by every connect; the rack holds it

struct JobState {
  std::atomic<bool> returned{false};  // the library call came back
  std::atomic<bool> ended{false};     // the job's end, handed over, ran
  std::atomic<bool> appThere{false};  // the application existed as it ended
  bool waitingAsTheWindowWent = false;
};

// A window with a job in flight, as a page leaves one: its destructor hands
// the job's end to the process's Finisher.
class WindowWithAJob : public QWidget {
 public:
  explicit WindowWithAJob(std::shared_ptr<JobState> state) : state_(std::move(state)) {}
  ~WindowWithAJob() override {
    state_->waitingAsTheWindowWent = !state_->returned;
    kvpage::FinishLater([job = job, state = state_] {
      job->join();
      state->appThere = QCoreApplication::instance() != nullptr;
      state->ended = true;
    });
  }
  std::shared_ptr<std::thread> job;

 private:
  std::shared_ptr<JobState> state_;
};

TEST(RunWindow, AJobTheWindowLeftEndsBeforeItReturns) {
  rackemu::RackEmulator rack;
  ASSERT_TRUE(rack.Start());
  rack.faults().Withhold(kClock, true);
  const int port = rack.Port();
  auto state = std::make_shared<JobState>();
  const int rc = kvapp::RunWindow([&] {
    auto w = std::make_unique<WindowWithAJob>(state);
    // The job connects; the connect's clock request waits for the rack.
    w->job = std::make_shared<std::thread>([port, state] {
      CloseSocket(Connect2Server("127.0.0.1", port));
      state->returned = true;
    });
    // Closed once the loop runs and the rack holds the request.
    QTimer::singleShot(0, w.get(), [&rack, w = w.get()] {
      EXPECT_TRUE(rack.WaitForFrames(kClock, 1, 10s)) << "the job's request did not reach the rack";
      w->close();
    });
    return w;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(state->waitingAsTheWindowWent) << "the window waited for the rack before it went";
  EXPECT_TRUE(state->ended) << "RunWindow returned while the job the window left was still running";
  EXPECT_TRUE(state->appThere);
  kvpage::FinishAll();  // where it failed: the job ends before the rack goes
}

}  // namespace
