// The control page's operations on the other card families as plain work,
// free of Qt: resistance and relay settings (each followed by the card-status
// read the page shows after it), and the read-back of the digital inputs and
// the charge voltages with their query switches.
#pragma once

#include <kvdevice.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "pages/common/core/JobRunner.h"
#include "pages/simulator/core/rack_view.h"

namespace kvcontrol {

// ---- Resistance cards ----------------------------------------------------------

struct ResistanceSetting {
  kvpage::LinkHandle handle;
  std::vector<int> slotIndexes;  // 0-based, in the order chosen
  std::vector<ResistanceChannelInfo> items;  // one per chosen channel
};
struct ResistanceAnswer {
  int rc = 0;
  ResistanceSetResult result;
};
struct ResistanceOutcome {
  std::vector<ResistanceAnswer> answers;  // one per slot, in order
  CardStatus status;
};
// Every slot in turn (a failing one does not stop the others), then the
// card status.
ResistanceOutcome SetResistance(const ResistanceSetting& s);

// ---- Relay cards ------------------------------------------------------------------

struct RelaySetting {
  kvpage::LinkHandle handle;
  std::uint8_t slotMask = 0;
  int state = 0;            // 1 on, 0 off
  std::vector<int> relays;  // ascending; KV_RELAY_ALL alone for all 32
};
struct RelayOutcome {
  int failedRelay = 0;  // the first that failed; 0 when none did
  int rc = 0;           // its result
  bool statusRead = false;
  CardStatus status;
};
// The relays in turn up to the first that fails; the card status only when
// none did.
RelayOutcome SetRelays(const RelaySetting& s);

// ---- Read-back of signal cards ---------------------------------------------------

using kvrack::SwitchAnswer;
constexpr int kMaxSignalCards = kvrack::kSignalCards;

// The digital inputs (kvrack::ReadDigitInputs), the switch's opening
// answer going to job.Step.
using DigitRead = kvrack::DigitInputs;
DigitRead ReadDigitInputs(kvpage::Job& job, const kvpage::LinkHandle& handle);

struct ChargeRead {
  SwitchAnswer open, close;
  int count = 0;
  ChargeVoltageInfo items[kMaxSignalCards];
};
// Opens the switch, reads, closes it; a failed read leaves it open (the
// next read opens it again).
ChargeRead ReadChargeVoltages(const kvpage::LinkHandle& handle);

}  // namespace kvcontrol
