#include "tui/hotkey_order.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "tui/tui_lists.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {
namespace {

constexpr int kMaxDecimals = 10;

double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// Onto the increment's grid, away from the market: a buy never pays more,
// a sell never takes less, than the hotkey asked for.
double onto_increment(double price, double increment, bool buy) {
  const double steps = price / increment;
  // Float noise (1.0999999 steps) must not cost a whole step.
  const double nearest = std::round(steps);
  const double whole =
      std::fabs(steps - nearest) < 1e-9 ? nearest : (buy ? std::floor(steps) : std::ceil(steps));
  return whole * increment;
}

}  // namespace

int decimals_of(double price) {
  if (!std::isfinite(price)) return 0;
  for (int decimals = 0; decimals < kMaxDecimals; ++decimals) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = price * scale;
    if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::fabs(scaled)) return decimals;
  }
  return kMaxDecimals;
}

Result<OrderRequest> hotkey_order(const Hotkey& hotkey, const std::string& symbol,
                                  const AppState& state) {
  const bool buy = hotkey.kind == Hotkey::Kind::LimitBuy;
  if (!buy && hotkey.kind != Hotkey::Kind::LimitSell) {
    return Error::config(fmt::format("{} sends no limit order", hotkey_action_name(hotkey.kind)));
  }
  const std::string_view side_name = buy ? "bid" : "ask";
  const std::string shown = terminal_safe(symbol);
  const auto quote = state.quotes.find(symbol);
  const std::optional<double> base =
      quote == state.quotes.end() ? std::nullopt : (buy ? quote->second.bid : quote->second.ask);
  if (!base || !std::isfinite(*base)) {
    return Error::config(fmt::format("No {} known for {}: {} is priced from it; nothing sent",
                                     side_name, shown, hotkey_action_name(hotkey.kind)));
  }
  double price = buy ? *base - hotkey.price_offset : *base + hotkey.price_offset;

  const Instrument* instrument = instrument_for(state, symbol);
  int decimals = std::max(decimals_of(*base), decimals_of(hotkey.price_offset));
  if (instrument && instrument->precision && *instrument->precision >= 0) {
    decimals = std::min(*instrument->precision, kMaxDecimals);
  }
  price = round_to(price, decimals);
  if (instrument && instrument->price_increment && std::isfinite(*instrument->price_increment) &&
      *instrument->price_increment > 0.0) {
    price = round_to(onto_increment(price, *instrument->price_increment, buy), kMaxDecimals);
  }
  if (!std::isfinite(price) || price <= 0.0) {
    return Error::config(
        fmt::format("{} of {} at the {} {} {} {} comes to {}: no price to send; nothing sent",
                    hotkey_action_name(hotkey.kind), shown, side_name, *base,
                    buy ? "minus" : "plus", hotkey.price_offset, price));
  }

  OrderRequest request;
  request.symbol = symbol;
  request.side = buy ? OrderSide::Buy : OrderSide::Sell;
  request.quantity = hotkey.quantity;
  request.type = OrderType::Limit;
  request.limit_price = price;
  request.time_in_force = TimeInForce::Day;
  return request;
}

}  // namespace vexmoor::cli::tui
