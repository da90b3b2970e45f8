// The order in which linked switching moves the racks' series channels and
// the laboratory supply, one action at a time; the page carries each action
// out (the wait on a timer) and reports how it went. No Qt.
//
//   plain:              racks, supply
//   advanced, racks first: racks, wait, supply
//   advanced, supply first: supply, wait, racks
//
// Switching on, the supply goes on only once the racks have succeeded: when
// the racks fail, the sequence ends there, and a supply that went on first
// is switched off again. Switching off, every step runs whatever the racks
// report: the supply always goes off.
#pragma once

#include <optional>
#include <vector>

namespace dual {

enum class LinkStep {
  Racks,      // the racks' series channels on (or off)
  Supply,     // the supply's output on (or off)
  Wait,       // the delay between the two
  SupplyOff,  // the supply off again after the racks failed to go on
};

struct LinkAction {
  LinkStep step;
  int delayMs = 0;  // Wait only
};

class LinkedSwitch {
 public:
  LinkedSwitch(bool on, bool advanced, bool supplyFirst, int delayMs);

  // The next action, given whether the last one succeeded (ignored for the
  // first); nothing when the sequence is over.
  std::optional<LinkAction> Next(bool lastSucceeded = true);
  // The planned actions not handed out yet, as they come when every step
  // succeeds (a switching off again after a failure is none of them).
  std::vector<LinkStep> Rest() const;
  bool On() const { return on_; }

 private:
  bool on_;
  std::vector<LinkAction> plan_;
  std::size_t next_ = 0;
  bool started_ = false;
  bool supplyOn_ = false;  // switching on: the supply step has run
  bool over_ = false;
};

}  // namespace dual
