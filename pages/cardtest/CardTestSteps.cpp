/*
 * Turns library calls that fill output buffers into functions returning plain values. The
 * configuration reads use local arrays of eight records and pass on only the return code.
 * ReadDigitInputs is the second half of a pair: OpenDigitInputQuery switches the query on, and the
 * read waits, fetches and switches it off.
 */
#include "CardTestSteps.h"

namespace cardtest {

Connection Connect(unsigned int handle, const std::string& address, int port) {
  Connection c;
  if (handle != 0) {
    if (IsSocketConnect(handle)) {
      c.handle = handle;
      c.kept = true;
      return c;
    }
    CloseSocket(handle);
    // Stays true if the reconnect below fails, so the caller can get handle 0 together with
    // dropped.
    c.dropped = true;
  }
  c.handle = Connect2Server(address.c_str(), port);
  return c;
}

void Disconnect(unsigned int handle) { CloseSocket(handle); }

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

SlotResults ConfigureDigital(const std::vector<DigitCardFormat>& records, unsigned int handle) {
  SlotResults r;
  r.n = SetDigitCardFarmat(static_cast<int>(records.size()), records.data(), r.items.data(), handle);
  return r;
}

SwitchAnswer OpenDigitInputQuery(unsigned int handle) {
  SwitchAnswer a;
  a.rc = SetDigitCardInputInfoQuerySwitch(1, &a.status, handle);
  return a;
}

DigitInputs ReadDigitInputs(Worker& worker, unsigned int handle) {
  DigitInputs in;
  // When the worker is stopping, n stays 0 and the inputs are not requested.
  if (!worker.Pause(kSwitchSettle)) return in;
  DigitMonitorInfo infos[8];
  in.n = GetDigitMonitor(infos, handle);
  if (in.n >= 1) in.first = infos[0];
  int status = 0;
  // The outcome of switching off is discarded; in.n still holds the result of the read.
  SetDigitCardInputInfoQuerySwitch(0, &status, handle);
  return in;
}

PinVoltage ReadPinVoltage(std::uint8_t slot, int code, unsigned int handle) {
  PinVoltage p;
  p.rc = GetDigitVoltage(slot, code, &p.mv, handle);
  return p;
}

}  // namespace cardtest
