// The built vexmoor-cli's `fills` and `pnl` against both simulators: after
// a buy and a partial sell, what it prints (the CSV read back by Python's
// csv module), what the broker was asked (the simulators' request logs),
// and P&L figures matching the simulators'.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vexmoor/testsupport/config_text.hpp"
#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"
#include "vexmoor/testsupport/tws_sim.hpp"

namespace vexmoor::testsupport {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The rows of a CSV text as Python's csv module reads them, each a JSON
// object keyed by the header row.
Json python_csv_rows(const TempDir& dir, const std::string& csv) {
  // The file is opened with newline='' so that the csv module itself deals with the line ends,
  // also inside quoted fields. DictReader gives each value back as a string, which is why the
  // tests compare with "10" or "401", and with "" where a field is empty.
  const auto path = dir.write("fills.csv", csv);
  const auto run =
      run_program("python3", {"-c",
                              "import csv, json, sys\n"
                              "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                              "    print(json.dumps(list(csv.DictReader(f))))\n",
                              path.string()});
  EXPECT_TRUE(run.ok()) << run.error().display();
  // An empty array makes the caller's check of the row count fail, where parsing the output of a
  // failed script would throw.
  if (!run.ok() || run->exit_status != 0) return Json::array();
  return Json::parse(run->out);
}

// Runs the program to its end as a process of its own; an order placed by one call reaches a later
// one through the simulator, which outlives them. If the program cannot be run, the test is marked
// failed and a default result lets the caller go on to its own checks.
RunResult run_cli(const std::string& config, std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", config});
  ProcessOptions options;
  options.timeout = 90s;
  auto result = run_program(cli_path(), args, options);
  EXPECT_TRUE(result.ok()) << result.error().display();
  return result.ok() ? *result : RunResult{};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --- IBKR ------------------------------------------------------------------

// AAPL held at 180 and quoted; an execution of this morning reported twice
// and one corrected; every order filled (at the ask, 190.1).
constexpr const char* kTwsScenario = R"({
  "managed_accounts": ["DU1234567"],
  "contract_details": [{"symbol": "AAPL", "conId": 265598, "longName": "APPLE INC", "minTick": 0.01}],
  "positions": [{"account": "DU1234567", "conId": 265598, "symbol": "AAPL", "position": 10, "avgCost": "180"}],
  "market_data": {"quotes": [{"symbol": "AAPL", "conId": 265598, "bid": 189.9, "ask": 190.1, "last": 190}]},
  "executions": [
    {"execId": "0000e0d5.00000001.01.01", "orderId": 1, "conId": 265598, "symbol": "AAPL", "side": "BOT",
     "shares": 10, "price": 180, "commission": 1, "age_ms": 60000},
    {"execId": "0000e0d5.00000001.01.01", "orderId": 1, "conId": 265598, "symbol": "AAPL", "side": "BOT",
     "shares": 10, "price": 180, "commission": 1, "age_ms": 60000},
    {"execId": "0000e0d5.00000002.01.01", "orderId": 2, "conId": 272093, "symbol": "MSFT", "side": "BOT",
     "shares": 5, "price": 400, "age_ms": 30000},
    {"execId": "0000e0d5.00000002.01.02", "orderId": 2, "conId": 272093, "symbol": "MSFT", "side": "BOT",
     "shares": 5, "price": 401, "commission": "1.25", "age_ms": 30000}
  ],
  "pnl": {"accounts": {"DU1234567": [{"daily": 25.5, "unrealized": 100, "realized": -3}]}},
  "order_outcome": {"result": "filled"}
})";

// Each test gets a simulator and a configuration of its own, so its request log starts empty;
// within a test the log adds up over all runs of the program.
class IbkrToday : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulator starts first because the configuration needs its port. A failed ASSERT here
    // ends SetUp, and GoogleTest then leaves out the test body, so the tests use sim without
    // checking it again.
    sim = testsupport::TwsSim::start(kTwsScenario);
    ASSERT_TRUE(sim);
    config =
        dir.write("config.toml", ibkr_config_text(sim->port()) + "[account]\nid = \"DU1234567\"\n")
            .string();
  }

  TempDir dir;
  std::string config;
  std::unique_ptr<testsupport::TwsSim> sim;
};

TEST_F(IbkrToday, FillsAfterABuyAndAPartialSell) {
  // The buy adds 10 at 190.1 to the 10 held at 180, so the average cost becomes (1800 + 1901) / 20
  // = 185.05. The sell's realised figure below is measured from that, so the two orders must run
  // in this sequence.
  ASSERT_EQ(run_cli(config, {"buy", "AAPL", "10", "--yes"}).exit_status, 0);
  ASSERT_EQ(run_cli(config, {"sell", "AAPL", "4", "--yes"}).exit_status, 0);

  const RunResult csv = run_cli(config, {"fills", "--csv"});
  ASSERT_EQ(csv.exit_status, 0) << csv;
  EXPECT_TRUE(
      contains(csv.err, "Source: IBKR executions (reqExecutions) with their commission reports\n"))
      << csv;
  const Json rows = python_csv_rows(dir, csv.out);
  // This morning's two (the repeat once, the correction in place), then ours.
  ASSERT_EQ(rows.size(), 4u) << csv.out;
  EXPECT_EQ(rows[0]["execution_id"], "0000e0d5.00000001.01.01");
  // The corrected execution differs from the first report only in the last part of its id, 02 for
  // 01. It replaces that report, so the price is 401 and not 400, and no second MSFT row appears.
  EXPECT_EQ(rows[1]["execution_id"], "0000e0d5.00000002.01.02");
  EXPECT_EQ(rows[1]["price"], "401");
  EXPECT_EQ(rows[1]["commission"], "1.25");
  const Json& bought = rows[2];
  const Json& sold = rows[3];
  EXPECT_EQ(bought["symbol"], "AAPL");
  EXPECT_EQ(bought["side"], "BUY");
  EXPECT_EQ(bought["quantity"], "10");
  EXPECT_EQ(bought["price"], "190.1");
  EXPECT_EQ(bought["commission"], "1");  // at least a dollar
  EXPECT_EQ(bought["commission_currency"], "USD");
  EXPECT_EQ(bought["realized_pnl"], "");  // it only added
  EXPECT_EQ(bought["account"], "DU1234567");
  EXPECT_EQ(sold["side"], "SELL");
  EXPECT_EQ(sold["quantity"], "4");
  // A sell fills at the quote's bid, where the buy took the ask.
  EXPECT_EQ(sold["price"], "189.9");
  // (189.9 - 185.05) * 4, less the commission.
  EXPECT_EQ(sold["realized_pnl"], "18.4");
  EXPECT_TRUE(sold["time"].get<std::string>().ends_with("Z")) << sold;
  // The scenario does not fix the ids of these orders, so the checks ask no more than that there
  // is one and that the two differ.
  EXPECT_NE(bought["order_id"], "");
  EXPECT_NE(sold["order_id"], bought["order_id"]);

  // What the gateway was asked: the account, from today's local midnight.
  const auto asked = sim->requests_named("reqExecutions");
  // The log covers the buy, the sell and the fills run, so a single entry also shows that placing
  // an order asks for no executions.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["fields"]["filter.acctCode"], "DU1234567");
  // The yyyymmdd hh:mm:ss form is 8 + 1 + 8 = 17 characters long. The date changes with the day
  // the test runs, so the length is checked instead of the text.
  EXPECT_EQ(asked[0]["fields"]["filter.time"].get<std::string>().size(), 17u);

  // The symbol is given in lower case and must reach the gateway as AAPL. Of the four fills the
  // MSFT one drops out, which leaves this morning's AAPL fill, the buy and the sell. In JSON the
  // quantity is a number, not a string as in the CSV.
  const RunResult json = run_cli(config, {"fills", "--symbol", "aapl", "--json"});
  ASSERT_EQ(json.exit_status, 0) << json;
  const Json document = Json::parse(json.out);
  ASSERT_EQ(document["fills"].size(), 3u) << json.out;
  EXPECT_EQ(document["fills"][2]["quantity"], 4.0);
  EXPECT_EQ(document["source"], "IBKR executions (reqExecutions) with their commission reports");
  // The log now holds the requests of both fills runs, so the last one is this run's.
  EXPECT_EQ(sim->requests_named("reqExecutions").back()["fields"]["filter.symbol"], "AAPL");

  const RunResult table = run_cli(config, {"fills"});
  ASSERT_EQ(table.exit_status, 0) << table;
  EXPECT_TRUE(table.out.starts_with(
      "Time                Symbol     Side        Qty        Price     Commission "
      "Realised P&L Order      Execution\n"))
      << table.out;
  // The commissions add up to 1 + 1.25 + 1 + 1 = 4.25, with the repeated execution counted once.
  EXPECT_TRUE(table.out.ends_with("4 fills; commission 4.25 USD\n")) << table.out;
}

TEST_F(IbkrToday, PnlMatchesTheGateway) {
  const RunResult pnl = run_cli(config, {"pnl", "--json"});
  ASSERT_EQ(pnl.exit_status, 0) << pnl;
  const Json report = Json::parse(pnl.out);
  EXPECT_EQ(report["account"], "DU1234567");
  // The account's figures are the scenario's own pnl entry, not a sum over the positions: the
  // day's figure is 25.5 here, while the one position below reports 100.
  EXPECT_EQ(report["dailyPnl"], 25.5);
  EXPECT_EQ(report["unrealizedPnl"], 100.0);
  EXPECT_EQ(report["realizedPnl"], -3.0);
  ASSERT_EQ(report["positions"].size(), 1u);
  // The gateway marks AAPL at its last price: (190 - 180) * 10.
  EXPECT_EQ(report["positions"][0], (Json{{"symbol", "AAPL"},
                                          {"positionCode", "265598"},
                                          {"quantity", 10.0},
                                          {"dailyPnl", 100.0},
                                          {"unrealizedPnl", 100.0},
                                          {"realizedPnl", 0.0},
                                          {"value", 1900.0}}));
  const auto singles = sim->requests_named("reqPnLSingle");
  // One position held means one request. The count is taken before the second run of pnl, whose
  // requests would land in the same log.
  ASSERT_EQ(singles.size(), 1u);
  EXPECT_EQ(singles[0]["fields"]["conId"], 265598);
  // The P&L subscription opened at connect is the one read.
  EXPECT_EQ(sim->requests_named("reqPnL").size(), 1u);

  const RunResult text = run_cli(config, {"pnl"});
  // The whole of standard output is compared, so a stray line there fails the test. Money is
  // printed with two decimals, the quantity without.
  EXPECT_EQ(text.out,
            "=== P&L of account DU1234567 ===\n"
            "Daily:             25.50\n"
            "Unrealised:       100.00\n"
            "Realised:          -3.00\n"
            "\n"
            "Symbol              Qty        Daily   Unrealised     Realised        Value\n"
            "AAPL                 10       100.00       100.00         0.00      1900.00\n")
      << text;
}

TEST_F(IbkrToday, BadInputEndsBeforeConnecting) {
  const RunResult both = run_cli(config, {"fills", "--json", "--csv"});
  // Both mistakes end with status 2 and a message on standard error, and here standard output
  // stays empty, so a script reading it gets no half-made document.
  EXPECT_EQ(both.exit_status, 2);
  EXPECT_EQ(both.out, "");
  EXPECT_EQ(both.err, "--json and --csv exclude each other: give one of them\n");
  const RunResult future = run_cli(config, {"fills", "--since", "9999-01-01"});
  EXPECT_EQ(future.exit_status, 2);
  // The message goes on with today's date, so only its fixed beginning is compared.
  EXPECT_TRUE(future.err.starts_with("--since 9999-01-01 lies in the future: give today ("))
      << future;
  EXPECT_TRUE(sim->requests_named("reqExecutions").empty());
  // A TWS API client sends startApi when it opens its session, so an empty list shows that neither
  // run got that far.
  EXPECT_TRUE(sim->requests_named("startApi").empty());
}

// --- DXtrade ---------------------------------------------------------------

Json dxtrade_scenario() {
  Json timeline = Json::array();
  // A chatty stream keeps each connect short (its first window ends only
  // when a read returns).
  for (int i = 0; i < 160; ++i) {
    timeline.push_back(
        {{"delay_ms", 250}, {"message", {{"type", "E2E_TICK"}, {"body", Json::object()}}}});
  }
  // The pnl test reads these back as unrealised (openPl, 1284.5), realised (dayClosedPl, 212.4)
  // and daily (dayNetPl, 486.9); as they all differ, a mix-up shows. The metrics of the position
  // find it by the code POS-EUR. In nlohmann's initializer lists a list of pairs that each begin
  // with a string becomes an object, so the extra braces around the position keep it an array of
  // one.
  const Json account = {
      {"id", 1001},
      {"paperMoney", true},
      {"metrics",
       {{"equity", 101284.5}, {"openPl", 1284.5}, {"dayClosedPl", 212.4}, {"dayNetPl", 486.9}}},
      {"positions",
       {{{"uid", "1001-EURUSD-1"},
         {"accountId", "1001"},
         {"positionKey", {{"instrumentId", 3438}, {"positionCode", "POS-EUR"}}},
         {"quantity", 100000},
         {"costBasis", 1.0812}}}},
      {"position_metrics", {{{"positionCode", "POS-EUR"}, {"fpl", 330.0}}}}};
  return {{"accounts", {account}},
          {"instruments",
           {{{"id", 3438}, {"symbol", "EUR/USD"}, {"precision", 5}, {"quantityIncrement", 1000}}}},
          {"quotes", {{{"symbol", "EUR/USD"}, {"bid", 1.1}, {"ask", 1.1002}}}},
          {"quote_interval_ms", 0},
          {"order_outcome", {{"result", "filled"}, {"fill_price", 1.0845}}},
          {"stream", {{"timeline", timeline}}}};
}

class DxTradeToday : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto path = dir.write("scenario.json", dxtrade_scenario().dump());
    // Port 0 lets the system choose a free port, which sim->port() then gives for the
    // configuration.
    auto started = ServerProcess::start(
        build_path("sim/dxtrade/dxtrade-sim"),
        {"--scenario", path.string(), "--port", "0", "--log", (dir / "requests.jsonl").string()});
    ASSERT_TRUE(started.ok()) << started.error().display();
    sim.emplace(std::move(*started));
    config = dir.write("config.toml",
                       fmt::format("[broker]\nbase_url = \"http://127.0.0.1:{}\"\nusername = "
                                   "\"demo\"\npassword = \"demo\"\n",
                                   sim->port()))
                 .string();
  }

  // The history requests in the platform's request log, by their targets.
  std::size_t history_requests() const {
    // A log that cannot be read counts as no requests. The search runs over the raw text, so it
    // depends on the log writing its JSON without a blank after the colon.
    const std::string log = read_file(dir / "requests.jsonl").value_or("");
    const std::string target = "\"target\":\"/api/orders/historyToOrders?from=";
    std::size_t count = 0;
    for (std::size_t at = log.find(target); at != std::string::npos; at = log.find(target, at + 1))
      ++count;
    return count;
  }

  // Declared before sim and so destroyed after it: the simulator's request log lies in this
  // directory.
  TempDir dir;
  std::string config;
  std::optional<ServerProcess> sim;
};

TEST_F(DxTradeToday, FillsAfterABuyAndAPartialSell) {
  // Both quantities are multiples of the instrument's increment of 1000. The orders fill at the
  // scenario's fill_price, 1.0845, and not at the quotes of 1.1 and 1.1002.
  ASSERT_EQ(run_cli(config, {"buy", "EUR/USD", "3000", "--yes"}).exit_status, 0);
  ASSERT_EQ(run_cli(config, {"sell", "EUR/USD", "1000", "--yes"}).exit_status, 0);

  const RunResult csv = run_cli(config, {"fills", "--csv"});
  ASSERT_EQ(csv.exit_status, 0) << csv;
  EXPECT_TRUE(contains(
      csv.err,
      "Source: DXtrade order history (historyToOrders) and the orders the stream reports\n"))
      << csv;
  EXPECT_TRUE(contains(csv.err, "Note: DXtrade reports filled orders, not executions")) << csv;
  const Json rows = python_csv_rows(dir, csv.out);
  ASSERT_EQ(rows.size(), 2u) << csv.out;
  EXPECT_EQ(rows[0]["symbol"], "EUR/USD");
  EXPECT_EQ(rows[0]["side"], "BUY");
  EXPECT_EQ(rows[0]["quantity"], "3000");
  EXPECT_EQ(rows[0]["price"], "1.0845");
  // What the platform does not report is left as an empty field, not written as 0.
  EXPECT_EQ(rows[0]["commission"], "");
  EXPECT_EQ(rows[0]["execution_id"], "");
  EXPECT_EQ(rows[1]["side"], "SELL");
  EXPECT_EQ(rows[1]["quantity"], "1000");
  EXPECT_NE(rows[0]["order_id"], rows[1]["order_id"]);
  EXPECT_EQ(rows[0]["account"], "1001");
  // The history was asked for once.
  EXPECT_EQ(history_requests(), 1u);

  // No fill matches this symbol, which is still a success. The list must be there and empty: a
  // missing key would read as null, which is not equal to an empty array.
  const RunResult json = run_cli(config, {"fills", "--json", "--symbol", "GBP/USD"});
  ASSERT_EQ(json.exit_status, 0) << json;
  EXPECT_EQ(Json::parse(json.out)["fills"], Json::array());
}

TEST_F(DxTradeToday, PnlMatchesThePlatform) {
  const RunResult pnl = run_cli(config, {"pnl", "--json"});
  ASSERT_EQ(pnl.exit_status, 0) << pnl;
  const Json report = Json::parse(pnl.out);
  EXPECT_EQ(report["account"], "1001");
  EXPECT_EQ(report["dailyPnl"], 486.9);
  EXPECT_EQ(report["unrealizedPnl"], 1284.5);
  EXPECT_EQ(report["realizedPnl"], 212.4);
  // The whole object is compared, so this position must come without the dailyPnl, realizedPnl and
  // value that the IBKR report has. The 330 is the platform's own fpl; working it out from the bid
  // would give (1.1 - 1.0812) * 100000 = 1880.
  EXPECT_EQ(report["positions"], (Json::array({{{"symbol", "EUR/USD"},
                                                {"positionCode", "POS-EUR"},
                                                {"quantity", 100000.0},
                                                {"unrealizedPnl", 330.0}}})));
  EXPECT_EQ(report["source"],
            "DXtrade account metrics (ACCOUNT_METRICS) and position metrics (POSITION_METRICS) of "
            "the stream");
}

}  // namespace
}  // namespace vexmoor::testsupport
