#include "SupplyWork.h"

namespace dual {

namespace {

template <class Wanted>
SupplySent Send(const SupplyOrders& to, const std::string& line, Wanted stillWanted) {
  if (!to.link) {
    kvpage::NoteRequest(false);
    return SupplySent::kNotConnected;
  }
  SupplyLink::Exchange x = to.link->Begin(to.session, to.place);
  // Let go while another exchange held the link: nothing more of it goes out.
  if (!stillWanted()) {
    kvpage::NoteRequest(false);
    return SupplySent::kLetGo;
  }
  if (x.Send(line)) return SupplySent::kSent;
  // Not sent: a session that is no longer live was let go (it never comes
  // back); a live one had no connection to send on, or found it ended.
  if (!x.Live()) return SupplySent::kLetGo;
  return x.Broke() ? SupplySent::kBroke : SupplySent::kNotConnected;
}

}  // namespace

SupplySent SendToSupply(const SupplyOrders& to, const std::string& line, kvpage::Job& job) {
  return Send(to, line, [&job] { return !job.Stale(); });
}

SupplySent SendLinkedHalf(const SupplyOrders& to, const std::string& line, const std::function<bool()>& stillWanted) {
  return Send(to, line, stillWanted);
}

SupplySent EAOutputOn(const SupplyOrders& s, kvpage::Job& job) { return SendToSupply(s, s.outputOn, job); }
SupplySent EAOutputOff(const SupplyOrders& s, kvpage::Job& job) { return SendToSupply(s, s.outputOff, job); }
SupplySent SetEAVolt(const SupplyOrders& s, kvpage::Job& job) { return SendToSupply(s, s.volt, job); }

SupplyAnswers QuerySupply(const SupplyOrders& to, const std::vector<std::string>& queries, kvpage::Job& job) {
  SupplyAnswers out;
  if (!to.link) return out;
  for (const std::string& q : queries) {
    // The clicks that came during the query before go out first: a click
    // waits for the query under way, not for the whole round.
    if (&q != &queries.front()) job.RunWaiting();
    if (job.Stale()) break;
    SupplyLink::Exchange x = to.link->Begin(to.session);
    out.answers.push_back(x.Query(q));
    if ((out.broke = x.Broke())) break;
  }
  return out;
}

}  // namespace dual
