// The risk rules as pure checks: which table applies, the day's figures,
// and what refuses an opening order.
#include <cmath>

#include <fmt/format.h>

#include "vexmoor/order_lookup.hpp"
#include "vexmoor/risk.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor {
namespace {

std::string money(double value) { return fmt::format("{:.2f}", value); }
std::string quantity_text(double value) { return fmt::format("{}", value); }

// The acting limit, and where it comes from when the buffer moved it.
std::string limit_phrase(double limit, double buffer, std::string (*text)(double)) {
  // Without a buffer only the limit is shown. A limit of 500 with a buffer of 0.1 reads "450.00
  // (500.00 less the 0.1 buffer)" when the text is money.
  if (buffer == 0.0) return text(limit);
  return fmt::format("{} ({} less the {} buffer)", text(acting_limit(limit, buffer)), text(limit),
                     buffer);
}

// The config key serves as the refusal's key and also opens its text, so a rule passed as
// "max_drawdown" is told as "risk.max_drawdown".
RiskRefusal refused(const std::string& rule, const std::string& why) {
  std::string key = "risk." + rule;
  return {key, fmt::format("Refused by {}: {}", key, why)};
}

double position_of(const RiskView& view, const std::string& symbol) {
  const auto found = view.positions.find(symbol);
  return found == view.positions.end() ? 0.0 : found->second;
}

// Long and short positions count alike; entries of zero are skipped, so a view that still lists
// flat symbols gives the same count.
std::size_t open_positions(const RiskView& view) {
  std::size_t open = 0;
  for (const auto& [symbol, quantity] : view.positions) open += quantity != 0.0 ? 1 : 0;
  return open;
}

// The price the notional counts at: the order's own, else the quote's side
// it would trade at (the ask for a buy, the bid for a sell), else its last.
std::optional<double> notional_price(const OrderRequest& order, const RiskView& view) {
  if (const auto own = entry_price(order)) return own;
  if (!view.quote) return std::nullopt;
  const std::optional<double> side =
      order.side == OrderSide::Buy ? view.quote->ask : view.quote->bid;
  // A side that is missing, not finite or not above zero falls through to the last price instead
  // of giving a meaningless notional.
  if (side && std::isfinite(*side) && *side > 0.0) return side;
  if (view.quote->last && std::isfinite(*view.quote->last) && *view.quote->last > 0.0)
    return view.quote->last;
  // No usable price: check_order_risk refuses the order then, rather than letting it by
  // unmeasured.
  return std::nullopt;
}

struct AccountChecks {
  bool count_orders = true;
  // Off when a single order is checked, because check_order_risk tests the open positions itself
  // and lets orders in symbols already held go on.
  bool count_positions = false;
  bool all = false;  // every refusal, not only the first
};

// The rules that refuse every opening order, in the order they are told.
std::vector<RiskRefusal> account_refusals(const RiskConfig& rules, const DayFigures& figures,
                                          const TradingDay& day, const RiskView& view,
                                          std::int64_t now_ms, const AccountChecks& checks) {
  std::vector<RiskRefusal> found;
  // Returns true when the caller should stop, which is after the first refusal unless all of them
  // are wanted.
  const auto add = [&](RiskRefusal refusal) {
    found.push_back(std::move(refusal));
    return !checks.all;
  };
  const std::string& zone = rules.day_starts.zone;
  // A lock ends by the clock alone: at until_ms exactly it no longer holds, though it may still be
  // stored in the figures.
  const bool locked = figures.lock && figures.lock->until_ms > now_ms;
  if (locked) {
    const RiskLock& lock = *figures.lock;
    if (add({"risk." + lock.rule,
             fmt::format("{} (risk.{}: {})", lock_text(lock, zone), lock.rule, lock.reason)})) {
      return found;
    }
  }
  // Looked at before the equity and the limits, since without the day's start and high no loss can
  // be worked out.
  if (figures.lost) {
    if (add({"risk",
             fmt::format(
                 "The day's risk figures are lost ({}): opening orders are refused until the next "
                 "day start, {}, or until `vexmoor-cli risk reset`",
                 *figures.lost, zoned_time_text(day.end_ms, zone))})) {
      return found;
    }
  } else if (!view.equity && (rules.daily_loss_limit || rules.max_drawdown)) {
    // Unknown equity refuses instead of passing, but only where a limit depends on it. With both
    // limits set, the daily loss limit is the one named.
    const char* rule = rules.daily_loss_limit ? "daily_loss_limit" : "max_drawdown";
    if (add(refused(
            rule,
            "the account's equity is not known (the broker sent no account metrics), so the day's "
            "loss cannot be told"))) {
      return found;
    }
  } else if (const auto breach = day_breach(rules, figures, view.equity); breach && !locked) {
    // A lock says the same of a limit reached.
    if (add(refused(breach->rule, breach->reason))) return found;
  }
  // The count is of orders already sent: with a limit of 5, the fifth order passes at a count of 4
  // and the sixth is refused at 5.
  if (checks.count_orders && rules.max_orders_per_day &&
      figures.orders_sent >= *rules.max_orders_per_day) {
    if (add(refused("max_orders_per_day",
                    fmt::format("{} {} sent today, the most allowed", figures.orders_sent,
                                figures.orders_sent == 1 ? "order was" : "orders were")))) {
      return found;
    }
  }
  // Only the first window that holds now is told, even when every refusal is asked for.
  if (const auto window = blocked_window_at(rules.blocked_windows, now_ms)) {
    const BlockedWindow& blocked = rules.blocked_windows[*window];
    if (add({fmt::format("risk.blocked_windows[{}]", *window),
             fmt::format(
                 "Refused by risk.blocked_windows[{}]: opening orders wait from {} to {} {}",
                 *window, time_of_day_text(blocked.from_minute),
                 time_of_day_text(blocked.to_minute), blocked.zone)})) {
      return found;
    }
  }
  // This is the last check, so the result of add is not needed.
  if (checks.count_positions && rules.max_open_positions &&
      open_positions(view) >= static_cast<std::size_t>(*rules.max_open_positions)) {
    add(refused(
        "max_open_positions",
        fmt::format("{} positions are open, the most allowed (orders in their symbols may go)",
                    open_positions(view))));
  }
  return found;
}

}  // namespace

const RiskConfig* risk_rules_for(const std::vector<RiskConfig>& risk,
                                 const std::string& account_id) {
  // A table that names the account wins wherever it stands; one without an account is the
  // fallback, and of several such the last is used. The pointer leads into `risk`, which must
  // outlive it, and null means that no rules apply.
  const RiskConfig* every = nullptr;
  for (const RiskConfig& rules : risk) {
    if (rules.account == account_id) return &rules;
    if (!rules.account) every = &rules;
  }
  return every;
}

// An unknown rule comes back as the caller's own view, so the result must not outlive the text
// passed in.
std::string_view lock_rule_phrase(std::string_view rule) {
  if (rule == "daily_loss_limit") return "the daily loss limit";
  if (rule == "max_drawdown") return "the maximum drawdown";
  return rule;
}

std::string lock_text(const RiskLock& lock, const std::string& zone) {
  return fmt::format("Account locked by {} until {}", lock_rule_phrase(lock.rule),
                     zoned_time_text(lock.until_ms, zone));
}

// Brings the figures to the current day, then takes in the equity. The result says whether
// anything changed, which RiskGate hands back to its state file's update.
bool take_equity(DayFigures& figures, const TradingDay& day, std::optional<double> equity) {
  bool changed = false;
  if (figures.day_start_ms == kDayUnknown && figures.lost) {
    // Lost figures count as this day's: they refuse until the next start.
    figures.day_start_ms = day.start_ms;
    // Without this branch the next one would replace the figures and wipe the mark that they are
    // lost.
    changed = true;
  } else if (figures.day_start_ms != day.start_ms) {
    DayFigures fresh;
    fresh.day_start_ms = day.start_ms;
    // A lock reaching into this day stays (the day start was moved).
    if (figures.lock && figures.lock->until_ms > day.start_ms) fresh.lock = figures.lock;
    figures = std::move(fresh);
    changed = true;
  }
  // While the figures are lost no equity is taken, so a reading from the middle of the day cannot
  // pass for its start; RiskGate::reset clears the mark.
  if (!equity || !std::isfinite(*equity) || figures.lost) return changed;
  // The first usable equity seen in the day is both its start and its high, so losses from before
  // that reading are not counted.
  if (!figures.start_equity) {
    figures.start_equity = *equity;
    figures.high_equity = *equity;
    return true;
  }
  // The high only rises within a day: readings of 1000, 1200 and 1100 leave it at 1200, a drawdown
  // of 100.
  if (!figures.high_equity || *equity > *figures.high_equity) {
    figures.high_equity = *equity;
    return true;
  }
  return changed;
}

// Net liquidation stands in when the equity is missing or not finite. With neither there is no
// value, and the rules that need one refuse opening orders.
std::optional<double> account_equity(const std::optional<AccountMetrics>& metrics) {
  if (!metrics) return std::nullopt;
  if (metrics->equity && std::isfinite(*metrics->equity)) return metrics->equity;
  if (metrics->net_liquidation && std::isfinite(*metrics->net_liquidation))
    return metrics->net_liquidation;
  return std::nullopt;
}

RiskView risk_view(const AppState& state, const std::string& symbol) {
  RiskView view;
  view.equity = account_equity(state.metrics);
  for (const auto& [name, quantity] : net_positions(state)) {
    if (quantity != 0.0) view.positions[name] = quantity;
  }
  // The quote is optional: without a symbol, or before its first quote, the view has none and the
  // notional must come from the order's own price.
  if (!symbol.empty()) {
    if (const auto found = state.quotes.find(symbol); found != state.quotes.end())
      view.quote = found->second;
  }
  return view;
}

// Lets a caller find out beforehand whether a quote is needed. Positions are not looked at, so an
// order that merely reduces one may still ask for a quote unless it is marked as closing.
bool risk_needs_quote(const RiskConfig& rules, const OrderRequest& order) {
  return rules.max_order_notional && !entry_price(order) &&
         order.position_effect != PositionEffect::Closing;
}

// The part of an order that adds exposure. Selling 5 while long 2 closes 2 and opens 3; selling 2
// while long 5 opens nothing; buying while long or flat opens the whole quantity.
double opening_quantity(double position, OrderSide side, double quantity) {
  const bool buying = side == OrderSide::Buy;
  if (position == 0.0 || (position > 0.0) == buying) return quantity;
  return std::max(0.0, quantity - std::fabs(position));
}

double acting_limit(double limit, double buffer) { return limit * (1.0 - buffer); }

std::optional<RiskBreach> day_breach(const RiskConfig& rules, const DayFigures& figures,
                                     std::optional<double> equity) {
  // No breach can be told without an equity or with lost figures; account_refusals handles both
  // cases ahead of this call.
  if (!equity || figures.lost) return std::nullopt;
  // The fall from `from` when it reached the limit of `rule`; its reason is
  // the caller's, finished with what it reached.
  const auto reached = [&](const char* rule, const std::optional<double>& limit,
                           const std::optional<double>& from) -> std::optional<RiskBreach> {
    // Reaching the limit is enough here, whereas the order limits refuse only what is above them.
    if (!limit || !from || *from - *equity < acting_limit(*limit, rules.buffer))
      return std::nullopt;
    return RiskBreach{rule, *from - *equity, acting_limit(*limit, rules.buffer),
                      " reached " + limit_phrase(*limit, rules.buffer, money)};
  };
  // The daily loss is looked at first and is the only one told when both are reached. From a start
  // of 10000, a limit of 500 and a buffer of 0.1, an equity of 9540 gives "the day's loss 460.00
  // reached 450.00 (500.00 less the 0.1 buffer)".
  if (auto loss = reached("daily_loss_limit", rules.daily_loss_limit, figures.start_equity)) {
    loss->reason = fmt::format("the day's loss {}{}", money(loss->figure), loss->reason);
    return loss;
  }
  // Measured from the day's high, not its start, so it can be reached on a day that is still in
  // profit.
  if (auto drawdown = reached("max_drawdown", rules.max_drawdown, figures.high_equity)) {
    drawdown->reason =
        fmt::format("the drawdown {} below the day's high {}{}", money(drawdown->figure),
                    money(*figures.high_equity), drawdown->reason);
    return drawdown;
  }
  return std::nullopt;
}

std::optional<RiskRefusal> check_order_risk(const RiskConfig& rules, const DayFigures& figures,
                                            const TradingDay& day, const RiskView& view,
                                            const OrderRequest& order, RiskRequest kind,
                                            std::int64_t now_ms) {
  if (order.position_effect == PositionEffect::Closing) return std::nullopt;
  const double position = position_of(view, order.symbol);
  const double opening = opening_quantity(position, order.side, order.quantity);
  // Orders that only reduce a position pass before any account rule is looked at, so a lock or a
  // blocked window never holds them back.
  if (opening <= 0.0) return std::nullopt;

  const bool new_order = kind == RiskRequest::NewOrder;
  // A modify sends no new order, so it is not held to the number of orders per day; locks, lost
  // figures and blocked windows still apply to it.
  auto account = account_refusals(rules, figures, day, view, now_ms, {new_order, false, false});
  if (!account.empty()) return std::move(account.front());

  // A modify changes an order placed under these rules: its stop-loss, if
  // it has one, is an order of its own.
  if (new_order && rules.require_stop_loss && !(order.protection && order.protection->stop_loss)) {
    return refused("require_stop_loss",
                   "an opening order needs a stop-loss: add --sl PRICE or --sl-offset D");
  }
  // The exact comparison holds because opening_quantity returns the quantity untouched when
  // nothing is closed. Selling 5 while long 2 reads "3 (of 5, the part beyond flat)".
  const std::string beyond_flat =
      opening == order.quantity
          ? ""
          : fmt::format(" (of {}, the part beyond flat)", quantity_text(order.quantity));
  if (rules.max_order_quantity && opening > acting_limit(*rules.max_order_quantity, rules.buffer)) {
    return refused(
        "max_order_quantity",
        fmt::format("the order's quantity {}{} is above {}", quantity_text(opening), beyond_flat,
                    limit_phrase(*rules.max_order_quantity, rules.buffer, quantity_text)));
  }
  if (rules.max_order_notional) {
    const std::optional<double> price = notional_price(order, view);
    if (!price) {
      return refused("max_order_notional",
                     fmt::format("the notional of a {} order needs a quote of {}, and none is "
                                 "known; try again once it is quoted",
                                 order_type_name(order.type), order.symbol));
    }
    // Only the opening part counts: selling 5 at 100 while long 2 is a notional of 300, not 500.
    const double notional = opening * *price;
    if (notional > acting_limit(*rules.max_order_notional, rules.buffer)) {
      return refused("max_order_notional",
                     fmt::format("the order's notional {} ({} x {}) is above {}", money(notional),
                                 quantity_text(opening), *price,
                                 limit_phrase(*rules.max_order_notional, rules.buffer, money)));
    }
  }
  // The whole quantity goes in here, as the closing part moves the position too: long 2 and
  // selling 5 ends at -3. The limit is held against the size, so shorts count like longs.
  const double after = position + (order.side == OrderSide::Buy ? order.quantity : -order.quantity);
  if (rules.max_position_quantity &&
      std::fabs(after) > acting_limit(*rules.max_position_quantity, rules.buffer)) {
    return refused(
        "max_position_quantity",
        fmt::format("the position in {} would be {}, above {}", order.symbol, quantity_text(after),
                    limit_phrase(*rules.max_position_quantity, rules.buffer, quantity_text)));
  }
  // Only an order on a flat symbol adds a position; one that flips keeps
  // the count.
  if (rules.max_open_positions && position == 0.0 &&
      open_positions(view) >= static_cast<std::size_t>(*rules.max_open_positions)) {
    // The comparison is with the plain limit: the buffer does not apply to counts.
    return refused("max_open_positions",
                   fmt::format("{} would be open position {}, above {}", order.symbol,
                               open_positions(view) + 1, *rules.max_open_positions));
  }
  return std::nullopt;
}

// For showing the state rather than judging an order: every check is on and the list does not stop
// at the first refusal. An empty list does not mean that any order would pass, since the limits on
// quantity, notional and stop-loss need an order to test.
std::vector<RiskRefusal> refusing_now(const RiskConfig& rules, const DayFigures& figures,
                                      const TradingDay& day, const RiskView& view,
                                      std::int64_t now_ms) {
  return account_refusals(rules, figures, day, view, now_ms, {true, true, true});
}

// The text promises that nothing was sent, so this is only for refusals made before the order goes
// out.
Error risk_error(const RiskRefusal& refusal) {
  return Error::config(refusal.text + "; nothing sent").with_code(ErrorCode::RiskRule);
}

}  // namespace vexmoor
