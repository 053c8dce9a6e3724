// The built vexmoor-cli protecting trades against dxtrade-sim: stop and
// stop-limit orders checked against the quote, the trailing stop refused
// before sending, an entry's stopLoss and takeProfit in its one body and
// confirmed on the book after the fill, modify refused, and flatten;
// checked by what it prints, its exit status and the platform's request log.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "trading_e2e_fixtures.hpp"

namespace vexmoor {
namespace {

using namespace std::chrono_literals;
using testsupport::RunResult;
using testsupport::TempDir;
using Json = nlohmann::json;

// A paper account 1001 with a working order and two positions; EUR/USD
// quoted at 1.1000 / 1.1002, its orders filled at once; AAPL orders rest.
Json scenario() {
  Json timeline = Json::array();
  // The first read window ends only when a read returns: a chatty stream
  // keeps each connect short.
  for (int i = 0; i < 120; ++i) {
    timeline.push_back(
        {{"delay_ms", 250}, {"message", {{"type", "E2E_TICK"}, {"body", Json::object()}}}});
  }
  const Json working = {
      {"orderId", 700101},
      {"orderChainId", 700101},
      {"type", "STOP"},
      {"status", "WORKING"},
      {"finalStatus", false},
      {"quantity", -25},
      {"stopPrice", 115.5},
      {"timeInForce", "GTC"},
      {"legs", {{{"instrument", "AAPL"}, {"positionEffect", "CLOSING"}, {"quantity", -25}}}}};
  const Json account = {{"id", 1001},
                        {"accountCode", "T-1001"},
                        {"paperMoney", true},
                        {"currency", "USD"},
                        {"positions",
                         {{{"accountId", "1001"},
                           {"positionKey", {{"instrumentId", 3438}, {"positionCode", "POS-EUR"}}},
                           {"quantity", 1000},
                           {"costBasis", 1.09}},
                          {{"accountId", "1001"},
                           {"positionKey", {{"instrumentId", 5101}, {"positionCode", "POS-AAPL"}}},
                           {"quantity", 25},
                           {"costBasis", 120},
                           {"symbol", "AAPL"}}}},
                        {"orders", {working}}};
  return {{"quote_interval_ms", 0},
          {"accounts", {account}},
          {"instruments",
           {{{"id", 3438},
             {"symbol", "EUR/USD"},
             {"type", "FOREX"},
             {"precision", 5},
             {"priceIncrement", 0.00001}},
            {{"id", 5101}, {"symbol", "AAPL"}, {"type", "CFD"}, {"precision", 2}}}},
          {"quotes",
           {{{"symbol", "EUR/USD"}, {"bid", 1.1}, {"ask", 1.1002}},
            {{"symbol", "AAPL"}, {"bid", 120}, {"ask", 120.02}}}},
          {"order_outcome",
           {{"result", "working"}, {"by_symbol", {{"EUR/USD", {{"result", "filled"}}}}}}},
          {"stream", {{"timeline", timeline}}}};
}

class DxTradeProtection : public testsupport::DxTradeCliTest {
 protected:
  void SetUp() override { start(scenario()); }

  std::vector<Json> bodies_sent() const {
    std::vector<Json> bodies;
    for (const Json& line : orders_sent())
      bodies.push_back(Json::parse(line["body"].get<std::string>()));
    return bodies;
  }
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(DxTradeProtection, StopsAndStopLimitsAsSentAndTheTrailingStopRefused) {
  const RunResult stop = run({"sell", "AAPL", "5", "--stop", "119.5", "--tif", "GTC", "--yes"});
  EXPECT_EQ(stop.exit_status, 0) << stop;
  EXPECT_EQ(stop.out, "Order 700001 WORKING\n") << stop;
  EXPECT_TRUE(contains(stop.err, "Order: SELL 5 AAPL STOP 119.5 GTC on account 1001 (Paper)\n"))
      << stop;
  const RunResult stop_limit =
      run({"buy", "AAPL", "5", "--stop", "121", "--limit", "121.5", "--yes"});
  EXPECT_EQ(stop_limit.exit_status, 0) << stop_limit;
  auto bodies = bodies_sent();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["orderType"], "STOP");
  EXPECT_EQ(bodies[0]["stopPrice"], 119.5);
  EXPECT_FALSE(bodies[0].contains("limitPrice"));
  EXPECT_EQ(bodies[0]["quantity"], -5);
  EXPECT_EQ(bodies[1]["orderType"], "STOP_LIMIT");
  EXPECT_EQ(bodies[1]["stopPrice"], 121.0);
  EXPECT_EQ(bodies[1]["limitPrice"], 121.5);
  EXPECT_FALSE(bodies[0].contains("stopLoss"));

  const RunResult trail = run({"sell", "AAPL", "5", "--trail", "0.5", "--yes"});
  EXPECT_EQ(trail.exit_status, 1) << trail;
  EXPECT_TRUE(trail.err.ends_with(
      "TRAILING_STOP orders are not offered by DXtrade: it offers MARKET, LIMIT, STOP, "
      "STOP_LIMIT; nothing sent\n"))
      << trail;
  const RunResult wrong_side = run({"sell", "AAPL", "5", "--stop", "120.5", "--yes"});
  EXPECT_EQ(wrong_side.exit_status, 1) << wrong_side;
  EXPECT_TRUE(wrong_side.err.ends_with(
      "A sell stop 120.5 is not below the bid 120: a sell stop goes below the market "
      "(above it, use --limit)\n"))
      << wrong_side;
  EXPECT_EQ(bodies_sent().size(), 2u);
}

// One body carries the protection; once the entry fills, its two orders
// work on the book and the outcome says so.
TEST_F(DxTradeProtection, AnEntrysProtectionInItsBodyAndLiveAfterTheFill) {
  const RunResult result =
      run({"buy", "EUR/USD", "1000", "--sl-offset", "0.0050", "--tp", "1.1050", "--yes"});
  EXPECT_EQ(result.exit_status, 0) << result;
  EXPECT_TRUE(
      contains(result.err,
               "Order: BUY 1000 EUR/USD MARKET DAY, stop-loss 1.0952, take-profit 1.105, on "
               "account 1001 (Paper)\n"))
      << result;
  EXPECT_EQ(
      result.out,
      "Order 700001 FILLED\nProtection live: stop-loss 1.0952 (order 700002), take-profit 1.105 "
      "(order 700003)\n")
      << result;
  const auto bodies = bodies_sent();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["stopLoss"], Json::parse(R"({"fixedPrice":1.0952,"orderChainId":0,"orderId":0,
      "orderType":"STOP","priceFixed":true,"quantityForProtection":1000,"removed":false})"));
  EXPECT_EQ(bodies[0]["takeProfit"],
            Json::parse(R"({"fixedPrice":1.105,"orderChainId":0,"orderId":0,
      "orderType":"LIMIT","priceFixed":true,"quantityForProtection":1000,"removed":false})"));

  const RunResult json = run({"sell", "EUR/USD", "1000", "--sl", "1.1100", "--yes", "--json"});
  const Json doc = Json::parse(json.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << json;
  EXPECT_EQ(doc["protection"]["live"], true);
  EXPECT_EQ(doc["protection"]["stopLoss"]["orderId"], "700005");
  EXPECT_EQ(doc["protection"]["stopLoss"]["status"], "WORKING");
}

TEST_F(DxTradeProtection, ModifyIsRefusedWithNothingSent) {
  const RunResult result = run({"modify", "700101", "--stop", "116", "--yes"});
  EXPECT_EQ(result.exit_status, 1) << result;
  EXPECT_TRUE(result.err.ends_with(
      "This platform's web requests offer no order modify here: cancel 700101 and place "
      "the order again.\n"))
      << result;
  EXPECT_TRUE(bodies_sent().empty());
  EXPECT_TRUE(received("DELETE", "/api/orders/cancel").empty());
}

// A cancel per order, then the close request per position, in that order.
TEST_F(DxTradeProtection, FlattenCancelsThenCloses) {
  const RunResult result = run({"flatten", "--yes"});
  EXPECT_EQ(result.exit_status, 0) << result;
  EXPECT_TRUE(
      contains(result.err,
               "Flatten: 1 cancel, then 2 closes on account 1001 (Paper)\n"
               "  Cancel: order 700101 (SELL 25 STOP 115.5 WORKING)\n"
               "  Close: position EUR/USD (POS-EUR, 1000) with the platform's close request\n"
               "  Close: position AAPL (POS-AAPL, 25) with the platform's close request\n"))
      << result;
  EXPECT_EQ(result.out,
            "Order 700101 CANCELLED\nPosition EUR/USD closed\nPosition AAPL closed\nAccount 1001 "
            "is flat.\n")
      << result;
  const auto cancels = received("DELETE", "/api/orders/cancel");
  const auto closes = received("POST", "/api/positions/close");
  ASSERT_EQ(cancels.size(), 1u);
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_LT(cancels[0]["seq"].get<int>(), closes[0]["seq"].get<int>());
  EXPECT_TRUE(contains(cancels[0]["target"].get<std::string>(), "orderChainId=700101"));
  EXPECT_EQ(Json::parse(closes[0]["body"].get<std::string>())["positionKey"]["positionCode"],
            "POS-EUR");
  EXPECT_EQ(Json::parse(closes[1]["body"].get<std::string>())["positionKey"]["positionCode"],
            "POS-AAPL");

  const RunResult nothing = run({"flatten", "--cancel-only", "--yes"});
  EXPECT_EQ(nothing.exit_status, 0) << nothing;
  EXPECT_EQ(nothing.out, "Nothing to cancel: no pending orders.\n");
}

// The platform refuses stops today: the entry fills, its take-profit works,
// its stop-loss is rejected, and the outcome says the protection is not
// confirmed, with exit status 1.
class DxTradeProtectionRefused : public DxTradeProtection {
 protected:
  void SetUp() override {
    Json with = scenario();
    with["order_outcome"]["by_type"] = {
        {"STOP", {{"result", "rejected"}, {"reason", "Stops are off today"}}}};
    start(with);
  }
};

TEST_F(DxTradeProtectionRefused, ARejectedStopLossIsNotConfirmed) {
  const RunResult result =
      run({"buy", "EUR/USD", "1000", "--sl", "1.0950", "--tp", "1.1050", "--yes"});
  EXPECT_EQ(result.exit_status, 1) << result;
  EXPECT_EQ(
      result.out,
      "Order 700001 FILLED\nProtection NOT confirmed: stop-loss 1.095 (order 700002) REJECTED, "
      "take-profit 1.105 (order 700003) WORKING; vexmoor-cli orders shows what is on the book\n")
      << result;
}

}  // namespace
}  // namespace vexmoor
