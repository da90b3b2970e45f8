// The end both programs share (kvapp::RunWindow): the window closes at once
// while a job it leaves is still in the library's reply wait, and that job
// ends before RunWindow returns, while the application is still there. A
// signal ends a program (run_window_child) as its window's close does, and a
// second one at once.
// The emulator's model has members named "slots": it comes before Qt's macros.
#include "emulators/rack/emulator.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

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

// A window that notes its close.
class ClosingWindow : public QWidget {
 public:
  explicit ClosingWindow(bool* closed) : closed_(closed) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    *closed_ = true;
    event->accept();
  }

 private:
  bool* closed_;
};

// How a test in the process ends a RunWindow by a signal: raised once the
// loop runs, it takes the path a signal from outside takes, run after run,
// and the signal's handling is as it was once RunWindow returned.
TEST(RunWindowSignals, ARaiseInTheProcessEndsEachRunAsItsClose) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
  for (int run = 0; run < 2; ++run) {
    bool closed = false;
    const int rc = kvapp::RunWindow([&closed] {
      auto w = std::make_unique<ClosingWindow>(&closed);
      QTimer::singleShot(0, w.get(), [] { raise(SIGTERM); });
      return w;
    });
    EXPECT_EQ(rc, 128 + SIGTERM) << "run " << run;
    EXPECT_TRUE(closed) << "run " << run;
  }
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "RunWindow left SIGTERM to its own handler";
}

// run_window_child, and what it says on standard output.
class Child {
 public:
  explicit Child(const QStringList& args) {
    process_.start(KV_RUN_WINDOW_CHILD, args);
    started_ = process_.waitForStarted(10000);
  }
  ~Child() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(10000);
  }
  bool Started() const { return started_; }

  // The next line it says; empty once it ended without one.
  std::string NextLine() {
    while (!process_.canReadLine() && process_.waitForReadyRead(30000)) {
    }
    return process_.readLine().trimmed().toStdString();
  }
  void Signal(int sig) { ::kill(static_cast<pid_t>(process_.processId()), sig); }
  // Lets the work its window handed over end.
  void Release() {
    process_.write("\n");
    process_.waitForBytesWritten(10000);
  }
  // Its exit code, -1 when a signal ended it or it did not end.
  int ExitCode() {
    if (!process_.waitForFinished(30000) || process_.exitStatus() != QProcess::NormalExit) return -1;
    return process_.exitCode();
  }

 private:
  QProcess process_;
  bool started_ = false;
};

struct SignalCase {
  const char* name;
  QStringList args;
  const char* ready;            // the line after which the signals go, or none
  std::vector<int> atReady;     // sent once it said `ready`
  std::vector<int> duringWork;  // sent once the work began
  bool workEnds;                // the work is let end
  int exitCode;
};

// The close path runs (the window's closeEvent, then its going, which hands
// its work over; the end waits for that work until it is let end), or a
// second signal ends the process at once, the work's end not reached.
void Play(const SignalCase& c) {
  Child child(c.args);
  ASSERT_TRUE(child.Started());
  if (c.ready) ASSERT_EQ(child.NextLine(), c.ready);
  for (const int sig : c.atReady) child.Signal(sig);
  ASSERT_EQ(child.NextLine(), "closing");
  ASSERT_EQ(child.NextLine(), "window gone");
  ASSERT_EQ(child.NextLine(), "work begun");
  for (const int sig : c.duringWork) child.Signal(sig);
  if (c.workEnds) {
    child.Release();
    EXPECT_EQ(child.NextLine(), "work ended");
  }
  EXPECT_EQ(child.ExitCode(), c.exitCode);
  EXPECT_EQ(child.NextLine(), "") << "said after its end";
}

TEST(RunWindowSignals, EndTheProgramAsItsWindowsCloseDoes) {
  const SignalCase cases[] = {
      {"SIGTERM", {"waits"}, "running", {SIGTERM}, {}, true, 128 + SIGTERM},
      {"SIGINT", {"waits"}, "running", {SIGINT}, {}, true, 128 + SIGINT},
      {"SIGHUP", {"waits"}, "running", {SIGHUP}, {}, true, 128 + SIGHUP},
      {"a signal before the event loop runs", {"raises", QString::number(SIGINT)}, nullptr, {}, {}, true,
       128 + SIGINT},
      {"a signal during a modal dialog's loop", {"dialog"}, "dialog shown", {SIGHUP}, {}, true, 128 + SIGHUP},
      {"a signal once the window went waits for its work", {"closes"}, nullptr, {}, {SIGTERM}, true,
       128 + SIGTERM},
      {"an ignored one stays ignored", {"ignores", QString::number(SIGHUP)}, "running", {SIGHUP, SIGTERM}, {}, true,
       128 + SIGTERM},
      {"a second one during the work", {"waits"}, "running", {SIGTERM}, {SIGINT}, false, 128 + SIGINT},
      {"a second one, another", {"waits"}, "running", {SIGHUP}, {SIGTERM}, false, 128 + SIGTERM},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Play(c);
  }
}

}  // namespace
