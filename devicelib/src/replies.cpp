/*
 * Passes replies from the processing thread to waiting callers through slots that share one
 * pattern. Reset clears the slot and must run before the request goes out, or a quick reply would
 * be wiped. Set stores the data under mu_, then calls Notify with the lock released, which ends
 * the spin in WaitFor and wakes sleepers. Wait copies the data out under the same lock, so a
 * caller never sees a half-written reply. The two stores at the end give each slot its size, ready
 * rule and results, and stop their slots through AbortAll.
 */
#include "replies.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace kv {

namespace {
// Atomic because it is read without a lock by every wait. A wait already asleep keeps the deadline
// it computed; a new limit applies to later ones.
std::atomic<long long> g_waitLimitMs{5000};
}

std::chrono::milliseconds ReplyWaitLimit() { return std::chrono::milliseconds(g_waitLimitMs.load()); }
void SetReplyWaitLimit(std::chrono::milliseconds limit) { g_waitLimitMs.store(limit.count()); }

void ReplySlot::Abort() {
  {
    // The flag changes under mu_, so a waiter cannot test it, miss the change and then go to
    // sleep. A reply stored before the abort is still delivered, since WaitFor returns ready() in
    // the end.
    std::lock_guard<std::mutex> lk(mu_);
    aborted_ = true;
  }
  Notify();
}

// Runs without mu_, otherwise Set could not store the reply being watched for. The counter is just
// a hint: WaitFor takes the lock again and tests the real condition afterwards.
void ReplySlot::SpinWhileUnchanged(unsigned seen, std::chrono::steady_clock::time_point start) const {
  constexpr auto kSpin = std::chrono::microseconds(100);
  // Spins for at most 100 microseconds from the start of the wait, or less when the wait limit is
  // shorter; a limit of 0 does not spin at all.
  const auto until = start + std::min<std::chrono::steady_clock::duration>(kSpin, ReplyWaitLimit());
  while (changes_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();  // gives the core away when others need it
  }
}

// ---- RecordSlot ------------------------------------------------------------

RecordSlot::RecordSlot(Config c) : RecordSlot(std::move(c), false) {}

// Gives a new slot the same contents as Reset: the fill first, then the prefix over it, cut to the
// record size.
RecordSlot::RecordSlot(Config c, bool consumeOnWait)
    : cfg_(std::move(c)), consumeOnWait_(consumeOnWait), data_(cfg_.size, cfg_.fill) {
  std::copy_n(cfg_.resetPrefix.begin(), std::min(cfg_.resetPrefix.size(), data_.size()), data_.begin());
}

void RecordSlot::Reset() { ResetWith(nullptr, 0); }

// Later layers win: fill, then resetPrefix, then init. For cardSn, init {3, 255} turns 00 FF into
// 03 FF. Bytes of init beyond the record are ignored.
void RecordSlot::ResetWith(const std::uint8_t* init, std::size_t n) {
  std::lock_guard<std::mutex> lk(mu_);
  std::fill(data_.begin(), data_.end(), cfg_.fill);
  std::copy_n(cfg_.resetPrefix.begin(), std::min(cfg_.resetPrefix.size(), data_.size()), data_.begin());
  if (init) std::memcpy(data_.data(), init, std::min(n, data_.size()));
  // Without this, the previous reply would satisfy the next Wait at once.
  set_ = false;
}

void RecordSlot::Set(const std::uint8_t* data, std::size_t n) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Null data counts as an empty reply: the record becomes all zeros and is still marked as set.
    const std::size_t k = data ? std::min(n, data_.size()) : 0;
    if (k) std::memcpy(data_.data(), data, k);
    // The tail gets zeros, not cfg_.fill. Three bytes stored in an 8-byte slot with fill 0xFF
    // leave five 0x00 bytes, so 0xFF filling is seen only before a reply.
    std::fill(data_.begin() + static_cast<std::ptrdiff_t>(k), data_.end(), 0);
    set_ = true;
  }
  Notify();
}

// The caller must hold mu_. Under kByte1Below0x80 a reply whose byte 1 is 0x80 or more is stored
// but does not end the wait; a later Set with, say, 0x05 there does.
bool RecordSlot::IsReadyLocked() const {
  if (!set_) return false;
  if (cfg_.ready == ReadyRule::kByte1Below0x80) return data_.size() > 1 && data_[1] < 0x80;
  return true;
}

bool RecordSlot::Ready() const {
  std::lock_guard<std::mutex> lk(mu_);
  return IsReadyLocked();
}

std::vector<std::uint8_t> RecordSlot::Snapshot() const {
  std::lock_guard<std::mutex> lk(mu_);
  return data_;
}

int RecordSlot::Wait(void* out) {
  std::unique_lock<std::mutex> lk(mu_);
  if (!WaitFor(lk, [&] { return IsReadyLocked(); })) return kNoReply;
  // out must have room for size() bytes, however short the reply was.
  if (out) std::memcpy(out, data_.data(), data_.size());
  const int result = cfg_.resultIsByte1 ? (data_.size() > 1 ? data_[1] : 0) : cfg_.okResult;
  // Cleared under the lock that covered the copy, so two waiting threads cannot both take one
  // reply. The bytes stay readable through Snapshot.
  if (consumeOnWait_) set_ = false;
  return result;
}

// ---- EventRecordSlot -------------------------------------------------------

EventRecordSlot::EventRecordSlot(std::size_t size)
    : RecordSlot([size] {
        // The config is built in a lambda because the base class needs it complete before this
        // constructor's body runs. Two frames stored before a Wait leave just the later one.
        Config c{size};
        c.okResult = static_cast<int>(size);
        return c;
      }(), true) {}

// ---- ValueSlot -------------------------------------------------------------

ValueSlot::ValueSlot(Config c) : cfg_(c), value_(c.resetValue) {}

void ValueSlot::Reset() {
  std::lock_guard<std::mutex> lk(mu_);
  // When the value is kept, Value() still gives the last one received, while Wait blocks until a
  // new reply arrives.
  if (cfg_.resetClearsValue) value_ = cfg_.resetValue;
  ready_ = false;
}

// Bytes past the fourth are ignored and absent ones count as 0, so a null or empty reply stores 0
// and is still ready. Bytes 34 12 decode to 0x1234 (4660) as kU16; a single FF is -1 as kI8 and
// 255 as kU8.
void ValueSlot::Set(const std::uint8_t* data, std::size_t n) {
  std::uint32_t raw = 0;
  n = data ? std::min<std::size_t>(n, 4) : 0;
  // Shifting makes the result independent of the host's byte order, and the cast to unsigned keeps
  // a set top bit from overflowing a signed int.
  for (std::size_t i = 0; i < n; ++i) raw |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  std::int32_t v = 0;
  switch (cfg_.kind) {
    case Kind::kI8: v = static_cast<std::int8_t>(raw & 0xFF); break;
    case Kind::kU8: v = static_cast<std::int32_t>(raw & 0xFF); break;
    // Looks at the first byte alone: 02 gives 1, but 00 01 gives 0.
    case Kind::kBool8: v = (raw & 0xFF) != 0 ? 1 : 0; break;
    case Kind::kU16: v = static_cast<std::int32_t>(raw & 0xFFFF); break;
    case Kind::kI32: v = static_cast<std::int32_t>(raw); break;
  }
  {
    std::lock_guard<std::mutex> lk(mu_);
    value_ = v;
    ready_ = true;
  }
  Notify();
}

int ValueSlot::Wait(std::int32_t* out) {
  std::unique_lock<std::mutex> lk(mu_);
  if (!WaitFor(lk, [&] { return ready_; })) return cfg_.timeoutResult;
  if (out) *out = value_;
  // With returnsValue off, 0 means success and the value travels only through out, so it cannot be
  // mistaken for timeoutResult.
  return cfg_.returnsValue ? value_ : 0;
}

bool ValueSlot::Ready() const {
  std::lock_guard<std::mutex> lk(mu_);
  return ready_;
}

std::int32_t ValueSlot::Value() const {
  std::lock_guard<std::mutex> lk(mu_);
  return value_;
}

// ---- FlagSlot --------------------------------------------------------------

void FlagSlot::Reset() {
  std::lock_guard<std::mutex> lk(mu_);
  ready_ = false;
}

void FlagSlot::Set() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    ready_ = true;
  }
  Notify();
}

// Does not consume the arrival: further calls return 1 at once until Reset.
int FlagSlot::Wait() {
  std::unique_lock<std::mutex> lk(mu_);
  return WaitFor(lk, [&] { return ready_; }) ? 1 : 0;
}

bool FlagSlot::Ready() const {
  std::lock_guard<std::mutex> lk(mu_);
  return ready_;
}

// ---- UploadAckEvent --------------------------------------------------------

void UploadAckEvent::Reset() {
  std::lock_guard<std::mutex> lk(mu_);
  result_ = 0;
  signalled_ = false;
}

// An error byte also counts as an acknowledgement, so WaitAck returns true for it and the caller
// has to check Result().
void UploadAckEvent::Signal(std::uint8_t result) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    result_ = result;
    signalled_ = true;
  }
  Notify();
}

bool UploadAckEvent::WaitAck() {
  std::unique_lock<std::mutex> lk(mu_);
  const bool acked = WaitFor(lk, [&] { return signalled_; });
  // signalled_ stays set here, so a WaitAck without a Reset in between would succeed on the old
  // acknowledgement.
  stop_ = false;
  return acked;
}

std::uint8_t UploadAckEvent::Result() const {
  std::lock_guard<std::mutex> lk(mu_);
  return result_;
}

bool UploadAckEvent::Ready() const {
  std::lock_guard<std::mutex> lk(mu_);
  return signalled_;
}

bool UploadAckEvent::StopRequested() const {
  std::lock_guard<std::mutex> lk(mu_);
  return stop_;
}

// ---- ChannelResultSlot -----------------------------------------------------

ChannelResultSlot::ChannelResultSlot(int channelsPerSlot, int initialExpected)
    : channels_(channelsPerSlot),
      results_(static_cast<std::size_t>(8 * channelsPerSlot), 0xFF),
      arrived_(results_.size(), false),
      expected_(initialExpected) {}

void ChannelResultSlot::Reset(int expected) {
  std::lock_guard<std::mutex> lk(mu_);
  std::fill(results_.begin(), results_.end(), 0xFF);
  std::fill(arrived_.begin(), arrived_.end(), false);
  // Expecting 0 makes Wait return at once. Expecting more than the slot has channels cannot be
  // met, since each channel counts once; Wait then runs to its limit.
  expected_ = std::clamp(expected, 0, 255);
  received_ = 0;
}

bool ChannelResultSlot::Set(int slot, int channel, std::uint8_t result) {
  if (slot < 0 || slot > 7 || channel < 0 || channel >= channels_) return false;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Results lie slot by slot: with 3 channels per slot, slot 2 channel 1 is byte 2 * 3 + 1 = 7.
    const auto i = static_cast<std::size_t>(slot * channels_ + channel);
    results_[i] = result;
    // A repeat overwrites the result byte but is not counted again, so it cannot complete the wait
    // in place of a channel still outstanding.
    if (!arrived_[i] && received_ < 255) {
      arrived_[i] = true;
      ++received_;
    }
  }
  Notify();
  return true;
}

int ChannelResultSlot::Wait(void* out) {
  std::unique_lock<std::mutex> lk(mu_);
  // The outcome is ignored on purpose of partial results: on time-out the caller still gets what
  // arrived, with 0xFF for the rest, and can compare the return value with Expected().
  WaitFor(lk, [&] { return received_ >= expected_; });
  if (out) std::memcpy(out, results_.data(), results_.size());
  return received_;
}

int ChannelResultSlot::Expected() const {
  std::lock_guard<std::mutex> lk(mu_);
  return expected_;
}

int ChannelResultSlot::Received() const {
  std::lock_guard<std::mutex> lk(mu_);
  return received_;
}

std::vector<std::uint8_t> ChannelResultSlot::Snapshot() const {
  std::lock_guard<std::mutex> lk(mu_);
  return results_;
}

// ---- SlotResultListSlot ----------------------------------------------------

void SlotResultListSlot::Reset(int expected) {
  std::lock_guard<std::mutex> lk(mu_);
  std::memset(items_, 0, sizeof items_);
  // A value above kCapacity can never be reached, because Set drops the ninth item, so Wait would
  // last its full limit.
  expected_ = std::max(expected, 0);
  received_ = 0;
}

bool SlotResultListSlot::Set(std::uint8_t slot, std::uint32_t result) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Items are kept in arrival order and not matched by slot, so a repeated slot takes up another
    // entry. A dropped item changes nothing and wakes nobody.
    if (received_ >= kCapacity) return false;
    std::uint8_t* p = items_ + static_cast<std::size_t>(received_) * kItemSize;
    p[0] = slot;
    // Written low byte first: slot 2 with result 0x102 is stored as 02 02 01 00 00.
    for (int i = 0; i < 4; ++i) p[1 + i] = static_cast<std::uint8_t>(result >> (8 * i));
    ++received_;
  }
  Notify();
  return true;
}

int SlotResultListSlot::Wait(void* out) {
  std::unique_lock<std::mutex> lk(mu_);
  WaitFor(lk, [&] { return received_ >= expected_; });
  // out needs up to 40 bytes; the part beyond the received items is left untouched.
  if (out) std::memcpy(out, items_, static_cast<std::size_t>(received_) * kItemSize);
  return received_;
}

int SlotResultListSlot::Received() const {
  std::lock_guard<std::mutex> lk(mu_);
  return received_;
}

// ---- RecordListSlot --------------------------------------------------------

RecordListSlot::RecordListSlot(Config c) : cfg_(c), data_(c.capacity * c.itemSize, 0) {}

void RecordListSlot::Reset() {
  std::lock_guard<std::mutex> lk(mu_);
  std::fill(data_.begin(), data_.end(), 0);
  // For those, Count() after a Reset still gives the previous number, and Snapshot() that many
  // zeroed items.
  if (cfg_.capacity != 0) count_ = 0;  // sized lists keep their count
  set_ = false;
}

void RecordListSlot::Set(int count, const std::uint8_t* items, std::size_t avail, std::size_t stride) {
  if (stride == 0) stride = cfg_.itemSize;
  std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  if (cfg_.capacity != 0) n = std::min(n, cfg_.capacity);
  // Only items that lie wholly within the bytes given.
  const std::size_t fit = (items && avail >= cfg_.itemSize) ? (avail - cfg_.itemSize) / stride + 1 : 0;
  // The last item needs no padding after it. With 90-byte items 92 apart, 274 bytes hold (274 -
  // 90) / 92 + 1 = 3 items, while 273 hold 2. Testing avail against itemSize first keeps the
  // unsigned subtraction from wrapping.
  n = std::min(n, fit);
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (cfg_.capacity == 0) {
      data_.assign(n * cfg_.itemSize, 0);
    } else {
      // Clears all entries, so those past n do not keep items of an earlier reply.
      std::fill(data_.begin(), data_.end(), 0);
    }
    for (std::size_t i = 0; i < n; ++i)
      std::memcpy(&data_[i * cfg_.itemSize], items + i * stride, cfg_.itemSize);
    count_ = static_cast<int>(n);
    set_ = true;
  }
  Notify();
}

// With a fixed capacity the count and the records are independent: count 5 with 3 records reports
// 5 items, the last two zero. A list sized to the reply would report 3.
void RecordListSlot::SetRecords(int count, const std::uint8_t* records, std::size_t nrecords) {
  std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  if (cfg_.capacity != 0) {
    n = std::min(n, cfg_.capacity);
    nrecords = std::min(nrecords, cfg_.capacity);
  } else {
    n = std::min(n, nrecords);  // storage sized to what the reply carries
  }
  if (!records) nrecords = 0;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (cfg_.capacity == 0) {
      data_.assign(n * cfg_.itemSize, 0);
    } else {
      std::fill(data_.begin(), data_.end(), 0);
    }
    // Bounded by the storage just prepared, so surplus records are dropped when the list is sized
    // to a smaller count.
    const std::size_t copy = std::min(nrecords, data_.size() / cfg_.itemSize);
    if (copy) std::memcpy(data_.data(), records, copy * cfg_.itemSize);
    count_ = static_cast<int>(n);
    set_ = true;
  }
  Notify();
}

// The caller must hold mu_. With readyWhenCountNonZero an empty reply is stored but the wait goes
// on, until a reply with items arrives or the limit passes.
bool RecordListSlot::IsReadyLocked() const {
  return set_ && (!cfg_.readyWhenCountNonZero || count_ != 0);
}

int RecordListSlot::Wait(void* out, std::size_t maxItems) {
  std::unique_lock<std::mutex> lk(mu_);
  if (!WaitFor(lk, [&] { return IsReadyLocked(); })) return cfg_.timeoutResult;
  const std::size_t held = data_.size() / cfg_.itemSize;
  // Limits the copy to the caller's room and to the storage: 5 items held and maxItems 3 copies 3
  // and returns 3.
  const std::size_t n = std::min({static_cast<std::size_t>(count_), maxItems, held});
  if (out && n) std::memcpy(out, data_.data(), n * cfg_.itemSize);
  return cfg_.returnsCount ? static_cast<int>(n) : 0;
}

int RecordListSlot::Count() const {
  std::lock_guard<std::mutex> lk(mu_);
  return count_;
}

bool RecordListSlot::Ready() const {
  std::lock_guard<std::mutex> lk(mu_);
  return IsReadyLocked();
}

// Works whether or not the slot is ready, and leaves out unused entries of a fixed-capacity list.
std::vector<std::uint8_t> RecordListSlot::Snapshot() const {
  std::lock_guard<std::mutex> lk(mu_);
  const std::size_t n = std::min(static_cast<std::size_t>(count_), data_.size() / cfg_.itemSize);
  return std::vector<std::uint8_t>(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(n * cfg_.itemSize));
}

// ---- Stores ----------------------------------------------------------------

namespace {
using RC = RecordSlot::Config;
using VC = ValueSlot::Config;
using LC = RecordListSlot::Config;
using VK = ValueSlot::Kind;

RC Rec(std::size_t size, int ok = 0, std::uint8_t fill = 0) {
  RC c{size};
  c.okResult = ok;
  c.fill = fill;
  return c;
}
// Reset leaves 00 FF and then zeros. Once byte 1 drops below 0x80 it is also Wait's result, so a
// successful result lies in 0..127 and stays apart from kNoReply.
RC Calibration() {
  RC c{8};
  c.resultIsByte1 = true;
  c.ready = RecordSlot::ReadyRule::kByte1Below0x80;
  c.resetPrefix = {0x00, 0xFF};
  return c;
}
VC Val(VK kind, std::int32_t reset = 0) {
  VC c{kind};
  c.resetValue = reset;
  return c;
}
// resetClears false lets Value() keep the last reading across requests, as for radio and
// digitalVoltage.
VC ValOut(VK kind, bool resetClears = true) {
  VC c{kind};
  c.returnsValue = false;
  c.resetClearsValue = resetClears;
  return c;
}
VC Warning() {
  VC c{VK::kI32};
  c.timeoutResult = -1;
  return c;
}
LC List(std::size_t item, std::size_t cap, bool nonZero = false) {
  LC c{item, cap};
  c.readyWhenCountNonZero = nonZero;
  return c;
}
// Wait returns 0 however many items it copied; Count() tells the number.
LC ResistanceList() {
  LC c{210, 0};
  c.returnsCount = false;
  return c;
}
// Ready needs at least one item and a time-out gives 0, so callers see "no items" and "no reply"
// alike.
LC AnalogInputList() {
  LC c{53, 8};
  c.readyWhenCountNonZero = true;
  c.timeoutResult = 0;
  return c;
}
}  // namespace

// Slots not listed here need no settings and are default-constructed. A kI8 slot reset to 255
// holds a value no reply can decode to, since Set yields -128..127.
ReplyStore::ReplyStore()
    : version(Rec(465, 465)),
      systemConfigSet(Val(VK::kI8, 255)),
      screenCapture(Rec(40)),
      systemConfigRead(Rec(27)),
      clock(Val(VK::kI8, 255)),
      cardSn([] { RC c{2}; c.resetPrefix = {0x00, 0xFF}; return c; }()),
      radio(ValOut(VK::kBool8, false)),
      loadPulse(Val(VK::kI8, 255)),
      loadState(Val(VK::kI8, 255)),
      loadStateRead(Val(VK::kI8, 255)),
      hvMode(3, 0),
      hvOnOff(3, 24),
      hvMonitor(333),
      hvFormatRead(List(29, 0)),
      hvOnOffRead(Rec(24)),
      hvEnableRead(Rec(24)),
      hvWarning(Rec(128, 128, 0xFF)),
      hvCalibration(List(146, 8, true)),
      hvCurCalibration(Calibration()),
      hvVolCalibration(Calibration()),
      powerMode(2, 0),
      enable(Val(VK::kU16)),
      powerOnOff(2, 16),
      powerCalibration(List(102, 8, true)),
      powerFormatRead(List(25, 0)),
      powerEnableRead(Rec(16)),
      powerOnOffRead(Rec(16)),
      powerMonitor(293),
      powerWarning(Warning()),
      powerMonitorOtp(61),
      resistanceSet(Rec(9)),
      resistanceRead(ResistanceList()),
      resistanceFileNames(List(20, 10)),
      fileUpload(Val(VK::kU8)),
      relay(Val(VK::kI32)),
      relayRead(List(33, 0)),
      digitalConfigRead(List(90, 8)),
      digitalQuerySwitch(ValOut(VK::kI32)),
      digitalMonitor(List(49, 8)),
      digitalVoltage(ValOut(VK::kI32, false)),
      totalVolConfigSet(Rec(8, 0, 0xFF)),
      totalVolInfo(Rec(20, 0, 0xFF)),
      totalVolConfigRead(Rec(16, 0, 0xFF)),
      totalVolSwitch(Rec(8, 0, 0xFF)),
      analogConfigRead(List(40, 8)),
      analogInput(AnalogInputList()),
      analogKb(Val(VK::kI32, -1)),
      chargeQuerySwitch(ValOut(VK::kI32)),
      chargeVoltage(List(5, 8)),
      chargeConfigRead(List(12, 8)),
      simulationOnOff(2, 16) {
  // AbortAll and SlotCount work from this list, so a new slot must be added here too, or its
  // waiters sleep to their limit when the connection stops. The pointers refer to this object's
  // own members, which is why the store cannot be copied.
  all_ = {&version, &systemConfigSet, &screenCapture, &systemConfigRead, &clock, &warningClear,
          &cardSn, &radio, &loadPulse, &loadState, &loadStateRead, &hvMode, &hvOnOff, &hvMonitor,
          &hvFormatRead, &hvOnOffRead, &hvEnableRead, &hvWarning, &hvCalibration,
          &hvCurCalibration, &hvVolCalibration, &powerMode, &enable, &powerReady, &powerOnOff,
          &powerCalibration, &powerFormatRead, &powerEnableRead, &powerOnOffRead, &powerMonitor,
          &powerWarning, &powerMonitorOtp, &resistanceSet, &resistanceRead, &resistanceFileNames,
          &fileUpload, &relay, &relayRead, &digitalSet, &digitalConfigRead, &digitalQuerySwitch,
          &digitalMonitor, &digitalVoltage, &totalVolConfigSet, &totalVolInfo,
          &totalVolConfigRead, &totalVolSwitch, &analogTotalVoltage, &analogVoltageSwitch,
          &analogChannelConfig, &analogChannelSwitch, &analogConfigRead, &analogInput, &analogKb,
          &chargeSet, &chargeQuerySwitch, &chargeVoltage, &chargeConfigRead, &simulationOnOff};
}

// Each slot locks only its own mutex in turn, so no two slot locks are held together.
void ReplyStore::AbortAll() {
  for (ReplySlot* s : all_) s->Abort();
}

// The three kU8 slots return 0..255 from Wait, clear of kNoReply, which is negative.
ErrAnalyReplyStore::ErrAnalyReplyStore()
    : version(Rec(21, 21)),
      status(Rec(13, 13)),
      statusSet(Val(VK::kU8)),
      ipSet(Val(VK::kU8)),
      canSet(Val(VK::kU8)) {}

// Slots are named one by one here, so a new member needs its own line to be woken on stop.
void ErrAnalyReplyStore::AbortAll() {
  version.Abort();
  status.Abort();
  statusSet.Abort();
  ipSet.Abort();
  canSet.Abort();
  uploadAck.Abort();
}

}  // namespace kv
