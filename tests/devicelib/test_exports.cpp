// The shared library's dynamic symbol table holds exactly the 110 exported
// functions: 108 under their plain names and the two with C++ linkage under
// names decorated with their parameter types. Anything missing or extra is
// named in the failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

const char* const kPlain[] = {
    // Connection and library functions
    "Connect2Server", "SetCallBackFun", "CloseSocket", "IsSocketConnect", "GetHostIp", "GetPort",
    "GetDllVersionInfo", "PowerCardOnOffAlarmInit",
    // Discovery and system commands
    "GetBatNetInfo", "ScreenCapture", "GetBatteryVersionInfo", "QueryCardVersionInfo",
    "SetBatterySystemFormat", "SetSystemConfig", "BatUpdateSystemTime", "SetUseRadio",
    // Power-card mode settings
    "SetPowerCardFormat", "SetPowerCardFormat2", "SetSourceModeFormat", "SetSourceModeFormat2",
    "SetSinkModeFormat", "SetSinkModeFormat2", "SetBalanceModeFormat", "SetBalanceModeFormat2",
    "SetPowerCard", "SetBalanceCard",
    // Power-card switching, monitoring and read-back
    "GetPowerCardMonitorOTPInfo", "GetPowerCardMonitorInfo", "QueryMonitorInfo", "GetMonitorData",
    "SetPowerCardOnOffStatus_tcp", "SetPowerCardOnOffStatus2_tcp", "SetChannel",
    "SetPowerCardEnableDisableStatus", "SetPowerCardEnableDisableStatus2", "PowerReadyOnOffStatus",
    "GetPowerCardWarningInfo", "QueryWarning", "WarningResult", "ExitWarning", "ClearWarning",
    "GetPowerCardFormatConfigInfo", "GetPowerCardEnableDisableStatusInfo",
    "GetPowerCardOnOffStatusInfo", "CalibrationFomratInfo",
    // High-voltage power cards
    "SetConstVolModeFormat", "SetConstCurModeFormat", "GetHightPrePowerCardFormatConfigInfo",
    "GetHightPrePowerCardMonitorInfo", "SetHightPrePowerCardOnOffStatus_tcp",
    "GetHightPrePowerCardOnOffStatusInfo", "SetHightPrePowerCardEnableDisableStatus",
    "GetHightPrePowerCardEnableDisableStatusInfo", "GetHightPrePowerCardWarningInfo",
    "CurCalibrationHightPreFomratInfo", "VolCalibrationHightPreFomratInfo",
    "CalibrationHightPreFomratInfo",
    // Resistance and relay cards
    "SetResistanceStatusInfo", "SetResistanceSingle", "SetResistanceMul", "GetResistanceStatusInfo",
    "GetResisConfigFileName", "ImportResisConfigFileInfo", "SetRelayCardFormat", "SetRelayCard",
    "GetRelayStatusInfo",
    // Digital, total-voltage, analog and charge-signal cards
    "SetDigitCardFarmat", "GetDigitMonitor", "SetDigitCardInputInfoQuerySwitch",
    "GetDigitCardFarmat", "GetDigitVoltage", "SetToltalVolConfig", "GetToltalVolInfoQuery",
    "GetToltalVolConfigQuery", "SetToltalVolSwitch", "ReadAnalyCardInputInfo",
    "SetAnalyTotalVoltage", "SetAnalyVoltageSwitch", "SetAnalyChannelFarmatConfig",
    "SetAnalyChannelSwitch", "QueryAnalyConfigStatus", "SetAnalyCardKBValue",
    "SetChargeCardQueryVoltageSwitch", "SetChargeCardFarmat", "QueryChargeCardVoltageInfo",
    "QueryChargeCardConfigFarmatInfo",
    // Error-analysis card and firmware upload
    "GetErrAnalyCardVersionInfo", "QueryErrAnalyCardVersion", "GetErrAnalyCardVersion",
    "GetErrAnalyCardStatusInfo", "QueryErrAnalyCardStatus", "GetErrAnalyCardStatus",
    "SetErrAnalyCardStatus2", "SetErrAnalyCardStatus", "GetErrAnalyCardSetStatusResult",
    "SetErrAnalyCardFormatIp", "SetErrAnalyCardFormatIpConfig",
    "GetErrAnalyCardFormatIpConfigResult", "UpgradeErrAnalyCardSoftware", "UpdateErrAnalyCard",
    "SetErrAnalyCardFormatCan", "SetErrAnalyCardFormatCanConfig",
    "GetErrAnalyCardFormatCanConfigResult",
    // Programmable load and battery simulation
    "SetProgramLoadPulse", "SetProgramLoadState", "QueryProgramLoadState",
    "SetSimulationBatteryOnOff", "ImportSimulationBatConfigFileInfo",
};

// C++ linkage: GetBatterySystemFormat(SystemInfo*, unsigned int) and
// SendCardSNtoARM(CardSN*, int, CardSNret*, unsigned int).
const char* const kDecorated[] = {
    "_Z22GetBatterySystemFormatP10SystemInfoj",
    "_Z15SendCardSNtoARMP6CardSNiP9CardSNretj",
};

// Defined by the toolchain in every shared object, not by the library.
const std::set<std::string> kToolchain = {"_init", "_fini", "_edata", "_end", "__bss_start"};

std::set<std::string> DynamicSymbols(std::string* error) {
  std::set<std::string> names;
  const std::string cmd = std::string("'") + KV_NM + "' -D --defined-only '" + KV_DEVICE_LIB + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    *error = "cannot run " + cmd;
    return names;
  }
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string addr, type, name;
    if (!(in >> addr >> type >> name)) continue;
    name = name.substr(0, name.find('@'));  // drop a symbol version
    if (!kToolchain.count(name)) names.insert(name);
  }
  if (::pclose(p) != 0) *error = "nm failed: " + cmd;
  return names;
}

std::string Join(const std::set<std::string>& s) {
  std::string out;
  for (const auto& n : s) out += "\n  " + n;
  return out;
}

TEST(Exports, DynamicSymbolTableHoldsExactlyTheInterface) {
  std::set<std::string> expected(std::begin(kPlain), std::end(kPlain));
  expected.insert(std::begin(kDecorated), std::end(kDecorated));
  ASSERT_EQ(expected.size(), 110u) << "the list itself must name 110 distinct functions";

  std::string error;
  const std::set<std::string> actual = DynamicSymbols(&error);
  ASSERT_TRUE(error.empty()) << error;

  std::set<std::string> missing, extra;
  for (const auto& n : expected)
    if (!actual.count(n)) missing.insert(n);
  for (const auto& n : actual)
    if (!expected.count(n)) extra.insert(n);
  EXPECT_TRUE(missing.empty()) << missing.size() << " exported functions missing:" << Join(missing);
  EXPECT_TRUE(extra.empty()) << extra.size() << " symbols exported that are not in the interface:"
                             << Join(extra);
}

}  // namespace
