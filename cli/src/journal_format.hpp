// The texts of `journal` and `reconcile`: the journal as a table, JSON or
// CSV, and one line per request reconcile looked up. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vexmoor/journal.hpp"

namespace vexmoor::cli {

// "No requests in the journal." when empty; times in local time.
std::string journal_table(const std::vector<JournalEntry>& entries);
// [{"time", "broker", "account", "kind", "ref", "request", "symbol",
//   "orderId", "outcome", "outcomeTime", "reason"}, ...]; times in UTC.
std::string journal_json(const std::vector<JournalEntry>& entries);
// A header row, then one row per entry; RFC 4180 quoting, UTF-8, times in
// UTC (ISO 8601).
std::string journal_csv(const std::vector<JournalEntry>& entries);

// What reconcile found for one request.
struct Reconciled {
  JournalEntry entry;
  std::string outcome;  // the journal's outcome word, "unknown" when still not known
  std::optional<std::string> order_id;
  std::string detail;  // what was found, or why it could not be told
};

std::string reconcile_lines(const std::vector<Reconciled>& results);
std::string reconcile_json(const std::vector<Reconciled>& results);

}  // namespace vexmoor::cli
