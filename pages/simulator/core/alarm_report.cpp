/*
 * Turns a pushed alarm frame into text and queues such texts between threads. AlarmReportText
 * reads the frame only after IsAlarmFrame has accepted it. Post and Take share one queue under
 * mu_.
 */
#include "alarm_report.h"

namespace kvalarm {

namespace {
constexpr unsigned char kStart = 0x02;
constexpr unsigned char kEnd = 0x03;
constexpr unsigned char kCommand = 0x20;
constexpr int kTypeByte = 4;
constexpr int kDataByte = 8;

// One bit per fan: 4 gives fan 3. No bit or several give 0.
int FanNumber(unsigned char bit) {
  switch (bit) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    default: return 0;
  }
}
}  // namespace

bool IsAlarmFrame(const unsigned char* frame, int length) {
  if (!frame || length < kDataByte + 2) return false;
  if (frame[0] != kStart || frame[1] != kCommand) return false;
  // Low byte first: 6, 0 means 6 bytes, which puts the end byte at 4 + 6 = 10.
  const int payload = frame[2] | (frame[3] << 8);
  if (kTypeByte + payload <= kDataByte) return false;  // no data byte
  const int end = kTypeByte + payload;
  return end < length && frame[end] == kEnd;
}

std::string AlarmReportText(const unsigned char* frame, int length) {
  if (!IsAlarmFrame(frame, length)) return {};
  const unsigned char data = frame[kDataByte];
  // High half slot, low half channel: 0x32 is slot 3, channel 2.
  const std::string slot = std::to_string(data >> 4);
  const std::string channel = std::to_string(data & 0x0F);
  switch (frame[kTypeByte]) {
    case 1:
      return "第" + std::to_string(FanNumber(data)) + "个风扇故障";
    case 2:
      return "第" + slot + "个槽 第" + channel + "通道过压警告";
    case 3:
      return "第" + slot + "个槽 第" + channel + "通道过流警告";
    default:
      return {};
  }
}

void AlarmInbox::Post(std::string text) {
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> lock(mu_);
    wasEmpty = texts_.empty();
    texts_.push_back(std::move(text));
  }
  // Called after the lock is released, so notify_ may itself call Take.
  if (wasEmpty && notify_) notify_();
}

std::vector<std::string> AlarmInbox::Take() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out(std::make_move_iterator(texts_.begin()),
                               std::make_move_iterator(texts_.end()));
  texts_.clear();
  return out;
}

}  // namespace kvalarm
