// Routing of received frames into reply slots. The table (dispatch_table.cpp)
// is data: one row per claimed command with its slot member, the payload
// offset and the byte count. A frame that no row claims takes the default
// path (echo to the rack, then the callback) in DeviceConnection.
//
// The dispatch works on a 2500-byte work buffer that is zero-filled behind the
// frame, so a row reading past the end of a short frame reads zeros; it never
// reads past the buffer or writes past a slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "replies.h"

namespace kv {

enum class Route : std::uint8_t {
  kIgnore,        // claimed, no effect (54, 55)
  kFrame,         // record slot gets the whole frame from its start byte
  kRecord,        // record slot gets `count` payload bytes from `offset`
  kValue,         // value slot decodes `count` payload bytes from `offset`
  kFlag,          // flag slot becomes ready; payload unread
  kChannelEach,   // slot = p[0], channel = p[1] - 1, result = p[3]
  kChannelMask2,  // slot = p[0] >> 4; bit 0 -> channel 0, bit 2 -> channel 1; result p[1]
  kChannelMask3,  // slot = p[0] >> 4; bits 0, 1, 2 -> channels 0, 1, 2; result p[1]
  kSlotResult,    // slot = p[0], result = u32 at p[1]
  kList,          // count = p[0] (signed byte for lists sized to the reply), items from p[1]
  kSignal,        // the upload acknowledgement gets p[0]
  kDecode,        // the row's decoder does the work (variable layouts)
};

using SlotTarget = std::variant<std::monostate,
                                RecordSlot ReplyStore::*,
                                EventRecordSlot ReplyStore::*,
                                ValueSlot ReplyStore::*,
                                FlagSlot ReplyStore::*,
                                ChannelResultSlot ReplyStore::*,
                                SlotResultListSlot ReplyStore::*,
                                RecordListSlot ReplyStore::*,
                                RecordSlot ErrAnalyReplyStore::*,
                                ValueSlot ErrAnalyReplyStore::*,
                                UploadAckEvent ErrAnalyReplyStore::*>;

struct ReplyStores {
  ReplyStore& replies;
  ErrAnalyReplyStore& errReplies;
};

// frame: the zero-filled work buffer (kMaxReceivedFrame bytes), n: the frame's
// own length.
using Decoder = void (*)(ReplyStores& stores, const std::uint8_t* frame, std::size_t n);

struct RouteRow {
  std::uint8_t command;
  Route route;
  SlotTarget target;
  std::uint16_t offset = 0;  // into the payload (kFrame: into the frame)
  std::uint16_t count = 0;   // bytes; 0 = the slot's size (values: 1)
  std::uint16_t stride = 0;  // kList: bytes between items; 0 = item size
  Decoder decode = nullptr;  // kDecode only
};

// The row for a command, or null when the command takes the default path.
const RouteRow* FindRoute(std::uint8_t command);

// Applies the row to the stores. buf is the zero-filled work buffer of
// kMaxReceivedFrame bytes holding the frame; n its length (5..2500).
void ApplyRoute(const RouteRow& row, ReplyStores& stores, const std::uint8_t* buf, std::size_t n);

// Payload byte i of the frame of n bytes; 0 where the payload is shorter (the
// end byte is never taken as data).
std::uint8_t PayloadByte(const std::uint8_t* frame, std::size_t n, std::size_t i);

// Decoders the table uses; exposed for tests.
void DecodeVersion(ReplyStores& stores, const std::uint8_t* frame, std::size_t n);
void DecodePowerCalibration(ReplyStores& stores, const std::uint8_t* frame, std::size_t n);
void DecodeHvCalibration(ReplyStores& stores, const std::uint8_t* frame, std::size_t n);

}  // namespace kv
