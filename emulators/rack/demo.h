// A rack that looks alive without a test driving it, for a person trying the
// program: its power and active-balance channels start configured and on,
// their monitoring values wander, and an alarm comes a while after a client
// connects. No Qt.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "emulator.h"

namespace rackemu {

struct DemoOptions {
  std::chrono::milliseconds step{250};         // how often the values move
  std::chrono::milliseconds alarmAfter{15000};  // from a client's connect to its alarm
};

class DemoRack {
 public:
  explicit DemoRack(RackEmulator& rack, DemoOptions options = {});
  ~DemoRack();  // stops and joins
  DemoRack(const DemoRack&) = delete;
  DemoRack& operator=(const DemoRack&) = delete;

  // Switches the power channels on and starts moving their values.
  void Start();
  void Stop();

 private:
  void Run();
  void Move(double phase);

  RackEmulator& rack_;
  DemoOptions options_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace rackemu
