#include "tws/market_data.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace tws {

namespace tick {

bool is_delayed(std::int32_t tick_type) {
  return (tick_type >= kDelayedBid && tick_type <= kDelayedOpen) ||
         tick_type == kDelayedLastTimestamp || tick_type == kDelayedHalted;
}

}  // namespace tick

namespace {

// The gateway's "no value here now": -1, or the largest double it uses for
// unset values; a bid or ask of 0 with size 0 means the same.
bool no_quote(const TickPrice& t, bool bid_or_ask) {
  if (t.price == -1.0 || !std::isfinite(t.price) || t.price == std::numeric_limits<double>::max())
    return true;
  return bid_or_ask && t.price == 0.0 && t.size == 0.0;
}

bool assign(std::optional<double>& slot, std::optional<double> value) {
  if (slot == value) return false;
  slot = value;
  return true;
}

// Seconds since 1970 as decimal text; 0 and anything else are no time.
std::optional<std::int64_t> epoch_millis(const std::string& text) {
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || seconds <= 0 ||
      seconds > std::numeric_limits<std::int64_t>::max() / 1000)
    return std::nullopt;
  return seconds * 1000;
}

}  // namespace

bool TopOfBook::apply(const MarketDataItem& item) {
  bool changed = false;
  if (const auto* report = std::get_if<MarketDataTypeReport>(&item)) {
    const bool was = delayed;
    delayed = is_delayed(report->type);
    return was != delayed;
  }
  std::int32_t tick_type = -1;
  if (const auto* price = std::get_if<TickPrice>(&item)) {
    tick_type = price->tick_type;
    switch (tick_type) {
      case tick::kBid:
      case tick::kDelayedBid:
        changed = assign(bid, no_quote(*price, true) ? std::nullopt : std::optional(price->price));
        break;
      case tick::kAsk:
      case tick::kDelayedAsk:
        changed = assign(ask, no_quote(*price, true) ? std::nullopt : std::optional(price->price));
        break;
      case tick::kLast:
      case tick::kDelayedLast:
        if (!no_quote(*price, false)) changed = assign(last, price->price);
        break;
      case tick::kClose:
      case tick::kDelayedClose:
        if (!no_quote(*price, false)) changed = assign(close, price->price);
        break;
      default:
        return false;
    }
  } else if (const auto* text = std::get_if<TickString>(&item)) {
    tick_type = text->tick_type;
    if (tick_type != tick::kLastTimestamp && tick_type != tick::kDelayedLastTimestamp) return false;
    const auto millis = epoch_millis(text->value);
    if (!millis || last_trade_time_ms == millis) return false;
    last_trade_time_ms = millis;
    changed = true;
  } else {
    return false;
  }
  if (tick::is_delayed(tick_type) && !delayed) {
    delayed = true;
    changed = true;
  }
  return changed;
}

}  // namespace tws
