// The order of linked switching, and what a failure of the racks changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/easupply/core/LinkedSwitch.h"
#include "tests/pages/easupply/core/linked_names.h"

namespace {

using dual::LinkStep;
using dualtest::StepName;

// Runs a sequence to its end; the racks succeed or fail as told.
std::vector<std::string> RunToEnd(dual::LinkedSwitch s, bool racksSucceed) {
  std::vector<std::string> steps;
  // Next takes the result of the step it returned before; nothing has run yet, so the first call
  // is told true.
  bool ok = true;
  while (auto a = s.Next(ok)) {
    // A wait carries its delay into the text, so the case with -5 must read "wait 0".
    steps.push_back(StepName(a->step) + (a->step == LinkStep::Wait ? " " + std::to_string(a->delayMs) : ""));
    // Only the racks can fail here. Resetting to true after other steps keeps one failure from
    // being reported again, as after "supply off".
    ok = a->step == LinkStep::Racks ? racksSucceed : true;
    // A sequence that never ended would stop at 11 steps and fail the comparison instead of
    // hanging the test.
    if (steps.size() > 10) break;
  }
  return steps;
}

TEST(LinkedSwitch, OrderAndFailures) {
  using V = std::vector<std::string>;
  const struct {
    const char* name;
    bool on, advanced, supplyFirst;
    // Used only with advanced: the first case passes 500 and expects no wait step.
    int delay;
    // False ends an ON or adds "supply off"; the OFF cases given false still reach the supply.
    bool racksSucceed;
    V steps;
  } kCases[] = {
      {"on, plain", true, false, false, 500, true, V{"racks", "supply"}},
      {"on, plain, racks fail: supply stays off", true, false, false, 0, false, V{"racks"}},
      {"on, racks first", true, true, false, 1000, true, V{"racks", "wait 1000", "supply"}},
      {"on, racks first, racks fail", true, true, false, 1000, false, V{"racks"}},
      {"on, supply first", true, true, true, 250, true, V{"supply", "wait 250", "racks"}},
      {"on, supply first, racks fail: supply off again", true, true, true, 250, false,
       V{"supply", "wait 250", "racks", "supply off"}},
      {"off, plain, racks fail: supply off all the same", false, false, false, 0, false, V{"racks", "supply"}},
      {"off, racks first, racks fail", false, true, false, 0, false, V{"racks", "wait 0", "supply"}},
      {"off, supply first", false, true, true, 70, true, V{"supply", "wait 70", "racks"}},
      {"a negative delay waits nothing", true, true, false, -5, true, V{"racks", "wait 0", "supply"}},
  };
  for (const auto& k : kCases)
    EXPECT_EQ(RunToEnd(dual::LinkedSwitch(k.on, k.advanced, k.supplyFirst, k.delay), k.racksSucceed), k.steps) << k.name;
}

TEST(LinkedSwitch, NothingAfterTheEnd) {
  dual::LinkedSwitch s(true, false, false, 0);
  // The plain ON has two steps, racks and supply, so the third call finds the end.
  ASSERT_TRUE(s.Next());
  ASSERT_TRUE(s.Next(true));
  EXPECT_FALSE(s.Next(true));
  // A failure told after the end must not bring out a late "supply off".
  EXPECT_FALSE(s.Next(false));
}

}  // namespace
