// The risk rules as the user reads them: `risk`'s report and its JSON
// document, and the short text the headers of `watch` and the trading
// screen show. Pure functions of what was fetched.
#pragma once

#include <optional>
#include <string>

#include "status_text.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/risk_state.hpp"

namespace vexmoor::cli {

struct RiskReport {
  std::string account;
  std::string broker;                 // "DXtrade", "IBKR"
  const RiskConfig* rules = nullptr;  // none apply to the account
  std::optional<RiskStatus> status;   // with rules
};

std::string risk_text(const RiskReport& report);
std::string risk_json(const RiskReport& report);

// "Loss room 412.00  Drawdown room 1562.00  Orders 3/20", "LOCKED until
// 2026-01-15 17:00 EST" (Error), "Risk figures lost" (Error); Warning when
// a rule refuses opening orders now.
ToneText risk_header_text(const RiskConfig& rules, const Result<RiskStatus>& status);

}  // namespace vexmoor::cli
