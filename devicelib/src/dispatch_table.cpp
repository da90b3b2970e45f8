// The routing table: which slot takes each reply command, and which payload
// bytes it gets. Family code corrects its own rows here (offset and count are
// payload bytes unless the route is kFrame).
#include <array>

#include "dispatch.h"
#include "digital_api.h"  // DecodeListReply
#include "simulation_api.h"

namespace kv {
namespace {

using R = ReplyStore;
using E = ErrAnalyReplyStore;

// clang-format off
const RouteRow kRoutes[] = {
  // cmd  route                 slot                          offset count stride decoder
  {   4, Route::kFrame,        &R::powerMonitorOtp},
  {   6, Route::kRecord,       &R::screenCapture},
  {   7, Route::kRecord,       &R::cardSn,                   0,  2},
  {   8, Route::kDecode,       &R::version,                  0,  0, 0, DecodeVersion},
  {   9, Route::kFrame,        &R::powerMonitor},
  {  10, Route::kChannelEach,  &R::powerOnOff},
  {  11, Route::kValue,        &R::systemConfigSet},
  {  12, Route::kChannelMask2, &R::powerMode},
  {  15, Route::kValue,        &R::enable,                   8,  2},
  {  17, Route::kFlag,         &R::powerReady},
  {  18, Route::kRecord,       &R::resistanceSet},
  {  19, Route::kValue,        &R::clock},
  {  20, Route::kValue,        &R::relay,                    3,  4},
  {  21, Route::kSlotResult,   &R::digitalSet},
  {  22, Route::kDecode,       &R::digitalMonitor,           0,  0, 0, DecodeListReply<&R::digitalMonitor>},
  {  23, Route::kValue,        &R::powerWarning,             0,  4},
  {  24, Route::kFlag,         &R::warningClear},
  {  26, Route::kValue,        &R::radio},
  {  28, Route::kValue,        &R::digitalQuerySwitch,       0,  1},
  {  29, Route::kValue,        &R::chargeQuerySwitch,        0,  1},
  {  31, Route::kDecode,       &R::analogInput,              0,  0, 0, DecodeListReply<&R::analogInput>},
  {  33, Route::kRecord,       &R::systemConfigRead},
  {  34, Route::kList,         &R::powerFormatRead},
  {  35, Route::kRecord,       &R::powerEnableRead},
  {  36, Route::kRecord,       &R::powerOnOffRead},
  {  37, Route::kDecode,       &R::resistanceRead,           0,  0, 0, DecodeListReply<&R::resistanceRead>},
  {  38, Route::kDecode,       &R::relayRead,                0,  0, 0, DecodeListReply<&R::relayRead>},
  {  39, Route::kDecode,       &R::digitalConfigRead,        0,  0, 0, DecodeDigitFormatRead},
  {  40, Route::kSlotResult,   &R::analogTotalVoltage},
  {  41, Route::kSlotResult,   &R::analogVoltageSwitch},
  {  42, Route::kSlotResult,   &R::analogChannelConfig},
  {  43, Route::kSlotResult,   &R::analogChannelSwitch},
  {  44, Route::kDecode,       &R::analogConfigRead,         0,  0, 0, DecodeListReply<&R::analogConfigRead>},
  {  45, Route::kSlotResult,   &R::chargeSet},
  {  46, Route::kDecode,       &R::chargeVoltage,            0,  0, 0, DecodeListReply<&R::chargeVoltage>},
  {  47, Route::kDecode,       &R::chargeConfigRead,         0,  0, 0, DecodeListReply<&R::chargeConfigRead>},
  {  48, Route::kFrame,        &E::version},
  {  49, Route::kFrame,        &E::status},
  {  50, Route::kValue,        &E::statusSet},
  {  51, Route::kValue,        &E::ipSet},
  {  52, Route::kSignal,       &E::uploadAck},
  {  53, Route::kValue,        &E::canSet},
  {  54, Route::kIgnore,       {}},
  {  55, Route::kIgnore,       {}},
  {  64, Route::kDecode,       &R::resistanceFileNames,      0,  0, 0, DecodeListReply<&R::resistanceFileNames>},
  {  65, Route::kDecode,       &R::fileUpload,               0,  1, 0, DecodeResisFileImportReply},
  {  96, Route::kValue,        &R::loadPulse,                1,  1},
  {  97, Route::kValue,        &R::loadState,                1,  1},
  {  98, Route::kValue,        &R::loadStateRead,            1,  1},
  { 112, Route::kValue,        &R::analogKb,                 0,  1},
  { 113, Route::kRecord,       &R::totalVolConfigSet},
  { 114, Route::kRecord,       &R::totalVolInfo},
  { 115, Route::kRecord,       &R::totalVolConfigRead},
  { 116, Route::kRecord,       &R::totalVolSwitch},
  { 132, Route::kDecode,       &R::powerCalibration,         0,  0, 0, DecodePowerCalibration},
  { 144, Route::kChannelMask3, &R::hvMode},
  { 146, Route::kList,         &R::hvFormatRead},
  { 147, Route::kFrame,        &R::hvMonitor},
  { 148, Route::kChannelEach,  &R::hvOnOff},
  { 149, Route::kRecord,       &R::hvOnOffRead},
  { 150, Route::kValue,        &R::enable,                   8,  2},
  { 151, Route::kRecord,       &R::hvEnableRead},
  { 152, Route::kRecord,       &R::hvWarning},
  { 153, Route::kRecord,       &R::hvCurCalibration},
  { 154, Route::kRecord,       &R::hvVolCalibration},
  { 155, Route::kDecode,       &R::hvCalibration,            0,  0, 0, DecodeHvCalibration},
  { 160, Route::kValue,        &R::digitalVoltage,           5,  4},
  { 192, Route::kChannelEach,  &R::simulationOnOff},
  { 193, Route::kDecode,       &R::fileUpload,               0,  1, 0, DecodeSimulationFileImportReply},
};
// clang-format on

struct Index {
  // One entry for each value a uint8_t can hold, so a lookup by command needs no range check. The
  // braces start every entry at null, and an entry stays null unless kRoutes has a row for it:
  // rows 4 and 6 exist, so rows[5] remains null. The pointers aim into kRoutes, which has static
  // storage, so they stay valid as long as the program runs.
  std::array<const RouteRow*, 256> rows{};
  // Indexing once here spares each received frame a search through the table, and it means the
  // order of the rows in kRoutes has no effect on lookup.
  Index() {
    // The loop variable must stay a reference: with a copy, the stored addresses would point at a
    // variable that dies after each pass. A second row for the same command would silently replace
    // the first, so keep the command numbers unique. Sharing a slot between rows is fine: 15 and
    // 150 both fill enable, and 65 and 193 both fill fileUpload through different decoders.
    for (const RouteRow& r : kRoutes) rows[r.command] = &r;
  }
};

}  // namespace

// Null and a kIgnore row are different answers. Command 5 has no row and yields null, which sends
// the frame down the default path; command 54 yields a real row whose route does nothing, so the
// frame counts as claimed and is dropped. To silence a command, give it a kIgnore row instead of
// deleting its row. The caller does not own the returned row.
const RouteRow* FindRoute(std::uint8_t command) {
  // Built on the first call; the language guarantees that concurrent first callers wait until the
  // constructor is done. After that the index is only read, so lookups need no lock.
  static const Index index;
  // The command is 0 to 255 and the array has 256 entries, so this access cannot run past the end.
  return index.rows[command];
}

}  // namespace kv
