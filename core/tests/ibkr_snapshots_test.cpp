// The three snapshot fetches against tws-sim: what is asked, what is kept.
#include <gtest/gtest.h>

#include "ibkr/snapshots.hpp"
#include "ibkr/types.hpp"
#include "ibkr_test_support.hpp"

namespace vexmoor::ibkr {
namespace {

using test::LineCollector;
using test::TwsSim;

TEST(IbkrAccountSummary, KeepsNumericRowsOfTheAccountAndCancelsAtTheEnd) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1", "DU2"],
    "account_summary": {
      "DU2": {"rows": [{"tag": "NetLiquidation", "value": "5", "currency": "USD"}]},
      "DU1": {"rows": [{"tag": "AccountType", "value": "INDIVIDUAL"},
                       {"tag": "NetLiquidation", "value": "1000.5", "currency": "USD"},
                       {"tag": "Cushion", "value": ""}],
              "ledger": [{"tag": "RealizedPnL", "value": "12", "currency": "USD"},
                         {"tag": "RealizedPnL", "value": "-3.5", "currency": "BASE"}]}
    }
  })");
  ASSERT_TRUE(sim);
  auto client = test::connect_client(*sim);
  ASSERT_TRUE(client);

  AccountMetrics expected;
  expected.net_liquidation = 1000.5;
  expected.day_closed_pl = -3.5;  // the row received last
  EXPECT_EQ(fetch_account_summary(*client, "DU1").value, expected);
  EXPECT_EQ(fetch_account_summary(*client, "DU3").value, std::nullopt);

  ASSERT_TRUE(sim->wait_for_requests("cancelAccountSummary", 2));
  const auto asked = sim->requests_named("reqAccountSummary");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0]["fields"]["groupName"], "All");
  EXPECT_EQ(asked[0]["fields"]["tags"], std::string(kAccountSummaryTags));
  const auto cancelled = sim->requests_named("cancelAccountSummary");
  EXPECT_EQ(cancelled[0]["fields"]["reqId"], asked[0]["fields"]["reqId"]);
  EXPECT_EQ(cancelled[1]["fields"]["reqId"], asked[1]["fields"]["reqId"]);
}

TEST(IbkrAccountSummary, CurrenciesOfEveryAccountFromTheirNetLiquidation) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1", "DU2", "DU3"],
    "account_summary": {
      "DU1": {"rows": [{"tag": "TotalCashValue", "value": "1", "currency": "GBP"},
                       {"tag": "NetLiquidation", "value": "7", "currency": "EUR"}]},
      "DU2": {"rows": [{"tag": "NetLiquidation", "value": "5", "currency": "JPY"}]},
      "DU3": {"rows": [{"tag": "NetLiquidation", "value": "5"}]}
    }
  })");
  ASSERT_TRUE(sim);
  auto client = test::connect_client(*sim);
  ASSERT_TRUE(client);
  const auto summary = fetch_account_summary_with_currencies(*client, "DU1");
  EXPECT_TRUE(summary.complete());
  ASSERT_TRUE(summary.value.metrics);
  EXPECT_EQ(summary.value.metrics->net_liquidation, 7.0);
  EXPECT_EQ(summary.value.currencies,
            (std::map<std::string, std::string>{{"DU1", "EUR"}, {"DU2", "JPY"}}));
}

TEST(IbkrAccountSummary, TagListIsThirtyTagsInOrder) {
  const std::string tags(kAccountSummaryTags);
  EXPECT_EQ(std::count(tags.begin(), tags.end(), ','), 29);
  EXPECT_TRUE(tags.starts_with("AccountType,NetLiquidation,TotalCashValue,"));
  EXPECT_TRUE(tags.ends_with(",DayTradesRemaining,Leverage,$LEDGER:ALL"));
}

TEST(IbkrPositions, KeepsOpenPositionsOfTheAccount) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1", "DU2"],
    "positions": [
      {"account": "DU1", "conId": 4321, "symbol": "XYZ", "position": -10, "avgCost": 25.5},
      {"account": "DU1", "conId": 5, "symbol": "FLAT", "position": 0, "avgCost": 1},
      {"account": "DU1", "conId": 6, "symbol": "NEGZERO", "position": "-0.0", "avgCost": 1},
      {"account": "DU2", "conId": 7, "symbol": "OTHER", "position": 3, "avgCost": 2},
      {"account": "DU1", "conId": 8, "symbol": "AAPL", "position": "1.5", "avgCost": 150}
    ]
  })");
  ASSERT_TRUE(sim);
  auto client = test::connect_client(*sim);
  ASSERT_TRUE(client);
  LineCollector lines;

  const auto fetched = fetch_positions(*client, "DU1");
  EXPECT_TRUE(fetched.complete());
  const auto& positions = fetched.value;
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_EQ(positions[0].uid, "DU1-4321");
  EXPECT_EQ(positions[0].quantity, -10);
  EXPECT_EQ(positions[0].cost, 255);
  EXPECT_EQ(positions[1].symbol, "AAPL");
  EXPECT_EQ(positions[1].cost, 225);
  EXPECT_TRUE(lines.lines().empty());
  // Updates after the end marker are not wanted.
  EXPECT_TRUE(sim->wait_for_requests("cancelPositions"));
}

TEST(IbkrOpenOrders, EveryAccountInArrivalOrder) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1", "DU2"],
    "open_orders": [
      {"orderId": 11, "account": "DU1", "symbol": "AAPL", "action": "BUY", "totalQuantity": 10,
       "orderType": "LMT", "lmtPrice": 150.25, "tif": "GTC", "status": "Submitted"},
      {"orderId": 12, "account": "DU2", "symbol": "MSFT", "action": "SSHORT", "totalQuantity": 5,
       "orderType": "STP LMT", "lmtPrice": 300, "auxPrice": 301, "tif": "FOK", "status": "PreSubmitted"}
    ]
  })");
  ASSERT_TRUE(sim);
  auto client = test::connect_client(*sim);
  ASSERT_TRUE(client);

  const auto orders = fetch_open_orders(*client).value;
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0].order_id, "11");
  EXPECT_EQ(orders[0].account, "DU1");
  EXPECT_EQ(orders[0].status, "WORKING");
  EXPECT_EQ(orders[0].limit_price, 150.25);
  EXPECT_EQ(orders[0].tif, "GTC");
  EXPECT_EQ(orders[1].account, "DU2");
  EXPECT_EQ(orders[1].side, "SELL");
  EXPECT_EQ(orders[1].order_type, "STOP_LIMIT");
  EXPECT_EQ(orders[1].time_in_force, "DAY");
  EXPECT_EQ(orders[1].status, "PENDING");
  // The status reports follow their open order reports, so they change nothing.
  EXPECT_EQ(orders[1].filled_quantity, std::nullopt);
  EXPECT_EQ(sim->requests_named("reqAllOpenOrders").size(), 1u);
}

TEST(IbkrSnapshots, RequestsThatCannotBeMadeGiveEmptyResults) {
  auto sim = TwsSim::start(R"({"managed_accounts": ["DU1"]})");
  ASSERT_TRUE(sim);
  auto client = test::connect_client(*sim);
  ASSERT_TRUE(client);
  sim.reset();  // the gateway goes away
  const auto deadline = std::chrono::steady_clock::now() + test::kWait;
  while (client->is_connected() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  LineCollector lines;
  const auto positions = fetch_positions(*client, "DU1");
  EXPECT_TRUE(positions.value.empty());
  EXPECT_EQ(positions.status, FetchStatus::Failed);
  const auto orders = fetch_open_orders(*client);
  EXPECT_TRUE(orders.value.empty());
  EXPECT_EQ(orders.status, FetchStatus::Failed);
  const auto summary = fetch_account_summary(*client, "DU1");
  EXPECT_EQ(summary.value, std::nullopt);
  EXPECT_EQ(summary.status, FetchStatus::Failed);
  EXPECT_EQ(
      lines.lines(),
      (std::vector<std::string>{
          "[ibkr] failed to fetch positions: not connected: TWS/Gateway closed the connection\n",
          "[ibkr] failed to fetch open orders: not connected: TWS/Gateway closed the connection\n",
          "[ibkr] failed to fetch account summary: not connected: TWS/Gateway closed the "
          "connection\n",
      }));
}

}  // namespace
}  // namespace vexmoor::ibkr
