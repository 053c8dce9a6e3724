#include "reports.hpp"

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "report_format.hpp"
#include "vexmoor/orders.hpp"
#include "vexmoor/terminal_text.hpp"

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

std::string positions_report(const AppState& state) {
  if (state.positions.empty()) return "No open positions.\n";
  std::string out = fmt::format("{} {} {} {}\n", align_left("Symbol", 10), align_right("Qty", 8),
                                align_right("Cost", 12), align_right("Cost Basis", 12));
  out += std::string(46, '-') + "\n";
  for (const Position& position : state.positions) {
    out += fmt::format("{} {} {} {}\n", align_left(position_symbol(position), 10),
                       right_fixed(position.quantity.value_or(0.0), 8, 1),
                       right_fixed(position.cost.value_or(0.0), 12, 2),
                       right_fixed(position.cost_basis.value_or(0.0), 12, 2));
  }
  return out;
}

std::string orders_report(const AppState& state) {
  if (state.orders.empty()) return "No pending orders.\n";
  std::string out =
      fmt::format("{} {} {} {} {} {}\n", align_left("Symbol", 10), align_right("Side", 6),
                  align_right("Type", 8), align_right("Qty", 8), align_right("Price", 10),
                  align_right("Status", 10));
  out += std::string(58, '-') + "\n";
  for (const Order& order : state.orders) {
    // The first leg's figures when it has them, else the order's own: IBKR
    // orders have no legs at all, and a leg may come without a price.
    const OrderLeg* leg = first_leg(order);
    const std::optional<double> leg_quantity = leg != nullptr ? leg->quantity : std::nullopt;
    const std::optional<double> leg_price = leg != nullptr ? leg->price : std::nullopt;
    const double quantity = leg_quantity.value_or(order.quantity.value_or(0.0));
    const double price = trigger_price(order).value_or(leg_price.value_or(order.limit_price.value_or(0.0)));
    out += fmt::format("{} {} {} {} {} {}\n", align_left(text_or_missing(order.instrument), 10),
                       align_right(text_or_missing(order.side), 6),
                       align_right(text_or_missing(order.order_type), 8),
                       right_fixed(quantity, 8, 1), right_fixed(price, 10, 2),
                       align_right(text_or_missing(order.status), 10));
  }
  return out;
}

std::string accounts_report(const AppState& state) {
  std::string out = "=== Accounts ===\n";
  const std::optional<std::string> current_id = state.current_account_id();
  for (const Account& account : state.accounts) {
    out += fmt::format("  {} ({}) - {} {}{}\n", terminal_safe(account.id),
                       terminal_safe(text_or_missing(account.code)),
                       account.paper == true ? "Paper" : "Live",
                       account.trade_asset_types
                           ? terminal_safe(joined(*account.trade_asset_types, ", "))
                           : "",
                       current_id && *current_id == account.id ? " *" : "");
  }
  return out;
}

}  // namespace vexmoor::cli
