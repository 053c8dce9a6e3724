// The orders this client places: a stock on SMART in USD, market, limit,
// stop, stop-limit or trailing stop, transmitted at once or held by TWS
// until a later order of its bracket transmits.
#pragma once

#include <optional>
#include <string>

namespace tws {

enum class Action { Buy, Sell };
enum class OrderType { Market, Limit, Stop, StopLimit, Trailing };
enum class TimeInForce { Day, Gtc, Ioc };

struct StockOrder {
  std::string symbol;
  Action action = Action::Buy;
  double quantity = 0.0;  // may be fractional from server version 101
  OrderType type = OrderType::Market;
  std::optional<double> limit_price;  // required for Limit and StopLimit, ignored otherwise
  TimeInForce tif = TimeInForce::Day;
  std::string account;
  std::string order_ref;  // our own reference, echoed in openOrder and execDetails
  // Stop and StopLimit: the stop price (required). Trailing: the trailing
  // amount, unless trailing_percent gives the distance instead.
  std::optional<double> aux_price = std::nullopt;
  std::optional<double> trailing_percent = std::nullopt;  // Trailing only
  // A bracket: the children name their parent and share an OCA group; TWS
  // holds orders sent with transmit false until one with transmit true.
  std::string oca_group = {};
  int parent_id = 0;
  bool transmit = true;
};

}  // namespace tws
