// Placing and cancelling orders, and closing a position by an opposite order.
#include <cstdint>
#include <variant>

#include <fmt/format.h>

#include "ibkr/closing_order.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/snapshots.hpp"

namespace vexmoor::ibkr {

namespace {

// Anything but the two exact words is refused: a lower-case "buy" must not
// turn into a sell.
Result<tws::Action> action_from_side(const std::string& side) {
  if (side == "BUY") return tws::Action::Buy;
  if (side == "SELL") return tws::Action::Sell;
  return Error::config(fmt::format("Unsupported side: {}", side));
}

tws::TimeInForce time_in_force_from(const std::string& text) {
  if (text == "GTC") return tws::TimeInForce::Gtc;
  if (text == "IOC") return tws::TimeInForce::Ioc;
  return tws::TimeInForce::Day;
}

// An optional sign and at least one digit, nothing else, within 32 bits.
std::optional<std::int32_t> parse_order_id(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t magnitude = 0;
  for (char c : text) {
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > std::int64_t{1} << 31) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// A refusal of the cancel (unknown order, not cancellable). 202 is the
// cancel's own confirmation; warnings are not answers.
bool refuses_cancel(const tws::ErrorMessage& error) { return error.code != 202 && !error.is_warning(); }

}  // namespace

Result<std::string> IbkrHandle::place_order(const std::string& symbol, const std::string& side,
                                            double quantity, const std::string& order_type,
                                            std::optional<double> limit_price,
                                            const std::string& time_in_force,
                                            const std::optional<std::string>& /*position_effect*/,
                                            const std::optional<std::string>& /*instrument_id*/) const {
  tws::StockOrder order;
  order.symbol = symbol;
  auto action = action_from_side(side);
  if (!action) return std::move(action).error();
  order.action = *action;
  if (order_type == "MARKET") {
    order.type = tws::OrderType::Market;
  } else if (order_type == "LIMIT") {
    if (!limit_price) return Error::config("Limit price required for LIMIT orders");
    order.type = tws::OrderType::Limit;
    order.limit_price = limit_price;
  } else {
    return Error::config(fmt::format("Unsupported order type: {}", order_type));
  }
  order.tif = time_in_force_from(time_in_force);
  order.quantity = quantity;
  order.account = account_id();

  auto client = this->client();
  if (!client) return std::move(client).error();
  return submit(**client, order);
}

Result<std::string> IbkrHandle::submit(tws::Client& client, const tws::StockOrder& order) const {
  const int order_id = client.next_order_id();
  if (auto placed = client.place_order(order_id, order); !placed) {
    return Error::config(fmt::format("Failed to place order: {}", placed.failure().text));
  }
  return fmt::format("Order {} submitted", order_id);
}

Result<std::string> IbkrHandle::cancel_order(const std::string& /*account_id*/,
                                             const std::string& order_chain_id) const {
  const auto order_id = parse_order_id(order_chain_id);
  if (!order_id) return Error::config(fmt::format("Invalid order ID: {}", order_chain_id));
  auto client = this->client();
  if (!client) return std::move(client).error();
  auto answers = (*client)->cancel_order(*order_id);
  if (!answers) return Error::config(fmt::format("Failed to cancel order: {}", answers.failure().text));
  for (;;) {
    auto answer = answers->next();
    if (!answer || !*answer) break;  // the answers ended without a verdict
    if (const auto* status = std::get_if<tws::OrderStatus>(&**answer)) {
      if (status->status == "Cancelled" || status->status == "ApiCancelled") break;
      continue;
    }
    const auto& error = std::get<tws::ErrorMessage>(**answer);
    if (refuses_cancel(error)) {
      return Error::config(fmt::format("Failed to cancel order: TWS error {}: {}", error.code, error.text));
    }
  }
  return fmt::format("Order {} cancelled", *order_id);
}

Result<std::string> IbkrHandle::close_position(const std::string& position_code,
                                               const std::string& symbol) const {
  auto client = this->client();
  if (!client) return std::move(client).error();
  // One copy: the position is looked up in, and the order sent for, the
  // same account even if the account is switched meanwhile.
  const std::string account = account_id();
  auto rows = fetch_position_rows(**client, account);
  if (!rows.complete()) {
    return Error::config(fmt::format("Cannot close {}: the positions of account {} could not be fetched",
                                     symbol.empty() ? position_code : symbol, account));
  }
  auto order = closing_order(rows.value, position_code, symbol, account);
  if (!order) return std::move(order).error();
  return submit(**client, *order);
}

}  // namespace vexmoor::ibkr
