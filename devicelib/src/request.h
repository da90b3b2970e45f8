// The one request path every exported request function uses:
//   look the handle up (-1) -> reset the reply slot -> send (-1 down, -2 send
//   failure; no wait follows) -> wait on the slot -> return its Wait result.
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

// General form: reset(conn) before the send, wait(conn) after it.
template <class ResetFn, class WaitFn>
int Transact(std::uint32_t handle, const Bytes& frame, ResetFn&& reset, WaitFn&& wait) {
  std::shared_ptr<DeviceConnection> c = FindConnection(handle);
  if (!c) return kNotConnected;
  reset(*c);
  const int sent = c->SendFrame(frame);
  if (sent < 0) return sent;
  return wait(*c);
}

// Send-only requests (they return the bytes sent): optional reset first.
template <class ResetFn>
int SendOnly(std::uint32_t handle, const Bytes& frame, ResetFn&& reset) {
  std::shared_ptr<DeviceConnection> c = FindConnection(handle);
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
      handle, frame, [&](DeviceConnection& c) { (StoreOf<Store>(c).*slot).Reset(); },
      [&](DeviceConnection& c) { return (StoreOf<Store>(c).*slot).Wait(out); });
}

// Flag slot: 1 arrived, 0 not.
template <class Store>
int Request(std::uint32_t handle, const Bytes& frame, FlagSlot Store::*slot) {
  return Transact(
      handle, frame, [&](DeviceConnection& c) { (StoreOf<Store>(c).*slot).Reset(); },
      [&](DeviceConnection& c) { return (StoreOf<Store>(c).*slot).Wait(); });
}

// Record slot: out receives slot.size() bytes when ready (may be null).
template <class Store>
int RequestRecord(std::uint32_t handle, const Bytes& frame, RecordSlot Store::*slot, void* out) {
  return Transact(
      handle, frame, [&](DeviceConnection& c) { (StoreOf<Store>(c).*slot).Reset(); },
      [&](DeviceConnection& c) { return (StoreOf<Store>(c).*slot).Wait(out); });
}

// Channel results: out receives 16 or 24 bytes; returns the received count.
template <class Store>
int RequestCounted(std::uint32_t handle, const Bytes& frame, ChannelResultSlot Store::*slot,
                   int expected, void* out) {
  return Transact(
      handle, frame, [&](DeviceConnection& c) { (StoreOf<Store>(c).*slot).Reset(expected); },
      [&](DeviceConnection& c) { return (StoreOf<Store>(c).*slot).Wait(out); });
}

// SlotResult items: out receives received × 5 bytes; returns the count.
template <class Store>
int RequestCounted(std::uint32_t handle, const Bytes& frame, SlotResultListSlot Store::*slot,
                   int expected, void* out) {
  return Transact(
      handle, frame, [&](DeviceConnection& c) { (StoreOf<Store>(c).*slot).Reset(expected); },
      [&](DeviceConnection& c) { return (StoreOf<Store>(c).*slot).Wait(out); });
}

// Record list: out receives at most maxItems items.
template <class Store>
int RequestList(std::uint32_t handle, const Bytes& frame, RecordListSlot Store::*slot, void* out,
                std::size_t maxItems) {
  return Transact(
      handle, frame, [&](DeviceConnection& c) { (StoreOf<Store>(c).*slot).Reset(); },
      [&](DeviceConnection& c) { return (StoreOf<Store>(c).*slot).Wait(out, maxItems); });
}

// Read-only functions (the reply of an earlier send-only call): runs
// fn(conn) on the registered connection, -1 when there is none.
template <class Fn>
int WithConnection(std::uint32_t handle, Fn&& fn) {
  std::shared_ptr<DeviceConnection> c = FindConnection(handle);
  if (!c) return kNotConnected;
  return fn(*c);
}

}  // namespace kv
