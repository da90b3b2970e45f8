// Resistance cards: states (0x25), channel settings (0x12), table file names
// (0x40) and table uploads (0x41). Uploaded tables appear in the name list
// and are the tables a temperature setting may name.
#include <algorithm>
#include <cstring>
#include <string>

#include "handlers.h"
#include "handlers_cards.h"

namespace rackemu {
namespace {

// Keeps named tables and eight channel settings per slot, all in the model's resistance state. An
// import adds or replaces a table, and the name list reports what is stored. A setting in mode 4
// is accepted only if its table is already there, so the import has to come first. The status
// reply then returns the stored mode, value and table name of each channel.
constexpr std::uint8_t kCmdSet = 0x12, kCmdStatus = 0x25, kCmdNames = 0x40, kCmdImport = 0x41;
constexpr std::size_t kNameSize = 20;

// Ends at the first NUL or after n bytes, so a name that fills its field without a terminator is
// still read whole. Import and setting both build their names here, which lets a padded name match
// an unpadded one.
std::string TableName(const char* p, std::size_t n) {
  return std::string(p, strnlen(p, n));
}

bool HasTable(const ResistanceState& r, const std::string& name) {
  return std::any_of(r.tables.begin(), r.tables.end(),
                     [&](const ResistanceTable& t) { return t.name == name; });
}

void HandleStatus(RackModel& m, const kv::FrameView&, std::vector<Bytes>& replies) {
  const std::vector<int> cards = SlotsWith(m, kCardResistance);
  kv::FrameBuilder b(kCmdStatus);
  b.U8(static_cast<std::uint8_t>(cards.size()));
  for (int s : cards) {
    b.U8(static_cast<std::uint8_t>(s)).U8(1);
    for (int c = 0; c < 8; ++c) {
      const ResistanceChannel& ch = m.resistance.slots[static_cast<std::size_t>(s)][static_cast<std::size_t>(c)];
      b.U8(static_cast<std::uint8_t>(c)).U8(ch.mode).U32(static_cast<std::uint32_t>(ch.value));
      b.Append(ch.table.data(), ch.table.size());
    }
  }
  replies.push_back(b.Finish());
}

// Two error bits per channel (2c, 2c + 1) for each item the card refuses.
void HandleSet(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ResistanceState& r = m.resistance;
  ++r.setRequests;
  PayloadReader in(req);
  const std::uint8_t slot = in.U8();
  const std::uint8_t count = in.U8();
  const bool card = m.SlotHas(slot, kCardResistance);
  std::uint32_t errors = 0;
  // An item takes 26 bytes: channel, mode, a four-byte value and a 20-byte name. A count larger
  // than the payload holds ends the loop at the last whole item. Items stand alone: a refused one
  // sets its error bits, and the others are still applied.
  for (int i = 0; i < count && in.Has(26); ++i) {
    const std::uint8_t channel = in.U8();
    const std::uint8_t mode = in.U8();
    const std::int32_t value = static_cast<std::int32_t>(in.U32());
    const char* text = reinterpret_cast<const char*>(in.Raw(kNameSize));
    // One bit: the temperature's table file is not on the card; both bits:
    // anything else the card refuses (no such mode, channel or card).
    const bool validMode = mode >= 1 && mode <= 4;
    const bool tableMissing = mode == 4 && !HasTable(r, TableName(text, kNameSize));
    if (!card || channel >= 8 || !validMode || tableMissing) {
      const bool oneBit = card && channel < 8 && tableMissing;
      // For channel 2 a missing table gives 1 << 4 = 0x10 and any other refusal 3 << 4 = 0x30.
      // Channel 15 fills the top two bits; from 16 on the shift would reach the width of the word,
      // which is undefined.
      if (channel < 16) errors |= (oneBit ? 1u : 3u) << (2 * channel);
      continue;
    }
    // Both indexes are in range only because of the refusal above: card implies a slot below
    // kSlots, and channel is below 8.
    ResistanceChannel& ch = r.slots[slot][channel];
    ch.mode = mode;
    // Modes 1 and 2 store 0 whatever value was sent; modes 3 and 4 keep it.
    ch.value = mode >= 3 ? value : 0;
    // Cleared for every mode, so a channel that leaves mode 4 doesn't go on reporting its old
    // table.
    ch.table.fill(0);
    if (mode == 4) std::memcpy(ch.table.data(), text, kNameSize);
  }
  replies.push_back(kv::FrameBuilder(kCmdSet).U8(slot).U32(errors).U32(0).Finish());
}

void HandleNames(RackModel& m, const kv::FrameView&, std::vector<Bytes>& replies) {
  const std::vector<ResistanceTable>& tables = m.resistance.tables;
  kv::FrameBuilder b(kCmdNames);
  // The count is a single byte, so the list is cut at 255 names; the loop below has the same limit
  // to keep count and entries in step.
  b.U8(static_cast<std::uint8_t>(std::min<std::size_t>(tables.size(), 255)));
  for (std::size_t i = 0; i < tables.size() && i < 255; ++i) {
    char field[kNameSize] = {};
    std::memcpy(field, tables[i].name.data(), std::min(tables[i].name.size(), kNameSize));
    b.Append(field, kNameSize);
  }
  replies.push_back(b.Finish());
}

void HandleImport(RackModel& m, const kv::FrameView& req, std::vector<Bytes>& replies) {
  ResistanceState& r = m.resistance;
  PayloadReader in(req);
  const std::uint8_t nameLength = in.U8();
  const char* name = reinterpret_cast<const char*>(in.Raw(nameLength));
  const std::uint16_t dataLength = in.U16();
  const std::uint8_t* data = in.Raw(dataLength);
  std::uint8_t result = 0;
  // Length is tested before completeness, so an overlong name gets its own result even when the
  // request is also cut short. The name and data pointers are used only in the last branch, once
  // in.ok() has held.
  if (nameLength > kNameSize) {
    result = r.nameTooLong;
  } else if (!in.ok() || nameLength == 0) {
    result = r.writeFailed;
  } else {
    const std::string key = TableName(name, nameLength);
    auto it = std::find_if(r.tables.begin(), r.tables.end(),
                           [&](const ResistanceTable& t) { return t.name == key; });
    // A known name keeps its place in the list and only its content is replaced. The iterator is
    // taken from insert because growing the vector can invalidate the old one.
    if (it == r.tables.end()) it = r.tables.insert(r.tables.end(), ResistanceTable{key, {}});
    it->content.assign(data, data + dataLength);
  }
  Reply(req, replies, {result});
}

}  // namespace

void RegisterResistanceHandlers(HandlerTable& table) {
  table.Set(kCmdStatus, HandleStatus);
  table.Set(kCmdSet, HandleSet);
  table.Set(kCmdNames, HandleNames);
  table.Set(kCmdImport, HandleImport);
}

}  // namespace rackemu
