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
    {"symbol": "MSFT", "conId": 272093, "longName": "MICROSOFT CORP", "minTick": 0.01}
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

class IbkrTrading : public IbkrCliTest {
 protected:
  void SetUp() override { start(kScenario); }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(IbkrTrading, OrdersAndTheirOutcomes) {
  const struct {
    std::vector<std::string> args;
    const char* symbol;
    const char* action;
    const char* type;
    std::optional<double> price;
    const char* tif;
    std::string state;  // after "Order <id> "
    int exit_status;
  } cases[] = {
      {{"buy", "KO", "10", "--limit", "58.25", "--tif", "GTC", "--yes"}, "KO", "BUY", "LMT", 58.25, "GTC",
       "WORKING", 0},
      {{"buy", "MSFT", "3", "--yes"}, "MSFT", "BUY", "MKT", std::nullopt, "DAY", "FILLED", 0},
      {{"sell", "NVDA", "5", "--limit", "120", "--yes"}, "NVDA", "SELL", "LMT", 120.0, "DAY",
       "REJECTED: Order rejected - reason:Not enough buying power", 1},
      {{"buy", "NFLX", "1", "--limit", "600", "--yes", "--wait", "1"}, "NFLX", "BUY", "LMT", 600.0, "DAY",
       "not confirmed within 1 s; vexmoor-cli orders shows its state", 1},
  };
  for (const auto& c : cases) {
    const std::size_t before = placed().size();
    const RunResult result = run(c.args);
    const auto sent = placed();
    ASSERT_EQ(sent.size(), before + 1) << result;
    const Json& order = sent.back();
    EXPECT_EQ(order["contract.symbol"], c.symbol);
    EXPECT_EQ(order["contract.secType"], "STK");
    EXPECT_EQ(order["action"], c.action);
    EXPECT_EQ(order["orderType"], c.type);
    EXPECT_EQ(order["lmtPrice"], c.price ? Json(*c.price) : Json(nullptr));
    EXPECT_EQ(order["tif"], c.tif);
    EXPECT_EQ(order["account"], "DU1234567");
    EXPECT_EQ(result.out, fmt::format("Order {} {}\n", order["orderId"].get<int>(), c.state)) << result;
    EXPECT_EQ(result.exit_status, c.exit_status) << result;
  }
}

// An order placed by one run and cancelled by the next: the gateway's
// Cancelled status is about an order the second run knows from its
// snapshot, and the cancel is confirmed.
TEST_F(IbkrTrading, CancelOfAnOrderPlacedEarlierIsConfirmed) {
  const RunResult buy = run({"buy", "KO", "10", "--limit", "58.25", "--yes"});
  ASSERT_EQ(buy.exit_status, 0) << buy;
  ASSERT_EQ(placed().size(), 1u);
  const int order_id = placed().back()["orderId"].get<int>();

  const RunResult cancel = run({"cancel", std::to_string(order_id), "--yes"});
  EXPECT_EQ(cancel.out, fmt::format("Order {} CANCELLED\n", order_id)) << cancel;
  EXPECT_EQ(cancel.exit_status, 0) << cancel;
  EXPECT_TRUE(contains(cancel.err, fmt::format("Cancel: order {} (BUY 10 KO LIMIT 58.25 WORKING) on account "
                                               "DU1234567 (Paper)\n",
                                               order_id)))
      << cancel;
  const auto cancels = sim->requests_named("cancelOrder");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0]["fields"]["orderId"], order_id);

  const RunResult orders = run({"orders"});
  EXPECT_EQ(orders.exit_status, 0) << orders;
  EXPECT_FALSE(contains(orders.out, "KO ")) << orders;
}

TEST_F(IbkrTrading, PreviewConfirmationAndJson) {
  const RunResult unconfirmed = run({"sell", "KO", "2", "--limit", "70"});
  EXPECT_EQ(unconfirmed.exit_status, 2) << unconfirmed;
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
  const std::string id = std::to_string(placed().at(0)["orderId"].get<int>());
  EXPECT_EQ(doc["orderId"], id);
  EXPECT_EQ(doc["status"], "WORKING");
  EXPECT_EQ(doc["confirmed"], true);
  EXPECT_EQ(doc["answer"], "Order " + id + " submitted");
  EXPECT_EQ(doc["order"]["instrument"], "KO");
  EXPECT_EQ(doc["order"]["quantity"], 2.0);
  EXPECT_EQ(doc["order"]["limitPrice"], 58.0);
}

TEST_F(IbkrTrading, ClosesWholeByTheOppositeOrderOrHalf) {
  const RunResult whole = run({"close", "TSLA", "--yes"});
  EXPECT_EQ(whole.exit_status, 0) << whole;
  EXPECT_EQ(whole.out, "Position TSLA closed\n");
  EXPECT_TRUE(contains(whole.err, "Close: position TSLA (-10) with BUY 10 TSLA MARKET DAY on account DU1234567 "
                                  "(Paper)\n"))
      << whole;

  const RunResult half = run({"close", "AAPL", "--half", "--yes"});
  EXPECT_EQ(half.exit_status, 0) << half;
  EXPECT_EQ(half.out, "Position AAPL reduced to 51\n");

  const auto sent = placed();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["contract.symbol"], "TSLA");
  EXPECT_EQ(sent[0]["action"], "BUY");
  EXPECT_EQ(sent[0]["totalQuantity"], 10.0);
  EXPECT_EQ(sent[0]["orderType"], "MKT");
  EXPECT_EQ(sent[1]["contract.symbol"], "AAPL");
  EXPECT_EQ(sent[1]["action"], "SELL");
  EXPECT_EQ(sent[1]["totalQuantity"], 50.0);
  EXPECT_EQ(sent[1]["orderType"], "MKT");

  const RunResult none = run({"close", "KO", "--yes"});
  EXPECT_EQ(none.exit_status, 1) << none;
  EXPECT_TRUE(none.err.ends_with("No open position in KO in account DU1234567 (vexmoor-cli positions lists "
                                 "them)\n"))
      << none;
  EXPECT_EQ(placed().size(), 2u);
}

TEST_F(IbkrTrading, LookupsAndAnOrderIdNotPending) {
  const RunResult search = run({"search", "APP"});
  EXPECT_EQ(search.exit_status, 0) << search;
  EXPECT_EQ(search.out,
            "Symbol           Type         Description\n"
            "AAPL             Stock        APPLE INC\n");
  const RunResult nothing = run({"search", "ZZZZ", "--json"});
  EXPECT_EQ(nothing.out, "[]\n") << nothing;

  const RunResult instrument = run({"instrument", "MSFT", "--json"});
  EXPECT_EQ(instrument.exit_status, 0) << instrument;
  const Json msft = Json::parse(instrument.out, nullptr, false);
  EXPECT_EQ(msft["id"], "272093");
  EXPECT_EQ(msft["symbol"], "MSFT");
  EXPECT_EQ(msft["type"], "Stock");
  EXPECT_EQ(msft["priceIncrement"], 0.01);

  const RunResult cancel = run({"cancel", "77", "--yes"});
  EXPECT_EQ(cancel.exit_status, 1) << cancel;
  EXPECT_TRUE(cancel.err.ends_with("No pending order 77 in account DU1234567 (vexmoor-cli orders --json lists "
                                   "them)\n"))
      << cancel;
  EXPECT_TRUE(sim->requests_named("cancelOrder").empty());
}

TEST_F(IbkrTrading, LiveAccountIsRefusedAtConnect) {
  sim.reset();
  account_lines = "id = \"U7654321\"";
  start(R"({"managed_accounts": ["U7654321"]})");
  const RunResult buy = run({"buy", "KO", "1", "--yes"});
  EXPECT_EQ(buy.exit_status, 1) << buy;
  EXPECT_TRUE(buy.err.ends_with("Connection failed: live account guard: account U7654321 is not a paper account "
                                "(paperMoney=Some(false)). Set allow_live = true to trade on live accounts.\n"))
      << buy;
  EXPECT_TRUE(placed().empty());
}

}  // namespace
}  // namespace vexmoor::testsupport
