// A platform that looks alive and one that goes away: steady quotes to every
// logged-in stream, and dropping every connection for a while (by HTTP or by
// SIGUSR1) as a restart or a network outage would.
#include "dxtrade_sim_fixtures.hpp"
#include "dxtrade_sim_process.hpp"
#include "dxtrade_sim_stream_util.hpp"
#include "dxtrade_sim_ws_client.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>

namespace dxsim_test {
namespace {

using namespace std::chrono_literals;

TEST(DxtradeSimLive, SteadyQuotesReachEveryLoggedInStream) {
  Json scenario = basic_scenario();
  scenario["quote_interval_ms"] = 0;
  scenario["quotes"].push_back({{"symbol", "SOGN"}, {"bid", 20.5}, {"ask", 20.52}});
  scenario["steady_quotes"] = {{"interval_ms", 60}};
  SimProcess sim(scenario);
  ASSERT_TRUE(sim.started());
  WsClient first;
  WsClient second;
  open_stream(first, sim, log_in(sim));
  open_stream(second, sim, log_in(sim));
  for (WsClient* ws : {&first, &second}) {
    skip_burst(*ws);  // the quotes start after the first burst
    std::set<double> bids;
    for (int i = 0; i < 4; ++i) {
      const Json quote = single_message(ws->next_text());
      ASSERT_EQ(quote["type"], "QUOTE");
      ASSERT_EQ(quote["body"].size(), 2u);  // every quoted symbol, unasked
      EXPECT_EQ(quote["body"][0]["symbol"], "EUR/USD");
      EXPECT_EQ(quote["body"][1]["symbol"], "SOGN");
      bids.insert(quote["body"][0]["bid"].get<double>());
    }
    EXPECT_GE(bids.size(), 2u);  // the prices move
  }

  // Only the symbols named, when the scenario names some.
  scenario["steady_quotes"]["symbols"] = Json::array({"SOGN"});
  SimProcess named(scenario);
  ASSERT_TRUE(named.started());
  WsClient ws;
  open_stream(ws, named, log_in(named));
  skip_burst(ws);
  const Json quote = single_message(ws.next_text());
  ASSERT_EQ(quote["body"].size(), 1u);
  EXPECT_EQ(quote["body"][0]["symbol"], "SOGN");
}

// Waits until the platform serves its start page again.
bool served_again(const SimProcess& sim, std::chrono::milliseconds limit = 10s) {
  return eventually([&] { return curl(sim.dir(), sim.base_url()).status == 200; }, limit);
}

TEST(DxtradeSimLive, DropRequestEndsEveryConnectionForAWhile) {
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);
  skip_burst(ws);

  struct Refusal {
    const char* method;
    const char* target;
    int status;
  };
  for (const Refusal& r :
       {Refusal{"GET", "/__sim/drop", 405}, Refusal{"POST", "/__sim/drop?ms=-1", 400},
        Refusal{"POST", "/__sim/drop?ms=abc", 400}}) {
    SCOPED_TRACE(r.target);
    EXPECT_EQ(curl(sim.dir(), sim.base_url() + r.target, {"-X", r.method}).status, r.status);
  }

  const auto dropped_at = std::chrono::steady_clock::now();
  const HttpResult drop = curl(sim.dir(), sim.base_url() + "/__sim/drop?ms=1500", {"-X", "POST"});
  EXPECT_EQ(drop.status, 200);
  EXPECT_EQ(Json::parse(drop.body), Json::parse(R"({"refuse_ms":1500})"));
  const WsEvent end = ws.next(5s);
  EXPECT_EQ(end.kind, WsEvent::Kind::Error);             // closed without a close frame
  EXPECT_EQ(curl(sim.dir(), sim.base_url()).status, 0);  // nothing is served for now
  ASSERT_TRUE(served_again(sim));
  EXPECT_GE(std::chrono::steady_clock::now() - dropped_at, 1400ms);

  // The platform itself went on: the session is still logged in.
  WsClient again;
  open_stream(again, sim, session);
  EXPECT_EQ(type_of(again.next_text()), "ACCOUNTS");
  bool logged = false;
  for (const Json& line : sim.log())
    logged = logged || (line["target"] == "/__sim/drop?ms=1500" && line["status"] == 200);
  EXPECT_TRUE(logged);
}

TEST(DxtradeSimLive, Sigusr1DropsForTheGivenTime) {
  SimProcess sim(basic_scenario(), {"--drop-ms", "800"});
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);
  skip_burst(ws);
  sim.signal(SIGUSR1);
  EXPECT_EQ(ws.next(5s).kind, WsEvent::Kind::Error);
  ASSERT_TRUE(served_again(sim));
  WsClient again;
  open_stream(again, sim, session);
}

TEST(DxtradeSimLive, TuiScenarioFillsASecondAfterTheOrderWhileQuotesFlow) {
  SimProcess sim(Json::parse(std::ifstream(DXTRADE_SIM_TUI_SCENARIO)));
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);
  skip_burst(ws);
  const Json body = Json::parse(R"({"accountId":"10742","directExchange":false,
      "legs":[{"instrumentId":5101,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],
      "orderSide":"BUY","orderType":"MARKET","quantity":5,"requestId":"gwt-uid-1234-t","timeInForce":"DAY"})");
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(
      curl(sim.dir(), sim.base_url() + "/api/orders/single", api_args(session, "POST", body.dump()))
          .status,
      200);
  // Quotes keep coming; the order works at once and fills a second later.
  std::vector<std::string> statuses;
  int quotes = 0;
  std::optional<Json> aapl;
  while (statuses.size() < 2) {
    const Json message = single_message(ws.next_text());
    if (message["type"] == "QUOTE") ++quotes;
    if (message["type"] == "ORDERS") statuses.push_back(message["body"].back()["status"]);
    if (message["type"] != "POSITIONS") continue;
    for (const Json& p : message["body"]) {
      if (p["positionKey"]["instrumentId"] == 5101) aapl = p;
    }
  }
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 950ms);
  EXPECT_EQ(statuses, (std::vector<std::string>{"WORKING", "COMPLETED"}));
  ASSERT_TRUE(aapl);
  EXPECT_EQ((*aapl)["quantity"], 55);
  EXPECT_GE(quotes, 1);
}

}  // namespace
}  // namespace dxsim_test
