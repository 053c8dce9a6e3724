// The handle's requests against a local HTTP server: URLs, bodies, headers
// on the wire, answers and traces.
#include <functional>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dxtrade/handle.hpp"
#include "dxtrade/headers.hpp"
#include "net_http_test_server.hpp"
#include "order_requests.hpp"

namespace vexmoor::dxtrade {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using vexmoor::testing::CapturedRequest;
using vexmoor::testing::http_response;
using vexmoor::testing::order_request;
using vexmoor::testing::TestHttpServer;

// Answers by path prefix; everything else 404.
class Platform {
 public:
  using Route = std::function<std::string(const CapturedRequest&)>;

  Platform()
      : server_([this](const CapturedRequest& request) {
          for (const auto& [prefix, route] : routes_) {
            if (request.target.starts_with(prefix)) return route(request);
          }
          return http_response(404, "no route");
        }) {}

  void route(std::string prefix, Route route) {
    routes_.emplace_back(std::move(prefix), std::move(route));
  }
  std::string base_url() const { return server_.url(""); }
  std::vector<CapturedRequest> requests() const { return server_.requests(); }

  std::shared_ptr<DxTradeHandle> handle(std::optional<std::string> account = "ACC-1") const {
    CookieJar jar;
    jar.cookies = {{"JSESSIONID", "S1"}};
    return std::make_shared<DxTradeHandle>(
        base_url(), "csrf-1", "track-1",
        std::make_unique<net::HttpClient>(net::HttpClientOptions{kUserAgent}), jar,
        std::move(account));
  }

 private:
  std::vector<std::pair<std::string, Route>> routes_;  // set before the first request
  TestHttpServer server_;
};

Platform::Route answer(int status, std::string body, std::vector<std::string> headers = {}) {
  return [=](const CapturedRequest&) { return http_response(status, body, headers); };
}

TEST(DxTradeHandle, AuthHeadersGoOnTheWireInOrder) {
  Platform platform;
  platform.route("/api/orders/cancel", answer(200, "cancelled"));
  auto handle = platform.handle();
  auto result = handle->cancel("ACC 1", "chain/2");
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->answer, "cancelled");
  const auto request = platform.requests().at(0);
  EXPECT_EQ(request.method, "DELETE");
  EXPECT_EQ(request.target, "/api/orders/cancel?accountId=ACC%201&orderChainId=chain%2F2");
  const std::string base = platform.base_url();
  std::vector<std::string> expected = {
      "Host: " + base.substr(7),
      std::string("User-Agent: ") + kUserAgent,
  };
  for (const auto& [name, value] : handle->auth_headers()) expected.push_back(name + ": " + value);
  EXPECT_EQ(request.header_lines(), expected);
  EXPECT_THAT(expected, ::testing::Contains("X-CSRF-Token: csrf-1"));
  EXPECT_THAT(expected, ::testing::Contains("X-Atmosphere-tracking-id: track-1"));
  EXPECT_THAT(expected, ::testing::Contains("Cookie: JSESSIONID=S1"));
}

TEST(DxTradeHandle, PlaceOrderPostsPreCheckThenOrderWithOneRequestId) {
  Platform platform;
  platform.route("/api/prospectiveMetrics/orders/single", answer(200, std::string(600, 'm')));
  platform.route("/api/orders/single", answer(200, R"({"orderId":"O-1"})"));
  auto handle = platform.handle();
  ::testing::internal::CaptureStderr();
  auto result = handle->place(order_request("AAPL", OrderSide::Sell, 100, OrderType::Limit, 101.25,
                                            TimeInForce::Day, std::nullopt, std::string("12345")));
  const std::string traces = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->answer, R"({"orderId":"O-1"})");
  EXPECT_EQ(result->order_id, "O-1");
  EXPECT_TRUE(result->answer_from_broker);

  const auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/prospectiveMetrics/orders/single");
  EXPECT_EQ(requests[1].target, "/api/orders/single");
  EXPECT_EQ(requests[0].body, requests[1].body);
  const auto body = nlohmann::json::parse(requests[1].body);
  EXPECT_THAT(body["requestId"].get<std::string>(), MatchesRegex("gwt-uid-[1-9][0-9]{3}-track-1"));
  EXPECT_EQ(body["accountId"], "ACC-1");
  EXPECT_EQ(body["quantity"], -100);
  EXPECT_EQ(body["limitPrice"], 101.25);
  EXPECT_EQ(body["legs"][0]["instrumentId"], 12345);
  EXPECT_THAT(requests[1].header_lines(),
              ::testing::Contains("Content-Type: application/json; charset=UTF-8"));

  const std::string base = platform.base_url();
  EXPECT_EQ(traces, "[order] payload: " + requests[1].body + "\n" + "[order] POST " + base +
                        "/api/prospectiveMetrics/orders/single (pre-check)\n" +
                        "[order] pre-check response: " + std::string(500, 'm') + "\n" +
                        "[order] POST " + base + "/api/orders/single (order)\n");
}

TEST(DxTradeHandle, FailedPreCheckStillPostsTheOrder) {
  Platform platform;
  platform.route("/api/orders/single", answer(500, "rejected"));
  auto handle = platform.handle(std::nullopt);
  ::testing::internal::CaptureStderr();
  auto result = handle->place(
      order_request("AAPL", OrderSide::Buy, 1, OrderType::Market, std::nullopt, TimeInForce::Gtc));
  const std::string traces = ::testing::internal::GetCapturedStderr();
  const std::string base = platform.base_url();
  EXPECT_THAT(traces, HasSubstr("[order] pre-check failed (continuing): HTTP 404 from " + base +
                                "/api/prospectiveMetrics/orders/single: no route\n"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "HTTP error: HTTP 500 from " + base + "/api/orders/single: rejected");
  EXPECT_EQ(nlohmann::json::parse(platform.requests().at(1).body)["accountId"], "");
}

// A refusal keeps its display text and carries the platform's own words
// when a 4xx body gives them; a server error or a failed transfer has none.
TEST(DxTradeHandle, ARefusalCarriesThePlatformsReason) {
  Platform platform;
  platform.route("/api/orders/cancel?accountId=A&orderChainId=400",
                 answer(400, R"({"errorCode":"INVALID_ORDER","message":"Unknown order"})"));
  platform.route("/api/orders/cancel?accountId=A&orderChainId=404", answer(404, "not json"));
  platform.route("/api/orders/cancel?accountId=A&orderChainId=500",
                 answer(500, R"({"message":"boom"})"));
  const auto handle = platform.handle();
  const struct {
    const char* chain;
    std::string reason;
    ErrorCode code;
  } cases[] = {
      {"400", "Unknown order (INVALID_ORDER)", ErrorCode::Refused},
      {"404", "", ErrorCode::Refused},
      {"500", "", ErrorCode::ServerError},
  };
  for (const auto& c : cases) {
    auto refused = handle->cancel("A", c.chain);
    ASSERT_FALSE(refused) << c.chain;
    EXPECT_THAT(refused.error().text(),
                StartsWith(std::string("HTTP ") + c.chain + " from " + platform.base_url()));
    EXPECT_EQ(refused.error().broker_reason(), c.reason) << c.chain;
    EXPECT_EQ(refused.error().code(), c.code) << c.chain;
  }
}

TEST(DxTradeHandle, ClosePositionPostsDeclaredOrderBody) {
  Platform platform;
  platform.route("/api/positions/close", answer(200, "closed"));
  ASSERT_TRUE(platform.handle()->close("P-1", "EUR/USD"));
  ASSERT_TRUE(platform.handle(std::nullopt)->close("P-2", "X"));
  const auto requests = platform.requests();
  EXPECT_THAT(
      requests[0].body,
      MatchesRegex(
          R"(\{"positionKey":\{"accountId":"ACC-1","positionCode":"P-1","symbol":"EUR/USD"\},)"
          R"("requestId":"gwt-uid-[0-9]{4}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}"\})"));
  EXPECT_THAT(requests[1].body,
              StartsWith(R"({"positionKey":{"positionCode":"P-2","symbol":"X"},)"));
}

TEST(DxTradeHandle, SearchSymbolDecodesSuggestions) {
  Platform platform;
  platform.route("/api/suggest?text=EUR%2FUSD",
                 answer(200, R"({"suggests":[{"id":12345,"name":"EUR/USD","type":"FOREX"}]})"));
  platform.route("/api/suggest?text=bad", answer(200, R"({"suggests":null})"));
  platform.route("/api/suggest?text=down", answer(503, "maintenance"));
  auto handle = platform.handle();
  auto found = handle->search_symbol("EUR/USD");
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_THAT(*found, ElementsAre(SymbolSuggest{"12345", "EUR/USD", std::nullopt, "FOREX"}));

  auto bad = handle->search_symbol("bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Error::Kind::Io);
  EXPECT_THAT(bad.error().text(), StartsWith("Failed to read JSON: "));

  auto down = handle->search_symbol("down");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().kind(), Error::Kind::Http);
}

TEST(DxTradeHandle, InstrumentInfoEncodesTheSymbol) {
  Platform platform;
  platform.route("/api/instruments/info",
                 answer(200, R"({"symbol":"EUR/USD","description":"Euro","open":true})"));
  auto instrument = platform.handle()->get_instrument_info("EUR/USD");
  ASSERT_TRUE(instrument) << instrument.error().display();
  EXPECT_EQ(instrument->symbol, "EUR/USD");
  EXPECT_EQ(instrument->open, true);
  EXPECT_EQ(platform.requests().at(0).target,
            "/api/instruments/info?symbol=EUR%2FUSD&timezoneOffset=-300&withExDividends=true");
}

TEST(DxTradeHandle, SubscriptionsAndHistoryNeverFailAndStayQuiet) {
  Platform platform;
  platform.route("/api/instruments/subscribeInstrumentSymbols", answer(500, "no"));
  auto handle = platform.handle();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(handle->subscribe_quotes({}));
  EXPECT_TRUE(handle->request_order_history(-5, 1700000000000));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].body, R"({"instruments":[]})");
  EXPECT_EQ(requests[1].target, "/api/marketdata");
  EXPECT_EQ(requests[1].body, R"({"symbolsToAdd":[],"symbolsToRemove":[]})");
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(requests[2].target, "/api/orders/historyToOrders?from=-5&to=1700000000000");
  EXPECT_THAT(requests[2].header_lines(), ::testing::Contains("Content-Length: 0"));

  int port = 0;
  {
    TestHttpServer gone([](const auto&) { return std::string(); });
    port = gone.port();
  }
  auto unreachable = std::make_shared<DxTradeHandle>(
      "http://127.0.0.1:" + std::to_string(port), "", "",
      std::make_unique<net::HttpClient>(net::HttpClientOptions{kUserAgent}), CookieJar{},
      std::nullopt);
  EXPECT_TRUE(unreachable->subscribe_quotes({"AAPL"}));
  EXPECT_TRUE(unreachable->request_order_history(0, 1));
}

TEST(DxTradeHandle, SwitchAccountUpdatesCookiesAndAccount) {
  Platform platform;
  platform.route("/api/accounts/switch?accountId=ACC-2",
                 answer(200, "", {"Set-Cookie: JSESSIONID=S2; Path=/"}));
  platform.route("/api/accounts/switch?accountId=ACC%203", answer(403, "not yours"));
  platform.route("/api/orders/single", answer(200, "ok"));
  platform.route("/api/prospectiveMetrics", answer(200, "ok"));
  auto handle = platform.handle();
  ASSERT_TRUE(handle->switch_account("ACC-2"));
  EXPECT_EQ(handle->account_id(), "ACC-2");
  EXPECT_EQ(handle->cookies().to_header_string(), "JSESSIONID=S2");
  const auto switch_request = platform.requests().at(0);
  EXPECT_EQ(switch_request.method, "POST");
  EXPECT_THAT(switch_request.header_lines(),
              ::testing::Not(::testing::Contains(StartsWith("Content-Length"))));
  EXPECT_THAT(switch_request.header_lines(),
              ::testing::Not(::testing::Contains(StartsWith("X-Atmosphere"))));

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(handle->switch_account("ACC 3"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[auth] switch_account got 403 for account ACC 3: not yours\n");
  EXPECT_EQ(handle->account_id(), "ACC 3");

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(handle->place(
      order_request("X", OrderSide::Buy, 1, OrderType::Market, {}, TimeInForce::Gtc)));
  ::testing::internal::GetCapturedStderr();
  const auto order = platform.requests().back();
  EXPECT_EQ(nlohmann::json::parse(order.body)["accountId"], "ACC 3");
  EXPECT_THAT(order.header_lines(), ::testing::Contains("Cookie: JSESSIONID=S2"));
}

TEST(DxTradeHandle, SwitchRejectionTraceShowsAShortSafeExcerpt) {
  // A hostile answer: a screen-clearing escape and a body far too long for a line.
  Platform platform;
  platform.route("/api/accounts/switch?accountId=ACC-4",
                 answer(403, "\x1b[2J\x1b[Hgone\r\n" + std::string(2000, 'x')));
  auto handle = platform.handle();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(handle->switch_account("ACC-4"));
  const std::string stand_in = "\xEF\xBF\xBD";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[auth] switch_account got 403 for account ACC-4: " + stand_in + "[2J" + stand_in +
                "[Hgone" + stand_in + stand_in + std::string(487, 'x') + "\n");
}

TEST(DxTradeHandle, SwitchWithoutResponseFailsAndKeepsAccount) {
  int port = 0;
  {
    TestHttpServer gone([](const auto&) { return std::string(); });
    port = gone.port();
  }
  DxTradeHandle handle("http://127.0.0.1:" + std::to_string(port), "", "",
                       std::make_unique<net::HttpClient>(net::HttpClientOptions{kUserAgent}),
                       CookieJar{}, std::string("ACC-1"));
  auto switched = handle.switch_account("ACC-2");
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error().kind(), Error::Kind::Http);
  EXPECT_EQ(handle.account_id(), "ACC-1");
  EXPECT_EQ(handle.broker_name(), "dxtrade");
}

}  // namespace
}  // namespace vexmoor::dxtrade
