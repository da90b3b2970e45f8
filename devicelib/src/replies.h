// Reply slots: the mailboxes between a caller's thread (Reset, Wait) and the
// connection's processing thread (Set). Every slot holds bytes or a value, not
// a typed record; the family code copies the bytes into its records.
//
// Waits block on a condition variable until the slot is ready, its wait limit
// passes (ReplyWaitLimit(), about 5 s) or the connection is stopped (Abort);
// a Wait returns the moment its reply is stored.
//
// Every index and count taken from a reply is checked against the slot's
// capacity: out-of-range results are dropped, counts are clamped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kv {

// How long a Wait may block. Default 5000 ms; tests shorten it.
std::chrono::milliseconds ReplyWaitLimit();
void SetReplyWaitLimit(std::chrono::milliseconds limit);

constexpr int kNoReply = -3;

// The mailbox for one kind of reply: its lock, the wake-up of its waiters
// and the turn of the requests that share it. Every slot kind derives from it.
class ReplySlot {
 public:
  ReplySlot() = default;
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;
  virtual ~ReplySlot() = default;
  // The connection has stopped: wake every waiter; later waits give up at
  // once (nothing can arrive any more). Sticky: a closed connection never
  // reopens.
  void Abort();
  // Held by a request from its reset to the end of its wait: the rack's
  // replies carry no request number, so two requests sharing a slot on one
  // connection take turns instead of taking each other's reply.
  std::mutex& RequestTurn() { return turnMu_; }

 protected:
  // Waits with `lk` held on mu_ until ready() or the limit or Abort.
  template <class Pred>
  bool WaitFor(std::unique_lock<std::mutex>& lk, Pred ready) {
    const auto start = std::chrono::steady_clock::now();
    if (!ready() && !aborted_) {
      // A reply on a local network is often back within tens of
      // microseconds: watch for the next Set briefly before sleeping, which
      // spares the wake-up latency of the condition variable.
      const unsigned seen = changes_.load(std::memory_order_acquire);
      lk.unlock();
      SpinWhileUnchanged(seen, start);
      lk.lock();
    }
    return cv_.wait_until(lk, start + ReplyWaitLimit(), [&] { return ready() || aborted_; }) && ready();
  }
  // After every change of the slot's data, with the lock released.
  void Notify() {
    changes_.fetch_add(1, std::memory_order_release);
    cv_.notify_all();
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool aborted_ = false;

 private:
  void SpinWhileUnchanged(unsigned seen, std::chrono::steady_clock::time_point start) const;
  std::atomic<unsigned> changes_{0};
  std::mutex turnMu_;
};

// A fixed-size record. Set copies up to size() bytes and zero-fills the rest.
class RecordSlot : public ReplySlot {
 public:
  enum class ReadyRule { kOnSet, kByte1Below0x80 };
  struct Config {
    std::size_t size;
    std::uint8_t fill = 0;          // Reset fills every byte with this
    int okResult = 0;               // Wait's result when ready...
    bool resultIsByte1 = false;     // ...or byte 1 of the record
    ReadyRule ready = ReadyRule::kOnSet;
    std::vector<std::uint8_t> resetPrefix{};  // written over the fill by Reset()
  };
  explicit RecordSlot(Config c);

  void Reset();
  // Reset, then bytes 0.. = init (the card serial-number slot: {slot, 255}).
  void ResetWith(const std::uint8_t* init, std::size_t n);
  void Set(const std::uint8_t* data, std::size_t n);
  // Ready: copies size() bytes to out (may be null) and returns the result;
  // else kNoReply without copying.
  int Wait(void* out);

  std::size_t size() const { return cfg_.size; }
  bool Ready() const;
  std::vector<std::uint8_t> Snapshot() const;

 protected:
  // consumeOnWait: a successful Wait clears the ready state (EventRecordSlot).
  RecordSlot(Config c, bool consumeOnWait);

 private:
  bool IsReadyLocked() const;
  Config cfg_;
  bool consumeOnWait_ = false;
  std::vector<std::uint8_t> data_;
  bool set_ = false;
};

// A whole reply frame of fixed size whose ready state works like a
// manual-reset event: Wait returns the record's size and resets it, so every
// Wait takes one reply (the monitoring replies, read by send-only queries and
// separate reads).
class EventRecordSlot : public RecordSlot {
 public:
  explicit EventRecordSlot(std::size_t size);
};

// One integer value decoded from the reply's bytes (little-endian).
class ValueSlot : public ReplySlot {
 public:
  enum class Kind { kI8, kU8, kBool8, kU16, kI32 };
  struct Config {
    Kind kind;
    std::int32_t resetValue = 0;
    bool resetClearsValue = true;  // false: Reset clears the ready state only
    bool returnsValue = true;      // false: Wait returns 0 and writes *out
    int timeoutResult = kNoReply;
  };
  explicit ValueSlot(Config c);

  void Reset();
  // Decodes n (1..4) bytes as the slot's kind.
  void Set(const std::uint8_t* data, std::size_t n);
  // Ready: *out = value (out may be null), returns the value or 0 as
  // configured; else timeoutResult.
  int Wait(std::int32_t* out = nullptr);

  bool Ready() const;
  std::int32_t Value() const;

 private:
  Config cfg_;
  std::int32_t value_;
  bool ready_ = false;
};

// Arrival only.
class FlagSlot : public ReplySlot {
 public:
  void Reset();
  void Set();
  int Wait();  // 1 when arrived, 0 when not
  bool Ready() const;

 private:
  bool ready_ = false;
};

// The error-analysis card's acknowledgement of one firmware chunk: its
// result byte (0 = accepted). Reset before each chunk goes out, so neither an
// error byte nor a late acknowledgement of an earlier chunk carries over.
class UploadAckEvent : public ReplySlot {
 public:
  void Reset();
  void Signal(std::uint8_t result);
  // True when the acknowledgement arrived within the wait limit; false on
  // time-out or when the connection stopped.
  bool WaitAck();
  std::uint8_t Result() const;
  bool Ready() const;
  // The upload's stop flag: cleared at construction and after every wait;
  // nothing in the library sets it, so an upload is never stopped by it.
  bool StopRequested() const;

 private:
  std::uint8_t result_ = 0;
  bool signalled_ = false;
  bool stop_ = false;
};

// One result byte per slot (0..7) and channel: 16 (two channels) or 24
// (three channels) bytes, 0xFF = no result. Ready when received >= expected.
class ChannelResultSlot : public ReplySlot {
 public:
  ChannelResultSlot(int channelsPerSlot, int initialExpected);

  void Reset(int expected);  // clamped to 0..255
  // Returns false (and counts nothing) when slot or channel is out of range.
  bool Set(int slot, int channel, std::uint8_t result);
  // Copies size() bytes to out (may be null), returns the received count,
  // also on time-out.
  int Wait(void* out);

  std::size_t size() const { return results_.size(); }
  int Expected() const;
  int Received() const;
  std::vector<std::uint8_t> Snapshot() const;

 private:
  int channels_;
  std::vector<std::uint8_t> results_;
  std::vector<bool> arrived_;  // a repeated result for one channel counts once
  int expected_;
  int received_ = 0;
};

// Up to eight SlotResult items, 5 packed bytes each: u8 slot, u32 result.
class SlotResultListSlot : public ReplySlot {
 public:
  static constexpr int kCapacity = 8;
  static constexpr std::size_t kItemSize = 5;

  void Reset(int expected);
  // Appends one item; false when eight are held already (dropped).
  bool Set(std::uint8_t slot, std::uint32_t result);
  // Copies received × 5 bytes to out (may be null); returns received, also on
  // time-out. Ready when received >= expected.
  int Wait(void* out);
  int Received() const;

 private:
  std::uint8_t items_[kCapacity * kItemSize] = {};
  int expected_ = 0;
  int received_ = 0;
};

// A count and that many fixed-size items: a fixed capacity (8 or 10) or
// storage sized to each reply.
class RecordListSlot : public ReplySlot {
 public:
  struct Config {
    std::size_t itemSize;
    std::size_t capacity;                 // 0: sized to the reply
    bool readyWhenCountNonZero = false;   // else ready on any Set
    bool returnsCount = true;             // false: Wait returns 0
    int timeoutResult = kNoReply;
  };
  explicit RecordListSlot(Config c);

  void Reset();
  // count from the reply (negative = none); items read `stride` bytes apart
  // (0 = itemSize) from `items`, of which `avail` bytes may be read. The count
  // is clamped to the capacity and to the items that lie within avail.
  void Set(int count, const std::uint8_t* items, std::size_t avail, std::size_t stride = 0);
  // Items already laid out at itemSize (variable-length walks build them):
  // stores `count` (clamped to capacity) and the first nrecords records.
  void SetRecords(int count, const std::uint8_t* records, std::size_t nrecords);
  // Copies min(count, maxItems) items to out; returns that number (or 0 when
  // returnsCount is false). Time-out: timeoutResult without copying.
  int Wait(void* out, std::size_t maxItems);

  std::size_t itemSize() const { return cfg_.itemSize; }
  std::size_t capacity() const { return cfg_.capacity; }
  int Count() const;
  bool Ready() const;
  std::vector<std::uint8_t> Snapshot() const;  // count × itemSize bytes

 private:
  bool IsReadyLocked() const;
  Config cfg_;
  std::vector<std::uint8_t> data_;
  int count_ = 0;
  bool set_ = false;
};

// All slots of a connection but the error-analysis card's, in construction
// order. Command -> member (Wait result when ready):
//   8 version (465)          11 systemConfigSet (i8)     6 screenCapture (0)
//  33 systemConfigRead (0)   19 clock (i8)              24 warningClear (flag)
//   7 cardSn (0)             26 radio (0, *out=0/1)     96 loadPulse (i8)
//  97 loadState (i8)         98 loadStateRead (i8)     144 hvMode (count)
// 148 hvOnOff (count)       147 hvMonitor (333)        146 hvFormatRead (count)
// 149 hvOnOffRead (0)       151 hvEnableRead (0)       152 hvWarning (128)
// 155 hvCalibration (count) 153 hvCurCalibration (byte 1)
// 154 hvVolCalibration (byte 1)                         12 powerMode (count)
//  15,150 enable (u16)       17 powerReady (flag)       10 powerOnOff (count)
// 132 powerCalibration (count)                          34 powerFormatRead (count)
//  35 powerEnableRead (0)    36 powerOnOffRead (0)       9 powerMonitor (293)
//  23 powerWarning (u32, -1 on time-out)                 4 powerMonitorOtp (61)
//  18 resistanceSet (0)      37 resistanceRead (0)      64 resistanceFileNames (count)
//  65,193 fileUpload (byte)  20 relay (i32)             38 relayRead (count)
//  21 digitalSet (count)     39 digitalConfigRead (count)
//  28 digitalQuerySwitch (0, *out)                      22 digitalMonitor (count)
// 160 digitalVoltage (0, *out)                         113 totalVolConfigSet (0)
// 114 totalVolInfo (0)      115 totalVolConfigRead (0) 116 totalVolSwitch (0)
//  40 analogTotalVoltage (count)   41 analogVoltageSwitch (count)
//  42 analogChannelConfig (count)  43 analogChannelSwitch (count)
//  44 analogConfigRead (count)     31 analogInput (count, 0 on time-out)
// 112 analogKb (i32, reset -1)     45 chargeSet (count)
//  29 chargeQuerySwitch (0, *out)  46 chargeVoltage (count)
//  47 chargeConfigRead (count)    192 simulationOnOff (count)
struct ReplyStore {
  ReplyStore();
  ReplyStore(const ReplyStore&) = delete;
  ReplyStore& operator=(const ReplyStore&) = delete;

  RecordSlot version;             // 465 bytes: the frame, mapped by its length
  ValueSlot systemConfigSet;
  RecordSlot screenCapture;       // 40 bytes
  RecordSlot systemConfigRead;    // 27 bytes (SystemInfo)
  ValueSlot clock;
  FlagSlot warningClear;
  RecordSlot cardSn;              // 2 bytes; ResetWith({slot, 255})
  ValueSlot radio;
  ValueSlot loadPulse;
  ValueSlot loadState;
  ValueSlot loadStateRead;
  ChannelResultSlot hvMode;       // 24 results, 3 channels per slot
  ChannelResultSlot hvOnOff;      // 24 results
  EventRecordSlot hvMonitor;      // 333 bytes: the frame
  RecordListSlot hvFormatRead;    // 29-byte items, sized to the reply
  RecordSlot hvOnOffRead;         // 24 bytes
  RecordSlot hvEnableRead;        // 24 bytes
  RecordSlot hvWarning;           // 128 bytes, reset 0xFF
  RecordListSlot hvCalibration;   // 8 × 146, ready when count != 0
  RecordSlot hvCurCalibration;    // 8 bytes, ready when byte 1 < 0x80
  RecordSlot hvVolCalibration;    // 8 bytes, ready when byte 1 < 0x80
  ChannelResultSlot powerMode;    // 16 results
  ValueSlot enable;               // commands 15 and 150
  FlagSlot powerReady;
  ChannelResultSlot powerOnOff;   // 16 results
  RecordListSlot powerCalibration;  // 8 × 102, ready when count != 0
  RecordListSlot powerFormatRead;   // 25-byte items, sized to the reply
  RecordSlot powerEnableRead;     // 16 bytes
  RecordSlot powerOnOffRead;      // 16 bytes
  EventRecordSlot powerMonitor;   // 293 bytes: the frame
  ValueSlot powerWarning;
  EventRecordSlot powerMonitorOtp;  // 61 bytes: the frame
  RecordSlot resistanceSet;       // 9 bytes
  RecordListSlot resistanceRead;  // 210-byte items, sized to the reply
  RecordListSlot resistanceFileNames;  // 10 × 20
  ValueSlot fileUpload;           // commands 65 and 193
  ValueSlot relay;
  RecordListSlot relayRead;       // 33-byte items, sized to the reply
  SlotResultListSlot digitalSet;
  RecordListSlot digitalConfigRead;  // 8 × 90 DigitCardFormat, from 92-byte blocks
  ValueSlot digitalQuerySwitch;
  RecordListSlot digitalMonitor;  // 8 × 49
  ValueSlot digitalVoltage;
  RecordSlot totalVolConfigSet;   // 8 bytes, reset 0xFF
  RecordSlot totalVolInfo;        // 20 bytes, reset 0xFF
  RecordSlot totalVolConfigRead;  // 16 bytes, reset 0xFF
  RecordSlot totalVolSwitch;      // 8 bytes, reset 0xFF
  SlotResultListSlot analogTotalVoltage;
  SlotResultListSlot analogVoltageSwitch;
  SlotResultListSlot analogChannelConfig;
  SlotResultListSlot analogChannelSwitch;
  RecordListSlot analogConfigRead;  // 8 × 40
  RecordListSlot analogInput;       // 8 × 53, ready when count != 0
  ValueSlot analogKb;
  SlotResultListSlot chargeSet;
  ValueSlot chargeQuerySwitch;
  RecordListSlot chargeVoltage;     // 8 × 5
  RecordListSlot chargeConfigRead;  // 8 × 12
  ChannelResultSlot simulationOnOff;  // 16 results

  void AbortAll();
  std::size_t SlotCount() const { return all_.size(); }

 private:
  std::vector<ReplySlot*> all_;
};

// Error-analysis card slots. 48 version (21: the frame's first 21 bytes),
// 49 status (13: the frame's first 13 bytes), 50 statusSet, 51 ipSet,
// 53 canSet (unsigned byte each), 52 uploadAck (the firmware chunk's result).
struct ErrAnalyReplyStore {
  ErrAnalyReplyStore();
  ErrAnalyReplyStore(const ErrAnalyReplyStore&) = delete;
  ErrAnalyReplyStore& operator=(const ErrAnalyReplyStore&) = delete;

  RecordSlot version;
  RecordSlot status;
  ValueSlot statusSet;
  ValueSlot ipSet;
  ValueSlot canSet;
  UploadAckEvent uploadAck;

  void AbortAll();
};

}  // namespace kv
