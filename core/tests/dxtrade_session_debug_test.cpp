// The debug traces of the subscription and history requests. VEXMOOR_DEBUG
// is read once per process, so this program sets it before main runs.
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dxtrade/bot_protection.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/headers.hpp"
#include "net_http_test_server.hpp"

namespace vexmoor::dxtrade {
namespace {

const bool kDebugOn = (::setenv("VEXMOOR_DEBUG", "", 1), true);

using vexmoor::testing::http_response;
using vexmoor::testing::TestHttpServer;

TEST(DebugTraces, SubscriptionsAndHistory) {
  ASSERT_TRUE(kDebugOn && debug_enabled());
  TestHttpServer server([](const vexmoor::testing::CapturedRequest& request) {
    if (request.target == "/api/marketdata") return http_response(502, "gateway");
    return http_response(200, std::string(501, 'r'));
  });
  const std::string base = server.url("");
  DxTradeHandle handle(base, "", "",
                       std::make_unique<net::HttpClient>(net::HttpClientOptions{kUserAgent}),
                       CookieJar{}, std::nullopt);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(handle.subscribe_quotes({"AAPL", "EUR/USD"}));
  EXPECT_TRUE(handle.request_order_history(1, 2));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[instruments] PUT " + base + "/api/instruments/subscribeInstrumentSymbols" +
                R"( body={"instruments":["AAPL","EUR/USD"]})" + "\n" +
                "[instruments] subscribe response: " + std::string(500, 'r') + "\n" +
                "[quotes] PUT " + base + "/api/marketdata" +
                R"( body={"symbolsToAdd":["AAPL","EUR/USD"],"symbolsToRemove":[]})" + "\n" +
                "[quotes] marketdata subscribe failed: HTTP 502 from " + base +
                "/api/marketdata: gateway\n" + "[orders] POST " + base +
                "/api/orders/historyToOrders?from=1&to=2\n" +
                "[orders] historyToOrders request accepted\n");
}

// The challenge page itself is for the debugging reader only.
TEST(DebugTraces, BotProtectionPage) {
  ASSERT_TRUE(kDebugOn && debug_enabled());
  ::testing::internal::CaptureStderr();
  const auto refusal = bot_protection_refusal(
      403, {}, "<html><head><title>Just a moment...</title></head>\n</html>", "login");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[auth] bot protection page at login (HTTP 403): <html><head><title>Just a "
            "moment...</title></head>"
            "\xEF\xBF\xBD</html>\n");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->kind(), Error::Kind::Login);
}

}  // namespace
}  // namespace vexmoor::dxtrade
