/*
 * Turns one open position into the market order that flattens it; it only builds the order and
 * sends nothing. Rows are narrowed by symbol, then to stocks in USD, and both lists are kept so
 * that a failure can tell which step left nothing.
 */
#include "ibkr/closing_order.hpp"

#include <cmath>

#include <fmt/format.h>

namespace vexmoor::ibkr {

Result<tws::StockOrder> closing_order(const std::vector<tws::Position>& rows,
                                      const std::string& position_code, const std::string& symbol,
                                      const std::string& account_id) {
  const std::string& wanted = symbol.empty() ? position_code : symbol;
  if (wanted.empty()) return Error::config("No symbol given for the position to close");
  // Both lists point into `rows` and are used only within this call.
  std::vector<const tws::Position*> found;
  std::vector<const tws::Position*> stocks;
  for (const auto& row : rows) {
    // A position code that differs from the symbol drops every row: code "AAPL" with symbol "MSFT"
    // ends as no open position in MSFT.
    if (row.contract.symbol != wanted || (!position_code.empty() && position_code != wanted))
      continue;
    found.push_back(&row);
    if (row.contract.sec_type == "STK" && row.contract.currency == "USD") stocks.push_back(&row);
  }
  if (found.empty())
    return Error::config(fmt::format("No open position in {} in account {}", wanted, account_id));
  if (stocks.empty()) {
    const tws::Contract& contract = found.front()->contract;
    return Error::config(
        fmt::format("The position in {} in account {} is not a US stock ({} in {}); only stock "
                    "positions in USD can be "
                    "closed here",
                    wanted, account_id, contract.sec_type, contract.currency));
  }
  if (stocks.size() > 1) {
    std::string contracts;
    for (const auto* row : stocks)
      contracts += fmt::format("{}{}", contracts.empty() ? "" : ", ", row->contract.con_id);
    return Error::config(fmt::format(
        "Several stock positions in {} in account {} (contracts {}); close the one you mean in TWS",
        wanted, account_id, contracts));
  }
  const double quantity = stocks.front()->position;
  // Checked before the side is chosen, since NaN fails `> 0.0` and would become a Buy.
  if (!std::isfinite(quantity)) {
    return Error::config(
        fmt::format("The position in {} in account {} has no known quantity", wanted, account_id));
  }
  tws::StockOrder order;
  order.symbol = wanted;
  // The sign holds the side: 100 gives Sell 100, and -30, a short position, gives Buy 30.
  order.action = quantity > 0.0 ? tws::Action::Sell : tws::Action::Buy;
  order.quantity = std::fabs(quantity);
  order.type = tws::OrderType::Market;
  order.tif = tws::TimeInForce::Day;
  order.account = account_id;
  return order;
}

}  // namespace vexmoor::ibkr
