// The JSON variant of the rack conversation: request texts named by a
// command number (100..353), replies numbered request + 1000 whose parsers
// fill the same reply slots as the binary replies. Built on cJSON. No path of
// the library sends or receives these messages: nothing calls the builders,
// and the receive path does not hand data to SplitJsonTexts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include <kvdevice.h>

struct cJSON;

namespace kv {

class DeviceConnection;
struct ReplyStores;

constexpr int kJsonBadArgument = -4;

#pragma pack(push, 1)
// One power-card channel configuration of request 220 and reply 1230.
struct PowerModeConfig {
  std::uint8_t slotMask;     // requests: slot mask; replies: slot, 0-based
  std::uint8_t channelMask;  // bit j = channel j+1
  std::uint8_t mode;
  std::uint16_t reserved;
  std::uint16_t ov, cc, cr, cp, uv, uc, lc, lv, cv, fb;
  PowerModeConfig()
      : slotMask(0), channelMask(0), mode(0), reserved(0), ov(0), cc(0), cr(0), cp(0), uv(6000),
        uc(4000), lc(0), lv(0), cv(0), fb(0) {}
};
#pragma pack(pop)
static_assert(sizeof(PowerModeConfig) == 25, "PowerModeConfig is 25 bytes");

// ---- Request objects (the caller frees them with cJSON_Delete) ----------
// Null when an argument is refused or the object cannot be made.
cJSON* MakeJsonQuery(int cmd);  // the requests that carry only "cmd"
cJSON* MakeJsonTimeRequest(const std::tm& local);                          // 100
cJSON* MakeJsonSystemConfigRequest(const SystemInfo& network);            // 101
cJSON* MakeJsonPowerModeRequest(const PowerModeConfig& config, int* slots);  // 220
cJSON* MakeJsonPowerSwitchRequest(int cmd, const std::uint8_t sel[3], int* slots);  // 221, 222
cJSON* MakeJsonPowerReadyRequest();                                        // 223
cJSON* MakeJsonResistanceRequest(int slot, int count, const ResistanceChannelInfo* items);  // 300
cJSON* MakeJsonResisFileRequest(const ResisFilePacket& packet);            // 303
cJSON* MakeJsonRelayRequest(int slotMask, int relay, int state);           // 310
cJSON* MakeJsonDigitRequest(int count, const DigitCardFormat* items);      // 320
cJSON* MakeJsonFlagRequest(int cmd, const char* key, bool value);          // 322, 351
cJSON* MakeJsonAnalyRequest(int count, const AnalyCardConfig* items);      // 342
cJSON* MakeJsonChargeRequest(int count, const ChargeCardFormat* items);    // 350

// The unformatted text of an object ("" for null).
std::string JsonText(const cJSON* object);

// ---- Requests: build, reset the reply slot, send, free -----------------
// Bytes sent, -1 (unknown handle or no object), -2 (send failure), -4 (a
// refused argument).
int SendJsonRequest(cJSON* request, std::uint32_t handle, int cmd, int expected = 0);
int JsonQuery(int cmd, std::uint32_t handle);
int JsonSetTime(std::uint32_t handle);
int JsonSetSystemConfig(const SystemInfo* network, std::uint32_t handle);
int JsonSetPowerMode(const PowerModeConfig* config, std::uint32_t handle);
int JsonSetPowerEnable(const std::uint8_t sel[3], std::uint32_t handle);
int JsonSetPowerOnOff(const std::uint8_t sel[3], std::uint32_t handle);
int JsonSetPowerReady(std::uint32_t handle);
int JsonSetResistance(int slot, int count, const ResistanceChannelInfo* items, std::uint32_t handle);
int JsonImportResisFile(const ResisFilePacket* packet, std::uint32_t handle);
int JsonSetRelay(int slotMask, int relay, int state, std::uint32_t handle);
int JsonSetDigitCard(int count, const DigitCardFormat* items, std::uint32_t handle);
int JsonSetDigitInputSwitch(std::uint8_t enable, std::uint32_t handle);
int JsonSetAnalyChannels(int count, const AnalyCardConfig* items, std::uint32_t handle);
int JsonSetChargeCard(int count, const ChargeCardFormat* items, std::uint32_t handle);
int JsonSetChargeVoltageSwitch(std::uint8_t on, std::uint32_t handle);

// ---- Replies -------------------------------------------------------------
// Parses each NUL-separated text at the front of buffer (at most *count
// bytes are read) and hands it to DispatchJsonReply; stops at a text that
// does not parse or has no numeric "cmd". Consumed texts are removed from
// the front and *count reduced accordingly.
void SplitJsonTexts(DeviceConnection& connection, char* buffer, int* count);
// Calls the parser of the reply number; other numbers are ignored.
void DispatchJsonReply(ReplyStores& stores, int cmd, const cJSON* reply);

}  // namespace kv
