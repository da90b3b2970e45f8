// What the control page reads of a rack for its rack view, free of Qt: the
// connect with its clock, the versions (which name the card in each slot),
// the card states the slot widgets show and the resistance table names
// (kvrack::ReadTableNames).
// Each runs on the page's job thread, blocks on the library and returns a
// plain record of what the rack answered; the page shows it.
#pragma once

#include <kvdevice.h>

#include <functional>
#include <string>
#include <vector>

#include "pages/common/core/JobRunner.h"
#include "pages/common/core/RackLink.h"
#include "pages/common/core/RackReads.h"

namespace kvcontrol {

// The version reply: the card in each slot, the rack's settings and versions.
struct Versions {
  int rc = 0;  // the library's result: 1 or more when the reply came
  BatteryVersionInfo info;
  bool Ok() const { return rc >= 1; }
};
Versions ReadVersions(const kvpage::LinkHandle& handle);

// The relay cards' states, as far as they name one of the rack's slots.
struct RelayStates {
  int rc = 0;                          // items the rack sent, or the failure (< 0)
  std::vector<RelaySlotStatus> items;  // of the first eight, those of slots 0..7, reply order
};

// What the card-status refresh reads, in this order; a read is made only
// while the connection is up (its flag says whether it was).
struct CardStatus {
  bool powerRead = false;
  kvrack::PowerStatus power;
  bool resistanceRead = false;
  kvrack::ResistanceStatus resistance;
  bool relaysRead = false;
  RelayStates relays;
};
CardStatus ReadCardStatus(const kvpage::LinkHandle& handle);

// The rack view after the versions: the card status, then the table names,
// both read only when the versions came.
struct RackView {
  bool read = false;
  CardStatus status;
  kvrack::TableNames tables;
};
// The versions, handed to `versionsRead` as soon as they are there, then
// what follows them.
RackView ReadRackView(const kvpage::LinkHandle& handle, const std::function<void(const Versions&)>& versionsRead);
// The same, the versions going to job.Step.
RackView ReadRackView(kvpage::Job& job, const kvpage::LinkHandle& handle);

// What a connect reports as it goes: the open connection, the clock's
// result, the versions.
struct ConnectStep {
  enum Kind { kConnected, kClock, kVersions };
  Kind kind = kConnected;
  unsigned int handle = 0;  // kConnected
  int rc = 0;               // kClock
  Versions versions;        // kVersions
};
// The connection (0: it failed) and the rack view read after it.
struct Connected {
  unsigned int handle = 0;
  RackView view;
};
// Opens the connection (held for the page until it takes it in the
// kConnected step, closed when the page forgot or went meanwhile), sets the
// rack's clock and reads the rack view; each step goes to job.Step.
Connected ConnectAndRead(kvpage::Job& job, const std::string& address, int port);

}  // namespace kvcontrol
