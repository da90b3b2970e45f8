// The library calls of the function-card test page as they run on its job
// runner: plain records in, plain results out. No Qt here.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "pages/common/core/JobRunner.h"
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
// One copy of item per slot (0-based), each with its slot set.
template <class Item>
std::vector<Item> PerSlot(const Item& item, const std::vector<std::uint8_t>& slotList) {
  std::vector<Item> items(slotList.size(), item);
  for (std::size_t i = 0; i < slotList.size(); ++i) items[i].slot = slotList[i];
  return items;
}

// Sends a list request (digital, analog or charge-signal records, one per
// slot) through one of the library's list setters.
template <class Item>
SlotResults SendList(int (*send)(int, const Item*, SlotResult*, unsigned int), const std::vector<Item>& items,
                     unsigned int handle) {
  SlotResults r;
  r.n = send(static_cast<int>(items.size()), items.data(), r.items.data(), handle);
  return r;
}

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
DigitInputs ReadDigitInputs(kvpage::Job& job, unsigned int handle);

struct PinVoltage {
  int rc = 0;
  int mv = 0;  // valid when rc is 0
};
PinVoltage ReadPinVoltage(std::uint8_t slot, int code, unsigned int handle);

// Calibration values of one analog channel: the card's answer (0 accepted).
int Calibrate(const AnalyCardKBValue& item, unsigned int handle);

struct AnalogInputs {
  int n = 0;  // valid records: Valid()
  std::array<AnalyInputInfo, 8> records;
  int Valid() const { return n <= 0 ? 0 : (n < 8 ? n : 8); }
};
AnalogInputs ReadAnalogInputs(unsigned int handle);

SwitchAnswer OpenChargeVoltageQuery(unsigned int handle);
struct ChargeVoltages {
  int n = 0;  // valid items: Valid()
  std::array<ChargeVoltageInfo, 8> items;
  int Valid() const { return n <= 0 ? 0 : (n < 8 ? n : 8); }
};
// Lets the card settle, reads its voltages and closes the read-back switch.
ChargeVoltages ReadChargeVoltages(kvpage::Job& job, unsigned int handle);

}  // namespace cardtest
