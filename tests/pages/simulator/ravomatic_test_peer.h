// What the control-page tests and its bench reach inside the page beyond its
// form: the connection handle, the slot widgets of the rack view, the
// windows and polls it owns, whether its rack work is over, and a read no
// button makes alone.
#pragma once

#include <memory>

#include "pages/simulator/Ravomatic.h"
#include "tests/pages/common/core/job_runner_peer.h"

class RavomaticTestPeer {
 public:
  static unsigned int Handle(const Ravomatic& p) { return p.m_link.Handle(); }
  // 0..7; null where the slot has none.
  static QWidget* SlotWidget(const Ravomatic& p, int index) {
    return index >= 0 && index < 8 ? p.m_slotWidgets[index] : nullptr;
  }
  static Chart* ChartWindow(const Ravomatic& p) { return p.m_chart; }
  static CPulseView* PulseView(const Ravomatic& p) { return p.m_pulseView; }
  static const kvpage::Poll* MonitorPoll(const Ravomatic& p) { return &p.m_monitorPoll; }
  static const kvpage::Poll* TotalVolPoll(const Ravomatic& p) { return &p.m_totalVolPoll; }
  static QString SettingsFile(const Ravomatic& p) { return p.SettingsFile(); }
  // A poll's round has its requests out.
  static bool MonitorRequestOut(const Ravomatic& p) { return p.m_monitorPoll.Busy(); }
  static bool TotalVolRequestOut(const Ravomatic& p) { return p.m_totalVolPoll.Busy(); }
  // The operations a person started have all ended, the card-status reads
  // that follow them and the digital read-back included (the uploads, the
  // discovery and the capture run beside them), and the rack view they built
  // is all on screen.
  static bool OperationsOver(const Ravomatic& p) {
    return !p.m_ops.Busy() && p.m_ops.Waiting() == 0 && !p.m_readBack.Busy() && p.m_readBack.Waiting() == 0 &&
           SlotWidgetsShown(p);
  }
  // No slot widget waits for its turn to come on screen.
  static bool SlotWidgetsShown(const Ravomatic& p) {
    for (QWidget* w : p.m_slotWidgets)
      if (w && w->isHidden()) return false;
    return true;
  }
  // The work of the operations a person started: expired once the page went
  // and what it left under way has ended.
  static std::weak_ptr<const void> OperationsWork(Ravomatic& p) { return kvpage::JobRunnerTestPeer::Work(p.m_ops.Runner()); }
  // A current profile runs, or its end has not been shown yet.
  static bool ProfileActive(const Ravomatic& p) { return p.m_profileOps.Busy() || p.m_profileOps.Waiting() > 0; }
  // The current profile's run is sending a step (set while it sends one).
  static bool ProfileStepUnderWay(const Ravomatic& p) { return p.m_profileStep->load() != 0; }
  // The rack view read anew on the page's connection, as the connect reads
  // it (no button does so on a connection that has its view).
  static void ReadRackViewAgain(Ravomatic& p) {
    p.m_ops.Start(
        nullptr, [&p] { return std::make_optional(p.m_link.Handle()); },
        [](const kvpage::LinkHandle& handle, kvpage::Job& job) { return kvcontrol::ReadRackView(job, handle); },
        [&p](const kvcontrol::RackView& view) { p.ShowRackView(view); },
        [&p](const kvcontrol::Versions& v) { p.ShowVersions(v, false); });
  }
};
