#include "book.hpp"

#include "envelope.hpp"

#include <algorithm>
#include <cmath>

namespace dxsim {
namespace {

// The moment an order last changed, as the history request filters by it.
std::optional<std::int64_t> order_time(const Json& order) {
  if (!order.is_object()) return std::nullopt;
  for (const char* key : {"lastFillTime", "modifiedTime", "createdTime"}) {
    if (auto t = integer_member(order, key)) return t;
  }
  return std::nullopt;
}

std::int64_t next_version(const Json& order) {
  const auto version = integer_member(order, "version");
  return version ? *version + 1 : 2;
}

}  // namespace

Json quantity_value(double q) {
  if (std::isfinite(q) && std::fabs(q) < 9e15 && q == std::floor(q)) {
    return static_cast<std::int64_t>(q);
  }
  return q;
}

Book::Book(std::vector<SimAccount> accounts, Json instruments, std::int64_t next_order_id,
           WireShapes shapes)
    : accounts_(std::move(accounts)),
      instruments_(std::move(instruments)),
      shapes_(shapes),
      next_order_id_(next_order_id) {
  for (std::size_t i = 0; i < instruments_.size(); ++i) {
    const Json& item = instruments_[i];
    if (!item.is_object()) continue;
    auto symbol = item.find("symbol");
    if (symbol != item.end() && symbol->is_string())
      by_symbol_.emplace(symbol->get<std::string>(), i);
    const std::string id = id_text(member_or_null(item, "id"));
    if (!id.empty()) by_instrument_id_.emplace(id, i);
  }
  const std::size_t batch = shapes_.instrument_batch_size > 0
                                ? static_cast<std::size_t>(shapes_.instrument_batch_size)
                                : std::max<std::size_t>(instruments_.size(), 1);
  if (!instruments_.is_array() || instruments_.size() <= batch) {
    instruments_messages_.push_back(envelope("INSTRUMENTS", nullptr, instruments_));
  } else {
    for (std::size_t first = 0; first < instruments_.size(); first += batch) {
      Json part = Json::array();
      for (std::size_t i = first; i < std::min(first + batch, instruments_.size()); ++i)
        part.push_back(instruments_[i]);
      instruments_messages_.push_back(envelope("INSTRUMENTS", nullptr, part));
    }
  }
  order_texts_.resize(accounts_.size());
}

std::vector<std::string>& Book::order_texts(const SimAccount& account) {
  auto& texts = order_texts_[static_cast<std::size_t>(&account - accounts_.data())];
  if (!texts) {
    texts.emplace();
    texts->reserve(account.orders.size());
    for (const auto& order : account.orders) texts->push_back(dump_compact(order));
  }
  return *texts;
}

SimAccount* Book::find(const std::string& account_id) {
  for (auto& account : accounts_) {
    if (account.id == account_id) return &account;
  }
  return nullptr;
}

const Json* Book::instrument(const std::string& symbol) const {
  const auto it = by_symbol_.find(symbol);
  return it == by_symbol_.end() ? nullptr : &instruments_[it->second];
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

std::string Book::orders_message(const SimAccount& account, const Json& also) {
  const auto& texts = order_texts(account);
  std::size_t size = 2;
  for (const auto& text : texts) size += text.size() + 1;
  std::string body;
  body.reserve(size);
  body += '[';
  for (const auto& text : texts) {
    if (body.size() > 1) body += ',';
    body += text;
  }
  for (const auto& order : also) {
    if (body.size() > 1) body += ',';
    body += dump_compact(order);
  }
  body += ']';
  return envelope_text("ORDERS", account.wire["id"], body);
}

std::string Book::history_message(const SimAccount& account, std::int64_t from_ms,
                                  std::int64_t to_ms, std::int64_t now_ms) const {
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

namespace {

// The leg of a new order in the simulator's own shape: the symbol as the
// leg's instrument.
Json sim_leg(const OrderTicket& ticket) {
  Json leg = Json::object();
  leg["instrument"] = ticket.symbol;
  leg["positionEffect"] = ticket.position_effect;
  if (ticket.limit_price) leg["price"] = *ticket.limit_price;
  leg["legRatio"] = 1;
  leg["quantity"] = quantity_value(ticket.quantity);
  leg["filledQuantity"] = 0;
  leg["remainingQuantity"] = quantity_value(ticket.quantity);
  return leg;
}

// As real platforms write it: the instrument by its id (a symbol only for an
// instrument without one), "NaN" for the prices it does not have yet.
Json real_leg(const OrderTicket& ticket) {
  Json leg = Json::object();
  leg["instrumentId"] = ticket.instrument_id ? Json(*ticket.instrument_id) : Json();
  leg["symbol"] = ticket.instrument_id ? Json() : Json(ticket.symbol);
  leg["positionCode"] = ticket.position_code ? Json(*ticket.position_code) : Json();
  leg["positionEffect"] = ticket.position_effect;
  leg["ratioQuantity"] = 1;
  leg["price"] = ticket.limit_price ? Json(*ticket.limit_price) : Json("NaN");
  leg["quantity"] = quantity_value(ticket.quantity);
  leg["filledQuantity"] = 0;
  leg["remainingQuantity"] = quantity_value(ticket.quantity);
  leg["averagePrice"] = "NaN";
  return leg;
}

}  // namespace

Json Book::make_order(const OrderTicket& given, std::int64_t now_ms) {
  const std::int64_t id = next_order_id_++;
  const bool real = shapes_.real;
  OrderTicket ticket = given;
  // A real platform knows the id of every instrument it trades.
  if (real && !ticket.instrument_id) {
    if (const Json* known = instrument(ticket.symbol)) {
      ticket.instrument_id = parse_integer(id_text(member_or_null(*known, "id")));
    }
  }

  // Like the platform, no "side", "tif", "instrument" or ISO times: clients
  // derive them from the signed quantity, "timeInForce", the instrument
  // ("instruments", or in real shapes the leg's instrument id) and the epoch
  // times.
  Json order = Json::object();
  order["orderId"] = id;
  order["orderCode"] = "SIM" + std::to_string(id);
  order["version"] = 1;
  order["clientOrderId"] = ticket.request_id;
  order["actionCode"] = "NEW";
  order["legCount"] = 1;
  order["type"] = ticket.order_type;
  order["status"] = "WORKING";
  if (real) order["statusDescription"] = nullptr;
  order["finalStatus"] = false;
  order["legs"] = Json::array({real ? real_leg(ticket) : sim_leg(ticket)});
  order["orderChainId"] = id;
  order["quantity"] = quantity_value(ticket.quantity);
  if (ticket.limit_price) {
    order["limitPrice"] = *ticket.limit_price;
  } else if (real) {
    order["limitPrice"] = "NaN";
  }
  if (real) order["averagePrice"] = "NaN";
  if (ticket.stop_price) order["stopPrice"] = *ticket.stop_price;
  order["filledQuantity"] = 0;
  order["remainingQuantity"] = quantity_value(ticket.quantity);
  order["timeInForce"] = ticket.time_in_force;
  if (!real) {
    Json instrument_ref = Json::object();
    if (ticket.instrument_id) instrument_ref["id"] = *ticket.instrument_id;
    instrument_ref["symbol"] = ticket.symbol;
    order["instruments"] = Json{{ticket.symbol, instrument_ref}};
  }
  order["createdTime"] = now_ms;
  order["modifiedTime"] = now_ms;
  return order;
}

void Book::add_working(SimAccount& account, const Json& order) {
  order_texts(account).push_back(dump_compact(order));
  account.orders.push_back(order);
}

std::optional<Json> Book::take_working(SimAccount& account, const std::string& order_chain_id) {
  for (auto it = account.orders.begin(); it != account.orders.end(); ++it) {
    if (!it->is_object() || id_text(member_or_null(*it, "orderChainId")) != order_chain_id)
      continue;
    auto& texts = order_texts(account);
    texts.erase(texts.begin() + (it - account.orders.begin()));
    Json order = std::move(*it);
    account.orders.erase(it);
    return order;
  }
  return std::nullopt;
}

Json Book::complete(SimAccount& account, Json order, double price, std::int64_t now_ms,
                    const std::string* position_code) {
  const double quantity = number_or(order, "quantity", 0.0);
  if (!apply_fill(account, order, quantity, price, position_code, now_ms)) {
    return reject(account, std::move(order), "No open position to close", 1, now_ms);
  }
  order["status"] = "COMPLETED";
  order["finalStatus"] = true;
  order["actionCode"] = "FILL";
  order["version"] = next_version(order);
  order["filledQuantity"] = quantity_value(quantity);
  order["remainingQuantity"] = 0;
  order["averagePrice"] = price;
  if (order.contains("legs") && order["legs"].is_array() && !order["legs"].empty() &&
      order["legs"][0].is_object()) {
    Json& leg = order["legs"][0];
    leg["filledQuantity"] = quantity_value(quantity);
    leg["remainingQuantity"] = 0;
    leg["averagePrice"] = price;
  }
  order["modifiedTime"] = now_ms;
  order["lastFillTime"] = now_ms;
  Json execution = Json::object();
  execution["actionCode"] = "FILL";
  execution["status"] = "COMPLETED";
  execution["finalStatus"] = true;
  execution["filledQuantity"] = quantity_value(quantity);
  execution["lastQuantity"] = quantity_value(quantity);
  execution["remainingQuantity"] = 0;
  execution["lastPrice"] = price;
  execution["averagePrice"] = price;
  order["executions"] = Json::array({execution});
  account.history.push_back(order);
  return order;
}

Json Book::reject(SimAccount& account, Json order, const std::string& reason, std::int64_t code,
                  std::int64_t now_ms) {
  const double quantity = number_or(order, "quantity", 0.0);
  order["status"] = "REJECTED";
  order["finalStatus"] = true;
  order["actionCode"] = "REJECT";
  order["version"] = next_version(order);
  order["modifiedTime"] = now_ms;
  // As the platform's order model reports it: the reason and its code on the
  // execution that rejected the order.
  Json execution = Json::object();
  execution["actionCode"] = "REJECT";
  execution["status"] = "REJECTED";
  execution["finalStatus"] = true;
  execution["filledQuantity"] = 0;
  execution["lastQuantity"] = 0;
  execution["remainingQuantity"] = quantity_value(quantity);
  execution["rejectReason"] = reason;
  execution["rejectCode"] = code;
  order["executions"] = Json::array({execution});
  if (shapes_.real) order["statusDescription"] = reason;
  account.history.push_back(order);
  return order;
}

std::string Book::trade_log_message(const SimAccount& account, const Json& order) const {
  Json parameters = Json::object();
  parameters["orderId"] = member_or_null(order, "orderId");
  parameters["orderChainId"] = member_or_null(order, "orderChainId");
  parameters["orderStatus"] = member_or_null(order, "status");
  parameters["symbol"] = order_symbol(order);
  parameters["quantity"] = member_or_null(order, "quantity");
  parameters["price"] = member_or_null(order, "averagePrice");
  if (member_or_null(order, "status") == "REJECTED") {
    parameters["rejectReason"] = Json{{"key", member_or_null(order, "statusDescription")}};
  }
  Json entry = Json::object();
  entry["messageCategory"] = "TRADE_LOG";
  entry["messageType"] = "ORDER";
  entry["timestamp"] = member_or_null(order, "modifiedTime");
  entry["parametersTO"] = parameters;
  return envelope("MESSAGE", account.wire["id"], Json::array({entry}));
}

std::optional<Json> Book::cancel(SimAccount& account, const std::string& order_chain_id,
                                 std::int64_t now_ms) {
  auto order = take_working(account, order_chain_id);
  if (!order) return std::nullopt;
  (*order)["status"] = "CANCELED";
  (*order)["finalStatus"] = true;
  (*order)["actionCode"] = "CANCEL";
  (*order)["version"] = next_version(*order);
  (*order)["modifiedTime"] = now_ms;
  account.history.push_back(*order);
  return order;
}

const Json* Book::position(const SimAccount& account, const std::string& position_code) const {
  for (const auto& p : account.positions) {
    if (!p.is_object()) continue;
    auto key = p.find("positionKey");
    if (key != p.end() && key->is_object() &&
        id_text(member_or_null(*key, "positionCode")) == position_code) {
      return &p;
    }
  }
  return nullptr;
}

std::optional<Json> Book::closing_order(const SimAccount& account, const std::string& position_code,
                                        const std::string& request_id, std::int64_t now_ms) {
  const Json* p = position(account, position_code);
  if (p == nullptr) return std::nullopt;
  const double quantity = number_or(*p, "quantity", 0.0);
  OrderTicket ticket;
  ticket.account_id = account.id;
  ticket.symbol = position_symbol(*p).value_or("");
  ticket.instrument_id =
      parse_integer(id_text(member_or_null(p->at("positionKey"), "instrumentId")));
  ticket.position_effect = "CLOSING";
  ticket.side = quantity > 0 ? "SELL" : "BUY";
  ticket.order_type = "MARKET";
  ticket.quantity = -quantity;
  ticket.time_in_force = "GTC";
  ticket.request_id = request_id;
  ticket.position_code = position_code;
  return make_order(ticket, now_ms);
}

}  // namespace dxsim
