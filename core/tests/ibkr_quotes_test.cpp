// Quotes of the IBKR stream against tws-sim: the requests, the ticks as
// Quote events, delayed data and refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "ibkr_stream_support.hpp"

namespace vexmoor::ibkr {
namespace {

using namespace std::chrono_literals;
using test::LineCollector;
using test::Stream;
using test::TwsSim;

// The quotes the events leave in a state, as a front end applies them.
struct QuoteWatch {
  AppState state;
  std::vector<event::Notice> notices;

  // Applies events until `done` holds of the state; false after the wait.
  bool until(Stream& stream, const std::function<bool(const AppState&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + test::kWait;
    while (!done(state)) {
      auto received = stream.started->events.recv_until(deadline);
      if (received.status != RecvStatus::Ok) return false;
      if (const auto* notice = std::get_if<event::Notice>(&*received.value)) {
        if (notice->code < 2100 || notice->code > 2199)
          notices.push_back(*notice);  // not a farm report
      }
      state.apply(std::move(*received.value));
    }
    return true;
  }
};

bool two_sided(const AppState& state, const std::string& symbol) {
  const auto it = state.quotes.find(symbol);
  return it != state.quotes.end() && it->second.bid && it->second.ask && it->second.last &&
         it->second.time;
}

std::vector<nlohmann::json> market_data_requests(const TwsSim& sim, const std::string& symbol) {
  std::vector<nlohmann::json> found;
  for (auto& request : sim.requests_named("reqMktData")) {
    if (request["fields"]["contract.symbol"] == symbol)
      found.push_back(std::move(request["fields"]));
  }
  return found;
}

constexpr const char* kQuoteScenario = R"({
  "managed_accounts": ["DU1"],
  "market_data": {"quotes": [
    {"symbol": "AAPL", "bid": 187.43, "ask": 187.45, "bidSize": 300, "askSize": 200, "last": 187.44,
     "lastTimestamp": 1704205800, "close": 185},
    {"symbol": "MSFT", "bid": 410.1, "ask": 410.2, "last": 410.15, "lastTimestamp": 1704205801},
    {"symbol": "TSLA", "subscribed": false, "bid": 240.5, "ask": 240.6, "last": 240.55, "lastTimestamp": 1704205802},
    {"symbol": "NVDA", "subscribed": false, "bid": 480.5, "ask": 480.7, "last": 480.6, "lastTimestamp": 1704205803}
  ]}
})";

TEST(IbkrQuotes, SymbolsAskedBeforeAndAfterStartEachRequestedOnce) {
  const auto sim = TwsSim::start(kQuoteScenario);
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", 0ms, [](IbkrHandle& handle) {
    ASSERT_TRUE(handle.subscribe_quotes({"AAPL", "AAPL"}).ok());
  });
  ASSERT_TRUE(stream.started);
  ASSERT_TRUE(stream.handle->subscribe_quotes({"MSFT", "AAPL"}).ok());

  QuoteWatch watch;
  ASSERT_TRUE(watch.until(
      stream, [](const AppState& s) { return two_sided(s, "AAPL") && two_sided(s, "MSFT"); }));
  const PriceQuote& aapl = watch.state.quotes.at("AAPL");
  EXPECT_EQ(aapl.bid, 187.43);
  EXPECT_EQ(aapl.ask, 187.45);
  EXPECT_EQ(aapl.last, 187.44);
  EXPECT_EQ(watch.state.quotes.at("MSFT").bid, 410.1);
  EXPECT_TRUE(watch.notices.empty());

  const auto asked = market_data_requests(*sim, "AAPL");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["contract.secType"], "STK");
  EXPECT_EQ(asked[0]["contract.exchange"], "SMART");
  EXPECT_EQ(asked[0]["contract.currency"], "USD");
  EXPECT_EQ(asked[0]["snapshot"], false);
  EXPECT_EQ(asked[0]["genericTickList"], "");
  EXPECT_EQ(market_data_requests(*sim, "MSFT").size(), 1u);
  EXPECT_TRUE(sim->requests_named("reqMarketDataType").empty());  // live data needs no switch
  stream.stop(lines);
}

TEST(IbkrQuotes, EachTickSendsWhatItChanged) {
  const auto sim = TwsSim::start(kQuoteScenario);
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1");
  ASSERT_TRUE(stream.started);
  const auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(stream.handle->subscribe_quotes({"AAPL"}).ok());

  // Each tick is sent as a quote of what it changed: bid, ask and last, each
  // at its receive time; then the last trade's time. Quotes still waiting on
  // the channel merge (the newer one's fields win), so what is taken may be
  // fewer quotes; each is AAPL and the fields seen in order add up to the
  // four ticks.
  const auto received_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
  PriceQuote seen;
  seen.symbol = "AAPL";
  while (!(seen.bid && seen.ask && seen.last && seen.time == 1704205800000)) {
    auto quote = stream.next<event::Quote>();
    ASSERT_TRUE(quote) << "quotes so far: bid " << seen.bid.has_value() << " ask "
                       << seen.ask.has_value() << " last " << seen.last.has_value();
    EXPECT_EQ(quote->quote.symbol, "AAPL");
    ASSERT_TRUE(quote->quote.time);
    if (*quote->quote.time != 1704205800000) {
      EXPECT_GE(*quote->quote.time, received_ms);
    }
    PriceQuote newer = quote->quote;
    keep_known_prices(newer, seen);
    seen = newer;
  }
  EXPECT_EQ(seen, (PriceQuote{187.43, 187.45, 187.44, 1704205800000, "AAPL"}));
  stream.stop(lines);
}

TEST(IbkrQuotes, NoRealTimeSubscriptionSwitchesToDelayedDataOnce) {
  const auto sim = TwsSim::start(kQuoteScenario);
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", 0ms, [](IbkrHandle& handle) {
    ASSERT_TRUE(handle.subscribe_quotes({"TSLA", "AAPL"}).ok());
  });
  ASSERT_TRUE(stream.started);
  QuoteWatch watch;
  ASSERT_TRUE(watch.until(
      stream, [](const AppState& s) { return two_sided(s, "TSLA") && two_sided(s, "AAPL"); }));
  EXPECT_EQ(watch.state.quotes.at("TSLA").bid, 240.5);

  // A symbol asked once delayed data is in effect gets it at once.
  ASSERT_TRUE(stream.handle->subscribe_quotes({"NVDA"}).ok());
  ASSERT_TRUE(watch.until(stream, [](const AppState& s) { return two_sided(s, "NVDA"); }));
  EXPECT_EQ(watch.state.quotes.at("NVDA").ask, 480.7);

  const auto switched = sim->requests_named("reqMarketDataType");
  ASSERT_EQ(switched.size(), 1u);
  EXPECT_EQ(switched[0]["fields"]["marketDataType"], 3);
  const auto tsla = market_data_requests(*sim, "TSLA");
  ASSERT_EQ(tsla.size(), 2u);  // refused with 354, then asked again
  EXPECT_NE(tsla[0]["reqId"], tsla[1]["reqId"]);
  EXPECT_EQ(market_data_requests(*sim, "AAPL").size(), 1u);
  EXPECT_EQ(market_data_requests(*sim, "NVDA").size(), 1u);
  for (const char* symbol : {"TSLA", "NVDA"}) {
    const std::string said =
        fmt::format("No real-time market data subscription for {}: quotes are delayed", symbol);
    EXPECT_EQ(lines.count(
                  "[ibkr] " +
                  fmt::format("no real-time market data subscription for {}: quotes are delayed\n",
                              symbol)),
              1u);
    EXPECT_EQ(std::count_if(watch.notices.begin(), watch.notices.end(),
                            [&](const event::Notice& n) {
                              return n.kind == event::Notice::Kind::Info && n.text == said;
                            }),
              1);
  }
  EXPECT_EQ(
      lines.count("[ibkr] no real-time market data subscription for AAPL: quotes are delayed\n"),
      0u);
  stream.stop(lines);
}

TEST(IbkrQuotes, RefusedSymbolIsSaidAndMayBeAskedAgain) {
  const auto sim = TwsSim::start(kQuoteScenario);
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1");
  ASSERT_TRUE(stream.started);
  const std::string said =
      "[ibkr] no market data for NOPE: TWS error 200: No security definition has been found "
      "for the request\n";
  ASSERT_TRUE(stream.handle->subscribe_quotes({"NOPE"}).ok());
  auto notice = stream.next_notice();
  ASSERT_TRUE(notice);
  EXPECT_EQ(*notice,
            (event::Notice{
                event::Notice::Kind::Info, "", 200,
                "No market data for NOPE: TWS error 200: No security definition has been found "
                "for the request"}));
  EXPECT_TRUE(lines.wait_for(said));
  ASSERT_TRUE(stream.handle->subscribe_quotes({"NOPE"}).ok());
  EXPECT_TRUE(lines.wait_for(said, 2));
  EXPECT_EQ(market_data_requests(*sim, "NOPE").size(), 2u);
  EXPECT_TRUE(sim->requests_named("reqMarketDataType").empty());
  // The refusal was no order's.
  stream.stop(lines);
}

TEST(IbkrQuotes, DataLostAsksForEveryQuoteAgain) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1"],
    "market_data": {"quotes": [{"symbol": "AAPL", "bid": 187.43, "ask": 187.45, "last": 187.44}]},
    "connectivity_notices": [{"delay_ms": 1500, "code": 1101}]
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", 0ms, [](IbkrHandle& handle) {
    ASSERT_TRUE(handle.subscribe_quotes({"AAPL"}).ok());
  });
  ASSERT_TRUE(stream.started);
  auto notice = stream.next_notice();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->kind, event::Notice::Kind::ConnectionRestoredDataLost);
  QuoteWatch watch;  // fresh: the quotes after the notice
  ASSERT_TRUE(watch.until(stream, [](const AppState& s) { return s.quotes.contains("AAPL"); }));
  const auto asked = market_data_requests(*sim, "AAPL");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[0]["reqId"], asked[1]["reqId"]);
  ASSERT_TRUE(sim->wait_for_requests("reqAllOpenOrders"));
  ASSERT_TRUE(sim->wait_for_requests("reqAccountSummary"));
  stream.stop(lines);
}

}  // namespace
}  // namespace vexmoor::ibkr
