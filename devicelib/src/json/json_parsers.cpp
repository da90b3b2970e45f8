// JSON reply parsers: each assembles what the binary reply of the same
// request would have delivered and stores it through the slot's own Set.
// Everything in a reply is untrusted: texts are copied with a bound, slot,
// channel and list indexes are checked before use, and lists are cut at the
// slot's capacity.
#include <cJSON.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dispatch.h"
#include "frame.h"
#include "json_messages.h"
#include "simulation_api.h"

namespace kv {
namespace {

// cJSON returns null for a null object as well as for a missing key, so calls can be nested:
// Get(Get(r, "data"), "can") is null when either level is absent.
const cJSON* Get(const cJSON* o, const char* key) { return cJSON_GetObjectItemCaseSensitive(o, key); }

// A number as an integer; 0 for anything that is not a number. Bounded to
// +-2^53 (the whole numbers a double still holds exactly), far inside the
// 64-bit range, so an index or value taken from it can be shifted, offset or
// compared without overflowing, whatever digits the rack sent.
constexpr std::int64_t kNumBound = std::int64_t{1} << 53;
std::int64_t Num(const cJSON* item) {
  if (!cJSON_IsNumber(item)) return 0;
  const double d = item->valuedouble;
  // NaN has to be caught before the range tests, because it compares false with both bounds and
  // would reach the cast, whose result is then undefined. Fractions are cut toward zero: 2.9 gives
  // 2 and -0.5 gives 0.
  if (std::isnan(d)) return 0;
  if (d >= static_cast<double>(kNumBound)) return kNumBound;
  if (d <= -static_cast<double>(kNumBound)) return -kNumBound;
  return static_cast<std::int64_t>(d);
}
// A number as a float32 parameter, bounded to the float range (a double
// beyond it has no float value); 0 for anything that is not a number.
float Real(const cJSON* item) {
  if (!cJSON_IsNumber(item) || std::isnan(item->valuedouble)) return 0.0f;
  const double d = item->valuedouble;
  constexpr double kMax = std::numeric_limits<float>::max();
  // Clamping comes before the cast because converting a double outside the float range is
  // undefined. A value of 1e300 becomes the largest float.
  return static_cast<float>(d > kMax ? kMax : d < -kMax ? -kMax : d);
}
// A missing key and a stored 0 look the same here; parsers that must tell them apart ask Has
// first.
std::int64_t Num(const cJSON* o, const char* key) { return Num(Get(o, key)); }
// Tests presence, not type: a key holding a string or a JSON null also counts.
bool Has(const cJSON* o, const char* key) { return Get(o, key) != nullptr; }
// A JSON true is not a number to Num, so it counts as zero here, and so does a fraction such as
// 0.5.
bool NonZero(const cJSON* o, const char* key) { return Num(o, key) != 0; }

// Writes the low byte first and keeps the low 16 bits, whatever the host's byte order: 0x1234 is
// stored as 34 12, and 70000 wraps to 4464.
void PutU16(std::uint8_t* p, std::int64_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Same byte order as PutU16, with the low 32 bits kept.
void PutU32(std::uint8_t* p, std::int64_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
template <class T>
void Put(std::uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}

// Copies a JSON text into a fixed field, always NUL-terminated inside it.
void CopyText(char* dst, std::size_t size, const cJSON* item) {
  // Clearing the whole field first supplies the final NUL, since at most size - 1 characters are
  // copied, and leaves no stale bytes behind a short text. Anything but a string leaves the field
  // all zero.
  std::memset(dst, 0, size);
  if (!cJSON_IsString(item) || !item->valuestring || size == 0) return;
  std::strncpy(dst, item->valuestring, size - 1);
}

// The 1-based "slot" (or "ch") of an entry as a 0-based index below limit;
// -1 when missing or out of range.
int Index1(const cJSON* o, const char* key, int limit) {
  const cJSON* it = Get(o, key);
  if (!it) return -1;
  // With limit 8, the values 1 to 8 become 0 to 7, while 0 and 9 give -1. A value that is not a
  // number reads as 0 and is refused too.
  const std::int64_t v = Num(it);
  return v >= 1 && v <= limit ? static_cast<int>(v - 1) : -1;
}
// A 0-based index used as given.
int Index0(const cJSON* o, const char* key, int limit) {
  const cJSON* it = Get(o, key);
  // This test matters more than in Index1: Num reads a missing key as 0, which is a valid index
  // here and would be taken for the first slot.
  if (!it) return -1;
  const std::int64_t v = Num(it);
  return v >= 0 && v < limit ? static_cast<int>(v) : -1;
}

// cJSON_ArrayForEach would also walk the members of an object, so anything but an array becomes
// null, over which the macro runs zero times.
const cJSON* ArrayOf(const cJSON* a) { return cJSON_IsArray(a) ? a : nullptr; }

// Null when "data" or the list is missing or the list is not an array; loops over the result then
// simply do nothing.
const cJSON* DataList(const cJSON* reply, const char* list) {
  return ArrayOf(Get(Get(reply, "data"), list));
}

void SetByte(ValueSlot& slot, std::int64_t v) {
  // Only the low 8 bits are kept, so 256 is stored as 0.
  const std::uint8_t b = static_cast<std::uint8_t>(v);
  slot.Set(&b, 1);
}

// Stores records laid out at the slot's item size.
void StoreRecords(RecordListSlot& slot, const std::vector<std::uint8_t>& records) {
  // The callers append whole structs, so their size must equal the slot's itemSize or the record
  // boundaries shift. An empty vector still reaches SetRecords, with a count of 0, so a reply with
  // no usable entries is still stored.
  const std::size_t n = records.size() / slot.itemSize();
  slot.SetRecords(static_cast<int>(n), records.data(), n);
}

// Walks data.<list>: per item with a valid 1-based "slot", per "chList"
// entry with a valid 1-based "ch" (channels per slot), calls f(slot, ch, e).
template <class F>
void ForEachChannel(const cJSON* reply, const char* list, int channels, F&& f) {
  const cJSON* a = DataList(reply, list);
  const cJSON* item = nullptr;
  // An entry that fails a check is skipped and the walk goes on. Repeated slot and channel pairs
  // call f again, so callbacks that assign keep the last value while those that OR bits
  // accumulate.
  cJSON_ArrayForEach(item, a) {
    const int slot = Index1(item, "slot", 8);
    const cJSON* chList = Get(item, "chList");
    if (slot < 0 || !cJSON_IsArray(chList)) continue;
    const cJSON* e = nullptr;
    cJSON_ArrayForEach(e, chList) {
      const int ch = Index1(e, "ch", channels);
      if (ch >= 0) f(slot, ch, e);
    }
  }
}

// ---- the parsers ----------------------------------------------------------

void TimeSync(ReplyStores& s, const cJSON* r) {
  // Has rather than NonZero, so that a result of 0 is delivered as well; a reply without "result"
  // leaves the slot untouched.
  if (Has(r, "result")) SetByte(s.replies.clock, Num(r, "result"));
}
void SystemConfigSet(ReplyStores& s, const cJSON* r) {
  if (Has(r, "result")) SetByte(s.replies.systemConfigSet, Num(r, "result"));
}

// "ip": four decimal fields separated by "."; "mac": six hexadecimal fields
// separated by "-". Fields beyond the record's room are ignored.
void SplitNumbers(const cJSON* item, char sep, int base, std::uint8_t* out, std::size_t n) {
  if (!cJSON_IsString(item) || !item->valuestring) return;
  std::vector<std::string> parts;
  SplitText(item->valuestring, sep, parts);
  for (std::size_t i = 0; i < parts.size() && i < n; ++i)
    out[i] = static_cast<std::uint8_t>(std::strtoul(parts[i].c_str(), nullptr, base));
}

void SystemFormat(ReplyStores& s, const cJSON* r) {
  // A zero or missing result stores nothing. Past this point missing members are tolerated:
  // numbers read as 0 and absent addresses leave their fields as constructed.
  if (!NonZero(r, "result")) return;
  const cJSON* data = Get(r, "data");
  const cJSON* can = Get(data, "can");
  const cJSON* net = Get(data, "network");
  SystemInfo info;
  info.canIndex = static_cast<std::uint32_t>(Num(can, "id"));
  info.canBaudRate = static_cast<std::uint32_t>(Num(can, "boaudrate"));
  const cJSON* imp = Get(can, "impedanceMatching");
  // Accepts either a JSON boolean or a number. The cJSON_IsTrue test is needed because Num turns
  // true into 0.
  info.impedanceMatching = cJSON_IsTrue(imp) || Num(imp) != 0;
  SplitNumbers(Get(net, "ip"), '.', 10, info.ip, sizeof info.ip);
  SplitNumbers(Get(net, "mac"), '-', 16, info.mac, sizeof info.mac);
  s.replies.systemConfigRead.Set(reinterpret_cast<const std::uint8_t*>(&info), sizeof info);
}

void WarningClear(ReplyStores& s, const cJSON* r) {
  // Set takes no data here: the slot records the arrival, even when the result is 0.
  if (Has(r, "result")) s.replies.warningClear.Set();
}

void ScreenCaptureName(ReplyStores& s, const cJSON* r) {
  char name[40];
  // Holds up to 39 characters and a NUL. There is no test of "result", so a reply without a file
  // name stores 40 zero bytes.
  CopyText(name, sizeof name, Get(Get(r, "data"), "filename"));
  s.replies.screenCapture.Set(reinterpret_cast<const std::uint8_t*>(name), sizeof name);
}

void Version(ReplyStores& s, const cJSON* r) {
  // The result needs to be present but may be 0; the record is stored either way. Missing board
  // data leaves the texts empty.
  if (!Has(r, "result")) return;
  const cJSON* data = Get(r, "data");
  const cJSON* main = Get(data, "mainBoard");
  BatteryVersionInfo v;
  CopyText(v.mainBoardVersion, sizeof v.mainBoardVersion, Get(main, "appVer"));
  CopyText(v.systemVersion, sizeof v.systemVersion, Get(main, "systemVer"));
  CopyText(v.softwareVersion, sizeof v.softwareVersion, Get(main, "qtVer"));
  CopyText(reinterpret_cast<char*>(v.extra), sizeof v.extra, Get(main, "sn"));
  const cJSON* b = nullptr;
  cJSON_ArrayForEach(b, ArrayOf(Get(data, "extendBoardList"))) {
    const int slot = Index0(b, "slot", 8);  // a 0-based index here
    if (slot < 0) continue;
    // Written in place by slot index, so the array position and c.slot agree. A repeated slot
    // overwrites the earlier entry, and slots not listed keep their constructed state.
    SlotCardVersion& c = v.slot[slot];
    c.slot = static_cast<std::uint8_t>(slot);
    c.cardType = static_cast<std::uint8_t>(Num(b, "type"));
    SplitNumbers(Get(b, "ver"), '.', 10, c.version, sizeof c.version);
    CopyText(reinterpret_cast<char*>(c.text), sizeof c.text, Get(b, "sn"));
  }
  s.replies.version.Set(reinterpret_cast<const std::uint8_t*>(&v), sizeof v);
}

void Calibration(ReplyStores& s, const cJSON* r) {
  // The order is fixed by the index arithmetic below: 0 and 1 go to mACurrent, 2 and 3 to
  // uACurrent, 4 to 7 to voltage. Reordering the names would silently swap parameters.
  static const char* const kKeys[] = {"maA", "maB", "uaA", "uaB", "setA", "setB", "readA", "readB"};
  const cJSON* a = DataList(r, "paramList");
  std::vector<std::uint8_t> recs;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, a) {
    // Counts records already stored, so items skipped for a bad slot do not use up the limit of
    // eight.
    if (recs.size() / sizeof(PowerCardCalibrationInfo) >= 8) break;
    const int slot = Index1(item, "slot", 8);
    if (slot < 0) continue;
    PowerCardCalibrationInfo c;
    c.slot = static_cast<std::uint8_t>(slot);
    c.second = static_cast<std::uint8_t>(Num(item, "type"));
    const cJSON* e = nullptr;
    cJSON_ArrayForEach(e, ArrayOf(Get(item, "chList"))) {
      // Keeps entryCount++ below within the three entries, also when a channel is repeated.
      if (c.entryCount >= 3) break;
      const int ch = Index1(e, "ch", 3);
      if (ch < 0) continue;
      // Entries are packed in order of arrival, so a position does not give the channel; k.channel
      // does. If only channel 3 is sent, it sits in entries[0] with channel 2.
      ChannelCalibration& k = c.entries[c.entryCount++];
      k.channel = static_cast<std::uint8_t>(ch);
      // The binary record holds float32 parameters; keep that type.
      float vals[8];
      for (int i = 0; i < 8; ++i) vals[i] = Real(Get(e, kKeys[i]));
      k.mACurrent[0] = vals[0];
      k.mACurrent[1] = vals[1];
      k.uACurrent[0] = vals[2];
      k.uACurrent[1] = vals[3];
      // Maps setA, setB, readA and readB to voltage[0] through voltage[3].
      for (int i = 0; i < 4; ++i) k.voltage[i] = vals[4 + i];
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(&c);
    // The struct is appended byte for byte, so its memory layout is the record format that readers
    // of the slot see.
    recs.insert(recs.end(), p, p + sizeof c);
  }
  StoreRecords(s.replies.powerCalibration, recs);
}

// Unlike the parsers that store one finished block, this one calls Set once per channel entry,
// with the result cut to 8 bits. The expected number is handed to the same slot's Reset when
// requests 220 and 222 are sent.
void CountedResults(ChannelResultSlot& slot, const cJSON* r) {
  ForEachChannel(r, "resultList", 2, [&](int sl, int ch, const cJSON* e) {
    slot.Set(sl, ch, static_cast<std::uint8_t>(Num(e, "result")));
  });
}
void ModeResults(ReplyStores& s, const cJSON* r) { CountedResults(s.replies.powerMode, r); }
void OnOffResults(ReplyStores& s, const cJSON* r) { CountedResults(s.replies.powerOnOff, r); }

void EnableResults(ReplyStores& s, const cJSON* r) {
  // The success flag is read from inside "data" here, not from the top level of the reply as in
  // most query parsers.
  if (!NonZero(Get(r, "data"), "result")) return;
  std::uint32_t bits = 0;
  ForEachChannel(r, "resultList", 2, [&](int sl, int ch, const cJSON* e) {
    // Two bits per slot: slot 3, channel 2 on the wire arrives as sl = 2, ch = 1 and sets bit 5,
    // so the stored bytes are 20 00. Eight slots of two channels exactly fill the 16 bits.
    if (NonZero(e, "result")) bits |= 1u << (sl * 2 + ch);
  });
  std::uint8_t b[2];
  PutU16(b, bits);
  s.replies.enable.Set(b, 2);
}

void PowerReady(ReplyStores& s, const cJSON* r) {
  // The power-ready slot only tells arrival: a zero result leaves it unset.
  if (Has(r, "result") && NonZero(r, "result")) s.replies.powerReady.Set();
}

void FormatQuery(ReplyStores& s, const cJSON* r) {
  std::vector<std::uint8_t> recs;
  ForEachChannel(r, "confList", 2, [&](int sl, int ch, const cJSON* e) {
    // Sixteen is eight slots times two channels. The limit still matters because repeated entries
    // are each appended; this return skips one entry and does not end the walk.
    if (recs.size() / sizeof(PowerModeConfig) >= 16) return;
    PowerModeConfig c;
    c.slotMask = static_cast<std::uint8_t>(sl);
    // The index is turned into a one-bit mask: ch = 0 gives 1 and ch = 1 gives 2.
    c.channelMask = static_cast<std::uint8_t>(1u << ch);
    c.mode = static_cast<std::uint8_t>(Num(e, "mode"));
    // The Has tests keep the constructor's defaults for absent keys. Assigning Num directly would
    // replace the defaults of uv (6000) and uc (4000) with 0.
    if (Has(e, "OV")) c.ov = static_cast<std::uint16_t>(Num(e, "OV"));
    if (Has(e, "CC")) c.cc = static_cast<std::uint16_t>(Num(e, "CC"));
    if (Has(e, "CR")) c.cr = static_cast<std::uint16_t>(Num(e, "CR"));
    if (Has(e, "CP")) c.cp = static_cast<std::uint16_t>(Num(e, "CP"));
    if (Has(e, "CV")) c.cv = static_cast<std::uint16_t>(Num(e, "CV"));
    if (Has(e, "UV")) c.uv = static_cast<std::uint16_t>(Num(e, "UV"));
    if (Has(e, "LV")) c.lv = static_cast<std::uint16_t>(Num(e, "LV"));
    if (Has(e, "UC")) c.uc = static_cast<std::uint16_t>(Num(e, "UC"));
    if (Has(e, "LC")) c.lc = static_cast<std::uint16_t>(Num(e, "LC"));
    const auto* p = reinterpret_cast<const std::uint8_t*>(&c);
    recs.insert(recs.end(), p, p + sizeof c);
  });
  StoreRecords(s.replies.powerFormatRead, recs);
}

// Shared by the enable and on/off queries, which differ in the key they read and the slot they
// fill.
void StateQuery(RecordSlot& slot, const cJSON* r, const char* key) {
  if (!NonZero(r, "result")) return;
  std::uint8_t states[16] = {};
  ForEachChannel(r, "confList", 2, [&](int sl, int ch, const cJSON* e) {
    // One byte per channel, two per slot: sl = 3, ch = 1 lands at index 7. Channels not listed
    // stay 0, so absent and off look the same.
    states[sl * 2 + ch] = NonZero(e, key) ? 1 : 0;
  });
  slot.Set(states, sizeof states);
}
void EnableQuery(ReplyStores& s, const cJSON* r) { StateQuery(s.replies.powerEnableRead, r, "enable"); }
void OnOffQuery(ReplyStores& s, const cJSON* r) { StateQuery(s.replies.powerOnOffRead, r, "on"); }

void Monitor(ReplyStores& s, const cJSON* r) {
  if (!NonZero(r, "result")) return;
  PowerCardMonitorInfo m;
  ForEachChannel(r, "monitorList", 2, [&](int sl, int ch, const cJSON* e) {
    // Channels of one slot arrive as separate entries and fill the same record; slots with no
    // entry keep their constructed state.
    SlotMonitorInfo& info = m.slot[sl];
    info.slot = static_cast<std::uint8_t>(sl);
    info.present = 1;
    // The channel data is assembled by byte offset and copied over the struct: OV at 0, SV at 2,
    // OC at 6, LC at 10, flags at 14 and 15. Bytes 4 and 5 are not filled from the reply and stay
    // zero.
    std::uint8_t d[16] = {};
    PutU16(d, Num(e, "OV"));
    PutU16(d + 2, Num(e, "SV"));
    PutU32(d + 6, Num(e, "OC"));
    PutU32(d + 10, Num(e, "LC"));
    // Two flags share a byte: OVF is bit 0 and BVF is bit 1, so both together give 3.
    d[14] = static_cast<std::uint8_t>((NonZero(e, "OVF") ? 1 : 0) | (NonZero(e, "BVF") ? 2 : 0));
    d[15] = static_cast<std::uint8_t>((NonZero(e, "OCF") ? 1 : 0) | (NonZero(e, "BCF") ? 2 : 0));
    // ForEachChannel was given a limit of two channels, so the else branch is always ch = 1. The
    // presence marks differ: 1 for channel A, 2 for channel B.
    if (ch == 0) {
      info.channelA = 1;
      std::memcpy(&info.dataA, d, sizeof d);
    } else {
      info.channelB = 2;
      std::memcpy(&info.dataB, d, sizeof d);
    }
  });
  s.replies.powerMonitor.Set(reinterpret_cast<const std::uint8_t*>(&m), sizeof m);
}

void ResistanceSet(ReplyStores& s, const cJSON* r) {
  if (!Has(r, "result")) return;
  ResistanceSetResult res;
  ForEachChannel(r, "resultList", 8, [&](int sl, int ch, const cJSON* e) {
    // The record has room for one slot number, so the last valid entry decides it, while the bits
    // of all valid entries are merged.
    res.slot = static_cast<std::uint8_t>(sl);
    // A result of 1 for "ch" 3 is shifted by 2 and adds 4 to the mask; zero results add nothing.
    res.channelErrors |= static_cast<std::uint32_t>(Num(e, "result")) << ch;
  });
  s.replies.resistanceSet.Set(reinterpret_cast<const std::uint8_t*>(&res), sizeof res);
}

void ResistanceStates(ReplyStores& s, const cJSON* r) {
  ResistanceSlotStatus st[8];
  int count = 0;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, DataList(r, "confList")) {
    const int slot = Index0(item, "slot", 8);  // a 0-based index here
    if (slot < 0) continue;
    ResistanceSlotStatus& x = st[slot];
    // Starts the record afresh when a slot is repeated, so the new channels replace the earlier
    // ones instead of being appended to them.
    x = ResistanceSlotStatus();
    x.slot = static_cast<std::uint8_t>(slot);
    const cJSON* e = nullptr;
    cJSON_ArrayForEach(e, ArrayOf(Get(item, "chList"))) {
      const int ch = Index1(e, "ch", 8);
      // The valid test bounds x.valid++ below: repeated channels could otherwise run past the
      // eight entries, as they are packed by arrival and not by number.
      if (ch < 0 || x.valid >= 8) continue;
      ResistanceChannelInfo& c = x.channels[x.valid++];
      c.channel = static_cast<std::uint8_t>(ch);
      c.mode = static_cast<std::uint8_t>(Num(e, "mode"));
      c.value = static_cast<std::int32_t>(Num(e, "value"));
      CopyText(c.text, sizeof c.text, Get(e, "ntcFile"));
    }
    // Records sit at their slot index, so the count must reach the highest slot seen. Slots 1 and
    // 4 give a count of 5, with records 0, 2 and 3 left as constructed.
    if (slot + 1 > count) count = slot + 1;
  }
  s.replies.resistanceRead.SetRecords(count, reinterpret_cast<const std::uint8_t*>(st),
                                      static_cast<std::size_t>(count));
}

void FileNames(ReplyStores& s, const cJSON* r) {
  std::vector<std::uint8_t> recs;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, DataList(r, "fileList")) {
    // Each record is a fixed 20 bytes, 19 characters plus the NUL, and at most ten are kept. An
    // item without a name still takes a place, as an empty text.
    if (recs.size() / 20 >= 10) break;
    char name[20];
    CopyText(name, sizeof name, Get(item, "name"));
    recs.insert(recs.end(), name, name + sizeof name);
  }
  StoreRecords(s.replies.resistanceFileNames, recs);
}

void FileImport(ReplyStores& s, const cJSON* r) {
  // The result goes through StoreResisFileImportResult, which receives all the stores rather than
  // a single slot.
  if (Has(r, "result")) StoreResisFileImportResult(s, static_cast<std::uint8_t>(Num(r, "result")));
}

void RelaySwitch(ReplyStores& s, const cJSON* r) {
  std::uint32_t bits = 0;
  ForEachChannel(r, "resultList", 32, [&](int, int ch, const cJSON* e) {
    // The sense is the reverse of EnableResults: a result of 0 sets the bit. "ch" 5 with result 0
    // sets bit 4, value 0x10. The slot must be valid but is not recorded, so entries of different
    // slots share the 32 bits.
    if (Num(e, "result") == 0) bits |= 1u << ch;
  });
  std::uint8_t b[4];
  PutU32(b, bits);
  s.replies.relay.Set(b, 4);
}

void RelayStates(ReplyStores& s, const cJSON* r) {
  std::vector<std::uint8_t> recs;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, DataList(r, "statusList")) {
    if (recs.size() / sizeof(RelaySlotStatus) >= 8) break;
    const int slot = Index1(item, "slot", 8);
    if (slot < 0) continue;
    RelaySlotStatus st;
    st.slot = static_cast<std::uint8_t>(slot);
    const cJSON* e = nullptr;
    cJSON_ArrayForEach(e, ArrayOf(Get(item, "chList"))) {
      const int ch = Index1(e, "ch", 32);
      // Stored by channel index, so order and repeats do not matter and no entry count is needed;
      // Index1 keeps ch below 32.
      if (ch >= 0) st.relay[ch] = NonZero(e, "result") ? 1 : 0;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(&st);
    recs.insert(recs.end(), p, p + sizeof st);
  }
  StoreRecords(s.replies.relayRead, recs);
}

// Per-slot results: "slot" as given, one item each (the slot holds eight).
void SlotResults(SlotResultListSlot& slot, const cJSON* r) {
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, DataList(r, "confList")) {
    // Without this test an entry lacking "slot" would be stored as slot 0.
    if (!Has(item, "slot")) continue;
    // A false return from Set ends the walk, and the remaining entries are dropped.
    if (!slot.Set(static_cast<std::uint8_t>(Num(item, "slot")),
                  static_cast<std::uint32_t>(Num(item, "result"))))
      break;
  }
}
void DigitSet(ReplyStores& s, const cJSON* r) { SlotResults(s.replies.digitalSet, r); }
void AnalyChannelSet(ReplyStores& s, const cJSON* r) { SlotResults(s.replies.analogChannelConfig, r); }
void ChargeSet(ReplyStores& s, const cJSON* r) { SlotResults(s.replies.chargeSet, r); }

void DigitConfig(ReplyStores& s, const cJSON* r) {
  if (!NonZero(r, "result")) return;
  std::vector<std::uint8_t> recs;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, DataList(r, "confList")) {
    if (recs.size() / sizeof(DigitCardFormat) >= 8) break;
    const int slot = Index1(item, "slot", 8);
    if (slot < 0) continue;
    DigitCardFormat f;
    f.slot = static_cast<std::uint8_t>(slot);
    const cJSON* e = nullptr;
    cJSON_ArrayForEach(e, ArrayOf(Get(item, "chList"))) {
      // Stops before f.items[f.count++] could pass the eighth item.
      if (f.count >= 8) break;
      DigitChannelFormat& c = f.items[f.count++];
      // "pass" is stored as received here, without the shift to a 0-based index that DigitMonitor
      // and AnalyConfig apply.
      c.channel = static_cast<std::uint8_t>(Num(e, "pass"));
      c.voltage = static_cast<std::uint32_t>(Num(e, "voltage"));
      c.frequency = static_cast<std::uint32_t>(Num(e, "freq"));
      c.duty = static_cast<std::uint16_t>(Num(e, "duty"));
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(&f);
    recs.insert(recs.end(), p, p + sizeof f);
  }
  StoreRecords(s.replies.digitalConfigRead, recs);
}

void DigitInputSwitch(ReplyStores& s, const cJSON* r) {
  if (!Has(r, "result")) return;
  std::uint8_t b[4];
  // The result is widened to four bytes, low byte first: 1 is stored as 01 00 00 00.
  PutU32(b, Num(r, "result"));
  s.replies.digitalQuerySwitch.Set(b, 4);
}

void DigitMonitor(ReplyStores& s, const cJSON* r) {
  if (!NonZero(r, "result")) return;
  std::vector<std::uint8_t> recs;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, DataList(r, "monitorList")) {
    if (recs.size() / sizeof(DigitMonitorInfo) >= 8) break;
    const int slot = Index1(item, "slot", 8);
    if (slot < 0) continue;
    DigitMonitorInfo m;
    m.slot = static_cast<std::uint8_t>(slot);
    const cJSON* e = nullptr;
    cJSON_ArrayForEach(e, ArrayOf(Get(item, "chList"))) {
      const int pass = Index1(e, "pass", 8);
      if (pass < 0) continue;
      // Placed by input number rather than packed: "pass" 4 fills inputs[3], and inputs not
      // mentioned keep their constructed values.
      m.inputs[pass].frequency = static_cast<std::uint32_t>(Num(e, "freq"));
      m.inputs[pass].duty = static_cast<std::uint16_t>(Num(e, "dutyCycle"));
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(&m);
    recs.insert(recs.end(), p, p + sizeof m);
  }
  StoreRecords(s.replies.digitalMonitor, recs);
}

// The 40-byte record of reply 1344: u8 slot, u16 total voltage, u8 switch,
// then twelve (enable, u16 value) items placed by channel number ("pass").
void AnalyConfig(ReplyStores& s, const cJSON* r) {
  if (!NonZero(r, "result")) return;
  constexpr std::size_t kRecord = sizeof(AnalyCardConfig);
  // (40 - 4) / 3 = 12, the number of three-byte items that follow the four header bytes.
  constexpr int kItems = (kRecord - 4) / 3;
  std::vector<std::uint8_t> recs;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, DataList(r, "confList")) {
    if (recs.size() / kRecord >= 8) break;
    const int slot = Index1(item, "slot", 8);
    if (slot < 0) continue;
    // Starting from zeros makes channels absent from the reply read as disabled with value 0.
    std::uint8_t rec[kRecord] = {};
    rec[0] = static_cast<std::uint8_t>(slot);
    PutU16(rec + 1, Num(item, "voltage"));
    rec[3] = NonZero(item, "volOn") ? 1 : 0;
    const cJSON* e = nullptr;
    cJSON_ArrayForEach(e, ArrayOf(Get(item, "chList"))) {
      const std::int64_t type = Num(e, "type");
      const int pass = Index1(e, "pass", kItems);
      // An entry with a type outside 1 to 3 is left out, so its channel stays disabled. The type
      // itself is not kept in the record.
      if (pass < 0 || type < 1 || type > 3) continue;
      // "pass" 3 is index 2, so its item starts at byte 10: enable at 10, value at 11 and 12. The
      // last index, 11, ends at byte 39, the final byte of the record.
      std::uint8_t* it = rec + 4 + 3 * pass;
      it[0] = 1;
      PutU16(it + 1, Num(e, "value"));
    }
    recs.insert(recs.end(), rec, rec + kRecord);
  }
  StoreRecords(s.replies.analogConfigRead, recs);
}

void ChargeVoltageSwitch(ReplyStores& s, const cJSON* r) {
  // The result is inverted before it is stored: 0 becomes 1 and any other number becomes 0.
  if (Has(r, "result")) SetByte(s.replies.chargeQuerySwitch, Num(r, "result") == 0 ? 1 : 0);
}

void ChargeVoltages(ReplyStores& s, const cJSON* r) {
  if (!NonZero(r, "result")) return;
  std::vector<std::uint8_t> recs;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, DataList(r, "confList")) {
    if (recs.size() / sizeof(ChargeVoltageInfo) >= 8) break;
    // Index1 makes the slot 0-based, so "slot" 1 is stored as 0; an item without a valid slot adds
    // no record.
    const int slot = Index1(item, "slot", 8);
    if (slot < 0) continue;
    ChargeVoltageInfo v;
    v.slot = static_cast<std::uint8_t>(slot);
    v.voltage = static_cast<std::uint32_t>(Num(item, "voltage"));
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    recs.insert(recs.end(), p, p + sizeof v);
  }
  StoreRecords(s.replies.chargeVoltage, recs);
}

void ChargeConfig(ReplyStores& s, const cJSON* r) {
  if (!NonZero(r, "result")) return;
  std::vector<std::uint8_t> recs;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, DataList(r, "confList")) {
    if (recs.size() / sizeof(ChargeCardFormat) >= 8) break;
    const int slot = Index1(item, "slot", 8);
    if (slot < 0) continue;
    ChargeCardFormat f;
    f.slot = static_cast<std::uint8_t>(slot);
    // Missing keys read as 0 here, so an absent enable flag means off; there are no Has tests as
    // in FormatQuery.
    f.cpDutyEnable = static_cast<std::uint8_t>(Num(item, "cpEn"));
    f.cpDuty = static_cast<std::uint8_t>(Num(item, "cpVal"));
    f.ccRcEnable = static_cast<std::uint8_t>(Num(item, "ccRcEn"));
    f.ccRc = static_cast<std::uint16_t>(Num(item, "ccRcVal"));
    f.ccR4Enable = static_cast<std::uint8_t>(Num(item, "ccR4En"));
    f.ccR4 = static_cast<std::uint16_t>(Num(item, "ccR4Val"));
    f.cc2R3Enable = static_cast<std::uint8_t>(Num(item, "cc2R3En"));
    f.cc2R3 = static_cast<std::uint16_t>(Num(item, "cc2R3Val"));
    const auto* p = reinterpret_cast<const std::uint8_t*>(&f);
    recs.insert(recs.end(), p, p + sizeof f);
  }
  StoreRecords(s.replies.chargeConfigRead, recs);
}

using Parser = void (*)(ReplyStores&, const cJSON*);
// Ties a reply number to its parser; plain function pointers suffice because the parsers keep no
// state of their own.
struct ParserRow {
  int cmd;
  Parser parse;
};
// A parser takes effect only through its row here. Numbers are the request's plus 1000, and the
// matching request needs a case in ResetSlotOf so that its slot is cleared before sending.
const ParserRow kParsers[] = {
    {1100, TimeSync},       {1101, SystemConfigSet},  {1102, SystemFormat},
    {1112, WarningClear},   {1120, ScreenCaptureName}, {1201, Version},
    {1210, Calibration},    {1220, ModeResults},      {1221, EnableResults},
    {1222, OnOffResults},   {1223, PowerReady},       {1230, FormatQuery},
    {1231, EnableQuery},    {1232, OnOffQuery},       {1233, Monitor},
    {1300, ResistanceSet},  {1301, ResistanceStates}, {1302, FileNames},
    {1303, FileImport},     {1310, RelaySwitch},      {1311, RelayStates},
    {1320, DigitSet},       {1321, DigitConfig},      {1322, DigitInputSwitch},
    {1323, DigitMonitor},   {1342, AnalyChannelSet},  {1344, AnalyConfig},
    {1350, ChargeSet},      {1351, ChargeVoltageSwitch}, {1352, ChargeVoltages},
    {1353, ChargeConfig},
};

}  // namespace

void DispatchJsonReply(ReplyStores& stores, int cmd, const cJSON* reply) {
  // The parsers rely on this check and do not repeat it; an array or a bare value is dropped
  // before any slot is touched.
  if (!cJSON_IsObject(reply)) return;
  for (const ParserRow& row : kParsers)
    if (row.cmd == cmd) return row.parse(stores, reply);
}

}  // namespace kv
