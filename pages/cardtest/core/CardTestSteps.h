// The work of the function-card test page's operations as it runs on the
// page's job thread: plain requests in, the library calls in their order,
// plain results out (and steps, for what the page shows as it comes). Each
// request keeps the page's handle as a kvpage::LinkHandle, so that work of
// several requests sends none once the page disconnected or went (its
// connection stays open then). No Qt.
#pragma once

#include <kvdevice.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "pages/common/core/JobRunner.h"
#include "pages/common/core/RackLink.h"

namespace cardtest {

// The rack listens on this port; the page has no field for it.
constexpr int kRackPort = 8000;
// Settling time of a card between opening a read-back switch and reading.
constexpr std::chrono::milliseconds kSwitchSettle{1000};
// Pause after each digital pin voltage read.
constexpr std::chrono::milliseconds kPinPause{300};

// --- connection ------------------------------------------------------------------------------

struct Connection {
  unsigned int handle = 0;  // 0: no connection
  bool kept = false;        // the given handle was up and is kept
  bool dropped = false;     // the given handle was down: the new one replaces it
};
// Keeps a live connection; for one that the rack dropped (or none) opens a
// new one, held for the page until it takes it (RackLink::Open; taking it
// closes the dropped one).
Connection Connect(kvpage::Job& job, const kvpage::LinkHandle& handle, const std::string& address,
                   int port = kRackPort);

// What a connect hands the page as it goes: the connection, then the
// result of each card family's configuration read.
struct ConnectStep {
  enum What { kConnection, kDigitConfig, kAnalogConfig, kChargeConfig };
  What what = kConnection;
  Connection connection;  // kConnection
  int rc = 0;             // the reads: the library's result
};
// Connects, then reads the configuration of the digital, analog and
// charge-signal cards in that order, until the page lets go (a new
// connection, which the page keeps when it goes, stops there too). Every
// step but the last goes out as a Job::Step; the last (the charge-signal
// read, or the connection when there is none) is the result, so the
// operation ends with its last line.
ConnectStep ConnectAndReadCards(kvpage::Job& job, const kvpage::LinkHandle& handle, const std::string& address,
                                int port = kRackPort);

// The card configuration reads made after connecting: the library's result.
int ReadDigitConfig(const kvpage::LinkHandle& handle);
int ReadAnalogConfig(const kvpage::LinkHandle& handle);
int ReadChargeConfig(const kvpage::LinkHandle& handle);

// --- list requests ---------------------------------------------------------------------------

// The per-slot answers of a list request. n is the library's result; at most
// items.size() of them are valid.
struct SlotResults {
  int n = 0;
  std::array<SlotResult, 8> items{};
  std::vector<std::uint8_t> asked;  // the slots of the request, in its order
  int Valid() const { return n <= 0 ? 0 : (n < 8 ? n : 8); }
};
// One copy of item per slot (0-based), each with its slot set.
template <class Item>
std::vector<Item> PerSlot(const Item& item, const std::vector<std::uint8_t>& slotList) {
  std::vector<Item> items(slotList.size(), item);
  for (std::size_t i = 0; i < slotList.size(); ++i) items[i].slot = slotList[i];
  return items;
}

// A list request (digital, analog or charge-signal records, one per slot)
// as the page reads it from its form.
template <class Item>
struct SlotList {
  std::vector<Item> items;
  kvpage::LinkHandle handle;
};
// Sends it through one of the library's list setters.
template <class Item>
SlotResults SendList(int (*send)(int, const Item*, SlotResult*, unsigned int), const SlotList<Item>& list) {
  SlotResults r;
  for (const Item& item : list.items) r.asked.push_back(item.slot);
  r.n = send(static_cast<int>(list.items.size()), list.items.data(), r.items.data(), list.handle);
  return r;
}

// --- switched read-backs ---------------------------------------------------------------------

struct SwitchAnswer {
  int rc = 0;      // library result
  int status = 0;  // the card's answer when rc is 0 (0 = accepted)
  bool Opened() const { return rc == 0 && status == 0; }
};

// A read-back behind a switch of the card: the switch's answer and, when it
// opened, what was read. Its request holds the page's connection (a held
// handle), so that the switch's close still goes out when the page goes
// during the card's settling.
struct SwitchRequest {
  kvpage::LinkHandle handle;  // RackLink::Hold
};
template <class Values>
struct SwitchedRead {
  SwitchAnswer open;
  bool read = false;  // the values were read (the switch opened, the page still there)
  Values values;
};

struct DigitInputs {
  int n = 0;
  DigitMonitorInfo first;  // valid when n >= 1
};
using DigitQuery = SwitchedRead<DigitInputs>;
// The digital inputs as the control page reads them too
// (kvrack::ReadDigitInputs): the query switch opened (its answer goes out as
// a Job::Step when it opened), the card's settling, the reading, the switch
// closed again; when the page went or forgot during the settling, closed
// without reading. The first card's inputs are kept.
DigitQuery QueryDigitInputs(kvpage::Job& job, const SwitchRequest& r);

struct ChargeVoltages {
  int n = 0;  // valid items: Valid()
  std::array<ChargeVoltageInfo, 8> items;
  int Valid() const { return n <= 0 ? 0 : (n < 8 ? n : 8); }
};
using ChargeQuery = SwitchedRead<ChargeVoltages>;
// Opens the card's voltage read-back switch, lets the card settle, reads
// the voltages and closes the switch again; when the page went or forgot
// during the settling, closes it without reading.
ChargeQuery QueryChargeVoltages(kvpage::Job& job, const SwitchRequest& r);

// --- digital pin voltages --------------------------------------------------------------------

struct PinVoltage {
  std::uint8_t slot = 0;
  int code = 0;
  int rc = 0;
  int mv = 0;  // valid when rc is 0
};
struct PinRequest {
  std::uint8_t slot = 0;
  std::vector<int> codes;  // in the order read
  kvpage::LinkHandle handle;
};
// Reads the lines one after the other, each as a Job::Step, the card's
// pause after each; stops when the page forgot or went.
void ReadPinVoltages(kvpage::Job& job, const PinRequest& r);

// --- analog cards ----------------------------------------------------------------------------

struct Calibration {
  AnalyCardKBValue item;  // its slot is set per request
  std::vector<std::uint8_t> chosen;  // the slots, 0-based; at least one
  kvpage::LinkHandle handle;
};
struct CalibrationAnswer {
  int slot = 0;  // 0-based
  int channel = 0;
  int rc = 0;  // the card's answer (0 accepted) or the library's result
};
// One request per slot, one after the other. Every answer but the last
// goes out as a Job::Step; the last is the result.
CalibrationAnswer Calibrate(kvpage::Job& job, const Calibration& c);

struct AnalogInputs {
  int n = 0;  // valid records: Valid()
  std::array<AnalyInputInfo, 8> records;
  int Valid() const { return n <= 0 ? 0 : (n < 8 ? n : 8); }
};
AnalogInputs ReadAnalogInputs(const kvpage::LinkHandle& handle);

}  // namespace cardtest
