#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dxtrade/auth.hpp"
#include "dxtrade/bot_protection.hpp"
#include "dxtrade/cookie_jar.hpp"
#include "dxtrade/headers.hpp"
#include "dxtrade/order_answer.hpp"
#include "dxtrade/order_body.hpp"
#include "dxtrade/request_id.hpp"
#include "dxtrade/suggest.hpp"
#include "order_requests.hpp"

namespace vexmoor::dxtrade {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

net::HttpResponse response_with(std::vector<std::pair<std::string, std::string>> headers) {
  net::HttpResponse response;
  response.status = 200;
  response.headers = std::move(headers);
  return response;
}

TEST(CookieJar, MergesPairsByTheFirstEqualsSign) {
  CookieJar jar;
  jar.merge_from_response(response_with({{"Set-Cookie", "JSESSIONID=a=b; Path=/; HttpOnly"},
                                         {"Content-Type", "text/html"},
                                         {"set-cookie", "  lang = en ; Secure"},
                                         {"SET-COOKIE", "flag"}}));
  EXPECT_THAT(jar.cookies, ElementsAre(Pair("JSESSIONID", "a=b"), Pair("lang", "en")));

  jar.merge_from_response(response_with({{"Set-Cookie", "JSESSIONID=; Max-Age=0"}}));
  EXPECT_EQ(jar.cookies.at("JSESSIONID"), "");
  EXPECT_EQ(jar.to_header_string(), "JSESSIONID=; lang=en");
}

TEST(CookieJar, EmptyJarGivesEmptyHeader) { EXPECT_EQ(CookieJar{}.to_header_string(), ""); }

TEST(BotChallenge, ByTheProtectionsHeadersOrPages) {
  const struct {
    long status;
    HeaderPairs headers;
    const char* body;
    bool challenge;
  } cases[] = {
      {403, {{"CF-Mitigated", "challenge"}}, "", true},
      {429, {{"x-datadome", "protected"}}, "", true},
      {403, {}, "<!DOCTYPE html><html><head><TITLE>Just a moment...</TITLE>", true},
      {403, {}, "<title>Attention Required! | Cloudflare</title>", true},
      {403,
       {},
       "<script src=\"/cdn-cgi/challenge-platform/h/b/orchestrate/jsch/v1\"></script>",
       true},
      {403, {}, "<script src=\"https://ct.captcha-delivery.com/c.js\"></script>", true},
      {403, {}, "<iframe src=\"/_Incapsula_Resource?SWUDNSAI=31\"></iframe>", true},
      // Only refusals: a page that mentions the words otherwise is none.
      {200, {{"cf-mitigated", "challenge"}}, "<title>Just a moment...</title>", false},
      {401, {{"cf-mitigated", "challenge"}}, "", false},
      {403, {{"Server", "cloudflare"}}, "<title>Forbidden</title>", false},
      {429, {}, R"({"errorCode":"TOO_MANY_REQUESTS"})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_bot_challenge(c.status, c.headers, c.body), c.challenge) << c.body;
}

TEST(CsrfToken, IsCutAfterTheCsrfName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(<meta name="csrf" content="abc">)", "abc"},
      {R"(<meta content="early"><meta name="csrf" value="x">)", ""},
      {R"(<meta content="x" name="other">)", ""},
      {R"(<meta name="csrf" content="unterminated)", ""},
      {R"(<meta name="csrf" content="">)", ""},
      {R"(<p name="csrf"></p><meta content="later" name="csrf" content="second">)", "later"},
  };
  for (const auto& [page, token] : cases) EXPECT_EQ(auth::extract_csrf_token(page), token) << page;
}

std::vector<std::string> names(const net::HeaderList& headers) {
  std::vector<std::string> out;
  for (const auto& header : headers) out.push_back(header.first);
  return out;
}

TEST(HeaderSets, PageSetInBrowserOrder) {
  const auto headers = page_headers();
  EXPECT_THAT(names(headers), ElementsAre("Accept", "Accept-Language", "Accept-Encoding",
                                          "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform",
                                          "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site",
                                          "Sec-Fetch-User", "Upgrade-Insecure-Requests"));
  EXPECT_EQ(headers[3].second,
            "\"Not(A:Brand\";v=\"99\", \"Google Chrome\";v=\"133\", \"Chromium\";v=\"133\"");
  EXPECT_EQ(headers[5].second, "\"Linux\"");
  EXPECT_EQ(headers[6].second, "document");
}

TEST(HeaderSets, JsonSetsDifferOnlyInCsrfAndTrackingRows) {
  const JsonHeaderValues values{"https://dx.example", "", "track-1", "a=1; b=2"};
  const auto auth_set = json_headers(JsonHeaderSet::Auth, values);
  EXPECT_THAT(
      auth_set,
      ElementsAre(Pair("Content-Type", "application/json; charset=UTF-8"), Pair("Accept", "*/*"),
                  Pair("Accept-Language", "en-US,en;q=0.9"),
                  Pair("Accept-Encoding", "gzip, deflate, br, zstd"),
                  Pair("X-Requested-With", "XMLHttpRequest"), Pair("X-CSRF-Token", ""),
                  Pair("X-Atmosphere-tracking-id", "track-1"),
                  Pair("Sec-CH-UA", page_headers()[3].second), Pair("Sec-CH-UA-Mobile", "?0"),
                  Pair("Sec-CH-UA-Platform", "\"Linux\""), Pair("Sec-Fetch-Dest", "empty"),
                  Pair("Sec-Fetch-Mode", "cors"), Pair("Sec-Fetch-Site", "same-origin"),
                  Pair("Origin", "https://dx.example"), Pair("Referer", "https://dx.example/"),
                  Pair("Cookie", "a=1; b=2")));
  auto without = [&](std::vector<std::string> dropped) {
    auto expected = auth_set;
    std::erase_if(expected, [&](const auto& header) {
      return std::find(dropped.begin(), dropped.end(), header.first) != dropped.end();
    });
    return expected;
  };
  EXPECT_EQ(json_headers(JsonHeaderSet::Switch, values), without({"X-Atmosphere-tracking-id"}));
  EXPECT_EQ(json_headers(JsonHeaderSet::Login, values),
            without({"X-Atmosphere-tracking-id", "X-CSRF-Token"}));
}

TEST(LoginBody, HasSortedKeys) {
  EXPECT_EQ(*auth::login_body("trader \"1\"", "p@ss"),
            R"({"password":"p@ss","username":"trader \"1\""})");
  EXPECT_FALSE(auth::login_body("\xff", "x"));
  // The firm's platform name, when configured, sorts last.
  EXPECT_EQ(*auth::login_body("u", "p", "ftmo"),
            R"({"password":"p","username":"u","vendor":"ftmo"})");
  EXPECT_EQ(*auth::login_body("u", "p", ""), R"({"password":"p","username":"u","vendor":""})");
  EXPECT_FALSE(auth::login_body("u", "p", "\xff"));
}

TEST(RequestId, NumberIsTheUuidModuloPlusOffset) {
  UuidBytes zeros{};
  EXPECT_EQ(request_id(zeros, "track"), "gwt-uid-1000-track");
  UuidBytes ones;
  ones.fill(0xFF);
  EXPECT_EQ(request_id(ones, "x"), "gwt-uid-8455-x");
  UuidBytes counting{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                     0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  EXPECT_EQ(request_id(counting, ""), "gwt-uid-5215-");
  EXPECT_EQ(uuid_text(counting), "01234567-89ab-cdef-0123-456789abcdef");

  const std::string text = uuid_text(random_uuid());
  EXPECT_THAT(text, ::testing::MatchesRegex(
                        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

TEST(InstrumentId, AcceptsSignedDecimalsWithin64Bits) {
  EXPECT_EQ(parse_instrument_id("12345"), 12345);
  EXPECT_EQ(parse_instrument_id("+7"), 7);
  EXPECT_EQ(parse_instrument_id("-7"), -7);
  EXPECT_EQ(parse_instrument_id("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parse_instrument_id("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  for (const char* bad : {"", "+", "-", "12a45", " 1", "1 ", "9223372036854775808",
                          "-9223372036854775809", "0x10", "++1"}) {
    EXPECT_EQ(parse_instrument_id(bad), std::nullopt) << bad;
  }
}

struct OrderCase {
  std::string name;
  OrderRequest order;
  std::optional<std::string> account_id;
  std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OrderCase& value, std::ostream* out) { *out << value.name; }

class OrderBodies : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderBodies, AreWrittenCompactWithSortedKeys) {
  const auto& param = GetParam();
  auto body = order_body(param.order, param.account_id, "gwt-uid-1234-t");
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, param.expected);
}

OrderRequest order(OrderSide side, double quantity, OrderType type = OrderType::Market,
                   std::optional<double> limit = std::nullopt,
                   std::optional<std::string> instrument_id = std::nullopt,
                   std::optional<PositionEffect> effect = std::nullopt) {
  return testing::order_request("AAPL", side, quantity, type, limit, TimeInForce::Gtc, effect,
                                instrument_id);
}

OrderRequest with_stop(OrderRequest request, double stop) {
  request.stop_price = stop;
  return request;
}

OrderRequest with_protection(OrderRequest request, std::optional<double> stop_loss,
                             std::optional<double> take_profit) {
  request.protection = Protection{stop_loss, take_profit};
  return request;
}

constexpr OrderSide kBuy = OrderSide::Buy;
constexpr OrderSide kSell = OrderSide::Sell;

std::string body(const std::string& account, const std::string& leg, const std::string& rest) {
  return R"({"accountId":")" + account + R"(","directExchange":false,"legs":[{)" + leg + R"(}],)" +
         rest + R"(,"requestId":"gwt-uid-1234-t","timeInForce":"GTC"})";
}

constexpr const char* kPlainLeg = R"("positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL")";

// The body of a plain leg with `members` sorted in after the request id.
std::string body_with(const std::string& account, const std::string& rest,
                      const std::string& members) {
  std::string text = body(account, kPlainLeg, rest);
  text.insert(text.find(R"(,"timeInForce")"), "," + members);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, OrderBodies,
    ::testing::Values(
        OrderCase{
            "MarketBuy", order(kBuy, 100), "ACC-1",
            body("ACC-1", kPlainLeg, R"("orderSide":"BUY","orderType":"MARKET","quantity":100)")},
        OrderCase{
            "Sell", order(kSell, 100), "A",
            body("A", kPlainLeg, R"("orderSide":"SELL","orderType":"MARKET","quantity":-100)")},
        OrderCase{
            "Fraction", order(kSell, 2.5), "A",
            body("A", kPlainLeg, R"("orderSide":"SELL","orderType":"MARKET","quantity":-2.5)")},
        OrderCase{"ZeroIsAFloat", order(kBuy, 0), "A",
                  body("A", kPlainLeg, R"("orderSide":"BUY","orderType":"MARKET","quantity":0.0)")},
        OrderCase{
            "ZeroSellIsNegativeZero", order(kSell, 0), "A",
            body("A", kPlainLeg, R"("orderSide":"SELL","orderType":"MARKET","quantity":-0.0)")},
        OrderCase{
            "NaNIsNull", order(kBuy, std::nan("")), "A",
            body("A", kPlainLeg, R"("orderSide":"BUY","orderType":"MARKET","quantity":null)")},
        OrderCase{
            "HugeSaturates", order(kSell, 1e30), "A",
            body("A", kPlainLeg,
                 R"("orderSide":"SELL","orderType":"MARKET","quantity":-9223372036854775808)")},
        OrderCase{"LimitWithoutPriceHasNone", order(kBuy, 1, OrderType::Limit), "A",
                  body("A", kPlainLeg, R"("orderSide":"BUY","orderType":"LIMIT","quantity":1)")},
        OrderCase{
            "StopLimitWithPrice", order(kBuy, 1, OrderType::StopLimit, 101.25), "A",
            body("A", kPlainLeg,
                 R"("limitPrice":101.25,"orderSide":"BUY","orderType":"STOP_LIMIT","quantity":1)")},
        OrderCase{"MarketIgnoresPrice", order(kBuy, 1, OrderType::Market, 5.0), "A",
                  body("A", kPlainLeg, R"("orderSide":"BUY","orderType":"MARKET","quantity":1)")},
        OrderCase{
            "StopIgnoresLimitPrice", with_stop(order(kBuy, 1, OrderType::Stop, 5.0), 4.5), "A",
            R"({"accountId":"A","directExchange":false,"legs":[{)" + std::string(kPlainLeg) +
                R"(}],"orderSide":"BUY","orderType":"STOP","quantity":1,"requestId":"gwt-uid-1234-t",)"
                R"("stopPrice":4.5,"timeInForce":"GTC"})"},
        OrderCase{
            "StopLimitHasBothPrices", with_stop(order(kSell, 2, OrderType::StopLimit, 99.5), 100),
            "A",
            R"({"accountId":"A","directExchange":false,"legs":[{)" + std::string(kPlainLeg) +
                R"(}],"limitPrice":99.5,"orderSide":"SELL","orderType":"STOP_LIMIT","quantity":-2,)"
                R"("requestId":"gwt-uid-1234-t","stopPrice":100.0,"timeInForce":"GTC"})"},
        OrderCase{
            "Protection", with_protection(order(kSell, 2, OrderType::Limit, 99.5), 101.0, 95.25),
            "A",
            body_with(
                "A", R"("limitPrice":99.5,"orderSide":"SELL","orderType":"LIMIT","quantity":-2)",
                R"("stopLoss":{"fixedPrice":101.0,"orderChainId":0,"orderId":0,"orderType":"STOP",)"
                R"("priceFixed":true,"quantityForProtection":-2,"removed":false},)"
                R"("takeProfit":{"fixedPrice":95.25,"orderChainId":0,"orderId":0,"orderType":"LIMIT",)"
                R"("priceFixed":true,"quantityForProtection":-2,"removed":false})")},
        OrderCase{
            "OnlyAStopLoss", with_protection(order(kBuy, 3), 90.0, std::nullopt), "A",
            body_with(
                "A", R"("orderSide":"BUY","orderType":"MARKET","quantity":3)",
                R"("stopLoss":{"fixedPrice":90.0,"orderChainId":0,"orderId":0,"orderType":"STOP",)"
                R"("priceFixed":true,"quantityForProtection":3,"removed":false})")},
        OrderCase{
            "InstrumentIdAndEffect",
            order(kBuy, 1, OrderType::Market, {}, "12345", PositionEffect::Closing), "A",
            body(
                "A",
                R"("instrumentId":12345,"positionEffect":"CLOSING","ratioQuantity":1,"symbol":"AAPL")",
                R"("orderSide":"BUY","orderType":"MARKET","quantity":1)")},
        OrderCase{"BadInstrumentIdIsLeftOut", order(kBuy, 1, OrderType::Market, {}, "12a45"), "A",
                  body("A", kPlainLeg, R"("orderSide":"BUY","orderType":"MARKET","quantity":1)")},
        OrderCase{"NoAccountIsEmptyText", order(kBuy, 1), std::nullopt,
                  body("", kPlainLeg, R"("orderSide":"BUY","orderType":"MARKET","quantity":1)")}),
    [](const auto& info) { return info.param.name; });

// The sign follows the side's text exactly: only "SELL" negates (the
// typed side always writes it so).
TEST(OrderBody, SignedQuantityNegatesOnlyExactSell) {
  EXPECT_EQ(signed_quantity(-100, "sell"), 100);
  EXPECT_EQ(signed_quantity(100, "SELL"), -100);
  EXPECT_EQ(signed_quantity(-100, "BUY"), 100);
}

TEST(OrderAnswer, RefusalReasonFromAJsonObjectBody) {
  const struct {
    std::string body;
    std::optional<std::string> reason;
  } cases[] = {
      {R"({"errorCode":"INVALID_ORDER","message":"Unknown instrument X"})",
       "Unknown instrument X (INVALID_ORDER)"},
      {R"({"description":"Account is not available"})", "Account is not available"},
      {R"({"errorCode":42})", "42"},
      {R"({"unexpected":[1]})", R"({"unexpected":[1]})"},
      {std::string(300, 'x').insert(0, R"({"message":")") + "\"}", std::string(200, 'x')},
      {"not json", std::nullopt},
      {"[1,2]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_reason(c.body), c.reason) << c.body;
}

TEST(OrderAnswer, TheAnswersIdsStatusAndReason) {
  const OrderAck working =
      order_ack(R"({"orderId":700001,"orderChainId":"700001","status":"WORKING"})", "ref-1");
  EXPECT_EQ(working.order_id, "700001");
  EXPECT_EQ(working.order_chain_id, "700001");
  EXPECT_EQ(working.status, OrderStatus::Working);
  EXPECT_EQ(working.broker_status, "WORKING");
  EXPECT_EQ(working.client_ref, "ref-1");
  EXPECT_TRUE(working.answer_from_broker);
  const OrderAck rejected = order_ack(R"({"status":"REJECTED","description":"Market closed"})", "");
  EXPECT_EQ(rejected.status, OrderStatus::Rejected);
  EXPECT_EQ(rejected.reason, "Market closed");
  const OrderAck plain = order_ack("accepted", "");
  EXPECT_EQ(plain.order_id, std::nullopt);
  EXPECT_EQ(plain.status, OrderStatus::Unknown);
  EXPECT_EQ(plain.answer, "accepted");
}

TEST(OrderBody, RefusesTextThatIsNotUtf8) {
  auto body = order_body(testing::order_request("\xC3", OrderSide::Buy, 1), "A", "id");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind(), Error::Kind::Io);
}

TEST(CloseBody, KeepsDeclaredOrderAndLeavesOutAbsentAccount) {
  // Named requests: GCC 12 warns falsely of an uninitialised optional in a
  // braced temporary.
  ClosePositionRequest full;
  full.position_key.account_id = "ACC-1";
  full.position_key.position_code = "P-9";
  full.position_key.symbol = "EUR/USD";
  full.request_id = "gwt-uid-1000-u";
  EXPECT_EQ(
      *close_body(full),
      R"({"positionKey":{"accountId":"ACC-1","positionCode":"P-9","symbol":"EUR/USD"},"requestId":"gwt-uid-1000-u"})");
  ClosePositionRequest without_account;
  without_account.position_key.position_code = "P-9";
  without_account.position_key.symbol = "X";
  without_account.request_id = "r";
  EXPECT_EQ(*close_body(without_account),
            R"({"positionKey":{"positionCode":"P-9","symbol":"X"},"requestId":"r"})");
}

std::vector<SymbolSuggest> suggestions(const std::string& text) {
  auto decoded = json::decode_json<SuggestResponse>(text);
  EXPECT_TRUE(decoded) << text << ": " << decoded.error().display();
  std::vector<SymbolSuggest> out;
  if (decoded) {
    for (const auto& suggest : decoded->suggests) out.push_back(to_symbol_suggest(suggest));
  }
  return out;
}

TEST(SuggestResponse, DecodesObjectsAndPositionalArrays) {
  EXPECT_THAT(suggestions(R"({"suggests":[{"id":12345,"name":"AAPL"}],"other":1})"),
              ElementsAre(SymbolSuggest{"12345", "AAPL", std::nullopt, std::nullopt}));
  EXPECT_THAT(suggestions(R"({"suggests":[{"id":"12345","description":"d","type":"STOCK"}]})"),
              ElementsAre(SymbolSuggest{"12345", std::nullopt, "d", "STOCK"}));
  EXPECT_THAT(suggestions(R"({"suggests":[{"id":null,"name":null}]})"),
              ElementsAre(SymbolSuggest{}));
  EXPECT_THAT(suggestions(R"([[[1.5,"N","D","T"]]])"),
              ElementsAre(SymbolSuggest{"1.5", "N", "D", "T"}));
  EXPECT_TRUE(suggestions("{}").empty());
  EXPECT_TRUE(suggestions("[]").empty());
}

TEST(SuggestResponse, RejectsWrongShapes) {
  for (const char* text :
       {R"({"suggests":null})", R"({"suggests":{}})", R"({"suggests":[{"name":1}]})",
        R"({"suggests":[{"id":1,"id":2}]})", R"({"suggests":[["a","b"]]})", "\"text\""}) {
    EXPECT_FALSE(json::decode_json<SuggestResponse>(text)) << text;
  }
}

}  // namespace
}  // namespace vexmoor::dxtrade
