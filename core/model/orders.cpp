/*
 * Maps order enums to their wire names and back, and reads a broker's loosely worded order fields
 * into fixed categories. Name lookups compare exactly, while status words are uppercased first, so
 * their case does not matter. order_status builds on order_status_of_word and adds the order's
 * final flag for words it does not know. The remaining functions answer small questions about one
 * order or about what a broker offers, and none of them changes its input.
 */
#include "vexmoor/orders.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>

namespace vexmoor {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF, which a signed char can hold.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

}  // namespace

std::string_view side_name(OrderSide side) { return side == OrderSide::Sell ? "SELL" : "BUY"; }

std::string_view order_type_name(OrderType type) {
  switch (type) {
    case OrderType::Market:
      return "MARKET";
    case OrderType::Limit:
      return "LIMIT";
    case OrderType::Stop:
      return "STOP";
    case OrderType::StopLimit:
      return "STOP_LIMIT";
    case OrderType::TrailingStop:
      return "TRAILING_STOP";
  }
  // Reached only by a value outside the enumerators; such a value reads as a market order.
  return "MARKET";
}

std::string_view time_in_force_name(TimeInForce time_in_force) {
  switch (time_in_force) {
    case TimeInForce::Day:
      return "DAY";
    case TimeInForce::Gtc:
      return "GTC";
    case TimeInForce::Ioc:
      return "IOC";
  }
  return "DAY";
}

std::string_view position_effect_name(PositionEffect effect) {
  return effect == PositionEffect::Closing ? "CLOSING" : "OPENING";
}

std::optional<OrderSide> side_from_name(std::string_view name) {
  if (name == "BUY") return OrderSide::Buy;
  if (name == "SELL") return OrderSide::Sell;
  return std::nullopt;
}

std::optional<TimeInForce> time_in_force_from_name(std::string_view name) {
  // Goes through time_in_force_name, so both directions share one spelling. A new enumerator must
  // be added to this list as well, or its name will not be recognised.
  for (const TimeInForce value : {TimeInForce::Day, TimeInForce::Gtc, TimeInForce::Ioc}) {
    if (name == time_in_force_name(value)) return value;
  }
  return std::nullopt;
}

OrderSide opposite(OrderSide side) {
  return side == OrderSide::Buy ? OrderSide::Sell : OrderSide::Buy;
}

OrderStatus order_status_of_word(std::string_view status) {
  const std::string word = upper(status);
  if (one_of(word, {"FILLED", "COMPLETED", "EXECUTED"})) return OrderStatus::Filled;
  if (one_of(word, {"REJECTED", "DENIED", "INACTIVE"})) return OrderStatus::Rejected;
  if (one_of(word, {"CANCELLED", "CANCELED", "APICANCELLED", "EXPIRED"}))
    return OrderStatus::Cancelled;
  // An order with a cancel or replace still pending counts as working, and so does a partly filled
  // one.
  if (one_of(word, {"WORKING", "NEW", "ACCEPTED", "OPEN", "SUBMITTED", "PARTIALLY_FILLED",
                    "PARTIAL_FILL", "PENDING_CANCEL", "PENDINGCANCEL", "PENDING_REPLACE"})) {
    return OrderStatus::Working;
  }
  return OrderStatus::Unknown;
}

OrderStatus order_status(const Order& order) {
  const OrderStatus status = order_status_of_word(order.status.value_or(""));
  // The flag decides only when the word is unknown or absent: a final order with an odd status
  // counts as cancelled, but one marked WORKING stays working. Comparing with true treats an
  // absent flag like false.
  if (status == OrderStatus::Unknown && order.final_status == true) return OrderStatus::Cancelled;
  return status;
}

std::optional<double> trigger_price(const Order& order) {
  const std::string type = order.order_type.value_or("");
  // STOP_LIMIT is not among these types and yields nothing, even when the order has a stop price.
  // The result is also empty when a listed type comes without one.
  if (type == "STOP" || type == "TRAILING_STOP" || type == "TRAIL") return order.stop_price;
  return std::nullopt;
}

bool is_bracket_child(const Order& order) {
  // A parent id of "0" means no parent, just as an absent or empty one does.
  return order.parent_id && !order.parent_id->empty() && *order.parent_id != "0";
}

bool BrokerCapabilities::offers(OrderType type) const {
  return std::find(order_types.begin(), order_types.end(), type) != order_types.end();
}

bool BrokerCapabilities::offers(TimeInForce time_in_force) const {
  return std::find(times_in_force.begin(), times_in_force.end(), time_in_force) !=
         times_in_force.end();
}

std::string offered_types_text(const BrokerCapabilities& capabilities) {
  std::string out;
  for (const OrderType type : capabilities.order_types) {
    // Gives for example "MARKET, LIMIT", and an empty text when no types are offered.
    if (!out.empty()) out += ", ";
    out += order_type_name(type);
  }
  return out;
}

}  // namespace vexmoor
