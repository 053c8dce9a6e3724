// The JSON forms of the records for output: exact texts, and that what is
// written reads back through the records' own decoders.
#include "vexmoor/records_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "model/json/records.hpp"
#include "vexmoor/utf8.hpp"

namespace vexmoor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives the position used both for the exact text and for the read-back. The whole-number quantity
// shows that a double keeps its fraction part when written: -1000 becomes -1000.0, while the
// integer times get none.
Position full_position() {
  Position p;
  p.uid = "u1";
  p.account_id = "1001";
  p.position_key = PositionKey{"3438", "POS-1"};
  p.quantity = -1000;
  p.cost = 1085.25;
  p.cost_basis = 1.08525;
  p.open_cost = 0.1;
  p.margin_rate = 0.05;
  p.time = 1700000000999;
  p.modified_time = -5;
  p.user_login = "demo";
  // This text goes out as it stands, so it has to be in the kept form already: no spaces, names
  // sorted. Otherwise the read-back, which puts it in that form, would not compare equal.
  p.take_profit = JsonText{R"({"orderId":7,"price":1.2,"tags":["a",null,true]})"};
  // A field that is set and holds null is not the same as an absent one: it is written as
  // "stopLoss":null, where an absent field leaves no key at all.
  p.stop_loss = JsonText{"null"};
  p.symbol = "EUR/USD";
  return p;
}

Instrument full_instrument() {
  Instrument i;
  i.id = "3438";
  i.symbol = "EUR/USD";
  i.description = "Euro vs US Dollar";
  i.instrument_type = "FOREX";
  i.subtype = "SPOT";
  i.currency = "USD";
  i.currency_precision = 2;
  i.precision = 5;
  i.pips_size = 0.0001;
  i.quantity_increment = 1000;
  i.quantity_precision = 0;
  // One step below the pip size of 0.0001, and the written form changes: 0.0001 stays plain, while
  // this one is written 1e-05.
  i.price_increment = 0.00001;
  i.lot_size = 100000;
  i.multiplier = 1;
  i.open = true;
  i.trading_hours = "Sun 17:00 - Fri 17:00";
  // The quote inside the first name shows that member names are escaped like values: a"b is
  // written as "a\"b".
  i.additional_fields = TextFields{{"a\"b", "c"}, {"isin", "EU0009652759"}};
  return i;
}

// Sets the twelve strict figures only. The cash balance, available balance, risk level and margin
// call level stay absent, so the expected text has no keys for them.
AccountMetrics full_metrics() {
  AccountMetrics m;
  m.available_funds = 41000.25;
  m.open_pl = -250.5;
  m.equity = 50250.5;
  m.initial_margin = 9000;
  m.maintenance_margin = 4500;
  m.net_liquidation = 50250.5;
  m.cash_without_loan = 50000;
  m.stock_buying_power = 100000;
  m.settled_funds = 49000;
  m.day_closed_pl = 12.5;
  m.day_net_pl = 0.1;
  m.day_open_pl = 1e-7;
  return m;
}

TEST(RecordsJson, EveryRecordWithEveryField) {
  Account account{"1001", "E2E-1001", "MARGIN", std::vector<std::string>{"FX", "CFD"}, "USD", true};
  // The symbol comes last in the struct but first in the JSON, so the writer's order is its own
  // and not that of the declaration.
  PriceQuote quote{1.0851, 1.0853, 1.0852, 1700000000999, "EUR/USD"};
  SymbolSuggest suggest{"3438", "EUR/USD", "Euro vs US Dollar", "FOREX"};
  // The records are written to text while the table is built, which lets one loop check records of
  // different types.
  const struct {
    const char* name;
    std::string json;
    std::string expected;
  } cases[] = {
      {"Position", to_json(full_position()),
       R"({"uid":"u1","accountId":"1001","positionKey":{"instrumentId":"3438","positionCode":"POS-1"},)"
       R"("quantity":-1000.0,"cost":1085.25,"costBasis":1.08525,"openCost":0.1,"marginRate":0.05,)"
       R"("time":1700000000999,"modifiedTime":-5,"userLogin":"demo",)"
       R"("takeProfit":{"orderId":7,"price":1.2,"tags":["a",null,true]},"stopLoss":null,"symbol":"EUR/USD"})"},
      {"Instrument", to_json(full_instrument()),
       R"({"id":"3438","symbol":"EUR/USD","description":"Euro vs US Dollar","type":"FOREX",)"
       R"("subtype":"SPOT","currency":"USD","currencyPrecision":2,"precision":5,"pipsSize":0.0001,)"
       R"("quantityIncrement":1000.0,"quantityPrecision":0,"priceIncrement":1e-05,"lotSize":100000.0,)"
       R"("multiplier":1.0,"open":true,"tradingHours":"Sun 17:00 - Fri 17:00",)"
       R"("additionalFields":{"a\"b":"c","isin":"EU0009652759"}})"},
      {"Account", to_json(account),
       R"({"id":"1001","accountCode":"E2E-1001","cashType":"MARGIN","tradeAssetTypes":["FX","CFD"],)"
       R"("currency":"USD","paperMoney":true})"},
      {"AccountMetrics", to_json(full_metrics()),
       R"({"availableFunds":41000.25,"openPl":-250.5,"equity":50250.5,"initialMargin":9000.0,)"
       R"("maintenanceMargin":4500.0,"netLiquidation":50250.5,"cashWithoutLoan":50000.0,)"
       R"("stockBuyingPower":100000.0,"settledFunds":49000.0,"dayClosedPl":12.5,"dayNetPl":0.1,)"
       R"("dayOpenPl":1e-07})"},
      {"PriceQuote", to_json(quote),
       R"({"symbol":"EUR/USD","bid":1.0851,"ask":1.0853,"last":1.0852,"time":1700000000999})"},
      {"SymbolSuggest", to_json(suggest),
       R"({"id":"3438","name":"EUR/USD","description":"Euro vs US Dollar","type":"FOREX"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json, c.expected) << c.name;
}

// An account's id and a quote's symbol are written even when empty; the other fields of these two
// records leave no key. A position, an instrument, metrics or a suggestion with nothing set is
// just {}.
TEST(RecordsJson, AbsentFieldsAreLeftOutButOrderKeepsItsNulls) {
  EXPECT_EQ(to_json(Position{}), "{}");
  EXPECT_EQ(to_json(Instrument{}), "{}");
  EXPECT_EQ(to_json(AccountMetrics{}), "{}");
  EXPECT_EQ(to_json(SymbolSuggest{}), "{}");
  EXPECT_EQ(to_json(Account{}), R"({"id":""})");
  EXPECT_EQ(to_json(PriceQuote{}), R"({"symbol":""})");
  Position keyless;
  // A key object that is set but has no members still shows as {}, so it can be told from a
  // position without any key.
  keyless.position_key = PositionKey{};
  EXPECT_EQ(to_json(keyless), R"({"positionKey":{}})");
  // The order's own fixed form, 23 keys all null.
  EXPECT_EQ(to_json(Order{}), encode_order(Order{}));
  EXPECT_EQ(to_json(std::vector<Order>{Order{}, Order{}}),
            "[" + encode_order(Order{}) + "," + encode_order(Order{}) + "]");
}

// Equality here covers doubles such as 0.1 and 1e-7, so the writer has to give enough digits for
// the reader to get exactly the same value back.
TEST(RecordsJson, WrittenRecordsReadBackEqual) {
  auto position = json::decode_json<Position>(to_json(full_position()));
  ASSERT_TRUE(position.ok()) << position.error().text();
  Position expected = full_position();
  expected.stop_loss.reset();  // a kept null reads back as absent
  EXPECT_EQ(*position, expected);

  auto instrument = json::decode_json<Instrument>(to_json(full_instrument()));
  ASSERT_TRUE(instrument.ok()) << instrument.error().text();
  EXPECT_EQ(*instrument, full_instrument());

  auto metrics = json::decode_json<AccountMetrics>(to_json(full_metrics()));
  ASSERT_TRUE(metrics.ok()) << metrics.error().text();
  EXPECT_EQ(*metrics, full_metrics());

  Order order;
  order.order_id = "O1";
  order.instrument = "AAPL";
  order.quantity = 10;
  // The leg's average price is absent. The order's form writes it as null, and null reads back as
  // absent, so the order still compares equal.
  order.legs =
      std::vector<OrderLeg>{OrderLeg{"AAPL", "OPENING", 150.25, 1, 10, 0, 10, std::nullopt}};
  auto read = json::decode_json<Order>(to_json(order));
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, order);
}

TEST(RecordsJson, InvalidUtf8BecomesReplacementCharacters) {
  // Each bad byte gives its own replacement character (EF BF BD), not one for a whole broken
  // sequence: the cut-short E2 82 gives two, the four bytes above U+10FFFF give four. The literals
  // around \xFF are split because a following b would be read as another hex digit of the escape.
  const struct {
    std::string_view in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // été stays
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                     // a byte that leads nothing
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short
      {"\xE2\x82x", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                                  // an emoji stays
  };
  for (const auto& c : cases) EXPECT_EQ(text::valid_utf8(c.in), c.out) << c.in;

  SymbolSuggest suggest;
  suggest.name = "bad\xFF";
  EXPECT_EQ(to_json(suggest), "{\"name\":\"bad\xEF\xBF\xBD\"}");

  // The order's encoder refuses such text; the document still comes out.
  Order order;
  // encode_order returns an empty text for an order like this, so to_json cannot simply pass its
  // result on. One bad text sits in the order and one in a leg, as both levels need the
  // replacement.
  order.instrument = "X\xFE";
  order.legs = std::vector<OrderLeg>{OrderLeg{}};
  order.legs->front().position_effect = "\xC3";  // cut short
  const std::string json = to_json(order);
  EXPECT_NE(json.find("\"instrument\":\"X\xEF\xBF\xBD\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"positionEffect\":\"\xEF\xBF\xBD\""), std::string::npos) << json;
}

// A price that is set but not finite is written as null, while the time, which was never set, has
// no key. JSON itself has no form for NaN or infinity.
TEST(RecordsJson, NumbersAndEscapes) {
  PriceQuote quote;
  quote.symbol = "A\n\"B\"\x01";
  quote.bid = kNaN;
  quote.ask = std::numeric_limits<double>::infinity();
  quote.last = 49659.46013289037;
  EXPECT_EQ(to_json(quote),
            R"({"symbol":"A\n\"B\"\u0001","bid":null,"ask":null,"last":49659.46013289037})");
}

// A kept value is held as the text it is written out as: compact, the
// members of every object sorted bytewise by name, of a name given twice the
// last value, numbers and strings in the writer's forms.
TEST(RecordsJson, KeptValuesAreHeldAsTheirWrittenText) {
  const struct {
    const char* sent;
    const char* kept;
  } cases[] = {
      {R"([0.1, 18446744073709551615, -3, {"k": [[], {}]}, "s"])",
       R"([0.1,18446744073709551615,-3,{"k":[[],{}]},"s"])"},
      {R"({"b": 1, "a": {"z": null, "B": true}, "\u00e9": 2, "A": 3})",
       R"({"A":3,"a":{"B":true,"z":null},"b":1,"é":2})"},
      {R"({"k": 1, "j": 2, "k": [3]})", R"({"j":2,"k":[3]})"},
      {R"({"n": [1.5e3, -0.0, 1e-7, 1.5e16, -9223372036854775808]})",
       R"({"n":[1500.0,-0.0,1e-07,1.5e+16,-9223372036854775808]})"},
      {R"({"s": "a\u0001\"\\/\t\u007f"})", "{\"s\":\"a\\u0001\\\"\\\\/\\t\x7f\"}"},
      {R"("text")", R"("text")"},
      {"false", "false"},
  };
  for (const auto& c : cases) {
    // The take profit can hold any JSON value, so it carries every case through the normal
    // decoder. A bare null is not among the cases, as it would read as an absent field.
    const std::string position = std::string(R"({"takeProfit": )") + c.sent + "}";
    auto decoded = json::decode_json<Position>(position);
    ASSERT_TRUE(decoded.ok()) << c.sent << ": " << decoded.error().text();
    ASSERT_TRUE(decoded->take_profit.has_value()) << c.sent;
    EXPECT_EQ(decoded->take_profit->text, c.kept) << c.sent;
    EXPECT_EQ(to_json(*decoded), std::string(R"({"takeProfit":)") + c.kept + "}") << c.sent;
  }
}

// Random values of every kind but fractions (which the JSON library writes
// its own way): the kept text is the compact text of the library's tree of
// the same value, whose objects are sorted maps keeping a name's last value.
TEST(RecordsJson, KeptTextIsTheCompactTextOfTheValue) {
  // The fixed seed makes each run of a build draw the same documents, so a failure comes back when
  // the test is run again.
  std::mt19937 random(7);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Builds the text of one random value and calls itself for the members of lists and objects,
  // which is why it is a std::function and not a plain lambda.
  const std::function<std::string(int)> value = [&](int depth) -> std::string {
    // Raw literals leave the escapes for the JSON parser to undo. The last text is a surrogate
    // pair that has to join into one character.
    static constexpr std::string_view kTexts[] = {R"("")", R"("x")", R"("\u00e9\n\"\\/")",
                                                  R"("\u0001\u007f")", R"("\ud83d\ude00")"};
    static constexpr std::string_view kNames[] = {"a",     "b", "A",       "\u00e9", "orderId",
                                                  "price", "",  R"(a\"b)", "aa"};
    // Below depth 3 only the first four cases can be drawn, none of which nests, so the recursion
    // ends at depth 4 at the latest.
    switch (pick(depth > 3 ? 4 : 6)) {
      case 0:
        return std::string(kTexts[pick(std::size(kTexts))]);
      case 1:
        // This is the largest unsigned 64-bit number, too big for a signed one; the smallest
        // signed number has a case of its own below. Both must keep all their digits.
        return pick(2) ? std::to_string(pick(1000000) - 500000) : "18446744073709551615";
      case 2:
        return pick(2) ? "null" : "true";
      case 3:
        return "-9223372036854775808";
      case 4: {
        std::string out = "[";
        for (int n = pick(4); n > 0; --n) out += value(depth + 1) + (n > 1 ? "," : "");
        return out + "]";
      }
      default: {
        std::string out = "{";
        // Up to five members are drawn from nine names, so repeated names do occur and test that
        // the last value wins. The empty name and the one with an escaped quote are in the draw
        // too.
        for (int n = pick(6); n > 0; --n) {
          out += "\"" + std::string(kNames[pick(std::size(kNames))]) + "\":" + value(depth + 1) +
                 (n > 1 ? "," : "");
        }
        return out + "}";
      }
    }
  };
  json::Parser parser;
  for (int round = 0; round < 2000; ++round) {
    const std::string text = value(0);
    auto root = parser.parse(text);
    ASSERT_TRUE(root.ok()) << text;
    JsonText kept;
    ASSERT_TRUE(read_value(*root, kept).ok());
    // The same parsed root is read a second time here, so read_value must leave it readable.
    EXPECT_EQ(kept.text, json::to_value(*root).dump()) << text;
  }
}

// Shows the two ways to treat an absent value: after key(), write_json has to put something and
// writes null, while member() drops the key together with the value. An empty list is still
// written as [].
TEST(RecordsJson, DocumentsOfSeveralRecords) {
  JsonWriter out;
  out.begin_object();
  out.key("account");
  write_json(out, std::optional<Account>());
  out.key("positions");
  write_json(out, std::vector<Position>{Position{}, Position{}});
  out.member("absent", std::optional<std::string>());
  out.member("count", std::optional<std::int64_t>(2));
  out.key("empty");
  write_json(out, std::vector<SymbolSuggest>{});
  out.end_object();
  EXPECT_EQ(std::move(out).take(), R"({"account":null,"positions":[{},{}],"count":2,"empty":[]})");
}

}  // namespace
}  // namespace vexmoor
