// The reads of a rack's card states that the control page and the
// dual-simulator page both make, free of Qt: each runs on a job thread,
// blocks on the library and returns a plain record of what the rack
// answered. The rack's slot and channel bytes are checked here, before
// anything indexes with them; entries that fail a check are left out. Each
// page shows the record its own way.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <kvdevice.h>

#include "pages/common/core/JobRunner.h"
#include "pages/common/core/RackLink.h"

namespace kvrack {

// ---- Power and active-balance cards: settings and states --------------------

// One configured channel of the settings read-back, with its states.
struct PowerChannelStatus {
  int rack = 0;              // index into the handles read
  int slot = 0;              // 0-based, below kSlots
  int channel = 0;           // 0: A, 1: B
  std::uint8_t mode = 0;     // as the rack sent it, never KV_MODE_NONE
  std::array<std::uint16_t, KV_MV_COUNT> values{};  // the mode's values (KV_MV_*)
  std::uint8_t on = 0;       // the on/off state byte: 0 off
  std::uint8_t enabled = 0;  // the enable state byte
};

// Which read of the status failed.
enum class PowerStatusFailure { kNone, kSettings, kOnOff, kEnable };

struct PowerStatus {
  PowerStatusFailure failed = PowerStatusFailure::kNone;
  int rc = 0;                                // the failed call's result
  std::vector<PowerChannelStatus> channels;  // reply order, rack by rack; empty when a read failed
};

// The settings of every handle in turn, then the on/off states of every one,
// then their enable states; the first read that fails ends it.
PowerStatus ReadPowerStatus(const std::vector<kvpage::LinkHandle>& handles);

// ---- Monitoring of the power and active-balance cards ------------------------

// One channel of a slot's sample, as the rack sent it and in the pages' units.
struct MonitorChannel {
  int number = 0;                   // the channel the element names: 1 or 2; 0 none (absent)
  std::uint16_t voltage = 0;        // 0.1 mV
  std::uint32_t sourceCurrent = 0;  // 0.1 uA, source operation
  std::uint32_t sinkCurrent = 0;    // 0.1 uA, load operation
  double Millivolts() const { return voltage / 10.0; }
  double SourceMilliamps() const { return sourceCurrent / 10000.0; }
  double SinkMilliamps() const { return sinkCurrent / 10000.0; }
};

struct MonitorSlot {
  int slot = 0;              // 0-based, below kSlots
  std::uint8_t present = 0;  // the element's presence byte, nonzero
  MonitorChannel a, b;
};

struct MonitorSample {
  int rc = 0;                     // the library's result: above 0 when the reply came
  std::vector<MonitorSlot> elements;  // the slots with data, in reply order ("slots" is a Qt macro)
  bool Ok() const { return rc > 0; }
};

MonitorSample ReadMonitor(const kvpage::LinkHandle& handle);

// ---- Resistance cards ----------------------------------------------------------

struct ResistanceChannelState {
  int rack = 0;            // index into the handles read
  int slot = 0;            // 0-based, below kSlots
  int channel = 0;         // 0-based, below kResistanceChannels
  std::uint8_t mode = 0;   // 1 short, 2 open, 3 resistance, 4 temperature; others as sent
  std::int32_t value = 0;  // ohm (mode 3) or degrees C (mode 4)
};

struct ResistanceStatus {
  int rc = 0;  // the failed read's result; 0 when every handle was read
  std::vector<ResistanceChannelState> channels;  // of the racks read before, in reply order
};

// Every handle in turn; the first read that fails ends it.
ResistanceStatus ReadResistanceStatus(const std::vector<kvpage::LinkHandle>& handles);

// The temperature-resistance tables a rack keeps: its name fields as it
// sent them (a table goes back to the rack under these bytes), ten at most.
struct TableNames {
  int rc = 0;  // how many the rack named, or the failure (< 0)
  std::vector<std::array<char, KV_RESIS_FILE_NAME_SIZE>> fields;
  // Field i's bytes up to its first NUL.
  std::string Name(std::size_t i) const;
};
TableNames ReadTableNames(const kvpage::LinkHandle& handle);

// ---- Digital cards: their inputs, read behind the query switch ---------------

// A query switch's call: its return value and the result it wrote.
struct SwitchAnswer {
  int rc = 0, result = 0;
  bool Ok() const { return rc == 0 && result == 0; }
};

// The cards measure their inputs for this long after the switch opens.
constexpr std::chrono::milliseconds kDigitMeasure{1000};
constexpr int kSignalCards = 8;  // the most the reading holds

struct DigitInputs {
  SwitchAnswer open, close;
  bool read = false;  // the cards measured and were read (and the switch closed)
  int count = 0;      // the reading's result: items, or the failure (< 0)
  DigitMonitorInfo items[kSignalCards];
};
// Opens the switch; once it opened, tells opened(answer), lets the cards
// measure, reads and closes the switch again. The close goes out also when
// the measuring is cut short (a disconnect, the page gone): the reading
// nobody would see is skipped, but the switch is not left open.
DigitInputs ReadDigitInputs(kvpage::Job& job, const kvpage::LinkHandle& handle,
                            const std::function<void(const SwitchAnswer&)>& opened);

}  // namespace kvrack
