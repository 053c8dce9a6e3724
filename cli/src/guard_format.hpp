// What `guard` prints: one line per action, readable or as JSON Lines
// ({"event": name, ...}). Pure functions.
#pragma once

#include <string>

#include "vexmoor/config.hpp"
#include "vexmoor/risk.hpp"
#include "vexmoor/risk_state.hpp"

namespace vexmoor::cli {

// The guard took the account on: its day, its start equity and its limits.
std::string guarding_line(const std::string& account, const RiskConfig& rules,
                          const RiskStatus& status, bool json);
// A day limit reached: the figures that reached it.
std::string breach_line(const std::string& account, const RiskBreach& breach,
                        const RiskStatus& status, bool json);
// "Account locked by the daily loss limit until 2026-01-15 17:00 EST".
std::string locked_line(const std::string& account, const RiskConfig& rules, const RiskLock& lock,
                        bool json);
// What the guard does about it: flattening (`what` lists the requests,
// the flatten's preview), or only saying so (on_breach = "warn", or nothing
// open).
std::string flattening_line(const std::string& account, const std::string& what, bool json);
std::string not_flattening_line(const std::string& account, bool nothing_open, bool json);
// A flatten that could not start (the session is down, another account).
std::string flatten_failed_line(const std::string& account, const std::string& why, bool json);
// The flatten's outcome: its text as `flatten` prints it, or one
// {"event":"Flattened","result":<flatten's JSON document>} line.
std::string flattened_lines(const std::string& flatten_output, bool json);

}  // namespace vexmoor::cli
