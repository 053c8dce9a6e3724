// Stops, stop-limits, trailing stops and protection: the figures an order
// must have, and where its stop and protection sit against the market.
#include <gtest/gtest.h>

#include <limits>

#include "vexmoor/trading.hpp"

namespace vexmoor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

OrderRequest order(OrderSide side, OrderType type) {
  OrderRequest r;
  r.symbol = "AAPL";
  r.side = side;
  r.quantity = 10;
  r.type = type;
  return r;
}

PriceQuote quote(double bid, double ask) {
  PriceQuote q;
  q.symbol = "AAPL";
  q.bid = bid;
  q.ask = ask;
  return q;
}

TEST(StopOrderChecks, EachTypeTakesItsPricesAndNoOthers) {
  const struct {
    const char* name;
    OrderType type;
    OrderSide side;
    std::optional<double> stop, limit, amount, percent;
    std::optional<std::string> error;
  } cases[] = {
      {"stop", OrderType::Stop, OrderSide::Buy, 190.5, {}, {}, {}, std::nullopt},
      {"stop without stop",
       OrderType::Stop,
       OrderSide::Buy,
       {},
       {},
       {},
       {},
       "A STOP order needs a stop price, e.g. --stop 190.50"},
      {"stop zero",
       OrderType::Stop,
       OrderSide::Buy,
       0.0,
       {},
       {},
       {},
       "Invalid stop price 0: give a number above zero, e.g. 190.50"},
      {"stop NaN",
       OrderType::Stop,
       OrderSide::Buy,
       kNaN,
       {},
       {},
       {},
       "Invalid stop price nan: give a number above zero, e.g. 190.50"},
      {"stop with limit",
       OrderType::Stop,
       OrderSide::Buy,
       190.0,
       191.0,
       {},
       {},
       "A STOP order takes no limit price: send a STOP_LIMIT order"},
      {"stop-limit", OrderType::StopLimit, OrderSide::Buy, 190.0, 190.0, {}, {}, std::nullopt},
      {"stop-limit sell",
       OrderType::StopLimit,
       OrderSide::Sell,
       190.0,
       189.5,
       {},
       {},
       std::nullopt},
      {"buy stop-limit below",
       OrderType::StopLimit,
       OrderSide::Buy,
       190.0,
       189.5,
       {},
       {},
       "A buy stop-limit's limit 189.5 is below its stop 190: give a limit at or above the stop"},
      {"sell stop-limit above",
       OrderType::StopLimit,
       OrderSide::Sell,
       190.0,
       190.5,
       {},
       {},
       "A sell stop-limit's limit 190.5 is above its stop 190: give a limit at or below the stop"},
      {"stop-limit without limit",
       OrderType::StopLimit,
       OrderSide::Buy,
       190.0,
       {},
       {},
       {},
       "A STOP_LIMIT order needs a limit price, e.g. --limit 190.75"},
      {"trail", OrderType::TrailingStop, OrderSide::Sell, {}, {}, 0.5, {}, std::nullopt},
      {"trail percent", OrderType::TrailingStop, OrderSide::Sell, {}, {}, {}, 1.5, std::nullopt},
      {"trail zero",
       OrderType::TrailingStop,
       OrderSide::Sell,
       {},
       {},
       0.0,
       {},
       "Invalid trailing amount 0: give a price distance above zero, e.g. --trail 0.50"},
      {"trail negative",
       OrderType::TrailingStop,
       OrderSide::Sell,
       {},
       {},
       -1.0,
       {},
       "Invalid trailing amount -1: give a price distance above zero, e.g. --trail 0.50"},
      {"trail percent 100",
       OrderType::TrailingStop,
       OrderSide::Sell,
       {},
       {},
       {},
       100.0,
       "Invalid trailing percentage 100: give a number above zero and below 100, e.g. "
       "--trail-percent 1.5"},
      {"trail both",
       OrderType::TrailingStop,
       OrderSide::Sell,
       {},
       {},
       0.5,
       1.0,
       "Give --trail or --trail-percent, not both"},
      {"trail with stop",
       OrderType::TrailingStop,
       OrderSide::Sell,
       180.0,
       {},
       0.5,
       {},
       "A trailing stop takes no --stop or --limit: its stop follows the market by the distance"},
      {"trail without distance",
       OrderType::TrailingStop,
       OrderSide::Sell,
       {},
       {},
       {},
       {},
       "A trailing stop needs its distance: --trail AMOUNT or --trail-percent P"},
      {"market with stop",
       OrderType::Market,
       OrderSide::Buy,
       190.0,
       {},
       {},
       {},
       "A MARKET order takes no stop price: send a STOP order"},
      {"limit with trail",
       OrderType::Limit,
       OrderSide::Buy,
       {},
       150.0,
       0.5,
       {},
       "A LIMIT order takes no trailing distance: send a trailing stop"},
  };
  for (const auto& c : cases) {
    OrderRequest r = order(c.side, c.type);
    r.stop_price = c.stop;
    r.limit_price = c.limit;
    r.trailing_amount = c.amount;
    r.trailing_percent = c.percent;
    EXPECT_EQ(check_order_request(r), c.error) << c.name;
  }
}

// A protection sits on the far side of the entry from its profit: a buy's
// stop-loss below the entry and its take-profit above, a sell's the other
// way. The entry is the order's own price when it has one.
TEST(ProtectionChecks, OnTheRightSideOfTheEntry) {
  const struct {
    const char* name;
    OrderSide side;
    OrderType type;
    std::optional<double> stop_loss, take_profit;
    std::optional<std::string> error;
  } cases[] = {
      {"buy limit", OrderSide::Buy, OrderType::Limit, 185.0, 200.0, std::nullopt},
      {"buy stop-loss above", OrderSide::Buy, OrderType::Limit, 195.0, 200.0,
       "A buy's stop-loss 195 is not below its entry 190: give a stop-loss below it"},
      {"buy stop-loss at the entry",
       OrderSide::Buy,
       OrderType::Limit,
       190.0,
       {},
       "A buy's stop-loss 190 is not below its entry 190: give a stop-loss below it"},
      {"buy take-profit below",
       OrderSide::Buy,
       OrderType::Limit,
       {},
       185.0,
       "A buy's take-profit 185 is not above its entry 190: give a take-profit above it"},
      {"sell limit", OrderSide::Sell, OrderType::Limit, 195.0, 180.0, std::nullopt},
      {"sell stop-loss below",
       OrderSide::Sell,
       OrderType::Limit,
       185.0,
       {},
       "A sell's stop-loss 185 is not above its entry 190: give a stop-loss above it"},
      {"sell take-profit above",
       OrderSide::Sell,
       OrderType::Limit,
       {},
       195.0,
       "A sell's take-profit 195 is not below its entry 190: give a take-profit below it"},
      {"buy stop entry", OrderSide::Buy, OrderType::Stop, 185.0, 200.0, std::nullopt},
      {"stop-loss zero",
       OrderSide::Buy,
       OrderType::Limit,
       0.0,
       {},
       "Invalid stop-loss price 0: give a number above zero, e.g. --sl 185"},
      {"take-profit NaN",
       OrderSide::Buy,
       OrderType::Limit,
       {},
       kNaN,
       "Invalid take-profit price nan: give a number above zero, e.g. --tp 200"},
      // A market order's side is checked against the quote (below).
      {"market", OrderSide::Buy, OrderType::Market, 500.0, 1.0, std::nullopt},
  };
  for (const auto& c : cases) {
    OrderRequest r = order(c.side, c.type);
    if (c.type == OrderType::Limit) r.limit_price = 190.0;
    if (c.type == OrderType::Stop) r.stop_price = 190.0;
    r.protection = Protection{c.stop_loss, c.take_profit};
    EXPECT_EQ(check_order_request(r), c.error) << c.name;
  }
}

TEST(MarketChecks, WhatNeedsTheQuote) {
  OrderRequest stop = order(OrderSide::Buy, OrderType::Stop);
  stop.stop_price = 195.0;
  EXPECT_TRUE(needs_quote(stop));
  OrderRequest limit = order(OrderSide::Buy, OrderType::Limit);
  limit.limit_price = 190.0;
  EXPECT_FALSE(needs_quote(limit));
  EXPECT_FALSE(needs_quote(limit, {2.5, std::nullopt}));  // offsets from its own price
  limit.protection = Protection{185.0, 200.0};
  EXPECT_FALSE(needs_quote(limit));
  OrderRequest market = order(OrderSide::Buy, OrderType::Market);
  EXPECT_FALSE(needs_quote(market));
  EXPECT_TRUE(needs_quote(market, {std::nullopt, 5.0}));
  market.protection = Protection{185.0, std::nullopt};
  EXPECT_TRUE(needs_quote(market));
  OrderRequest trail = order(OrderSide::Sell, OrderType::TrailingStop);
  trail.trailing_amount = 0.5;
  EXPECT_FALSE(needs_quote(trail));
}

TEST(MarketChecks, StopsSitBeyondTheMarket) {
  const PriceQuote market = quote(190.10, 190.12);
  const struct {
    const char* name;
    OrderSide side;
    OrderType type;
    double stop;
    std::optional<std::string> error;
  } cases[] = {
      {"buy stop above the ask", OrderSide::Buy, OrderType::Stop, 190.13, std::nullopt},
      {"buy stop at the ask", OrderSide::Buy, OrderType::Stop, 190.12,
       "A buy stop 190.12 is not above the ask 190.12: a buy stop goes above the market (below it, "
       "use --limit)"},
      {"buy stop-limit below the ask", OrderSide::Buy, OrderType::StopLimit, 185.0,
       "A buy stop 185 is not above the ask 190.12: a buy stop goes above the market (below it, "
       "use --limit)"},
      {"sell stop below the bid", OrderSide::Sell, OrderType::Stop, 190.0, std::nullopt},
      {"sell stop above the bid", OrderSide::Sell, OrderType::Stop, 190.11,
       "A sell stop 190.11 is not below the bid 190.1: a sell stop goes below the market (above "
       "it, use --limit)"},
  };
  for (const auto& c : cases) {
    OrderRequest r = order(c.side, c.type);
    r.stop_price = c.stop;
    if (c.type == OrderType::StopLimit) r.limit_price = c.stop + 1;
    const auto checked = check_against_market(r, market);
    EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error().text()), c.error) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error().code(), ErrorCode::InvalidRequest) << c.name;
    }
  }
  // Without the side of the quote a stop is refused, never guessed.
  OrderRequest stop = order(OrderSide::Buy, OrderType::Stop);
  stop.stop_price = 195.0;
  PriceQuote bid_only;
  bid_only.bid = 190.0;
  for (const std::optional<PriceQuote>& none :
       {std::optional<PriceQuote>(), std::optional(bid_only)}) {
    const auto refused = check_against_market(stop, none);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "No ask quote for AAPL to check the stop against: nothing sent; vexmoor-cli "
              "quote AAPL shows whether one comes");
  }
}

// Offsets become prices from the entry: the order's own price, else the
// side of the quote the order trades at; onto the tick when known.
TEST(MarketChecks, OffsetsBecomePricesFromTheEntry) {
  const PriceQuote market = quote(190.10, 190.12);
  OrderRequest buy = order(OrderSide::Buy, OrderType::Market);
  auto priced = check_against_market(buy, market, {2.5, 5.0});
  ASSERT_TRUE(priced) << priced.error().text();
  EXPECT_EQ(priced->protection, (Protection{187.62, 195.12}));

  OrderRequest sell = order(OrderSide::Sell, OrderType::Limit);
  sell.limit_price = 1.0851;
  priced = check_against_market(sell, std::nullopt, {0.002, 0.0031});
  ASSERT_TRUE(priced) << priced.error().text();
  EXPECT_EQ(priced->protection, (Protection{1.0871, 1.082}));

  // On the instrument's tick; an absolute price given beside stays.
  OrderRequest stop = order(OrderSide::Buy, OrderType::Stop);
  stop.stop_price = 191.0;
  stop.protection = Protection{std::nullopt, 200.0};
  priced = check_against_market(stop, market, {1.333, std::nullopt}, 0.05);
  ASSERT_TRUE(priced) << priced.error().text();
  EXPECT_EQ(priced->protection, (Protection{189.65, 200.0}));

  const auto bad_offset = check_against_market(buy, market, {0.0, std::nullopt});
  ASSERT_FALSE(bad_offset);
  EXPECT_EQ(bad_offset.error().text(),
            "Invalid stop-loss offset 0: give a price distance above zero, e.g. --sl-offset 2.5");
  const auto no_quote = check_against_market(buy, std::nullopt, {2.5, std::nullopt});
  ASSERT_FALSE(no_quote);
  EXPECT_EQ(no_quote.error().text(),
            "No ask quote for AAPL to check the protection against: nothing sent; "
            "vexmoor-cli quote AAPL shows whether one comes");
}

TEST(MarketChecks, AMarketOrdersProtectionAgainstTheQuote) {
  const PriceQuote market = quote(190.10, 190.12);
  OrderRequest buy = order(OrderSide::Buy, OrderType::Market);
  buy.protection = Protection{191.0, std::nullopt};
  auto checked = check_against_market(buy, market);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(),
            "A buy's stop-loss 191 is not below the ask 190.12: give a stop-loss below it");
  OrderRequest sell = order(OrderSide::Sell, OrderType::Market);
  sell.protection = Protection{191.0, 185.0};
  checked = check_against_market(sell, market);
  ASSERT_TRUE(checked) << checked.error().text();
  sell.protection = Protection{191.0, 190.5};
  checked = check_against_market(sell, market);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(),
            "A sell's take-profit 190.5 is not below the bid 190.1: give a take-profit below it");
}

}  // namespace
}  // namespace vexmoor
