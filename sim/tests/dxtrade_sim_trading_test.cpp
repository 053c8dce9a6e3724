// What becomes of orders and closes as the scenario chooses: fills that move
// positions (CLOSING orders only reduce them), rejections with their reason,
// refusals of the request itself, silence, and delays.
#include "dxtrade_sim_fixtures.hpp"
#include "dxtrade_sim_process.hpp"
#include "dxtrade_sim_stream_util.hpp"
#include "dxtrade_sim_ws_client.hpp"

#include <gtest/gtest.h>

namespace dxsim_test {
namespace {

using namespace std::chrono_literals;

// An order body as the platform's web page builds it.
std::string order_body(const std::string& symbol, const std::string& side, double quantity,
                       const std::string& effect = "OPENING", const std::string& type = "MARKET",
                       std::optional<double> limit = std::nullopt) {
  Json leg = {{"positionEffect", effect}, {"ratioQuantity", 1}, {"symbol", symbol}};
  if (symbol == "EUR/USD") leg["instrumentId"] = 1;
  Json body = {{"accountId", "1001"},
               {"directExchange", false},
               {"legs", Json::array({leg})},
               {"orderSide", side},
               {"orderType", type},
               {"quantity", side == "SELL" ? -quantity : quantity},
               {"requestId", "gwt-uid-1000-t"},
               {"timeInForce", "GTC"}};
  if (limit) body["limitPrice"] = *limit;
  return body.dump();
}

HttpResult post(const SimProcess& sim, const WebSession& session, const std::string& path,
                const std::string& body) {
  return curl(sim.dir(), sim.base_url() + path, api_args(session, "POST", body));
}

Json last_order(const Json& orders_message) {
  EXPECT_EQ(orders_message["type"], "ORDERS");
  return orders_message["body"].empty() ? Json() : orders_message["body"].back();
}

TEST(DxtradeSimTrading, FillsMovePositionsAndClosingOrdersOnlyReduceThem) {
  Json scenario = basic_scenario();
  scenario["order_outcome"] = {{"result", "filled"}, {"delay_ms", 200}};
  SimProcess sim(scenario);
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);
  skip_burst(ws);

  const auto sent = std::chrono::steady_clock::now();
  const HttpResult placed =
      post(sim, session, "/api/orders/single", order_body("EUR/USD", "BUY", 5));
  ASSERT_EQ(placed.status, 200);
  EXPECT_EQ(Json::parse(placed.body)["status"], "WORKING");
  EXPECT_EQ(last_order(single_message(ws.next_text()))["status"], "WORKING");
  const Json positions = single_message(ws.next_text());
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 190ms);
  ASSERT_EQ(positions["type"], "POSITIONS");
  ASSERT_EQ(positions["body"].size(), 1u);
  EXPECT_EQ(positions["body"][0]["positionKey"]["positionCode"],
            "P1");  // netted into the position held
  EXPECT_EQ(positions["body"][0]["quantity"], 15);
  const Json filled = last_order(single_message(ws.next_text()));
  EXPECT_EQ(filled["status"], "COMPLETED");
  EXPECT_EQ(filled["finalStatus"], true);
  EXPECT_EQ(filled["filledQuantity"], 5);
  EXPECT_EQ(filled["remainingQuantity"], 0);
  EXPECT_NEAR(filled["averagePrice"].get<double>(), 1.1002, 0.05);  // the ask, as it has walked
  EXPECT_TRUE(filled["lastFillTime"].is_number_integer());

  struct Step {
    const char* what;
    double sell;
    std::optional<int> left;  // nothing: the position is gone
  };
  for (const Step& step : {Step{"half", 7, 8}, Step{"more than is held", 20, std::nullopt}}) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(post(sim, session, "/api/orders/single",
                   order_body("EUR/USD", "SELL", step.sell, "CLOSING"))
                  .status,
              200);
    single_message(ws.next_text());  // the working order
    const Json after = single_message(ws.next_text());
    ASSERT_EQ(after["type"], "POSITIONS");
    if (step.left) {
      ASSERT_EQ(after["body"].size(), 1u);
      EXPECT_EQ(after["body"][0]["quantity"], *step.left);
    } else {
      EXPECT_EQ(after["body"], Json::array());
    }
    EXPECT_EQ(last_order(single_message(ws.next_text()))["status"], "COMPLETED");
  }

  // Nothing left to close: the closing order is rejected, positions unchanged.
  ASSERT_EQ(
      post(sim, session, "/api/orders/single", order_body("EUR/USD", "SELL", 1, "CLOSING")).status,
      200);
  single_message(ws.next_text());
  const Json rejected = last_order(single_message(ws.next_text()));
  EXPECT_EQ(rejected["status"], "REJECTED");
  EXPECT_EQ(rejected["executions"][0]["rejectReason"], "No open position to close");

  // An opening sell with no position opens a short one under a new code.
  ASSERT_EQ(post(sim, session, "/api/orders/single",
                 order_body("SOGN", "SELL", 3, "OPENING", "LIMIT", 12.5))
                .status,
            200);
  single_message(ws.next_text());
  const Json short_position = single_message(ws.next_text());
  ASSERT_EQ(short_position["body"].size(), 1u);
  EXPECT_EQ(short_position["body"][0]["quantity"], -3);
  EXPECT_EQ(short_position["body"][0]["costBasis"], 12.5);
  EXPECT_EQ(short_position["body"][0]["positionKey"]["instrumentId"], 2);
}

TEST(DxtradeSimTrading, RejectionsRefusalsAndSilenceBySymbol) {
  Json scenario = basic_scenario();
  scenario["order_outcome"] = Json::parse(R"({"by_symbol": {
    "SOGN": {"result": "rejected", "reason": "Insufficient margin", "code": 7},
    "RKT": {"result": "refused", "reason": "Market closed", "status": 422, "code": 30006},
    "EUR/USD": {"result": "silent"}}})");
  SimProcess sim(scenario);
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);
  skip_burst(ws);

  const HttpResult rejected =
      post(sim, session, "/api/orders/single", order_body("SOGN", "BUY", 10));
  ASSERT_EQ(rejected.status, 200);
  EXPECT_FALSE(Json::parse(rejected.body).contains("status"));
  const Json orders = single_message(ws.next_text());
  ASSERT_EQ(orders["body"].size(), 2u);  // the working order, then the rejected one
  const Json& order = orders["body"][1];
  EXPECT_EQ(order["orderId"], Json::parse(rejected.body)["orderId"]);
  EXPECT_EQ(order["status"], "REJECTED");
  EXPECT_EQ(order["finalStatus"], true);
  EXPECT_EQ(order["executions"][0]["rejectReason"], "Insufficient margin");
  EXPECT_EQ(order["executions"][0]["rejectCode"], 7);

  const HttpResult refused = post(sim, session, "/api/orders/single", order_body("RKT", "BUY", 1));
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(Json::parse(refused.body),
            Json::parse(R"({"errorCode":"30006","description":"Market closed"})"));

  const HttpResult silent =
      post(sim, session, "/api/orders/single", order_body("EUR/USD", "BUY", 1));
  EXPECT_EQ(silent.status, 200);
  EXPECT_TRUE(Json::parse(silent.body).contains("orderId"));
  EXPECT_EQ(ws.next(400ms).kind, WsEvent::Kind::Timeout);  // neither pushes anything

  // Refusals come after the order body checks, as the platform's would.
  EXPECT_EQ(post(sim, session, "/api/orders/single", R"({"accountId":"1001"})").status, 400);
}

TEST(DxtradeSimTrading, ClosesFollowTheOutcomeOfTheirSymbol) {
  const std::string close =
      R"({"positionKey":{"accountId":"1001","positionCode":"P1","symbol":"EUR/USD"},"requestId":"r"})";
  struct Case {
    const char* outcome;
    std::vector<std::string> pushes;  // message types after the close
    const char* order_status;
  };
  const std::vector<Case> cases = {
      {R"({"result": "filled", "delay_ms": 300})", {"POSITIONS", "ORDERS"}, "COMPLETED"},
      {R"({"result": "rejected", "reason": "Market closed"})", {"ORDERS"}, "REJECTED"},
      {R"({"result": "silent"})", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    Json scenario = basic_scenario();
    scenario["order_outcome"] = Json::parse(c.outcome);
    SimProcess sim(scenario);
    ASSERT_TRUE(sim.started());
    const WebSession session = log_in(sim);
    WsClient ws;
    open_stream(ws, sim, session);
    skip_burst(ws);
    const HttpResult answer = post(sim, session, "/api/positions/close", close);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(Json::parse(answer.body)["status"], "ACCEPTED");
    for (const auto& type : c.pushes) {
      const Json message = single_message(ws.next_text());
      ASSERT_EQ(message["type"], type);
      if (type == "POSITIONS") {
        EXPECT_EQ(message["body"], Json::array());
      }
      if (type == "ORDERS") {
        const Json order = last_order(message);
        EXPECT_EQ(order["status"], c.order_status);
        EXPECT_EQ(order["type"], "MARKET");
        EXPECT_EQ(order["legs"][0]["positionEffect"], "CLOSING");
        EXPECT_EQ(order["quantity"], -10);
      }
    }
    EXPECT_EQ(ws.next(300ms).kind, WsEvent::Kind::Timeout);
  }
}

TEST(DxtradeSimTrading, CancelBeforeTheFillStopsIt) {
  Json scenario = basic_scenario();
  scenario["order_outcome"] = {{"result", "filled"}, {"delay_ms", 500}};
  SimProcess sim(scenario);
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);
  skip_burst(ws);
  const HttpResult placed = post(sim, session, "/api/orders/single",
                                 order_body("EUR/USD", "BUY", 5, "OPENING", "LIMIT", 1.05));
  ASSERT_EQ(placed.status, 200);
  single_message(ws.next_text());
  const std::string chain = Json::parse(placed.body)["orderChainId"].dump();
  EXPECT_EQ(
      curl(sim.dir(), sim.base_url() + "/api/orders/cancel?accountId=1001&orderChainId=" + chain,
           api_args(session, "DELETE"))
          .status,
      200);
  EXPECT_EQ(last_order(single_message(ws.next_text()))["status"], "CANCELED");
  EXPECT_EQ(ws.next(900ms).kind, WsEvent::Kind::Timeout);
}

}  // namespace
}  // namespace dxsim_test
