// Each operation against the fake gateway: what goes out, what comes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "client_helpers.hpp"

namespace tws::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

class ClientRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(client); }

  FakeGateway gateway{GatewayScript().with_next_valid_id(10)};
  std::shared_ptr<Client> client = connect_to(gateway);
};

TEST_F(ClientRequestsTest, ManagedAccounts) {
  auto answer = std::async(std::launch::async, [&] { return client->managed_accounts(); });
  EXPECT_EQ(gateway.next_request(), (Fields{"17", "1"}));
  gateway.send({"15", "1", "DU1111111,DU2222222"});
  EXPECT_EQ(value_of(answer.get()), (std::vector<std::string>{"DU1111111", "DU2222222"}));
}

TEST_F(ClientRequestsTest, AccountSummaryRowsEndAndCancel) {
  const int id = client->next_request_id();
  auto summary = value_of(client->account_summary(id, "All", "NetLiquidation,AccountType"));
  EXPECT_EQ(gateway.next_request(),
            (Fields{"62", "1", std::to_string(id), "All", "NetLiquidation,AccountType"}));
  gateway.send({"63", "1", std::to_string(id), "DU1234567", "NetLiquidation", "1000.5", "USD"});
  gateway.send({"4", "2", "-1", "2106", "HMDS data farm connection is OK:ushmds", ""});  // a notice
  gateway.send(
      {"4", "2", std::to_string(id), "2100", "some warning for the request", ""});  // a warning
  gateway.send({"63", "1", "999", "DU1234567", "NetLiquidation", "1", "USD"});  // another request's
  gateway.send({"63", "1", std::to_string(id), "DU1234567", "AccountType", "INDIVIDUAL", ""});
  gateway.send({"64", "1", std::to_string(id)});
  EXPECT_EQ(item_as<AccountSummaryRow>(summary.next()),
            (AccountSummaryRow{id, "DU1234567", "NetLiquidation", "1000.5", "USD"}));
  EXPECT_EQ(item_as<AccountSummaryRow>(summary.next()).tag, "AccountType");
  EXPECT_EQ(item_as<AccountSummaryEnd>(summary.next()).request_id, id);
  // After the end marker the answer is complete; updates could still come.
  EXPECT_EQ(value_of(summary.try_next()), std::nullopt);
  summary.cancel();
  EXPECT_EQ(gateway.next_request(), (Fields{"63", "1", std::to_string(id)}));
  EXPECT_EQ(value_of(summary.next()), std::nullopt);
}

TEST_F(ClientRequestsTest, GatewayErrorFailsTheRequestWithCodeAndText) {
  const int id = client->next_request_id();
  auto summary = value_of(client->account_summary(id, "All", "NetLiquidation"));
  ASSERT_TRUE(gateway.next_request());
  const std::string text =
      "Error processing request.-'ReqAccountSummary(62)' : cause - Maximum number of account "
      "summary requests "
      "exceeded; desubscribe to previous request first";
  gateway.send({"4", "2", std::to_string(id), "322", text, ""});
  const auto failed = summary.next();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().code, 322);
  EXPECT_EQ(failed.failure().text, "TWS error 322: " + text);
  EXPECT_EQ(value_of(summary.next()), std::nullopt);
  // A failed request is not cancelled at the gateway: nothing more goes out.
  summary.cancel();
  EXPECT_EQ(gateway.next_request(200ms), std::nullopt);
}

TEST_F(ClientRequestsTest, RequestIdsMustBePositiveAndFree) {
  EXPECT_EQ(client->account_summary(0, "All", "X").failure().text, "request id 0 is not positive");
  EXPECT_EQ(client->matching_symbols(-1, "X").failure().text, "request id -1 is not positive");
  auto first = value_of(client->account_summary(500, "All", "X"));
  EXPECT_EQ(client->account_summary(500, "All", "X").failure().text,
            "request id 500 is already in use");
}

TEST_F(ClientRequestsTest, PositionsRequestsGoOutOneAtATimeAndCancelWithTheLastReader) {
  auto first = value_of(client->positions());
  EXPECT_EQ(gateway.next_request(), (Fields{"61", "1"}));
  gateway.send(position_row("DU1234567", 265598, "AAPL", "10"));
  EXPECT_EQ(item_as<Position>(first.next()).contract.symbol, "AAPL");
  // A second reader while the answer is under way: the answers carry no
  // request id, so its request waits for the end of this one.
  auto second = value_of(client->positions());
  EXPECT_EQ(gateway.next_request(200ms), std::nullopt);
  gateway.send(position_row("DU7654321", 4321, "XYZ", "-5"));
  gateway.send({"62", "1"});
  EXPECT_EQ(item_as<Position>(first.next()).position, -5.0);
  EXPECT_TRUE(std::holds_alternative<PositionEnd>(**first.next()));
  EXPECT_EQ(gateway.next_request(), (Fields{"61", "1"}));
  // The second gets the next answer whole; the first sees it as updates.
  gateway.send(position_row("DU1234567", 265598, "AAPL", "10"));
  gateway.send(position_row("DU7654321", 4321, "XYZ", "-4"));
  gateway.send({"62", "1"});
  EXPECT_EQ(item_as<Position>(second.next()).contract.symbol, "AAPL");
  EXPECT_EQ(item_as<Position>(second.next()).position, -4.0);
  EXPECT_TRUE(std::holds_alternative<PositionEnd>(**second.next()));
  EXPECT_EQ(item_as<Position>(first.next()).contract.symbol, "AAPL");
  // Only the last reader's going cancels at the gateway.
  first.cancel();
  EXPECT_EQ(gateway.next_request(200ms), std::nullopt);
  second.cancel();
  EXPECT_EQ(gateway.next_request(), (Fields{"64", "1"}));
  // A later request asks again.
  auto third = value_of(client->positions());
  EXPECT_EQ(gateway.next_request(), (Fields{"61", "1"}));
}

TEST_F(ClientRequestsTest, PositionsReaderWaitingForTheNextAnswerCanLeave) {
  auto first = value_of(client->positions());
  ASSERT_EQ(gateway.next_request(), (Fields{"61", "1"}));
  { auto second = value_of(client->positions()); }
  first.cancel();
  // Nobody is left: no further request, and the cancel waits for the end.
  EXPECT_EQ(gateway.next_request(200ms), std::nullopt);
  gateway.send({"62", "1"});
  EXPECT_EQ(gateway.next_request(), (Fields{"64", "1"}));
}

TEST_F(ClientRequestsTest, PositionsReaderLeavingMidAnswerCancelsAfterTheEnd) {
  {
    auto positions = value_of(client->positions());
    ASSERT_EQ(gateway.next_request(), (Fields{"61", "1"}));
    gateway.send(position_row("DU1234567", 1, "A", "1"));
  }
  EXPECT_EQ(gateway.next_request(200ms), std::nullopt);
  gateway.send({"62", "1"});
  EXPECT_EQ(gateway.next_request(), (Fields{"64", "1"}));
}

TEST_F(ClientRequestsTest, AllOpenOrdersDeliverReportsThenEnd) {
  auto orders = value_of(client->all_open_orders());
  EXPECT_EQ(gateway.next_request(), (Fields{"16", "1"}));
  gateway.send(order_status_176(12, "PreSubmitted"));
  gateway.send(open_order_176(12, "AAPL", "PreSubmitted"));
  gateway.send({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""});
  gateway.send(open_order_176(0, "MSFT", "Submitted"));
  gateway.send({"53", "1"});
  EXPECT_EQ(item_as<OrderStatus>(orders.next()).order_id, 12);
  const auto aapl = item_as<OpenOrder>(orders.next());
  EXPECT_EQ(aapl.contract.symbol, "AAPL");
  EXPECT_EQ(aapl.status, "PreSubmitted");
  EXPECT_EQ(aapl.limit_price, 150.25);
  EXPECT_EQ(item_as<OpenOrder>(orders.next()).contract.symbol, "MSFT");
  EXPECT_TRUE(std::holds_alternative<OpenOrderEnd>(**orders.next()));
  EXPECT_EQ(value_of(orders.next()), std::nullopt);
  // An end marker nobody waits for is ignored; a new request asks again.
  gateway.send({"53", "1"});
  auto again = value_of(client->all_open_orders());
  EXPECT_EQ(gateway.next_request(), (Fields{"16", "1"}));
}

TEST_F(ClientRequestsTest, AllOpenOrdersRequestsGoOutOneAtATime) {
  auto first = value_of(client->all_open_orders());
  EXPECT_EQ(gateway.next_request(), (Fields{"16", "1"}));
  gateway.send(open_order_176(12, "AAPL", "Submitted"));
  auto second = value_of(client->all_open_orders());
  auto third = value_of(client->all_open_orders());
  EXPECT_EQ(gateway.next_request(200ms), std::nullopt);
  gateway.send(order_status_176(12, "Submitted"));
  gateway.send({"53", "1"});
  EXPECT_EQ(item_as<OpenOrder>(first.next()).order_id, 12);
  EXPECT_EQ(item_as<OrderStatus>(first.next()).order_id, 12);
  EXPECT_TRUE(std::holds_alternative<OpenOrderEnd>(**first.next()));
  EXPECT_EQ(value_of(first.next()), std::nullopt);
  // One request for both that waited; each gets the whole answer.
  EXPECT_EQ(gateway.next_request(), (Fields{"16", "1"}));
  EXPECT_EQ(gateway.next_request(200ms), std::nullopt);
  gateway.send(open_order_176(13, "MSFT", "Submitted"));
  gateway.send({"53", "1"});
  for (auto* s : {&second, &third}) {
    EXPECT_EQ(item_as<OpenOrder>(s->next()).order_id, 13);
    EXPECT_TRUE(std::holds_alternative<OpenOrderEnd>(**s->next()));
    EXPECT_EQ(value_of(s->next()), std::nullopt);
  }
}

TEST_F(ClientRequestsTest, PnlUpdatesUntilCancelled) {
  auto pnl = value_of(client->pnl("DU1234567"));
  const auto request = gateway.next_request();
  ASSERT_TRUE(request);
  ASSERT_EQ(request->size(), 4u);
  const std::string id = (*request)[1];
  EXPECT_EQ(*request, (Fields{"92", id, "DU1234567", ""}));
  gateway.send({"94", id, "12.5", "-3", "1.7976931348623157E308"});
  gateway.send({"94", "999", "1", "1", "1"});
  gateway.send({"94", id, "abc", "1", "2"});  // dropped; the subscription goes on
  gateway.send({"94", id, "13", "-2", "0"});
  EXPECT_EQ(value_of(pnl.next()), (Pnl{std::stoi(id), 12.5, -3.0, std::nullopt}));
  EXPECT_EQ(value_of(pnl.next()), (Pnl{std::stoi(id), 13.0, -2.0, 0.0}));
  pnl.cancel();
  EXPECT_EQ(gateway.next_request(), (Fields{"93", id}));
}

TEST_F(ClientRequestsTest, PnlRefusedByTheGatewayEndsWithAFailure) {
  auto pnl = value_of(client->pnl("DU0000000"));
  const auto request = gateway.next_request();
  ASSERT_TRUE(request);
  gateway.send({"4", "2", (*request)[1], "321", "Error validating request", ""});
  const auto failed = pnl.next();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().text, "TWS error 321: Error validating request");
}

TEST(ClientPnlVersionTest, FieldsAndAvailabilityFollowTheServerVersion) {
  for (const int sv : {128, 134}) {
    FakeGateway gateway(GatewayScript().with_server_version(sv));
    auto client = connect_to(gateway);
    ASSERT_TRUE(client);
    auto pnl = value_of(client->pnl("DU1234567"));
    const auto request = gateway.next_request();
    ASSERT_TRUE(request);
    if (sv == 128) {
      gateway.send({"94", (*request)[1], "12.5"});
      EXPECT_EQ(value_of(pnl.next()),
                (Pnl{std::stoi((*request)[1]), 12.5, std::nullopt, std::nullopt}));
    } else {
      gateway.send({"94", (*request)[1], "12.5", "4"});
      EXPECT_EQ(value_of(pnl.next()), (Pnl{std::stoi((*request)[1]), 12.5, 4.0, std::nullopt}));
    }
  }
  FakeGateway old(GatewayScript().with_server_version(126));
  auto client = connect_to(old);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->pnl("DU1234567").failure().text,
            "the gateway's server version 126 does not support P&L requests (needs 127)");
}

TEST_F(ClientRequestsTest, OrderUpdatesCollectFromWhenOpened) {
  gateway.send(order_status_176(1, "Submitted"));  // before the subscription: not collected
  sync(*client, gateway);
  auto updates = value_of(client->order_updates());
  EXPECT_EQ(value_of(updates.try_next()), std::nullopt);
  gateway.send(open_order_176(2, "AAPL", "Submitted"));
  gateway.send(order_status_176(2, "Filled"));
  gateway.send({"11",
                "-1",
                "2",
                "265598",
                "AAPL",
                "STK",
                "",
                "0.0",
                "",
                "",
                "ISLAND",
                "USD",
                "AAPL",
                "NMS",
                "0001f4e8.67d5.01.01",
                "20240229 12:41:55",
                "DU1234567",
                "ISLAND",
                "BOT",
                "10",
                "150.25",
                "1518189976",
                "2001",
                "0",
                "10",
                "150.25",
                "",
                "",
                "",
                "",
                "1"});
  gateway.send({"59", "1", "0001f4e8.67d5.01.01", "1.0", "USD", "1.7976931348623157E308",
                "1.7976931348623157E308", ""});
  gateway.send({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""});
  gateway.send({"4", "2", "2", "399", "Order message: warning", ""});
  sync(*client, gateway);
  EXPECT_EQ(item_as<OpenOrder>(updates.try_next()).order_id, 2);
  EXPECT_EQ(item_as<OrderStatus>(updates.try_next()).status, "Filled");
  EXPECT_EQ(item_as<Execution>(updates.try_next()).exec_id, "0001f4e8.67d5.01.01");
  EXPECT_EQ(item_as<CommissionReport>(updates.try_next()).commission, 1.0);
  EXPECT_EQ(item_as<ErrorMessage>(updates.try_next()).code, 2104);
  EXPECT_EQ(item_as<ErrorMessage>(updates.try_next()).code, 399);
  EXPECT_EQ(value_of(updates.try_next()), std::nullopt);
}

TEST_F(ClientRequestsTest, PlaceOrderWritesTheStockOrder) {
  const int id = client->next_order_id();
  EXPECT_EQ(id, 10);
  ASSERT_TRUE(client->place_order(
      id,
      StockOrder{
          "AAPL", Action::Sell, 5, OrderType::Limit, 150.25, TimeInForce::Gtc, "DU1234567", {}}));
  const auto request = gateway.next_request();
  ASSERT_TRUE(request);
  ASSERT_EQ(request->size(), 115u);
  EXPECT_EQ(Fields(request->begin(), request->begin() + 5),
            (Fields{"3", "10", "0", "AAPL", "STK"}));
  EXPECT_EQ((*request)[9], "SMART");
  EXPECT_EQ((*request)[11], "USD");
  EXPECT_EQ(Fields(request->begin() + 16, request->begin() + 24),
            (Fields{"SELL", "5", "LMT", "150.25", "", "GTC", "", "DU1234567"}));
  EXPECT_EQ((*request)[27], "1");  // transmit
  const auto refused = client->place_order(
      id,
      StockOrder{"AAPL", Action::Buy, 1, OrderType::Limit, {}, TimeInForce::Day, "DU1234567", {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().text, "a limit order needs a limit price");
}

TEST_F(ClientRequestsTest, CancelEndsAtCancelled) {
  auto cancel = value_of(client->cancel_order(12));
  EXPECT_EQ(gateway.next_request(), (Fields{"4", "1", "12", ""}));
  gateway.send(order_status_176(12, "PendingCancel"));
  gateway.send(order_status_176(13, "Cancelled"));  // another order
  gateway.send({"4", "2", "12", "202", "Order Canceled - reason:", ""});
  gateway.send({"4", "2", "12", "399", "Order message: warning", ""});
  gateway.send(order_status_176(12, "Cancelled"));
  EXPECT_EQ(item_as<OrderStatus>(cancel.next()).status, "PendingCancel");
  EXPECT_EQ(item_as<ErrorMessage>(cancel.next()).code, 202);
  EXPECT_EQ(item_as<ErrorMessage>(cancel.next()).code, 399);
  EXPECT_EQ(item_as<OrderStatus>(cancel.next()).status, "Cancelled");
  EXPECT_EQ(value_of(cancel.next()), std::nullopt);
}

TEST_F(ClientRequestsTest, RefusedCancelShowsTheGatewaysAnswer) {
  auto cancel = value_of(client->cancel_order(14));
  ASSERT_TRUE(gateway.next_request());
  gateway.send(
      {"4", "2", "14", "10147", "OrderId 14 that needs to be cancelled is not found.", ""});
  const auto refusal = item_as<ErrorMessage>(cancel.next());
  EXPECT_EQ(refusal.id, 14);
  EXPECT_EQ(refusal.code, 10147);
  EXPECT_EQ(refusal.text, "OrderId 14 that needs to be cancelled is not found.");
  EXPECT_EQ(value_of(cancel.next()), std::nullopt);
}

TEST(ClientCancelTimeoutTest, NoFinalAnswerEndsWithAFailure) {
  FakeGateway gateway;
  ClientOptions options = short_limits();
  options.cancel_timeout = 200ms;
  auto client = connect_to(gateway, options);
  ASSERT_TRUE(client);
  auto cancel = value_of(client->cancel_order(12));
  gateway.send(order_status_176(12, "PendingCancel"));
  EXPECT_EQ(item_as<OrderStatus>(cancel.next()).status, "PendingCancel");
  const auto timed_out = cancel.next();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.failure().text,
            "no final answer from TWS/Gateway to the cancel of order 12 within 200 ms");
}

TEST_F(ClientRequestsTest, MatchingSymbols) {
  const int id = client->next_request_id();
  auto answer = std::async(std::launch::async, [&] { return client->matching_symbols(id, "AAP"); });
  EXPECT_EQ(gateway.next_request(), (Fields{"81", std::to_string(id), "AAP"}));
  gateway.send({"79", std::to_string(id), "1", "265598", "AAPL", "STK", "NASDAQ", "USD", "2", "OPT",
                "WAR", "APPLE INC", ""});
  const auto found = value_of(answer.get());
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].description, "APPLE INC");
  EXPECT_EQ((*found)[0].derivative_sec_types, (std::vector<std::string>{"OPT", "WAR"}));

  const int failing = client->next_request_id();
  auto refused =
      std::async(std::launch::async, [&] { return client->matching_symbols(failing, "A"); });
  ASSERT_TRUE(gateway.next_request());
  gateway.send({"4", "2", std::to_string(failing), "162",
                "Historical Market Data Service error message", ""});
  EXPECT_EQ(refused.get().failure().text,
            "TWS error 162: Historical Market Data Service error message");
}

TEST_F(ClientRequestsTest, ContractDetails) {
  auto answer = std::async(std::launch::async, [&] { return client->contract_details("AAPL"); });
  const auto request = gateway.next_request();
  ASSERT_TRUE(request);
  ASSERT_EQ(request->size(), 19u);
  const int id = std::stoi((*request)[2]);
  gateway.send(contract_data_176(id, "AAPL", 265598));
  gateway.send(contract_data_176(999, "OTHER", 1));  // another request's
  gateway.send(contract_data_176(id, "AAPL", 265599));
  gateway.send({"52", "1", std::to_string(id)});
  const auto details = value_of(answer.get());
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0].contract.con_id, 265598);
  EXPECT_EQ(details[1].contract.con_id, 265599);
  EXPECT_EQ(details[0].long_name, "AAPL INC");
  EXPECT_EQ(details[0].trading_hours, (std::vector<std::string>{"20260406:0400-20260406:2000"}));

  auto none = std::async(std::launch::async, [&] { return client->contract_details("NONE"); });
  const auto second = gateway.next_request();
  ASSERT_TRUE(second);
  gateway.send({"52", "1", (*second)[2]});
  EXPECT_TRUE(value_of(none.get()).empty());

  auto unknown = std::async(std::launch::async, [&] { return client->contract_details("ZZZZ"); });
  const auto third = gateway.next_request();
  ASSERT_TRUE(third);
  gateway.send(
      {"4", "2", (*third)[2], "200", "No security definition has been found for the request", ""});
  const auto refused = unknown.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().code, 200);
  EXPECT_EQ(refused.failure().text,
            "TWS error 200: No security definition has been found for the request");
}

TEST(ClientRobustnessTest, UnknownAndMalformedMessagesAreDroppedAlone) {
  FakeGateway gateway;
  std::mutex mutex;
  std::vector<std::string> diagnostics;
  ClientOptions options = short_limits();
  options.diagnostic = [&](const std::string& text) {
    std::lock_guard lock(mutex);
    diagnostics.push_back(text);
  };
  auto client = connect_to(gateway, options);
  ASSERT_TRUE(client);
  auto positions = value_of(client->positions());
  ASSERT_TRUE(gateway.next_request());
  gateway.send({"100", "1", "2"});  // unknown id
  gateway.send({"61", "3", "DU1", "not-a-number", "A", "STK", "", "0", "", "", "", "USD", "A", "A",
                "1", "1"});
  gateway.send({"x1"});                    // id not a number
  gateway.send({"61"});                    // far too short
  gateway.send_raw(std::string(4, '\0'));  // an empty frame
  gateway.send(position_row("DU1234567", 265598, "AAPL", "10"));
  gateway.send({"62", "1"});
  EXPECT_EQ(item_as<Position>(positions.next()).contract.symbol, "AAPL");
  EXPECT_TRUE(std::holds_alternative<PositionEnd>(**positions.next()));
  EXPECT_TRUE(client->is_connected());
  std::lock_guard lock(mutex);
  ASSERT_EQ(diagnostics.size(), 4u);
  EXPECT_EQ(diagnostics[0],
            "TWS/Gateway sent a message that does not decode (id 61: an integer field holds "
            "something else)");
}

TEST_F(ClientRequestsTest, UndecodableAnswerFailsItsRequestInsteadOfHanging) {
  const int id = client->next_request_id();
  auto answer = std::async(std::launch::async, [&] { return client->matching_symbols(id, "AAP"); });
  ASSERT_TRUE(gateway.next_request());
  gateway.send({"79", std::to_string(id), "3", "1", "A"});
  const auto failed = answer.get();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.failure().text,
              HasSubstr("does not decode (id 79: fewer fields than the layout needs)"));
}

}  // namespace
}  // namespace tws::test

namespace tws::test {
namespace {

TEST(ClientAnswerTimeoutTest, AnswerThatNeverComesFailsAndIsAskedForAgain) {
  FakeGateway gateway;
  ClientOptions options = short_limits();
  options.answer_timeout = 200ms;
  auto client = connect_to(gateway, options);
  ASSERT_TRUE(client);
  auto positions = value_of(client->positions());
  EXPECT_EQ(gateway.next_request(), (Fields{"61", "1"}));
  const auto failed = positions.next();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().text,
            "no complete answer from TWS/Gateway to the positions request within 200 ms");
  // The lost answer is not waited for: a new reader asks anew at once.
  auto again = value_of(client->positions());
  EXPECT_EQ(gateway.next_request(), (Fields{"61", "1"}));
  gateway.send(position_row("DU1234567", 1, "A", "1"));
  gateway.send({"62", "1"});
  EXPECT_EQ(value_of(again.next())->index(), 0u);
  EXPECT_EQ(value_of(again.next())->index(), 1u);
}

}  // namespace
}  // namespace tws::test
