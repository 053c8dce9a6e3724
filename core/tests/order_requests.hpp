// Order requests for tests, written the way the old positional calls read.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "vexmoor/orders.hpp"

namespace vexmoor::testing {

// Builds an OrderRequest from positional arguments, so that a test can state an order in one call.
// Symbol, side and quantity alone give a market order for the day. Nothing is checked against
// anything else: the caller makes type and limit_price agree, and fields without a parameter keep
// their defaults.
inline OrderRequest order_request(std::string symbol, OrderSide side, double quantity,
                                  OrderType type = OrderType::Market,
                                  std::optional<double> limit_price = {},
                                  TimeInForce time_in_force = TimeInForce::Day,
                                  std::optional<PositionEffect> effect = {},
                                  std::optional<std::string> instrument_id = {}) {
  OrderRequest request;
  request.symbol = std::move(symbol);
  request.side = side;
  request.quantity = quantity;
  request.type = type;
  request.limit_price = limit_price;
  request.time_in_force = time_in_force;
  request.position_effect = effect;
  request.instrument_id = std::move(instrument_id);
  return request;
}

}  // namespace vexmoor::testing
