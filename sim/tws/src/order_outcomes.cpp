// What becomes of a placed order, as the scenario's order outcome says:
// working, filled (with the execution, its commission and the position),
// rejected (error 201 and the order Inactive) or nothing at all. Stops and
// trailing stops work until the market reaches them (order_triggers.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "encoders.hpp"
#include "executions.hpp"
#include "field_cursor.hpp"
#include "handlers.hpp"

namespace vexmoor::tws_sim {

namespace {

// A price the scenario cannot give otherwise.
constexpr const char* kFallbackFillPrice = "100";
// TWS-like commission: half a cent a share, at least one dollar.
constexpr double kCommissionPerShare = 0.005;
constexpr double kMinimumCommission = 1.0;

double number_or(const std::string& text, double fallback) {
  const auto value = parse_double(text);
  return value && std::isfinite(*value) ? *value : fallback;
}

std::string money_text(double value) { return price_text(value, 2); }

PositionRow* find_position(Gateway& g, const std::string& account, const std::string& symbol) {
  for (PositionRow& row : g.positions) {
    if (row.account == account && row.symbol == symbol) return &row;
  }
  return nullptr;
}

// The price a fill gets: the scenario's, the limit, the quote on the side the
// order takes, the last price, the position's cost.
std::string fill_price(Gateway& g, const OrderRecord& order, const OrderOutcome& outcome) {
  if (!outcome.fill_price.empty()) return outcome.fill_price;
  if (order.order_type == "LMT" && number_or(order.lmt_price, 0) > 0) return order.lmt_price;
  if (const MarketQuote* quote = g.market.find_symbol(order.symbol)) {
    std::string side = order.action == "BUY" ? g.market.ask(*quote) : g.market.bid(*quote);
    if (number_or(side, 0) > 0) return side;
    std::string last = g.market.last(*quote);
    if (number_or(last, 0) > 0) return last;
  }
  if (const PositionRow* row = find_position(g, order.account, order.symbol)) {
    if (number_or(row->avg_cost, 0) > 0) return row->avg_cost;
  }
  return kFallbackFillPrice;
}

std::int64_t con_id_of(const Gateway& g, const OrderRecord& order) {
  if (order.con_id != 0) return order.con_id;
  for (const auto& d : g.scenario.contract_details) {
    if (d.symbol == order.symbol) return d.con_id;
  }
  if (const MarketQuote* quote = g.market.find_symbol(order.symbol)) return quote->con_id;
  return 0;
}

// Nets a fill into the account's position in the symbol: a new row, a larger
// one at the weighted cost, a smaller one at the same cost (the difference is
// realised), or one turned round at the fill price. A closed position stays
// with quantity 0, as TWS lists it for the rest of the day. Returns the P&L
// realised, or nothing when the fill only added to the position.
std::optional<double> apply_fill(Gateway& g, const OrderRecord& order, double signed_quantity,
                                 double price, PositionRow*& changed) {
  PositionRow* row = find_position(g, order.account, order.symbol);
  if (row == nullptr) {
    PositionRow fresh;
    fresh.account = order.account;
    fresh.con_id = con_id_of(g, order);
    fresh.symbol = order.symbol;
    fresh.sec_type = order.sec_type;
    fresh.currency = order.currency;
    fresh.local_symbol = order.local_symbol.empty() ? order.symbol : order.local_symbol;
    fresh.trading_class = order.trading_class;
    // Not = "0": GCC 12 -O3 reports a false -Wrestrict there.
    fresh.position = std::string(1, '0');
    fresh.avg_cost = std::string(1, '0');
    g.positions.push_back(std::move(fresh));
    row = &g.positions.back();
  }
  changed = row;
  const double held = number_or(row->position, 0);
  const double cost = number_or(row->avg_cost, 0);
  const double after = held + signed_quantity;
  std::optional<double> realized;
  double new_cost = cost;
  if (held == 0 || (held > 0) == (signed_quantity > 0)) {
    new_cost = (std::fabs(held) * cost + std::fabs(signed_quantity) * price) / std::fabs(after);
  } else {
    const double closed = std::min(std::fabs(held), std::fabs(signed_quantity));
    realized = (price - cost) * closed * (held > 0 ? 1 : -1);
    if (after == 0) {
      new_cost = 0;
    } else if ((after > 0) != (held > 0)) {
      new_cost = price;
    }
  }
  row->position = format_double(after);
  row->avg_cost = format_double(new_cost);
  return realized;
}

// The answer to a placed order: openOrder and orderStatus, or the status
// alone for an outcome that reports none.
void send_placed(Connection& c, const OrderRecord& order, const OrderOutcome& outcome) {
  if (outcome.open_order) {
    send_order(c, order);
  } else {
    c.send(order_status(c.server_version(), order));
  }
}

// As send_placed, to the connection of the client id that placed it.
void send_placed_to_client(Gateway& g, const OrderRecord& order, const OrderOutcome& outcome) {
  if (auto owner = g.connection_of_client(order.client_id)) send_placed(*owner, order, outcome);
}

void fill(Gateway& g, std::int64_t order_id, const OrderOutcome& outcome) {
  const OrderRecord* open = g.book.find(order_id);
  if (open == nullptr) return;  // cancelled before the fill came
  fill_at(g, order_id, fill_price(g, *open, outcome), outcome.open_order);
}

void reject(Gateway& g, OrderRecord order, const OrderOutcome& outcome) {
  order.status = "Inactive";
  g.book.update(order);  // an Inactive order is final: its id cannot be used again
  if (auto owner = g.connection_of_client(order.client_id)) {
    const int sv = owner->server_version();
    owner->send(error_message(sv, order.order_id, error_code::kOrderRejected,
                              "Order rejected - reason:" + outcome.reason));
    if (outcome.open_order) owner->send(open_order(sv, order));
    owner->send(order_status(sv, order));
  }
  cancel_linked(g, order);
}

// Stops and trailing stops wait for the market to reach them, whatever the
// outcome says of a fill; so do a bracket's children.
bool waits_for_the_market(const OrderRecord& order) {
  return order.order_type == "STP" || order.order_type == "STP LMT" || order.order_type == "TRAIL";
}

}  // namespace

void fill_at(Gateway& g, std::int64_t order_id, const std::string& price_text_value,
             bool with_open_order) {
  const OrderRecord* open = g.book.find(order_id);
  if (open == nullptr) return;
  OrderRecord order = *open;
  const double price = number_or(price_text_value, 0);
  const double quantity = number_or(order.total_quantity, 0);
  order.status = "Filled";
  order.filled = order.total_quantity;
  order.remaining.assign(1, '0');  // not = "0", on which GCC 12 warns falsely (-Wrestrict)
  order.avg_fill_price = price_text_value;
  order.last_fill_price = price_text_value;
  g.book.update(order);

  PositionRow* row = nullptr;
  const auto realized =
      apply_fill(g, order, order.action == "BUY" ? quantity : -quantity, price, row);
  if (realized) g.realized[order.account] += *realized;
  const double commission = std::max(kMinimumCommission, kCommissionPerShare * quantity);

  ExecutionRecord e;
  char exec_id[48];
  std::snprintf(exec_id, sizeof exec_id, "0000e0d5.%08llx.01.01",
                static_cast<unsigned long long>(order_id));
  e.exec_id = exec_id;
  e.order_id = order.order_id;
  e.client_id = order.client_id;
  e.perm_id = order.perm_id;
  e.con_id = row->con_id;
  e.symbol = order.symbol;
  e.sec_type = order.sec_type;
  e.contract_exchange = order.exchange;
  e.currency = order.currency;
  e.local_symbol = row->local_symbol;
  e.trading_class = order.trading_class;
  e.time = execution_time_text(std::time(nullptr));
  e.account = order.account;
  e.venue = order.exchange == "SMART" ? "ISLAND" : order.exchange;
  e.side = order.action == "BUY" ? "BOT" : "SLD";
  e.shares = order.total_quantity;
  e.price = price_text_value;
  e.cum_qty = order.total_quantity;
  e.avg_price = price_text_value;
  e.order_ref = order.order_ref;
  e.commission = money_text(commission);
  e.realized_pnl = realized ? money_text(*realized - commission) : std::string(kUnsetDouble);
  g.executions.push_back(e);

  if (auto owner = g.connection_of_client(order.client_id)) {
    const int sv = owner->server_version();
    owner->send(exec_details(sv, -1, e));
    owner->send(commission_report(e));
    owner->send(order_status(sv, order));
    if (with_open_order) owner->send(open_order(sv, order));
  }
  // Connections that keep a positions subscription hear of the change.
  const PositionRow changed = *row;
  for (const auto& [number, weak] : g.connections) {
    if (auto connection = weak.lock(); connection && connection->session.positions_subscribed) {
      connection->send(position(changed));
    }
  }
  after_fill(g, order);
}

void send_order_to_client(Gateway& g, const OrderRecord& order) {
  if (auto owner = g.connection_of_client(order.client_id)) send_order(*owner, order);
}

void send_order(Connection& c, const OrderRecord& order) {
  c.send(open_order(c.server_version(), order));
  c.send(order_status(c.server_version(), order));
}

void answer_placed_order(Connection& c, const OrderRecord& order, bool modification) {
  Gateway& g = c.gateway();
  static const OrderOutcome kAtOnce;
  const OrderOutcome& outcome =
      modification ? kAtOnce : c.scenario().order_outcome.for_order(order.symbol, order.order_type);
  const auto delay = outcome.delay;
  if (modification && c.scenario().modify_refusal) {
    // Refused: the order stays as the book has it, and says so again.
    c.send(error_message(c.server_version(), order.order_id, error_code::kOrderRejected,
                         "Order rejected - reason:" + *c.scenario().modify_refusal));
    if (const OrderRecord* kept = g.book.find(order.order_id)) send_order(c, *kept);
    return;
  }
  if (modification ||
      (waits_for_the_market(order) && outcome.result == OrderOutcome::Result::Filled)) {
    g.book.update(order);
    send_order(c, order);
    run_triggers(g);  // a stop moved past the market goes at once
    return;
  }
  switch (outcome.result) {
    case OrderOutcome::Result::Working:
      if (delay.count() == 0) {
        g.book.update(order);
        send_placed(c, order, outcome);
        if (waits_for_the_market(order)) run_triggers(g);
        return;
      }
      g.book.note_id(order.order_id);
      run_after(c.executor(), delay, [&g, order, &outcome] {
        g.book.update(order);
        send_placed_to_client(g, order, outcome);
      });
      return;
    case OrderOutcome::Result::Filled:
      g.book.update(order);
      send_placed(c, order, outcome);
      run_after(c.executor(), delay, [&g, id = order.order_id, &outcome] { fill(g, id, outcome); });
      return;
    case OrderOutcome::Result::Rejected:
      g.book.note_id(order.order_id);
      run_after(c.executor(), delay, [&g, order, &outcome] { reject(g, order, outcome); });
      return;
    case OrderOutcome::Result::Silent:
      g.book.note_id(order.order_id);
      return;
  }
}

}  // namespace vexmoor::tws_sim
