/*
 * Blocking library calls for the resistance, relay and charge cards, each collected into a plain
 * record. The two settings end with ReadCardStatus, though a failed relay returns before it. The
 * charge read works between opening and closing a query switch, and the digital read hands over to
 * kvrack.
 */
#include "card_work.h"

namespace kvcontrol {

ResistanceOutcome SetResistance(const ResistanceSetting& s) {
  ResistanceOutcome o;
  for (int slot : s.slotIndexes) {
    ResistanceAnswer a;
    a.rc = SetResistanceStatusInfo(slot, static_cast<int>(s.items.size()), s.items.data(), &a.result, s.handle);
    o.answers.push_back(a);
  }
  o.status = ReadCardStatus(s.handle);
  return o;
}

RelayOutcome SetRelays(const RelaySetting& s) {
  RelayOutcome o;
  for (int relay : s.relays) {
    // With relays 3, 5, 7 and 5 failing, 3 stays set, 7 is not sent and failedRelay is 5.
    o.rc = SetRelayCardFormat(s.slotMask, relay, s.state, s.handle);
    if (o.rc != 0) {
      o.failedRelay = relay;
      return o;
    }
  }
  o.statusRead = true;
  o.status = ReadCardStatus(s.handle);
  return o;
}

DigitRead ReadDigitInputs(kvpage::Job& job, const kvpage::LinkHandle& handle) {
  return kvrack::ReadDigitInputs(job, handle, [&job](const SwitchAnswer& open) { job.Step(open); });
}

ChargeRead ReadChargeVoltages(const kvpage::LinkHandle& handle) {
  ChargeRead r;
  r.open.rc = SetChargeCardQueryVoltageSwitch(1, &r.open.result, handle);
  if (!r.open.Ok()) return r;
  r.count = QueryChargeCardVoltageInfo(r.items, handle);
  // A count of 0 still goes on to the close.
  if (r.count < 0) return r;
  r.close.rc = SetChargeCardQueryVoltageSwitch(0, &r.close.result, handle);
  return r;
}

}  // namespace kvcontrol
