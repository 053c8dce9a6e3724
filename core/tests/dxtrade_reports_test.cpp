// Fills and P&L of the DXtrade handle against dxtrade-sim (each read on a
// stream connection of its own), and the position metrics decoder.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dxtrade/handle.hpp"
#include "dxtrade_session_sim.hpp"
#include "order_requests.hpp"
#include "vexmoor/records_json.hpp"

namespace vexmoor::dxtrade {
namespace {

using testing::SimPlatform;
using Json = nlohmann::json;

// Wall-clock milliseconds since the epoch. It has to be the system clock, because the results are
// compared with fill times and sent as the start of a history range; a steady clock has no such
// meaning.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A filled order of the platform's shape, `age_ms` old at the history request.
Json past_fill(int id, const char* symbol, double signed_quantity, double price,
               std::int64_t age_ms) {
  // The sign of the quantity carries the side, so -3 is a sale of 3. The time fields stay zero and
  // "_age_ms" tells the simulator how old the fill is, which keeps the scenario independent of the
  // time the test runs.
  return {{"orderId", id},
          {"orderChainId", id},
          {"type", "MARKET"},
          {"status", "COMPLETED"},
          {"finalStatus", true},
          {"quantity", signed_quantity},
          {"filledQuantity", signed_quantity},
          {"remainingQuantity", 0},
          {"averagePrice", price},
          {"instruments", {{symbol, {{"symbol", symbol}}}}},
          {"createdTime", 0},
          {"modifiedTime", 0},
          {"lastFillTime", 0},
          {"_age_ms", age_ms}};
}

Json scenario(const Json& account_changes = Json::object()) {
  Json account = {{"id", 1001},
                  {"paperMoney", true},
                  {"metrics",
                   {{"equity", 101284.5},
                    {"openPl", 1284.5},
                    {"dayClosedPl", 212.4},
                    {"dayNetPl", 486.9},
                    {"dayOpenPl", 274.5}}},
                  {"positions",
                   {{{"uid", "1001-EURUSD-1"},
                     {"accountId", "1001"},
                     {"positionKey", {{"instrumentId", 3438}, {"positionCode", "POS-EUR"}}},
                     {"quantity", 100000},
                     {"costBasis", 1.0812}},
                    {{"uid", "1001-AAPL-1"},
                     {"accountId", "1001"},
                     {"positionKey", {{"instrumentId", 5101}, {"positionCode", "POS-AAPL"}}},
                     {"quantity", 50},
                     {"costBasis", 182.5},
                     {"symbol", "AAPL"}}}},
                  {"history",
                   {past_fill(690001, "AAPL", 50, 182.5, 2 * 3600 * 1000),
                    past_fill(690002, "MSFT", -3, 410, 30 * 3600 * 1000)}}};
  // A merge patch adds or replaces the keys it names and leaves the rest, so a test states only
  // its difference. Arrays are replaced whole, and a null would remove its key.
  account.merge_patch(account_changes);
  return {{"accounts", {account}},
          {"instruments",
           {{{"id", 3438}, {"symbol", "EUR/USD"}, {"precision", 5}},
            {{"id", 5101}, {"symbol", "AAPL"}}}},
          {"quotes", {{{"symbol", "EUR/USD"}, {"bid", 1.1}, {"ask", 1.1002}}}},
          {"quote_interval_ms", 0},
          {"order_outcome", {{"result", "filled"}, {"fill_price", 1.0845}}}};
}

// Each test calls start with its own scenario instead of sharing a SetUp, because the simulator
// takes its scenario when it is built.
class DxTradeReports : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros need that in a function that uses them.
  void start(const Json& scenario_json) {
    sim_.emplace(scenario_json);
    ASSERT_TRUE(sim_->ok()) << sim_->error();
    auto session =
        connect(testing::sim_config(sim_->base_url()), testing::quick_options(credentials_));
    ASSERT_TRUE(session) << session.error().display();
    // The tests need the concrete handle type, whereas the session holds a general one. The cast
    // gives null for any other type, and the shared pointer keeps the handle alive after the local
    // session is gone.
    handle_ = std::dynamic_pointer_cast<DxTradeHandle>(session->handle);
    ASSERT_TRUE(handle_);
  }

  // Members are destroyed in reverse order, so the handle goes first, while the credentials and
  // the simulator it talks to still exist. Keep this order.
  std::optional<SimPlatform> sim_;
  fakes::MemoryCredentialStore credentials_ = testing::demo_credentials();
  std::shared_ptr<DxTradeHandle> handle_;
};

// Merges the two sources: the AAPL fill comes from the history, and the two orders placed here
// must appear once each even if both sources report them.
TEST_F(DxTradeReports, FillsFromTheHistoryAndTheStreamEachOnce) {
  start(scenario());
  const auto buy =
      vexmoor::testing::order_request("EUR/USD", OrderSide::Buy, 1000, OrderType::Market, {},
                                      TimeInForce::Day, std::nullopt, std::string("3438"));
  ASSERT_TRUE(handle_->place(buy));
  auto sell = buy;
  // Side and quantity both differ from the purchase, so the two fills can be told apart: 1000
  // bought, 400 sold.
  sell.side = OrderSide::Sell;
  sell.quantity = 400;
  ASSERT_TRUE(handle_->place(sell));

  // The limit lies 24 hours back, between the AAPL fill of 2 hours ago and the MSFT fill of 30
  // hours ago.
  const std::int64_t since = now_ms() - 24 * 3600 * 1000;
  auto report = handle_->get_fills(FillQuery{since, std::nullopt});
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->source,
            "DXtrade order history (historyToOrders) and the orders the stream reports");
  ASSERT_EQ(report->notes.size(), 1u);
  EXPECT_NE(report->notes[0].find("filled orders, not executions"), std::string::npos);
  // The day-old MSFT fill is before `since`; AAPL two hours ago, then the two of now.
  ASSERT_EQ(report->fills.size(), 3u) << to_json(*report);
  // The fills are ordered from oldest to newest, which the fixed indexes here and below rely on.
  EXPECT_EQ(report->fills[0].order_id, "690001");
  EXPECT_EQ(report->fills[0].symbol, "AAPL");
  EXPECT_EQ(report->fills[0].quantity, 50.0);
  EXPECT_EQ(report->fills[0].price, 182.5);
  const Fill& bought = report->fills[1];
  const Fill& sold = report->fills[2];
  EXPECT_EQ(bought.symbol, "EUR/USD");
  EXPECT_EQ(bought.side, OrderSide::Buy);
  EXPECT_EQ(bought.quantity, 1000.0);
  EXPECT_EQ(bought.price, 1.0845);
  EXPECT_EQ(sold.side, OrderSide::Sell);
  EXPECT_EQ(sold.quantity, 400.0);
  EXPECT_EQ(bought.account_id, "1001");
  // What a filled order does not tell stays empty; a zero commission would read as a known figure.
  EXPECT_EQ(bought.commission, std::nullopt);
  EXPECT_EQ(bought.execution_id, std::nullopt);
  ASSERT_TRUE(bought.time_ms);
  // The fill time is set elsewhere, so it is compared with a tolerance of 60 seconds in either
  // direction.
  EXPECT_NEAR(static_cast<double>(*bought.time_ms), static_cast<double>(now_ms()), 60'000.0);

  const auto asked = sim_->requests("/api/orders/historyToOrders");
  ASSERT_EQ(asked.size(), 1u);
  // The path up to "from=" has 33 characters, and 9 digits of the time make 42. The last 4 of its
  // 13 digits are left out, so the start of the range is compared in steps of 10 seconds.
  EXPECT_EQ(asked[0]["target"].get<std::string>().substr(0, 42),
            "/api/orders/historyToOrders?from=" + std::to_string(since).substr(0, 9));

  // The symbol filter ignores case. The result is empty because the MSFT fill is 30 hours old and
  // the default range ends at one day.
  auto msft = handle_->get_fills(FillQuery{std::nullopt, std::string("msft")});
  ASSERT_TRUE(msft) << msft.error().display();
  EXPECT_TRUE(msft->fills.empty());  // without since: the last day only, asked of the platform
  // With 48 hours the same fill is in range, and its quantity of -3 gives the Sell side.
  auto older = handle_->get_fills(FillQuery{now_ms() - 48 * 3600 * 1000, std::string("msft")});
  ASSERT_TRUE(older);
  ASSERT_EQ(older->fills.size(), 1u);
  EXPECT_EQ(older->fills[0].side, OrderSide::Sell);
}

// A failed history request does not fail the report. It falls back to the orders of the stream,
// and both the source text and a second note must tell the reader that the list may be short.
TEST_F(DxTradeReports, WithoutAHistoryAnswerTheSourceSaysSo) {
  Json s = scenario();
  s["overrides"] = {{"order_history", {{"status", 500}}}};
  start(s);
  auto report = handle_->get_fills(FillQuery{now_ms() - 3600 * 1000, std::nullopt});
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->source, "the orders the DXtrade stream reports (its first burst only)");
  ASSERT_EQ(report->notes.size(), 2u);
  EXPECT_NE(report->notes[1].find("The order-history request failed (HTTP 500"), std::string::npos)
      << report->notes[1];
}

// One entry names its position by code and the other by uid, and one figure is a number, the other
// text; both must find their position.
TEST_F(DxTradeReports, PnlFromTheAccountAndPositionMetrics) {
  start(scenario({{"position_metrics",
                   {{{"positionCode", "POS-EUR"}, {"fpl", 330.0}},
                    {{"uid", "1001-AAPL-1"}, {"fpl", "-12.5"}}}}}));
  auto report = handle_->get_pnl();
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->account_id, "1001");
  // The account figures come from dayNetPl, openPl and dayClosedPl. The unrealized total is not
  // the sum of the positions, which would be 330 - 12.5 = 317.5.
  EXPECT_EQ(report->daily, 486.9);
  EXPECT_EQ(report->unrealized, 1284.5);
  EXPECT_EQ(report->realized, 212.4);
  EXPECT_TRUE(report->notes.empty());
  ASSERT_EQ(report->positions.size(), 2u);
  // The symbol is resolved through the instrument id 3438, as this position carries no symbol.
  EXPECT_EQ(report->positions[0], (PositionPnl{"EUR/USD", "POS-EUR", 100000, std::nullopt, 330.0,
                                               std::nullopt, std::nullopt}));
  EXPECT_EQ(report->positions[1],
            (PositionPnl{"AAPL", "POS-AAPL", 50, std::nullopt, -12.5, std::nullopt, std::nullopt}));
}

// Without position metrics the account figures and the positions are still reported. The missing
// figure stays empty, and a note explains why, so it cannot be read as a profit of zero.
TEST_F(DxTradeReports, PnlWithoutPositionMetricsSaysSo) {
  start(scenario());
  auto report = handle_->get_pnl();
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->daily, 486.9);
  ASSERT_EQ(report->positions.size(), 2u);
  EXPECT_EQ(report->positions[0].unrealized, std::nullopt);
  ASSERT_EQ(report->notes.size(), 1u);
  EXPECT_NE(report->notes[0].find("no position metrics (POSITION_METRICS)"), std::string::npos);
}

}  // namespace
}  // namespace vexmoor::dxtrade
