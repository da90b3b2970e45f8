// Alarm reports decoded from the rack's frames, and their hand-over from
// several threads to one consumer in posting order.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "pages/simulator/core/alarm_report.h"

namespace {

using Bytes = std::vector<unsigned char>;

// 02 20 len16 payload 03 with the type at payload byte 0 and data at byte 4.
Bytes Report(unsigned char type, unsigned char data, int payload = 5) {
  Bytes f = {0x02, 0x20, static_cast<unsigned char>(payload), static_cast<unsigned char>(payload >> 8)};
  for (int i = 0; i < payload; ++i) f.push_back(0);
  if (payload > 0) f[4] = type;
  if (payload > 4) f[8] = data;
  f.push_back(0x03);
  return f;
}

std::string Text(const Bytes& f) { return kvalarm::AlarmReportText(f.data(), static_cast<int>(f.size())); }

TEST(AlarmReport, Texts) {
  struct Case {
    unsigned char type, data;
    const char* text;
  };
  const Case cases[] = {
      {1, 1, "第1个风扇故障"},
      {1, 2, "第2个风扇故障"},
      {1, 4, "第3个风扇故障"},
      {1, 8, "第4个风扇故障"},
      {1, 3, "第0个风扇故障"},
      {1, 0, "第0个风扇故障"},
      {2, 0x25, "第2个槽 第5通道过压警告"},
      {2, 0xFF, "第15个槽 第15通道过压警告"},
      {3, 0x10, "第1个槽 第0通道过流警告"},
      {4, 0x11, ""},
      {0, 0x11, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(Report(c.type, c.data)), c.text) << int(c.type) << "/" << int(c.data);
  // A longer payload is read the same way.
  EXPECT_EQ(Text(Report(2, 0x25, 12)), "第2个槽 第5通道过压警告");
}

TEST(AlarmReport, FramesThatAreNoWholeReportGiveNoText) {
  Bytes shortPayload = Report(2, 0x25, 4);  // ends before the data byte
  Bytes otherCommand = Report(2, 0x25);
  otherCommand[1] = 0x21;
  Bytes badStart = Report(2, 0x25);
  badStart[0] = 0x00;
  Bytes noEnd = Report(2, 0x25);
  noEnd.back() = 0x00;
  Bytes cut = Report(2, 0x25);
  cut.pop_back();  // the length field points past the buffer
  Bytes longLength = Report(2, 0x25);
  longLength[2] = 0xFF;
  longLength[3] = 0xFF;
  const std::pair<const char*, Bytes> cases[] = {
      {"payload without data byte", shortPayload}, {"command 0x21", otherCommand}, {"start byte", badStart},
      {"end byte", noEnd},   {"cut before the end byte", cut}, {"length past the buffer", longLength},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(kvalarm::IsAlarmFrame(c.second.data(), static_cast<int>(c.second.size()))) << c.first;
    EXPECT_EQ(Text(c.second), "") << c.first;
  }
  EXPECT_FALSE(kvalarm::IsAlarmFrame(nullptr, 10));
  const Bytes good = Report(1, 1);
  EXPECT_FALSE(kvalarm::IsAlarmFrame(good.data(), 0));
  EXPECT_FALSE(kvalarm::IsAlarmFrame(good.data(), -5));
}

// Four threads post while the consumer takes on its own thread whenever it
// is told the inbox turned non-empty: every text arrives once, in the order
// each thread posted it.
TEST(AlarmInbox, KeepsEveryPosterOrderAcrossThreads) {
  std::mutex mu;
  std::condition_variable cv;
  int notices = 0;
  kvalarm::AlarmInbox inbox([&] {
    std::lock_guard<std::mutex> lock(mu);
    ++notices;
    cv.notify_one();
  });
  constexpr int kThreads = 4, kEach = 2000;
  std::atomic<int> finished{0};
  std::vector<std::string> got;
  std::thread consumer([&] {
    for (;;) {
      bool last;
      {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return notices > 0 || finished == kThreads; });
        notices = 0;
        last = finished == kThreads;
      }
      for (std::string& t : inbox.Take()) got.push_back(std::move(t));
      if (last) {
        for (std::string& t : inbox.Take()) got.push_back(std::move(t));
        return;
      }
    }
  });
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) inbox.Post(std::to_string(t) + ":" + std::to_string(i));
      std::lock_guard<std::mutex> lock(mu);
      ++finished;
      cv.notify_one();
    });
  for (std::thread& p : posters) p.join();
  consumer.join();

  ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kEach));
  std::map<int, int> next;
  for (const std::string& s : got) {
    const int t = std::stoi(s.substr(0, s.find(':')));
    const int i = std::stoi(s.substr(s.find(':') + 1));
    ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
    next[t] = i + 1;
  }
}

}  // namespace
