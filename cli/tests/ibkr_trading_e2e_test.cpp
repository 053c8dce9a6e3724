// The built vexmoor-cli trading against tws-sim: what it prints, its exit
// status, and what the gateway received (the simulator's request log).
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "trading_e2e_fixtures.hpp"

namespace vexmoor::testsupport {
namespace {

using Json = nlohmann::json;

// A paper account with two stock positions and no open orders; what becomes
// of an order depends on its symbol.
constexpr const char* kScenario = R"({
  "managed_accounts": ["DU1234567"],
  "positions": [
    {"account": "DU1234567", "conId": 265598, "symbol": "AAPL", "position": 101, "avgCost": "178.42"},
    {"account": "DU1234567", "conId": 76792991, "symbol": "TSLA", "position": -10, "avgCost": "248.90"}
  ],
  "contract_details": [
    {"symbol": "AAPL", "conId": 265598, "longName": "APPLE INC", "minTick": 0.01},
    {"symbol": "MSFT", "conId": 272093, "longName": "MICROSOFT CORP", "minTick": 0.01},
    {"symbol": "TSLA", "conId": 76792991, "longName": "TESLA INC", "minTick": 0.01},
    {"symbol": "KO", "conId": 8894, "longName": "COCA-COLA CO/THE", "minTick": 0.01},
    {"symbol": "NVDA", "conId": 4815747, "longName": "NVIDIA CORP", "minTick": 0.01},
    {"symbol": "NFLX", "conId": 15124833, "longName": "NETFLIX INC", "minTick": 0.01}
  ],
  "symbol_samples": [
    {"conId": 265598, "symbol": "AAPL", "primaryExchange": "NASDAQ", "description": "APPLE INC"}
  ],
  "order_outcome": {
    "result": "working",
    "by_symbol": {
      "MSFT": {"result": "filled", "fill_price": 410.5},
      "AAPL": {"result": "filled", "fill_price": 190},
      "TSLA": {"result": "filled", "fill_price": 250},
      "NVDA": {"result": "rejected", "reason": "Not enough buying power"},
      "NFLX": {"result": "silent"}
    }
  }
})";

// SetUp gives every test a gateway with this scenario. The two tests at the end that need other
// accounts drop it and start their own.
class IbkrTrading : public IbkrCliTest {
 protected:
  void SetUp() override { start(kScenario); }
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One case for each way an order can end in the scenario: KO takes the default and keeps working,
// MSFT fills, NVDA is rejected, and NFLX is never answered.
TEST_F(IbkrTrading, OrdersAndTheirOutcomes) {
  const struct {
    std::vector<std::string> args;
    const char* symbol;
    const char* action;
    const char* type;
    // Empty for a market order, which has to go out with its limit unset.
    std::optional<double> price;
    const char* tif;
    std::string state;  // after "Order <id> "
    int exit_status;
  } cases[] = {
      {{"buy", "KO", "10", "--limit", "58.25", "--tif", "GTC", "--yes"},
       "KO",
       "BUY",
       "LMT",
       58.25,
       "GTC",
       "WORKING",
       0},
      {{"buy", "MSFT", "3", "--yes"}, "MSFT", "BUY", "MKT", std::nullopt, "DAY", "FILLED", 0},
      {{"sell", "NVDA", "5", "--limit", "120", "--yes"},
       "NVDA",
       "SELL",
       "LMT",
       120.0,
       "DAY",
       "REJECTED: Order rejected - reason:Not enough buying power",
       1},
      {{"buy", "NFLX", "1", "--limit", "600", "--yes", "--wait", "1"},
       "NFLX",
       "BUY",
       "LMT",
       600.0,
       "DAY",
       "not confirmed within 1 s; vexmoor-cli orders shows its state",
       1},
  };
  for (const auto& c : cases) {
    // The log is shared by the cases, so each is judged by the one order it adds.
    const std::size_t before = placed().size();
    const RunResult result = run(c.args);
    const auto sent = placed();
    // The order goes out in all four cases, the rejected and the unanswered one included. Fatal,
    // as back() needs an entry.
    ASSERT_EQ(sent.size(), before + 1) << result;
    const Json& order = sent.back();
    EXPECT_EQ(order["contract.symbol"], c.symbol);
    EXPECT_EQ(order["contract.secType"], "STK");
    EXPECT_EQ(order["action"], c.action);
    EXPECT_EQ(order["orderType"], c.type);
    // Both arms are made Json so that they have one type; a market order expects null, not 0.
    EXPECT_EQ(order["lmtPrice"], c.price ? Json(*c.price) : Json(nullptr));
    EXPECT_EQ(order["tif"], c.tif);
    // No case names the account; the CLI has to put it on the order itself.
    EXPECT_EQ(order["account"], "DU1234567");
    EXPECT_EQ(result.out, fmt::format("Order {} {}\n", order["orderId"].get<int>(), c.state))
        << result;
    // An order not confirmed in time counts as a failure, although it was sent and may be working.
    // The output therefore points to the orders report and does not say that it failed.
    EXPECT_EQ(result.exit_status, c.exit_status) << result;
  }
}

// The symbol is looked up before anything goes out: an unknown one is
// refused, and a known one goes out as the gateway lists it.
TEST_F(IbkrTrading, SymbolsAreLookedUpBeforeAnOrder) {
  // The scenario lists no such contract, so the lookup is what stops this order.
  const RunResult unknown = run({"buy", "NOSUCH", "1", "--yes"});
  EXPECT_EQ(unknown.exit_status, 1) << unknown;
  EXPECT_EQ(unknown.out, "") << unknown;
  EXPECT_TRUE(unknown.err.ends_with("Unknown symbol NOSUCH: nothing sent\n")) << unknown;
  EXPECT_TRUE(placed().empty());

  const RunResult lower = run({"buy", "aapl", "1", "--yes"});
  EXPECT_EQ(lower.exit_status, 0) << lower;
  // The preview already has the gateway's spelling, so what is confirmed is what is sent.
  EXPECT_TRUE(contains(lower.err, "Order: BUY 1 AAPL MARKET DAY on account DU1234567 (Paper)\n"))
      << lower;
  const auto sent = placed();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["contract.symbol"], "AAPL");
  EXPECT_EQ(lower.out, fmt::format("Order {} FILLED\n", sent[0]["orderId"].get<int>())) << lower;

  const auto lookups = sim->requests_named("reqContractDetails");
  // One lookup for each of the two runs. The symbol is asked for as typed, "aapl", so the capitals
  // in the order come from the gateway's answer.
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_EQ(lookups[0]["fields"]["contract.symbol"], "NOSUCH");
  EXPECT_EQ(lookups[1]["fields"]["contract.symbol"], "aapl");
}

// A failure with --json: the same line on standard error, and a document on
// standard output that says why, with the same exit status.
TEST_F(IbkrTrading, FailuresWithJsonAreDocumentsOnStandardOutput) {
  // The first three are refused by the CLI itself, and the fourth passes on an error of the
  // gateway, so only that document has a brokerCode. Adding --json does not stand in for --yes:
  // the second case is still not sent.
  const struct {
    std::vector<std::string> args;
    std::string err_end;
    int exit_status;
    // Compared as text, so the order of the keys counts too. One literal has the delimiter x
    // because its text contains a closing parenthesis followed by a quote, which would end a plain
    // raw string early.
    std::string document;
  } cases[] = {
      {{"buy", "NOSUCH", "1", "--yes", "--json"},
       "Unknown symbol NOSUCH: nothing sent\n",
       1,
       R"({"error":{"kind":"Config","message":"config error: Unknown symbol NOSUCH: nothing sent","code":"NotFound"}})"},
      {{"sell", "KO", "2", "--limit", "70", "--json"},
       "Not sent: standard input is not a terminal to ask on; add --yes to send without asking\n",
       2,
       R"({"error":{"kind":"Config","message":"config error: Not sent: standard input is not a terminal to ask on; )"
       R"(add --yes to send without asking","code":"InvalidRequest"}})"},
      {{"cancel", "77", "--yes", "--json"},
       "No pending order 77 in account DU1234567 (vexmoor-cli orders --json lists them)\n",
       1,
       R"({"error":{"kind":"Config","message":"config error: No pending order 77 in account DU1234567 )"
       R"x((vexmoor-cli orders --json lists them)","code":"NotFound"}})x"},
      {{"instrument", "NOPE", "--json"},
       "Instrument lookup failed: config error: Contract details failed: TWS error 200: No "
       "security definition has "
       "been found for the request\n",
       1,
       R"({"error":{"kind":"Config","message":"config error: Contract details failed: TWS error 200: No security )"
       R"(definition has been found for the request","code":"NotFound","brokerCode":200}})"},
  };
  for (const auto& c : cases) {
    const RunResult result = run(c.args);
    EXPECT_EQ(result.exit_status, c.exit_status) << result;
    // The line for people stays on standard error with --json, and its end is the same as without
    // it.
    EXPECT_TRUE(result.err.ends_with(c.err_end)) << result;
    EXPECT_EQ(result.out, c.document + "\n") << result;
  }
  // Checked once for the whole table: none of the failures may have placed or cancelled anything.
  EXPECT_TRUE(placed().empty());
  EXPECT_TRUE(sim->requests_named("cancelOrder").empty());
}

// An order placed by one run and cancelled by the next: the gateway's
// Cancelled status is about an order the second run knows from its
// snapshot, and the cancel is confirmed.
TEST_F(IbkrTrading, CancelOfAnOrderPlacedEarlierIsConfirmed) {
  const RunResult buy = run({"buy", "KO", "10", "--limit", "58.25", "--yes"});
  // Fatal: without a working order there is nothing for the second run to cancel.
  ASSERT_EQ(buy.exit_status, 0) << buy;
  ASSERT_EQ(placed().size(), 1u);
  const int order_id = placed().back()["orderId"].get<int>();

  const RunResult cancel = run({"cancel", std::to_string(order_id), "--yes"});
  EXPECT_EQ(cancel.out, fmt::format("Order {} CANCELLED\n", order_id)) << cancel;
  EXPECT_EQ(cancel.exit_status, 0) << cancel;
  // The second run was given only the id. The side, quantity, price and status shown here come
  // from the gateway.
  EXPECT_TRUE(contains(cancel.err,
                       fmt::format("Cancel: order {} (BUY 10 KO LIMIT 58.25 WORKING) on account "
                                   "DU1234567 (Paper)\n",
                                   order_id)))
      << cancel;
  const auto cancels = sim->requests_named("cancelOrder");
  // One request only, with the id the first run was given.
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0]["fields"]["orderId"], order_id);

  const RunResult orders = run({"orders"});
  EXPECT_EQ(orders.exit_status, 0) << orders;
  // The order must also be gone for a third run, which asks the gateway afresh.
  EXPECT_FALSE(contains(orders.out, "KO ")) << orders;
}

TEST_F(IbkrTrading, PreviewConfirmationAndJson) {
  // The run has no terminal to ask on, so it counts as not confirmed: the preview is shown,
  // nothing is sent, and the exit status is 2.
  const RunResult unconfirmed = run({"sell", "KO", "2", "--limit", "70"});
  EXPECT_EQ(unconfirmed.exit_status, 2) << unconfirmed;
  // The preview is on standard error, so standard output has nothing for a script to read.
  EXPECT_EQ(unconfirmed.out, "");
  EXPECT_TRUE(unconfirmed.err.ends_with(
      "Order: SELL 2 KO LIMIT 70 DAY on account DU1234567 (Paper)\n"
      "Not sent: standard input is not a terminal to ask on; add --yes to send without asking\n"))
      << unconfirmed;
  EXPECT_TRUE(placed().empty());

  const RunResult json = run({"buy", "KO", "2", "--limit", "58", "--yes", "--json"});
  EXPECT_EQ(json.exit_status, 0) << json;
  const Json doc = Json::parse(json.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << json;
  // The unconfirmed run sent nothing, so the first order in the log is this one. The document has
  // the id as text, the log as a number.
  const std::string id = std::to_string(placed().at(0)["orderId"].get<int>());
  EXPECT_EQ(doc["orderId"], id);
  EXPECT_EQ(doc["status"], "WORKING");
  // Says that the gateway answered for the order, which an unanswered one would lack.
  EXPECT_EQ(doc["confirmed"], true);
  EXPECT_EQ(doc["answer"], "Order " + id + " submitted");
  EXPECT_EQ(doc["order"]["instrument"], "KO");
  EXPECT_EQ(doc["order"]["quantity"], 2.0);
  EXPECT_EQ(doc["order"]["limitPrice"], 58.0);
}

// A close is a market order on the opposite side: the short 10 TSLA are bought back. Half of 101
// AAPL would be 50.5, so 50 are sold and 51 stay.
TEST_F(IbkrTrading, ClosesWholeByTheOppositeOrderOrHalf) {
  const RunResult whole = run({"close", "TSLA", "--yes"});
  EXPECT_EQ(whole.exit_status, 0) << whole;
  EXPECT_EQ(whole.out, "Position TSLA closed\n");
  EXPECT_TRUE(
      contains(whole.err,
               "Close: position TSLA (-10) with BUY 10 TSLA MARKET DAY on account DU1234567 "
               "(Paper)\n"))
      << whole;

  const RunResult half = run({"close", "AAPL", "--half", "--yes"});
  EXPECT_EQ(half.exit_status, 0) << half;
  EXPECT_EQ(half.out, "Position AAPL reduced to 51\n");

  const auto sent = placed();
  // Fatal, since both closes are looked up by position below.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["contract.symbol"], "TSLA");
  EXPECT_EQ(sent[0]["action"], "BUY");
  EXPECT_EQ(sent[0]["totalQuantity"], 10.0);
  EXPECT_EQ(sent[0]["orderType"], "MKT");
  EXPECT_EQ(sent[1]["contract.symbol"], "AAPL");
  EXPECT_EQ(sent[1]["action"], "SELL");
  // Rounded down to whole shares: 50, not 50.5 or 51.
  EXPECT_EQ(sent[1]["totalQuantity"], 50.0);
  EXPECT_EQ(sent[1]["orderType"], "MKT");

  // KO is a known symbol without a position, so the refusal is about the position and not the
  // symbol.
  const RunResult none = run({"close", "KO", "--yes"});
  EXPECT_EQ(none.exit_status, 1) << none;
  EXPECT_TRUE(
      none.err.ends_with("No open position in KO in account DU1234567 (vexmoor-cli positions lists "
                         "them)\n"))
      << none;
  // Still the two closes from above.
  EXPECT_EQ(placed().size(), 2u);
}

TEST_F(IbkrTrading, LookupsAndAnOrderIdNotPending) {
  // The text searched for is part of a name; the match comes from the scenario's symbol samples.
  const RunResult search = run({"search", "APP"});
  EXPECT_EQ(search.exit_status, 0) << search;
  EXPECT_EQ(search.out,
            "Symbol           Type         Description\n"
            "AAPL             Stock        APPLE INC\n");
  const RunResult nothing = run({"search", "ZZZZ", "--json"});
  // No match is an empty list, which a script can read like any other answer.
  EXPECT_EQ(nothing.out, "[]\n") << nothing;

  const RunResult instrument = run({"instrument", "MSFT", "--json"});
  EXPECT_EQ(instrument.exit_status, 0) << instrument;
  const Json msft = Json::parse(instrument.out, nullptr, false);
  // The id is the contract's conId, given as text.
  EXPECT_EQ(msft["id"], "272093");
  EXPECT_EQ(msft["symbol"], "MSFT");
  EXPECT_EQ(msft["type"], "Stock");
  EXPECT_EQ(msft["priceIncrement"], 0.01);

  const RunResult cancel = run({"cancel", "77", "--yes"});
  EXPECT_EQ(cancel.exit_status, 1) << cancel;
  EXPECT_TRUE(cancel.err.ends_with(
      "No pending order 77 in account DU1234567 (vexmoor-cli orders --json lists "
      "them)\n"))
      << cancel;
  // The id is looked up among the pending orders first, so no cancel goes out for one that is not
  // there.
  EXPECT_TRUE(sim->requests_named("cancelOrder").empty());
}

// account.id names an account the login does not manage: the reports show
// the first managed account after saying so, and nothing is traded there.
TEST_F(IbkrTrading, AnAccountIdNotManagedShowsTheFirstAndTradesNothing) {
  // SetUp has already started a gateway with kScenario. It is dropped, and the account line set,
  // before start runs again with two accounts, neither of them DU999.
  sim.reset();
  account_lines = "id = \"DU999\"";
  start(R"({"managed_accounts": ["DU1234567", "DU7654321"],
            "positions": [{"account": "DU1234567", "conId": 265598, "symbol": "AAPL", "position": 101,
                           "avgCost": "178.42"}],
            "open_orders": [{"orderId": 7, "account": "DU1234567", "symbol": "KO", "action": "BUY",
                             "totalQuantity": 10, "orderType": "LMT", "lmtPrice": 58, "status": "Submitted"}]})");
  // Comes with reports and with trades alike; the refusal below follows it only when something was
  // to be sent.
  const std::string notice =
      "[account] Configured account DU999 is not in use: showing DU1234567 (the login offers "
      "DU1234567, "
      "DU7654321); nothing will be traded until account.id names an account the login can switch "
      "to\n";
  const std::string refusal =
      "Configured account DU999 is not in use: showing DU1234567 (the login offers DU1234567, "
      "DU7654321); "
      "nothing sent. Set account.id to an account the login can switch to\n";

  const RunResult accounts = run({"accounts"});
  EXPECT_EQ(accounts.exit_status, 0) << accounts;
  // The star marks the account shown, the first of the list, not the one configured.
  EXPECT_EQ(accounts.out,
            "=== Accounts ===\n"
            "  DU1234567 (DU1234567) - Paper  *\n"
            "  DU7654321 (DU7654321) - Paper \n");
  EXPECT_TRUE(accounts.err.ends_with(notice)) << accounts;
  const RunResult positions = run({"positions"});
  // Reading is allowed, so the report succeeds in spite of the notice.
  EXPECT_EQ(positions.exit_status, 0) << positions;
  EXPECT_TRUE(contains(positions.out, "AAPL          101.0")) << positions;
  EXPECT_TRUE(positions.err.ends_with(notice)) << positions;

  // The close and the cancel name a position and an order that do exist in the account shown, so
  // it is the account that stops them and not a missing target.
  const std::vector<std::string> refused[] = {{"buy", "AAPL", "1", "--limit", "150", "--yes"},
                                              {"close", "AAPL", "--yes"},
                                              {"cancel", "7", "--yes"}};
  for (const auto& args : refused) {
    const RunResult result = run(args);
    EXPECT_EQ(result.exit_status, 1) << result;
    EXPECT_EQ(result.out, "") << result;
    // Notice and refusal are joined, so nothing may be printed between them or after.
    EXPECT_TRUE(result.err.ends_with(notice + refusal)) << result;
  }
  EXPECT_TRUE(placed().empty());
  EXPECT_TRUE(sim->requests_named("cancelOrder").empty());
}

// The configured account is one the login manages, so it is not the account notice that stops this
// run: the connection itself fails because the account is not a paper one.
TEST_F(IbkrTrading, LiveAccountIsRefusedAtConnect) {
  sim.reset();
  account_lines = "id = \"U7654321\"";
  start(R"({"managed_accounts": ["U7654321"]})");
  const RunResult buy = run({"buy", "KO", "1", "--yes"});
  EXPECT_EQ(buy.exit_status, 1) << buy;
  EXPECT_TRUE(buy.err.ends_with(
      "Connection failed: live account guard: account U7654321 is not a paper account "
      "(paperMoney=Some(false)). Set allow_live = true to trade on live accounts.\n"))
      << buy;
  // The run ends before there is any order to send.
  EXPECT_TRUE(placed().empty());
}

}  // namespace
}  // namespace vexmoor::testsupport
