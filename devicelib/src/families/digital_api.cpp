// Digital-card commands: output configuration (0x15) and its read (0x27),
// input query switch (0x1C), input monitor (0x16), pin voltage (0xA0).
#include "digital_api.h"

#include <cstring>

#include "digital_protocol.h"
#include "request.h"

namespace kv {

int RequestSlotResults(std::uint32_t handle, const Bytes& frame,
                       SlotResultListSlot ReplyStore::*slot, int n, SlotResult* out) {
  // The rack may answer more often than asked; the caller's array holds n.
  std::uint8_t got[SlotResultListSlot::kCapacity * SlotResultListSlot::kItemSize];
  // The buffer has room for the slot's full capacity, not just n items, so a surplus of answers
  // fits before it is cut down below.
  const int received = RequestCounted(handle, frame, slot, n, got);
  if (received < 0) return received;
  // With n = 2 and three answers received, two are copied and 2 is returned. A null out skips the
  // copying but still gets the count.
  const int copied = std::min(received, n);
  for (int i = 0; out != nullptr && i < copied; ++i) {
    const std::uint8_t* item = got + static_cast<std::size_t>(i) * SlotResultListSlot::kItemSize;
    out[i].slot = item[0];
    out[i].result = ReadU32(item + 1);
  }
  return copied;
}

// Converts the wire blocks into DigitCardFormat records before storing them, so a waiting reader
// gets finished structs.
void DecodeDigitFormatRead(ReplyStores& stores, const std::uint8_t* frame, std::size_t n) {
  const std::size_t len =
      n >= kFrameOverhead ? std::min<std::size_t>(ReadU16(frame + 2), n - kFrameOverhead) : 0;
  // The first payload byte is the count, so the blocks share what is left.
  const std::size_t avail = len > 0 ? len - 1 : 0;
  // A block counts when the bytes of a record lie within the payload.
  const std::size_t fit =
      avail >= sizeof(DigitCardFormat) ? (avail - sizeof(DigitCardFormat)) / kDigitFormatBlock + 1 : 0;
  // The smallest of the claimed count, the blocks that fit and the array size wins: a count byte
  // of 5 with room for 3 blocks gives 3 records. For an empty payload frame[4] is the end byte, so
  // the count is taken as 0 instead.
  const std::size_t count =
      std::min({static_cast<std::size_t>(len > 0 ? frame[4] : 0), fit, static_cast<std::size_t>(kMaxSlots)});
  DigitCardFormat records[kMaxSlots];
  for (std::size_t i = 0; i < count; ++i)
    records[i] = DigitFormatFromBlock(frame + 5 + i * kDigitFormatBlock);
  stores.replies.digitalConfigRead.SetRecords(static_cast<int>(count),
                                              reinterpret_cast<const std::uint8_t*>(records), count);
}

}  // namespace kv

using kv::ReplyStore;

int SetDigitCardFarmat(int count, const DigitCardFormat* items, SlotResult* out,
                       unsigned int socket) {
  kv::Bytes frame;
  if (const int rc = kv::BuildDigitFormatFrame(count, items, frame)) return rc;
  return kv::RequestSlotResults(socket, frame, &ReplyStore::digitalSet, count, out);
}

int GetDigitCardFarmat(DigitCardFormat* out, unsigned int socket) {
  return kv::RequestList(socket, kv::BuildQuery(kv::cmd::kDigitFormatRead),
                         &ReplyStore::digitalConfigRead, out, kv::kMaxSlots);
}

int SetDigitCardInputInfoQuerySwitch(unsigned char on, int* out, unsigned int socket) {
  return kv::Request(socket, kv::BuildDigitInputSwitchFrame(on), &ReplyStore::digitalQuerySwitch,
                     out);
}

int GetDigitMonitor(DigitMonitorInfo* out, unsigned int socket) {
  return kv::RequestList(socket, kv::BuildQuery(kv::cmd::kDigitMonitor),
                         &ReplyStore::digitalMonitor, out, kv::kMaxSlots);
}

// Command 0xA0 is 160; its routing row takes the value from four payload bytes starting at offset
// 5.
int GetDigitVoltage(unsigned char slot, int point, int* out, unsigned int socket) {
  return kv::Request(socket, kv::BuildDigitVoltageFrame(slot, point), &ReplyStore::digitalVoltage,
                     out);
}
