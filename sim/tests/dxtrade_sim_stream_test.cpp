// dxtrade-sim's push stream: the upgrade checks, the first burst, scripted
// timelines, and what requests push (switch, orders, history, quotes).
#include "dxtrade_sim_fixtures.hpp"
#include "dxtrade_sim_process.hpp"
#include "dxtrade_sim_stream_util.hpp"
#include "dxtrade_sim_ws_client.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace dxsim_test {
namespace {

using namespace std::chrono_literals;

TEST(DxtradeSimStream, FirstBurstComesInOrderWithUtf16LengthPrefixes) {
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);

  const std::vector<std::string> expected = {"ACCOUNTS",    "ACCOUNT_METRICS",
                                             "POSITIONS",   "ORDERS",
                                             "INSTRUMENTS", "SHORT_LOCATE_DESTINATIONS"};
  std::vector<Json> burst;
  for (std::size_t i = 0; i < expected.size(); ++i) burst.push_back(single_message(ws.next_text()));
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(burst[i]["type"], expected[i]);
  EXPECT_EQ(burst[0]["body"]["currentAccount"]["id"], 1001);
  EXPECT_EQ(burst[0]["body"]["availableAccounts"].size(), 2u);
  EXPECT_EQ(burst[1]["accountId"], 1001);
  EXPECT_EQ(burst[1]["body"]["allMetrics"]["equity"], 5000.5);
  EXPECT_EQ(burst[2]["body"][0]["positionKey"]["positionCode"], "P1");
  EXPECT_EQ(burst[3]["body"][0]["orderId"], 5);
  EXPECT_EQ(burst[4]["body"][2]["description"], "Rocket 🚀");  // a surrogate pair in UTF-16
  EXPECT_EQ(burst[5]["body"], Json::parse(R"({"destinationCodes":["LOC1"]})"));
  EXPECT_EQ(ws.next(300ms).kind, WsEvent::Kind::Timeout);  // nothing else unasked

  ws.send_text("X");
  EXPECT_TRUE(eventually([&] {
    for (const Json& line : sim.log()) {
      if (line["kind"] == "ws_text" && line["body"] == "X") return true;
    }
    return false;
  }));
  bool upgrade_logged = false;
  for (const Json& line : sim.log()) {
    if (line["kind"] != "ws_upgrade") continue;
    upgrade_logged = true;
    EXPECT_EQ(line["status"], 101);
    EXPECT_EQ(line["target"], stream_target());
    EXPECT_NE(line["headers"].dump().find(session.cookie), std::string::npos);
  }
  EXPECT_TRUE(upgrade_logged);
}

TEST(DxtradeSimStream, UpgradesAreRefusedLikeAPlatformDoes) {
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  const HttpResult page = curl(sim.dir(), sim.base_url());
  const std::string anonymous = page.header_values("Set-Cookie")
                                    .at(0)
                                    .substr(0, page.header_values("Set-Cookie")[0].find(';'));
  const std::string target = stream_target();
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = target;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    const char* name;
    std::string target;
    Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"no cookie", target, {}, 401},
      {"not logged in", target, {{"Cookie", anonymous}}, 401},
      {"long polling",
       replaced("Transport=websocket", "Transport=long-polling"),
       {{"Cookie", session.cookie}},
       400},
      {"old framework",
       replaced("2.3.2-javascript", "2.1.0-javascript"),
       {{"Cookie", session.cookie}},
       501},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WsClient ws;
    int status = 0;
    EXPECT_NE(ws.connect(sim.port(), c.target, c.headers, false, &status), "");
    EXPECT_EQ(status, c.status);
  }
}

TEST(DxtradeSimStream, TimelinePlaysAsScripted) {
  Json scenario = basic_scenario();
  scenario["stream"] = Json::parse(R"({
    "initial_burst": false,
    "tracking_id": "0f8e2c1a-5b7d-4e3f-9a6b-1c2d3e4f5a6b",
    "timeline": [
      {"delay_ms": 200, "message": {"type": "QUOTE", "accountId": null, "body": []}},
      {"messages": [{"type": "TRADE", "body": [{"symbol": "é"}]}, "{broken"]},
      {"raw": "7|garbage|X"},
      {"ping": "hb"},
      {"binary": "bin"},
      {"handshake": true},
      {"close": {"code": 1000, "reason": "bye"}}
    ]
  })");
  SimProcess sim(scenario);
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  ASSERT_EQ(ws.connect(sim.port(), stream_target(), stream_headers(sim, session)), "");
  const auto opened = std::chrono::steady_clock::now();
  EXPECT_EQ(ws.next_text(), "41|0f8e2c1a-5b7d-4e3f-9a6b-1c2d3e4f5a6b|0|X|");

  EXPECT_EQ(type_of(ws.next_text()), "QUOTE");
  EXPECT_GE(std::chrono::steady_clock::now() - opened, 190ms);
  const auto pair = messages_of(ws.next_text());
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(Json::parse(pair[0])["body"][0]["symbol"], "é");
  EXPECT_EQ(pair[1], "{broken");
  EXPECT_EQ(ws.next_text(), "7|garbage|X");
  const WsEvent ping = ws.next();
  EXPECT_EQ(ping.kind, WsEvent::Kind::Ping);
  EXPECT_EQ(ping.data, "hb");
  const WsEvent binary = ws.next();
  EXPECT_EQ(binary.kind, WsEvent::Kind::Binary);
  EXPECT_EQ(binary.data, "bin");
  EXPECT_EQ(ws.next_text(), "41|0f8e2c1a-5b7d-4e3f-9a6b-1c2d3e4f5a6b|0|X|");
  const WsEvent close = ws.next();
  EXPECT_EQ(close.kind, WsEvent::Kind::Close);
  EXPECT_EQ(close.close_code, 1000);
  EXPECT_EQ(close.data, "bye");
}

TEST(DxtradeSimStream, EachConnectionPlaysItsOwnEntry) {
  Json scenario = basic_scenario();
  scenario["stream"] = Json::parse(R"([
    {"handshake": false, "initial_burst": false, "timeline": [{"drop": true}]},
    {"handshake": false, "initial_burst": false, "timeline": [{"close": {}}]},
    {"burst_in_one_frame": true}
  ])");
  SimProcess sim(scenario);
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  {
    WsClient ws;
    ASSERT_EQ(ws.connect(sim.port(), stream_target(), stream_headers(sim, session)), "");
    EXPECT_EQ(ws.next().kind, WsEvent::Kind::Error);  // TCP closed without a close frame
  }
  {
    WsClient ws;
    ASSERT_EQ(ws.connect(sim.port(), stream_target(), stream_headers(sim, session)), "");
    const WsEvent close = ws.next();
    EXPECT_EQ(close.kind, WsEvent::Kind::Close);
    EXPECT_EQ(close.close_code, 0);  // no status code
  }
  for (int connection = 2; connection < 4; ++connection) {
    WsClient ws;
    open_stream(ws, sim, session);
    EXPECT_EQ(messages_of(ws.next_text()).size(), 6u);
  }
}

TEST(DxtradeSimStream, SwitchPushesTheNewAccountsData) {
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);
  skip_burst(ws);

  EXPECT_EQ(curl(sim.dir(), sim.base_url() + "/api/accounts/switch?accountId=ACC-2",
                 api_args(session, "POST"))
                .status,
            200);
  const Json switched = single_message(ws.next_text());
  EXPECT_EQ(switched["type"], "ACCOUNT_SWITCHED");
  EXPECT_EQ(switched["body"], Json::parse(R"({"accountId":"ACC-2"})"));
  const Json accounts = single_message(ws.next_text());
  EXPECT_EQ(accounts["type"], "ACCOUNTS");
  EXPECT_EQ(accounts["body"]["currentAccount"]["id"], "ACC-2");
  // ACC-2 has no metrics: positions and orders follow directly.
  EXPECT_EQ(type_of(ws.next_text()), "POSITIONS");
  EXPECT_EQ(type_of(ws.next_text()), "ORDERS");

  // A new stream of the same session starts from the new account.
  WsClient again;
  open_stream(again, sim, session);
  EXPECT_EQ(single_message(again.next_text())["body"]["currentAccount"]["id"], "ACC-2");

  Json refusing = basic_scenario();
  refusing["overrides"] = Json::parse(R"({"switch": {"status": 403, "body": "not allowed"}})");
  SimProcess strict(refusing);
  ASSERT_TRUE(strict.started());
  const WebSession other = log_in(strict);
  WsClient stream;
  open_stream(stream, strict, other);
  skip_burst(stream);
  const HttpResult refused =
      curl(strict.dir(), strict.base_url() + "/api/accounts/switch?accountId=ACC-2",
           api_args(other, "POST"));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, "not allowed");
  EXPECT_EQ(stream.next(300ms).kind, WsEvent::Kind::Timeout);
}

TEST(DxtradeSimStream, OrdersPositionsAndHistoryFlowThroughTheStream) {
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);
  skip_burst(ws);

  const std::string order = R"({"accountId":"1001","directExchange":false,
      "legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"EUR/USD"}],
      "orderSide":"SELL","orderType":"MARKET","quantity":-1000,"requestId":"gwt-uid-1000-t","timeInForce":"GTC"})";
  const HttpResult placed =
      curl(sim.dir(), sim.base_url() + "/api/orders/single", api_args(session, "POST", order));
  ASSERT_EQ(placed.status, 200);
  EXPECT_EQ(Json::parse(placed.body)["orderId"], 700001);
  const Json orders = single_message(ws.next_text());
  EXPECT_EQ(orders["type"], "ORDERS");
  EXPECT_EQ(orders["accountId"], 1001);
  ASSERT_EQ(orders["body"].size(), 2u);
  const Json& added = orders["body"][1];
  EXPECT_EQ(added["status"], "WORKING");
  EXPECT_EQ(added["quantity"], -1000);
  EXPECT_EQ(added["orderChainId"], 700001);
  EXPECT_TRUE(added["instruments"].contains("EUR/USD"));

  EXPECT_EQ(
      curl(sim.dir(), sim.base_url() + "/api/orders/cancel?accountId=1001&orderChainId=700001",
           api_args(session, "DELETE"))
          .status,
      200);
  const Json after_cancel = single_message(ws.next_text());
  ASSERT_EQ(after_cancel["body"].size(), 2u);
  EXPECT_EQ(after_cancel["body"][0]["orderId"], 5);
  EXPECT_EQ(after_cancel["body"][1]["status"], "CANCELED");

  auto history = [&](const std::string& query) {
    EXPECT_EQ(curl(sim.dir(), sim.base_url() + "/api/orders/historyToOrders?" + query,
                   api_args(session, "POST"))
                  .status,
              200);
    std::vector<int> ids;
    const Json message = single_message(ws.next_text());
    for (const Json& o : message["body"]) ids.push_back(o["orderId"].get<int>());
    return ids;
  };
  EXPECT_EQ(history("from=1500&to=10000"), (std::vector<int>{4, 3}));
  EXPECT_EQ(history("from=0&to=5000"), (std::vector<int>{4}));
  EXPECT_EQ(history("from=-5&to=-1"), (std::vector<int>{}));

  const std::string close =
      R"({"positionKey":{"accountId":"1001","positionCode":"P1","symbol":"EUR/USD"},"requestId":"r"})";
  EXPECT_EQ(
      curl(sim.dir(), sim.base_url() + "/api/positions/close", api_args(session, "POST", close))
          .status,
      200);
  const Json positions = single_message(ws.next_text());
  EXPECT_EQ(positions["type"], "POSITIONS");
  EXPECT_EQ(positions["body"], Json::array());
  EXPECT_EQ(
      curl(sim.dir(), sim.base_url() + "/api/positions/close", api_args(session, "POST", close))
          .status,
      404);
}

TEST(DxtradeSimStream, QuotesFollowSubscriptions) {
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  WsClient ws;
  open_stream(ws, sim, session);
  skip_burst(ws);

  const std::string add = R"({"symbolsToAdd":["EUR/USD","NOPE"],"symbolsToRemove":[]})";
  EXPECT_EQ(
      curl(sim.dir(), sim.base_url() + "/api/marketdata", api_args(session, "PUT", add)).status,
      200);
  const Json snapshot = single_message(ws.next_text());
  EXPECT_EQ(snapshot["type"], "QUOTE");
  ASSERT_EQ(snapshot["body"].size(), 1u);
  EXPECT_EQ(snapshot["body"][0]["symbol"], "EUR/USD");
  // Prices walk from the scenario's quote with its spread kept.
  const double bid = snapshot["body"][0]["bid"];
  const double ask = snapshot["body"][0]["ask"];
  EXPECT_NEAR(bid, 1.1, 0.05);
  EXPECT_NEAR(ask - bid, 0.0002, 0.000011);
  EXPECT_TRUE(snapshot["body"][0]["date"].is_number_integer());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(type_of(ws.next_text(1s)), "QUOTE");

  const std::string remove = R"({"symbolsToAdd":[],"symbolsToRemove":["EUR/USD"]})";
  EXPECT_EQ(
      curl(sim.dir(), sim.base_url() + "/api/marketdata", api_args(session, "PUT", remove)).status,
      200);
  // Quotes already queued may still arrive; then the stream falls silent.
  WsEvent event;
  do {
    event = ws.next(300ms);
  } while (event.kind == WsEvent::Kind::Text);
  EXPECT_EQ(event.kind, WsEvent::Kind::Timeout);

  const std::string instruments = R"({"instruments":["SOGN"]})";
  EXPECT_EQ(curl(sim.dir(), sim.base_url() + "/api/instruments/subscribeInstrumentSymbols",
                 api_args(session, "PUT", instruments))
                .status,
            200);
  const Json pushed = single_message(ws.next_text());
  EXPECT_EQ(pushed["type"], "INSTRUMENTS");
  EXPECT_EQ(pushed["body"][0]["symbol"], "SOGN");
}

TEST(DxtradeSimStream, ServesTheStreamOverTls) {
  TempDir certs;
  ASSERT_EQ(
      run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                   "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1", "-days", "1",
                   "-keyout", certs.file("key.pem"), "-out", certs.file("cert.pem")})
          .status,
      0);
  SimProcess sim(basic_scenario(), {"--tls", certs.file("cert.pem"), certs.file("key.pem")});
  ASSERT_TRUE(sim.started());
  const std::string base = "https://127.0.0.1:" + std::to_string(sim.port());
  const std::string ca = certs.file("cert.pem");
  const HttpResult page = curl(sim.dir(), base + "/", {"--cacert", ca});
  const std::string set_cookie = page.header_values("Set-Cookie").at(0);
  WebSession session{set_cookie.substr(0, set_cookie.find(';')), "tok-123"};
  EXPECT_EQ(curl(sim.dir(), base + "/api/auth/login",
                 {"--cacert", ca, "-X", "POST", "-H", "Cookie: " + session.cookie, "-H",
                  "Content-Type: application/json", "--data-binary",
                  R"({"password":"demo","username":"demo"})"})
                .status,
            200);
  WsClient ws;
  open_stream(ws, sim, session, /*tls=*/true);
  EXPECT_EQ(type_of(ws.next_text()), "ACCOUNTS");
}

}  // namespace
}  // namespace dxsim_test
