// Arbitrary text through the JSON reply path: the splitter of NUL-separated
// texts (which parses each and dispatches it by its "cmd"), and each parser
// directly, picked by the first input byte, with the rest parsed as its
// object. Lists taken from a reply must stay within their slots.
#include <cJSON.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "connection.h"
#include "dispatch.h"
#include "json_messages.h"

namespace {

const int kReplies[] = {1100, 1101, 1102, 1112, 1120, 1201, 1210, 1220, 1221, 1222, 1223,
                        1230, 1231, 1232, 1233, 1300, 1301, 1302, 1303, 1310, 1311, 1320,
                        1321, 1322, 1323, 1342, 1344, 1350, 1351, 1352, 1353};

void CheckList(const kv::RecordListSlot& slot) {
  const int count = slot.Count();
  if (count < 0 || (slot.capacity() != 0 && static_cast<std::size_t>(count) > slot.capacity())) std::abort();
  if (slot.Snapshot().size() > static_cast<std::size_t>(count) * slot.itemSize()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  static kv::DeviceConnection conn;
  kv::ReplyStore& r = conn.replies();
  kv::ReplyStores stores{r, conn.errReplies()};

  // The whole input as a receive buffer.
  std::vector<char> buffer(data, data + size);
  int count = static_cast<int>(size);
  kv::SplitJsonTexts(conn, buffer.data(), &count);
  if (count < 0 || count > static_cast<int>(size)) std::abort();

  // The rest as one object for the parser the first byte names.
  if (cJSON* o = cJSON_ParseWithLength(reinterpret_cast<const char*>(data + 1), size - 1)) {
    kv::DispatchJsonReply(stores, kReplies[data[0] % (sizeof kReplies / sizeof kReplies[0])], o);
    cJSON_Delete(o);
  }

  for (const kv::RecordListSlot* s : {&r.powerCalibration, &r.powerFormatRead, &r.resistanceRead,
                                      &r.resistanceFileNames, &r.relayRead, &r.digitalConfigRead,
                                      &r.digitalMonitor, &r.analogConfigRead, &r.chargeVoltage,
                                      &r.chargeConfigRead})
    CheckList(*s);
  return 0;
}
