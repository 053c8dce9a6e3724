// Orders, cancels and closes through a proxy that breaks the connection at
// the worst moment: after the platform took the request and before any
// byte of its answer, or that answers an error status itself. Each must
// reach the simulator exactly once, and what the built vexmoor-cli prints
// must match what the simulator then holds.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vexmoor/clock.hpp"
#include "vexmoor/testsupport/config_text.hpp"
#include "vexmoor/testsupport/fault_proxy.hpp"
#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"
#include "vexmoor/testsupport/tws_sim.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::testsupport {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Fault = FaultProxy::Fault;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A paper account with an AAPL position and a working AAPL order; MSFT
// orders fill at once, everything else works.
Json dxtrade_scenario() {
  Json timeline = Json::array();
  for (int i = 0; i < 160; ++i) {
    timeline.push_back(
        {{"delay_ms", 250}, {"message", {{"type", "E2E_TICK"}, {"body", Json::object()}}}});
  }
  return {{"quote_interval_ms", 0},
          {"accounts",
           {{{"id", 1001},
             {"accountCode", "T-1001"},
             {"paperMoney", true},
             {"currency", "USD"},
             {"positions",
              {{{"accountId", "1001"},
                {"positionKey", {{"instrumentId", 5101}, {"positionCode", "POS-AAPL"}}},
                {"quantity", 50},
                {"symbol", "AAPL"},
                {"costBasis", 1.5}}}},
             {"orders",
              {{{"orderId", 700101},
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
                {"instruments", {{"AAPL", {{"id", 5101}, {"symbol", "AAPL"}}}}}}}}}}},
          {"instruments",
           {{{"id", 5101},
             {"symbol", "AAPL"},
             {"type", "CFD"},
             {"precision", 2},
             {"quantityIncrement", 1}},
            {{"id", 5102},
             {"symbol", "MSFT"},
             {"type", "CFD"},
             {"precision", 2},
             {"quantityIncrement", 1}},
            {{"id", 5104},
             {"symbol", "KO"},
             {"type", "CFD"},
             {"precision", 2},
             {"quantityIncrement", 1}}}},
          // KO orders show on the stream only after 8 s: long after a short wait.
          {"order_outcome",
           {{"result", "working"},
            {"by_symbol",
             {{"MSFT", {{"result", "filled"}, {"fill_price", 410.5}}},
              {"KO", {{"result", "working"}, {"delay_ms", 8000}}}}}}},
          {"stream", {{"timeline", timeline}}}};
}

class DxTradeFaults : public ::testing::Test {
 protected:
  // The simulator, and the proxy in front of it that the program talks to.
  void start(std::vector<FaultProxy::Rule> rules) {
    const auto scenario = dir_.write("scenario.json", dxtrade_scenario().dump());
    auto sim = ServerProcess::start(
        build_path("sim/dxtrade/dxtrade-sim"),
        {"--scenario", scenario.string(), "--port", "0", "--log", log_.string()});
    ASSERT_TRUE(sim.ok()) << sim.error().display();
    sim_.emplace(std::move(*sim));
    proxy_.emplace(sim_->port(), std::move(rules));
    config_ =
        dir_.write("config.toml", fmt::format("[broker]\nbase_url = \"{}\"\nusername = \"demo\"\n"
                                              "password = \"demo\"\n",
                                              proxy_->url()))
            .string();
  }

  RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-c", config_});
    ProcessOptions options;
    options.timeout = 90s;
    auto result = run_program(cli_path(), args, options);
    EXPECT_TRUE(result.ok()) << result.error().display();
    return result.ok() ? *result : RunResult{};
  }

  // What the platform received: requests with this method on a target
  // beginning with `path`.
  std::size_t received(const std::string& method, const std::string& path) const {
    std::size_t count = 0;
    const auto log = read_file(log_);
    if (!log) return 0;
    std::size_t start = 0;
    while (start < log->size()) {
      const std::size_t end = log->find('\n', start);
      const Json line = Json::parse(log->substr(start, end - start), nullptr, false);
      start = end == std::string::npos ? log->size() : end + 1;
      count += line.is_object() && line.value("kind", "") == "http" &&
               line.value("method", "") == method && line.value("target", "").starts_with(path);
    }
    return count;
  }

  // The platform's own view, asked afresh (straight, not through the faults).
  std::string orders_now() {
    const RunResult orders = run({"orders", "--json"});
    EXPECT_EQ(orders.exit_status, 0) << orders;
    return orders.out;
  }

  TempDir dir_;
  std::filesystem::path log_ = dir_ / "requests.jsonl";
  std::optional<ServerProcess> sim_;
  std::optional<FaultProxy> proxy_;
  std::string config_;
};

// The platform acts on the request and the connection dies before the
// answer: one request reaches it, and the outcome is found on the stream.
TEST_F(DxTradeFaults, AnAnswerLostAfterThePlatformActedIsFoundOnTheStream) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string method;
    std::string path;
    Fault fault;
    int status;
    std::string out;
  } cases[] = {
      {"limit buy cut",
       {"buy", "AAPL", "1", "--limit", "100", "--yes"},
       "POST",
       "/api/orders/single",
       Fault::CutAfterForwarding,
       0,
       "Order 700001 WORKING\n"},
      {"market buy cut",
       {"buy", "MSFT", "1", "--yes"},
       "POST",
       "/api/orders/single",
       Fault::CutAfterForwarding,
       0,
       "Order 700001 FILLED\n"},
      {"gateway 504 after the platform took it",
       {"sell", "AAPL", "2", "--limit", "300", "--yes"},
       "POST",
       "/api/orders/single",
       Fault::ForwardThenAnswerStatus,
       504,
       "Order 700001 WORKING\n"},
      {"cancel cut",
       {"cancel", "700101", "--yes"},
       "DELETE",
       "/api/orders/cancel",
       Fault::CutAfterForwarding,
       0,
       "Order 700101 CANCELLED\n"},
      {"close cut",
       {"close", "AAPL", "--yes"},
       "POST",
       "/api/positions/close",
       Fault::CutAfterForwarding,
       0,
       "Position AAPL closed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start({{c.method, c.path, false, c.fault, c.status}});
    const RunResult sent = run(c.args);
    EXPECT_EQ(proxy_->acted(), std::vector<int>{1});
    EXPECT_EQ(received(c.method, c.path), 1u) << "sent exactly once";
    EXPECT_EQ(sent.out, c.out) << sent;
    EXPECT_EQ(sent.exit_status, 0) << sent;
    EXPECT_TRUE(contains(sent.err, "No answer from the platform: looking for the ")) << sent;
    EXPECT_TRUE(contains(
        sent.err, "The platform's answer was lost; the outcome below is what the stream showed.\n"))
        << sent;
    sim_.reset();
    proxy_.reset();
  }
}

// The pre-check is cut the same way: the order itself still goes out once,
// on a connection of its own.
TEST_F(DxTradeFaults, ACutPreCheckLeavesOneOrder) {
  start({{"POST", "/api/prospectiveMetrics/orders/single", false, Fault::CutAfterForwarding}});
  const RunResult buy = run({"buy", "AAPL", "3", "--limit", "101", "--yes"});
  EXPECT_EQ(buy.exit_status, 0) << buy;
  EXPECT_EQ(buy.out, "Order 700001 WORKING\n");
  EXPECT_TRUE(contains(buy.err, "[order] pre-check failed (continuing): ")) << buy;
  EXPECT_EQ(received("POST", "/api/prospectiveMetrics/orders/single"), 1u);
  EXPECT_EQ(received("POST", "/api/orders/single"), 1u);
}

// Nothing reached the platform: a refusal by status is a failure, a request
// that died unanswered is unknown, and neither is sent again.
TEST_F(DxTradeFaults, WhatNeverReachedThePlatformIsNotPlacedAndNotSentAgain) {
  start({{"POST", "/api/orders/single", false, Fault::AnswerStatus, 401},
         {"POST", "/api/orders/single", false, Fault::CutBeforeForwarding}});
  const RunResult refused = run({"buy", "AAPL", "1", "--limit", "100", "--yes"});
  EXPECT_EQ(refused.exit_status, 1) << refused;
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(contains(refused.err, "Sending the order failed: HTTP error: HTTP 401 from " +
                                        proxy_->url() + "/api/orders/single: "))
      << refused;

  // Looked up by its reference in the working orders and the day's history.
  const RunResult unknown = run({"buy", "AAPL", "1", "--limit", "100", "--yes", "--wait", "2"});
  EXPECT_EQ(unknown.exit_status, 1) << unknown;
  EXPECT_TRUE(unknown.out.starts_with("Order gwt-uid-")) << unknown;
  EXPECT_TRUE(unknown.out.ends_with(" was not found on the account: it was not placed\n"))
      << unknown;
  EXPECT_EQ(proxy_->acted(), (std::vector<int>{1, 1}));
  EXPECT_EQ(received("POST", "/api/orders/single"), 0u);
  EXPECT_FALSE(contains(orders_now(), "\"limitPrice\":100")) << "the platform holds no such order";
}

// A stream that ends while a market order waits for its fill: the order is
// said to be working, and that the connection was lost.
TEST_F(DxTradeFaults, AStreamLostBeforeTheOutcomeIsSaid) {
  start({});
  ProcessOptions options;
  options.timeout = 90s;
  // The simulator drops every connection for a while once the order is in.
  auto drop_after_order = std::thread([this] {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (received("POST", "/api/orders/single") == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(300ms);
    proxy_->cut_all();
  });
  const RunResult silent = run({"buy", "AAPL", "4", "--yes"});
  drop_after_order.join();
  EXPECT_EQ(received("POST", "/api/orders/single"), 1u);
  EXPECT_TRUE(
      silent.out.starts_with("Order 700001 WORKING (connection lost before confirmation after "))
      << silent;
  EXPECT_EQ(silent.exit_status, 0) << silent;
}

// The journal's lines of one run: what was sent, then its outcome.
std::vector<Json> journal_lines(const std::filesystem::path& home) {
  std::vector<Json> lines;
  const auto text = read_file(home / ".local/state/vexmoor/journal.jsonl");
  if (!text) return lines;
  std::size_t start = 0;
  while (start < text->size()) {
    const std::size_t end = text->find('\n', start);
    lines.push_back(Json::parse(text->substr(start, end - start), nullptr, false));
    start = end == std::string::npos ? text->size() : end + 1;
  }
  return lines;
}

// Every request is written down before it goes out and again with its
// outcome, and `journal` shows both, as text, JSON and CSV.
TEST_F(DxTradeFaults, TheJournalHoldsEachRequestAndItsOutcome) {
  start({});
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  const RunResult buy = run({"buy", "AAPL", "3", "--limit", "101", "--yes"});
  ASSERT_EQ(buy.exit_status, 0) << buy;
  const RunResult cancel = run({"cancel", "700001", "--yes"});
  ASSERT_EQ(cancel.exit_status, 0) << cancel;

  const auto lines = journal_lines(home);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["event"], "sent");
  EXPECT_EQ(lines[0]["kind"], "order");
  EXPECT_EQ(lines[0]["account"], "1001");
  EXPECT_EQ(lines[0]["preview"], "Order: BUY 3 AAPL LIMIT 101 DAY on account 1001 (Paper)");
  // The reference is the requestId the platform received.
  const auto sent = received("POST", "/api/orders/single");
  EXPECT_EQ(sent, 1u);
  EXPECT_TRUE(lines[0]["ref"].get<std::string>().starts_with("gwt-uid-"));
  EXPECT_EQ(lines[1]["event"], "outcome");
  EXPECT_EQ(lines[1]["ref"], lines[0]["ref"]);
  EXPECT_EQ(lines[1]["outcome"], "working");
  EXPECT_EQ(lines[1]["orderId"], "700001");
  EXPECT_EQ(lines[2]["kind"], "cancel");
  EXPECT_EQ(lines[2]["orderId"], "700001");
  EXPECT_EQ(lines[3]["outcome"], "cancelled");

  const RunResult table = run({"journal"});
  EXPECT_EQ(table.exit_status, 0) << table;
  EXPECT_TRUE(contains(
      table.out,
      "  order   1001          working        700001      Order: BUY 3 AAPL LIMIT 101 DAY"))
      << table;
  const RunResult json = run({"journal", "--json"});
  const Json doc = Json::parse(json.out, nullptr, false);
  ASSERT_TRUE(doc.is_array()) << json;
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[1]["outcome"], "cancelled");
  const RunResult csv = run({"journal", "--csv", "--today"});
  EXPECT_TRUE(csv.out.starts_with(
      "time,broker,account,kind,ref,request,symbol,order_id,outcome,outcome_time,reason\r\n"))
      << csv;
  EXPECT_TRUE(contains(csv.out, ",dxtrade,1001,order,")) << csv;
  const RunResult both = run({"journal", "--json", "--csv"});
  EXPECT_EQ(both.exit_status, 2);
  EXPECT_EQ(both.err, "--json and --csv exclude each other: give one of them\n");
}

// An order whose fate cannot be told is UNKNOWN (exit 3) and stays open in
// the journal; reconcile later finds it on the account and writes it down.
TEST_F(DxTradeFaults, AnUnknownOutcomeIsResolvedByReconcile) {
  // The order reaches the platform and its answer is lost; the history
  // that could show it fails too.
  start({{"POST", "/api/orders/single", false, Fault::CutAfterForwarding},
         {"POST", "/api/orders/historyToOrders", false, Fault::AnswerStatus, 502}});
  const RunResult buy = run({"buy", "KO", "2", "--limit", "99", "--yes", "--wait", "0"});
  EXPECT_EQ(buy.exit_status, 3) << buy;
  EXPECT_EQ(buy.out,
            "Outcome UNKNOWN: the broker did not answer; run \"vexmoor-cli reconcile\" before "
            "sending it again\n");
  EXPECT_EQ(received("POST", "/api/orders/single"), 1u);
  const char* home = std::getenv("HOME");
  auto lines = journal_lines(home);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["outcome"], "unknown");

  // Later, the order is on the platform's book.
  std::this_thread::sleep_for(8s);
  const RunResult reconcile = run({"reconcile"});
  EXPECT_EQ(reconcile.exit_status, 0) << reconcile;
  EXPECT_TRUE(contains(reconcile.out,
                       "order Order: BUY 2 KO LIMIT 99 DAY on account 1001 (Paper) [gwt-uid-"))
      << reconcile;
  EXPECT_TRUE(reconcile.out.ends_with("]: working (as order 700001)\n")) << reconcile;
  lines = journal_lines(home);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2]["outcome"], "working");
  EXPECT_EQ(lines[2]["how"], "reconcile");
  // Nothing was sent again, and nothing is left to reconcile.
  EXPECT_EQ(received("POST", "/api/orders/single"), 1u);
  EXPECT_EQ(run({"reconcile"}).out,
            "Nothing to reconcile: every request in the journal has its outcome.\n");
}

// A crash while writing leaves a torn last line: it is skipped with a
// warning, and the rest is shown.
TEST_F(DxTradeFaults, ATornJournalLineIsSkippedWithAWarning) {
  start({});
  const char* home = std::getenv("HOME");
  ASSERT_EQ(run({"buy", "AAPL", "1", "--limit", "100", "--yes"}).exit_status, 0);
  const auto path = std::filesystem::path(home) / ".local/state/vexmoor/journal.jsonl";
  { std::ofstream(path, std::ios::app) << R"({"event":"sent","ref":"torn)"; }
  const RunResult table = run({"journal"});
  EXPECT_EQ(table.exit_status, 0) << table;
  EXPECT_TRUE(contains(table.err, "[journal] " + path.string() +
                                      " line 3 is incomplete (a write that did not "
                                      "finish); skipped\n"))
      << table;
  EXPECT_TRUE(contains(table.out, "working")) << table;
}

// A gateway that restarted hands out a lower nextValidId: the ids this
// program used stay used, so a new order never takes an old order's id.
TEST(IbkrOrderIds, ARestartedGatewaysLowerIdIsNotGivenAgain) {
  constexpr const char* scenario = R"({"managed_accounts": ["DU1234567"], "next_valid_id": 5,
                                       "contract_details": [{"symbol": "KO", "conId": 8894}],
                                       "order_outcome": {"result": "working"}})";
  auto first = testsupport::TwsSim::start(scenario);
  ASSERT_TRUE(first);
  const std::uint16_t port = first->port();
  TempDir dir;
  const auto config =
      dir.write("config.toml", ibkr_config_text(port) + "[account]\nid = \"DU1234567\"\n");
  ProcessOptions options;
  options.timeout = 60s;
  options.env = {{"XDG_STATE_HOME", (dir / "state").string()}};
  for (int i = 0; i < 2; ++i) {
    auto run = run_program(
        cli_path(), {"-c", config.string(), "buy", "KO", "1", "--limit", "50", "--yes"}, options);
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run->exit_status, 0) << *run;
  }
  std::vector<int> ids;
  for (const Json& request : first->requests_named("placeOrder"))
    ids.push_back(request["fields"]["orderId"]);
  ASSERT_EQ(ids.size(), 2u);
  first.reset();

  // The same address, a fresh gateway whose ids start at 5 again.
  auto restarted = testsupport::TwsSim::start(scenario, {"--port", std::to_string(port)});
  ASSERT_TRUE(restarted);
  ASSERT_EQ(restarted->port(), port);
  auto run = run_program(
      cli_path(), {"-c", config.string(), "buy", "KO", "1", "--limit", "50", "--yes"}, options);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->exit_status, 0) << *run;
  const auto placed = restarted->requests_named("placeOrder");
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_GT(placed[0]["fields"]["orderId"].get<int>(), std::max(ids[0], ids[1]));
}

// TWS: the gateway connection cut just before placeOrder reaches it, or
// right after it did. The order is never sent twice, the program does not
// claim an answer the gateway did not give, and it looks the order up by
// its reference on a fresh connection: working there, or ruled out when
// neither the open orders nor the day's executions hold it.
TEST(IbkrFaults, AConnectionCutAroundPlaceOrder) {
  constexpr const char* scenario = R"({
    "managed_accounts": ["DU1234567"],
    "contract_details": [{"symbol": "AAPL", "conId": 265598, "longName": "APPLE INC", "minTick": 0.01}],
    "order_outcome": {"result": "working"}
  })";
  for (const Fault fault : {Fault::CutBeforeForwarding, Fault::CutAfterForwarding}) {
    SCOPED_TRACE(fault == Fault::CutBeforeForwarding ? "before" : "after");
    auto sim = testsupport::TwsSim::start(scenario);
    ASSERT_TRUE(sim);
    FaultProxy proxy(sim->port(), {{"3", "", false, fault}}, FaultProxy::Protocol::Tws);
    TempDir dir;
    const auto config = dir.write(
        "config.toml", ibkr_config_text(proxy.port()) + "[account]\nid = \"DU1234567\"\n");
    ProcessOptions options;
    options.timeout = 60s;
    auto run = run_program(cli_path(),
                           {"-c", config.string(), "buy", "AAPL", "1", "--limit", "150", "--yes"},
                           options);
    ASSERT_TRUE(run.ok()) << run.error().display();
    EXPECT_EQ(proxy.acted(), std::vector<int>{1});
    const std::size_t at_gateway = fault == Fault::CutBeforeForwarding ? 0u : 1u;
    if (at_gateway == 1) sim->wait_for_requests("placeOrder", 1);
    EXPECT_EQ(sim->requests_named("placeOrder").size(), at_gateway);
    EXPECT_TRUE(contains(run->err, "The connection was lost before confirmation (after ")) << *run;
    EXPECT_FALSE(contains(run->err, "The broker answered")) << *run;
    if (at_gateway == 0) {
      // Neither open nor among the day's executions, and the position as it
      // was: ruled out, so it may be sent again.
      EXPECT_EQ(run->exit_status, 1) << *run;
      EXPECT_TRUE(run->out.starts_with("Order vx-")) << *run;
      EXPECT_TRUE(run->out.ends_with(" was not found on the account: it was not placed\n")) << *run;
      EXPECT_EQ(sim->requests_named("reqExecutions").size(), 1u);
    } else {
      EXPECT_EQ(run->exit_status, 0) << *run;
      EXPECT_TRUE(run->out.starts_with("Order vx-")) << *run;
      EXPECT_TRUE(contains(run->out, " is WORKING as order ")) << *run;
      EXPECT_TRUE(run->out.ends_with(" (the connection was lost)\n")) << *run;
      const auto placed = sim->requests_named("placeOrder");
      ASSERT_EQ(placed.size(), 1u);
      EXPECT_TRUE(placed[0]["fields"]["orderRef"].get<std::string>().starts_with("vx-"))
          << placed[0].dump();
    }
  }
}

// Filled while the connection was down: no longer open, so only its
// execution, which carries the order's reference, shows it.
TEST(IbkrFaults, AnOrderFilledWhileTheConnectionWasDownIsFoundByItsExecution) {
  constexpr const char* scenario = R"({
    "managed_accounts": ["DU1234567"],
    "contract_details": [{"symbol": "AAPL", "conId": 265598, "longName": "APPLE INC", "minTick": 0.01}],
    "market_data": {"quotes": [{"symbol": "AAPL", "conId": 265598, "bid": 149.9, "ask": 150.1, "last": 150}]},
    "order_outcome": {"result": "filled", "fill_price": 150}
  })";
  auto sim = testsupport::TwsSim::start(scenario);
  ASSERT_TRUE(sim);
  FaultProxy proxy(sim->port(), {{"3", "", false, Fault::CutAfterForwarding}},
                   FaultProxy::Protocol::Tws);
  TempDir dir;
  const auto config =
      dir.write("config.toml", ibkr_config_text(proxy.port()) + "[account]\nid = \"DU1234567\"\n");
  ProcessOptions options;
  options.timeout = 60s;
  auto run = run_program(cli_path(),
                         {"-c", config.string(), "buy", "AAPL", "2", "--limit", "150.5", "--yes"},
                         options);
  ASSERT_TRUE(run.ok()) << run.error().display();
  EXPECT_EQ(run->exit_status, 0) << *run;
  EXPECT_TRUE(contains(run->out, " is FILLED as order ")) << *run;
  EXPECT_TRUE(run->out.ends_with(" (the connection was lost)\n")) << *run;
  EXPECT_EQ(sim->requests_named("placeOrder").size(), 1u);
  EXPECT_EQ(sim->requests_named("reqExecutions").size(), 1u);
}

// A run that ended after sending, before it wrote the outcome: reconcile
// finds each request on the gateway by what the journal kept, and sends
// nothing.
TEST(IbkrReconcile, EachOpenRequestIsLookedUpAndWrittenDown) {
  constexpr const char* scenario = R"({
    "managed_accounts": ["DU1234567"],
    "positions": [{"account": "DU1234567", "conId": 8894, "symbol": "KO", "position": 10, "avgCost": "58"}],
    "open_orders": [{"orderId": 41, "account": "DU1234567", "symbol": "KO", "action": "BUY", "orderType": "LMT",
                     "totalQuantity": 10, "lmtPrice": 58.25, "status": "Submitted", "orderRef": "vx-00000000004a"}]
  })";
  auto sim = testsupport::TwsSim::start(scenario);
  ASSERT_TRUE(sim);
  TempDir dir;
  const auto config =
      dir.write("config.toml", ibkr_config_text(sim->port()) + "[account]\nid = \"DU1234567\"\n");
  const std::string sent_at = epoch_ms_to_iso(epoch_ms_now() - 60'000);
  const auto sent = [&](const char* kind, const char* ref, const char* extra) {
    return fmt::format(
        R"({{"event":"sent","time":"{}","broker":"ibkr","account":"DU1234567","kind":"{}","ref":"{}",)"
        R"("preview":"{} KO","symbol":"KO"{}}})"
        "\n",
        sent_at, kind, ref, kind, extra);
  };
  dir.write("state/vexmoor/journal.jsonl",
            sent("order", "vx-00000000004a", R"(,"positionBefore":10,"quantity":10)") +
                sent("order", "vx-00000000004b", R"(,"positionBefore":10,"quantity":5)") +
                sent("modify", "vx-00000000004c", R"(,"orderId":"41")"));
  ProcessOptions options;
  options.timeout = 60s;
  options.env = {{"XDG_STATE_HOME", (dir / "state").string()}};
  auto run = run_program(cli_path(), {"-c", config.string(), "reconcile", "--json"}, options);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->exit_status, 0) << *run;
  const Json found = Json::parse(run->out);
  ASSERT_EQ(found.size(), 3u) << run->out;
  EXPECT_EQ(found[0]["outcome"], "working") << found[0];
  EXPECT_EQ(found[0]["orderId"], "41") << found[0];
  EXPECT_EQ(found[1]["outcome"], "not_placed") << found[1];
  EXPECT_EQ(found[2]["outcome"], "working") << found[2];
  EXPECT_TRUE(sim->requests_named("placeOrder").empty());
  EXPECT_TRUE(sim->requests_named("cancelOrder").empty());
  EXPECT_EQ(sim->requests_named("reqExecutions").size(), 1u);
  // Written down: nothing is left to reconcile.
  auto again = run_program(cli_path(), {"-c", config.string(), "reconcile"}, options);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->out, "Nothing to reconcile: every request in the journal has its outcome.\n");
}

}  // namespace
}  // namespace vexmoor::testsupport
