// The dual-simulator page's supply commands as work sends them: each a
// plain function of what the page read, on whichever job thread the
// click's operation runs. No Qt.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pages/common/core/JobRunner.h"
#include "pages/easupply/core/SupplyLink.h"

namespace dual {

// The supply as a read hands it to work: the link, the session the request
// was read for, and the lines of the page's set table the click may send
// (empty where it sends none).
struct SupplyOrders {
  std::shared_ptr<SupplyLink> link;
  SupplyLink::Session session = 0;
  std::string outputOn;   // "OUTPut 1" in source operation, "INP 1" in sink
  std::string outputOff;  // "OUTPut 0" or "INP 0"
  std::string volt;       // "VOLT " and the value
  // A click's place in the order of those that drive the supply.
  std::shared_ptr<const SupplyLink::Place> place;
};

// What became of a line to the supply.
enum class SupplySent {
  kSent,          // it went out
  kLetGo,         // the supply (or the work) was let go before it went
  kNotConnected,  // no connection to send it on
  kBroke,         // the connection was found ended as it was to go out
};

// One line to the supply, unless the work was let go while it waited for
// the link (the supply's 断开, the page gone) or the supply was let go since
// the request was read.
SupplySent SendToSupply(const SupplyOrders& to, const std::string& line, kvpage::Job& job);
// The same for the supply's half of a linked run, which its own runner
// carries: stillWanted() tells, once the link is free, whether the run
// still wants it.
SupplySent SendLinkedHalf(const SupplyOrders& to, const std::string& line, const std::function<bool()>& stillWanted);

// The supply's output on, its output off, its voltage set point.
SupplySent EAOutputOn(const SupplyOrders& s, kvpage::Job& job);
SupplySent EAOutputOff(const SupplyOrders& s, kvpage::Job& job);
SupplySent SetEAVolt(const SupplyOrders& s, kvpage::Job& job);

// The supply's readings (the timed query's round, or one asked alone): each
// query its own exchange, in order, so a linked run's command may go out
// between them, and the work waiting on the job thread (the supply's own
// clicks) runs before the next query; the answers as they came (none for a
// query not answered),
// fewer when the work was let go between two or the connection was found
// ended (broke: then the rest is not asked).
struct SupplyAnswers {
  std::vector<SupplyLink::Answer> answers;
  bool broke = false;
};
SupplyAnswers QuerySupply(const SupplyOrders& to, const std::vector<std::string>& queries, kvpage::Job& job);

}  // namespace dual
