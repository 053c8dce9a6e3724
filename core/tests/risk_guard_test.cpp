// The watchdog's decisions: a lock is acted on once, flattened only when the
// rules ask for it and something is open, a lock another process set is
// acted on too, and a new lock (the next day's) is acted on again.
#include "vexmoor/risk_guard.hpp"

#include <gtest/gtest.h>

namespace vexmoor {
namespace {

RiskStatus locked_at(std::int64_t since_ms, bool breach_now) {
  RiskStatus status;
  status.locked = true;
  status.figures.lock = RiskLock{"daily_loss_limit", since_ms, since_ms + 3'600'000,
                                 "the day's loss 600.00 reached "
                                 "500.00"};
  if (breach_now)
    status.breach =
        RiskBreach{"daily_loss_limit", 600, 500, "the day's loss 600.00 reached 500.00"};
  return status;
}

RiskConfig rules_with(BreachAction action) {
  RiskConfig rules;
  rules.daily_loss_limit = 500;
  rules.on_breach = action;
  return rules;
}

TEST(RiskGuard, ActsOnEachLockOnceAndFlattensOnlyWhenAskedAndSomethingIsOpen) {
  struct Step {
    const char* name;
    RiskStatus status;
    bool anything_open;
    bool acts;
    bool flattens;
  };
  const struct {
    const char* name;
    BreachAction action;
    std::vector<Step> steps;
  } cases[] = {
      {"flatten",
       BreachAction::Flatten,
       {{"not locked", RiskStatus{}, true, false, false},
        {"locked now", locked_at(1000, true), true, true, true},
        {"the same lock again", locked_at(1000, true), true, false, false},
        {"the next day's lock", locked_at(90'000'000, true), true, true, true}}},
      {"warn", BreachAction::Warn, {{"locked now", locked_at(1000, true), true, true, false}}},
      {"nothing open",
       BreachAction::Flatten,
       {{"locked now", locked_at(1000, true), false, true, false}}},
      {"a lock another process set",
       BreachAction::Flatten,
       {{"locked before it looked", locked_at(1000, false), true, true, true}}},
  };
  for (const auto& c : cases) {
    RiskGuard guard(rules_with(c.action));
    for (const Step& step : c.steps) {
      const GuardActions actions = guard.on_status(step.status, step.anything_open);
      EXPECT_EQ(actions.locked.has_value(), step.acts) << c.name << ", " << step.name;
      EXPECT_EQ(actions.flatten, step.flattens) << c.name << ", " << step.name;
      if (step.acts) {
        EXPECT_EQ(actions.breach, step.status.breach) << c.name << ", " << step.name;
      }
    }
  }
}

}  // namespace
}  // namespace vexmoor
