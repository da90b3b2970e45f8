#include "CardTestSteps.h"

#include "pages/common/core/RackLink.h"
#include "pages/common/core/RackReads.h"

namespace cardtest {
namespace {

using SetSwitch = int (*)(unsigned char, int*, unsigned int);

// Opens the switch; when it opened, tells opened(answer), lets the card
// settle, reads, and closes the switch again. The close goes out also when
// the settling was cut short, so that the card's switch is not left open:
// the request holds the page's connection, so the close can still be sent
// when the page goes (after a disconnect, which closed the connection, it
// sends nothing). Nobody would see the reading any more: it is skipped.
template <class Values, class Opened, class Read>
SwitchedRead<Values> OpenSettleReadClose(kvpage::Job& job, SetSwitch setSwitch, const kvpage::LinkHandle& handle,
                                         Opened opened, Read read) {
  SwitchedRead<Values> r;
  r.open.rc = setSwitch(1, &r.open.status, handle);
  if (!r.open.Opened()) return r;
  opened(r.open);
  r.read = job.Pause(kSwitchSettle);
  if (r.read) read(r.values);
  int status = 0;
  setSwitch(0, &status, handle);
  return r;
}

}  // namespace

Connection Connect(kvpage::Job& job, const kvpage::LinkHandle& handle, const std::string& address, int port) {
  Connection c;
  if (handle != 0 && IsSocketConnect(handle)) {
    c.handle = handle;
    c.kept = true;
    return c;
  }
  c.dropped = handle != 0;
  c.handle = kvpage::RackLink::Open(job, address.c_str(), port);
  return c;
}

ConnectStep ConnectAndReadCards(kvpage::Job& job, const kvpage::LinkHandle& handle, const std::string& address,
                                int port) {
  ConnectStep step;
  step.connection = Connect(job, handle, address, port);
  if (step.connection.handle == 0) return step;
  const kvpage::LinkHandle h = step.connection.kept ? handle : kvpage::LinkHandle(step.connection.handle);
  job.Step(step);
  const auto read = [](ConnectStep::What what, int rc) {
    ConnectStep r;
    r.what = what;
    r.rc = rc;
    return r;
  };
  // A new connection stays the page's when it goes, and its handle with it:
  // the reads stop when the page lets go.
  job.Step(read(ConnectStep::kDigitConfig, ReadDigitConfig(h)));
  if (job.Stale()) return step;
  job.Step(read(ConnectStep::kAnalogConfig, ReadAnalogConfig(h)));
  if (job.Stale()) return step;
  return read(ConnectStep::kChargeConfig, ReadChargeConfig(h));
}

int ReadDigitConfig(const kvpage::LinkHandle& handle) {
  DigitCardFormat formats[8];
  return GetDigitCardFarmat(formats, handle);
}

int ReadAnalogConfig(const kvpage::LinkHandle& handle) {
  AnalyCardConfig configs[8];
  return QueryAnalyConfigStatus(configs, handle);
}

int ReadChargeConfig(const kvpage::LinkHandle& handle) {
  ChargeCardFormat formats[8];
  return QueryChargeCardConfigFarmatInfo(formats, handle);
}

DigitQuery QueryDigitInputs(kvpage::Job& job, const SwitchRequest& r) {
  const kvrack::DigitInputs in = kvrack::ReadDigitInputs(
      job, r.handle, [&job](const kvrack::SwitchAnswer& open) { job.Step(SwitchAnswer{open.rc, open.result}); });
  DigitQuery q;
  q.open = SwitchAnswer{in.open.rc, in.open.result};
  q.read = in.read;
  q.values.n = in.count;
  if (in.count >= 1) q.values.first = in.items[0];
  return q;
}

ChargeQuery QueryChargeVoltages(kvpage::Job& job, const SwitchRequest& r) {
  return OpenSettleReadClose<ChargeVoltages>(
      job, SetChargeCardQueryVoltageSwitch, r.handle, [](const SwitchAnswer&) {},
      [&r](ChargeVoltages& v) { v.n = QueryChargeCardVoltageInfo(v.items.data(), r.handle); });
}

void ReadPinVoltages(kvpage::Job& job, const PinRequest& r) {
  for (int code : r.codes) {
    PinVoltage p;
    p.slot = r.slot;
    p.code = code;
    p.rc = GetDigitVoltage(r.slot, code, &p.mv, r.handle);
    job.Step(p);
    if (!job.Pause(kPinPause)) return;
  }
}

CalibrationAnswer Calibrate(kvpage::Job& job, const Calibration& c) {
  CalibrationAnswer a;
  for (std::size_t i = 0; i < c.chosen.size(); ++i) {
    AnalyCardKBValue item = c.item;
    item.slot = c.chosen[i];
    a.slot = item.slot;
    a.channel = item.channel;
    a.rc = SetAnalyCardKBValue(&item, c.handle);
    if (i + 1 < c.chosen.size()) job.Step(a);
  }
  return a;
}

AnalogInputs ReadAnalogInputs(const kvpage::LinkHandle& handle) {
  AnalogInputs in;
  in.n = ReadAnalyCardInputInfo(in.records.data(), handle);
  return in;
}

}  // namespace cardtest
