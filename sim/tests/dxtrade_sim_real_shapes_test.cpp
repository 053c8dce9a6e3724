// dxtrade-sim speaking as real platforms do: orders that name their
// instrument only in the legs, "NaN" for absent prices, the rejection's
// reason in statusDescription, trade-log MESSAGE entries, instruments in
// batches, a burst without ACCOUNTS and the positions' P&L at a steady pace.
#include "dxtrade_sim_fixtures.hpp"
#include "dxtrade_sim_process.hpp"
#include "dxtrade_sim_stream_util.hpp"
#include "dxtrade_sim_ws_client.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dxsim_test {
namespace {

using namespace std::chrono_literals;

// The limit alone decides the kind of order: with one the body is a LIMIT order carrying
// limitPrice, without one a MARKET order that lacks the key. The side follows the sign of the
// quantity, which is sent signed, so -5 would give SELL with quantity -5 and 0 would give BUY. The
// symbol goes nowhere but into the leg.
std::string order_body(const std::string& symbol, double quantity,
                       std::optional<double> limit = std::nullopt) {
  Json leg = {{"positionEffect", "OPENING"}, {"ratioQuantity", 1}, {"symbol", symbol}};
  // SOGN and RKT go out with a symbol alone, so the ids 2 and 3 that the test expects for them
  // have to come from the simulator.
  if (symbol == "EUR/USD") leg["instrumentId"] = 1;
  Json body = {{"accountId", "1001"},
               {"legs", Json::array({leg})},
               {"orderSide", quantity < 0 ? "SELL" : "BUY"},
               {"orderType", limit ? "LIMIT" : "MARKET"},
               {"quantity", quantity},
               {"requestId", "gwt-uid-1000-t"},
               {"timeInForce", "GTC"}};
  if (limit) body["limitPrice"] = *limit;
  return body.dump();
}

// Symbols without an entry in by_symbol take the outer result, so an EUR/USD order stays working
// while SOGN is refused and RKT fills at 12.5.
Json real_scenario() {
  Json scenario = basic_scenario();
  scenario["real_shapes"] = true;
  scenario["order_outcome"] = {
      {"result", "working"},
      {"by_symbol",
       {{"SOGN", {{"result", "rejected"}, {"reason", "Not enough margin"}}},
        {"RKT", {{"result", "filled"}, {"fill_price", 12.5}}}}}};
  return scenario;
}

// Takes exactly one frame off the stream, so the calls in a test must follow the order in which
// the simulator pushes.
Json next_message(WsClient& ws) { return single_message(ws.next_text()); }

TEST(DxtradeSimRealShapes, OrdersNameTheirInstrumentOnlyInTheLegs) {
  SimProcess sim(real_scenario());
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);
  skip_burst(ws);
  const auto post = [&](const std::string& body) {
    return curl(sim.dir(), sim.base_url() + "/api/orders/single", api_args(session, "POST", body))
        .status;
  };

  ASSERT_EQ(post(order_body("EUR/USD", 1000, 1.05)), 200);
  // The ORDERS body lists the new order last, hence back().
  const Json working = next_message(ws)["body"].back();
  EXPECT_FALSE(working.contains("instruments"));
  EXPECT_FALSE(working.contains("instrument"));
  EXPECT_EQ(working["limitPrice"], 1.05);
  // JSON has no number for NaN, so an absent price travels as a string.
  EXPECT_EQ(working["averagePrice"], "NaN");
  EXPECT_EQ(working["statusDescription"], nullptr);
  // The leg is compared whole, so an extra or missing key fails too. It names the instrument by id
  // with a null symbol, and with nothing filled the remaining quantity is 1000 - 0 = 1000.
  EXPECT_EQ(working["legs"][0], Json::parse(R"({"instrumentId":1,"symbol":null,"positionCode":null,
      "positionEffect":"OPENING","ratioQuantity":1,"price":1.05,"quantity":1000,"filledQuantity":0,
      "remainingQuantity":1000,"averagePrice":"NaN"})"));

  // The reason in the order, and a trade-log entry with it.
  ASSERT_EQ(post(order_body("SOGN", 3)), 200);
  // The rejected order shows up as REJECTED at once, with no WORKING message before it as in the
  // fill below.
  const Json rejected = next_message(ws)["body"].back();
  EXPECT_EQ(rejected["status"], "REJECTED");
  EXPECT_EQ(rejected["statusDescription"], "Not enough margin");
  EXPECT_EQ(rejected["limitPrice"], "NaN");
  EXPECT_EQ(rejected["legs"][0]["instrumentId"], 2);
  const Json log = next_message(ws);
  EXPECT_EQ(log["type"], "MESSAGE");
  EXPECT_EQ(log["accountId"], 1001);
  ASSERT_EQ(log["body"].size(), 1u);
  const Json& entry = log["body"][0];
  EXPECT_EQ(entry["messageCategory"], "TRADE_LOG");
  EXPECT_EQ(entry["messageType"], "ORDER");
  // The log entry must point to the same order as the ORDERS message just before it.
  EXPECT_EQ(entry["parametersTO"]["orderId"], rejected["orderId"]);
  EXPECT_EQ(entry["parametersTO"]["orderStatus"], "REJECTED");
  EXPECT_EQ(entry["parametersTO"]["symbol"], "SOGN");
  EXPECT_EQ(entry["parametersTO"]["rejectReason"], Json::parse(R"({"key":"Not enough margin"})"));

  // A fill: the position of the instrument the leg names, then the order
  // and its trade-log entry.
  ASSERT_EQ(post(order_body("RKT", 4)), 200);
  EXPECT_EQ(next_message(ws)["body"].back()["status"], "WORKING");
  const Json positions = next_message(ws);
  ASSERT_EQ(positions["type"], "POSITIONS");
  EXPECT_EQ(positions["body"].back()["positionKey"]["instrumentId"], 3);
  EXPECT_EQ(positions["body"].back()["quantity"], 4);
  const Json completed = next_message(ws)["body"].back();
  EXPECT_EQ(completed["status"], "COMPLETED");
  EXPECT_EQ(completed["averagePrice"], 12.5);
  const Json fill_log = next_message(ws);
  EXPECT_EQ(fill_log["body"][0]["parametersTO"]["orderStatus"], "COMPLETED");
  EXPECT_EQ(fill_log["body"][0]["parametersTO"]["price"], 12.5);
  EXPECT_FALSE(fill_log["body"][0]["parametersTO"].contains("rejectReason"));
}

// Without the scenario's switch the orders keep the simulator's own shape.
TEST(DxtradeSimRealShapes, OffByDefault) {
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);
  skip_burst(ws);
  ASSERT_EQ(curl(sim.dir(), sim.base_url() + "/api/orders/single",
                 api_args(session, "POST", order_body("SOGN", 1)))
                .status,
            200);
  const Json order = next_message(ws)["body"].back();
  EXPECT_TRUE(order.contains("instruments"));
  EXPECT_FALSE(order.contains("limitPrice"));
  EXPECT_FALSE(order.contains("statusDescription"));
  // Here the leg names its instrument by symbol, where the real shape has an instrumentId and a
  // null symbol.
  EXPECT_EQ(order["legs"][0]["instrument"], "SOGN");
}

TEST(DxtradeSimRealShapes, BurstWithoutAccountsAndInstrumentsInBatches) {
  Json scenario = basic_scenario();
  scenario["instrument_batch_size"] = 2;
  scenario["stream"] = {{"accounts_message", false}};
  SimProcess sim(scenario);
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);
  std::vector<std::string> types;
  std::vector<std::size_t> batches;
  // Still six frames although ACCOUNTS is left out: three instruments in batches of two take two
  // frames, 2 + 1, which makes up for it.
  for (int i = 0; i < 6; ++i) {
    const Json message = next_message(ws);
    types.push_back(message["type"]);
    if (message["type"] == "INSTRUMENTS") batches.push_back(message["body"].size());
  }
  EXPECT_EQ(types,
            (std::vector<std::string>{"ACCOUNT_METRICS", "POSITIONS", "ORDERS", "INSTRUMENTS",
                                      "INSTRUMENTS", "SHORT_LOCATE_DESTINATIONS"}));
  EXPECT_EQ(batches, (std::vector<std::size_t>{2, 1}));
  // Silence shows that no third batch and no late ACCOUNTS follows.
  EXPECT_EQ(ws.next(300ms).kind, WsEvent::Kind::Timeout);
}

TEST(DxtradeSimRealShapes, SteadyMetricsCarryEachPositionsPl) {
  Json scenario = basic_scenario();
  // The P&L needs a cost to measure against, and the uid is what the metrics entry must repeat.
  scenario["accounts"][0]["positions"][0]["costBasis"] = 1.09;
  scenario["accounts"][0]["positions"][0]["uid"] = "1001-P1";
  // Without volatility the bid stays at the scenario's quote, so the expected P&L is fixed: (1.1 -
  // 1.09) * 10 = 0.1, up to rounding.
  scenario["quote_volatility"] = 0.0;
  scenario["quote_interval_ms"] = 0;
  scenario["steady_metrics"] = {{"interval_ms", 200}};
  SimProcess sim(scenario);
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);
  skip_burst(ws);
  const Json metrics = next_message(ws);
  ASSERT_EQ(metrics["type"], "POSITION_METRICS");
  EXPECT_EQ(metrics["accountId"], 1001);
  ASSERT_EQ(metrics["body"].size(), 1u);
  const Json& entry = metrics["body"][0];
  EXPECT_EQ(entry["uid"], "1001-P1");
  EXPECT_EQ(entry["positionCode"], "P1");
  EXPECT_EQ(entry["instrumentId"], 1);
  // Ten long at 1.09, sold at the bid of 1.1.
  EXPECT_NEAR(entry["fpl"].get<double>(), 0.1, 1e-9);
  // A second message with no request in between shows that the metrics repeat.
  EXPECT_EQ(next_message(ws)["type"], "POSITION_METRICS");
}

}  // namespace
}  // namespace dxsim_test
