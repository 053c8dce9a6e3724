// The texts of `quote` and line-mode `watch`: quote rows, event lines and
// JSON lines, the fresh state as events, connection lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quote.hpp"
#include "quote_table.hpp"
#include "status_text.hpp"
#include "watch_lines.hpp"

namespace vexmoor::cli {
namespace {

// Prices follow the order bid, ask, last, and a field left out stays absent, which is not the same
// as 0. `time` is in milliseconds since 1970: 1714564800000 prints as 2024-05-01T12:00:00Z.
PriceQuote quote(std::string symbol, std::optional<double> bid, std::optional<double> ask,
                 std::optional<double> last = std::nullopt,
                 std::optional<std::int64_t> time = std::nullopt) {
  PriceQuote q;
  q.symbol = std::move(symbol);
  q.bid = bid;
  q.ask = ask;
  q.last = last;
  q.time = time;
  return q;
}

// The currency is fixed, so "USD" turns up in the expected JSON of the accounts built here. An
// absent `code` leaves accountCode out of that JSON.
Account account(std::string id, std::optional<std::string> code, bool paper) {
  Account a;
  a.id = std::move(id);
  a.code = std::move(code);
  a.paper = paper;
  a.currency = "USD";
  return a;
}

TEST(PriceText, DecimalsOfTheInstrumentElseTheShortestExactForm) {
  struct Case {
    std::optional<double> price;
    std::optional<int> precision;
    std::string text;
  };
  // A usable precision pads or rounds: 1.5 with 5 gives 1.50000, 189.456 with 2 gives 189.46.
  // Without one, the shortest form is used, but a whole number keeps ".0". The precisions 99 and
  // -1 are out of range and count as none, so 2.5 stays 2.5.
  const std::vector<Case> cases = {
      {1.08512, std::nullopt, "1.08512"},
      {150.0, std::nullopt, "150.0"},
      {1.5, 5, "1.50000"},
      {189.456, 2, "189.46"},
      {std::nullopt, 2, "-"},
      {1e20, std::nullopt, "1e+20"},
      {2.5, 99, "2.5"},
      {2.5, -1, "2.5"},
      {-0.25, std::nullopt, "-0.25"},
  };
  for (const Case& c : cases) {
    // The -1 stands in only for the failure message, so an absent value can be printed; the call
    // under test gets the optionals unchanged.
    EXPECT_EQ(price_text(c.price, c.precision), c.text)
        << c.price.value_or(-1) << " / " << c.precision.value_or(-1);
  }
}

TEST(QuoteTable, OneAlignedRowPerSymbolInTheOrderAsked) {
  AppState state;
  Instrument eurusd;
  eurusd.symbol = "EUR/USD";
  eurusd.precision = 5;
  // Only EUR/USD has an instrument, so its bid of 1.0851 is shown with five decimals as 1.08510.
  // AAPL has none, yet its bid of 189.5 comes out as 189.50 beside 189.52 and 189.51.
  state.instruments.push_back(eurusd);
  state.quotes["EUR/USD"] = quote("EUR/USD", 1.0851, 1.08514, std::nullopt, 1714564800000);
  state.quotes["AAPL"] = quote("AAPL", 189.5, 189.52, 189.51);

  // The result follows this list, not the order in the state, and has an entry even for a symbol
  // without a quote. The last name carries an escape sequence that would clear a terminal if
  // printed as it is.
  const auto quotes = quotes_of(state, {"AAPL", "EUR/USD", "NOPE\x1b[2J"});
  // The escape byte becomes U+FFFD, three bytes in UTF-8 but one column wide. The padding counts
  // characters: the last name is 4 + 1 + 3 = 8 wide, so its dash still ends under the other bids.
  EXPECT_EQ(quote_table_lines(state, quotes),
            (std::vector<std::string>{"Symbol        Bid      Ask    Last  Time",
                                      "AAPL       189.50   189.52  189.51  -",
                                      "EUR/USD   1.08510  1.08514       -  2024-05-01T12:00:00Z",
                                      "NOPE\xEF\xBF\xBD[2J        -        -       -  -"}));
  EXPECT_TRUE(has_both_sides(quotes[0]));
  EXPECT_FALSE(has_any_price(quotes[2]));
  // A last price alone is enough for has_any_price, while has_both_sides wants bid and ask
  // together; the next line shows that a bid by itself falls short.
  EXPECT_TRUE(has_any_price(quote("X", std::nullopt, std::nullopt, 1.0)));
  EXPECT_FALSE(has_both_sides(quote("X", 1.0, std::nullopt)));
}

TEST(QuoteJson, AbsentFieldsLeftOut) {
  // An absent price is dropped from the object, not written as null, so XYZ is left with its
  // symbol alone. The texts are compared as strings, which makes the key order part of the check.
  EXPECT_EQ(
      quotes_json(
          {quote("EUR/USD", 1.0851, 1.08514, std::nullopt, 1714564800000), quote("XYZ", {}, {})}),
      R"([{"symbol":"EUR/USD","bid":1.0851,"ask":1.08514,"time":1714564800000},{"symbol":"XYZ"}])");
}

// One fixture of every kind of event, with what each prints.
struct EventCase {
  BrokerEvent event;
  std::string line;
  std::string json;
};

std::vector<EventCase> event_cases() {
  Order order;
  order.order_id = "700001";
  order.instrument = "EUR/USD";
  order.side = "BUY";
  order.order_type = "LIMIT";
  order.status = "WORKING";
  Position position;
  position.symbol = "EUR/USD";
  position.quantity = 1000.0;
  // Has no symbol, so the text line falls back to the position code and shows "POS-9 -5.0". The
  // JSON keeps the whole key and has no symbol field.
  Position unnamed;
  unnamed.position_key = PositionKey{std::string("3438"), std::string("POS-9")};
  unnamed.quantity = -5.0;
  AccountMetrics metrics;
  metrics.equity = 50250.5;
  // Shows where the two forms differ: the text line rounds to two decimals, -12.35, while the JSON
  // keeps -12.345.
  metrics.open_pl = -12.345;
  Instrument instrument;
  instrument.symbol = "EUR/USD";
  // Carries no order id, so the line goes from the kind straight to the code and the JSON has no
  // orderId. The rejected notice below covers the case with one.
  event::Notice lost;
  lost.kind = event::Notice::Kind::ConnectionLost;
  lost.code = 1100;
  lost.text = "Connectivity between IB and TWS has been lost.";
  event::Notice rejected;
  rejected.kind = event::Notice::Kind::Order;
  rejected.order_id = "42";
  rejected.code = 201;
  rejected.text = "Order rejected - reason:\x07no funds";
  // These three metrics cover the choice of name in the text line: the position code, else the
  // uid, else a dash. The missing profit of the second one prints as a dash too, so "- P&L 1.00"
  // and "1001-7 P&L -" are both valid.
  PositionMetric by_code;
  by_code.position_code = "POS-9";
  by_code.instrument_id = "3438";
  by_code.open_pl = -12.345;
  PositionMetric by_uid;
  by_uid.uid = "1001-7";
  PositionMetric nameless;
  nameless.open_pl = 1.0;

  // Pairs to note: an absent current account is written as null, unlike other absent fields, which
  // are left out. An empty account id vanishes from the Positions line but stays in its JSON as
  // "". The Orders case builds its JSON with encode_order, so it checks the wrapping and not the
  // fields of the order.
  return {
      {event::Accounts{{account("1001", "E2E-1001", true), account("1002", std::nullopt, false)},
                       account("1001", "E2E-1001", true)},
       "Accounts: current 1001 (E2E-1001) Paper; available (2): 1001, 1002",
       R"({"event":"Accounts","accounts":[{"id":"1001","accountCode":"E2E-1001","currency":"USD","paperMoney":true},)"
       R"({"id":"1002","currency":"USD","paperMoney":false}],)"
       R"("current":{"id":"1001","accountCode":"E2E-1001","currency":"USD","paperMoney":true}})"},
      {event::Accounts{{}, std::nullopt}, "Accounts: current none; available (0)",
       R"({"event":"Accounts","accounts":[],"current":null})"},
      {event::AccountSwitched{"1002"}, "AccountSwitched: 1002",
       R"({"event":"AccountSwitched","accountId":"1002"})"},
      {event::AccountMetrics{metrics, "1001"},
       "AccountMetrics 1001: Equity 50250.50, Open P&L -12.35",
       R"({"event":"AccountMetrics","accountId":"1001","metrics":{"openPl":-12.345,"equity":50250.5}})"},
      {event::Orders{"1001", {order}}, "Orders 1001 (1): 700001 EUR/USD BUY LIMIT WORKING",
       R"({"event":"Orders","accountId":"1001","orders":[)" + encode_order(order) + "]}"},
      {event::Positions{"", {position, unnamed}}, "Positions (2): EUR/USD 1000.0, POS-9 -5.0",
       R"({"event":"Positions","accountId":"","positions":[{"quantity":1000.0,"symbol":"EUR/USD"},)"
       R"({"positionKey":{"instrumentId":"3438","positionCode":"POS-9"},"quantity":-5.0}]})"},
      {event::Instruments{{instrument}}, "Instruments: 1",
       R"({"event":"Instruments","instruments":[{"symbol":"EUR/USD"}]})"},
      {event::Quote{quote("EUR/USD", 1.08512, std::nullopt, 1.08513, 1714564800000)},
       "Quote EUR/USD: bid 1.08512, last 1.08513, time 2024-05-01T12:00:00Z",
       R"({"event":"Quote","symbol":"EUR/USD","bid":1.08512,"last":1.08513,"time":1714564800000})"},
      {event::Quote{quote("X", std::nullopt, std::nullopt)}, "Quote X",
       R"({"event":"Quote","symbol":"X"})"},
      {event::ShortLocateDestinations{{"LOC1", "LOC2"}}, "ShortLocateDestinations (2): LOC1, LOC2",
       R"({"event":"ShortLocateDestinations","destinations":["LOC1","LOC2"]})"},
      {event::Heartbeat{}, "Heartbeat", R"({"event":"Heartbeat"})"},
      {lost, "Notice ConnectionLost 1100: Connectivity between IB and TWS has been lost.",
       R"({"event":"Notice","kind":"ConnectionLost","code":1100,"text":"Connectivity between IB and TWS has been lost."})"},
      {rejected, "Notice Order 42 201: Order rejected - reason:\xEF\xBF\xBDno funds",
       R"({"event":"Notice","kind":"Order","orderId":"42","code":201,"text":"Order rejected - reason:\u0007no funds"})"},
      {event::PositionMetrics{"1001", {by_code, by_uid, nameless}},
       "PositionMetrics 1001 (3): POS-9 P&L -12.35, 1001-7 P&L -, - P&L 1.00",
       R"({"event":"PositionMetrics","accountId":"1001","positions":[)"
       R"({"positionCode":"POS-9","instrumentId":"3438","openPl":-12.345},{"uid":"1001-7"},{"openPl":1.0}]})"},
  };
}

TEST(WatchLines, EveryEventAsALineAndAsJson) {
  for (const EventCase& c : event_cases()) {
    EXPECT_EQ(event_line(c.event), c.line);
    EXPECT_EQ(event_json(c.event), c.json);
  }
}

TEST(WatchLines, AFreshStateIsTheEventsThatBuildIt) {
  AppState state;
  state.apply(event::Accounts{{account("1001", "A", true)}, account("1001", "A", true)});
  AccountMetrics metrics;
  metrics.equity = 10.0;
  state.apply(event::AccountMetrics{metrics, "1001"});
  // USD/JPY goes in first on purpose: the check on events[4] below expects EUR/USD ahead of it, so
  // the quotes must not come out in order of arrival.
  state.apply(event::Quote{quote("USD/JPY", 151.2, 151.3)});
  state.apply(event::Quote{quote("EUR/USD", 1.1, 1.2)});

  std::vector<std::string> names;
  std::vector<BrokerEvent> events = state_as_events(state);
  // The names are collected before the events are moved into `rebuilt` further down, after which
  // they must not be read again.
  for (const BrokerEvent& event : events) names.emplace_back(event_name(event));
  // Positions and Orders are listed although this state never received either. A reader is thus
  // told about empty lists too, and doesn't have to guess from a missing event.
  EXPECT_EQ(names, (std::vector<std::string>{"Accounts", "AccountMetrics", "Positions", "Orders",
                                             "Quote", "Quote"}));
  EXPECT_EQ(std::get<event::Quote>(events[4]).quote.symbol, "EUR/USD");

  // Applied to an empty state they give the same picture.
  AppState rebuilt;
  // The round trip guards against a part of the state that is printed by no event: metrics or
  // quotes left out of state_as_events would differ in the comparisons below.
  for (BrokerEvent& event : events) rebuilt.apply(std::move(event));
  EXPECT_EQ(rebuilt.current_account, state.current_account);
  EXPECT_EQ(rebuilt.metrics, state.metrics);
  EXPECT_EQ(rebuilt.quotes, state.quotes);

  EXPECT_EQ(
      item_lines(FreshState{state}, true).front(),
      R"({"event":"Accounts","accounts":[{"id":"1001","accountCode":"A","currency":"USD","paperMoney":true}],)"
      R"("current":{"id":"1001","accountCode":"A","currency":"USD","paperMoney":true}})");
  // Six events give six text lines, one apiece.
  EXPECT_EQ(item_lines(FreshState{state}, false).size(), 6u);
}

TEST(WatchLines, ConnectionChanges) {
  ConnectionState dropped;
  dropped.kind = ConnectionState::Kind::Disconnected;
  dropped.reason = "the stream ended";
  ConnectionState back;
  back.kind = ConnectionState::Kind::Reconnected;
  ConnectionState waiting;
  waiting.kind = ConnectionState::Kind::Reconnecting;
  waiting.delay = std::chrono::milliseconds(2000);
  waiting.attempt = 2;
  waiting.reason = "WebSocket error: Connection refused";
  // Left as constructed, to check that a state which is neither a drop nor a return prints no
  // line.
  ConnectionState connecting;

  EXPECT_EQ(item_lines(dropped, false), std::vector<std::string>{"Disconnected: the stream ended"});
  EXPECT_EQ(item_lines(dropped, true),
            std::vector<std::string>{R"({"event":"Disconnected","reason":"the stream ended"})"});
  EXPECT_EQ(item_lines(back, false), std::vector<std::string>{"Reconnected"});
  EXPECT_EQ(item_lines(back, true), std::vector<std::string>{R"({"event":"Reconnected"})"});
  // Waiting gives an empty list, not an empty line, so nothing about retries gets among the
  // events. Its text comes from progress_line instead, which in turn is empty for a drop.
  EXPECT_EQ(item_lines(waiting, true), std::vector<std::string>{});
  EXPECT_EQ(item_lines(connecting, false), std::vector<std::string>{});

  // The delay is held in milliseconds and shown in seconds without needless decimals: 2000 becomes
  // "2 s", and 500 further down becomes "0.5 s".
  EXPECT_EQ(progress_line(waiting),
            "Reconnecting in 2 s (attempt 2): WebSocket error: Connection refused");
  // Without a reason the colon must go as well, so the line ends at "(attempt 2)".
  waiting.reason.clear();
  waiting.delay = std::chrono::milliseconds(500);
  EXPECT_EQ(progress_line(waiting), "Reconnecting in 0.5 s (attempt 2)");
  EXPECT_EQ(progress_line(dropped), "");
}

}  // namespace
}  // namespace vexmoor::cli
