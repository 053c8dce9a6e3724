#include "reports.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "report_format.hpp"
#include "vexmoor/orders.hpp"
#include "vexmoor/terminal_text.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor::cli {
namespace {

constexpr std::string_view missing_text = "?";

std::string_view text_or_missing(const std::optional<std::string>& value) {
  return value ? std::string_view(*value) : missing_text;
}

void metric_line(std::string& out, std::string_view label, const std::optional<double>& value) {
  if (value) out += fmt::format("{}{}\n", label, right_fixed(*value, 12, 2));
}

std::string_view position_symbol(const Position& position) {
  if (position.symbol) return *position.symbol;
  if (position.position_key && position.position_key->position_code) {
    return *position.position_key->position_code;
  }
  return missing_text;
}

const OrderLeg* first_leg(const Order& order) {
  if (!order.legs || order.legs->empty()) return nullptr;
  return &order.legs->front();
}

// A stop's stop price (a trailing stop's current one), missing when the
// broker gave none; "-" for an order without a stop.
std::string stop_text(const Order& order) {
  if (order.stop_price && std::isfinite(*order.stop_price))
    return fmt::format("{:.2f}", *order.stop_price);
  const std::string_view type =
      order.order_type ? std::string_view(*order.order_type) : std::string_view();
  const bool has_stop =
      type.starts_with("STOP") || type.starts_with("STP") || type.starts_with("TRAIL");
  return has_stop ? std::string(missing_text) : std::string("-");
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

std::string status_report(const AppState& state) {
  std::string out = "=== Account Status ===\n";
  if (const auto& account = state.current_account) {
    out += fmt::format("Account:  {} ({})\n", terminal_safe(account->id),
                       terminal_safe(text_or_missing(account->code)));
    out += fmt::format("Type:     {}\n", account->paper == true ? "Paper" : "Live");
    if (account->currency) out += fmt::format("Currency: {}\n", terminal_safe(*account->currency));
  }
  if (const auto& metrics = state.metrics) {
    out += "\n--- Metrics ---\n";
    metric_line(out, "Equity:          ", metrics->equity);
    metric_line(out, "Cash Balance:    ", metrics->cash_without_loan);
    metric_line(out, "Available Funds: ", metrics->available_funds);
    metric_line(out, "Open P&L:        ", metrics->open_pl);
    metric_line(out, "Initial Margin:  ", metrics->initial_margin);
  }
  out += "\n";
  out += fmt::format("Positions: {}\n", state.positions.size());
  out += fmt::format("Orders:    {}\n", state.orders.size());
  return out;
}

namespace {

std::string positions_table(const AppState& state, bool with_pl) {
  if (state.positions.empty()) return "No open positions.\n";
  std::string out = fmt::format("{} {} {} {}", align_left("Symbol", 10), align_right("Qty", 8),
                                align_right("Cost", 12), align_right("Cost Basis", 12));
  if (with_pl) out += fmt::format(" {}", align_right("Open P&L", 12));
  out += fmt::format("\n{}\n", std::string(with_pl ? 59 : 46, '-'));
  for (const Position& position : state.positions) {
    out += fmt::format("{} {} {} {}", align_left(position_symbol(position), 10),
                       right_fixed(position.quantity.value_or(0.0), 8, 1),
                       right_fixed(position.cost.value_or(0.0), 12, 2),
                       right_fixed(position.cost_basis.value_or(0.0), 12, 2));
    if (with_pl) {
      out += fmt::format(
          " {}", position.open_pl ? right_fixed(*position.open_pl, 12, 2) : align_right("-", 12));
    }
    out += "\n";
  }
  return out;
}

}  // namespace

std::string positions_report(const AppState& state) { return positions_table(state, false); }

std::string positions_report_with_pl(const AppState& state) {
  const bool any_pl =
      std::any_of(state.positions.begin(), state.positions.end(),
                  [](const Position& position) { return position.open_pl.has_value(); });
  return positions_table(state, any_pl);
}

std::string orders_report(const AppState& state) {
  return orders_report(state, OrdersLayout::Default);
}

std::string orders_report(const AppState& state, OrdersLayout layout) {
  if (state.orders.empty()) return "No pending orders.\n";
  const bool wide = layout == OrdersLayout::Wide;
  // One line of cells joined by blanks; --wide adds Id first, Filled after
  // Qty and Stop after Price.
  const auto line = [wide](std::string id, std::string symbol, std::string side, std::string type,
                           std::string quantity, std::string filled, std::string price,
                           std::string stop, std::string status) {
    std::vector<std::string> cells;
    if (wide) cells.push_back(std::move(id));
    for (std::string* cell : {&symbol, &side, &type, &quantity}) cells.push_back(std::move(*cell));
    if (wide) cells.push_back(std::move(filled));
    cells.push_back(std::move(price));
    if (wide) cells.push_back(std::move(stop));
    cells.push_back(std::move(status));
    return fmt::format("{}\n", fmt::join(cells, " "));
  };
  std::string out =
      line(align_left("Id", 10), align_left("Symbol", 10), align_right("Side", 6),
           align_right("Type", 8), align_right("Qty", 8), align_right("Filled", 8),
           align_right("Price", 10), align_right("Stop", 10), align_right("Status", 10));
  out += std::string(wide ? 89 : 58, '-') + "\n";
  for (const Order& order : state.orders) {
    // The first leg's figures when it has them, else the order's own: IBKR
    // orders have no legs at all, and a leg may come without a price.
    const OrderLeg* leg = first_leg(order);
    const auto figure = [leg](std::optional<double> OrderLeg::*of_leg,
                              const std::optional<double>& own) {
      if (leg != nullptr && leg->*of_leg) return *(leg->*of_leg);
      return own.value_or(0.0);
    };
    // The default layout shows a stop's stop price as its price; --wide has
    // a column of its own for it.
    const double limit = figure(&OrderLeg::price, order.limit_price);
    const double price = wide ? limit : trigger_price(order).value_or(limit);
    out += line(align_left(order_identity(order), 10),
                align_left(text_or_missing(order.instrument), 10),
                align_right(text_or_missing(order.side), 6),
                align_right(text_or_missing(order.order_type), 8),
                right_fixed(figure(&OrderLeg::quantity, order.quantity), 8, 1),
                right_fixed(figure(&OrderLeg::filled_quantity, order.filled_quantity), 8, 1),
                right_fixed(price, 10, 2), align_right(stop_text(order), 10),
                align_right(text_or_missing(order.status), 10));
  }
  return out;
}

std::string accounts_report(const AppState& state) {
  std::string out = "=== Accounts ===\n";
  const std::optional<std::string> current_id = state.current_account_id();
  for (const Account& account : state.accounts) {
    out += fmt::format(
        "  {} ({}) - {} {}{}\n", terminal_safe(account.id),
        terminal_safe(text_or_missing(account.code)), account.paper == true ? "Paper" : "Live",
        account.trade_asset_types ? terminal_safe(joined(*account.trade_asset_types, ", ")) : "",
        current_id && *current_id == account.id ? " *" : "");
  }
  return out;
}

}  // namespace vexmoor::cli
