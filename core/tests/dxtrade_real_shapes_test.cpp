// Stream messages in the shapes real DXtrade platforms send (our own values):
// orders that name their instrument only in the legs, "NaN" texts for
// absent prices, the platform's rejection text, per-position metrics and
// trade-log entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxtrade/frames.hpp"
#include "dxtrade/messages_trace.hpp"
#include "dxtrade_stream_support.hpp"

namespace vexmoor::dxtrade {
namespace {

using testing::prefixed;

// Puts the frame prefix before the envelope and runs the real frame parser, so the tests cover the
// path from wire text to typed messages.
std::vector<DxTradeMessage> decode_all(const std::string& envelope) {
  return parse_atmosphere_frame(prefixed(envelope)).messages;
}

// Runs each decoded message through its conversion to broker events and joins the results in
// message order. A message may give no event, one or several, so the tests check the size before
// they index. The conversion consumes the message, hence the moves.
std::vector<BrokerEvent> events_of(const std::string& envelope) {
  std::vector<BrokerEvent> events;
  for (DxTradeMessage& message : decode_all(envelope)) {
    for (BrokerEvent& event : std::move(message).into_broker_events())
      events.push_back(std::move(event));
  }
  return events;
}

// Covers where an order's instrument name comes from and how side and prices are derived, with
// five orders in one message. The third and fourth orders carry a name outside the legs as well,
// so they show which source wins.
TEST(RealShapes, OrdersNameTheirInstrumentInTheLegs) {
  const auto events = events_of(R"({"type":"ORDERS","accountId":"default:1001","body":[
    {"orderId":700001,"orderChainId":700001,"type":"LIMIT","status":"WORKING","quantity":5,
     "limitPrice":189.5,"averagePrice":"NaN","filledQuantity":0,"remainingQuantity":5,"timeInForce":"GTC",
     "legs":[{"instrumentId":5101,"symbol":"AAPL","positionCode":null,"positionEffect":"OPENING",
              "ratioQuantity":1,"price":189.5,"averagePrice":"NaN","filledQuantity":0}]},
    {"orderId":700002,"type":"MARKET","status":"REJECTED","finalStatus":true,"quantity":-3,
     "limitPrice":"NaN","statusDescription":"Not enough margin",
     "legs":[{"instrumentId":"3438","symbol":null,"positionCode":"700000","positionEffect":"CLOSING",
              "ratioQuantity":1,"price":"NaN"}]},
    {"orderId":700003,"instrument":"TOP","legs":[{"symbol":"LEG"}]},
    {"orderId":700004,"instruments":{"FROM-MAP":{}},"legs":[{"symbol":"LEG"}]},
    {"orderId":700005,"legs":[]}]})");
  // The five orders stay together in one event; they are not split into one event each.
  ASSERT_EQ(events.size(), 1u);
  const auto& orders = std::get<event::Orders>(events[0]).orders;
  ASSERT_EQ(orders.size(), 5u);

  // One row for each order, in the order of the body. The side comes from the sign of the
  // quantity: 5 gives BUY, -3 gives SELL, and no quantity gives no side. A name in "instrument",
  // or the key of the "instruments" map, wins over the leg's symbol, so "LEG" must not appear. The
  // empty legs list of the last order must give no name.
  const struct {
    std::optional<std::string> instrument;
    std::optional<std::string> side;
    std::optional<double> limit_price;
    std::optional<std::string> status_description;
  } expected[] = {
      {"AAPL", "BUY", 189.5, std::nullopt},
      // No symbol in the leg: the state names it by the leg's instrument id.
      {std::nullopt, "SELL", std::nullopt, "Not enough margin"},
      {"TOP", std::nullopt, std::nullopt, std::nullopt},
      {"FROM-MAP", std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (std::size_t i = 0; i < orders.size(); ++i) {
    // Adds the row's index to a failure message, since the checks in the loop are the same for all
    // five orders.
    SCOPED_TRACE(i);
    EXPECT_EQ(orders[i].account, "default:1001");
    EXPECT_EQ(orders[i].instrument, expected[i].instrument);
    EXPECT_EQ(orders[i].side, expected[i].side);
    EXPECT_EQ(orders[i].limit_price, expected[i].limit_price);
    EXPECT_EQ(orders[i].status_description, expected[i].status_description);
    // Holds for both ways a price can be missing: the first order sends the text "NaN", the others
    // leave the key out. Neither may turn into a number, as a NaN would compare unequal even to
    // itself.
    EXPECT_EQ(orders[i].average_price, std::nullopt);
  }
  // The leg keeps its ids as text, which is what the state needs to look up the name that this
  // order lacks.
  EXPECT_EQ(orders[1].legs->front().instrument_id, "3438");
  EXPECT_EQ(orders[1].legs->front().position_code, "700000");
}

// The platform mixes numbers and numbers in quotes. Both must decode to the same kind of value:
// "101263.00" becomes 101263.0 and "0.0123" becomes 0.0123.
TEST(RealShapes, MetricsWithTheRealKeys) {
  const auto events =
      events_of(R"({"type":"ACCOUNT_METRICS","accountId":"1001","body":{"allMetrics":{
    "equity":101250.5,"availableFunds":98000,"openPl":-12.5,"cashBalance":"101263.00",
    "availableBalance":99000.25,"riskLevel":"0.0123","marginCallLevel":50,"usedMargin":3250.5,
    "fpl":"-12.5","currency":"USD"}}})");
  ASSERT_EQ(events.size(), 1u);
  const AccountMetrics& metrics = std::get<event::AccountMetrics>(events[0]).metrics;
  // Exact comparison is fine for these doubles, because the literal and the JSON text denote the
  // same decimal and so round to the same value.
  EXPECT_EQ(metrics.equity, 101250.5);
  EXPECT_EQ(metrics.available_funds, 98000.0);
  EXPECT_EQ(metrics.open_pl, -12.5);
  EXPECT_EQ(metrics.cash_balance, 101263.0);
  EXPECT_EQ(metrics.available_balance, 99000.25);
  EXPECT_EQ(metrics.risk_level, 0.0123);
  EXPECT_EQ(metrics.margin_call_level, 50.0);
  // The body has no such key, and an absent metric stays empty instead of reading as zero.
  EXPECT_EQ(metrics.cash_without_loan, std::nullopt);
}

// Three entries with different ways of naming their position end up in a single event for the
// account, in the order they were sent.
TEST(RealShapes, PositionMetricsBecomeOneEvent) {
  auto events = events_of(R"({"type":"POSITION_METRICS","accountId":1001,"body":[
    {"uid":"1001-700001","positionCode":"700001","instrumentId":5101,"fpl":12.25,"margin":950},
    {"positionKey":{"positionCode":"POS-EUR","instrumentId":3438},"fpl":"-4.5"},
    {"uid":"1001-9","fpl":"NaN"}]})");
  ASSERT_EQ(events.size(), 1u);
  const auto& metrics = std::get<event::PositionMetrics>(events[0]);
  // The envelope gives the account as a number; the event holds it as text.
  EXPECT_EQ(metrics.account_id, "1001");
  // The first entry has its code and instrument id at the top level, the second inside
  // "positionKey", and both land in the same fields, with the numeric id 5101 as "5101". The
  // quoted "-4.5" is read as a number. The third keeps its uid although its "NaN" leaves no value,
  // so an entry without a figure is not dropped.
  const std::vector<PositionMetric> expected = {
      {"1001-700001", std::nullopt, "700001", "5101", 12.25},
      {std::nullopt, std::nullopt, "POS-EUR", "3438", -4.5},
      {"1001-9", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(metrics.metrics, expected);

  // A body that is no list of entries is traced and gives nothing.
  TraceCapture traces;
  // The body is a single object here. It is not taken for a list of one, unlike the trade-log
  // bodies below, which may be either.
  EXPECT_TRUE(events_of(R"({"type":"POSITION_METRICS","body":{"uid":"x"}})").empty());
  EXPECT_NE(
      traces.text().find(
          "[ws] Failed to parse POSITION_METRICS body: invalid type: map, expected a sequence\n"),
      std::string::npos)
      << traces.text();
}

// A rejection with a reason becomes an Order notice that carries the order's id and the reason;
// other entries with a status become an Info text with an empty id.
TEST(RealShapes, TradeLogEntriesBecomeNotices) {
  using Kind = event::Notice::Kind;
  // The first body is one entry, the second a list of five that gives two notices. There the chain
  // id stands in for the missing order id, "rejected" counts in lower case too, and the reason may
  // be plain text or an object with a "key". The NEWS entry, the one whose parameters are text and
  // the one without a status give nothing.
  const struct {
    const char* body;
    std::vector<event::Notice> notices;
  } cases[] = {
      {R"({"messageCategory":"TRADE_LOG","messageType":"ORDER","parametersTO":{"orderId":700002,
          "orderStatus":"REJECTED","rejectReason":{"key":"Not enough margin"}}})",
       {{Kind::Order, "700002", 0, "Not enough margin"}}},
      {R"([{"messageCategory":"TRADE_LOG","parametersTO":{"orderChainId":"700003","orderStatus":"rejected",
           "rejectReason":"Market closed"}},
          {"messageCategory":"TRADE_LOG","parametersTO":{"orderId":700001,"orderStatus":"COMPLETED"}},
          {"messageCategory":"NEWS","parametersTO":{"orderId":1,"orderStatus":"COMPLETED"}},
          {"messageCategory":"TRADE_LOG","parametersTO":"odd"},
          {"messageCategory":"TRADE_LOG","parametersTO":{"orderId":700004}}])",
       {{Kind::Order, "700003", 0, "Market closed"},
        {Kind::Info, "", 0, "Order 700001 COMPLETED"}}},
      // A rejection without a reason tells only that.
      {R"({"messageCategory":"TRADE_LOG","parametersTO":{"orderId":700005,"orderStatus":"REJECTED"}})",
       {{Kind::Info, "", 0, "Order 700005 REJECTED"}}},
      {R"([])", {}},
  };
  for (const auto& c : cases) {
    // The body is spliced into the envelope as it stands, so each case must be a complete JSON
    // value.
    const auto events =
        events_of(std::string(R"({"type":"MESSAGE","accountId":"1001","body":)") + c.body + "}");
    std::vector<event::Notice> notices;
    // std::get throws if an event is not a Notice, so an event of another type fails the test too.
    for (const BrokerEvent& event : events) notices.push_back(std::get<event::Notice>(event));
    EXPECT_EQ(notices, c.notices) << c.body;
  }
  TraceCapture traces;
  // The capture starts before the decoding, since the trace is written while the body is parsed.
  EXPECT_TRUE(events_of(R"({"type":"MESSAGE","body":"text"})").empty());
  EXPECT_NE(traces.text().find(
                "[ws] Failed to parse MESSAGE body: invalid type: string \"text\", expected a "
                "trade-log entry or a sequence of them\n"),
            std::string::npos)
      << traces.text();
}

// The account is read from the envelope whatever the type or body: the number 1001 becomes "1001",
// the "default:" prefix is kept, and a missing id gives an empty string.
TEST(RealShapes, EveryMessageKeepsItsEnvelopesAccount) {
  const struct {
    const char* envelope;
    const char* account;
  } cases[] = {
      {R"({"type":"POSITIONS","accountId":1001,"body":[]})", "1001"},
      {R"({"type":"QUOTE","accountId":"default:7","body":[]})", "default:7"},
      {R"({"type":"NEWS","accountId":"N","body":{}})", "N"},
      {R"({"type":"ACCOUNT_METRICS","body":{"allMetrics":{}}})", ""},
  };
  for (const auto& c : cases) {
    // Looks at the decoded messages instead of the broker events, because the bodies here are
    // empty and the account is a field of the message itself.
    const auto messages = decode_all(c.envelope);
    ASSERT_EQ(messages.size(), 1u) << c.envelope;
    EXPECT_EQ(messages[0].envelope_account, c.account) << c.envelope;
  }
}

}  // namespace
}  // namespace vexmoor::dxtrade
