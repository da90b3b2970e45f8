// JSON requests on a connection (reset the reply slot, send the text) and
// the splitter of received JSON texts.
#include <cJSON.h>

#include <cstring>
#include <memory>

#include "connection.h"
#include "dispatch.h"
#include "json_messages.h"
#include "registry.h"

namespace kv {
namespace {

// Keyed by the request number, not the reply's: request 220 resets the slot that the parser of
// 1220 fills. The expected count matters only to 220, 222, 320, 342 and 350, whose replies bring
// one result per channel or card; numbers not listed reset nothing.
void ResetSlotOf(ReplyStore& r, int cmd, int expected) {
  switch (cmd) {
    case 100: r.clock.Reset(); break;
    case 101: r.systemConfigSet.Reset(); break;
    case 102: r.systemConfigRead.Reset(); break;
    case 112: r.warningClear.Reset(); break;
    case 120: r.screenCapture.Reset(); break;
    case 201: r.version.Reset(); break;
    case 210: r.powerCalibration.Reset(); break;
    case 220: r.powerMode.Reset(expected); break;
    case 221: r.enable.Reset(); break;
    case 222: r.powerOnOff.Reset(expected); break;
    case 223: r.powerReady.Reset(); break;
    case 230: r.powerFormatRead.Reset(); break;
    case 231: r.powerEnableRead.Reset(); break;
    case 232: r.powerOnOffRead.Reset(); break;
    case 233: r.powerMonitor.Reset(); break;
    case 300: r.resistanceSet.Reset(); break;
    case 301: r.resistanceRead.Reset(); break;
    case 302: r.resistanceFileNames.Reset(); break;
    case 303: r.fileUpload.Reset(); break;
    case 310: r.relay.Reset(); break;
    case 311: r.relayRead.Reset(); break;
    case 320: r.digitalSet.Reset(expected); break;
    case 321: r.digitalConfigRead.Reset(); break;
    case 322: r.digitalQuerySwitch.Reset(); break;
    case 323: r.digitalMonitor.Reset(); break;
    case 342: r.analogChannelConfig.Reset(expected); break;
    case 344: r.analogConfigRead.Reset(); break;
    case 350: r.chargeSet.Reset(expected); break;
    case 351: r.chargeQuerySwitch.Reset(); break;
    case 352: r.chargeVoltage.Reset(); break;
    case 353: r.chargeConfigRead.Reset(); break;
    default: break;
  }
}

// Sends and frees the object; a null object means a refused argument.
int SendAndFree(cJSON* request, std::uint32_t handle, int cmd, int expected = 0) {
  // Checked before the send because SendJsonRequest answers a null object with kNotConnected,
  // which would hide a refused argument.
  if (!request) return kJsonBadArgument;
  const int rc = SendJsonRequest(request, handle, cmd, expected);
  // SendJsonRequest does not free the object, so it is released here whether or not the send
  // succeeded.
  cJSON_Delete(request);
  return rc;
}

}  // namespace

int SendJsonRequest(cJSON* request, std::uint32_t handle, int cmd, int expected) {
  // The shared pointer keeps the connection alive until the send returns, even if the registry
  // drops it meanwhile.
  std::shared_ptr<DeviceConnection> c = ConnectionRegistry::Instance().Find(handle);
  if (!c || !request) return kNotConnected;
  // The reset has to come before the send: done afterwards, it could wipe out a reply that had
  // already arrived. It also means the old reply is gone even if the send then fails.
  ResetSlotOf(c->replies(), cmd, expected);
  const std::string text = JsonText(request);
  if (text.empty()) return kNotConnected;
  // The length excludes the string's terminating NUL.
  return c->SendFrame(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

int JsonQuery(int cmd, std::uint32_t handle) { return SendAndFree(MakeJsonQuery(cmd), handle, cmd); }

int JsonSetTime(std::uint32_t handle) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own structure, whereas localtime would use a buffer shared
  // between threads.
  localtime_r(&now, &local);
  return SendAndFree(MakeJsonTimeRequest(local), handle, 100);
}

int JsonSetSystemConfig(const SystemInfo* network, std::uint32_t handle) {
  if (!network) return kJsonBadArgument;
  return SendAndFree(MakeJsonSystemConfigRequest(*network), handle, 101);
}

int JsonSetPowerMode(const PowerModeConfig* config, std::uint32_t handle) {
  if (!config) return kJsonBadArgument;
  int slots = 0;
  // Built in its own statement because slots is filled by this call. Inside the argument list of
  // SendAndFree, slots could be read before it was set, as C++ leaves the order of arguments open.
  cJSON* o = MakeJsonPowerModeRequest(*config, &slots);
  return SendAndFree(o, handle, 220, slots);
}

int JsonSetPowerEnable(const std::uint8_t sel[3], std::uint32_t handle) {
  // No slot count is needed: reply 1221 is stored as one combined mask, so expected stays 0.
  return SendAndFree(MakeJsonPowerSwitchRequest(221, sel, nullptr), handle, 221);
}

int JsonSetPowerOnOff(const std::uint8_t sel[3], std::uint32_t handle) {
  int slots = 0;
  // As in JsonSetPowerMode, this must finish before slots is passed on as the expected count.
  cJSON* o = MakeJsonPowerSwitchRequest(222, sel, &slots);
  return SendAndFree(o, handle, 222, slots);
}

int JsonSetPowerReady(std::uint32_t handle) {
  return SendAndFree(MakeJsonPowerReadyRequest(), handle, 223);
}

int JsonSetResistance(int slot, int count, const ResistanceChannelInfo* items, std::uint32_t handle) {
  return SendAndFree(MakeJsonResistanceRequest(slot, count, items), handle, 300);
}

int JsonImportResisFile(const ResisFilePacket* packet, std::uint32_t handle) {
  if (!packet) return kJsonBadArgument;
  return SendAndFree(MakeJsonResisFileRequest(*packet), handle, 303);
}

int JsonSetRelay(int slotMask, int relay, int state, std::uint32_t handle) {
  return SendAndFree(MakeJsonRelayRequest(slotMask, relay, state), handle, 310);
}

int JsonSetDigitCard(int count, const DigitCardFormat* items, std::uint32_t handle) {
  // The card count doubles as the expected number of results, since the reply is stored as one
  // result per card.
  return SendAndFree(MakeJsonDigitRequest(count, items), handle, 320, count);
}

int JsonSetDigitInputSwitch(std::uint8_t enable, std::uint32_t handle) {
  // Any nonzero value is sent as true.
  return SendAndFree(MakeJsonFlagRequest(322, "enable", enable != 0), handle, 322);
}

int JsonSetAnalyChannels(int count, const AnalyCardConfig* items, std::uint32_t handle) {
  return SendAndFree(MakeJsonAnalyRequest(count, items), handle, 342, count);
}

int JsonSetChargeCard(int count, const ChargeCardFormat* items, std::uint32_t handle) {
  return SendAndFree(MakeJsonChargeRequest(count, items), handle, 350, count);
}

int JsonSetChargeVoltageSwitch(std::uint8_t on, std::uint32_t handle) {
  return SendAndFree(MakeJsonFlagRequest(351, "on", on != 0), handle, 351);
}

void SplitJsonTexts(DeviceConnection& connection, char* buffer, int* count) {
  if (!buffer || !count) return;
  ReplyStores stores{connection.replies(), connection.errReplies()};
  while (*count > 0) {
    const auto avail = static_cast<std::size_t>(*count);
    const char* end = nullptr;
    // The last argument lets other bytes follow the text, which is what allows several texts in
    // one buffer; end is set to the first byte after the parsed one.
    cJSON* o = cJSON_ParseWithLengthOpts(buffer, avail, &end, false);
    // An incomplete text fails to parse and stays at the front with *count unchanged, so a later
    // call can retry once more bytes have been appended.
    if (!o) return;
    const cJSON* cmd = cJSON_GetObjectItemCaseSensitive(o, "cmd");
    if (!cJSON_IsNumber(cmd)) {
      cJSON_Delete(o);
      return;
    }
    // The object must outlive this call, because the parsers read its strings while copying them
    // into their records.
    DispatchJsonReply(stores, cmd->valueint, o);
    cJSON_Delete(o);
    // The text and its NUL (when one follows within the buffer) leave the front.
    std::size_t used = static_cast<std::size_t>(end - buffer);
    // The parse end does not include the NUL. For {"cmd":1100} followed by a NUL, used goes from
    // 12 to 13; without this step the NUL would be left at the front and the next parse would fail
    // on it.
    if (used < avail && buffer[used] == '\0') ++used;
    // Without progress the loop would parse the same bytes forever.
    if (used == 0) return;
    // The ranges can overlap, so memmove is required rather than memcpy. Moving the rest forward
    // keeps the next text at buffer for the following round.
    std::memmove(buffer, buffer + used, avail - used);
    *count -= static_cast<int>(used);
  }
}

}  // namespace kv
