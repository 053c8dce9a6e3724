// The watchdog's decisions, for any front end that runs it (`guard`): fed
// the day's status as the gate observes it (risk_state.hpp), it says when
// the account was locked by a day limit, and whether to flatten it now.
// Each lock is acted on once: a flatten is sent once, never again for the
// same lock, whatever follows.
#pragma once

#include <cstdint>
#include <optional>

#include "vexmoor/config.hpp"
#include "vexmoor/risk.hpp"
#include "vexmoor/risk_state.hpp"

namespace vexmoor {

// Whether the rules give the guard anything to watch (a daily loss limit or
// a maximum drawdown).
bool guard_has_limits(const RiskConfig& rules);

struct GuardActions {
  // The lock this guard had not acted on yet (set now, or before it looked,
  // by another process); absent: nothing new.
  std::optional<RiskLock> locked;
  std::optional<RiskBreach> breach;  // the figures that reached the limit now, when they still do
  bool flatten = false;              // on_breach = "flatten", and something is open
};

class RiskGuard {
 public:
  explicit RiskGuard(RiskConfig rules) : rules_(std::move(rules)) {}

  const RiskConfig& rules() const { return rules_; }

  // `anything_open`: the account has positions or pending orders.
  GuardActions on_status(const RiskStatus& status, bool anything_open);

 private:
  RiskConfig rules_;
  std::optional<std::int64_t> acted_on_;  // since when the lock acted on holds
};

}  // namespace vexmoor
