// Changing a working order: the order as it stands, as a request, with the
// changes asked for; and the modify sent only where the broker has one.
#include <cmath>

#include <fmt/format.h>

#include "vexmoor/trading.hpp"

namespace vexmoor {
namespace {

// Turns a broker's type name back into an order type. The match is exact, and an unknown name
// gives nothing, which request_of answers with a refusal.
std::optional<OrderType> type_of(const std::string& name) {
  for (const OrderType type : {OrderType::Market, OrderType::Limit, OrderType::Stop,
                               OrderType::StopLimit, OrderType::TrailingStop}) {
    if (name == order_type_name(type)) return type;
  }
  if (name == "TRAIL") return OrderType::TrailingStop;  // IBKR's own word
  return std::nullopt;
}

// An order's symbol and side: DXtrade often gives them only in its first
// leg, the side as the sign of the leg's quantity.
std::string symbol_of(const Order& order) {
  // An empty instrument counts as missing, so the first leg is asked next. If that has none
  // either, the empty result makes request_of refuse the order.
  if (order.instrument && !order.instrument->empty()) return *order.instrument;
  if (order.legs && !order.legs->empty() && order.legs->front().instrument)
    return *order.legs->front().instrument;
  return {};
}

// A side given by name decides alone; the sign of a quantity is consulted only when there is no
// name. The first leg's quantity goes before the order's, so a leg of -5 means a sell even if the
// order says 5.
std::optional<OrderSide> side_of(const Order& order) {
  if (order.side) return side_from_name(*order.side);
  std::optional<double> quantity = order.quantity;
  if (order.legs && !order.legs->empty() && order.legs->front().quantity)
    quantity = order.legs->front().quantity;
  // A quantity of zero has no sign to read, so the side stays unknown.
  if (quantity && *quantity != 0.0) return *quantity < 0.0 ? OrderSide::Sell : OrderSide::Buy;
  return std::nullopt;
}

// Here the order's own quantity goes first and the leg's is the fallback. The sign is dropped
// because the side carries it: -5 becomes 5.
std::optional<double> quantity_of(const Order& order) {
  std::optional<double> quantity = order.quantity;
  if (!quantity && order.legs && !order.legs->empty()) quantity = order.legs->front().quantity;
  if (quantity) return std::fabs(*quantity);
  return std::nullopt;
}

// The order id, else the chain id, else "?", so messages have something to print.
std::string id_of(const Order& order) {
  return order.order_id.value_or(order.order_chain_id.value_or("?"));
}

}  // namespace

// Rebuilds a request from an order as the broker reports it. A type, side or time in force that
// cannot be read is refused rather than guessed, since the request describes the whole order and a
// guess would change more than was asked for.
Result<OrderRequest> request_of(const Order& order) {
  const std::string id = id_of(order);
  const std::string type_name = order.order_type.value_or("");
  const auto type = type_of(type_name);
  if (!type) {
    return Error::config(
        fmt::format("Order {} is a {} order, which cannot be changed here: cancel it and place it "
                    "again",
                    id, type_name.empty() ? "?" : type_name));
  }
  OrderRequest request;
  request.symbol = symbol_of(order);
  const auto side = side_of(order);
  const auto quantity = quantity_of(order);
  // All three are required: a request without one of them would not describe the order that is
  // working.
  if (request.symbol.empty() || !side || !quantity) {
    return Error::config(fmt::format(
        "Order {} is not known well enough to change (symbol, side, quantity): cancel it "
        "and place it again",
        id));
  }
  request.side = *side;
  request.quantity = *quantity;
  request.type = *type;
  // Only the prices that belong to the type are copied, because check_order_request refuses, for
  // example, a stop price on a limit order. The limit price may stand only in the first leg.
  if (*type == OrderType::Limit || *type == OrderType::StopLimit) {
    request.limit_price = order.limit_price;
    if (!request.limit_price && order.legs && !order.legs->empty())
      request.limit_price = order.legs->front().price;
  }
  if (*type == OrderType::Stop || *type == OrderType::StopLimit)
    request.stop_price = order.stop_price;
  if (*type == OrderType::TrailingStop) {
    request.trailing_amount = order.trailing_amount;
    request.trailing_percent = order.trailing_percent;
  }
  // The time in force can arrive in either of two fields; with neither, the order counts as a day
  // order.
  const std::string tif = order.time_in_force.value_or(order.tif.value_or("DAY"));
  const auto time_in_force = time_in_force_from_name(tif);
  // An unknown name is refused, because falling back to a day order would shorten the order's life
  // unnoticed.
  if (!time_in_force) {
    return Error::config(
        fmt::format("Order {} is good until {}, which a change here cannot keep: cancel it and "
                    "place it again",
                    id, tif));
  }
  request.time_in_force = *time_in_force;
  // Only the first leg is looked at; without the mark the request keeps its default effect.
  if (order.legs && !order.legs->empty() && order.legs->front().position_effect == "CLOSING") {
    request.position_effect = PositionEffect::Closing;
  }
  // The reference, parent and group are carried over, so the changed order keeps its ties to the
  // orders it belongs with.
  request.client_ref = order.client_order_id.value_or("");
  request.parent_order_id = order.parent_id;
  request.oca_group = order.oca_group;
  return request;
}

// Lays the changes over the order as it stands, then checks the result. Fields without a change
// keep their value: a limit order for 10 at 150 with a new quantity of 5 becomes 5 at 150.
Result<OrderRequest> plan_modify(const Order& order, const OrderChanges& changes) {
  auto request = request_of(order);
  if (!request) return request;
  const std::string id = id_of(order);
  const std::string type(order_type_name(request->type));
  // A new quantity is still allowed for a trailing stop; just a price is refused.
  if (request->type == OrderType::TrailingStop && (changes.limit_price || changes.stop_price)) {
    return Error::config(
        fmt::format("Order {} is a trailing stop: its stop follows the market; cancel it and place "
                    "it again to change its distance",
                    id));
  }
  if (changes.limit_price) {
    // A limit price on an order without one would amount to another order type, so it is refused
    // with a hint at what can be changed.
    if (request->type != OrderType::Limit && request->type != OrderType::StopLimit) {
      return Error::config(
          fmt::format("Order {} is a {} order and has no limit price: {}", id, type,
                      request->type == OrderType::Stop ? "--stop changes its stop"
                                                       : "only --quantity changes it"));
    }
    request->limit_price = changes.limit_price;
  }
  if (changes.stop_price) {
    // The same rule for the stop price, which only stop and stop-limit orders have.
    if (request->type != OrderType::Stop && request->type != OrderType::StopLimit) {
      return Error::config(fmt::format("Order {} is a {} order and has no stop price: {}", id, type,
                                       request->type == OrderType::Limit
                                           ? "--limit changes its price"
                                           : "only --quantity changes it"));
    }
    request->stop_price = changes.stop_price;
  }
  if (changes.quantity) request->quantity = *changes.quantity;
  // The whole request is checked, as a change can be valid alone and still clash with what stays:
  // a buy stop-limit with stop 190.50 and limit 190.75 is refused when its stop moves to 191.
  if (auto bad = check_order_request(*request))
    return Error::config(*bad).with_code(ErrorCode::InvalidRequest);
  return request;
}

// Sends a request that plan_modify has prepared. The order supplies the id, the request the new
// figures.
Result<OrderAck> modify(const BrokerHandle& handle, const Order& order,
                        const OrderRequest& request) {
  const std::string id = id_of(order);
  // Refused before anything is sent, with the way round it in the message.
  if (!handle.capabilities().modify) {
    return Error::config(fmt::format("This platform's web requests offer no order modify here: "
                                     "cancel {} and place the order "
                                     "again.",
                                     id))
        .with_code(ErrorCode::Unsupported);
  }
  // Checked again, since a caller may pass a request that did not come from plan_modify.
  if (auto bad = check_order_request(request))
    return Error::config(*bad).with_code(ErrorCode::InvalidRequest);
  // The order id is used when there is one; otherwise the chain id from id_of stands in.
  return handle.modify(order.order_id.value_or(id), request);
}

}  // namespace vexmoor
