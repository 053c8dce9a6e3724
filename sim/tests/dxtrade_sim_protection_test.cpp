// Stops and protection on the simulated platform: stop orders rest until
// the quote reaches them, an entry's stop-loss and take-profit go on the
// book when it fills and cancel each other, and a rejection by order type.
#include "dxtrade_sim_fixtures.hpp"
#include "dxtrade_sim_process.hpp"
#include "dxtrade_sim_stream_util.hpp"
#include "dxtrade_sim_ws_client.hpp"

#include <csignal>

#include <gtest/gtest.h>

namespace dxsim_test {
namespace {

using namespace std::chrono_literals;

// Quotes that move only when told to (SIGUSR2): up, then down.
Json scenario() {
  Json s = basic_scenario();
  s["quote_interval_ms"] = 0;
  s["quotes"] = Json::parse(R"([{"symbol": "EUR/USD", "bid": 1.1, "ask": 1.1002,
                                 "path": [{"bid": 1.105, "ask": 1.1052}, {"bid": 1.095, "ask": 1.0952}]}])");
  s["order_outcome"] = {{"result", "filled"}, {"delay_ms", 50}};
  return s;
}

Json order(const std::string& side, double quantity, const std::string& type) {
  Json leg = {{"instrumentId", 1},
              {"positionEffect", "OPENING"},
              {"ratioQuantity", 1},
              {"symbol", "EUR/USD"}};
  return {{"accountId", "1001"},
          {"directExchange", false},
          {"legs", Json::array({leg})},
          {"orderSide", side},
          {"orderType", type},
          {"quantity", side == "SELL" ? -quantity : quantity},
          {"requestId", "gwt-uid-1000-t"},
          {"timeInForce", "GTC"}};
}

Json protection(const std::string& type, double price, double quantity) {
  return {{"fixedPrice", price}, {"orderChainId", 0},  {"orderId", 0},
          {"orderType", type},   {"priceFixed", true}, {"quantityForProtection", quantity},
          {"removed", false}};
}

class DxtradeSimProtection : public ::testing::Test {
 protected:
  void start(const Json& with) {
    sim = std::make_unique<SimProcess>(with);
    ASSERT_TRUE(sim->started());
    session = log_in(*sim);
    open_stream(ws, *sim, session);
    skip_burst(ws);
  }

  HttpResult place(const Json& body) {
    return curl(sim->dir(), sim->base_url() + "/api/orders/single",
                api_args(session, "POST", body.dump()));
  }

  // The next stream message, with a type and what its orders are:
  // "STOP SELL WORKING 1.096" per order.
  std::pair<std::string, std::vector<std::string>> next() {
    const Json message = single_message(ws.next_text());
    std::vector<std::string> orders;
    if (message["type"] == "ORDERS") {
      for (const Json& o : message["body"]) {
        if (o.value("orderId", 0) == 5) continue;  // the scenario's own working order
        const double price =
            o.contains("stopPrice") ? o["stopPrice"].get<double>() : o.value("limitPrice", 0.0);
        orders.push_back(o.value("type", "") + " " +
                         (o.value("quantity", 0.0) > 0 ? "BUY" : "SELL") + " " +
                         o.value("status", "") + " " + fmt_price(price));
      }
    }
    return {message.value("type", ""), orders};
  }

  static std::string fmt_price(double price) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", price);
    return text;
  }

  std::unique_ptr<SimProcess> sim;
  WebSession session;
  WsClient ws;
};

TEST_F(DxtradeSimProtection, AnEntrysProtectionWorksOnceItFillsAndOneCancelsTheOther) {
  start(scenario());
  Json body = order("BUY", 5, "MARKET");
  body["stopLoss"] = protection("STOP", 1.096, 5);
  body["takeProfit"] = protection("LIMIT", 1.104, 5);
  ASSERT_EQ(place(body).status, 200);
  EXPECT_EQ(next().second, std::vector<std::string>{"MARKET BUY WORKING 0"});
  EXPECT_EQ(next().first, "POSITIONS");
  EXPECT_EQ(next().second, std::vector<std::string>{"MARKET BUY COMPLETED 0"});
  EXPECT_EQ(next().second,
            (std::vector<std::string>{"STOP SELL WORKING 1.096", "LIMIT SELL WORKING 1.104"}));

  // The bid reaches the take-profit: it fills there, the stop-loss goes.
  sim->signal(SIGUSR2);
  const auto positions = single_message(ws.next_text());
  ASSERT_EQ(positions["type"], "POSITIONS");
  EXPECT_EQ(positions["body"][0]["quantity"], 10);  // 10 held, 5 bought, 5 sold
  EXPECT_EQ(next().second,
            (std::vector<std::string>{"LIMIT SELL COMPLETED 1.104", "STOP SELL CANCELED 1.096"}));
}

TEST_F(DxtradeSimProtection, StopsRestUntilTheQuoteReachesThem) {
  start(scenario());
  Json sell_stop = order("SELL", 2, "STOP");
  sell_stop["stopPrice"] = 1.096;
  ASSERT_EQ(place(sell_stop).status, 200);
  EXPECT_EQ(next().second, std::vector<std::string>{"STOP SELL WORKING 1.096"});
  Json buy_stop_limit = order("BUY", 1, "STOP_LIMIT");
  buy_stop_limit["stopPrice"] = 1.104;
  buy_stop_limit["limitPrice"] = 1.106;
  ASSERT_EQ(place(buy_stop_limit).status, 200);
  EXPECT_EQ(next().second,
            (std::vector<std::string>{"STOP SELL WORKING 1.096", "STOP_LIMIT BUY WORKING 1.104"}));

  // Up: the buy stop-limit triggers and fills at its limit.
  sim->signal(SIGUSR2);
  EXPECT_EQ(next().first, "POSITIONS");
  EXPECT_EQ(next().second, (std::vector<std::string>{"STOP SELL WORKING 1.096",
                                                     "STOP_LIMIT BUY COMPLETED 1.104"}));
  // Down: the sell stop goes at the bid.
  sim->signal(SIGUSR2);
  EXPECT_EQ(next().first, "POSITIONS");
  const Json filled = single_message(ws.next_text())["body"].back();
  EXPECT_EQ(filled["status"], "COMPLETED");
  EXPECT_EQ(filled["averagePrice"], 1.095);

  // A stop needs its stop price; a protection member its own shape.
  EXPECT_EQ(place(order("SELL", 1, "STOP")).status, 400);
  Json wrong = order("BUY", 1, "MARKET");
  wrong["stopLoss"] = protection("LIMIT", 1.09, 1);
  const HttpResult refused = place(wrong);
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("stopLoss orderType must be STOP"), std::string::npos)
      << refused.body;
}

// An account whose equity follows the market: its metrics after each step
// along the path and after a fill, what it realised kept.
TEST_F(DxtradeSimProtection, LiveEquityFollowsTheQuotesAndTheFills) {
  Json s = scenario();
  s["accounts"][0]["live_equity"] = true;
  s["accounts"][0]["positions"][0]["costBasis"] = 1.1;
  s["order_outcome"]["delay_ms"] = 0;
  start(s);
  const auto metrics = [&] {
    for (;;) {
      const Json message = single_message(ws.next_text());
      if (message.value("type", "") == "ACCOUNT_METRICS") return message["body"]["allMetrics"];
      if (message.is_null()) return Json();
    }
  };
  sim->signal(SIGUSR2);  // the bid from 1.1 to 1.105: 10 held gain 0.05
  Json now = metrics();
  EXPECT_EQ(now["equity"], 5000.55);
  EXPECT_EQ(now["openPl"], 0.05);
  EXPECT_EQ(now["availableFunds"], 4000) << "the rest as the scenario wrote it";
  ASSERT_EQ(place(order("SELL", 10, "MARKET")).status, 200);  // sold at the bid, 1.105
  now = metrics();
  EXPECT_EQ(now["equity"], 5000.55) << "realised now";
  EXPECT_EQ(now["openPl"], 0.0);
  sim->signal(SIGUSR2);  // nothing held: the equity stays
  EXPECT_EQ(metrics()["equity"], 5000.55);
}

TEST_F(DxtradeSimProtection, RejectedByOrderType) {
  Json s = scenario();
  s["order_outcome"]["by_type"] = {
      {"STOP", {{"result", "rejected"}, {"reason", "Stops are off today"}}}};
  start(s);
  Json stop = order("SELL", 2, "STOP");
  stop["stopPrice"] = 1.096;
  ASSERT_EQ(place(stop).status, 200);
  const Json rejected = single_message(ws.next_text())["body"].back();
  EXPECT_EQ(rejected["status"], "REJECTED");
  EXPECT_EQ(rejected["executions"][0]["rejectReason"], "Stops are off today");
  // An entry's stop-loss is rejected when it would go on the book; its
  // take-profit works.
  Json body = order("BUY", 5, "MARKET");
  body["stopLoss"] = protection("STOP", 1.096, 5);
  body["takeProfit"] = protection("LIMIT", 1.104, 5);
  ASSERT_EQ(place(body).status, 200);
  next();
  next();
  next();
  EXPECT_EQ(next().second,
            (std::vector<std::string>{"LIMIT SELL WORKING 1.104", "STOP SELL REJECTED 1.096"}));
}

}  // namespace
}  // namespace dxsim_test
