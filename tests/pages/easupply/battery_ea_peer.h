// The page tests' one way into BatteryEA's internals, for what no widget
// shows: whether work is still under way (or a click still open), the
// library's view of a rack's connection and its handle, a shorter answer
// wait for a silent supply, and the supply's link itself (to hold its
// exchange from a test).
#pragma once

#include <QCoreApplication>
#include <QEvent>

#include <future>
#include <memory>

#include <kvdevice.h>

#include "pages/easupply/BatteryEA.h"
#include "pages/easupply/core/SupplyLink.h"

class BatteryEATestPeer {
 public:
  // An operation under way or waiting, a run not over, or a poll whose
  // result has not come back: the page has not shown all it was asked for.
  // What is on its way to the page already (a run's outcome, a line about a
  // click a disconnect ended) is shown first.
  static bool Busy(BatteryEA& p) {
    QCoreApplication::sendPostedEvents(&p, QEvent::MetaCall);
    for (kvpage::PageOperations* ops : {&p.racksOps, &p.supplyOps})
      if (ops->Busy() || ops->Waiting() > 0 || ops->Runner().Pending() > 0 || ops->Runner().Watching()) return true;
    return !p.linkedRuns.empty();
  }
  // No click is under way or waiting on either queue, and no run is: what
  // every click the page took became has been shown. (The polls may run.)
  static bool ClicksSettled(BatteryEA& p) {
    QCoreApplication::sendPostedEvents(&p, QEvent::MetaCall);
    for (kvpage::PageOperations* ops : {&p.racksOps, &p.supplyOps})
      if (ops->Busy() || ops->Waiting() > 0 || ops->Runner().MayHandOn()) return false;
    return p.linkedRuns.empty();
  }
  // The racks' job thread has ended the work handed to it before; nothing
  // of it is shown yet (the page's events are not run).
  static void WaitForRacksThread(BatteryEA& p) {
    auto behind = std::make_shared<std::promise<void>>();
    std::future<void> ended = behind->get_future();
    p.racksOps.Runner().Run([behind] { behind->set_value(); }, [] {});
    ended.wait();
  }
  // The library has rack's connection up (0 simulator 1).
  static bool RackConnected(const BatteryEA& p, int rack) { return IsSocketConnect(p.Handle(rack)); }
  // The handle the page sends on to rack (0 when none).
  static unsigned int RackHandle(const BatteryEA& p, int rack) { return p.Handle(rack); }
  // The monitoring poll and the supply's timed query.
  static kvpage::Poll& MonitoringPoll(BatteryEA& p) { return p.queryTimer; }
  static kvpage::Poll& SupplyPoll(BatteryEA& p) { return p.eaTimer; }
  // The supply's answer wait for the exchanges that start later.
  static void SetSupplyAnswerTimeout(BatteryEA& p, int ms) { p.eaClient->SetAnswerTimeout(ms); }
  // And how long they await an answer still owed by a query before.
  static void SetSupplyLateGrace(BatteryEA& p, int ms) { p.eaClient->SetLateGrace(ms); }
  // Results of the supply's job thread still to come (a round, a click).
  static std::size_t SupplyResultsDue(BatteryEA& p) { return p.supplyOps.Runner().Pending(); }
  // Work of the supply's queue waits for the supply's job thread.
  static bool SupplyWorkWaits(BatteryEA& p) { return p.supplyOps.Runner().Pending() > 0; }
  // The supply's link, shared with the page.
  static std::shared_ptr<SupplyLink> SupplyLinkOf(BatteryEA& p) { return p.eaClient; }
};
