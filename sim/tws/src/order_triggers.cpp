// What the market does to working orders, and how a bracket's orders go
// together: a stop that the market reaches becomes a market order (a
// stop-limit a limit order), a trailing stop follows the market, a
// bracket's children work once their parent fills and cancel each other.
#include <cmath>
#include <vector>

#include "encoders.hpp"
#include "field_cursor.hpp"
#include "handlers.hpp"

namespace vexmoor::tws_sim {

namespace {

std::optional<double> number_of(const std::string& text) {
  const auto value = parse_double(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

bool is_buy(const OrderRecord& order) { return order.action == "BUY"; }

// Working on the market: not final, and not a bracket's child waiting for
// its parent to fill.
bool is_active(const OrderRecord& order) {
  return !is_final_status(order.status) &&
         !(order.parent_id != 0 && order.status == "PreSubmitted");
}

int decimals_of(const Gateway& g, const OrderRecord& order) {
  const MarketQuote* quote = g.market.find_symbol(order.symbol);
  const std::string& tick = quote != nullptr && !quote->min_tick.empty()
                                ? quote->min_tick
                                : g.scenario.market_data.min_tick;
  return tws_sim::decimals_of(tick);
}

// The stop a trailing order would have at this market: its distance from
// the bid (a sell) or the ask (a buy).
double trailing_stop_at(const OrderRecord& order, double market) {
  const auto percent = number_of(order.trailing_percent);
  const double distance =
      percent ? market * *percent / 100.0 : number_of(order.aux_price).value_or(0.0);
  return is_buy(order) ? market + distance : market - distance;
}

// What the market does to one active order: the price it fills at, if it
// fills. A trailing stop's stop may move; a stop-limit may trigger.
std::optional<std::string> reached(Gateway& g, OrderRecord& order, bool& changed) {
  const MarketQuote* quote = g.market.find_symbol(order.symbol);
  if (quote == nullptr) return std::nullopt;
  const std::optional<double> bid = g.market.bid_price(*quote);
  const std::optional<double> ask = g.market.ask_price(*quote);
  const std::optional<double> market = is_buy(order) ? ask : bid;
  if (!market) return std::nullopt;
  const std::string market_text = is_buy(order) ? g.market.ask(*quote) : g.market.bid(*quote);
  const auto crossed = [&](double stop) {
    return is_buy(order) ? *market >= stop : *market <= stop;
  };
  // A limit fills when the market comes to it, at the limit.
  const auto limit_fill = [&]() -> std::optional<std::string> {
    const auto limit = number_of(order.lmt_price);
    if (!limit) return std::nullopt;
    if (is_buy(order) ? *market <= *limit : *market >= *limit) return order.lmt_price;
    return std::nullopt;
  };
  if (order.order_type == "STP") {
    const auto stop = number_of(order.aux_price);
    if (stop && crossed(*stop)) return market_text;
    return std::nullopt;
  }
  if (order.order_type == "STP LMT") {
    if (!order.triggered) {
      const auto stop = number_of(order.aux_price);
      if (!stop || !crossed(*stop)) return std::nullopt;
      order.triggered = true;
      changed = true;
    }
    return limit_fill();
  }
  if (order.order_type == "TRAIL") {
    const double candidate = trailing_stop_at(order, *market);
    const auto stop = number_of(order.trail_stop_price);
    // The stop only ever moves towards the market.
    if (!stop || (is_buy(order) ? candidate < *stop : candidate > *stop)) {
      order.trail_stop_price = price_text(candidate, decimals_of(g, order));
      changed = true;
    }
    if (crossed(*number_of(order.trail_stop_price))) return market_text;
    return std::nullopt;
  }
  // A bracket's take-profit; other limit orders keep the scenario's outcome.
  if (order.order_type == "LMT" && order.parent_id != 0) return limit_fill();
  return std::nullopt;
}

bool linked(const OrderRecord& a, const OrderRecord& b) {
  if (a.order_id == b.order_id) return false;
  if (!a.oca_group.empty() && a.oca_group == b.oca_group) return true;
  return a.parent_id != 0 && a.parent_id == b.parent_id;
}

}  // namespace

void run_triggers(Gateway& g) {
  std::vector<std::int64_t> ids;
  for (const OrderRecord& order : g.book.open_orders()) {
    if (is_active(order)) ids.push_back(order.order_id);
  }
  for (const std::int64_t id : ids) {
    const OrderRecord* open = g.book.find(id);
    if (open == nullptr || !is_active(*open)) continue;  // gone with an order filled before it
    OrderRecord order = *open;
    bool changed = false;
    const auto price = reached(g, order, changed);
    if (changed) {
      g.book.update(order);
      send_order_to_client(g, order);
    }
    if (price) fill_at(g, id, *price);
  }
}

void after_fill(Gateway& g, const OrderRecord& filled) {
  std::vector<OrderRecord> changed;
  for (const OrderRecord& order : g.book.open_orders()) {
    if (order.parent_id == filled.order_id && order.status == "PreSubmitted") {
      OrderRecord working = order;
      working.status = "Submitted";
      changed.push_back(working);
    }
  }
  for (const OrderRecord& order : changed) {
    g.book.update(order);
    send_order_to_client(g, order);
  }
  if (filled.parent_id != 0 || !filled.oca_group.empty()) {
    std::vector<OrderRecord> others;
    for (const OrderRecord& order : g.book.open_orders()) {
      if (linked(order, filled)) others.push_back(order);
    }
    for (OrderRecord& order : others) cancel_open_order(g, std::move(order));
  }
  // A child that works now may already be past its price.
  if (!changed.empty()) run_triggers(g);
}

void cancel_linked(Gateway& g, const OrderRecord& gone) {
  std::vector<OrderRecord> children;
  for (const OrderRecord& order : g.book.open_orders()) {
    if (order.parent_id == gone.order_id) children.push_back(order);
  }
  for (OrderRecord& order : children) cancel_open_order(g, std::move(order));
  for (auto it = g.held.begin(); it != g.held.end();) {
    if (it->second.parent_id == gone.order_id) {
      it = g.held.erase(it);
    } else {
      ++it;
    }
  }
}

void cancel_open_order(Gateway& g, OrderRecord order) {
  order.status = "Cancelled";
  g.book.update(order);
  if (auto owner = g.connection_of_client(order.client_id)) {
    owner->send(order_status(owner->server_version(), order));
    owner->send(open_order(owner->server_version(), order));
  }
  cancel_linked(g, order);
}

void release_bracket(Connection& c, const OrderRecord& last) {
  Gateway& g = c.gateway();
  OrderRecord parent = g.held.at(last.parent_id);
  std::vector<OrderRecord> children;
  for (auto it = g.held.begin(); it != g.held.end();) {
    if (it->second.parent_id == parent.order_id) {
      children.push_back(it->second);
      it = g.held.erase(it);
    } else {
      ++it;
    }
  }
  g.held.erase(parent.order_id);
  children.push_back(last);
  const OrderOutcomes& outcomes = c.scenario().order_outcome;
  const OrderOutcome::Result parent_result =
      outcomes.for_order(parent.symbol, parent.order_type).result;
  // Silence or a rejection of the parent takes the bracket's orders with it.
  if (parent_result == OrderOutcome::Result::Silent ||
      parent_result == OrderOutcome::Result::Rejected) {
    for (const OrderRecord& child : children) g.book.note_id(child.order_id);
    answer_placed_order(c, parent, false);
    return;
  }
  // A child the scenario rejects takes the whole bracket with it: TWS works
  // the orders together or not at all.
  for (OrderRecord& child : children) {
    const OrderOutcome& outcome = outcomes.for_order(child.symbol, child.order_type);
    if (outcome.result != OrderOutcome::Result::Rejected) continue;
    child.status = "Inactive";
    g.book.update(child);
    c.send(error_message(c.server_version(), child.order_id, error_code::kOrderRejected,
                         "Order rejected - reason:" + outcome.reason));
    send_order(c, child);
    for (OrderRecord& other : children) {
      if (other.order_id == child.order_id) continue;
      other.status = "Cancelled";
      g.book.update(other);
      send_order(c, other);
    }
    parent.status = "Cancelled";
    g.book.update(parent);
    send_order(c, parent);
    return;
  }
  // The children wait for their parent to fill.
  for (OrderRecord& child : children) child.status = "PreSubmitted";
  answer_placed_order(c, parent, false);
  for (const OrderRecord& child : children) {
    g.book.update(child);
    send_order(c, child);
  }
  // The parent may have filled at once.
  if (const std::string* status = g.book.closed_status(parent.order_id);
      status && *status == "Filled") {
    after_fill(g, parent);
  }
}

void req_global_cancel(Connection& c) {
  Gateway& g = c.gateway();
  g.held.clear();
  std::vector<OrderRecord> open = g.book.open_orders();
  for (OrderRecord& order : open) {
    if (g.book.find(order.order_id) != nullptr) cancel_open_order(g, std::move(order));
  }
}

}  // namespace vexmoor::tws_sim
