// The handle of a real connect making every request against dxtrade-sim,
// which checks sessions, CSRF tokens and bodies as the platform does.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dxtrade/handle.hpp"
#include "dxtrade_session_sim.hpp"
#include "order_requests.hpp"

namespace vexmoor::dxtrade {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::SimPlatform;
using ::testing::StartsWith;
using Json = nlohmann::json;

Json trading_scenario() {
  const Json position = {{"uid", "P-1"},
                         {"accountId", "1001"},
                         {"positionKey", {{"instrumentId", 3438}, {"positionCode", "POS-1"}}},
                         {"quantity", 1000},
                         {"symbol", "EUR/USD"}};
  const Json order = {{"orderId", 555},
                      {"orderChainId", 555},
                      {"type", "LIMIT"},
                      {"status", "WORKING"},
                      {"quantity", 1000},
                      {"limitPrice", 1.05},
                      {"legs", {{{"instrument", "EUR/USD"}, {"quantity", 1000}}}}};
  return {{"accounts",
           {{{"id", 1001}, {"paperMoney", true}, {"positions", {position}}, {"orders", {order}}},
            {{"id", 1002}, {"paperMoney", true}}}},
          {"instruments",
           {{{"id", 3438},
             {"symbol", "EUR/USD"},
             {"description", "Euro vs US Dollar"},
             {"type", "FOREX"},
             {"precision", 5}}}},
          {"quotes", {{{"symbol", "EUR/USD"}, {"bid", 1.1}, {"ask", 1.1002}}}},
          {"quote_interval_ms", 0}};
}

class SimHandle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.ok()) << sim_.error();
    auto session =
        connect(testing::sim_config(sim_.base_url()), testing::quick_options(credentials_));
    ASSERT_TRUE(session) << session.error().display();
    handle_ = std::dynamic_pointer_cast<DxTradeHandle>(session->handle);
    ASSERT_TRUE(handle_);
  }

  Json last(std::string_view prefix) const {
    auto found = sim_.requests(prefix);
    return found.empty() ? Json() : found.back();
  }

  SimPlatform sim_{trading_scenario()};
  fakes::MemoryCredentialStore credentials_ = testing::demo_credentials();
  std::shared_ptr<DxTradeHandle> handle_;
};

TEST_F(SimHandle, PlacesAnOrderAfterItsPreCheck) {
  ::testing::internal::CaptureStderr();
  auto placed = handle_->place(
      vexmoor::testing::order_request("EUR/USD", OrderSide::Sell, 1000, OrderType::Limit, 1.2,
                                      TimeInForce::Gtc, std::nullopt, std::string("3438")));
  const std::string traces = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(placed) << placed.error().display() << "\n" << traces;
  EXPECT_THAT(traces, HasSubstr("[order] pre-check response: "));

  const Json precheck = last("/api/prospectiveMetrics/orders/single");
  const Json order = last("/api/orders/single");
  EXPECT_EQ(precheck["status"], 200);
  EXPECT_EQ(order["status"], 200);
  EXPECT_EQ(precheck["body"], order["body"]);
  const Json body = Json::parse(order["body"].get<std::string>());
  EXPECT_EQ(body["accountId"], "1001");
  EXPECT_EQ(body["quantity"], -1000);
  EXPECT_THAT(body["requestId"].get<std::string>(),
              MatchesRegex("gwt-uid-[0-9]{4}-" + handle_->tracking_id()));
  EXPECT_EQ(testing::header(order, "X-Atmosphere-tracking-id"), handle_->tracking_id());
}

TEST_F(SimHandle, CancelsAndCloses) {
  auto cancelled = handle_->cancel("1001", "555");
  ASSERT_TRUE(cancelled) << cancelled.error().display();
  EXPECT_EQ(last("/api/orders/cancel")["target"],
            "/api/orders/cancel?accountId=1001&orderChainId=555");

  auto closed = handle_->close("POS-1", "EUR/USD");
  ASSERT_TRUE(closed) << closed.error().display();
  EXPECT_THAT(
      last("/api/positions/close")["body"].get<std::string>(),
      StartsWith(
          R"({"positionKey":{"accountId":"1001","positionCode":"POS-1","symbol":"EUR/USD"},"requestId":"gwt-uid-)"));

  auto missing = handle_->cancel("1001", "555");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().text(),
              StartsWith("HTTP 404 from " + sim_.base_url() + "/api/orders/cancel?"));
}

TEST_F(SimHandle, LooksUpSymbolsAndInstruments) {
  auto found = handle_->search_symbol("euro");
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_THAT(*found, ElementsAre(SymbolSuggest{"3438", "EUR/USD", "Euro vs US Dollar", "FOREX"}));

  auto instrument = handle_->get_instrument_info("EUR/USD");
  ASSERT_TRUE(instrument) << instrument.error().display();
  EXPECT_EQ(instrument->symbol, "EUR/USD");
  EXPECT_EQ(instrument->precision, 5);

  auto unknown = handle_->get_instrument_info("NOPE");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), Error::Kind::Http);
}

TEST_F(SimHandle, SubscribesAndAsksForHistory) {
  EXPECT_TRUE(handle_->subscribe_quotes({"EUR/USD"}));
  EXPECT_EQ(last("/api/instruments/subscribeInstrumentSymbols")["status"], 200);
  EXPECT_EQ(last("/api/marketdata")["status"], 200);
  EXPECT_TRUE(handle_->request_order_history(0, 1700000000000));
  const Json history = last("/api/orders/historyToOrders");
  EXPECT_EQ(history["status"], 200);
  EXPECT_EQ(testing::header(history, "Content-Length"), "0");
}

TEST_F(SimHandle, SwitchesAccountForLaterOrders) {
  ASSERT_TRUE(handle_->switch_account("1002"));
  EXPECT_EQ(last("/api/accounts/switch")["status"], 200);
  EXPECT_EQ(handle_->account_id(), "1002");
  ::testing::internal::CaptureStderr();
  auto placed = handle_->place(vexmoor::testing::order_request(
      "EUR/USD", OrderSide::Buy, 1, OrderType::Market, std::nullopt, TimeInForce::Gtc));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(placed) << placed.error().display();
  EXPECT_EQ(Json::parse(last("/api/orders/single")["body"].get<std::string>())["accountId"],
            "1002");
}

}  // namespace
}  // namespace vexmoor::dxtrade
