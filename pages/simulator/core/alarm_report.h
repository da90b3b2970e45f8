// Alarm reports the rack pushes (command 0x20), decoded off the GUI thread,
// and the inbox that hands their texts to the GUI thread in arrival order.
// No Qt: the library's processing thread runs this code.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kvalarm {

// True for a whole report: start byte 0x02, command 0x20, the end byte 0x03
// right after the payload inside `length`, and a payload that reaches the
// data byte (frame byte 8).
bool IsAlarmFrame(const unsigned char* frame, int length);

// The UTF-8 text of a report, empty for a frame that is no report or whose
// type is unknown.
std::string AlarmReportText(const unsigned char* frame, int length);

// Texts posted from any thread, taken by one consumer in posting order.
class AlarmInbox {
 public:
  // notify runs on the posting thread whenever the inbox turns non-empty;
  // the consumer then takes everything at once.
  explicit AlarmInbox(std::function<void()> notify) : notify_(std::move(notify)) {}

  void Post(std::string text);
  std::vector<std::string> Take();

 private:
  std::function<void()> notify_;
  std::mutex mu_;
  std::deque<std::string> texts_;
};

}  // namespace kvalarm
