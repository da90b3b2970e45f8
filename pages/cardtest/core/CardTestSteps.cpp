#include "CardTestSteps.h"

namespace cardtest {
namespace {

// Lets the card settle, reads into a fresh Result and closes the read-back
// switch again; an empty Result when the page went meanwhile.
template <class Result, class Read>
Result SettleReadClose(kvpage::Job& job, int (*setSwitch)(unsigned char, int*, unsigned int),
                       unsigned int handle, Read read) {
  Result r;
  if (!job.Pause(kSwitchSettle)) return r;
  read(r);
  int status = 0;
  setSwitch(0, &status, handle);
  return r;
}

}  // namespace

Connection Connect(unsigned int handle, const std::string& address, int port) {
  Connection c;
  if (handle != 0) {
    if (IsSocketConnect(handle)) {
      c.handle = handle;
      c.kept = true;
      return c;
    }
    CloseSocket(handle);
    c.dropped = true;
  }
  c.handle = Connect2Server(address.c_str(), port);
  return c;
}

int ReadDigitConfig(unsigned int handle) {
  DigitCardFormat formats[8];
  return GetDigitCardFarmat(formats, handle);
}

int ReadAnalogConfig(unsigned int handle) {
  AnalyCardConfig configs[8];
  return QueryAnalyConfigStatus(configs, handle);
}

int ReadChargeConfig(unsigned int handle) {
  ChargeCardFormat formats[8];
  return QueryChargeCardConfigFarmatInfo(formats, handle);
}

SwitchAnswer OpenDigitInputQuery(unsigned int handle) {
  SwitchAnswer a;
  a.rc = SetDigitCardInputInfoQuerySwitch(1, &a.status, handle);
  return a;
}

DigitInputs ReadDigitInputs(kvpage::Job& job, unsigned int handle) {
  return SettleReadClose<DigitInputs>(job, SetDigitCardInputInfoQuerySwitch, handle, [handle](DigitInputs& in) {
    DigitMonitorInfo infos[8];
    in.n = GetDigitMonitor(infos, handle);
    if (in.n >= 1) in.first = infos[0];
  });
}

PinVoltage ReadPinVoltage(std::uint8_t slot, int code, unsigned int handle) {
  PinVoltage p;
  p.rc = GetDigitVoltage(slot, code, &p.mv, handle);
  return p;
}

int Calibrate(const AnalyCardKBValue& item, unsigned int handle) { return SetAnalyCardKBValue(&item, handle); }

AnalogInputs ReadAnalogInputs(unsigned int handle) {
  AnalogInputs in;
  in.n = ReadAnalyCardInputInfo(in.records.data(), handle);
  return in;
}

SwitchAnswer OpenChargeVoltageQuery(unsigned int handle) {
  SwitchAnswer a;
  a.rc = SetChargeCardQueryVoltageSwitch(1, &a.status, handle);
  return a;
}

ChargeVoltages ReadChargeVoltages(kvpage::Job& job, unsigned int handle) {
  return SettleReadClose<ChargeVoltages>(job, SetChargeCardQueryVoltageSwitch, handle,
                                         [handle](ChargeVoltages& v) { v.n = QueryChargeCardVoltageInfo(v.items.data(), handle); });
}

}  // namespace cardtest
