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

std::vector<SupplyLink::Answer> QuerySupply(const SupplyOrders& to, const std::vector<std::string>& queries,
                                            kvpage::Job& job) {
  std::vector<SupplyLink::Answer> answers;
  if (!to.link) return answers;
  for (const std::string& q : queries) {
    if (job.Stale()) break;
    answers.push_back(to.link->Begin(to.session).Query(q));
  }
  return answers;
}

}  // namespace dual
