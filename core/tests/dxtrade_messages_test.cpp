#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxtrade/frames.hpp"
#include "dxtrade/messages_trace.hpp"
#include "dxtrade_stream_support.hpp"

namespace vexmoor::dxtrade {
namespace {

using testing::describe;
using testing::prefixed;

// The one message of a frame holding `envelope`; traces other than the
// envelope's own "Got message" line go to `traces`.
DxTradeMessage decode(const std::string& envelope, std::string* traces = nullptr) {
  TraceCapture capture;
  AtmosphereFrame frame = parse_atmosphere_frame(prefixed(envelope));
  if (traces) {
    std::string kept;
    std::size_t start = 0;
    const std::string& text = capture.text();
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start) + 1;
      const std::string line = text.substr(start, end - start);
      if (line.rfind("[ws] Got message ", 0) != 0) kept += line;
      start = end;
    }
    *traces = kept;
  }
  EXPECT_EQ(frame.messages.size(), 1u) << envelope;
  if (frame.messages.empty()) return {message::Unknown{"(none)", nullptr}};
  return std::move(frame.messages.front());
}

struct MessageCase {
  std::string envelope;
  std::string message;
  std::string traces;
};

TEST(StreamMessages, DecodesEachTypeAndTracesFailures) {
  const MessageCase cases[] = {
      {R"({"type":"orders","body":[]})", "Unknown orders []", ""},
      {R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":42}})", "AccountSwitched ",
       "[ws] ACCOUNT_SWITCHED to \n"},
      {R"({"type":"ACCOUNT_SWITCHED","body":null})", "AccountSwitched ",
       "[ws] ACCOUNT_SWITCHED to \n"},
      {R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"A","accountId":"B"}})",
       "AccountSwitched B", "[ws] ACCOUNT_SWITCHED to B\n"},
      {R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":7,"accountCode":"D1","paperMoney":true}}})",
       "Accounts[] current=7", ""},
      {R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"id":"A"},{"id":null}]}})",
       "Accounts[\"A\",null,] current=none", ""},
      {R"({"type":"ACCOUNTS","body":[null,[["A",null,null,null,null,null]]]})",
       "Accounts[\"A\",] current=none", ""},
      {R"({"type":"ACCOUNTS","body":{"availableAccounts":null}})",
       R"(Unknown ACCOUNTS {"availableAccounts":null})",
       "[ws] Failed to parse ACCOUNTS body: invalid type: null, expected a sequence at "
       "availableAccounts\n"},
      {R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":1,"paperMoney":"true"}}})",
       R"(Unknown ACCOUNTS {"currentAccount":{"id":1,"paperMoney":"true"}})",
       "[ws] Failed to parse ACCOUNTS body: invalid type: string \"true\", expected a boolean at "
       "currentAccount.paperMoney\n"},
      {R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"accountCode":"x"}]}})",
       R"(Unknown ACCOUNTS {"availableAccounts":[{"accountCode":"x"}]})",
       "[ws] Failed to parse ACCOUNTS body: missing field `id` at availableAccounts[0]\n"},
      {R"({"type":"ACCOUNT_METRICS","accountId":5,"body":{"allMetrics":{"equity":1}}})",
       "AccountMetrics 5", ""},
      {R"({"type":"ACCOUNT_METRICS","body":{"allMetrics":null}})",
       R"(Unknown ACCOUNT_METRICS {"allMetrics":null})", ""},
      {R"({"type":"ACCOUNT_METRICS","body":{"allMetrics":{"equity":"NaN"}}})",
       R"(Unknown ACCOUNT_METRICS {"allMetrics":{"equity":"NaN"}})",
       "[ws] Failed to parse ACCOUNT_METRICS body: invalid type: string \"NaN\", expected f64 at "
       "allMetrics.equity\n"},
      {R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":1},{"orderId":2}]})",
       "Orders A1 n=2", "[ws] ORDERS raw body: [{\"orderId\":1},{\"orderId\":2}]\n"},
      {R"({"type":"ORDERS","body":[{"orderId":1},{"createdTime":"2023"}]})",
       R"(Unknown ORDERS [{"orderId":1},{"createdTime":"2023"}])",
       "[ws] ORDERS raw body: [{\"orderId\":1},{\"createdTime\":\"2023\"}]\n"
       "[ws] Failed to parse ORDERS body: invalid type: string \"2023\", expected i64 at "
       "[1].createdTime\n"},
      {R"({"type":"POSITIONS","accountId":"A1","body":[{"quantity":1,"positionKey":{"instrumentId":9}}]})",
       "Positions A1 n=1",
       "[ws] POSITIONS raw body: [{\"positionKey\":{\"instrumentId\":9},\"quantity\":1}]\n"},
      {R"({"type":"POSITIONS","body":{}})", "Unknown POSITIONS {}",
       "[ws] POSITIONS raw body: {}\n"
       "[ws] Failed to parse POSITIONS body: invalid type: map, expected a sequence\n"},
      {R"({"type":"QUOTE","body":[{"symbol":"A","date":1.7e12}]})",
       R"(Unknown QUOTE [{"date":1700000000000.0,"symbol":"A"}])",
       "[ws] Failed to parse QUOTE body: invalid type: floating point `1700000000000.0`, expected "
       "i64 at [0].date\n"},
      {R"({"type":"QUOTE","body":[{"symbol":"A","date":1.5}]})",
       R"(Unknown QUOTE [{"date":1.5,"symbol":"A"}])",
       "[ws] Failed to parse QUOTE body: invalid type: floating point `1.5`, expected i64 at "
       "[0].date\n"},
      {R"({"type":"QUOTE"})", "Unknown QUOTE null",
       "[ws] Failed to parse QUOTE body: invalid type: null, expected a sequence\n"},
      {R"({"type":"QUOTE","body":[["B",1,2,3,4]]})", "Quotes B", ""},
      {R"({"type":"TRADE","body":[{"symbol":"T","volume":1.5}]})",
       R"(Unknown TRADE [{"symbol":"T","volume":1.5}])",
       "[ws] Failed to parse TRADE body: invalid type: floating point `1.5`, expected i64 at "
       "[0].volume\n"},
      {R"({"type":"SUMMARY","body":[{"symbol":"S","dayHigh":2,"openInterest":3}]})", "Summaries",
       ""},
      {R"({"type":"SUMMARY","body":{}})", "Unknown SUMMARY {}",
       "[ws] Failed to parse SUMMARY body: invalid type: map, expected a sequence\n"},
      {R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{}})", "ShortLocateDestinations", ""},
      {R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["A","B"]}})",
       "ShortLocateDestinations A B", ""},
      {R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":null}})",
       R"(Unknown SHORT_LOCATE_DESTINATIONS {"destinationCodes":null})",
       "[ws] Failed to parse SHORT_LOCATE_DESTINATIONS body: invalid type: null, expected a "
       "sequence at destinationCodes\n"},
      {R"({"type":"INSTRUMENTS","body":[{"id":1,"symbol":"EURUSD"}]})", "Instruments n=1", ""},
      // A member that is no text is left out; the batch is kept.
      {R"({"type":"INSTRUMENTS","body":[{"id":1,"additionalFields":{"a":1}}]})", "Instruments n=1",
       ""},
      {R"({"type":"INSTRUMENTS","body":[{"id":1,"additionalFields":[1]}]})",
       R"(Unknown INSTRUMENTS [{"additionalFields":[1],"id":1}])",
       "[ws] Failed to parse INSTRUMENTS body: invalid type: sequence, expected a map at "
       "[0].additionalFields\n"},
  };
  for (const MessageCase& c : cases) {
    std::string traces;
    const DxTradeMessage message = decode(c.envelope, &traces);
    EXPECT_EQ(describe(message), c.message) << c.envelope;
    EXPECT_EQ(traces, c.traces) << c.envelope;
  }
}

std::vector<BrokerEvent> events_of(const std::string& envelope) {
  return decode(envelope).into_broker_events();
}

TEST(StreamMessages, AccountsBecomeNormalizedAccounts) {
  const auto events =
      events_of(R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"id":"A","cashType":"CASH",)"
                R"("tradeAssetTypes":["FX"],"currency":"USD","paperMoney":false},{"id":null}],)"
                R"("currentAccount":{"id":7,"accountCode":"D1","paperMoney":true}}})");
  ASSERT_EQ(events.size(), 1u);
  const auto& accounts = std::get<event::Accounts>(events[0]);
  const std::vector<Account> expected = {
      {"A", std::nullopt, "CASH", std::vector<std::string>{"FX"}, "USD", false},
      {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(accounts.accounts, expected);
  const Account current{"7", "D1", std::nullopt, std::nullopt, std::nullopt, true};
  EXPECT_EQ(accounts.current, current);
}

TEST(StreamMessages, QuotesAndTradesBecomeQuoteEvents) {
  auto events = events_of(
      R"({"type":"QUOTE","body":[{"symbol":"AAPL","bid":1,"ask":2,"date":1700000000000},{"bid":3},)"
      R"({"symbol":null,"bid":4},{"symbol":"MSFT","markPrice":5.5}]})");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<event::Quote>(events[0]).quote,
            (PriceQuote{1.0, 2.0, std::nullopt, 1700000000000, "AAPL"}));
  EXPECT_EQ(std::get<event::Quote>(events[1]).quote,
            (PriceQuote{std::nullopt, std::nullopt, 5.5, std::nullopt, "MSFT"}));

  events = events_of(
      R"({"type":"TRADE","body":[{"symbol":"X","last":10.5,"time":5,"volume":3,"quantity":1,"lastDirection":-1}]})");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<event::Quote>(events[0]).quote,
            (PriceQuote{std::nullopt, std::nullopt, 10.5, 5, "X"}));

  EXPECT_TRUE(events_of(R"({"type":"SUMMARY","body":[{"symbol":"S","dayHigh":2}]})").empty());
}

TEST(StreamMessages, OrdersAreCompleted) {
  auto events = events_of(
      R"({"type":"ORDERS","accountId":123,"body":[)"
      R"({"quantity":-5,"timeInForce":"GTC","instruments":{"MSFT":1,"AAPL":2},"modifiedTime":0,"createdTime":1700000000999},)"
      R"({"quantity":0,"lastFillTime":1700000000999,"modifiedTime":0},)"
      R"({"quantity":"x","account":"OWN","side":"BUY","tif":"DAY","timeInForce":"GTC","instrument":"I",)"
      R"("instruments":{"Z":1},"issueTime":"kept","transactionTime":"kept","createdTime":0,"lastFillTime":0},)"
      R"({"instruments":{}},{"instruments":["A"]}]})");
  ASSERT_EQ(events.size(), 1u);
  const auto& orders = std::get<event::Orders>(events[0]);
  EXPECT_EQ(orders.account_id, "123");
  ASSERT_EQ(orders.orders.size(), 5u);
  const Order& sell = orders.orders[0];
  EXPECT_EQ(sell.account, "123");
  EXPECT_EQ(sell.side, "SELL");
  EXPECT_EQ(sell.tif, "GTC");
  EXPECT_EQ(sell.instrument, "AAPL");
  EXPECT_EQ(sell.issue_time, "2023-11-14T22:13:20Z");
  EXPECT_EQ(sell.transaction_time, "1970-01-01T00:00:00Z");
  const Order& buy = orders.orders[1];
  EXPECT_EQ(buy.side, "BUY");
  EXPECT_EQ(buy.tif, std::nullopt);
  EXPECT_EQ(buy.transaction_time, "2023-11-14T22:13:20Z");
  EXPECT_EQ(buy.issue_time, std::nullopt);
  const Order& filled = orders.orders[2];
  EXPECT_EQ(filled.account, "OWN");
  EXPECT_EQ(filled.side, "BUY");
  EXPECT_EQ(filled.tif, "DAY");
  EXPECT_EQ(filled.instrument, "I");
  EXPECT_EQ(filled.issue_time, "kept");
  EXPECT_EQ(filled.transaction_time, "kept");
  EXPECT_EQ(orders.orders[3].instrument, std::nullopt);
  EXPECT_EQ(orders.orders[3].side, std::nullopt);
  EXPECT_EQ(orders.orders[4].instrument, std::nullopt);

  events = events_of(R"({"type":"ORDERS","body":[{"orderId":"1"}]})");
  EXPECT_EQ(std::get<event::Orders>(events.at(0)).orders.at(0).account, std::nullopt);
  EXPECT_EQ(std::get<event::Orders>(events.at(0)).account_id, "");

  events = events_of(R"({"type":"ORDERS","accountId":"A","body":[]})");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::get<event::Orders>(events[0]).orders.empty());
}

TEST(StreamMessages, OtherKindsBecomeTheirEvents) {
  auto events = events_of(
      R"({"type":"ACCOUNT_METRICS","accountId":"A","body":{"allMetrics":{"equity":10,"openPl":-1.5}}})");
  ASSERT_EQ(events.size(), 1u);
  AccountMetrics metrics;
  metrics.equity = 10;
  metrics.open_pl = -1.5;
  EXPECT_EQ(std::get<event::AccountMetrics>(events[0]).metrics, metrics);
  EXPECT_EQ(std::get<event::AccountMetrics>(events[0]).account_id, "A");

  events = events_of(R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"B"}})");
  EXPECT_EQ(std::get<event::AccountSwitched>(events.at(0)).account_id, "B");

  events = events_of(R"({"type":"POSITIONS","accountId":"A","body":[{"symbol":"S"}]})");
  EXPECT_EQ(std::get<event::Positions>(events.at(0)).positions.at(0).symbol, "S");

  events = events_of(R"({"type":"INSTRUMENTS","body":[{"id":"1"},{"id":2}]})");
  EXPECT_EQ(std::get<event::Instruments>(events.at(0)).instruments.at(1).id, "2");

  events = events_of(R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["X"]}})");
  EXPECT_EQ(std::get<event::ShortLocateDestinations>(events.at(0)).codes,
            std::vector<std::string>{"X"});
}

TEST(StreamMessages, UnknownMessagesGiveNoEventAndATruncatedTrace) {
  const std::string long_text = std::string(180, 'a') + "ééééééééééééééééééééééé";
  DxTradeMessage message = decode(R"({"type":"NEWS","body":{"text":")" + long_text + "\"}}");
  TraceCapture traces;
  EXPECT_TRUE(std::move(message).into_broker_events().empty());
  // {"text":" is 9 characters; 191 more fit into 200.
  EXPECT_EQ(traces.text(), "[ws] Unhandled message type=NEWS body={\"text\":\"" +
                               std::string(180, 'a') + "ééééééééééé\n");

  std::string failure_traces;
  DxTradeMessage failed = decode(R"({"type":"SUMMARY","body":{}})", &failure_traces);
  traces.clear();
  EXPECT_TRUE(std::move(failed).into_broker_events().empty());
  EXPECT_EQ(failure_traces,
            "[ws] Failed to parse SUMMARY body: invalid type: map, expected a sequence\n");
  EXPECT_EQ(traces.text(), "[ws] Unhandled message type=SUMMARY body={}\n");
}

TEST(StreamMessages, ValueToString) {
  const std::pair<nlohmann::json, std::string> cases[] = {
      {nullptr, ""},
      {"abc", "abc"},
      {12345, "12345"},
      {-7, "-7"},
      {1.5, "1.5"},
      {1500.0, "1500.0"},
      {true, "true"},
      {nlohmann::json::array({1, 2}), "[1,2]"},
      {nlohmann::json::parse(R"({"b":1,"a":"x"})"), R"({"a":"x","b":1})"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(value_to_string(value), text) << value.dump();
}

}  // namespace
}  // namespace vexmoor::dxtrade
