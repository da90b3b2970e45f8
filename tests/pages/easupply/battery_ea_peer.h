// The page tests' one way into BatteryEA's internals, for what no widget
// shows: whether work is still under way, the library's view of a rack's
// connection, and a shorter answer wait for a silent supply.
#pragma once

#include "kvdevice.h"
#include "pages/common/PageJobs.h"
#include "pages/easupply/BatteryEA.h"
#include "pages/easupply/core/SupplyLink.h"

class BatteryEATestPeer {
 public:
  // Rack or supply work whose result has not come back, an operation
  // under way or a linked run: the page has not shown all it was asked for.
  static bool Busy(const BatteryEA& p) {
    return p.rackJobs_->Pending() > 0 || p.rackJobs_->Operating() || p.supplyJobs_->Pending() > 0 ||
           p.linkRun_ != nullptr;
  }
  // The library has rack's connection up (0 simulator 1).
  static bool RackConnected(const BatteryEA& p, int rack) { return IsSocketConnect(p.Handle(rack)); }
  // The supply's answer wait for the exchanges that start later.
  static void SetSupplyAnswerTimeout(BatteryEA& p, int ms) { p.eaClient->SetAnswerTimeout(ms); }
};
