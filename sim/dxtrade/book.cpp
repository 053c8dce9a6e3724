#include "book.hpp"

#include "envelope.hpp"

#include <cmath>

namespace dxsim {
namespace {

std::optional<std::int64_t> integer_member(const Json& order, const char* key) {
  auto it = order.find(key);
  if (it == order.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// The moment an order last changed, as the history request filters by it.
std::optional<std::int64_t> order_time(const Json& order) {
  if (!order.is_object()) return std::nullopt;
  for (const char* key : {"lastFillTime", "modifiedTime", "createdTime"}) {
    if (auto t = integer_member(order, key)) return t;
  }
  return std::nullopt;
}

double number_or(const Json& object, const char* key, double fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

Json member_or_null(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? Json() : *it;
}

// Whole numbers go out as JSON integers, as the platform writes quantities.
Json quantity_value(double q) {
  if (std::isfinite(q) && std::fabs(q) < 9e15 && q == std::floor(q)) {
    return static_cast<std::int64_t>(q);
  }
  return q;
}

}  // namespace

Book::Book(std::vector<SimAccount> accounts, Json instruments, std::int64_t next_order_id)
    : accounts_(std::move(accounts)), instruments_(std::move(instruments)), next_order_id_(next_order_id) {}

SimAccount* Book::find(const std::string& account_id) {
  for (auto& account : accounts_) {
    if (account.id == account_id) return &account;
  }
  return nullptr;
}

const Json* Book::instrument(const std::string& symbol) const {
  for (const auto& item : instruments_) {
    if (!item.is_object()) continue;
    auto s = item.find("symbol");
    if (s != item.end() && s->is_string() && s->get<std::string>() == symbol) return &item;
  }
  return nullptr;
}

std::string Book::accounts_message(const std::string& current_id) const {
  Json body = Json::object();
  body["currentAccount"] = nullptr;
  body["availableAccounts"] = Json::array();
  for (const auto& account : accounts_) {
    if (account.id == current_id) body["currentAccount"] = account.wire;
    body["availableAccounts"].push_back(account.wire);
  }
  return envelope("ACCOUNTS", nullptr, body);
}

std::string Book::metrics_message(const SimAccount& account) const {
  return envelope("ACCOUNT_METRICS", account.wire["id"], Json{{"allMetrics", account.metrics}});
}

std::string Book::positions_message(const SimAccount& account) const {
  return envelope("POSITIONS", account.wire["id"], account.positions);
}

std::string Book::orders_message(const SimAccount& account, const Json& also) const {
  Json orders = account.orders;
  for (const auto& order : also) orders.push_back(order);
  return envelope("ORDERS", account.wire["id"], orders);
}

std::string Book::history_message(const SimAccount& account, std::int64_t from_ms, std::int64_t to_ms,
                                  std::int64_t now_ms) const {
  Json orders = Json::array();
  for (Json order : account.history) {
    if (const auto age = order.is_object() ? integer_member(order, "_age_ms") : std::nullopt) {
      order.erase("_age_ms");
      const std::int64_t at = now_ms - *age;
      for (const char* key : {"createdTime", "modifiedTime", "lastFillTime"}) {
        if (order.contains(key)) order[key] = at;
      }
      if (!order.contains("createdTime")) order["createdTime"] = at;
    }
    const auto t = order_time(order);
    if (!t || (*t >= from_ms && *t <= to_ms)) orders.push_back(order);
  }
  return envelope("ORDERS", account.wire["id"], orders);
}

Json Book::place(SimAccount& account, const OrderTicket& ticket, std::int64_t now_ms) {
  const std::int64_t id = next_order_id_++;
  Json instrument_ref = Json::object();
  if (ticket.instrument_id) instrument_ref["id"] = *ticket.instrument_id;
  instrument_ref["symbol"] = ticket.symbol;

  Json leg = Json::object();
  leg["instrument"] = ticket.symbol;
  leg["positionEffect"] = ticket.position_effect;
  if (ticket.limit_price) leg["price"] = *ticket.limit_price;
  leg["legRatio"] = 1;
  leg["quantity"] = quantity_value(ticket.quantity);
  leg["filledQuantity"] = 0;
  leg["remainingQuantity"] = quantity_value(ticket.quantity);

  // Like the platform, no "side", "tif", "instrument" or ISO times: clients
  // derive them from the signed quantity, "timeInForce", "instruments" and
  // the epoch times.
  Json order = Json::object();
  order["orderId"] = id;
  order["orderCode"] = "SIM" + std::to_string(id);
  order["version"] = 1;
  order["clientOrderId"] = ticket.request_id;
  order["actionCode"] = "NEW";
  order["legCount"] = 1;
  order["type"] = ticket.order_type;
  order["status"] = "WORKING";
  order["finalStatus"] = false;
  order["legs"] = Json::array({leg});
  order["orderChainId"] = id;
  order["quantity"] = quantity_value(ticket.quantity);
  if (ticket.limit_price) order["limitPrice"] = *ticket.limit_price;
  order["filledQuantity"] = 0;
  order["remainingQuantity"] = quantity_value(ticket.quantity);
  order["timeInForce"] = ticket.time_in_force;
  order["instruments"] = Json{{ticket.symbol, instrument_ref}};
  order["createdTime"] = now_ms;
  order["modifiedTime"] = now_ms;
  account.orders.push_back(order);
  return order;
}

std::optional<Json> Book::cancel(SimAccount& account, const std::string& order_chain_id,
                                 std::int64_t now_ms) {
  for (auto it = account.orders.begin(); it != account.orders.end(); ++it) {
    if (!it->is_object() || id_text(member_or_null(*it, "orderChainId")) != order_chain_id) continue;
    Json order = *it;
    order["status"] = "CANCELED";
    order["finalStatus"] = true;
    order["actionCode"] = "CANCEL";
    const auto version = integer_member(order, "version");
    order["version"] = version ? *version + 1 : 2;
    order["modifiedTime"] = now_ms;
    account.orders.erase(it);
    account.history.push_back(order);
    return order;
  }
  return std::nullopt;
}

std::optional<std::string> Book::position_symbol(const Json& position) const {
  if (!position.is_object()) return std::nullopt;
  auto s = position.find("symbol");
  if (s != position.end() && s->is_string()) return s->get<std::string>();
  auto key = position.find("positionKey");
  if (key == position.end() || !key->is_object()) return std::nullopt;
  const std::string instrument_id = id_text(member_or_null(*key, "instrumentId"));
  if (instrument_id.empty()) return std::nullopt;
  for (const auto& item : instruments_) {
    if (item.is_object() && id_text(member_or_null(item, "id")) == instrument_id) {
      auto symbol = item.find("symbol");
      if (symbol != item.end() && symbol->is_string()) return symbol->get<std::string>();
    }
  }
  return std::nullopt;
}

std::optional<Json> Book::close(SimAccount& account, const std::string& position_code,
                                std::int64_t now_ms) {
  for (auto it = account.positions.begin(); it != account.positions.end(); ++it) {
    if (!it->is_object()) continue;
    auto key = it->find("positionKey");
    if (key == it->end() || !key->is_object() ||
        id_text(member_or_null(*key, "positionCode")) != position_code) {
      continue;
    }
    Json position = *it;
    const double quantity = number_or(position, "quantity", 0.0);
    const std::string symbol = position_symbol(position).value_or("");
    const std::int64_t id = next_order_id_++;

    Json leg = Json::object();
    leg["instrument"] = symbol;
    leg["positionEffect"] = "CLOSING";
    leg["legRatio"] = 1;
    leg["quantity"] = quantity_value(-quantity);
    leg["filledQuantity"] = quantity_value(-quantity);
    leg["remainingQuantity"] = 0;

    Json fill = Json::object();
    fill["orderId"] = id;
    fill["orderCode"] = "SIM" + std::to_string(id);
    fill["version"] = 2;
    fill["actionCode"] = "FILL";
    fill["legCount"] = 1;
    fill["type"] = "MARKET";
    fill["status"] = "COMPLETED";
    fill["finalStatus"] = true;
    fill["legs"] = Json::array({leg});
    fill["orderChainId"] = id;
    fill["quantity"] = quantity_value(-quantity);
    fill["filledQuantity"] = quantity_value(-quantity);
    fill["remainingQuantity"] = 0;
    fill["timeInForce"] = "GTC";
    fill["instruments"] = Json{{symbol, Json{{"symbol", symbol}}}};
    fill["createdTime"] = now_ms;
    fill["lastFillTime"] = now_ms;
    account.history.push_back(fill);
    account.positions.erase(it);
    return position;
  }
  return std::nullopt;
}

}  // namespace dxsim
