#include "SupplyWork.h"

namespace dual {

bool SendToSupply(const SupplyOrders& to, const std::string& line, kvpage::Job& job) {
  if (!to.link) return false;
  SupplyLink::Exchange x = to.link->Begin(to.session);
  // Let go while another exchange held the link: nothing more of it goes out.
  if (job.Stale()) return false;
  return x.Send(line);
}

bool EAOutputOn(const SupplyOrders& s, kvpage::Job& job) { return SendToSupply(s, s.outputOn, job); }
bool EAOutputOff(const SupplyOrders& s, kvpage::Job& job) { return SendToSupply(s, s.outputOff, job); }
bool SetEAVolt(const SupplyOrders& s, kvpage::Job& job) { return SendToSupply(s, s.volt, job); }

}  // namespace dual
