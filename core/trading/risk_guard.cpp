/*
 * Turns an account lock into one set of actions, remembering the lock's since_ms so that later
 * statuses with the same lock give empty actions.
 */
#include "vexmoor/risk_guard.hpp"

namespace vexmoor {

bool guard_has_limits(const RiskConfig& rules) {
  return rules.daily_loss_limit || rules.max_drawdown;
}

GuardActions RiskGuard::on_status(const RiskStatus& status, bool anything_open) {
  GuardActions actions;
  if (!status.locked || !status.figures.lock) return actions;
  const RiskLock& lock = *status.figures.lock;
  if (acted_on_ == lock.since_ms) return actions;
  // Remembered even when nothing is open, so a position that appears later under this lock does
  // not trigger a flatten.
  acted_on_ = lock.since_ms;
  actions.locked = lock;
  actions.breach = status.breach;
  actions.flatten = rules_.on_breach == BreachAction::Flatten && anything_open;
  return actions;
}

}  // namespace vexmoor
