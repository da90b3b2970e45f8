// Timing of the current profile's worker, played as a job on a page's job
// runner, against the in-process rack emulator on loopback: how late each
// step goes out (send time minus due time) in a profile of 50 ms steps, and
// how long a stop (the run's job cancelled) takes until the run is idle (its
// Off answered, its work returned), beside the round trip of one Off
// request.
//
//   bench_profile [steps, default 200] [stops, default 20]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulators/rack/emulator.h"
#include <kvdevice.h>
#include "pages/common/core/JobRunner.h"
#include "pages/simulator/core/sink_profile.h"

namespace {

using Clock = std::chrono::steady_clock;

double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Median, 99th percentile and maximum of a set of samples.
void Print(const char* what, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  const auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))]; };
  std::printf("%-28s n=%-4zu median %8.3f ms   p99 %8.3f ms   max %8.3f ms\n", what, v.size(), at(0.5) / 1000,
              at(0.99) / 1000, v.back() / 1000);
}

// The library's steps, timing when each setting goes out against its due
// time on the run's clock (steady_clock milliseconds).
class TimedSteps : public kvprofile::LibraryProfileSteps {
 public:
  TimedSteps(kvpower::Selection to, std::vector<double>* lateness) : LibraryProfileSteps(to), lateness_(lateness) {}
  kvprofile::StepResult ApplyCurrent(std::uint16_t current, std::int64_t dueMs) override {
    const auto due = Clock::time_point(std::chrono::milliseconds(dueMs));
    lateness_->push_back(Us(Clock::now() - due));
    return LibraryProfileSteps::ApplyCurrent(current, dueMs);
  }

 private:
  std::vector<double>* lateness_;
};

// What the job thread tells the bench: the first step was played, the work
// returned (and when).
struct Progress {
  std::mutex mu;
  std::condition_variable cv;
  bool firstStep = false, returned = false;
  Clock::time_point returnedAt;
  kvprofile::EventSink Sink() {
    return [this](const kvprofile::ProfileEvent& e) {
      if (e.kind != kvprofile::ProfileEvent::Kind::kFirstStep) return;
      std::lock_guard<std::mutex> lock(mu);
      firstStep = true;
      cv.notify_all();
    };
  }
  void Returned() {
    std::lock_guard<std::mutex> lock(mu);
    returned = true;
    returnedAt = Clock::now();
    cv.notify_all();
  }
  template <class P>
  void Wait(P p) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, p);
  }
};

// A page's job runner whose deliveries nobody runs: the bench's thread is
// the page's, and what the work reports goes to Progress.
struct Page {
  std::mutex mu;
  std::vector<kvpage::JobRunner::Call> undelivered;
  kvpage::JobRunner runner{[this](kvpage::JobRunner::Call c) {
    std::lock_guard<std::mutex> lock(mu);
    undelivered.push_back(std::move(c));
  }};
  std::uint64_t Play(kvprofile::ProfileClock& clock, kvprofile::ProfileSource source,
                     std::shared_ptr<kvprofile::ProfileSteps> steps, Progress& progress) {
    return runner.Run(
        [&clock, source = std::move(source), steps = std::move(steps), &progress](kvpage::Job& job) {
          kvprofile::SinkCcProfileWorker(job, clock, source, *steps, progress.Sink());
          progress.Returned();
        },
        [] {});
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
  const int stops = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

  rackemu::Options o;
  o.cardTypes = {3, 3, 3, 3, 8, 8, 8, 8};
  o.record = false;
  rackemu::RackEmulator emu(o);
  std::string error;
  if (!emu.Start(&error)) {
    std::fprintf(stderr, "emulator: %s\n", error.c_str());
    return 1;
  }
  const unsigned int handle = Connect2Server("127.0.0.1", emu.Port());
  if (!handle) {
    std::fprintf(stderr, "no connection to the emulator\n");
    return 1;
  }
  const kvpower::Selection all{handle, 0xFF, 0x03};  // 16 channels, 8 replies per setting
  kvprofile::SteadyProfileClock clock;
  Page page;

  // A profile of `steps` rows 50 ms apart, each with a new current.
  std::vector<kvprofile::ProfileRow> rows;
  for (int i = 0; i < steps; ++i)
    rows.push_back(kvprofile::ProfileRow{i * 50LL, static_cast<std::uint16_t>(1000 + (i % 2) * 500 + i)});
  std::vector<double> lateness;
  {
    Progress p;
    kvprofile::ProfileSource source;
    source.fromFile = false;
    source.rows = rows;
    page.Play(clock, source, std::make_shared<TimedSteps>(all, &lateness), p);
    p.Wait([&] { return p.returned; });
  }

  // Stops during a long wait, at varying moments after the first step.
  std::vector<double> stopToIdle, offTrip;
  for (int i = 0; i < stops; ++i) {
    Progress p;
    kvprofile::ProfileSource source;
    source.fromFile = false;
    source.rows = {{0, 1000}, {3600000, 2000}};
    const std::uint64_t id = page.Play(clock, source, std::make_shared<kvprofile::LibraryProfileSteps>(all), p);
    p.Wait([&] { return p.firstStep; });
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 17));
    const auto t0 = Clock::now();
    page.runner.Cancel(id);
    p.Wait([&] { return p.returned; });
    stopToIdle.push_back(Us(p.returnedAt - t0));

    ChannelResults r;
    const auto t1 = Clock::now();
    kvpower::SendOnOff(all, kvpower::kOff, &r);
    offTrip.push_back(Us(Clock::now() - t1));
  }

  page.runner.Leave();
  CloseSocket(handle);
  emu.Stop();

  std::printf("profile of %d steps 50 ms apart, 16 channels on 8 slots\n", steps);
  Print("step lateness", lateness);
  Print("stop -> idle", stopToIdle);
  Print("one Off round trip", offTrip);
  return 0;
}
