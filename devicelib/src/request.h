// The one request path every exported request function uses:
//   look the handle up (-1) -> take the slot's turn -> reset the reply slot ->
//   send (-1 down, -2 send failure; no wait follows) -> wait on the slot ->
//   return its Wait result.
// The turn (ReplySlot::RequestTurn) is held from the reset to the end of the
// wait: requests sharing a slot on one connection run one after the other,
// requests on different slots side by side.
// A family function builds its payload with kv::FrameBuilder, calls one of
// these and copies the bytes out. Slots are named by member pointer, e.g.
//   return kv::Request(handle, frame, &kv::ReplyStore::clock);
//   return kv::RequestRecord(handle, frame, &kv::ReplyStore::screenCapture, out);
//   return kv::RequestCounted(handle, frame, &kv::ReplyStore::powerOnOff, n, out);
//   return kv::RequestList(handle, frame, &kv::ReplyStore::relayRead, out, 8);
// Member pointers of ErrAnalyReplyStore work the same way.
#pragma once

#include <cstdint>
#include <type_traits>

#include "connection.h"
#include "frame.h"
#include "registry.h"
#include "replies.h"

namespace kv {

template <class Store>
Store& StoreOf(DeviceConnection& c) {
  if constexpr (std::is_same_v<Store, ReplyStore>) {
    return c.replies();
  } else {
    static_assert(std::is_same_v<Store, ErrAnalyReplyStore>, "unknown reply store");
    return c.errReplies();
  }
}

// General form: slot(conn) names the slot, reset(slot) runs before the send,
// wait(slot) after it.
template <class SlotFn, class ResetFn, class WaitFn>
int Transact(std::uint32_t handle, const Bytes& frame, SlotFn&& slotOf, ResetFn&& reset, WaitFn&& wait) {
  std::shared_ptr<DeviceConnection> c = ConnectionRegistry::Instance().Find(handle);
  if (!c) return kNotConnected;
  auto& slot = slotOf(*c);
  std::lock_guard<std::mutex> turn(slot.RequestTurn());
  reset(slot);
  const int sent = c->SendFrame(frame);
  if (sent < 0) return sent;
  return wait(slot);
}

// The slot a member pointer names on a connection.
template <class Slot, class Store>
auto SlotOf(Slot Store::*slot) {
  return [slot](DeviceConnection& c) -> Slot& { return StoreOf<Store>(c).*slot; };
}

// Send-only requests (they return the bytes sent): optional reset first.
template <class ResetFn>
int SendOnly(std::uint32_t handle, const Bytes& frame, ResetFn&& reset) {
  std::shared_ptr<DeviceConnection> c = ConnectionRegistry::Instance().Find(handle);
  if (!c) return kNotConnected;
  reset(*c);
  return c->SendFrame(frame);
}
int Send(std::uint32_t handle, const Bytes& frame);
// The five-byte query 02 cmd 00 00 03; resets no slot (callers reset first).
// 5, -1 (no connection or down), -2.
int SendGenericQuery(std::uint8_t command, std::uint32_t handle);

// Value slot: returns its Wait result; *out gets the value when ready.
template <class Store>
int Request(std::uint32_t handle, const Bytes& frame, ValueSlot Store::*slot,
            std::int32_t* out = nullptr) {
  return Transact(
      handle, frame, SlotOf(slot), [](ValueSlot& s) { s.Reset(); },
      [&](ValueSlot& s) { return s.Wait(out); });
}

// Flag slot: 1 arrived, 0 not.
template <class Store>
int Request(std::uint32_t handle, const Bytes& frame, FlagSlot Store::*slot) {
  return Transact(
      handle, frame, SlotOf(slot), [](FlagSlot& s) { s.Reset(); },
      [](FlagSlot& s) { return s.Wait(); });
}

// Record slot (plain or event): out receives slot.size() bytes when ready
// (may be null).
template <class Slot, class Store>
int RequestRecord(std::uint32_t handle, const Bytes& frame, Slot Store::*slot, void* out) {
  static_assert(std::is_base_of_v<RecordSlot, Slot>, "not a record slot");
  return Transact(
      handle, frame, SlotOf(slot), [](RecordSlot& s) { s.Reset(); },
      [&](RecordSlot& s) { return s.Wait(out); });
}

// Channel results: out receives 16 or 24 bytes; returns the received count.
template <class Store>
int RequestCounted(std::uint32_t handle, const Bytes& frame, ChannelResultSlot Store::*slot,
                   int expected, void* out) {
  return Transact(
      handle, frame, SlotOf(slot), [&](ChannelResultSlot& s) { s.Reset(expected); },
      [&](ChannelResultSlot& s) { return s.Wait(out); });
}

// SlotResult items: out receives received × 5 bytes; returns the count.
template <class Store>
int RequestCounted(std::uint32_t handle, const Bytes& frame, SlotResultListSlot Store::*slot,
                   int expected, void* out) {
  return Transact(
      handle, frame, SlotOf(slot), [&](SlotResultListSlot& s) { s.Reset(expected); },
      [&](SlotResultListSlot& s) { return s.Wait(out); });
}

// Record list: out receives at most maxItems items.
template <class Store>
int RequestList(std::uint32_t handle, const Bytes& frame, RecordListSlot Store::*slot, void* out,
                std::size_t maxItems) {
  return Transact(
      handle, frame, SlotOf(slot), [](RecordListSlot& s) { s.Reset(); },
      [&](RecordListSlot& s) { return s.Wait(out, maxItems); });
}

// Read-only functions (the reply of an earlier send-only call): runs
// fn(conn) on the registered connection, -1 when there is none.
template <class Fn>
int WithConnection(std::uint32_t handle, Fn&& fn) {
  std::shared_ptr<DeviceConnection> c = ConnectionRegistry::Instance().Find(handle);
  if (!c) return kNotConnected;
  return fn(*c);
}

}  // namespace kv
