// The library calls of the function-card test page as they run on its
// worker thread: plain records in, plain results out. No Qt here.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "CardTestWorker.h"
#include "kvdevice.h"

namespace cardtest {

// The rack listens on this port; the page has no field for it.
constexpr int kRackPort = 8000;
// Settling time of a card between opening a read-back switch and reading.
constexpr std::chrono::milliseconds kSwitchSettle{1000};
// Pause after each digital pin voltage read.
constexpr std::chrono::milliseconds kPinPause{300};

struct Connection {
  unsigned int handle = 0;  // 0: no connection
  bool kept = false;        // the given handle was up and is kept
  bool dropped = false;     // the given handle was down and has been closed
};
// Keeps a live connection; one that the rack dropped is closed and opened anew.
Connection Connect(unsigned int handle, const std::string& address, int port = kRackPort);
void Disconnect(unsigned int handle);

// The card configuration reads made after connecting: the library's result.
int ReadDigitConfig(unsigned int handle);
int ReadAnalogConfig(unsigned int handle);
int ReadChargeConfig(unsigned int handle);

// The per-slot answers of a list request. n is the library's result; at most
// items.size() of them are valid.
struct SlotResults {
  int n = 0;
  std::array<SlotResult, 8> items{};
  int Valid() const { return n <= 0 ? 0 : (n < 8 ? n : 8); }
};
SlotResults ConfigureDigital(const std::vector<DigitCardFormat>& records, unsigned int handle);

struct SwitchAnswer {
  int rc = 0;      // library result
  int status = 0;  // the card's answer when rc is 0 (0 = accepted)
};
SwitchAnswer OpenDigitInputQuery(unsigned int handle);
struct DigitInputs {
  int n = 0;
  DigitMonitorInfo first;  // valid when n >= 1
};
// Lets the card settle, reads its inputs and closes the query switch again.
DigitInputs ReadDigitInputs(Worker& worker, unsigned int handle);

struct PinVoltage {
  int rc = 0;
  int mv = 0;  // valid when rc is 0
};
PinVoltage ReadPinVoltage(std::uint8_t slot, int code, unsigned int handle);

}  // namespace cardtest
