#include "tui/stop_hotkeys.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "tui/hotkey_order.hpp"
#include "tui/tui_lists.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {
namespace {

double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

}  // namespace

Result<StopMove> stop_move(const Hotkey& hotkey, const Model& model, const Position& position) {
  const std::string_view name = hotkey_action_name(hotkey.kind);
  const std::string symbol = position_symbol(position);
  const std::string shown = terminal_safe(symbol);
  const double held = position.quantity.value_or(0.0);
  if (held == 0.0 || !std::isfinite(held))
    return Error::config(fmt::format("{}: {} has no open position", name, shown));
  const std::string closing_side = held > 0.0 ? "SELL" : "BUY";
  std::vector<const Order*> stops;
  for (const Order* order : pending_orders(model)) {
    if (order_symbol(*order) == symbol && order_side(*order) == closing_side &&
        order->order_type == "STOP") {
      stops.push_back(order);
    }
  }
  if (stops.empty()) {
    return Error::config(
        fmt::format("{}: no stop order of the {} position to move; place one first", name, shown));
  }
  if (stops.size() > 1) {
    std::string ids;
    for (const Order* order : stops)
      ids += (ids.empty() ? "" : ", ") + terminal_safe(order_identity(*order));
    return Error::config(
        fmt::format("{}: several stop orders of {} ({}); cancel all but one", name, shown, ids));
  }
  const Order& stop = *stops.front();
  double price = 0.0;
  int decimals = 0;
  if (hotkey.kind == Hotkey::Kind::StopLossBreakeven) {
    if (!position.cost_basis || !std::isfinite(*position.cost_basis)) {
      return Error::config(
          fmt::format("{}: the cost basis of {} is not known; nothing sent", name, shown));
    }
    price = *position.cost_basis;
    decimals = decimals_of(price);
  } else {
    if (!stop.stop_price) {
      return Error::config(fmt::format("{}: the stop price of order {} is not known; nothing sent",
                                       name, terminal_safe(order_identity(stop))));
    }
    // Towards the market: up for a long position's stop, down for a short's.
    price = *stop.stop_price + (held > 0.0 ? hotkey.price_offset : -hotkey.price_offset);
    decimals = std::max(decimals_of(*stop.stop_price), decimals_of(hotkey.price_offset));
  }
  // On the instrument's decimals when known, else on the quote's: a cost
  // basis of 178.4215 is no price a stock trades at.
  const Instrument* instrument = instrument_for(model.state, symbol);
  const auto quote = two_sided_quote(model.state, symbol);
  if (instrument && instrument->precision && *instrument->precision >= 0) {
    decimals = std::min(*instrument->precision, 10);
  } else if (quote) {
    decimals = std::max(decimals_of(*quote->bid), decimals_of(*quote->ask));
  }
  price = round_to(price, decimals);
  auto request = plan_modify(stop, {std::nullopt, price, std::nullopt});
  if (!request) return std::move(request).error();
  auto checked = check_against_market(*request, quote);
  if (!checked) return Error::config(fmt::format("{}: {}", name, checked.error().text()));
  return StopMove{stop, std::move(*checked)};
}

}  // namespace vexmoor::cli::tui
