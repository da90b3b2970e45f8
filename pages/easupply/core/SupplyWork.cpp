#include "SupplyWork.h"

namespace dual {

namespace {

template <class Wanted>
SupplySent Send(const SupplyOrders& to, const std::string& line, Wanted stillWanted) {
  if (!to.link) return SupplySent::kNotSent;
  SupplyLink::Exchange x = to.link->Begin(to.session);
  // Let go while another exchange held the link: nothing more of it goes out.
  if (!stillWanted()) return SupplySent::kLetGo;
  if (x.Send(line)) return SupplySent::kSent;
  // Not sent: a session that is no longer live was let go (it never comes
  // back); a live one had no connection to send on.
  return x.Live() ? SupplySent::kNotSent : SupplySent::kLetGo;
}

}  // namespace

SupplySent SendToSupply(const SupplyOrders& to, const std::string& line, kvpage::Job& job) {
  return Send(to, line, [&job] { return !job.Stale(); });
}

SupplySent SendLinkedHalf(const SupplyOrders& to, const std::string& line, kvpage::Job& job) {
  return Send(to, line, [&job] { return !job.Stopping(); });
}

SupplySent EAOutputOn(const SupplyOrders& s, kvpage::Job& job) { return SendToSupply(s, s.outputOn, job); }
SupplySent EAOutputOff(const SupplyOrders& s, kvpage::Job& job) { return SendToSupply(s, s.outputOff, job); }
SupplySent SetEAVolt(const SupplyOrders& s, kvpage::Job& job) { return SendToSupply(s, s.volt, job); }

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
