// What an order request must be before it goes out: its own figures, and
// where its stop and its protection sit against the market.
#include <cmath>

#include <fmt/format.h>

#include "trading/steps.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor {
namespace {

// The finite test is there for infinity, which is above zero; NaN fails both tests.
bool is_positive_number(double value) { return std::isfinite(value) && value > 0.0; }

bool is_buy(const OrderRequest& request) { return request.side == OrderSide::Buy; }

std::string side_word(const OrderRequest& request) { return is_buy(request) ? "buy" : "sell"; }

// An absent price passes. Whether the order needs one is decided in check_type.
std::optional<std::string> check_price(const std::optional<double>& price, std::string_view what,
                                       std::string_view example) {
  if (price && !is_positive_number(*price)) {
    return fmt::format("Invalid {} {}: give a number above zero, e.g. {}", what, *price, example);
  }
  return std::nullopt;
}

// Both prices must be set, which check_type makes sure of before the call. With a buy stop at
// 190.50, a limit of 190.75 or 190.50 passes and 190.25 is refused; for a sell the comparison
// turns round.
std::optional<std::string> check_stop_limit(const OrderRequest& request) {
  const double stop = *request.stop_price;
  const double limit = *request.limit_price;
  if (is_buy(request) && limit < stop) {
    return fmt::format(
        "A buy stop-limit's limit {} is below its stop {}: give a limit at or above the stop",
        limit, stop);
  }
  if (!is_buy(request) && limit > stop) {
    return fmt::format(
        "A sell stop-limit's limit {} is above its stop {}: give a limit at or below the stop",
        limit, stop);
  }
  return std::nullopt;
}

// Accepts exactly one distance, an amount or a percentage, and no fixed price beside it.
std::optional<std::string> check_trailing(const OrderRequest& request) {
  if (request.limit_price || request.stop_price) {
    return std::string(
        "A trailing stop takes no --stop or --limit: its stop follows the market by the distance");
  }
  if (request.trailing_amount && request.trailing_percent) {
    return std::string("Give --trail or --trail-percent, not both");
  }
  if (request.trailing_amount) {
    if (!is_positive_number(*request.trailing_amount)) {
      return fmt::format(
          "Invalid trailing amount {}: give a price distance above zero, e.g. --trail 0.50",
          *request.trailing_amount);
    }
    return std::nullopt;
  }
  if (request.trailing_percent) {
    const double percent = *request.trailing_percent;
    // At 100 percent or more, the stop of a sell would sit at zero or below.
    if (!is_positive_number(percent) || percent >= 100.0) {
      return fmt::format(
          "Invalid trailing percentage {}: give a number above zero and below 100, e.g. "
          "--trail-percent 1.5",
          percent);
    }
    return std::nullopt;
  }
  // Reached when neither distance was given.
  return std::string("A trailing stop needs its distance: --trail AMOUNT or --trail-percent P");
}

// Tests which prices each type must have and must not have. A price that does not belong is
// refused, not dropped, so the caller learns that the order is not what was meant.
std::optional<std::string> check_type(const OrderRequest& request) {
  switch (request.type) {
    case OrderType::Market:
      if (request.limit_price) {
        return std::string(
            "A MARKET order takes no price: leave the price out, or send a LIMIT order");
      }
      if (request.stop_price)
        return std::string("A MARKET order takes no stop price: send a STOP order");
      break;
    case OrderType::Limit:
      // Presence is tested before the value, because check_price lets a missing price pass.
      if (!request.limit_price)
        return std::string("A LIMIT order needs a limit price, e.g. --limit 150.25");
      if (auto bad = check_price(request.limit_price, "limit price", "150.25")) return bad;
      if (request.stop_price)
        return std::string("A LIMIT order takes no stop price: send a STOP_LIMIT order");
      break;
    case OrderType::Stop:
      if (!request.stop_price)
        return std::string("A STOP order needs a stop price, e.g. --stop 190.50");
      if (auto bad = check_price(request.stop_price, "stop price", "190.50")) return bad;
      if (request.limit_price)
        return std::string("A STOP order takes no limit price: send a STOP_LIMIT order");
      break;
    case OrderType::StopLimit:
      if (!request.stop_price)
        return std::string("A STOP_LIMIT order needs a stop price, e.g. --stop 190.50");
      if (!request.limit_price)
        return std::string("A STOP_LIMIT order needs a limit price, e.g. --limit 190.75");
      if (auto bad = check_price(request.stop_price, "stop price", "190.50")) return bad;
      if (auto bad = check_price(request.limit_price, "limit price", "190.75")) return bad;
      // Both prices are present and above zero by now, as check_stop_limit requires.
      return check_stop_limit(request);
    case OrderType::TrailingStop:
      return check_trailing(request);
  }
  // A distance on a market, limit or stop order is refused rather than ignored.
  if (request.trailing_amount || request.trailing_percent) {
    return fmt::format("A {} order takes no trailing distance: send a trailing stop",
                       order_type_name(request.type));
  }
  return std::nullopt;
}

// Where a protection must sit: a buy's stop-loss below the entry and its
// take-profit above, a sell's the other way. `entry` names the price it is
// compared with ("its entry 190", "the ask 190.12").
std::optional<std::string> check_protection_side(const OrderRequest& request, double entry,
                                                 std::string_view entry_text) {
  if (!request.protection) return std::nullopt;
  const Protection& protection = *request.protection;
  const bool buy = is_buy(request);
  // A price equal to the entry is refused too: a buy at 190 takes a stop-loss of 189.99 but not
  // one of 190. For a sell both comparisons turn round.
  if (protection.stop_loss &&
      (buy ? *protection.stop_loss >= entry : *protection.stop_loss <= entry)) {
    return fmt::format("A {}'s stop-loss {} is not {} {}: give a stop-loss {} it",
                       side_word(request), *protection.stop_loss, buy ? "below" : "above",
                       entry_text, buy ? "below" : "above");
  }
  if (protection.take_profit &&
      (buy ? *protection.take_profit <= entry : *protection.take_profit >= entry)) {
    return fmt::format("A {}'s take-profit {} is not {} {}: give a take-profit {} it",
                       side_word(request), *protection.take_profit, buy ? "above" : "below",
                       entry_text, buy ? "above" : "below");
  }
  return std::nullopt;
}

// Checks the protection's own figures, then its side when the request itself fixes an entry price.
// Market and trailing orders have none, so check_against_market compares theirs with the quote.
std::optional<std::string> check_protection(const OrderRequest& request) {
  if (!request.protection) return std::nullopt;
  const Protection& protection = *request.protection;
  // A protection object with neither price is refused, since it would protect nothing.
  if (!protection.stop_loss && !protection.take_profit)
    return std::string("The protection names no price");
  if (auto bad = check_price(protection.stop_loss, "stop-loss price", "--sl 185")) return bad;
  if (auto bad = check_price(protection.take_profit, "take-profit price", "--tp 200")) return bad;
  if (const auto entry = entry_price(request)) {
    return check_protection_side(request, *entry, fmt::format("its entry {}", *entry));
  }
  return std::nullopt;
}

// The side of the quote a market order of this side trades at.
std::optional<double> trading_side(const OrderRequest& request, const PriceQuote& quote) {
  // A buy pays the ask and a sell receives the bid. The result is empty when the quote lacks that
  // side.
  return is_buy(request) ? quote.ask : quote.bid;
}

bool has_offsets(const ProtectionOffsets& offsets) {
  return offsets.stop_loss || offsets.take_profit;
}

// Offsets are plain distances; check_against_market adds the direction, so a negative one is
// refused.
std::optional<std::string> check_offset(const std::optional<double>& offset, std::string_view what,
                                        std::string_view example) {
  if (offset && !is_positive_number(*offset)) {
    return fmt::format("Invalid {} offset {}: give a price distance above zero, e.g. {}", what,
                       *offset, example);
  }
  return std::nullopt;
}

// A price `offset` away from `entry`, on the grid of `tick` when known,
// else with the decimals of the figures it came from.
double offset_price(double entry, double offset, std::optional<double> tick) {
  // The offset arrives with its sign: below zero it leads to a price under the entry.
  const double price = entry + offset;
  if (tick && is_positive_number(*tick)) return trading::onto_step(price, *tick);
  // An entry of 190.12 and an offset of -2.5 have two decimals and one, so the result is rounded
  // to two: 187.62. This removes the noise of binary fractions.
  return trading::rounded(price,
                          std::max(trading::decimals_of(entry), trading::decimals_of(offset)));
}

}  // namespace

// Checks a request by its own figures alone, without the market, and returns the first problem as
// text or nothing. The type goes before the protection, because the protection is compared with an
// entry price that check_type has tested.
std::optional<std::string> check_order_request(const OrderRequest& request) {
  if (auto bad = check_name_text("symbol", request.symbol)) return bad;
  if (!is_positive_number(request.quantity)) {
    return fmt::format("Invalid quantity {}: give a number above zero, e.g. 10", request.quantity);
  }
  if (auto bad = check_type(request)) return bad;
  return check_protection(request);
}

// The price the request itself names. For a stop-limit that is the limit, not the stop. Market and
// trailing orders give nothing, since they trade at whatever the market offers.
std::optional<double> entry_price(const OrderRequest& request) {
  if (request.type == OrderType::Limit || request.type == OrderType::StopLimit)
    return request.limit_price;
  if (request.type == OrderType::Stop) return request.stop_price;
  return std::nullopt;
}

// Tells whether check_against_market will refuse the request without a quote. Stops need one for
// their side of the market; market and trailing orders only when protection is asked for; a limit
// order does not, as its protection is measured from its limit.
bool needs_quote(const OrderRequest& request, const ProtectionOffsets& offsets) {
  if (request.type == OrderType::Stop || request.type == OrderType::StopLimit) return true;
  return !entry_price(request) && (request.protection || has_offsets(offsets));
}

// Tests the request against the quote and returns it with the offsets turned into prices. The
// steps build on each other: the offsets are tested, then the quote and the stop's side, then the
// prices are worked out, and last the finished request is checked.
Result<OrderRequest> check_against_market(OrderRequest request,
                                          const std::optional<PriceQuote>& quote,
                                          const ProtectionOffsets& offsets,
                                          std::optional<double> tick) {
  const auto refuse = [](std::string text) {
    return Error::config(std::move(text)).with_code(ErrorCode::InvalidRequest);
  };
  if (auto bad = check_offset(offsets.stop_loss, "stop-loss", "--sl-offset 2.5"))
    return refuse(*bad);
  if (auto bad = check_offset(offsets.take_profit, "take-profit", "--tp-offset 5"))
    return refuse(*bad);
  // Empty without a quote, or when the quote lacks the side this order trades at.
  const std::optional<double> market = quote ? trading_side(request, *quote) : std::nullopt;
  // A quote of zero or one that is not finite counts as none. Past this point a stop order has a
  // market price, which the comparisons below dereference.
  if (needs_quote(request, offsets) && !(market && is_positive_number(*market))) {
    const bool stop = request.type == OrderType::Stop || request.type == OrderType::StopLimit;
    return refuse(fmt::format(
        "No {} quote for {} to check the {} against: nothing sent; vexmoor-cli quote {} "
        "shows whether one comes",
        is_buy(request) ? "ask" : "bid", request.symbol, stop ? "stop" : "protection",
        request.symbol));
  }
  const std::string market_text =
      fmt::format("the {} {}", is_buy(request) ? "ask" : "bid", market.value_or(0.0));
  // The stop price is tested for presence here because check_order_request, which reports a
  // missing one, runs later.
  if ((request.type == OrderType::Stop || request.type == OrderType::StopLimit) &&
      request.stop_price) {
    const double stop = *request.stop_price;
    // A stop exactly at the market is refused as well: with the ask at 190.12, a buy stop has to
    // be above 190.12.
    if (is_buy(request) && stop <= *market) {
      return refuse(fmt::format(
          "A buy stop {} is not above {}: a buy stop goes above the market (below it, use "
          "--limit)",
          stop, market_text));
    }
    if (!is_buy(request) && stop >= *market) {
      return refuse(fmt::format(
          "A sell stop {} is not below {}: a sell stop goes below the market (above it, use "
          "--limit)",
          stop, market_text));
    }
  }
  const std::optional<double> own_entry = entry_price(request);
  // The 0.0 remains only when no quote was needed, so no protection or offset is measured from it.
  const double entry = own_entry.value_or(market.value_or(0.0));
  const std::string entry_text = own_entry ? fmt::format("its entry {}", entry) : market_text;
  if (has_offsets(offsets)) {
    // Starts from the protection already given, so an offset replaces its own price and leaves the
    // other: a fixed take-profit stays beside a stop-loss offset.
    Protection protection = request.protection.value_or(Protection{});
    // The sign turns distances into directions. With an entry of 190, a stop-loss offset of 2.5
    // and a take-profit offset of 5, a buy gets 187.5 and 195, a sell 192.5 and 185.
    const double sign = is_buy(request) ? 1.0 : -1.0;
    if (offsets.stop_loss)
      protection.stop_loss = offset_price(entry, -sign * *offsets.stop_loss, tick);
    if (offsets.take_profit)
      protection.take_profit = offset_price(entry, sign * *offsets.take_profit, tick);
    request.protection = protection;
  }
  // Runs after the offsets have become prices, so those are checked too: an offset of 200 below an
  // entry of 190 gives -10 and is refused.
  if (auto bad = check_order_request(request)) return refuse(*bad);
  // A request with its own entry had its protection compared inside check_order_request; the
  // others are compared with the market price here.
  if (!own_entry) {
    if (auto bad = check_protection_side(request, entry, entry_text)) return refuse(*bad);
  }
  return request;
}

}  // namespace vexmoor
