/*
 * Pins how JSON text becomes the trading records and how an order becomes text again. The decoding
 * tests give text to decode_json and check either the fields or, through expect_failures, the
 * exact error with its path. The encoding tests compare encode_order with fixed text or with the
 * JSON library's own layout, then decode the result, so a change to one direction shows up in the
 * other. At the end the number and time texts are checked on their own. Which fields are lenient
 * and which are strict differs from record to record, and much of the table data marks that line.
 */
#include "model/json/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/json/write.hpp"

namespace vexmoor {
namespace {

using json::decode_json;

// An order's figures and ids are lenient: the text "NaN" leaves the quantity absent and a numeric
// id becomes text, and neither fails the order.
TEST(OrderDecoding, LenientFieldsAndNulls) {
  auto order = decode_json<Order>(R"({"orderId": 123, "quantity": "NaN", "legs": null})");
  ASSERT_TRUE(order.ok()) << order.error().text();
  Order expected;
  expected.order_id = "123";
  EXPECT_EQ(*order, expected);

  // A numeric id is rewritten in the writer's number form and not copied as sent, so 1.5e3 becomes
  // 1500.0.
  EXPECT_EQ(decode_json<Order>(R"({"orderId": 1.5e3})")->order_id, "1500.0");
  EXPECT_EQ(decode_json<Order>(R"({"orderChainId": "c-1"})")->order_chain_id, "c-1");
  // Even a list is taken as an id, as its compact text: the space after the comma is gone.
  EXPECT_EQ(decode_json<Order>(R"({"orderChainId": [1, true]})")->order_chain_id, "[1,true]");
  // An object in place of a price is passed over, and the price beside it is still read.
  EXPECT_EQ(decode_json<Order>(R"({"limitPrice": 5, "averagePrice": {}})")->limit_price, 5.0);
}

// The last key is one the order does not know; it is ignored and does not fail the decoding.
TEST(OrderDecoding, EveryField) {
  auto order = decode_json<Order>(R"({
    "account": "ACC1", "orderId": "O1", "orderCode": "C1", "version": 3, "clientOrderId": "cl",
    "actionCode": "NEW", "legCount": 1, "type": "LIMIT", "instrument": "AAPL", "status": "WORKING",
    "finalStatus": false, "side": "BUY", "tif": "DAY",
    "legs": [{"instrument": "AAPL", "positionEffect": "OPEN", "price": 150.25, "legRatio": 1,
              "quantity": 10, "filledQuantity": 0, "remainingQuantity": 10, "averagePrice": "NaN"}],
    "issueTime": "2023-11-14T22:13:20Z", "transactionTime": "t", "orderChainId": 77,
    "quantity": 10, "limitPrice": 150.25, "averagePrice": null, "filledQuantity": 0,
    "remainingQuantity": 10, "timeInForce": "GTC", "instruments": {"AAPL": {"id": 1}},
    "createdTime": 1700000000999, "modifiedTime": -5, "lastFillTime": 0, "unknown": [1]})");
  ASSERT_TRUE(order.ok()) << order.error().text();
  EXPECT_EQ(order->account, "ACC1");
  EXPECT_EQ(order->version, 3);
  EXPECT_EQ(order->leg_count, 1);
  EXPECT_EQ(order->order_type, "LIMIT");
  EXPECT_EQ(order->final_status, false);
  ASSERT_TRUE(order->legs.has_value());
  ASSERT_EQ(order->legs->size(), 1u);
  const OrderLeg& leg = order->legs->front();
  EXPECT_EQ(leg.position_effect, "OPEN");
  EXPECT_EQ(leg.price, 150.25);
  EXPECT_EQ(leg.leg_ratio, 1.0);
  // The text "NaN" in a leg reads as absent, just as the null average price of the order itself
  // does.
  EXPECT_EQ(leg.average_price, std::nullopt);
  EXPECT_EQ(order->order_chain_id, "77");
  EXPECT_EQ(order->average_price, std::nullopt);
  EXPECT_EQ(order->time_in_force, "GTC");
  // The instruments object is held twice over: the name AAPL, and the whole object as compact
  // text.
  EXPECT_EQ(order->instruments, (OrderInstruments{"AAPL", JsonText{R"({"AAPL":{"id":1}})"}}));
  EXPECT_EQ(order->created_time, 1700000000999);
  EXPECT_EQ(order->modified_time, -5);
  EXPECT_EQ(order->last_fill_time, 0);
}

// Pairs an input with the full error text it must give, including the path to the bad value.
struct FailureCase {
  const char* json;
  const char* failure;
};

// The assertion returns from this helper only: a case that decodes after all ends its table, but
// the calling test goes on with its next statements.
template <class T>
void expect_failures(std::initializer_list<FailureCase> cases) {
  for (const auto& c : cases) {
    const Result<T> result = decode_json<T>(c.json);
    ASSERT_FALSE(result.ok()) << c.json;
    EXPECT_EQ(result.error().text(), c.failure) << c.json;
  }
}

// These fields take no conversion: 1.0 is refused as a version although it is whole, and a time
// sent as text is refused as well. A repeated key fails even for the lenient orderId, while inside
// a kept value the last one wins. Errors at the root, such as a list in place of an order, carry
// no path.
TEST(OrderDecoding, StrictFieldsFail) {
  expect_failures<Order>({
      {R"({"version": 1.0})", "invalid type: floating point `1.0`, expected i64 at version"},
      {R"({"createdTime": "1700000000000"})",
       "invalid type: string \"1700000000000\", expected i64 at createdTime"},
      {R"({"account": 5})", "invalid type: integer `5`, expected a string at account"},
      {R"({"finalStatus": "true"})",
       "invalid type: string \"true\", expected a boolean at finalStatus"},
      {R"({"legs": {}})", "invalid type: map, expected a sequence at legs"},
      {R"({"legs": [null]})", "invalid type: null, expected struct OrderLeg at legs[0]"},
      {R"({"legs": [{"instrument": 1}]})",
       "invalid type: integer `1`, expected a string at legs[0].instrument"},
      {R"({"orderId": 1, "orderId": 2})", "duplicate field `orderId`"},
      {R"([])", "invalid type: sequence, expected struct Order"},
  });
}

// Unlike an order, a position fails on a figure sent as "NaN". Whole numbers are still accepted as
// doubles, so -3 reads as -3.0. In the position key the instrument id may be a number, but the
// position code must be text.
TEST(PositionDecoding, NumbersAreStrict) {
  auto position = decode_json<Position>(R"({
    "uid": "u1", "accountId": "ACC1", "positionKey": {"instrumentId": 42, "positionCode": "P1"},
    "quantity": -3, "cost": 1.5, "costBasis": 2, "openCost": 3, "marginRate": 0.25,
    "time": 1700000000000, "modifiedTime": 1, "userLogin": "me",
    "takeProfit": {"price": 10}, "stopLoss": null, "symbol": "AAPL"})");
  ASSERT_TRUE(position.ok()) << position.error().text();
  EXPECT_EQ(position->position_key, (PositionKey{"42", "P1"}));
  EXPECT_EQ(position->quantity, -3.0);
  // Only the space is lost here: the kept text is the compact form of what was sent.
  EXPECT_EQ(position->take_profit, JsonText{R"({"price":10})"});
  EXPECT_EQ(position->stop_loss, std::nullopt);
  EXPECT_EQ(position->symbol, "AAPL");

  expect_failures<Position>({
      {R"({"quantity": "NaN"})", "invalid type: string \"NaN\", expected f64 at quantity"},
      {R"({"time": 1.5})", "invalid type: floating point `1.5`, expected i64 at time"},
      {R"({"positionKey": {"positionCode": 3}})",
       "invalid type: integer `3`, expected a string at positionKey.positionCode"},
  });
  // The same value in an order leg is absent.
  auto order = decode_json<Order>(R"({"legs": [{"quantity": "NaN"}]})");
  ASSERT_TRUE(order.ok());
  EXPECT_EQ(order->legs->front().quantity, std::nullopt);
}

// The integer fields are bounded by their type: 3000000000 is above the 32-bit limit of 2147483647
// and fails as an invalid value, not as an invalid type.
TEST(InstrumentDecoding, FieldsAndTextMap) {
  auto instrument = decode_json<Instrument>(R"({
    "id": 1001, "symbol": "EURUSD", "description": "Euro", "type": "FOREX", "subtype": "S",
    "currency": "USD", "currencyPrecision": 2, "precision": 5, "pipsSize": 0.0001,
    "quantityIncrement": 1000, "quantityPrecision": 0, "priceIncrement": 0.00001, "lotSize": 100000,
    "multiplier": 1, "open": true, "tradingHours": "24/5",
    "additionalFields": {"b": "2", "a": "1"}})");
  ASSERT_TRUE(instrument.ok()) << instrument.error().text();
  EXPECT_EQ(instrument->id, "1001");
  EXPECT_EQ(instrument->instrument_type, "FOREX");
  EXPECT_EQ(instrument->precision, 5);
  EXPECT_EQ(instrument->lot_size, 100000.0);
  EXPECT_EQ(instrument->open, true);
  // The text gives b before a, so the order of arrival is not part of the result.
  EXPECT_EQ(instrument->additional_fields, (TextFields{{"a", "1"}, {"b", "2"}}));

  // Members that are no text are left out, the others kept.
  auto mixed = decode_json<Instrument>(
      R"({"additionalFields": {"a": 1, "b": "2", "c": null, "d": [], "e": {}}})");
  ASSERT_TRUE(mixed.ok()) << mixed.error().text();
  EXPECT_EQ(mixed->additional_fields, (TextFields{{"b", "2"}}));
  // A null leaves the whole map absent, which is not the same as an empty map.
  EXPECT_EQ(decode_json<Instrument>(R"({"additionalFields": null})")->additional_fields,
            std::nullopt);

  // The leniency covers the members of the map only; a list in place of the map itself still
  // fails.
  expect_failures<Instrument>({
      {R"({"additionalFields": [1]})",
       "invalid type: sequence, expected a map at additionalFields"},
      {R"({"precision": 3000000000})",
       "invalid value: integer `3000000000`, expected i32 at precision"},
      {R"({"open": 1})", "invalid type: integer `1`, expected a boolean at open"},
  });
}

// The expected record is filled by position, so it depends on the order in which the fields are
// declared. All twelve values differ, so two keys read into each other's fields would show.
TEST(AccountMetricsDecoding, TwelveStrictFloats) {
  auto metrics = decode_json<AccountMetrics>(R"({
    "availableFunds": 1, "openPl": 2, "equity": 3, "initialMargin": 4, "maintenanceMargin": 5,
    "netLiquidation": 6, "cashWithoutLoan": 7, "stockBuyingPower": 8, "settledFunds": 9,
    "dayClosedPl": 10, "dayNetPl": 11, "dayOpenPl": 12.5})");
  ASSERT_TRUE(metrics.ok()) << metrics.error().text();
  EXPECT_EQ(*metrics, (AccountMetrics{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.5}));
  expect_failures<AccountMetrics>({
      {R"({"equity": "NaN"})", "invalid type: string \"NaN\", expected f64 at equity"},
  });
}

// Real platforms name an order's instrument in its legs; the keys read on
// top of the legs' eight never fail an order, whatever they hold.
TEST(OrderDecoding, RealShapedLegsAndStatusDescription) {
  struct Case {
    const char* json;
    OrderLeg leg;
    std::optional<std::string> status_description;
  };
  // The price was sent as "NaN" and is therefore left unset here, while the rest of the leg is
  // read.
  OrderLeg full;
  full.position_effect = "OPENING";
  full.instrument_id = "5101";
  full.symbol = "AAPL";
  full.position_code = "700001";
  full.ratio_quantity = 1.0;
  // The ratio was sent as the text "1". This field takes numbers only, so it stays absent and is
  // not converted.
  OrderLeg no_symbol;
  no_symbol.instrument_id = "ID-7";
  no_symbol.price = 1.25;
  // The ids turn what they get into text, so true becomes "true" and 42 becomes "42". The symbol
  // takes only text, and the 5 sent for it is dropped.
  OrderLeg odd;
  odd.position_code = "42";
  odd.instrument_id = "true";
  const Case cases[] = {
      {R"({"legs":[{"instrumentId":5101,"positionEffect":"OPENING","symbol":"AAPL","positionCode":"700001",
           "ratioQuantity":1,"price":"NaN"}],"statusDescription":"Not enough margin"})",
       full, "Not enough margin"},
      {R"({"legs":[{"instrumentId":"ID-7","symbol":null,"price":1.25,"ratioQuantity":"1"}],"statusDescription":null})",
       no_symbol, std::nullopt},
      {R"({"legs":[{"instrumentId":true,"symbol":5,"positionCode":42,"ratioQuantity":[]}],"statusDescription":3})",
       odd, std::nullopt},
  };
  for (const Case& c : cases) {
    auto order = decode_json<Order>(c.json);
    ASSERT_TRUE(order.ok()) << c.json << ": " << order.error().text();
    ASSERT_TRUE(order->legs.has_value()) << c.json;
    EXPECT_EQ(order->legs->front(), c.leg) << c.json;
    EXPECT_EQ(order->status_description, c.status_description) << c.json;
  }
}

// The extra leg keys come after the leg's fixed eight and appear only when set: this leg has no
// symbol or position code, so neither key is written, while its average price is written as null.
TEST(OrderEncoding, RealShapedMembersOnlyWhenKnown) {
  Order order;
  OrderLeg leg;
  leg.instrument_id = "5101";
  leg.ratio_quantity = 1.0;
  order.legs = std::vector<OrderLeg>{leg};
  order.status_description = "Market closed";
  const std::string encoded = encode_order(order);
  EXPECT_NE(encoded.find(R"("averagePrice":null,"instrumentId":"5101","ratioQuantity":1.0}])"),
            std::string::npos)
      << encoded;
  EXPECT_TRUE(encoded.ends_with(R"("timeInForce":null,"statusDescription":"Market closed"})"))
      << encoded;
  const auto decoded = decode_json<Order>(encoded);
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  EXPECT_EQ(*decoded, order);
}

TEST(AccountMetricsDecoding, RealKeysAreNumbersOrNumericTexts) {
  struct Case {
    const char* value;
    std::optional<double> read;
  };
  // A text counts only when all of it is a number: "1e3" gives 1000, but a leading space, trailing
  // letters or an empty text leave the field absent. None of these values fails the record.
  const Case cases[] = {
      {"1250.5", 1250.5},           {"-3", -3.0},
      {R"("1250.5")", 1250.5},      {R"("-0.25")", -0.25},
      {R"("1e3")", 1000.0},         {R"("NaN")", std::nullopt},
      {R"("")", std::nullopt},      {R"(" 1")", std::nullopt},
      {R"("12abc")", std::nullopt}, {"null", std::nullopt},
      {"true", std::nullopt},       {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    // Pointers to members let one loop try every value on each of the four keys, 48 documents in
    // all.
    for (const auto& [key, field] :
         {std::pair{"cashBalance", &AccountMetrics::cash_balance},
          std::pair{"availableBalance", &AccountMetrics::available_balance},
          std::pair{"riskLevel", &AccountMetrics::risk_level},
          std::pair{"marginCallLevel", &AccountMetrics::margin_call_level}}) {
      const std::string json = std::string(R"({")") + key + R"(":)" + c.value + "}";
      auto metrics = decode_json<AccountMetrics>(json);
      ASSERT_TRUE(metrics.ok()) << json << ": " << metrics.error().text();
      EXPECT_EQ((*metrics).*field, c.read) << json;
    }
  }
  // The twelve keys stay strict beside them.
  auto mixed = decode_json<AccountMetrics>(R"({"equity":"5","cashBalance":"5"})");
  ASSERT_FALSE(mixed.ok());
  EXPECT_EQ(mixed.error().text(), "invalid type: string \"5\", expected f64 at equity");
}

// The codes may stand at the top level or inside positionKey, and the profit figure may come as
// fpl or openPl, as a number or as numeric text. Either shape fills the same fields.
TEST(PositionMetricDecoding, FlatOrNestedKeysAndLenientFigures) {
  auto flat = decode_json<PositionMetric>(
      R"({"uid":"1001-700001","accountId":1001,"positionCode":"700001","instrumentId":5101,"fpl":"-12.5"})");
  ASSERT_TRUE(flat.ok()) << flat.error().text();
  EXPECT_EQ(*flat, (PositionMetric{"1001-700001", "1001", "700001", "5101", -12.5}));
  auto nested = decode_json<PositionMetric>(
      R"({"positionKey":{"positionCode":"POS-1","instrumentId":"3438"},"openPl":7,"margin":{"x":1}})");
  ASSERT_TRUE(nested.ok()) << nested.error().text();
  EXPECT_EQ(*nested, (PositionMetric{std::nullopt, std::nullopt, "POS-1", "3438", 7.0}));
  // A list in place of the key object is passed over here, so the metric comes out empty instead
  // of failing.
  auto odd = decode_json<PositionMetric>(R"({"uid":null,"positionKey":[1],"fpl":"NaN"})");
  ASSERT_TRUE(odd.ok()) << odd.error().text();
  EXPECT_EQ(*odd, PositionMetric{});
}

// The good first order is not handed out when the second fails, and the path starts with the index
// of the bad element. An empty list is a success with no elements.
TEST(RecordLists, OneBadElementFailsTheList) {
  const auto list = decode_json<std::vector<Order>>(R"([{"orderId": 1}, {"createdTime": "x"}])");
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().text(), "invalid type: string \"x\", expected i64 at [1].createdTime");
  EXPECT_EQ(decode_json<std::vector<Order>>("[]")->size(), 0u);
}

// The comparison is on text, so the order of these 23 keys counts as much as their presence.
constexpr const char* kEmptyOrderJson =
    R"({"account":null,"orderId":null,"orderCode":null,"version":null,"clientOrderId":null,)"
    R"("actionCode":null,"legCount":null,"type":null,"instrument":null,"status":null,)"
    R"("finalStatus":null,"side":null,"tif":null,"legs":null,"issueTime":null,)"
    R"("transactionTime":null,"orderChainId":null,"quantity":null,"limitPrice":null,)"
    R"("averagePrice":null,"filledQuantity":null,"remainingQuantity":null,"timeInForce":null})";

// The instruments and the three numeric times are read but never written, so setting them leaves
// the text unchanged. An order that has them set does not survive a round trip.
TEST(OrderEncoding, AbsentFieldsAreNullAndDecodeOnlyFieldsAreLeftOut) {
  EXPECT_EQ(encode_order(Order{}), kEmptyOrderJson);
  Order order;
  order.instruments = OrderInstruments{"X", JsonText{R"({"X":1})"}};
  order.created_time = 1;
  order.modified_time = 2;
  order.last_fill_time = 3;
  EXPECT_EQ(encode_order(order), kEmptyOrderJson);
  EXPECT_EQ(nlohmann::ordered_json::parse(encode_order(order)).size(), 23u);
}

// Mixes set and absent fields with values that are hard to write: a quote and a newline in texts,
// NaN, infinity and a very large number. A test that decodes the result must first clear the two
// figures that are not finite.
Order sample_order() {
  Order order;
  order.account = "ACC\"1";
  order.order_id = "O1";
  order.version = 7;
  order.leg_count = 1;
  order.final_status = true;
  order.side = "SELL";
  // The sum 0.1 + 0.2 is not the double nearest to 0.3, so it needs all 17 digits:
  // 0.30000000000000004.
  order.legs =
      std::vector<OrderLeg>{OrderLeg{"AAPL", "OPEN", 150.25, 1.0, 10.0, 0.0, 10.0, 0.1 + 0.2}};
  order.quantity = -10.0;
  order.limit_price = 1500.0;
  order.average_price = std::numeric_limits<double>::quiet_NaN();
  order.filled_quantity = std::numeric_limits<double>::infinity();
  order.remaining_quantity = 1e21;
  order.time_in_force = "DAY\n";
  return order;
}

TEST(OrderEncoding, ValuesAndFloatForms) {
  EXPECT_EQ(
      encode_order(sample_order()),
      R"({"account":"ACC\"1","orderId":"O1","orderCode":null,"version":7,"clientOrderId":null,)"
      R"("actionCode":null,"legCount":1,"type":null,"instrument":null,"status":null,)"
      R"("finalStatus":true,"side":"SELL","tif":null,)"
      R"("legs":[{"instrument":"AAPL","positionEffect":"OPEN","price":150.25,"legRatio":1.0,)"
      R"("quantity":10.0,"filledQuantity":0.0,"remainingQuantity":10.0,)"
      R"("averagePrice":0.30000000000000004}],"issueTime":null,"transactionTime":null,)"
      R"("orderChainId":null,"quantity":-10.0,"limitPrice":1500.0,"averagePrice":null,)"
      R"("filledQuantity":null,"remainingQuantity":1e+21,"timeInForce":"DAY\n"})");
}

// The library's own indented output is the reference. It is parsed as ordered_json because the
// plain type would sort the keys.
TEST(OrderEncoding, IndentedFormMatchesTheWritersLayout) {
  for (Order order : {Order{}, sample_order()}) {
    const std::string compact = encode_order(order);
    // This holds only for numbers that the library prints the same way as encode_order does.
    // FloatText below has one where they differ, and such a value in the sample would break this
    // line.
    EXPECT_EQ(encode_order(order, 2), nlohmann::ordered_json::parse(compact).dump(2));
    // An empty list of legs is written as [] and not as null, and must stay on one line when
    // indented.
    order.legs = std::vector<OrderLeg>{};
    EXPECT_EQ(encode_order(order, 2), nlohmann::ordered_json::parse(encode_order(order)).dump(2));
  }
  EXPECT_NE(encode_order(sample_order(), 2)
                .find("\n  \"legs\": [\n    {\n      \"instrument\": \"AAPL\","),
            std::string::npos);
}

TEST(OrderEncoding, RoundTripsThroughDecoding) {
  Order order = sample_order();
  // NaN and infinity are written as null, which reads back as absent, so with them left in the two
  // orders could not be equal.
  order.average_price.reset();
  order.filled_quantity.reset();
  const auto decoded = decode_json<Order>(encode_order(order));
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  EXPECT_EQ(*decoded, order);
  const auto indented = decode_json<Order>(encode_order(order, 2));
  ASSERT_TRUE(indented.ok());
  EXPECT_EQ(*indented, order);
}

// Stop prices, trailing figures and bracket links follow the 23 keys, each
// only when known, so orders without them encode as they always did.
TEST(OrderEncoding, StopFieldsFollowOnlyWhenKnown) {
  Order order;
  order.order_type = "STOP";
  order.stop_price = 185.5;
  order.parent_id = "41";
  // Comparing everything from timeInForce to the end shows both that the new keys come after it
  // and that the unset trailing figures leave no keys.
  const std::string encoded = encode_order(order);
  EXPECT_EQ(encoded.substr(encoded.find("\"timeInForce\"")),
            R"("timeInForce":null,"stopPrice":185.5,"parentId":"41"})");
  order.trailing_amount = 0.5;
  order.trailing_percent = 1.25;
  order.oca_group = "vx-41";
  const auto decoded = decode_json<Order>(encode_order(order));
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  EXPECT_EQ(*decoded, order);
  // The 23 fixed keys and the five optional ones set above make 28; the order type is already
  // among the 23.
  EXPECT_EQ(nlohmann::ordered_json::parse(encode_order(order, 2)).size(), 28u);
  // The platform's numeric parent id reads as text, like the other ids.
  const auto numeric = decode_json<Order>(R"({"type":"STOP","stopPrice":1.25,"parentId":7})");
  ASSERT_TRUE(numeric.ok()) << numeric.error().text();
  EXPECT_EQ(numeric->stop_price, 1.25);
  EXPECT_EQ(numeric->parent_id, "7");
}

// One bad byte makes the whole order encode as an empty text, so callers must check for that.
// to_json replaces the bad bytes instead.
TEST(OrderEncoding, InvalidUtf8GivesEmptyText) {
  Order order;
  order.status = std::string("\xff");
  EXPECT_EQ(encode_order(order), "");
  // With the bad status gone, only the leg's text can cause the second empty result.
  order.status.reset();
  OrderLeg leg;
  leg.instrument = std::string("\xc3");
  order.legs = std::vector<OrderLeg>{leg};
  EXPECT_EQ(encode_order(order), "");
}

// Whole values keep a trailing .0 so that they still read as floats. The plain form ends between
// 0.0001 and 0.00001 on the small side, and at 1e15 on the large side, which is written 1e+15
// while the fifteen digits of 123456789012345.0 stay plain. The zero keeps its sign.
TEST(FloatText, ShortestRoundTripInTheWritersLayout) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {1500.0, "1500.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {123456789012345.0, "123456789012345.0"},
      {1e15, "1e+15"},
      {1.7e12, "1700000000000.0"},
      {49659.46013289037, "49659.46013289037"},  // the library's printer gives ...0366
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json::format_double(value), text) << text;
}

// Milliseconds are dropped by rounding down, not towards zero: -1 belongs to second -1 and gives
// 23:59:59, and -1001 to second -2 and gives 23:59:58. Years from 0 to 9999 have four digits and
// no sign, and larger ones get a plus. Outside the years -32767 to 32767 the result is empty:
// 971890963199999 is the last millisecond with a text, and the next one has none.
TEST(EpochMsToIso, UtcWholeSeconds) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1700000000999, "2023-11-14T22:13:20Z"},
      {-1000, "1969-12-31T23:59:59Z"},
      {-1, "1969-12-31T23:59:59Z"},  // floor: the second holding the instant
      {-999, "1969-12-31T23:59:59Z"},
      {-1001, "1969-12-31T23:59:58Z"},
      {951782400000, "2000-02-29T00:00:00Z"},
      {253402300799000, "9999-12-31T23:59:59Z"},
      {253402300800000, "+10000-01-01T00:00:00Z"},
      {-62135596800000, "0001-01-01T00:00:00Z"},
      {-62167219200000, "0000-01-01T00:00:00Z"},
      {-62167219201000, "-0001-12-31T23:59:59Z"},
      {971890963199999, "+32767-12-31T23:59:59Z"},
      {971890963200000, ""},
      {-1096193779200000, "-32767-01-01T00:00:00Z"},
      {-1096193779200001, ""},
      {std::numeric_limits<std::int64_t>::max(), ""},
      {std::numeric_limits<std::int64_t>::min(), ""},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(epoch_ms_to_iso(ms), text) << ms;
}

}  // namespace
}  // namespace vexmoor
