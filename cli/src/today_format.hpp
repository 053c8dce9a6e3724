// The texts of `fills` and `pnl`: a table, CSV, JSON; and the lines that
// say where the figures came from. Pure functions; broker texts are made
// terminal-safe in the table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vexmoor/fills.hpp"
#include "vexmoor/pnl.hpp"

namespace vexmoor::cli {

// "YYYY-MM-DD HH:MM:SS" of a moment in the local time zone.
using LocalTimeText = std::function<std::string(std::int64_t epoch_ms)>;
std::string local_time_text(std::int64_t epoch_ms);

// One row per fill, oldest first, under a header, then the count and the
// commission per currency; "No fills." when there are none.
std::string fills_text(const FillReport& report, const LocalTimeText& local_time = local_time_text);

// A header row, then one record per fill: time in UTC ISO-8601, "."
// decimals without thousands separators, empty fields for what is absent.
std::string fills_csv(const FillReport& report);

std::string fills_json(const FillReport& report);

// The account's realised, unrealised and daily P&L, then one row per
// position ("-" for figures the broker did not give).
std::string pnl_text(const PnlReport& report);
std::string pnl_json(const PnlReport& report);

// "Source: ..." and "Note: ..." lines, for standard error.
std::string source_lines(const std::string& source, const std::vector<std::string>& notes);

}  // namespace vexmoor::cli
