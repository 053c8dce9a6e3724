// What every front end asks of the risk rules before an order goes out, and
// what live front ends ask to keep the day's figures and show them.
#include <cmath>

#include <fmt/format.h>

#include "vexmoor/risk_state.hpp"

namespace vexmoor {
namespace {

// Locks the account until the next day start when a day limit is reached
// and it is not locked already.
bool lock_on_breach(const RiskConfig& rules, DayFigures& figures, const TradingDay& day,
                    std::optional<double> equity, std::int64_t now_ms, RiskStatus& status) {
  status.breach = day_breach(rules, figures, equity);
  if (!status.breach || (figures.lock && figures.lock->until_ms > now_ms)) return false;
  // Whole seconds, as the file keeps it: the lock read back is the same.
  figures.lock =
      RiskLock{status.breach->rule, now_ms / 1000 * 1000, day.end_ms, status.breach->reason};
  status.locked_now = true;
  return true;
}

}  // namespace

Result<std::optional<RiskGate>> RiskGate::open(const std::vector<RiskConfig>& risk,
                                               std::string_view broker,
                                               const std::string& account_id) {
  const RiskConfig* rules = risk_rules_for(risk, account_id);
  if (rules == nullptr) return std::optional<RiskGate>();
  auto file = RiskStateFile::open_default(broker, account_id);
  if (!file) {
    return Error::config(
               fmt::format(
                   "Cannot keep the day's risk figures: {}; set XDG_STATE_HOME to a folder you can "
                   "write",
                   file.error().text()))
        .with_code(ErrorCode::RiskRule);
  }
  return std::optional<RiskGate>(RiskGate(*rules, std::move(*file)));
}

Result<RiskStatus> RiskGate::status_after(
    const RiskView& view, std::int64_t now_ms,
    const std::function<bool(DayFigures&, const TradingDay&)>& change) const {
  auto day = trading_day(rules_.day_starts, now_ms);
  if (!day) return std::move(day).error();
  RiskStatus status;
  status.day = *day;
  status.equity = view.equity;
  auto figures = file_.update([&](DayFigures& figures) {
    bool changed = take_equity(figures, *day, view.equity);
    changed = lock_on_breach(rules_, figures, *day, view.equity, now_ms, status) || changed;
    if (change) changed = change(figures, *day) || changed;
    return changed;
  });
  if (!figures) return std::move(figures).error();
  status.figures = std::move(*figures);
  status.locked = status.figures.lock && status.figures.lock->until_ms > now_ms;
  status.refusing = refusing_now(rules_, status.figures, *day, view, now_ms);
  return status;
}

Result<void> RiskGate::pass(const RiskView& view, const OrderRequest& order, RiskRequest kind,
                            std::int64_t now_ms, bool count) const {
  // Getting out never waits on the figures: not even on a file that
  // cannot be read.
  const auto held = view.positions.find(order.symbol);
  const double position = held == view.positions.end() ? 0.0 : held->second;
  if (order.position_effect == PositionEffect::Closing ||
      opening_quantity(position, order.side, order.quantity) <= 0.0) {
    return {};
  }
  std::optional<RiskRefusal> refusal;
  auto status = status_after(view, now_ms, [&](DayFigures& figures, const TradingDay& day) {
    refusal = check_order_risk(rules_, figures, day, view, order, kind, now_ms);
    if (refusal || !count || kind != RiskRequest::NewOrder) return false;
    ++figures.orders_sent;
    return true;
  });
  if (!status) {
    return Error::config(
               fmt::format(
                   "Refused by the risk rules: the day's figures cannot be read ({}), so opening "
                   "orders are refused; nothing sent",
                   status.error().text()))
        .with_code(ErrorCode::RiskRule);
  }
  if (refusal) return risk_error(*refusal);
  return {};
}

Result<void> RiskGate::check(const RiskView& view, const OrderRequest& order, RiskRequest kind,
                             std::int64_t now_ms) const {
  return pass(view, order, kind, now_ms, false);
}

Result<void> RiskGate::admit(const RiskView& view, const OrderRequest& order, RiskRequest kind,
                             std::int64_t now_ms) const {
  return pass(view, order, kind, now_ms, true);
}

Result<RiskStatus> RiskGate::observe(const RiskView& view, std::int64_t now_ms) const {
  return status_after(view, now_ms, {});
}

Result<RiskStatus> RiskGate::reset(const RiskView& view, std::int64_t now_ms) const {
  if (!view.equity) {
    return Error::config(
        "The account's equity is not known (the broker sent no account metrics): nothing reset");
  }
  auto day = trading_day(rules_.day_starts, now_ms);
  if (!day) return std::move(day).error();
  // The figures start again before the limits are looked at: a reset is
  // how lost figures are mended.
  auto reset = file_.update([&](DayFigures& figures) {
    take_equity(figures, *day, std::nullopt);
    figures.lost.reset();
    figures.start_equity = view.equity;
    figures.high_equity = view.equity;
    return true;
  });
  if (!reset) return std::move(reset).error();
  return observe(view, now_ms);
}

}  // namespace vexmoor
