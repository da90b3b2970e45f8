// JSON request objects.
#include <cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "json_messages.h"

namespace kv {
namespace {

// Commands that MakeJsonQuery may send with nothing but "cmd". A command that needs data, such as
// 220, is absent and gets null there.
constexpr int kCmdOnly[] = {102, 112, 120, 201, 210, 230, 231, 232, 233,
                            301, 302, 311, 321, 323, 344, 352, 353};
constexpr int kMaxRecords = 8;  // one per slot

// Null when cJSON cannot allocate. Otherwise the caller owns the object and must delete it or hand
// it on.
cJSON* Request(int cmd) {
  cJSON* o = cJSON_CreateObject();
  if (o) cJSON_AddNumberToObject(o, "cmd", cmd);
  return o;
}

// {"cmd": cmd, "data": {"confList": []}}; *list receives the array.
cJSON* ConfListRequest(int cmd, cJSON** list) {
  cJSON* o = Request(cmd);
  cJSON* data = o ? cJSON_AddObjectToObject(o, "data") : nullptr;
  *list = data ? cJSON_AddArrayToObject(data, "confList") : nullptr;
  // *list is null if any of the three steps failed, so one test covers them all; cJSON_Delete
  // accepts a null o.
  if (!*list) {
    cJSON_Delete(o);
    return nullptr;
  }
  return o;
}

// A text from a fixed field that need not be NUL-terminated.
std::string FieldText(const void* field, std::size_t size) {
  const char* p = static_cast<const char*>(field);
  // A field filled to its last byte gives exactly size characters, as strnlen never looks past the
  // end.
  return std::string(p, strnlen(p, size));
}

// The list owns the new entry, so the returned pointer serves only to add fields and must not be
// deleted. Pass a null chList for entries without channels.
cJSON* SlotEntry(cJSON* list, int slot, cJSON** chList) {
  cJSON* e = cJSON_CreateObject();
  cJSON_AddItemToArray(list, e);
  cJSON_AddNumberToObject(e, "slot", slot);
  if (chList) *chList = cJSON_AddArrayToObject(e, "chList");
  return e;
}

// One confList entry per record: count 0..8, records present when counted.
template <class T, class F>
cJSON* RecordsRequest(int cmd, int count, const T* items, F&& fill) {
  // A count of 0 is valid even with null items and gives an empty confList.
  if (count < 0 || count > kMaxRecords || (count > 0 && !items)) return nullptr;
  cJSON* list = nullptr;
  cJSON* o = ConfListRequest(cmd, &list);
  if (!o) return nullptr;
  for (int k = 0; k < count; ++k) fill(list, items[k]);
  return o;
}

// One confList entry per slot of the mask (ascending), one chList entry per
// channel of the mask: fill(channel object, channel number from 1).
template <class F>
cJSON* MaskRequest(int cmd, int slotMask, int channelMask, int* slots, F&& fill) {
  cJSON* list = nullptr;
  cJSON* o = ConfListRequest(cmd, &list);
  if (!o) return nullptr;
  int n = 0;
  // slotMask 5 with channelMask 3 gives entries for slots 1 and 3, each with ch 1 and 2, and
  // *slots becomes 2. Bits above the lowest eight are ignored.
  for (int i = 0; i < 8; ++i) {
    if (!(slotMask & (1 << i))) continue;
    cJSON* chList = nullptr;
    SlotEntry(list, i + 1, &chList);
    ++n;
    for (int j = 0; j < 8; ++j) {
      if (!(channelMask & (1 << j))) continue;
      cJSON* ch = cJSON_CreateObject();
      cJSON_AddItemToArray(chList, ch);
      cJSON_AddNumberToObject(ch, "ch", j + 1);
      fill(ch);
    }
  }
  // Written only on success; when null is returned the caller's value is unchanged.
  if (slots) *slots = n;
  return o;
}

}  // namespace

// Gives an empty string for a null object or a failed print. The object stays the caller's to
// delete.
std::string JsonText(const cJSON* object) {
  if (!object) return {};
  char* text = cJSON_PrintUnformatted(object);
  std::string s = text ? text : "";
  // The text comes from cJSON's allocator, so it goes back through cJSON_free; the copy in s is
  // already made.
  cJSON_free(text);
  return s;
}

cJSON* MakeJsonQuery(int cmd) {
  if (std::find(std::begin(kCmdOnly), std::end(kCmdOnly), cmd) == std::end(kCmdOnly)) return nullptr;
  return Request(cmd);
}

cJSON* MakeJsonTimeRequest(const std::tm& t) {
  char text[64];
  // The fields are padded with blanks, not zeros: 5 March 2024, 07:04:09 becomes "2024- 3- 5  7:
  // 4: 9". tm_year counts from 1900 and tm_mon from 0, hence the additions.
  std::snprintf(text, sizeof text, "%4d-%2d-%2d %2d:%2d:%2d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  cJSON* o = Request(100);
  cJSON* data = o ? cJSON_AddObjectToObject(o, "data") : nullptr;
  // The string's own result is checked too, so a time request never leaves without its dateTime.
  if (!data || !cJSON_AddStringToObject(data, "dateTime", text)) {
    cJSON_Delete(o);
    return nullptr;
  }
  return o;
}

cJSON* MakeJsonSystemConfigRequest(const SystemInfo& n) {
  // The rack's address as the dotted text that its own reply 1102 carries.
  char ip[16];
  std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", n.ip[0], n.ip[1], n.ip[2], n.ip[3]);
  cJSON* o = Request(101);
  cJSON* can = o ? cJSON_AddObjectToObject(o, "can") : nullptr;
  cJSON* net = o ? cJSON_AddObjectToObject(o, "network") : nullptr;
  // Deleting o also frees whichever of the two children was already attached.
  if (!can || !net) {
    cJSON_Delete(o);
    return nullptr;
  }
  cJSON_AddNumberToObject(can, "id", n.canIndex);
  cJSON_AddNumberToObject(can, "boaudrate", n.canBaudRate);
  cJSON_AddBoolToObject(can, "impedanceMatching", n.impedanceMatching != 0);
  cJSON_AddStringToObject(net, "ip", ip);
  return o;
}

cJSON* MakeJsonPowerModeRequest(const PowerModeConfig& c, int* slots) {
  // One record serves the whole selection: each selected channel of each selected slot gets the
  // same settings.
  return MaskRequest(220, c.slotMask, c.channelMask, slots, [&](cJSON* ch) {
    cJSON_AddNumberToObject(ch, "mode", c.mode);
    cJSON_AddNumberToObject(ch, "OV", c.ov);
    cJSON_AddNumberToObject(ch, "CC", c.cc);
    cJSON_AddNumberToObject(ch, "CV", c.cv);
    cJSON_AddNumberToObject(ch, "UV", c.uv);
    cJSON_AddNumberToObject(ch, "LV", c.lv);
    cJSON_AddNumberToObject(ch, "UC", c.uc);
    cJSON_AddNumberToObject(ch, "LC", c.lc);
    cJSON_AddBoolToObject(ch, "fb", c.fb != 0);
  });
}

cJSON* MakeJsonPowerSwitchRequest(int cmd, const std::uint8_t sel[3], int* slots) {
  // sel holds the slot mask, the channel mask and the state, in that order. With cmd 222, {1, 2,
  // 1} gives slot 1, ch 2, "on": true; cmd 221 writes the same state under "enable".
  if ((cmd != 221 && cmd != 222) || !sel) return nullptr;
  const char* key = cmd == 221 ? "enable" : "on";
  return MaskRequest(cmd, sel[0], sel[1], slots,
                     [&](cJSON* ch) { cJSON_AddBoolToObject(ch, key, sel[2] != 0); });
}

cJSON* MakeJsonPowerReadyRequest() {
  cJSON* o = Request(223);
  cJSON* data = o ? cJSON_AddObjectToObject(o, "data") : nullptr;
  if (!data) {
    cJSON_Delete(o);
    return nullptr;
  }
  cJSON_AddTrueToObject(data, "on");
  return o;
}

cJSON* MakeJsonResistanceRequest(int slot, int count, const ResistanceChannelInfo* items) {
  if (count < 0 || count > 8 || (count > 0 && !items)) return nullptr;
  cJSON* list = nullptr;
  cJSON* o = ConfListRequest(300, &list);
  if (!o) return nullptr;
  cJSON* chList = nullptr;
  // The slot number goes out as given, while the channel below is raised by one; the digit, analog
  // and charge requests raise their record's slot instead.
  SlotEntry(list, slot, &chList);
  for (int k = 0; k < count; ++k) {
    const ResistanceChannelInfo& it = items[k];
    cJSON* ch = cJSON_CreateObject();
    cJSON_AddItemToArray(chList, ch);
    cJSON_AddNumberToObject(ch, "ch", it.channel + 1);
    cJSON_AddNumberToObject(ch, "mode", it.mode);
    cJSON_AddNumberToObject(ch, "value", it.value);
    // Only mode 4 carries a file name; in other modes the text field is not read.
    if (it.mode == 4) cJSON_AddStringToObject(ch, "ntcFile", FieldText(it.text, sizeof it.text).c_str());
  }
  return o;
}

cJSON* MakeJsonResisFileRequest(const ResisFilePacket& p) {
  cJSON* o = Request(303);
  cJSON* data = o ? cJSON_AddObjectToObject(o, "data") : nullptr;
  if (!data) {
    cJSON_Delete(o);
    return nullptr;
  }
  cJSON_AddStringToObject(data, "name", FieldText(p.name, sizeof p.name).c_str());
  // The content ends at the first NUL or at the end of the field, so the data is sent as text and
  // bytes after a NUL are left out.
  cJSON_AddStringToObject(data, "content", FieldText(p.data, sizeof p.data).c_str());
  return o;
}

cJSON* MakeJsonRelayRequest(int slotMask, int relay, int state) {
  cJSON* list = nullptr;
  cJSON* o = ConfListRequest(310, &list);
  if (!o) return nullptr;
  for (int i = 0; i < 8; ++i) {
    if (!(slotMask & (1 << i))) continue;
    cJSON* chList = nullptr;
    SlotEntry(list, i + 1, &chList);
    // Relay 255 stands for all and expands to ch 1 to 32; any other value makes first equal last,
    // so relay 7 gives the single entry ch 7.
    const int first = relay == 255 ? 1 : relay, last = relay == 255 ? 32 : relay;
    for (int r = first; r <= last; ++r) {
      cJSON* ch = cJSON_CreateObject();
      cJSON_AddItemToArray(chList, ch);
      cJSON_AddNumberToObject(ch, "ch", r);
      cJSON_AddNumberToObject(ch, "on", state);
    }
  }
  return o;
}

cJSON* MakeJsonDigitRequest(int count, const DigitCardFormat* items) {
  return RecordsRequest(320, count, items, [](cJSON* list, const DigitCardFormat& rec) {
    cJSON* chList = nullptr;
    SlotEntry(list, rec.slot + 1, &chList);
    // The record's own count is capped at 8, so a larger one cannot lead to reads beyond the
    // eighth item.
    const int n = std::min<int>(rec.count, 8);
    for (int c = 0; c < n; ++c) {
      const DigitChannelFormat& f = rec.items[c];
      cJSON* ch = cJSON_CreateObject();
      cJSON_AddItemToArray(chList, ch);
      cJSON_AddNumberToObject(ch, "pass", f.channel);
      cJSON_AddNumberToObject(ch, "voltage", f.voltage);
      cJSON_AddNumberToObject(ch, "freq", f.frequency);
      cJSON_AddNumberToObject(ch, "duty", f.duty);
    }
  });
}

cJSON* MakeJsonFlagRequest(int cmd, const char* key, bool value) {
  // The flag sits beside "cmd" at the top level, not inside a "data" object.
  cJSON* o = Request(cmd);
  if (o) cJSON_AddBoolToObject(o, key, value);
  return o;
}

cJSON* MakeJsonAnalyRequest(int count, const AnalyCardConfig* items) {
  return RecordsRequest(342, count, items, [](cJSON* list, const AnalyCardConfig& rec) {
    cJSON* chList = nullptr;
    SlotEntry(list, rec.slot + 1, &chList);
    for (int c = 0; c < KV_ANALY_CHANNELS; ++c) {
      const AnalyChannelItem& it = rec.channels[c];
      // Disabled channels leave no entry, so the receiver must go by "pass" and not by the
      // position in chList.
      if (!it.enable) continue;
      cJSON* ch = cJSON_CreateObject();
      cJSON_AddItemToArray(chList, ch);
      // The type follows from the position: pass 1 to 10 are type 1, pass 11 and 12 type 2, and
      // the rest type 3.
      cJSON_AddNumberToObject(ch, "type", c < 10 ? 1 : c < 12 ? 2 : 3);
      cJSON_AddNumberToObject(ch, "pass", c + 1);
      // The low 16 bits are sent as a signed number, so 0xFFF6 goes out as -10.
      cJSON_AddNumberToObject(ch, "value", static_cast<std::int16_t>(it.value));
    }
  });
}

cJSON* MakeJsonChargeRequest(int count, const ChargeCardFormat* items) {
  return RecordsRequest(350, count, items, [](cJSON* list, const ChargeCardFormat& f) {
    // The values belong to the card as a whole, so they go straight into the slot entry and no
    // chList is made. The enable fields are sent as numbers, not booleans.
    cJSON* e = SlotEntry(list, f.slot + 1, nullptr);
    cJSON_AddNumberToObject(e, "cpEn", f.cpDutyEnable);
    cJSON_AddNumberToObject(e, "cpval", f.cpDuty);
    cJSON_AddNumberToObject(e, "ccRcEn", f.ccRcEnable);
    cJSON_AddNumberToObject(e, "ccRcVal", f.ccRc);
    cJSON_AddNumberToObject(e, "ccR4En", f.ccR4Enable);
    cJSON_AddNumberToObject(e, "ccR4Val", f.ccR4);
    cJSON_AddNumberToObject(e, "cc2R3En", f.cc2R3Enable);
    cJSON_AddNumberToObject(e, "cc2R3Val", f.cc2R3);
  });
}

}  // namespace kv
