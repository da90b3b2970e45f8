// Timing of the current-profile worker against the in-process rack emulator
// on loopback: how late each step goes out (send time minus due time) in a
// profile of 50 ms steps, and how long a stop takes until the run is idle
// (its last event out), beside the round trip of one Off request.
//
//   bench_profile [steps, default 200] [stops, default 20]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulators/rack/emulator.h"
#include <kvdevice.h>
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
  TimedSteps(kvpower::Selection to, kvprofile::EventSink sink, std::vector<double>* lateness)
      : LibraryProfileSteps(to, 1, std::move(sink)), lateness_(lateness) {}
  bool ApplyCurrent(std::uint16_t current, std::int64_t dueMs) override {
    const auto due = Clock::time_point(std::chrono::milliseconds(dueMs));
    lateness_->push_back(Us(Clock::now() - due));
    return LibraryProfileSteps::ApplyCurrent(current, dueMs);
  }

 private:
  std::vector<double>* lateness_;
};

struct Finish {
  std::mutex mu;
  std::condition_variable cv;
  bool firstStep = false, finished = false;
  Clock::time_point finishedAt;
  kvprofile::EventSink Sink() {
    return [this](const kvprofile::ProfileEvent& e) {
      std::lock_guard<std::mutex> lock(mu);
      if (e.kind == kvprofile::ProfileEvent::Kind::kFirstStep) firstStep = true;
      if (e.kind == kvprofile::ProfileEvent::Kind::kFinished) {
        finished = true;
        finishedAt = Clock::now();
      }
      cv.notify_all();
    };
  }
  template <class P>
  void Wait(P p) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, p);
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

  // A profile of `steps` rows 50 ms apart, each with a new current.
  std::vector<kvprofile::ProfileRow> rows;
  for (int i = 0; i < steps; ++i)
    rows.push_back(kvprofile::ProfileRow{i * 50LL, static_cast<std::uint16_t>(1000 + (i % 2) * 500 + i)});
  std::vector<double> lateness;
  {
    Finish f;
    kvprofile::ProfileRunner runner(clock);
    kvprofile::ProfileSource source;
    source.fromFile = false;
    source.rows = rows;
    runner.Start(1, source, std::make_unique<TimedSteps>(all, f.Sink(), &lateness), f.Sink());
    f.Wait([&] { return f.finished; });
    runner.Join();
  }

  // Stops during a long wait, at varying moments after the first step.
  std::vector<double> stopToIdle, offTrip;
  for (int i = 0; i < stops; ++i) {
    Finish f;
    kvprofile::ProfileRunner runner(clock);
    kvprofile::ProfileSource source;
    source.fromFile = false;
    source.rows = {{0, 1000}, {3600000, 2000}};
    runner.Start(1, source, std::make_unique<kvprofile::LibraryProfileSteps>(all, 1, f.Sink()), f.Sink());
    f.Wait([&] { return f.firstStep; });
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 17));
    const auto t0 = Clock::now();
    runner.RequestStop();
    f.Wait([&] { return f.finished; });
    stopToIdle.push_back(Us(f.finishedAt - t0));
    runner.Join();

    ChannelResults r;
    const auto t1 = Clock::now();
    kvpower::SendOnOff(all, kvpower::kOff, &r);
    offTrip.push_back(Us(Clock::now() - t1));
  }

  CloseSocket(handle);
  emu.Stop();

  std::printf("profile of %d steps 50 ms apart, 16 channels on 8 slots\n", steps);
  Print("step lateness", lateness);
  Print("stop -> idle", stopToIdle);
  Print("one Off round trip", offTrip);
  return 0;
}
