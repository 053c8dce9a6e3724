/*
 * Turns the gateway's rows and reports into the program's own records, and its codes into the
 * words those records use. An order is built from its open order report, then given its stop
 * fields, and last updated from a status report when one is at hand; a list of reports is paired
 * up by order id on the way. Account metrics come from a table of summary tags, or from a P&L
 * update laid over an earlier summary. Nothing is kept between calls, so a result depends on the
 * arguments alone.
 */
#include "ibkr/types.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "ibkr/float_text.hpp"

namespace vexmoor::ibkr {

namespace {

// An absent tag gives an empty value instead of 0, so a missing figure can be told from a real
// zero.
std::optional<double> tag_value(const std::map<std::string, double>& values, const char* tag) {
  const auto it = values.find(tag);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

// A code outside these four passes through unchanged, so TRAIL stays TRAIL.
std::string order_type_name(const std::string& code) {
  if (code == "MKT") return "MARKET";
  if (code == "LMT") return "LIMIT";
  if (code == "STP") return "STOP";
  if (code == "STP LMT") return "STOP_LIMIT";
  return code;
}

// Every other code, the empty one included, reads as DAY.
std::string time_in_force_name(const std::string& code) {
  if (code == "GTC" || code == "IOC" || code == "GTD") return code;
  return "DAY";
}

// Absent, zero, negative, infinite and NaN prices all count as not set; the isfinite test is what
// keeps infinity out.
bool is_set(const std::optional<double>& price) {
  return price && std::isfinite(*price) && *price > 0.0;
}

// A stop's price is its auxPrice; a trailing stop's auxPrice is its
// distance (when no percentage is given) and its stop moves with the
// market. TWS writes 0 for prices an order does not use.
void apply_stop_fields(Order& order, const tws::OpenOrder& open_order) {
  const std::string& type = open_order.order_type;
  if (type == "STP" || type == "STP LMT") {
    if (is_set(open_order.aux_price)) order.stop_price = open_order.aux_price;
  } else if (type == "TRAIL" || type == "TRAIL LIMIT") {
    if (is_set(open_order.trail_stop_price)) order.stop_price = open_order.trail_stop_price;
    // The percentage wins over the distance: with trailing_percent 2 and aux_price 0.5 the order
    // gets a trailing percent of 2 and no trailing amount from here.
    if (is_set(open_order.trailing_percent)) {
      order.trailing_percent = open_order.trailing_percent;
    } else if (is_set(open_order.aux_price)) {
      order.trailing_amount = open_order.aux_price;
    }
  }
  // The parent and the OCA group are taken over for every order type, not just stops; a parent id
  // of 0 means there is no parent.
  if (open_order.parent_id != 0) order.parent_id = std::to_string(open_order.parent_id);
  if (!open_order.oca_group.empty()) order.oca_group = open_order.oca_group;
}

}  // namespace

Account account_from_ibkr(const std::string& identifier) {
  Account account;
  account.id = identifier;
  account.code = identifier;
  account.currency = "USD";
  // Paper trading accounts have ids that begin with DU, so DU123 is paper and U123 is not.
  account.paper = identifier.starts_with("DU");
  return account;
}

// Each tag is looked up by itself, so a partial summary gives partial metrics. The daily net P&L
// has no tag here; metrics_from_pnl fills it from the update.
AccountMetrics metrics_from_summary(const std::map<std::string, double>& values) {
  AccountMetrics metrics;
  metrics.available_funds = tag_value(values, "AvailableFunds");
  metrics.open_pl = tag_value(values, "UnrealizedPnL");
  metrics.equity = tag_value(values, "EquityWithLoanValue");
  metrics.initial_margin = tag_value(values, "InitMarginReq");
  metrics.maintenance_margin = tag_value(values, "MaintMarginReq");
  metrics.net_liquidation = tag_value(values, "NetLiquidation");
  metrics.cash_without_loan = tag_value(values, "TotalCashValue");
  metrics.stock_buying_power = tag_value(values, "BuyingPower");
  metrics.day_closed_pl = tag_value(values, "RealizedPnL");
  return metrics;
}

// The three P&L figures come from the update alone: with open_pl 50 in the summary and 70 in the
// update, the result is 70. Without a summary the funds and margin figures are not filled in.
AccountMetrics metrics_from_pnl(const tws::Pnl& update,
                                const std::optional<AccountMetrics>& summary) {
  AccountMetrics metrics;
  if (summary) {
    metrics.available_funds = summary->available_funds;
    metrics.equity = summary->equity;
    metrics.initial_margin = summary->initial_margin;
    metrics.maintenance_margin = summary->maintenance_margin;
    metrics.net_liquidation = summary->net_liquidation;
    metrics.cash_without_loan = summary->cash_without_loan;
    metrics.stock_buying_power = summary->stock_buying_power;
  }
  metrics.open_pl = update.unrealized;
  // Servers before version 135 send no realized figure; it counts as none made.
  metrics.day_closed_pl = update.realized.value_or(0.0);
  metrics.day_net_pl = update.daily;
  return metrics;
}

Position position_from_ibkr(const tws::Position& row) {
  const std::string instrument_id = std::to_string(row.contract.con_id);
  Position position;
  // Joining account and contract id keeps the same contract apart in two accounts: account DU1
  // with contract 42 gives DU1-42.
  position.uid = fmt::format("{}-{}", row.account, instrument_id);
  position.account_id = row.account;
  position.position_key = PositionKey{instrument_id, row.contract.symbol};
  position.quantity = row.position;
  // The quantity keeps its sign but the cost is built from its size: -100 at an average cost of
  // 12.5 gives quantity -100 and cost 1250.
  position.cost = std::fabs(row.position) * row.avg_cost;
  position.cost_basis = row.avg_cost;
  position.symbol = row.contract.symbol;
  return position;
}

// The status may be null; the order then keeps the state its open order report carries.
Order order_from_ibkr(const tws::OpenOrder& open_order, const tws::OrderStatus* status) {
  const std::string order_id = std::to_string(open_order.order_id);
  const std::string tif = time_in_force_name(open_order.tif);
  Order order;
  order.account = open_order.account;
  order.order_id = order_id;
  order.order_chain_id = order_id;
  order.instrument = open_order.contract.symbol;
  // Any action other than BUY becomes SELL.
  order.side = open_order.action == "BUY" ? "BUY" : "SELL";
  order.order_type = order_type_name(open_order.order_type);
  order.tif = tif;
  order.time_in_force = tif;
  order.status = normalize_order_status(open_order.status);
  order.quantity = open_order.total_quantity;
  order.limit_price = open_order.limit_price;
  // The reference the order went out with, so that it can be found again
  // whatever its id.
  if (!open_order.order_ref.empty()) order.client_order_id = open_order.order_ref;
  apply_stop_fields(order, open_order);
  // This has to come last, because the status report replaces the state set above from the open
  // order.
  if (status != nullptr) apply_order_status(order, *status);
  return order;
}

// Works in one forward pass, so arrival order decides: with status Submitted, the open order and
// then status Filled for id 7, the order is listed as WORKING. Two open order reports with the
// same id give two entries.
std::vector<Order> orders_from_reports(const OrderReports& reports) {
  // Counted first, so that the list and the status table are sized once.
  std::size_t open_orders = 0;
  std::size_t statuses = 0;
  for (const auto& batch : reports) {
    for (const auto& report : batch) {
      open_orders += std::holds_alternative<tws::OpenOrder>(report) ? 1 : 0;
      statuses += std::holds_alternative<tws::OrderStatus>(report) ? 1 : 0;
    }
  }
  std::vector<Order> orders;
  orders.reserve(open_orders);
  // The table points into the reports instead of copying them, which holds because they outlive it
  // and are not changed during the call.
  std::unordered_map<std::int32_t, const tws::OrderStatus*> latest;
  latest.reserve(statuses);
  for (const auto& batch : reports) {
    for (const auto& report : batch) {
      if (const auto* status = std::get_if<tws::OrderStatus>(&report)) {
        latest.insert_or_assign(status->order_id, status);
      } else if (const auto* open_order = std::get_if<tws::OpenOrder>(&report)) {
        const auto found = latest.find(open_order->order_id);
        orders.push_back(
            order_from_ibkr(*open_order, found != latest.end() ? found->second : nullptr));
      }
    }
  }
  return orders;
}

void apply_order_status(Order& order, const tws::OrderStatus& status) {
  order.status = normalize_order_status(status.status);
  // An average of 0 leaves the earlier one in place, so an order at 10.5 stays at 10.5, while the
  // filled and remaining quantities are always overwritten.
  if (status.avg_fill_price > 0.0) order.average_price = status.avg_fill_price;
  order.filled_quantity = status.filled;
  order.remaining_quantity = status.remaining;
}

// A status names neither account, symbol nor side, so these come from the execution; when that is
// null they stay as a new Order has them.
Order order_from_status(const tws::OrderStatus& status, const tws::Execution* execution) {
  const std::string order_id = std::to_string(status.order_id);
  Order order;
  order.order_id = order_id;
  order.order_chain_id = order_id;
  if (execution != nullptr) {
    order.account = execution->account;
    order.instrument = execution->contract.symbol;
    // Executions mark a buy as BOT, unlike the BUY of an open order's action.
    order.side = execution->side == "BOT" ? "BUY" : "SELL";
  }
  apply_order_status(order, status);
  return order;
}

// The comparisons are case-sensitive: "submitted" matches none of them and ends up as SUBMITTED,
// not WORKING.
std::string normalize_order_status(std::string_view status) {
  if (status == "ApiPending" || status == "PendingSubmit" || status == "PreSubmitted")
    return "PENDING";
  if (status == "Submitted") return "WORKING";
  if (status == "Filled") return "FILLED";
  if (status == "Cancelled" || status == "ApiCancelled") return "CANCELLED";
  if (status == "Inactive") return "REJECTED";
  // TWS's statuses are ASCII words ("PendingCancel" becomes PENDINGCANCEL,
  // which the order rules know); any other byte is kept as it came.
  std::string upper(status);
  for (char& c : upper) {
    // Shifting the letters by hand keeps the result independent of the locale and avoids passing
    // negative char values to toupper.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string security_type_name(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"STK", "Stock"},         {"OPT", "Option"},      {"FUT", "Future"}, {"IND", "Index"},
      {"FOP", "FuturesOption"}, {"CASH", "ForexPair"},  {"BAG", "Spread"}, {"WAR", "Warrant"},
      {"BOND", "Bond"},         {"CMDTY", "Commodity"}, {"NEWS", "News"},  {"FUND", "MutualFund"},
      {"CRYPTO", "Crypto"},     {"CFD", "CFD"},
  };
  for (const auto& [tws_code, name] : kNames) {
    if (code == tws_code) return std::string(name);
  }
  // An unknown code is kept visible instead of failing: XYZ gives Other("XYZ").
  return fmt::format("Other(\"{}\")", code);
}

SymbolSuggest symbol_suggest_from_ibkr(const tws::ContractDescription& entry) {
  SymbolSuggest suggest;
  suggest.id = std::to_string(entry.con_id);
  suggest.name = entry.symbol;
  if (!entry.description.empty()) suggest.description = entry.description;
  suggest.symbol_type = security_type_name(entry.sec_type);
  return suggest;
}

Instrument instrument_from_ibkr(const tws::ContractDetails& details) {
  const tws::Contract& contract = details.contract;
  Instrument instrument;
  instrument.id = std::to_string(contract.con_id);
  instrument.symbol = contract.symbol;
  // An absent description and an empty one are treated alike: both fall back to the long name.
  instrument.description = details.description && !details.description->empty()
                               ? *details.description
                               : details.long_name;
  instrument.instrument_type = security_type_name(contract.sec_type);
  instrument.currency = contract.currency;
  // A tick of 0 or less is no usable increment, so the field is then left alone.
  if (details.min_tick > 0.0) instrument.price_increment = details.min_tick;
  instrument.multiplier = parse_float(contract.multiplier);
  // Several entries become one text, A and B giving "A; B"; with an empty list the field is not
  // touched.
  if (!details.trading_hours.empty())
    instrument.trading_hours = fmt::format("{}", fmt::join(details.trading_hours, "; "));
  return instrument;
}

}  // namespace vexmoor::ibkr
