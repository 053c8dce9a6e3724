// dxtrade-sim over HTTP: start page, login, the checks a platform makes,
// lookups, order bodies, overrides, the request log, bad input, TLS, stopping.
#include "dxtrade_sim_fixtures.hpp"
#include "dxtrade_sim_process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace dxsim_test {
namespace {

using namespace std::chrono_literals;

std::string api(const SimProcess& sim, const std::string& path) { return sim.base_url() + path; }

TEST(DxtradeSimHttp, StartPageCarriesCsrfTokenAndSessionCookie) {
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  const HttpResult page = curl(sim.dir(), sim.base_url());
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<meta name=\"csrf\" content=\"tok-123\">"), std::string::npos);
  EXPECT_EQ(page.header_values("Content-Type"),
            std::vector<std::string>{"text/html;charset=UTF-8"});
  const auto cookies = page.header_values("Set-Cookie");
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].rfind("JSESSIONID=", 0), 0u);
  EXPECT_EQ(cookies[0].substr(cookies[0].find(';')), "; Path=/; HttpOnly");

  // A known session is kept: no new cookie.
  const std::string cookie = cookies[0].substr(0, cookies[0].find(';'));
  const HttpResult again = curl(sim.dir(), sim.base_url(), {"-H", "Cookie: " + cookie});
  EXPECT_EQ(again.status, 200);
  EXPECT_TRUE(again.header_values("Set-Cookie").empty());
}

TEST(DxtradeSimHttp, BasePathServesThePlatformUnderIt) {
  SimProcess sim(basic_scenario(), {"--base-path", "/trade/"});
  ASSERT_TRUE(sim.started());
  const HttpResult page = curl(sim.dir(), sim.base_url("/trade"));
  EXPECT_EQ(page.status, 200);
  ASSERT_EQ(page.header_values("Set-Cookie").size(), 1u);
  EXPECT_NE(page.header_values("Set-Cookie")[0].find("; Path=/trade;"), std::string::npos);
  EXPECT_EQ(curl(sim.dir(), sim.base_url("/")).status, 404);
  EXPECT_EQ(curl(sim.dir(), sim.base_url("/api/suggest?text=x")).status, 404);

  const WebSession session = log_in(sim, "/trade");
  const HttpResult suggest = curl(sim.dir(), sim.base_url("/trade/api/suggest?text=eur"),
                                  {"-H", "Cookie: " + session.cookie});
  EXPECT_EQ(suggest.status, 200);
}

TEST(DxtradeSimHttp, LoginChecksBodyAndCredentials) {
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  const HttpResult page = curl(sim.dir(), sim.base_url());
  const std::string set_cookie = page.header_values("Set-Cookie").at(0);
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));

  struct Case {
    const char* name;
    bool with_cookie;
    const char* content_type;
    const char* body;
    int status;
    int successful;  // -1: no loginInfoTO expected
  };
  const Case cases[] = {
      {"wrong password", true, "application/json; charset=UTF-8",
       R"({"password":"x","username":"demo"})", 200, 0},
      {"unknown user", true, "application/json; charset=UTF-8",
       R"({"password":"demo","username":"eve"})", 200, 0},
      {"not JSON", true, "application/json; charset=UTF-8", R"({"password":)", 400, -1},
      {"missing user", true, "application/json; charset=UTF-8", R"({"password":"demo"})", 400, -1},
      {"number as password", true, "application/json", R"({"password":1,"username":"demo"})", 400,
       -1},
      {"not JSON content", true, "text/plain", R"({"password":"demo","username":"demo"})", 415, -1},
      {"no session", false, "application/json; charset=UTF-8",
       R"({"password":"demo","username":"demo"})", 401, -1},
      {"right", true, "application/json; charset=UTF-8", R"({"password":"demo","username":"demo"})",
       200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {
        "-X",  "POST", "-H", std::string("Content-Type: ") + c.content_type, "--data-binary",
        c.body};
    if (c.with_cookie) args.insert(args.end(), {"-H", "Cookie: " + cookie});
    const HttpResult result = curl(sim.dir(), api(sim, "/api/auth/login"), args);
    EXPECT_EQ(result.status, c.status);
    if (c.successful >= 0) {
      const Json body = Json::parse(result.body);
      EXPECT_EQ(body["loginInfoTO"]["successful"], Json(c.successful == 1)) << result.body;
    }
  }
}

TEST(DxtradeSimHttp, RequestsNeedSessionLoginAndCsrfToken) {
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  const HttpResult page = curl(sim.dir(), sim.base_url());
  const std::string anonymous = page.header_values("Set-Cookie")
                                    .at(0)
                                    .substr(0, page.header_values("Set-Cookie")[0].find(';'));

  const std::string cookie = "Cookie: " + session.cookie;
  const std::string csrf = "X-CSRF-Token: " + session.csrf_token;
  const std::string json = "Content-Type: application/json; charset=UTF-8";
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {"no cookie", "/api/accounts/switch?accountId=1001", {"-X", "POST", "-H", csrf}, 401},
      {"not logged in",
       "/api/accounts/switch?accountId=1001",
       {"-X", "POST", "-H", "Cookie: " + anonymous, "-H", csrf},
       401},
      {"unknown session", "/api/suggest?text=a", {"-H", "Cookie: JSESSIONID=00"}, 401},
      {"no token", "/api/accounts/switch?accountId=1001", {"-X", "POST", "-H", cookie}, 403},
      {"wrong token",
       "/api/accounts/switch?accountId=1001",
       {"-X", "POST", "-H", cookie, "-H", "X-CSRF-Token: nope"},
       403},
      {"empty token",
       "/api/orders/historyToOrders?from=0&to=1",
       {"-X", "POST", "-H", cookie, "-H", "X-CSRF-Token;"},
       403},
      {"switch",
       "/api/accounts/switch?accountId=1001",
       {"-X", "POST", "-H", cookie, "-H", csrf},
       200},
      {"switch to unknown",
       "/api/accounts/switch?accountId=9",
       {"-X", "POST", "-H", cookie, "-H", csrf},
       403},
      {"switch without id", "/api/accounts/switch", {"-X", "POST", "-H", cookie, "-H", csrf}, 400},
      {"GET needs no token", "/api/suggest?text=eur", {"-H", cookie}, 200},
      {"wrong method", "/api/orders/single", {"-H", cookie, "-H", csrf}, 405},
      {"unknown path", "/api/nowhere", {"-H", cookie}, 404},
      {"plain text body",
       "/api/orders/single",
       {"-X", "POST", "-H", cookie, "-H", csrf, "-H", "Content-Type: text/plain", "--data-binary",
        "{}"},
       415},
      {"broken JSON",
       "/api/orders/single",
       {"-X", "POST", "-H", cookie, "-H", csrf, "-H", json, "--data-binary", "{\"a\":"},
       400},
      {"history needs integers",
       "/api/orders/historyToOrders?from=x&to=1",
       {"-X", "POST", "-H", cookie, "-H", csrf},
       400},
      {"cancel unknown",
       "/api/orders/cancel?accountId=1001&orderChainId=77",
       {"-X", "DELETE", "-H", cookie, "-H", csrf},
       404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(curl(sim.dir(), api(sim, c.path), c.args).status, c.status);
  }
}

TEST(DxtradeSimHttp, LookupsAnswerFromTheScenario) {
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  const std::vector<std::string> args = {"-H", "Cookie: " + session.cookie};

  const HttpResult suggest = curl(sim.dir(), api(sim, "/api/suggest?text=eur"), args);
  ASSERT_EQ(suggest.status, 200);
  EXPECT_EQ(
      Json::parse(suggest.body),
      Json::parse(
          R"({"suggests":[{"id":1,"name":"EUR/USD","description":"Euro vs US Dollar","type":"FOREX"}]})"));
  EXPECT_EQ(Json::parse(curl(sim.dir(), api(sim, "/api/suggest?text=g%C3%A9n%C3%A9"), args)
                            .body)["suggests"][0]["name"],
            "SOGN");
  EXPECT_EQ(Json::parse(curl(sim.dir(), api(sim, "/api/suggest?text="), args).body),
            Json::parse(R"({"suggests":[]})"));

  const HttpResult info = curl(
      sim.dir(),
      api(sim, "/api/instruments/info?symbol=EUR%2FUSD&timezoneOffset=-300&withExDividends=true"),
      args);
  ASSERT_EQ(info.status, 200);
  EXPECT_EQ(Json::parse(info.body)["id"], 1);
  EXPECT_EQ(
      curl(sim.dir(),
           api(sim, "/api/instruments/info?symbol=XX&timezoneOffset=-300&withExDividends=true"),
           args)
          .status,
      404);
  EXPECT_EQ(
      curl(sim.dir(), api(sim, "/api/instruments/info?symbol=EUR%2FUSD&withExDividends=true"), args)
          .status,
      400);
}

TEST(DxtradeSimHttp, OrderBodiesAreCheckedLikeThePlatform) {
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  const WebSession session = log_in(sim);
  const Json valid = Json::parse(R"({"accountId":"1001","directExchange":false,
      "legs":[{"instrumentId":1,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"EUR/USD"}],
      "limitPrice":1.05,"orderSide":"BUY","orderType":"LIMIT","quantity":1000,
      "requestId":"gwt-uid-1234-abc","timeInForce":"GTC"})");
  auto with = [&](const char* key, const Json& value) {
    Json body = valid;
    if (value.is_null()) {
      body.erase(key);
    } else {
      body[key] = value;
    }
    return body;
  };
  Json market_sell = with("limitPrice", nullptr);
  market_sell["orderType"] = "MARKET";
  market_sell["orderSide"] = "SELL";
  market_sell["quantity"] = -5;
  struct Case {
    const char* name;
    Json body;
    int status;
  };
  const std::vector<Case> cases = {
      {"limit buy", valid, 200},
      {"market sell", market_sell, 200},
      {"limit without price", with("limitPrice", nullptr), 400},
      {"sell with positive quantity", with("orderSide", "SELL"), 400},
      {"lower-case side", with("orderSide", "buy"), 400},
      {"zero quantity", with("quantity", 0.0), 400},
      {"unknown symbol",
       with("legs",
            Json::parse(R"([{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"ZZZ"}])")),
       400},
      {"two legs", with("legs", Json::array({valid["legs"][0], valid["legs"][0]})), 400},
      {"empty account", with("accountId", ""), 400},
      {"unknown account", with("accountId", "42"), 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        curl(sim.dir(), api(sim, "/api/orders/single"), api_args(session, "POST", c.body.dump()))
            .status,
        c.status);
  }
  const HttpResult metrics = curl(sim.dir(), api(sim, "/api/prospectiveMetrics/orders/single"),
                                  api_args(session, "POST", valid.dump()));
  ASSERT_EQ(metrics.status, 200);
  EXPECT_EQ(Json::parse(metrics.body)["requestId"], "gwt-uid-1234-abc");
}

TEST(DxtradeSimHttp, RequestLogKeepsWireOrderSpellingAndBody) {
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  const std::string request =
      "POST /api/auth/login?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nzeta: 1\r\nCookie: "
      "JSESSIONID=none\r\n"
      "X-Mixed-CASE: A b\r\nCookie: second=2\r\nContent-Type: application/json\r\nConnection: "
      "close\r\n"
      "Content-Length: 2\r\n\r\n{}";
  const std::string answer = raw_exchange(sim.port(), request);
  EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << answer;

  const auto log = sim.log();
  ASSERT_EQ(log.size(), 1u);
  const Json& entry = log[0];
  EXPECT_EQ(entry["seq"], 1);
  EXPECT_EQ(entry["kind"], "http");
  EXPECT_EQ(entry["method"], "POST");
  EXPECT_EQ(entry["target"], "/api/auth/login?x=1");
  EXPECT_EQ(entry["version"], "HTTP/1.1");
  EXPECT_EQ(entry["body"], "{}");
  EXPECT_EQ(entry["status"], 401);
  EXPECT_EQ(entry["headers"],
            Json::parse(R"([["Host","127.0.0.1"],["zeta","1"],["Cookie","JSESSIONID=none"],
      ["X-Mixed-CASE","A b"],["Cookie","second=2"],["Content-Type","application/json"],["Connection","close"],
      ["Content-Length","2"]])"));

  // A curl login lands in the log with its body, in order after the first.
  log_in(sim);
  const auto later = sim.log();
  ASSERT_EQ(later.size(), 3u);
  EXPECT_EQ(later[1]["target"], "/");
  EXPECT_EQ(later[2]["body"], R"({"password":"demo","username":"demo"})");
}

TEST(DxtradeSimHttp, BadInputGetsAnErrorAndServingGoesOn) {
  SimProcess sim(basic_scenario(), {"--max-body", "1000"});
  ASSERT_TRUE(sim.started());
  const unsigned short port = sim.port();
  EXPECT_EQ(raw_exchange(port, "GARBAGE\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);
  EXPECT_EQ(raw_exchange(port, "GET / HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n")
                .rfind("HTTP/1.1 400", 0),
            0u);
  EXPECT_EQ(
      raw_exchange(port, "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n")
          .rfind("HTTP/1.1 413", 0),
      0u);
  EXPECT_EQ(raw_exchange(
                port, "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n")
                .rfind("HTTP/1.1 431", 0),
            0u);
  // Abrupt ends: mid-header, mid-body, and a WebSocket upgrade cut short.
  raw_exchange(port, "GET / HTTP/1.1\r\nHo", 0ms, true);
  raw_exchange(port, "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"a",
               0ms, true);
  raw_exchange(port,
               "GET /client/connector HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: "
               "Upgrade\r\n\r\n",
               0ms, true);

  // Expect: 100-continue gets its interim answer before the body is sent.
  const std::string with_expect =
      raw_exchange(port,
                   "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nExpect: "
                   "100-continue\r\nContent-Length: 2\r\nConnection: close\r\n\r\n",
                   500ms);
  EXPECT_EQ(with_expect, "HTTP/1.1 100 Continue\r\n\r\n");

  EXPECT_EQ(curl(sim.dir(), sim.base_url()).status, 200);
  int bad = 0;
  for (const Json& line : sim.log()) bad += line["kind"] == "bad_request" ? 1 : 0;
  EXPECT_EQ(bad, 4);
}

TEST(DxtradeSimHttp, OverridesScriptRedirectsCookiesGzipAndRefusals) {
  Json scenario = basic_scenario();
  scenario["overrides"] = Json::parse(R"({
    "start_page": {"redirects": [{"location": "/web/", "set_cookies": ["dxtrade_lb=node2; Path=/"]}],
                   "gzip": true, "set_cookies": ["extra=1; Path=/"]},
    "login": {"status": 503, "body": {"message": "maintenance"}, "times": 1},
    "suggest": {"delay_ms": 300, "headers": [["X-Trace", "7"]]},
    "place_order": {"drop": true}
  })");
  SimProcess sim(scenario);
  ASSERT_TRUE(sim.started());
  const std::string jar = sim.dir().file("jar");
  const HttpResult page = curl(sim.dir(), sim.base_url(), {"-L", "--compressed", "-c", jar});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("content=\"tok-123\""), std::string::npos);
  EXPECT_EQ(page.header_values("Content-Encoding"), std::vector<std::string>{"gzip"});
  std::stringstream cookies;
  cookies << std::ifstream(jar).rdbuf();
  for (const char* name : {"dxtrade_lb", "extra", "JSESSIONID"}) {
    EXPECT_NE(cookies.str().find(name), std::string::npos) << name;
  }

  // The redirect's target serves the page itself, with a session cookie.
  WebSession session;
  session.csrf_token = "tok-123";
  for (const auto& value : curl(sim.dir(), sim.base_url() + "/web/").header_values("Set-Cookie")) {
    if (value.rfind("JSESSIONID=", 0) == 0) session.cookie = value.substr(0, value.find(';'));
  }
  ASSERT_FALSE(session.cookie.empty());
  const std::string body = R"({"password":"demo","username":"demo"})";
  const HttpResult first =
      curl(sim.dir(), api(sim, "/api/auth/login"), api_args(session, "POST", body));
  EXPECT_EQ(first.status, 503);
  EXPECT_EQ(first.body, R"({"message":"maintenance"})");
  const HttpResult second =
      curl(sim.dir(), api(sim, "/api/auth/login"), api_args(session, "POST", body));
  EXPECT_EQ(second.status, 200);

  const auto start = std::chrono::steady_clock::now();
  const HttpResult slow =
      curl(sim.dir(), api(sim, "/api/suggest?text=e"), {"-H", "Cookie: " + session.cookie});
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.header_values("X-Trace"), std::vector<std::string>{"7"});

  const HttpResult dropped =
      curl(sim.dir(), api(sim, "/api/orders/single"), api_args(session, "POST", "{}"));
  EXPECT_EQ(dropped.status, 0);
}

TEST(DxtradeSimHttp, ServesHttpsWithTheGivenCertificate) {
  TempDir certs;
  const ProgramResult made =
      run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                   "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1", "-days", "1",
                   "-keyout", certs.file("key.pem"), "-out", certs.file("cert.pem")});
  ASSERT_EQ(made.status, 0);
  SimProcess sim(basic_scenario(), {"--tls", certs.file("cert.pem"), certs.file("key.pem")});
  ASSERT_TRUE(sim.started());
  const std::string url = "https://127.0.0.1:" + std::to_string(sim.port()) + "/";
  const HttpResult page = curl(sim.dir(), url, {"--cacert", certs.file("cert.pem")});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("tok-123"), std::string::npos);
  EXPECT_EQ(curl(sim.dir(), "http://127.0.0.1:" + std::to_string(sim.port()) + "/").status, 0);
}

TEST(DxtradeSimHttp, StopsOnSigtermAndWhenStandardInputEnds) {
  {
    SimProcess sim(basic_scenario());
    ASSERT_TRUE(sim.started());
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait_exit(10s), std::optional<int>(0));
  }
  SimProcess sim(basic_scenario());
  ASSERT_TRUE(sim.started());
  sim.close_stdin();
  EXPECT_EQ(sim.wait_exit(10s), std::optional<int>(0));
}

TEST(DxtradeSimHttp, RefusesBadScenariosAndArguments) {
  TempDir dir;
  const std::pair<const char*, const char*> scenarios[] = {
      {"not JSON", "{"},
      {"account without id", R"({"accounts": [{"accountCode": "X"}]})"},
      {"unknown member", R"({"acounts": []})"},
      {"bad step", R"({"stream": {"timeline": [{"message": {}, "raw": "x"}]}})"},
      {"unknown outcome", R"({"order_outcome": {"result": "lost"}})"},
      {"symbol outcome with symbols",
       R"({"order_outcome": {"by_symbol": {"X": {"by_symbol": {}}}}})"},
      {"refusal status not 4xx", R"({"order_outcome": {"result": "refused", "status": 200}})"},
      {"steady quotes without a number", R"({"steady_quotes": {"interval_ms": "300"}})"},
      {"negative drop", R"({"drop_ms": -1})"},
      {"real shapes as text", R"({"real_shapes": "yes"})"},
      {"negative batch", R"({"instrument_batch_size": -2})"},
      {"steady metrics unknown key", R"({"steady_metrics": {"every_ms": 5}})"},
      {"accounts message as number", R"({"stream": {"accounts_message": 0}})"},
  };
  for (const auto& [name, text] : scenarios) {
    SCOPED_TRACE(name);
    dir.write("bad.json", text);
    EXPECT_EQ(
        run_program({DXTRADE_SIM_BINARY, "--scenario", dir.file("bad.json"), "--port", "0"}).status,
        2);
  }
  EXPECT_EQ(run_program({DXTRADE_SIM_BINARY, "--tls", "only-one"}).status, 2);
  EXPECT_EQ(run_program({DXTRADE_SIM_BINARY, "--drop-ms", "soon"}).status, 2);
  // The shipped demo scenario loads.
  SimProcess demo(Json::parse(std::ifstream(DXTRADE_SIM_DEMO_SCENARIO)));
  EXPECT_TRUE(demo.started());
}

}  // namespace
}  // namespace dxsim_test
