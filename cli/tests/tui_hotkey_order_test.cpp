// The order a limit hotkey sends: priced off the quote's own side, the
// offset applied away from the market, refused without a price to start
// from.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tui/hotkey_order.hpp"

namespace vexmoor::cli::tui {
namespace {

Hotkey limit(Hotkey::Kind kind, double quantity, double offset = 0.0) {
  return {kind, quantity, offset, "F1"};
}

AppState with_quote(std::string symbol, std::optional<double> bid, std::optional<double> ask) {
  AppState state;
  PriceQuote quote;
  quote.symbol = symbol;
  quote.bid = bid;
  quote.ask = ask;
  quote.last = 999.0;  // never the base of a hotkey price
  state.quotes.emplace(std::move(symbol), quote);
  return state;
}

TEST(TuiHotkeyOrder, PricedFromTheOwnSideWithTheOffset) {
  using Kind = Hotkey::Kind;
  struct Case {
    const char* name;
    Hotkey hotkey;
    std::optional<double> bid;
    std::optional<double> ask;
    const char* side;
    double price;
  };
  const Case cases[] = {
      {"buy at the bid without an offset", limit(Kind::LimitBuy, 1), 1.0842, 1.0845, "BUY", 1.0842},
      {"buy below the bid", limit(Kind::LimitBuy, 2, 0.05), 1.0842, 1.0845, "BUY", 1.0342},
      {"sell at the ask", limit(Kind::LimitSell, 1), 1.0842, 1.0845, "SELL", 1.0845},
      {"sell above the ask", limit(Kind::LimitSell, 1, 0.05), 182.37, 182.41, "SELL", 182.46},
      {"a negative offset crosses the spread", limit(Kind::LimitBuy, 1, -0.03), 182.37, 182.41,
       "BUY", 182.40},
      {"buy needs no ask", limit(Kind::LimitBuy, 1), 50.0, std::nullopt, "BUY", 50.0},
      {"sell needs no bid", limit(Kind::LimitSell, 1, 0.5), std::nullopt, 50.25, "SELL", 50.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = hotkey_order(c.hotkey, "EUR/USD", with_quote("EUR/USD", c.bid, c.ask));
    ASSERT_TRUE(request.ok()) << request.error().text();
    EXPECT_EQ(request->symbol, "EUR/USD");
    EXPECT_EQ(side_name(request->side), c.side);
    EXPECT_EQ(request->quantity, c.hotkey.quantity);
    EXPECT_EQ(request->type, OrderType::Limit);
    EXPECT_EQ(request->time_in_force, TimeInForce::Day);
    // Exactly the decimal price, not 1.0342000000000001: it goes on the wire as written.
    ASSERT_TRUE(request->limit_price.has_value());
    EXPECT_EQ(fmt::format("{}", *request->limit_price), fmt::format("{}", c.price));
    EXPECT_FALSE(request->position_effect.has_value());
  }
}

TEST(TuiHotkeyOrder, TheInstrumentsTickDecides) {
  AppState state = with_quote("AAPL", 182.37, 182.41);
  Instrument instrument;
  instrument.symbol = "AAPL";
  instrument.precision = 2;
  instrument.price_increment = 0.05;
  state.instruments.push_back(instrument);
  // 182.37 - 0.01 = 182.36: a buy goes down to the grid, a sell up.
  auto buy = hotkey_order(limit(Hotkey::Kind::LimitBuy, 1, 0.01), "AAPL", state);
  ASSERT_TRUE(buy.ok());
  EXPECT_EQ(fmt::format("{}", *buy->limit_price), "182.35");
  auto sell = hotkey_order(limit(Hotkey::Kind::LimitSell, 1, 0.01), "AAPL", state);
  ASSERT_TRUE(sell.ok());
  EXPECT_EQ(fmt::format("{}", *sell->limit_price), "182.45");
  // On the grid already: kept, whatever the float noise.
  auto exact = hotkey_order(limit(Hotkey::Kind::LimitBuy, 1, 0.02), "AAPL", state);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(fmt::format("{}", *exact->limit_price), "182.35");
}

TEST(TuiHotkeyOrder, RefusedWithoutAPriceToStartFrom) {
  struct Case {
    const char* name;
    Hotkey hotkey;
    AppState state;
    const char* says;
  };
  const Case cases[] = {
      {"no quote at all", limit(Hotkey::Kind::LimitBuy, 1), AppState{}, "No bid known for EUR/USD"},
      {"a quote without a bid", limit(Hotkey::Kind::LimitBuy, 1),
       with_quote("EUR/USD", std::nullopt, 1.1), "No bid known for EUR/USD"},
      {"a quote without an ask", limit(Hotkey::Kind::LimitSell, 1),
       with_quote("EUR/USD", 1.1, std::nullopt), "No ask known for EUR/USD"},
      {"another symbol's quote", limit(Hotkey::Kind::LimitSell, 1), with_quote("GBP/USD", 1.2, 1.3),
       "No ask known for EUR/USD"},
      {"an offset below zero price", limit(Hotkey::Kind::LimitBuy, 1, 2.0),
       with_quote("EUR/USD", 1.1, 1.2), "no price to send"},
      {"a close is no limit order", Hotkey{Hotkey::Kind::CloseHalf, 0, 0, "C"},
       with_quote("EUR/USD", 1.1, 1.2), "close_half sends no limit order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = hotkey_order(c.hotkey, "EUR/USD", c.state);
    ASSERT_FALSE(request.ok());
    EXPECT_NE(request.error().text().find(c.says), std::string::npos) << request.error().text();
  }
}

TEST(TuiHotkeyOrder, DecimalsOfAPrice) {
  const std::pair<double, int> cases[] = {
      {1.0842, 4}, {100.0, 0}, {0.05, 2}, {182.5, 1}, {1e-12, 10}};
  for (const auto& [price, decimals] : cases) EXPECT_EQ(decimals_of(price), decimals) << price;
}

}  // namespace
}  // namespace vexmoor::cli::tui
