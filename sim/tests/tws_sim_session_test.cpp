// A raw-socket client against the in-process gateway: handshake, greeting,
// and the answers to the requests a TWS client makes.
#include <gtest/gtest.h>

#include "tws_sim_fixture.hpp"
#include "tws_sim_orders.hpp"

namespace tws_test {
namespace {

constexpr const char* kScenario = R"({
  "connection_time": "20240229 12:41:55 EST",
  "managed_accounts": ["DU111", "DU222"],
  "current_time": 1709200000,
  "positions": [
    {"account": "DU111", "conId": 265598, "symbol": "AAPL", "exchange": "NASDAQ", "position": 10, "avgCost": "150.5"},
    {"account": "DU222", "conId": 4321, "symbol": "XYZ", "position": -3, "avgCost": 25.5}
  ],
  "open_orders": [
    {"orderId": 7, "account": "DU111", "symbol": "MSFT", "action": "BUY", "orderType": "LMT",
     "totalQuantity": 5, "lmtPrice": 410.5, "tif": "GTC", "status": "Submitted"},
    {"orderId": 8, "account": "DU222", "symbol": "IBM", "action": "SELL", "orderType": "MKT",
     "totalQuantity": 2, "status": "PreSubmitted", "deltaNeutralOrderType": ""}
  ],
  "account_summary": {
    "DU111": {
      "rows": [{"tag": "AccountType", "value": "INDIVIDUAL"},
               {"tag": "NetLiquidation", "value": "1000.5", "currency": "USD"}],
      "ledger": [{"tag": "RealizedPnL", "value": "1.5", "currency": "EUR"},
                 {"tag": "RealizedPnL", "value": "2.5", "currency": "USD"},
                 {"tag": "RealizedPnL", "value": "3.5", "currency": "BASE"}]
    },
    "DU222": {"rows": [{"tag": "NetLiquidation", "value": "7", "currency": "USD"}]}
  },
  "pnl": {"interval_ms": 20, "accounts": {"DU111": [
    {"daily": 10.5, "unrealized": 20, "realized": 30},
    {"daily": 11.5, "unrealized": null}
  ]}},
  "contract_details": [
    {"symbol": "AAPL", "conId": 265598, "longName": "APPLE INC", "secIds": {"ISIN": "US0378331005"}}
  ],
  "symbol_samples": [
    {"conId": 265598, "symbol": "AAPL", "primaryExchange": "NASDAQ", "derivativeSecTypes": ["OPT"],
     "description": "APPLE INC"},
    {"conId": 9599491, "symbol": "AAP", "primaryExchange": "NYSE", "description": "ADVANCE AUTO PARTS INC"},
    {"conId": 12087792, "symbol": "EUR", "secType": "CASH", "description": "European Monetary Union Euro"}
  ]
})";

class TwsSimSession : public TwsSimFixture {
 protected:
  void SetUp() override { start_gateway(kScenario); }
};

TEST_F(TwsSimSession, HandshakeAndGreetingLikeAGateway) {
  RawClient client(port());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.handshake("v100..176"), (Frame{"176", "20240229 12:41:55 EST"}));
  client.send_frame({"71", "2", "2001", ""});
  const auto greeting = client.barrier();
  ASSERT_EQ(ids_of(greeting), (std::vector<std::string>{"15", "9", "4", "4", "4", "49"}));
  EXPECT_EQ(greeting[0], (Frame{"15", "1", "DU111,DU222"}));
  EXPECT_EQ(greeting[1], (Frame{"9", "1", "9"}));  // above the scenario's order ids
  EXPECT_EQ(greeting[2],
            (Frame{"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""}));
  EXPECT_EQ(greeting[4][3], "2158");
  EXPECT_EQ(greeting[5], (Frame{"49", "1", "1709200000"}));
}

TEST_F(TwsSimSession, RequestsSplitAcrossWritesAreReassembled) {
  RawClient client(port());
  const std::string bytes =
      handshake_bytes("v100..176") + frame_bytes({"71", "2", "3", ""}) + frame_bytes({"17", "1"});
  for (char byte : bytes) client.send_bytes(std::string(1, byte));
  ASSERT_TRUE(client.read_frame());
  client.read_until("15");                      // the greeting's managedAccounts
  const auto answer = client.read_until("15");  // the answer to reqManagedAccts
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer.back(), (Frame{"15", "1", "DU111,DU222"}));
}

TEST_F(TwsSimSession, NegotiatesTheClientsLowerMaximum) {
  RawClient client(port());
  EXPECT_EQ(client.handshake("v100..165")->at(0), "165");
  client.send_frame({"71", "2", "1", ""});
  const auto greeting = client.barrier();
  ASSERT_GE(greeting.size(), 3u);
  EXPECT_EQ(greeting[2].size(), 5u);  // no advancedOrderRejectJson before 166
}

TEST_F(TwsSimSession, AccountSummarySelectsTagsAndLedgerCurrencies) {
  RawClient client(port());
  client.start(1);
  client.send_frame({"62", "1", "3", "All", "NetLiquidation,AccountType,$LEDGER:ALL"});
  EXPECT_EQ(client.read_until("64"),
            (std::vector<Frame>{
                {"63", "1", "3", "DU111", "AccountType", "INDIVIDUAL", ""},
                {"63", "1", "3", "DU111", "NetLiquidation", "1000.5", "USD"},
                {"63", "1", "3", "DU111", "RealizedPnL", "1.5", "EUR"},
                {"63", "1", "3", "DU111", "RealizedPnL", "2.5", "USD"},
                {"63", "1", "3", "DU111", "RealizedPnL", "3.5", "BASE"},
                {"63", "1", "3", "DU222", "NetLiquidation", "7", "USD"},
                {"64", "1", "3"},
            }));
  client.send_frame({"62", "1", "4", "All", "$LEDGER:EUR,$LEDGER"});
  EXPECT_EQ(ids_of(client.read_until("64")), (std::vector<std::string>{"63", "63", "64"}));
}

TEST_F(TwsSimSession, ThirdConcurrentAccountSummaryIsRefused) {
  RawClient client(port());
  client.start(1);
  for (const char* id : {"1", "2"}) {
    client.send_frame({"62", "1", id, "All", "NetLiquidation"});
    client.read_until("64");
  }
  client.send_frame({"62", "1", "3", "All", "NetLiquidation"});
  const auto refused = client.read_frame();
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)[2], "3");
  EXPECT_EQ((*refused)[3], "322");
  client.send_frame({"63", "1", "1"});
  client.send_frame({"62", "1", "3", "All", "NetLiquidation"});
  EXPECT_EQ(ids_of(client.read_until("64")), (std::vector<std::string>{"63", "63", "64"}));
}

TEST_F(TwsSimSession, PositionsOfEveryAccount) {
  RawClient client(port());
  client.start(1);
  client.send_frame({"61", "1"});
  EXPECT_EQ(client.read_until("62"), (std::vector<Frame>{
                                         {"61", "3", "DU111", "265598", "AAPL", "STK", "", "0.0",
                                          "", "", "NASDAQ", "USD", "AAPL", "", "10", "150.5"},
                                         {"61", "3", "DU222", "4321", "XYZ", "STK", "", "0.0", "",
                                          "", "", "USD", "XYZ", "", "-3", "25.5"},
                                         {"62", "1"},
                                     }));
}

TEST_F(TwsSimSession, AllOpenOrdersWithAndWithoutTheDeltaNeutralBlock) {
  RawClient client(port());
  client.start(1);
  client.send_frame({"16", "1"});
  const auto frames = client.read_until("53");
  ASSERT_EQ(ids_of(frames), (std::vector<std::string>{"5", "3", "5", "3", "53"}));
  EXPECT_EQ(frames[0].size(), 136u);
  EXPECT_EQ(frames[0][94], "Submitted");
  EXPECT_EQ(frames[0][16], "410.5");
  EXPECT_EQ(frames[2].size(), 128u);
  EXPECT_EQ(frames[2][15], "MKT");
  EXPECT_EQ(frames[2][16], "0");  // TWS writes 0 for an order without a limit price
  EXPECT_EQ(frames[3],
            (Frame{"3", "8", "PreSubmitted", "0", "2", "0", "1200000008", "0", "0", "0", "", "0"}));
}

TEST_F(TwsSimSession, PlaceThenCancelAnOrder) {
  RawClient client(port());
  client.start(2001);
  auto place = limit_order_176();
  place[18] = "MKT";
  place[19] = "";
  place[23] = "DU111";
  ASSERT_EQ(place.size(), 115u);
  client.send_frame(place);
  const auto placed = client.barrier();
  ASSERT_EQ(ids_of(placed), (std::vector<std::string>{"5", "3", "49"}));
  EXPECT_EQ(placed[0][1], "42");
  EXPECT_EQ(placed[0][24], "2001");  // clientId
  EXPECT_EQ(placed[0][94], "Submitted");
  EXPECT_EQ(placed[1][2], "Submitted");
  EXPECT_EQ(placed[1][4], "10");

  client.send_frame({"16", "1"});
  EXPECT_EQ(ids_of(client.read_until("53")),
            (std::vector<std::string>{"5", "3", "5", "3", "5", "3", "53"}));

  client.send_frame({"4", "1", "42", ""});
  const auto cancelled = client.barrier();
  ASSERT_EQ(ids_of(cancelled), (std::vector<std::string>{"3", "4", "49"}));
  EXPECT_EQ(cancelled[0][2], "Cancelled");
  EXPECT_EQ(cancelled[1], (Frame{"4", "2", "42", "202", "Order Canceled - reason:", ""}));

  client.send_frame({"4", "1", "42", ""});
  client.send_frame({"4", "1", "999", ""});
  client.send_frame(place);
  const auto refused = client.barrier();
  ASSERT_EQ(ids_of(refused), (std::vector<std::string>{"4", "4", "4", "49"}));
  EXPECT_EQ(refused[0][3], "10148");
  EXPECT_EQ(refused[1], (Frame{"4", "2", "999", "10147",
                               "OrderId 999 that needs to be cancelled is not found.", ""}));
  EXPECT_EQ(refused[2][3], "103");
}

TEST_F(TwsSimSession, ContractDetailsAndSymbolSearch) {
  RawClient client(port());
  client.start(1);
  client.send_frame({"9", "8", "5", "0", "aapl", "STK", "", "0.0", "", "", "SMART", "", "USD", "",
                     "", "0", "", "", ""});
  const auto details = client.read_until("52");
  ASSERT_EQ(ids_of(details), (std::vector<std::string>{"10", "52"}));
  EXPECT_EQ(details[0].size(), 42u);
  EXPECT_EQ(details[0][19], "APPLE INC");
  EXPECT_EQ(details[1], (Frame{"52", "1", "5"}));

  client.send_frame({"9", "8", "6", "0", "ZZZZ", "STK", "", "0.0", "", "", "SMART", "", "USD", "",
                     "", "0", "", "", ""});
  EXPECT_EQ(
      client.read_frame(),
      (Frame{"4", "2", "6", "200", "No security definition has been found for the request", ""}));

  client.send_frame({"81", "7", "aap"});
  const auto samples = client.read_frame();
  ASSERT_TRUE(samples);
  EXPECT_EQ(*samples, (Frame{"79",
                             "7",
                             "2",
                             "265598",
                             "AAPL",
                             "STK",
                             "NASDAQ",
                             "USD",
                             "1",
                             "OPT",
                             "APPLE INC",
                             "",
                             "9599491",
                             "AAP",
                             "STK",
                             "NYSE",
                             "USD",
                             "0",
                             "ADVANCE AUTO PARTS INC",
                             ""}));
  client.send_frame({"81", "8", "euro"});
  EXPECT_EQ(client.read_frame()->at(2), "1");  // found by its description
}

TEST_F(TwsSimSession, PnlTicksUntilCancelled) {
  RawClient client(port());
  client.start(1);
  client.send_frame({"92", "9", "DU111", ""});
  EXPECT_EQ(client.read_frame(), (Frame{"94", "9", "10.5", "20", "30"}));
  // null and missing values are sent as TWS's unset double
  EXPECT_EQ(client.read_frame(),
            (Frame{"94", "9", "11.5", "1.7976931348623157E308", "1.7976931348623157E308"}));
  EXPECT_EQ(client.read_frame(), (Frame{"94", "9", "10.5", "20", "30"}));
  client.send_frame({"93", "9"});
  client.barrier();  // collects a tick that was already on its way
  EXPECT_FALSE(client.read_frame(100ms));
  // P&L of an account the gateway does not know: no answer at all.
  client.send_frame({"92", "10", "DU999", ""});
  EXPECT_EQ(ids_of(client.barrier()), (std::vector<std::string>{"49"}));
}

TEST_F(TwsSimSession, PnlFieldsFollowTheServerVersion) {
  RawClient old_client(port());
  old_client.start(1, "v100..128");
  old_client.send_frame({"92", "9", "DU111", ""});
  EXPECT_EQ(old_client.read_frame(), (Frame{"94", "9", "10.5"}));
  RawClient older_client(port());
  older_client.start(2, "v100..126");
  older_client.send_frame({"92", "9", "DU111", ""});
  const auto refused = older_client.read_frame();
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)[2], "9");
  EXPECT_EQ((*refused)[3], "321");
}

class TwsSimPushed : public TwsSimFixture {};

TEST_F(TwsSimPushed, OrdersArriveUnpromptedAndJoinTheBook) {
  start_gateway(R"({"pushed_orders": [
    {"delay_ms": 30, "send": "status_first", "order": {"orderId": 5, "symbol": "IBM", "action": "BUY",
      "orderType": "LMT", "totalQuantity": 1, "lmtPrice": 120, "status": "Submitted"}},
    {"delay_ms": 60, "send": "status_only", "order": {"orderId": 6, "symbol": "IBM", "action": "BUY",
      "orderType": "LMT", "totalQuantity": 1, "status": "Filled", "filled": 1, "avgFillPrice": 119.5}}
  ]})");
  RawClient client(port());
  client.start(1);
  const auto first = client.read_frame(2s);
  const auto second = client.read_frame(2s);
  const auto third = client.read_frame(2s);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->at(0), "3");
  EXPECT_EQ(second->at(0), "5");
  EXPECT_EQ(*third,
            (Frame{"3", "6", "Filled", "1", "0", "119.5", "1200000006", "0", "0", "0", "", "0"}));
  client.send_frame({"16", "1"});
  EXPECT_EQ(ids_of(client.read_until("53")), (std::vector<std::string>{"5", "3", "53"}));
}

}  // namespace
}  // namespace tws_test
