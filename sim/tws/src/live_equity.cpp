// Equity that follows the market, for accounts the scenario names in
// live_equity: what a risk guard watches fall.
#include <cmath>

#include "field_cursor.hpp"
#include "gateway.hpp"
#include "wire.hpp"

namespace vexmoor::tws_sim {
namespace {

double open_pl(const Gateway& g, const std::string& account) {
  double total = 0;
  for (const PositionRow& row : g.positions) {
    if (row.account != account) continue;
    const auto held = parse_double(row.position);
    const auto cost = parse_double(row.avg_cost);
    const MarketQuote* quote = g.market.find_symbol(row.symbol);
    if (!held || !cost || *held == 0 || quote == nullptr) continue;
    const auto exit = *held > 0 ? g.market.bid_price(*quote) : g.market.ask_price(*quote);
    if (exit && std::isfinite(*exit) && *exit > 0) total += (*exit - *cost) * *held;
  }
  return total;
}

}  // namespace

std::optional<double> live_equity(const Gateway& g, const std::string& account) {
  const auto base = g.equity_base.find(account);
  if (base == g.equity_base.end()) return std::nullopt;
  const auto realized = g.realized.find(account);
  const double equity =
      base->second + (realized == g.realized.end() ? 0.0 : realized->second) + open_pl(g, account);
  return std::round(equity * 100.0) / 100.0;
}

void start_live_equity(Gateway& g) {
  for (const auto& [account, equity] : g.scenario.live_equity)
    g.equity_base[account] = equity - open_pl(g, account);
}

}  // namespace vexmoor::tws_sim
