#include "dxtrade/order_body.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace vexmoor::dxtrade {
namespace {

template <class Json>
Result<std::string> dump_compact(const Json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& failure) {
    return Error::io(fmt::format("Failed to write JSON: {}", failure.what()));
  }
}

// A stop-loss or take-profit member at a fixed price, as the web page
// writes it for the order's own quantity.
nlohmann::json protection_member(std::string_view order_type, double price,
                                 const nlohmann::json& quantity) {
  return {
      {"fixedPrice", price},     {"orderChainId", 0},  {"orderId", 0},
      {"orderType", order_type}, {"priceFixed", true}, {"quantityForProtection", quantity},
      {"removed", false},
  };
}

}  // namespace

Result<std::string> compact_json(const nlohmann::json& value) { return dump_compact(value); }
Result<std::string> compact_json(const nlohmann::ordered_json& value) {
  return dump_compact(value);
}

nlohmann::json signed_quantity(double quantity, std::string_view side) {
  if (std::isnan(quantity)) return nullptr;
  const double magnitude = std::fabs(quantity);
  const double signed_value = side == "SELL" ? -magnitude : magnitude;
  if (quantity != 0 && std::trunc(signed_value) == signed_value) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (signed_value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (signed_value < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(signed_value);
  }
  return signed_value;
}

std::optional<std::int64_t> parse_instrument_id(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate towards the negative side, which holds one more value.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

Result<std::string> order_body(const OrderRequest& order,
                               const std::optional<std::string>& account_id,
                               const std::string& request_id) {
  const std::string_view side = side_name(order.side);
  nlohmann::json leg = {
      {"positionEffect",
       position_effect_name(order.position_effect.value_or(PositionEffect::Opening))},
      {"ratioQuantity", 1},
      {"symbol", order.symbol},
  };
  if (order.instrument_id) {
    if (auto id = parse_instrument_id(*order.instrument_id)) leg["instrumentId"] = *id;
  }
  nlohmann::json body = {
      {"accountId", account_id.value_or("")},
      {"directExchange", false},
      {"legs", nlohmann::json::array({std::move(leg)})},
      {"orderSide", side},
      {"orderType", order_type_name(order.type)},
      {"quantity", signed_quantity(order.quantity, side)},
      {"requestId", request_id},
      {"timeInForce", time_in_force_name(order.time_in_force)},
  };
  if (order.limit_price && (order.type == OrderType::Limit || order.type == OrderType::StopLimit)) {
    body["limitPrice"] = *order.limit_price;
  }
  if (order.stop_price && (order.type == OrderType::Stop || order.type == OrderType::StopLimit)) {
    body["stopPrice"] = *order.stop_price;
  }
  if (order.protection) {
    const nlohmann::json quantity = body["quantity"];
    if (order.protection->stop_loss) {
      body["stopLoss"] = protection_member("STOP", *order.protection->stop_loss, quantity);
    }
    if (order.protection->take_profit) {
      body["takeProfit"] = protection_member("LIMIT", *order.protection->take_profit, quantity);
    }
  }
  return compact_json(body);
}

Result<std::string> close_body(const ClosePositionRequest& request) {
  nlohmann::ordered_json key = nlohmann::ordered_json::object();
  const ClosePositionKey& position_key = request.position_key;
  if (position_key.account_id) key["accountId"] = *position_key.account_id;
  if (position_key.position_code) key["positionCode"] = *position_key.position_code;
  if (position_key.symbol) key["symbol"] = *position_key.symbol;
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["positionKey"] = std::move(key);
  body["requestId"] = request.request_id;
  return compact_json(body);
}

}  // namespace vexmoor::dxtrade
