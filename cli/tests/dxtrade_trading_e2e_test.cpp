// The built vexmoor-cli trading against dxtrade-sim and the real keyring:
// what it prints, its exit status, and what the platform received (the
// simulator's request log). Each run connects anew, which takes a few
// seconds, so the runs are few and each checks much.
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

Json instrument(int id, const char* symbol, double quantity_increment = 1) {
  return {{"id", id},      {"symbol", symbol}, {"description", std::string(symbol) + " test"},
          {"type", "CFD"}, {"precision", 2},   {"quantityIncrement", quantity_increment}};
}

Json position(const char* code, int instrument_id, double quantity, const char* symbol = nullptr) {
  Json p = {{"accountId", "1001"},
            {"positionKey", {{"instrumentId", instrument_id}, {"positionCode", code}}},
            {"quantity", quantity},
            {"costBasis", 1.5}};
  if (symbol != nullptr) p["symbol"] = symbol;
  return p;
}

Json working_order() {
  return {{"orderId", 700101},
          {"orderChainId", 700101},
          {"type", "LIMIT"},
          {"status", "WORKING"},
          {"finalStatus", false},
          {"quantity", 25},
          {"limitPrice", 120.5},
          {"timeInForce", "GTC"},
          {"legs",
           {{{"instrument", "AAPL"},
             {"positionEffect", "OPENING"},
             {"price", 120.5},
             {"quantity", 25}}}},
          {"instruments", {{"AAPL", {{"id", 5101}, {"symbol", "AAPL"}}}}}};
}

// A paper account 1001 with a working AAPL order and positions: EUR/USD and
// two in GBP/USD named by their instrument only, AAPL with its symbol. The
// symbols' order outcomes differ; `changes` are merged in last.
Json scenario(const Json& changes = Json::object()) {
  Json account = {{"id", 1001},
                  {"accountCode", "T-1001"},
                  {"paperMoney", true},
                  {"currency", "USD"},
                  {"positions",
                   {position("POS-EUR", 3438, 100000), position("POS-GBP-1", 3439, 1000),
                    position("POS-GBP-2", 3439, -2000), position("POS-AAPL", 5101, 50, "AAPL")}},
                  {"orders", {working_order()}}};
  // The first read window ends only when a read returns: a chatty stream
  // keeps each connect short.
  Json timeline = Json::array();
  for (int i = 0; i < 120; ++i) {
    timeline.push_back(
        {{"delay_ms", 250}, {"message", {{"type", "E2E_TICK"}, {"body", Json::object()}}}});
  }
  Json s = {{"quote_interval_ms", 0},
            {"accounts", {account}},
            {"instruments",
             {instrument(3438, "EUR/USD", 1000), instrument(3439, "GBP/USD", 1000),
              instrument(5101, "AAPL"), instrument(5102, "MSFT"), instrument(5103, "TSLA"),
              instrument(5104, "KO"), instrument(5105, "NFLX")}},
            {"order_outcome",
             {{"result", "working"},
              {"by_symbol",
               {{"MSFT", {{"result", "filled"}, {"fill_price", 410.5}}},
                {"EUR/USD", {{"result", "filled"}}},
                {"TSLA", {{"result", "rejected"}, {"reason", "Not enough margin"}}},
                {"KO", {{"result", "refused"}, {"reason", "Market closed"}, {"code", 7}}},
                {"NFLX", {{"result", "silent"}}}}}}},
            {"stream", {{"timeline", timeline}}}};
  s.merge_patch(changes);
  return s;
}

class DxTradeTrading : public testsupport::DxTradeCliTest {
 protected:
  std::string preview_and_wait(const std::string& preview, const std::string& what) const {
    return preview + "\n" + "Waiting up to 10 s for the broker to confirm the " + what + "...\n";
  }
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(DxTradeTrading, LimitOrdersGoOutWithTheInstrumentIdAndWork) {
  start(scenario());
  const RunResult buy = run({"buy", "AAPL", "10", "--limit", "150.25", "--yes"});
  EXPECT_EQ(buy.exit_status, 0) << buy;
  EXPECT_EQ(buy.out, "Order 700001 WORKING\n");
  EXPECT_TRUE(contains(buy.err, "Connecting to " + base_url_ + "...\n")) << buy;
  EXPECT_TRUE(contains(buy.err, "Order: BUY 10 AAPL LIMIT 150.25 DAY on account 1001 (Paper)\n"))
      << buy;
  EXPECT_TRUE(buy.err.ends_with("Waiting up to 10 s for the broker to confirm the order...\n"))
      << buy;

  const auto lookups = received("GET", "/api/instruments/info?symbol=AAPL&");
  ASSERT_EQ(lookups.size(), 1u);
  auto sent = orders_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_LT(lookups[0]["seq"].get<int>(), sent[0]["seq"].get<int>());
  const Json body = Json::parse(sent[0]["body"].get<std::string>());
  EXPECT_EQ(body["accountId"], "1001");
  EXPECT_EQ(body["orderSide"], "BUY");
  EXPECT_EQ(body["orderType"], "LIMIT");
  EXPECT_EQ(body["limitPrice"], 150.25);
  EXPECT_EQ(body["quantity"], 10);
  EXPECT_EQ(body["timeInForce"], "DAY");
  EXPECT_EQ(body["legs"],
            Json::parse(R"([{"instrumentId":5101,"positionEffect":"OPENING","ratioQuantity":1,
                                           "symbol":"AAPL"}])"));

  // The same as one JSON document.
  const RunResult sell =
      run({"sell", "AAPL", "5", "--limit", "200", "--tif", "gtc", "--yes", "--json"});
  EXPECT_EQ(sell.exit_status, 0) << sell;
  const Json doc = Json::parse(sell.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << sell;
  EXPECT_TRUE(sell.out.ends_with("}\n"));
  EXPECT_EQ(doc["orderId"], "700002");
  EXPECT_EQ(doc["status"], "WORKING");
  EXPECT_EQ(doc["confirmed"], true);
  // The platform's answer as the JSON it is.
  EXPECT_EQ(doc["answer"]["orderId"], 700002);
  EXPECT_EQ(doc["order"]["orderId"], "700002");
  EXPECT_EQ(doc["order"]["side"], "SELL");
  EXPECT_EQ(doc["order"]["instrument"], "AAPL");
  EXPECT_EQ(doc["order"]["timeInForce"], "GTC");
  EXPECT_EQ(doc["order"].size(), 23u);
  sent = orders_sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Json::parse(sent[1]["body"].get<std::string>())["quantity"], -5);
}

TEST_F(DxTradeTrading, NothingIsSentWithoutConfirmationForAnUnknownSymbolOrOffTheQuantityStep) {
  start(scenario());
  const RunResult unconfirmed = run({"buy", "AAPL", "10"});
  EXPECT_EQ(unconfirmed.exit_status, 2) << unconfirmed;
  EXPECT_EQ(unconfirmed.out, "");
  EXPECT_TRUE(unconfirmed.err.ends_with(
      "Order: BUY 10 AAPL MARKET DAY on account 1001 (Paper)\n"
      "Not sent: standard input is not a terminal to ask on; add --yes to send without asking\n"))
      << unconfirmed;

  const RunResult unknown = run({"sell", "XYZ", "1", "--yes"});
  EXPECT_EQ(unknown.exit_status, 1) << unknown;
  EXPECT_EQ(unknown.out, "");
  EXPECT_TRUE(
      unknown.err.ends_with("Unknown symbol XYZ: the platform has no such instrument (vexmoor-cli "
                            "search finds symbols); nothing sent\n"))
      << unknown;

  // The lookup that gives the instrument id gives its quantity step too.
  const std::size_t lookups = received("GET", "/api/instruments/info").size();
  const RunResult off_step = run({"buy", "EUR/USD", "1500", "--yes", "--json"});
  EXPECT_EQ(off_step.exit_status, 1) << off_step;
  EXPECT_EQ(
      off_step.out,
      R"({"error":{"kind":"Config","message":"config error: 1500 is not a multiple of the quantity step 1000 )"
      R"(of EUR/USD: send 1000 or 2000; nothing sent","code":"InvalidRequest"}})"
      "\n");
  EXPECT_TRUE(
      off_step.err.ends_with("1500 is not a multiple of the quantity step 1000 of EUR/USD: send "
                             "1000 or 2000; nothing sent\n"))
      << off_step;
  EXPECT_EQ(received("GET", "/api/instruments/info").size(), lookups + 1);

  EXPECT_TRUE(orders_sent().empty());
  EXPECT_TRUE(received("POST", "/api/prospectiveMetrics/").empty());
}

// Each outcome on a simulator of its own, so every order gets the first id.
TEST_F(DxTradeTrading, EachOutcomeAsThePlatformReportsIt) {
  const struct {
    std::vector<std::string> args;
    std::string out;
    int exit_status;
  } cases[] = {
      {{"buy", "MSFT", "3", "--yes"}, "Order 700001 FILLED\n", 0},
      {{"buy", "TSLA", "3", "--limit", "250", "--yes"}, "Order 700001 REJECTED\n", 1},
      {{"buy", "KO", "3", "--yes"}, "Order REJECTED: Market closed (7)\n", 1},
      {{"buy", "NFLX", "3", "--limit", "600", "--yes", "--wait", "1.5"},
       "Order 700001 not confirmed within 1.5 s; vexmoor-cli orders shows its state\n",
       1},
  };
  for (const auto& c : cases) {
    sim_.reset();
    start(scenario());
    const RunResult run_result = run(c.args);
    EXPECT_EQ(run_result.out, c.out) << run_result;
    EXPECT_EQ(run_result.exit_status, c.exit_status) << run_result;
    EXPECT_EQ(orders_sent().size(), 1u) << c.args[1];
  }
}

TEST_F(DxTradeTrading, CancelsOnlyAPendingOrderOfTheAccount) {
  start(scenario());
  const RunResult cancel = run({"cancel", "700101", "--yes"});
  EXPECT_EQ(cancel.exit_status, 0) << cancel;
  EXPECT_EQ(cancel.out, "Order 700101 CANCELLED\n");
  EXPECT_TRUE(contains(cancel.err,
                       "Cancel: order 700101 (BUY 25 AAPL LIMIT 120.5 WORKING) on account 1001 "
                       "(Paper)\n"))
      << cancel;

  const RunResult unknown = run({"cancel", "424242", "--yes"});
  EXPECT_EQ(unknown.exit_status, 1) << unknown;
  EXPECT_EQ(unknown.out, "");
  EXPECT_TRUE(unknown.err.ends_with(
      "No pending order 424242 in account 1001 (vexmoor-cli orders --json lists them)\n"))
      << unknown;

  const auto cancels = received("DELETE", "/api/orders/cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0]["target"], "/api/orders/cancel?accountId=1001&orderChainId=700101");
}

TEST_F(DxTradeTrading, ClosesAPositionWholeOrHalf) {
  start(scenario());
  const RunResult whole = run({"close", "AAPL", "--yes"});
  EXPECT_EQ(whole.exit_status, 0) << whole;
  EXPECT_EQ(whole.out, "Position AAPL closed\n");
  EXPECT_TRUE(contains(whole.err,
                       "Close: position AAPL (POS-AAPL, 50) with the platform's close request on "
                       "account 1001 (Paper)\n"))
      << whole;
  const auto closes = received("POST", "/api/positions/close");
  ASSERT_EQ(closes.size(), 1u);
  const Json close_body = Json::parse(closes[0]["body"].get<std::string>());
  EXPECT_EQ(close_body["positionKey"],
            Json::parse(R"({"accountId":"1001","positionCode":"POS-AAPL","symbol":"AAPL"})"));

  // EUR/USD is named by its instrument only; its quantity steps are 1000.
  const RunResult half = run({"close", "EUR/USD", "--half", "--yes", "--json"});
  EXPECT_EQ(half.exit_status, 0) << half;
  const Json doc = Json::parse(half.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << half;
  EXPECT_EQ(doc["status"], "REDUCED");
  EXPECT_EQ(doc["remaining"], 50000.0);
  EXPECT_EQ(doc["position"]["positionKey"]["positionCode"], "POS-EUR");
  const auto sent = orders_sent();
  ASSERT_EQ(sent.size(), 1u);
  const Json order = Json::parse(sent[0]["body"].get<std::string>());
  EXPECT_EQ(order["orderType"], "MARKET");
  EXPECT_EQ(order["orderSide"], "SELL");
  EXPECT_EQ(order["quantity"], -50000);
  EXPECT_EQ(order["legs"],
            Json::parse(R"([{"instrumentId":3438,"positionEffect":"CLOSING","ratioQuantity":1,
                                            "symbol":"EUR/USD"}])"));

  const RunResult two = run({"close", "GBP/USD", "--yes"});
  EXPECT_EQ(two.exit_status, 1) << two;
  EXPECT_TRUE(
      two.err.ends_with("Several positions in GBP/USD: POS-GBP-1, POS-GBP-2; give the position "
                        "code of the one to close\n"))
      << two;
  EXPECT_EQ(received("POST", "/api/positions/close").size(), 1u);
}

TEST_F(DxTradeTrading, RefusesToTradeOnAnotherAccountThanTheOneChecked) {
  // The platform refuses the switch to 1002: the stream still shows 1001,
  // which the guard checked, while the session would trade on 1002.
  Json second = scenario()["accounts"][0];
  second["id"] = 1002;
  second["accountCode"] = "T-1002";
  second["orders"] = Json::array();
  account_section_ = "[account]\nid = \"1002\"\n";
  start(scenario({{"accounts", {scenario()["accounts"][0], second}},
                  {"overrides", {{"switch", {{"status", 403}}}}}}));
  const std::string notice =
      "[account] Configured account 1002 is not in use: showing 1001 (the login offers 1001, "
      "1002); nothing will "
      "be traded until account.id names an account the login can switch to\n";
  const std::string refusal =
      "Configured account 1002 is not in use: showing 1001 (the login offers 1001, 1002); nothing "
      "sent. "
      "Set account.id to an account the login can switch to\n";

  // The reports show the account the platform kept, after saying so.
  const RunResult accounts = run({"accounts"});
  EXPECT_EQ(accounts.exit_status, 0) << accounts;
  EXPECT_TRUE(accounts.err.ends_with(notice)) << accounts;
  EXPECT_EQ(accounts.out,
            "=== Accounts ===\n  1001 (T-1001) - Paper  *\n  1002 (T-1002) - Paper \n")
      << accounts;

  const RunResult buy = run({"buy", "AAPL", "10", "--yes"});
  EXPECT_EQ(buy.exit_status, 1) << buy;
  EXPECT_EQ(buy.out, "");
  EXPECT_TRUE(buy.err.ends_with(notice + refusal)) << buy;
  const RunResult cancel = run({"cancel", "700101", "--yes"});
  EXPECT_EQ(cancel.exit_status, 1) << cancel;
  EXPECT_TRUE(cancel.err.ends_with(notice + refusal)) << cancel;
  EXPECT_TRUE(orders_sent().empty());
  EXPECT_TRUE(received("GET", "/api/instruments/info").empty());
  EXPECT_TRUE(received("DELETE", "/api/orders").empty());
  EXPECT_TRUE(received("POST", "/api/positions").empty());
}

TEST_F(DxTradeTrading, LiveAccountIsRefusedAtConnect) {
  start(scenario({{"accounts", {{{"id", 2001}, {"paperMoney", false}}}}}));
  const RunResult buy = run({"buy", "AAPL", "10", "--yes"});
  EXPECT_EQ(buy.exit_status, 1) << buy;
  EXPECT_TRUE(buy.err.ends_with(
      "Connection failed: live account guard: account 2001 is not a paper account "
      "(paperMoney=Some(false)). Set allow_live = true to trade on live accounts.\n"))
      << buy;
  EXPECT_TRUE(orders_sent().empty());
}

TEST_F(DxTradeTrading, ReportsAndLookupsAsJson) {
  start(scenario());
  const auto json_of = [&](std::vector<std::string> args) {
    const RunResult result = run(std::move(args));
    EXPECT_EQ(result.exit_status, 0) << result;
    EXPECT_TRUE(result.out.ends_with("\n")) << result;
    return Json::parse(result.out, nullptr, false);
  };
  const Json status = json_of({"status", "--json"});
  EXPECT_EQ(status["account"]["id"], "1001");
  EXPECT_EQ(status["account"]["accountCode"], "T-1001");
  EXPECT_EQ(status["account"]["paperMoney"], true);
  EXPECT_EQ(status["positions"], 4);
  EXPECT_EQ(status["orders"], 1);
  EXPECT_TRUE(status["metrics"].is_object());

  const Json positions = json_of({"positions", "--json"});
  ASSERT_TRUE(positions.is_array());
  ASSERT_EQ(positions.size(), 4u);
  EXPECT_EQ(positions[0]["positionKey"],
            Json::parse(R"({"instrumentId":"3438","positionCode":"POS-EUR"})"));
  EXPECT_EQ(positions[0]["quantity"], 100000.0);
  // Named by the instruments that came after the positions.
  EXPECT_EQ(positions[0]["symbol"], "EUR/USD");
  EXPECT_EQ(positions[3]["symbol"], "AAPL");

  const Json orders = json_of({"orders", "--json"});
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["orderId"], "700101");
  EXPECT_EQ(orders[0]["orderChainId"], "700101");

  const Json accounts = json_of({"accounts", "--json"});
  EXPECT_EQ(accounts["current"], "1001");
  EXPECT_EQ(accounts["accounts"].size(), 1u);

  const Json hits = json_of({"search", "GBP", "--json"});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(
      hits[0],
      Json::parse(R"({"id":"3439","name":"GBP/USD","description":"GBP/USD test","type":"CFD"})"));

  const Json eurusd = json_of({"instrument", "EUR/USD", "--json"});
  EXPECT_EQ(eurusd["id"], "3438");
  EXPECT_EQ(eurusd["quantityIncrement"], 1000.0);
  EXPECT_EQ(
      received("GET",
               "/api/instruments/info?symbol=EUR%2FUSD&timezoneOffset=-300&withExDividends=true")
          .size(),
      1u);
  EXPECT_TRUE(orders_sent().empty());
}

}  // namespace
}  // namespace vexmoor
