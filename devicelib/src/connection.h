// One TCP connection to a rack: socket, receive thread (reads, reassembles
// frames and stores replies in their slots), processing thread (echoes the
// frames no slot takes and passes them to the caller's callback), the two
// reply stores and the callback.
//
// The receive thread never waits for the processing thread: replies reach
// their slots whatever the callback does. Unclaimed frames wait in a bounded
// queue; when a slow callback lets it fill, the oldest frames are dropped and
// counted (one line on standard error the first time).
//
// Lifetime: always owned by std::shared_ptr (make_shared), so a request on
// one thread keeps the connection alive while CloseSocket runs on another.
// Close() stops it: socket shutdown -> join both threads -> close the socket.
// Close() from inside the callback (the processing thread) cannot join that
// thread: it stops everything else and the thread ends when the callback
// returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "frame.h"
#include <kvdevice.h>
#include "replies.h"

namespace kv {

constexpr int kNotConnected = -1;
constexpr int kSendFailed = -2;

// Unclaimed frames waiting for the processing thread, first in, first out,
// at most kCapacity of them (10 MB). A frame arriving at a full queue pushes
// the oldest one out. Not locked itself: the connection's queue lock guards
// it.
class FrameQueue {
 public:
  static constexpr std::size_t kCapacity = 4096;

  // Appends a copy of the frame; true when the oldest frame had to go.
  bool Push(const FrameView& f);
  // Moves the oldest frame to out; false when none waits.
  bool Pop(Bytes& out);
  bool Empty() const { return frames_.empty(); }
  std::size_t Size() const { return frames_.size(); }
  // Frames pushed out so far.
  std::size_t Dropped() const { return dropped_; }

 private:
  std::deque<Bytes> frames_;
  std::size_t dropped_ = 0;
};

class DeviceConnection : public std::enable_shared_from_this<DeviceConnection> {
 public:
  // Unconnected: no socket, no threads. SendFrame returns -1; DispatchFrame
  // works (tests and the fuzzer drive it directly).
  DeviceConnection();
  ~DeviceConnection();
  DeviceConnection(const DeviceConnection&) = delete;
  DeviceConnection& operator=(const DeviceConnection&) = delete;

  // Connects (non-blocking connect, 2 s limit), sets TCP_NODELAY and
  // keep-alive (5 s idle, 2 s interval) and starts both threads. Must be
  // called on an object owned by a shared_ptr. False when nothing could be
  // opened (no threads are left running).
  bool Open(const char* address, int port);
  // Idempotent; see the file comment. Wakes every waiting request.
  void Close();

  // Sends the whole frame under the send lock (partial sends completed,
  // MSG_NOSIGNAL). Returns the bytes sent, kNotConnected (-1) when the
  // connection is down or n is 0, kSendFailed (-2) on a send error (the
  // connection is then marked down).
  int SendFrame(const std::uint8_t* data, std::size_t n);
  int SendFrame(const Bytes& frame) { return SendFrame(frame.data(), frame.size()); }

  bool IsConnected() const { return connected_.load(); }
  // Marks the connection down and, once no more frames can arrive, releases
  // every waiting request.
  void SetConnected(bool on);

  ReplyStore& replies() { return replies_; }
  ErrAnalyReplyStore& errReplies() { return errReplies_; }

  void SetCallback(DeviceFrameCallback cb) { callback_.store(cb); }
  DeviceFrameCallback Callback() const { return callback_.load(); }

  const char* AddressText() const { return address_.c_str(); }
  int Port() const { return port_; }
  std::uint32_t Handle() const { return handle_.load(); }
  void SetHandle(std::uint32_t h) { handle_.store(h); }

  // Routes one complete frame (5..2500 bytes) into the reply slots; frames no
  // slot takes are echoed to the rack and then passed to the callback.
  // On a connection, replies are routed by the receive thread as they arrive
  // and only unclaimed frames reach the processing thread, which calls this;
  // callable directly on an unconnected object (tests, fuzzer). Frames
  // outside 5..2500 bytes are ignored.
  void DispatchFrame(const std::uint8_t* frame, std::size_t n);
  // Tests: runs right after each echo of DispatchFrame (set before frames
  // flow), so a test can act between the echo and the callback.
  void SetEchoObserver(std::function<void()> observer) { echoObserver_ = std::move(observer); }

  // Frames waiting in the queue right now, and frames dropped from it so far
  // because it was full (tests).
  std::size_t QueuedFrames() const;
  std::size_t DroppedFrames() const;

 private:
  // Open and Close only. Whether the receive thread may keep reading;
  // clearing it shuts the socket down without the send lock, which ends the
  // thread's read and a send blocked in the kernel at once.
  void SetReceiveRun(bool on);
  // Whether the processing thread may keep running; clearing it wakes the
  // thread, which ends without dispatching what still waits.
  void SetProcessRun(bool on);
  void ReceiveLoop();
  static void ProcessMain(std::shared_ptr<DeviceConnection> self);
  void ProcessLoop();
  void PushFrame(const FrameView& f);
  // Stores a frame of a claimed command in its slot; false when unclaimed.
  // work: a kMaxReceivedFrame-byte buffer of the calling thread.
  bool RouteReply(const std::uint8_t* frame, std::size_t n, std::uint8_t* work);
  void ReleaseWaiters();

  ReplyStore replies_;
  ErrAnalyReplyStore errReplies_;

  int fd_ = -1;
  std::atomic<std::uint32_t> handle_{0};
  std::atomic<bool> connected_{false};
  std::string address_;
  int port_ = 0;

  std::mutex sendMu_;

  std::mutex stateMu_;  // guards closed_
  bool closed_ = false;
  std::thread receiveThread_;
  std::atomic<bool> receiveRun_{false};
  std::thread processThread_;

  mutable std::mutex queueMu_;  // guards queue_, receiveDone_ and processRun_
  std::condition_variable queueCv_;  // processing thread: a frame, the end of receiving or its stop
  FrameQueue queue_;
  bool receiveDone_ = true;  // no more frames will be queued
  bool processRun_ = false;

  std::atomic<DeviceFrameCallback> callback_{nullptr};
  std::function<void()> echoObserver_;
  std::uint8_t frameBuffer_[kMaxReceivedFrame] = {};
};

}  // namespace kv
