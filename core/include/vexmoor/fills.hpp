// Fills: what was executed, at what price and commission, whichever broker
// reported it, and the book that shows each execution once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vexmoor/orders.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor {

struct Fill {
  std::optional<std::int64_t> time_ms;  // UTC, epoch milliseconds; absent when the broker gave none
  std::string account_id;
  std::string symbol;
  OrderSide side = OrderSide::Buy;
  double quantity = 0.0;  // positive
  double price = 0.0;
  std::optional<double> commission;
  std::optional<std::string> commission_currency;
  std::optional<double> realized_pnl;  // as the broker reports it (IBKR: after commission)
  std::optional<std::string> order_id;
  std::optional<std::string> execution_id;  // the broker's own id of the execution
  // The reference the order went out with (IBKR's orderRef), when the
  // broker names it: how a lost order is found among its fills.
  std::optional<std::string> client_ref;

  friend bool operator==(const Fill&, const Fill&) = default;
};

struct FillQuery {
  std::optional<std::int64_t> since_ms;  // fills at or after this moment
  std::optional<std::string> symbol;     // the same symbol, in any case
};

// UTC ISO-8601 of a fill's time: "2026-04-06T14:30:00Z", with ".123"
// before the Z when the milliseconds are not zero; empty outside the
// calendar's range.
std::string fill_time_iso(std::int64_t time_ms);

// A fill the query lets through; one without a time passes any `since`.
bool passes(const FillQuery& query, const Fill& fill);

struct FillReport {
  std::vector<Fill> fills;  // oldest first, each execution once
  std::string source;       // where they came from, in words, e.g. "executions (reqExecutions)"
  std::vector<std::string> notes;  // what the source leaves out, one sentence each
};

// The text of an execution id before its last '.', which a correction shares
// with the execution it corrects (IBKR: "0000e0d5.0000002a.01.01" is
// corrected by "0000e0d5.0000002a.01.02"); the whole id without a '.'.
std::string execution_id_base(const std::string& execution_id);

// Collects fills from reports that may repeat them and shows each
// execution once: an execution id seen again replaces its fill (keeping
// the commission when the repeat has none); a correction (the same base,
// a later suffix) replaces the execution it corrects; a fill without an
// execution id stands for its order's fills (a filled order's average, as
// DXtrade reports them) and replaces the older one of that order.
class FillBook {
 public:
  void add(Fill fill);
  void add(const std::vector<Fill>& fills);
  // Oldest first (those without a time first), in arrival order among equals.
  std::vector<Fill> fills() const;
  bool empty() const { return fills_.empty(); }

 private:
  std::vector<Fill> fills_;  // in arrival order
  std::map<std::string, std::size_t> by_key_;
};

// An order that shows a filled quantity, as one fill at its average price
// (the first leg's figures when the order lacks its own): the fills of a
// broker that reports no executions, only filled orders (DXtrade). The time
// is the last fill's, else the last change's, else the creation's. Nothing
// for an order without a filled quantity or a price.
std::optional<Fill> fill_from_order(const Order& order);

}  // namespace vexmoor
