// The one kind of order this client places: a stock on SMART in USD, market
// or limit, transmitted at once.
#pragma once

#include <optional>
#include <string>

namespace tws {

enum class Action { Buy, Sell };
enum class OrderType { Market, Limit };
enum class TimeInForce { Day, Gtc, Ioc };

struct StockOrder {
  std::string symbol;
  Action action = Action::Buy;
  double quantity = 0.0;  // may be fractional from server version 101
  OrderType type = OrderType::Market;
  std::optional<double> limit_price;  // required for Limit, ignored for Market
  TimeInForce tif = TimeInForce::Day;
  std::string account;
  std::string order_ref;  // our own reference, echoed in openOrder and execDetails
};

}  // namespace tws
