// The money figures of an account as people read them, in the order the live
// views show them; the labels are those of the status report.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "vexmoor/types.hpp"

namespace vexmoor::cli {

struct MetricField {
  std::string_view label;
  std::optional<double> AccountMetrics::*value;
};

inline constexpr std::array<MetricField, 12> kMetricFields = {{
    {"Equity", &AccountMetrics::equity},
    {"Cash Balance", &AccountMetrics::cash_without_loan},
    {"Available Funds", &AccountMetrics::available_funds},
    {"Open P&L", &AccountMetrics::open_pl},
    {"Initial Margin", &AccountMetrics::initial_margin},
    {"Maintenance Margin", &AccountMetrics::maintenance_margin},
    {"Net Liquidation", &AccountMetrics::net_liquidation},
    {"Buying Power", &AccountMetrics::stock_buying_power},
    {"Settled Funds", &AccountMetrics::settled_funds},
    {"Day Closed P&L", &AccountMetrics::day_closed_pl},
    {"Day Net P&L", &AccountMetrics::day_net_pl},
    {"Day Open P&L", &AccountMetrics::day_open_pl},
}};

}  // namespace vexmoor::cli
