/*
 * Reads a rack's state in a fixed order: versions, card status, table names. A failed version read
 * ends the sequence, leaving the view marked as not read. ConnectAndRead puts the opening of the
 * connection and the clock setting in front and reports each stage through job.Step while the
 * later ones still run.
 */
#include "rack_view.h"

#include <algorithm>

#include "pages/common/core/RackLink.h"
#include "pages/common/core/RackSlots.h"

namespace kvcontrol {

Versions ReadVersions(const kvpage::LinkHandle& handle) {
  Versions v;
  v.rc = GetBatteryVersionInfo(&v.info, handle);
  return v;
}

CardStatus ReadCardStatus(const kvpage::LinkHandle& handle) {
  CardStatus s;
  // The connection is asked about again before each read because it can drop during the one
  // before.
  s.powerRead = IsSocketConnect(handle);
  if (s.powerRead) s.power = kvrack::ReadPowerStatus({handle});
  s.resistanceRead = IsSocketConnect(handle);
  if (s.resistanceRead) s.resistance = kvrack::ReadResistanceStatus({handle});
  s.relaysRead = IsSocketConnect(handle);
  if (s.relaysRead) {
    RelaySlotStatus states[kvrack::kSlots];
    // A negative result skips the loop, and a count of 12 is cut to eight.
    s.relays.rc = GetRelayStatusInfo(states, handle);
    // The count comes from the rack: the buffer holds eight.
    for (int i = 0; i < std::min(s.relays.rc, kvrack::kSlots); ++i)
      if (states[i].slot < kvrack::kSlots) s.relays.items.push_back(states[i]);
  }
  return s;
}

RackView ReadRackView(const kvpage::LinkHandle& handle, const std::function<void(const Versions&)>& versionsRead) {
  RackView view;
  const Versions versions = ReadVersions(handle);
  // Called for a failed read too, so the function must not be empty.
  versionsRead(versions);
  if (!versions.Ok()) return view;
  view.read = true;
  view.status = ReadCardStatus(handle);
  view.tables = kvrack::ReadTableNames(handle);
  return view;
}

RackView ReadRackView(kvpage::Job& job, const kvpage::LinkHandle& handle) {
  return ReadRackView(handle, [&job](const Versions& v) { job.Step(v); });
}

Connected ConnectAndRead(kvpage::Job& job, const std::string& address, int port) {
  Connected c;
  c.handle = kvpage::RackLink::Open(job, address.c_str(), port);
  if (c.handle == 0) return c;
  ConnectStep step;
  step.handle = c.handle;
  job.Step(step);
  step.kind = ConnectStep::kClock;
  // The clock's result is only reported; a failure does not stop the reads.
  step.rc = BatUpdateSystemTime(c.handle);
  job.Step(step);
  c.view = ReadRackView(c.handle, [&job](const Versions& v) {
    ConnectStep s;
    s.kind = ConnectStep::kVersions;
    s.versions = v;
    job.Step(s);
  });
  return c;
}

}  // namespace kvcontrol
