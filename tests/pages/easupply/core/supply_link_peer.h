// The tests' one way into SupplyLink's internals: how many exchanges wait,
// and for what.
#pragma once

#include "pages/easupply/core/SupplyLink.h"

class SupplyLinkTestPeer {
 public:
  // Exchanges waiting for their place or for the link.
  static int Waiting(const SupplyLink& link) { return link.waiting_; }
  // Of those, exchanges waiting for their place.
  static int WaitingForPlace(const SupplyLink& link) { return link.waitingForPlace_; }
};
