// Placing orders (alone or as a bracket), changing and cancelling them, and
// closing a position by an opposite order.
#include <cstdint>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "ibkr/closing_order.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/snapshots.hpp"
#include "vexmoor/ibkr/connect.hpp"

namespace vexmoor::ibkr {

namespace {

tws::TimeInForce tws_time_in_force(TimeInForce time_in_force) {
  switch (time_in_force) {
    case TimeInForce::Gtc:
      return tws::TimeInForce::Gtc;
    case TimeInForce::Ioc:
      return tws::TimeInForce::Ioc;
    case TimeInForce::Day:
      return tws::TimeInForce::Day;
  }
  return tws::TimeInForce::Day;
}

// A failure of the client as an error: the gateway's own refusals carry its
// code; one on this side (the connection gone, a write that timed out)
// means the request did not go out whole, which TWS never acts on.
Error client_failure(std::string text, const tws::Failure& failure) {
  Error error = Error::config(std::move(text));
  if (failure.code != 0)
    return std::move(error).with_code(ErrorCode::Refused).with_broker_code(failure.code);
  return std::move(error).with_code(ErrorCode::ConnectionLost);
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
bool refuses_cancel(const tws::ErrorMessage& error) {
  return error.code != 202 && !error.is_warning();
}

// "OrderId N that needs to be cancelled is not found": also TWS's answer for
// an order of another client id, whose order ids are its own.
constexpr int kCancelNotFound = 10147;

// The client id that placed the open order `order_id`, when the gateway
// lists it among the open orders of every client.
std::optional<std::int32_t> placing_client_id(tws::Client& client, std::int32_t order_id) {
  for (const auto& batch : fetch_open_order_reports(client).value) {
    for (const tws::OpenOrdersItem& item : batch) {
      const auto* open = std::get_if<tws::OpenOrder>(&item);
      if (open != nullptr && open->order_id == order_id) return open->client_id;
    }
  }
  return std::nullopt;
}

// What to do about a cancel refused because the order belongs to another
// client id; empty when it does not.
std::string other_client_hint(tws::Client& client, std::int32_t order_id) {
  const std::optional<std::int32_t> owner = placing_client_id(client, order_id);
  if (!owner || *owner == client.client_id()) return {};
  return fmt::format(
      " Order {} was placed under client id {}, and this connection is client id {}: TWS lets only "
      "the client id "
      "that placed an order cancel or modify it, unless the gateway's \"Master API client ID\" "
      "setting names the "
      "client id that asks (see the README)",
      order_id, *owner, client.client_id());
}

}  // namespace

Result<OrderAck> IbkrHandle::place(const OrderRequest& request) const {
  auto order = stock_order(request);
  if (!order) return std::move(order).error();
  auto client = this->client();
  if (!client) return std::move(client).error();
  if (request.protection)
    return submit_bracket(**client, *order, *request.protection, request.client_ref);
  return submit(**client, *order, request.client_ref);
}

Result<OrderAck> IbkrHandle::modify(const std::string& order_id,
                                    const OrderRequest& request) const {
  const auto id = parse_order_id(order_id);
  if (!id)
    return Error::config(fmt::format("Invalid order ID: {}", order_id))
        .with_code(ErrorCode::InvalidRequest);
  if (request.protection) {
    return Error::config(
               "A modify takes no stop-loss or take-profit: change those orders themselves")
        .with_code(ErrorCode::InvalidRequest);
  }
  auto order = stock_order(request);
  if (!order) return std::move(order).error();
  // The order keeps its place in a bracket.
  if (request.parent_order_id) {
    const auto parent = parse_order_id(*request.parent_order_id);
    if (!parent) {
      return Error::config(fmt::format("Invalid parent order ID: {}", *request.parent_order_id))
          .with_code(ErrorCode::InvalidRequest);
    }
    order->parent_id = *parent;
  }
  order->oca_group = request.oca_group.value_or("");
  auto client = this->client();
  if (!client) return std::move(client).error();
  // Placing the id of an open order again changes that order.
  if (auto placed = (*client)->place_order(*id, *order); !placed) {
    return client_failure(fmt::format("Failed to modify order: {}", placed.failure().text),
                          placed.failure());
  }
  OrderAck ack;
  ack.order_id = std::to_string(*id);
  ack.client_ref = request.client_ref;
  ack.answer = fmt::format("Order {} modify submitted", *id);
  ack.answer_from_broker = false;  // TWS answers on the stream
  return ack;
}

Result<tws::StockOrder> IbkrHandle::stock_order(const OrderRequest& request) const {
  tws::StockOrder order;
  order.symbol = request.symbol;
  order.action = request.side == OrderSide::Sell ? tws::Action::Sell : tws::Action::Buy;
  const auto stop_required = [&](std::string_view type) -> std::optional<Error> {
    if (request.stop_price) return std::nullopt;
    return Error::config(fmt::format("Stop price required for {} orders", type))
        .with_code(ErrorCode::InvalidRequest);
  };
  switch (request.type) {
    case OrderType::Market:
      order.type = tws::OrderType::Market;
      break;
    case OrderType::Limit:
      if (!request.limit_price) {
        return Error::config("Limit price required for LIMIT orders")
            .with_code(ErrorCode::InvalidRequest);
      }
      order.type = tws::OrderType::Limit;
      order.limit_price = request.limit_price;
      break;
    case OrderType::Stop:
      if (auto missing = stop_required("STOP")) return *missing;
      order.type = tws::OrderType::Stop;
      order.aux_price = request.stop_price;
      break;
    case OrderType::StopLimit:
      if (!request.limit_price) {
        return Error::config("Limit price required for STOP_LIMIT orders")
            .with_code(ErrorCode::InvalidRequest);
      }
      if (auto missing = stop_required("STOP_LIMIT")) return *missing;
      order.type = tws::OrderType::StopLimit;
      order.limit_price = request.limit_price;
      order.aux_price = request.stop_price;
      break;
    case OrderType::TrailingStop:
      if (!request.trailing_amount && !request.trailing_percent) {
        return Error::config("Trailing amount or percentage required for TRAILING_STOP orders")
            .with_code(ErrorCode::InvalidRequest);
      }
      order.type = tws::OrderType::Trailing;
      order.aux_price = request.trailing_amount;
      order.trailing_percent = request.trailing_percent;
      break;
  }
  order.tif = tws_time_in_force(request.time_in_force);
  order.quantity = request.quantity;
  order.account = account_id();
  return order;
}

Result<OrderAck> IbkrHandle::submit(tws::Client& client, const tws::StockOrder& order,
                                    const std::string& client_ref) const {
  const int order_id = client.next_order_id();
  {
    // Written down before it goes out: a crash after sending must not give
    // the id out again.
    std::lock_guard lock(floor_mutex_);
    if (order_id_floor_) order_id_floor_->record(order_id);
  }
  tws::StockOrder sent = order;
  sent.order_ref = client_ref;
  if (auto placed = client.place_order(order_id, sent); !placed) {
    return client_failure(fmt::format("Failed to place order: {}", placed.failure().text),
                          placed.failure());
  }
  OrderAck ack;
  ack.order_id = std::to_string(order_id);
  ack.client_ref = client_ref;
  ack.answer = fmt::format("Order {} submitted", order_id);
  ack.answer_from_broker = false;  // TWS answers on the stream
  return ack;
}

Result<OrderAck> IbkrHandle::submit_bracket(tws::Client& client, const tws::StockOrder& entry,
                                            const Protection& protection,
                                            const std::string& client_ref) const {
  // Consecutive ids, sent in this order: the entry and the take-profit held
  // (transmit off), the last child transmitting all of them together.
  struct Leg {
    int id = 0;
    tws::StockOrder order;
    const char* name;
  };
  std::vector<Leg> legs;
  legs.push_back({client.next_order_id(), entry, "entry"});
  legs.front().order.transmit = false;
  // The entry goes out with the client reference, so that it can be found by
  // it; its children with the reference and what they are.
  legs.front().order.order_ref = client_ref;
  const int parent = legs.front().id;
  const auto child = [&](tws::OrderType type, double price, const char* name) {
    tws::StockOrder order = entry;
    order.action = entry.action == tws::Action::Buy ? tws::Action::Sell : tws::Action::Buy;
    order.type = type;
    order.limit_price = type == tws::OrderType::Limit ? std::optional(price) : std::nullopt;
    order.aux_price = type == tws::OrderType::Stop ? std::optional(price) : std::nullopt;
    order.trailing_percent.reset();
    order.parent_id = parent;
    order.oca_group = fmt::format("vx-bracket-{}", parent);
    order.transmit = false;
    order.order_ref = client_ref.empty() ? std::string() : fmt::format("{}-{}", client_ref, name);
    legs.push_back({client.next_order_id(), std::move(order), name});
  };
  if (protection.take_profit) child(tws::OrderType::Limit, *protection.take_profit, "take-profit");
  if (protection.stop_loss) child(tws::OrderType::Stop, *protection.stop_loss, "stop-loss");
  legs.back().order.transmit = true;
  {
    // Written down before they go out, as a single order's id is.
    std::lock_guard lock(floor_mutex_);
    if (order_id_floor_) order_id_floor_->record(legs.back().id);
  }

  for (std::size_t i = 0; i < legs.size(); ++i) {
    auto placed = client.place_order(legs[i].id, legs[i].order);
    if (placed) continue;
    // Nothing was transmitted yet: the orders sent are taken back.
    std::string taken_back;
    for (std::size_t j = 0; j < i; ++j) {
      const bool cancelled = static_cast<bool>(client.cancel_order(legs[j].id));
      taken_back += fmt::format("{}{} order {} {}", taken_back.empty() ? "" : ", ", legs[j].name,
                                legs[j].id, cancelled ? "cancelled" : "could not be cancelled");
    }
    return client_failure(
        fmt::format("Failed to place the {} order of the bracket: {}{}", legs[i].name,
                    placed.failure().text, taken_back.empty() ? "" : "; " + taken_back),
        placed.failure());
  }
  OrderAck ack;
  ack.order_id = std::to_string(parent);
  ack.client_ref = client_ref;
  std::string children;
  for (const Leg& leg : legs) {
    if (leg.id == parent) continue;
    (std::string_view(leg.name) == "stop-loss" ? ack.stop_loss_order_id
                                               : ack.take_profit_order_id) = std::to_string(leg.id);
    children += fmt::format(" and {} order {}", leg.name, leg.id);
  }
  ack.answer = fmt::format("Order {} submitted{}", parent,
                           children.empty() ? "" : " with" + children.substr(4));
  ack.answer_from_broker = false;
  return ack;
}

Result<OrderAck> IbkrHandle::cancel(const std::string& /*account_id*/,
                                    const std::string& order_chain_id) const {
  const auto order_id = parse_order_id(order_chain_id);
  if (!order_id) {
    return Error::config(fmt::format("Invalid order ID: {}", order_chain_id))
        .with_code(ErrorCode::InvalidRequest);
  }
  auto client = this->client();
  if (!client) return std::move(client).error();
  auto answers = (*client)->cancel_order(*order_id);
  if (!answers)
    return client_failure(fmt::format("Failed to cancel order: {}", answers.failure().text),
                          answers.failure());
  for (;;) {
    auto answer = answers->next();
    if (!answer || !*answer) break;  // the answers ended without a verdict
    if (const auto* status = std::get_if<tws::OrderStatus>(&**answer)) {
      if (status->status == "Cancelled" || status->status == "ApiCancelled") break;
      continue;
    }
    const auto& error = std::get<tws::ErrorMessage>(**answer);
    if (refuses_cancel(error)) {
      const std::string hint =
          error.code == kCancelNotFound ? other_client_hint(**client, *order_id) : std::string();
      return Error::config(fmt::format("Failed to cancel order: TWS error {}: {}{}", error.code,
                                       error.text, hint))
          .with_code(ErrorCode::Refused)
          .with_broker_code(error.code);
    }
  }
  // TWS's verdict is taken from the stream, where it arrives too.
  OrderAck ack;
  ack.order_id = std::to_string(*order_id);
  ack.answer = fmt::format("Order {} cancelled", *order_id);
  ack.answer_from_broker = false;
  return ack;
}

Result<OrderAck> IbkrHandle::close(const std::string& position_code,
                                   const std::string& symbol) const {
  auto client = this->client();
  if (!client) return std::move(client).error();
  // One copy: the position is looked up in, and the order sent for, the
  // same account even if the account is switched meanwhile.
  const std::string account = account_id();
  auto rows = fetch_position_rows(**client, account);
  if (!rows.complete()) {
    return Error::config(
               fmt::format("Cannot close {}: the positions of account {} could not be fetched",
                           symbol.empty() ? position_code : symbol, account))
        .with_code(ErrorCode::Unavailable);
  }
  auto order = closing_order(rows.value, position_code, symbol, account);
  if (!order) return std::move(order).error();
  return submit(**client, *order, new_client_ref());
}

void IbkrHandle::keep_order_ids_in(OrderIdFloor floor) const {
  std::lock_guard lock(floor_mutex_);
  order_id_floor_.emplace(std::move(floor));
}

BrokerCapabilities IbkrHandle::capabilities() const { return ibkr::capabilities(); }

BrokerCapabilities capabilities() {
  BrokerCapabilities offered;
  offered.display_name = "IBKR";
  offered.orders_carry_instrument_id = false;
  offered.orders_use_looked_up_symbol = true;
  offered.positions_on_request = true;
  // The order stream's list holds the orders this connection has heard of,
  // which may not yet include one just placed: a missing order tells nothing.
  offered.stream_lists_complete = false;
  offered.order_types = {OrderType::Market, OrderType::Limit, OrderType::Stop, OrderType::StopLimit,
                         OrderType::TrailingStop};
  offered.times_in_force = {TimeInForce::Day, TimeInForce::Gtc, TimeInForce::Ioc};
  offered.modify = true;  // placeOrder again with the order's id
  offered.close_request = false;
  offered.quote_subscription = true;
  offered.attached_protection = true;  // a bracket
  offered.fills_and_pnl = true;
  offered.fills_carry_client_ref = true;
  offered.quiet_interval = std::chrono::milliseconds(10000);  // the position poll
  return offered;
}

}  // namespace vexmoor::ibkr
