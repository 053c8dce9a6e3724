// The account's own risk rules ([risk]): which rules apply to an account,
// the trading day they count in, the day's figures, and the checks an order
// must pass before it goes out. The checks are pure; the figures are kept
// in a state file shared by every process (risk_state.hpp).
//
// Closing and reducing orders always pass: a rule must never stop a trader
// from getting out. An order that flips a position opens for the part
// beyond flat.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/config.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/orders.hpp"
#include "vexmoor/state.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor {

// The rules in force for `account_id`: its own table, else the table
// without an account; null when neither exists.
const RiskConfig* risk_rules_for(const std::vector<RiskConfig>& risk,
                                 const std::string& account_id);

// The trading day an instant falls in: from the latest day start at or
// before it up to the next one (epoch milliseconds; a day across a clock
// change is 23 or 25 hours long).
struct TradingDay {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;

  friend bool operator==(const TradingDay&, const TradingDay&) = default;
};

// A day start that falls in a clock change's gap (02:30 on a spring-forward
// day) is the moment the clock jumps; one the clock passes twice counts the
// first time. Fails for a zone the time-zone database does not know.
Result<TradingDay> trading_day(const ZonedTimeOfDay& day_starts, std::int64_t now_ms);

// "2026-05-05 17:00 EDT": the instant on the wall clock of `zone` (UTC when
// the zone is unknown).
std::string zoned_time_text(std::int64_t epoch_ms, const std::string& zone);

// The first window `now_ms` falls in, by the wall clock of its zone.
std::optional<std::size_t> blocked_window_at(const std::vector<BlockedWindow>& windows,
                                             std::int64_t now_ms);

// The account locked until the next day start: no opening order passes.
struct RiskLock {
  std::string rule;  // "daily_loss_limit", "max_drawdown"
  std::int64_t since_ms = 0;
  std::int64_t until_ms = 0;
  std::string reason;  // the figures that reached the limit, as a phrase

  friend bool operator==(const RiskLock&, const RiskLock&) = default;
};

// "the daily loss limit", "the maximum drawdown".
std::string_view lock_rule_phrase(std::string_view rule);
// "Account locked by the daily loss limit until 2026-05-05 17:00 EDT".
std::string lock_text(const RiskLock& lock, const std::string& zone);

// The day's figures of one account, as every process sees them.
inline constexpr std::int64_t kDayUnknown = -1;
struct DayFigures {
  std::int64_t day_start_ms = kDayUnknown;  // the day they count in
  std::optional<double> start_equity;       // the first equity seen in the day
  std::optional<double> high_equity;        // the highest seen since
  std::int64_t orders_sent = 0;             // new orders that passed the rules
  std::optional<RiskLock> lock;
  // The figures of the day were lost (the state file did not parse): why.
  // Opening orders are refused until the next day start or a reset.
  std::optional<std::string> lost;

  friend bool operator==(const DayFigures&, const DayFigures&) = default;
};

// Moves the figures to `day` (a new day starts afresh; a lock whose time
// has not come keeps) and takes `equity` in: the day's first is its start,
// a higher one its high. True when anything changed.
bool take_equity(DayFigures& figures, const TradingDay& day, std::optional<double> equity);

// What the checks look at, as the front end saw the account when the order
// was confirmed.
struct RiskView {
  std::optional<double> equity;
  std::map<std::string, double> positions;  // the account's net position by symbol, open ones only
  std::optional<PriceQuote> quote;          // of the order's symbol, when known

  friend bool operator==(const RiskView&, const RiskView&) = default;
};

// The account's equity from its metrics: the equity the broker reports,
// else its net liquidation value.
std::optional<double> account_equity(const std::optional<AccountMetrics>& metrics);
// The view of the state's current account, with the quote of `symbol`.
RiskView risk_view(const AppState& state, const std::string& symbol = {});

// Whether the rules need the symbol's quote to judge the order: a notional
// limit and an order without a price of its own.
bool risk_needs_quote(const RiskConfig& rules, const OrderRequest& order);

// The part of an order that opens: all of it on a flat position or one on
// its side, the part beyond flat on one it reduces.
double opening_quantity(double position, OrderSide side, double quantity);

// A limit after the buffer: the figure at which it acts.
double acting_limit(double limit, double buffer);

enum class RiskRequest {
  NewOrder,  // counts toward max_orders_per_day
  Modify,    // checked as the order it becomes, not counted
};

// Why the rules refuse: the configuration key and one line with the figures.
struct RiskRefusal {
  std::string key;   // "risk.max_order_quantity"
  std::string text;  // without "; nothing sent"

  friend bool operator==(const RiskRefusal&, const RiskRefusal&) = default;
};

// The day limit the equity has reached (loss at or past the daily loss
// limit, drawdown at or past the maximum drawdown, each after the buffer).
struct RiskBreach {
  std::string rule;    // "daily_loss_limit", "max_drawdown"
  double figure = 0;   // the loss or the drawdown
  double limit = 0;    // the acting limit
  std::string reason;  // "the day's loss 610.00 reached 500.00"

  friend bool operator==(const RiskBreach&, const RiskBreach&) = default;
};
std::optional<RiskBreach> day_breach(const RiskConfig& rules, const DayFigures& figures,
                                     std::optional<double> equity);

// The first rule that refuses `order`, checked against the day's figures
// (moved to `day` already) and the view; absent when it passes. A rule
// whose figure is not known (no quote for a market order's notional, no
// equity for the day's loss) refuses an opening order and says why.
std::optional<RiskRefusal> check_order_risk(const RiskConfig& rules, const DayFigures& figures,
                                            const TradingDay& day, const RiskView& view,
                                            const OrderRequest& order, RiskRequest kind,
                                            std::int64_t now_ms);

// The rules that would refuse any opening order now, whatever its size: the
// lock, lost figures, an unknown equity, the day limits, the day's order
// count, a blocked window, and the open-position count for a new symbol.
std::vector<RiskRefusal> refusing_now(const RiskConfig& rules, const DayFigures& figures,
                                      const TradingDay& day, const RiskView& view,
                                      std::int64_t now_ms);

// The refusal as the error every front end shows: "<text>; nothing sent",
// ErrorCode::RiskRule.
Error risk_error(const RiskRefusal& refusal);

}  // namespace vexmoor
