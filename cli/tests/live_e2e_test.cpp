// The built vexmoor-cli's `quote` and `watch` against both simulators: the
// quotes and what was asked for them, a watch that survives a dropped
// connection with a fresh state, and refusals that end it. The simulators'
// request logs show what the program sent.
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vexmoor/testsupport/config_text.hpp"
#include "vexmoor/testsupport/fault_proxy.hpp"
#include "vexmoor/testsupport/live_process.hpp"
#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor::testsupport {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Generous: a DXtrade connect alone takes seconds, more on a loaded machine.
constexpr auto kPatience = 120s;

// The tests read these values back: account 1001 and position code POS-1 in the watch output,
// EUR/USD in the quote and watch checks. A bid of 1.0851 is what lets the table check look for a
// price that starts with 1.0. Changing a name or price here means changing those expectations too.
Json dxtrade_scenario() {
  return Json::parse(R"({
    "accounts": [{"id": 1001, "accountCode": "E2E-1001", "paperMoney": true, "currency": "USD",
      "positions": [{"accountId": "1001", "positionKey": {"instrumentId": 3438, "positionCode": "POS-1"},
                     "quantity": 1000, "symbol": "EUR/USD"}]}],
    "instruments": [{"id": 3438, "symbol": "EUR/USD", "precision": 5},
                    {"id": 3439, "symbol": "GBP/USD", "precision": 5}],
    "quotes": [{"symbol": "EUR/USD", "bid": 1.0851, "ask": 1.0853},
               {"symbol": "GBP/USD", "bid": 1.2651, "ask": 1.2653}],
    "quote_interval_ms": 300,
    "steady_quotes": {"interval_ms": 250, "symbols": ["GBP/USD"]},
    "drop_ms": 1500
  })");
}

// The two accounts play different parts: DU1234567 is the paper account that can be watched,
// U7654321 the live one that the guard turns away. MSFT differs from AAPL by "subscribed": false,
// which is what the delayed data test rests on. The order of the accounts shows up in the expected
// "available (2)" line.
Json tws_scenario() {
  return Json::parse(R"({
    "managed_accounts": ["DU1234567", "U7654321"],
    "positions": [{"account": "DU1234567", "conId": 265598, "symbol": "AAPL", "position": 100, "avgCost": "178.42"}],
    "market_data": {"quotes": [{"symbol": "AAPL", "conId": 265598, "bid": 189.5, "ask": 189.52, "last": 189.51},
                               {"symbol": "MSFT", "conId": 272093, "bid": 410.1, "ask": 410.2, "subscribed": false}]},
    "steady_quotes": {"interval_ms": 300},
    "drop_ms": 1500
  })");
}

// Turns a request log, one JSON value per line, into a list. A file that can't be read gives an
// empty list, so a later count check fails with a plain number. A line that isn't valid JSON
// throws from the parse and fails the test.
std::vector<Json> read_log(const std::filesystem::path& path) {
  std::vector<Json> entries;
  const auto text = read_file(path);
  if (!text) return entries;
  std::size_t start = 0;
  while (start < text->size()) {
    const std::size_t end = text->find('\n', start);
    // On a last line without a newline `end` is npos. The length is then far larger than what is
    // left, and substr cuts it down to the rest of the text.
    const std::string line = text->substr(start, end - start);
    if (!line.empty()) entries.push_back(Json::parse(line));
    // Needed before the next step: npos + 1 wraps round to 0, and the loop would start over from
    // the top of the text without end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return entries;
}

// The entries of a DXtrade request log for `method` on a target beginning with `path`.
std::vector<Json> http_requests(const std::vector<Json>& log, const std::string& method,
                                const std::string& path) {
  std::vector<Json> found;
  for (const Json& entry : log) {
    // value() with a default lets entries without these keys pass through as a mismatch, where a
    // plain lookup on a const entry would not be allowed to miss.
    if (entry.value("kind", "") != "http" || entry.value("method", "") != method) continue;
    // rfind with position 0 can match only at the very start, so this is a prefix test: a target
    // with a query string after `path` still counts.
    if (entry.value("target", "").rfind(path, 0) == 0) found.push_back(entry);
  }
  return found;
}

// The entries of a TWS request log named `name`.
std::vector<Json> tws_requests(const std::vector<Json>& log, const std::string& name) {
  // The log order is kept, so front() and back() of the result are the earliest and the latest
  // request of that name.
  std::vector<Json> found;
  for (const Json& entry : log) {
    if (entry.value("name", "") == name) found.push_back(entry);
  }
  return found;
}

// Moves on by one character after a match, not by the length of `part`, so overlapping matches
// count separately: "--" is found twice in "---".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Where `part` first appears after `from`, or npos.
std::size_t after(const std::string& text, const std::string& part, std::size_t from) {
  // Passing npos on lets calls be chained: once one link is missing, the later ones are missing
  // too. The search includes `from` itself, so asking twice in a row for the same text gives the
  // same place; put another event in between.
  return from == std::string::npos ? std::string::npos : text.find(part, from);
}

// A test calls start_dxtrade or start_tws first, which starts the simulator and writes the config
// file that run() and watch() hand to the program. The request log belongs to the simulator, so it
// adds up over several program runs within one test; read it before the next run when an exact
// count matters.
class LiveCommands : public ::testing::Test {
 protected:
  void start_dxtrade(const Json& scenario) {
    const auto path = dir_.write("dxtrade.json", scenario.dump());
    // Port 0 leaves the choice of a free port to the system. The real number is known only once
    // the simulator is up, which is why the config file is written after the start and not beside
    // the scenario.
    auto sim =
        ServerProcess::start(build_path("sim/dxtrade/dxtrade-sim"),
                             {"--scenario", path.string(), "--port", "0", "--log", log_.string()});
    ASSERT_TRUE(sim.ok()) << sim.error().display();
    sim_.emplace(std::move(*sim));
    config_ = dir_.write("config.toml", fmt::format("[broker]\nbase_url = \"http://127.0.0.1:{}\"\n"
                                                    "username = \"demo\"\npassword = \"{}\"\n",
                                                    sim_->port(), password_))
                  .string();
  }

  void start_tws(const Json& scenario, const std::string& account) {
    const auto path = dir_.write("tws.json", scenario.dump());
    auto sim =
        ServerProcess::start(build_path("sim/tws-sim"),
                             {"--scenario", path.string(), "--port", "0", "--log", log_.string()});
    ASSERT_TRUE(sim.ok()) << sim.error().display();
    sim_.emplace(std::move(*sim));
    // The [account] table has to come last: in TOML, keys after a table header belong to that
    // table, so broker settings appended behind it would land in the wrong place.
    config_ = dir_.write("config.toml", ibkr_config_text(sim_->port()) +
                                            fmt::format("[account]\nid = \"{}\"\n", account))
                  .string();
  }

  // Runs the program to its end with the fixture's config in front of `args`. When the run itself
  // fails, the test is marked failed and an empty RunResult comes back, so the caller's checks
  // still have something to look at.
  RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", config_});
    ProcessOptions options;
    options.timeout = kPatience;
    auto result = run_program(cli_path(), args, options);
    EXPECT_TRUE(result.ok()) << result.error().display();
    return result.ok() ? *result : RunResult{};
  }

  // Returns as soon as the process is started, before it has connected or printed. The pointer can
  // be null after a failed start, so callers assert on it before using it.
  std::unique_ptr<LiveProcess> watch(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"-c", config_, "watch"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto process = LiveProcess::start(cli_path(), args);
    EXPECT_TRUE(process) << "cannot start " << cli_path();
    return process;
  }

  // Drops every connection of the simulator, which then refuses new ones
  // for its drop_ms: a broker restarting.
  void drop_connections() { ::kill(sim_->pid(), SIGUSR1); }

  // The order of these members matters. `log_` is built from `dir_`, and destruction runs
  // backwards, so the simulator handle goes before the directory that holds its log and scenario.
  TempDir dir_;
  std::filesystem::path log_ = dir_ / "requests.jsonl";
  std::optional<ServerProcess> sim_;
  std::string config_;
  // Read when start_dxtrade writes the config; a test that wants another password sets it before
  // that call.
  std::string password_ = "demo";
};

TEST_F(LiveCommands, QuoteOnDxTrade) {
  start_dxtrade(dxtrade_scenario());
  const RunResult found = run({"quote", "EUR/USD", "GBP/USD", "--json"});
  ASSERT_EQ(found.exit_status, 0) << found;
  const Json quotes = Json::parse(found.out);
  ASSERT_EQ(quotes.size(), 2u) << found.out;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(quotes[i]["symbol"], i == 0 ? "EUR/USD" : "GBP/USD");
    EXPECT_TRUE(quotes[i]["bid"].is_number() && quotes[i]["ask"].is_number()) << quotes[i];
  }
  // Read before the second quote run below, which talks to the same simulator and would add its
  // own subscription. One PUT means that both symbols were asked for together.
  const auto subscribed = http_requests(read_log(log_), "PUT", "/api/marketdata");
  ASSERT_EQ(subscribed.size(), 1u);
  // The log keeps the body as a string, so it is parsed a second time. Comparing parsed JSON
  // ignores spacing and key order, but the symbols must still be in the order of the command line.
  EXPECT_EQ(Json::parse(subscribed[0]["body"].get<std::string>()),
            Json::parse(R"({"symbolsToAdd":["EUR/USD","GBP/USD"],"symbolsToRemove":[]})"));

  // A symbol that never gets a quote: its row is empty, it is named, exit 1.
  const RunResult missing = run({"quote", "EUR/USD", "NOPE", "--wait", "2"});
  EXPECT_EQ(missing.exit_status, 1) << missing;
  EXPECT_NE(missing.err.find("Waiting up to 2 s for quotes of EUR/USD, NOPE...\n"),
            std::string::npos)
      << missing;
  EXPECT_TRUE(missing.err.ends_with("No quote for NOPE\n")) << missing;
  // The leading newline ties the match to the start of a table row, and the space after the name
  // keeps longer symbols out.
  const std::size_t row = missing.out.find("\nNOPE ");
  ASSERT_NE(row, std::string::npos) << missing;
  // Cuts out the row without its newlines. With `row` at 40 and the next newline at 90, it takes
  // 90 - 40 - 1 = 49 characters from 41, that is 41 to 89.
  const std::string nope = missing.out.substr(row + 1, missing.out.find('\n', row + 1) - row - 1);
  EXPECT_EQ(nope.find_first_of("0123456789"), std::string::npos) << nope;
  // One dash for bid, ask, last and time; the symbol itself has none that could upset the count.
  EXPECT_EQ(count_of(nope, "-"), 4u) << nope;
  // The symbol that did get a quote is still printed, although the run ends with 1. Only the start
  // of the bid is compared, which leaves its later digits open.
  EXPECT_NE(missing.out.find("\nEUR/USD  1.0"), std::string::npos) << missing;
}

TEST_F(LiveCommands, QuoteOnIbkrFallsBackToDelayedData) {
  start_tws(tws_scenario(), "DU1234567");
  const RunResult found = run({"quote", "AAPL", "MSFT", "--json"});
  ASSERT_EQ(found.exit_status, 0) << found;
  const Json quotes = Json::parse(found.out);
  ASSERT_EQ(quotes.size(), 2u) << found.out;
  EXPECT_EQ(quotes[0]["symbol"], "AAPL");
  EXPECT_EQ(quotes[1]["symbol"], "MSFT");
  for (const Json& quote : quotes)
    EXPECT_TRUE(quote["bid"].is_number() && quote["ask"].is_number()) << quote;
  // The notice must appear once for the run, not once per symbol; it belongs to stderr, so stdout
  // remains parseable JSON.
  EXPECT_EQ(count_of(found.err, "quotes are delayed"), 1u) << found.err;

  const auto log = read_log(log_);
  std::vector<std::string> symbols;
  for (const Json& request : tws_requests(log, "reqMktData")) {
    symbols.push_back(request["fields"]["contract.symbol"].get<std::string>());
  }
  EXPECT_NE(std::find(symbols.begin(), symbols.end(), "AAPL"), symbols.end());
  // At least one, not exactly one: asking for MSFT again after the switch to delayed data is
  // allowed.
  EXPECT_GE(std::count(symbols.begin(), symbols.end(), "MSFT"), 1);
  bool asked_delayed = false;
  for (const Json& request : tws_requests(log, "reqMarketDataType")) {
    // In the TWS API, market data type 3 stands for delayed data. The program may send other types
    // as well, so one request with 3 is enough.
    asked_delayed = asked_delayed || request["fields"]["marketDataType"] == 3;
  }
  EXPECT_TRUE(asked_delayed) << "no reqMarketDataType 3 in the log";
}

// The JSON lines of a watch through a drop: the initial state, updates,
// Disconnected, Reconnected, the fresh state, updates again; Ctrl-C ends it
// with 0.
void expect_survived_drop(LiveProcess& watch, const std::string& account,
                          const std::string& quoted) {
  const std::string accounts = "{\"event\":\"Accounts\"";
  const std::string quote = "{\"event\":\"Quote\",\"symbol\":\"" + quoted + "\"";
  const std::string out = watch.out();
  const std::size_t first = out.find(accounts);
  // Position 0, not merely present: nothing may be printed on stdout ahead of the first Accounts
  // event.
  ASSERT_EQ(first, 0u) << out;
  EXPECT_NE(out.find("\"current\":{\"id\":\"" + account + "\""), std::string::npos) << out;
  // Each search begins where the one before it matched, so this checks the order of the events and
  // not just their presence. `positions` has no check of its own: if it is missing,
  // `updated_again` is npos and fails.
  const std::size_t updated = after(out, quote, first);
  const std::size_t dropped = after(out, "{\"event\":\"Disconnected\",\"reason\":", updated);
  const std::size_t back = after(out, "{\"event\":\"Reconnected\"}\n", dropped);
  const std::size_t fresh = after(out, accounts, back);
  const std::size_t positions = after(out, "{\"event\":\"Positions\"", fresh);
  const std::size_t updated_again = after(out, quote, positions);
  EXPECT_NE(updated, std::string::npos) << out;
  EXPECT_NE(dropped, std::string::npos) << out;
  EXPECT_NE(back, std::string::npos) << out;
  EXPECT_NE(fresh, std::string::npos) << out;
  EXPECT_NE(updated_again, std::string::npos) << out;
  // Every line is one JSON object.
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    // Has to stop the function, not just record a failure: with npos, `end + 1` would be 0 and the
    // loop would begin again. It also catches output that was cut off in the middle of a line.
    ASSERT_NE(end, std::string::npos) << "unfinished last line";
    // accept() reports bad JSON as false where parse() would throw, so the failure message can
    // show the line in question.
    EXPECT_TRUE(Json::accept(out.substr(start, end - start))) << out.substr(start, end - start);
    start = end + 1;
  }
  // Progress goes to stderr, away from the JSON lines. The newline directly after "(attempt 1)"
  // means that this line carries no reason; with one, a colon and the text would follow.
  EXPECT_NE(watch.err().find("Reconnecting in 1 s (attempt 1)\n"), std::string::npos)
      << watch.err();
}

// Waits until the output holds `part` `times` times after the last Reconnected, or anywhere when
// none yet.
bool wait_for_event(LiveProcess& watch, const std::string& part, std::size_t after_reconnects) {
  return watch.wait_for(
      [&](const std::string& out) {
        // Skips `after_reconnects` Reconnected events and looks for `part` behind the last of
        // them. With 0 the whole output counts; with 1 a quote from before the drop can't satisfy
        // the wait.
        std::size_t from = 0;
        for (std::size_t i = 0; i < after_reconnects; ++i) {
          from = out.find("{\"event\":\"Reconnected\"}", from);
          if (from == std::string::npos) return false;
          // Steps off the start of the match just found; otherwise the next round would find the
          // same event again.
          ++from;
        }
        return out.find(part, from) != std::string::npos;
      },
      kPatience);
}

TEST_F(LiveCommands, WatchOnDxTradeSurvivesADrop) {
  start_dxtrade(dxtrade_scenario());
  auto watch = this->watch({"--json", "--quotes", "EUR/USD"});
  ASSERT_TRUE(watch);
  const std::string quote = "{\"event\":\"Quote\",\"symbol\":\"EUR/USD\"";
  // The drop may come only after a first quote, because expect_survived_drop looks for a quote
  // ahead of the Disconnected event.
  ASSERT_TRUE(wait_for_event(*watch, quote, 0)) << watch->out() << watch->err();
  drop_connections();
  ASSERT_TRUE(wait_for_event(*watch, quote, 1)) << watch->out() << watch->err();
  watch->signal(SIGINT);
  // The exit is awaited before the output is judged, so that the check for an unfinished last line
  // doesn't hit a line still being written.
  EXPECT_EQ(watch->wait_exit(kPatience), 0) << watch->err();
  expect_survived_drop(*watch, "1001", "EUR/USD");
  EXPECT_NE(watch->out().find("\"positionCode\":\"POS-1\""), std::string::npos);

  // Logged in and subscribed again after the drop.
  const auto log = read_log(log_);
  // Exactly two: one for the first connection and one after the drop. Further attempts that
  // reached the login would show up here.
  EXPECT_EQ(http_requests(log, "POST", "/api/auth/login").size(), 2u);
  EXPECT_EQ(http_requests(log, "PUT", "/api/marketdata").size(), 2u);
}

TEST_F(LiveCommands, WatchOnIbkrSurvivesADrop) {
  start_tws(tws_scenario(), "DU1234567");
  auto watch = this->watch({"--json", "--quotes", "AAPL"});
  ASSERT_TRUE(watch);
  const std::string quote = "{\"event\":\"Quote\",\"symbol\":\"AAPL\"";
  ASSERT_TRUE(wait_for_event(*watch, quote, 0)) << watch->out() << watch->err();
  drop_connections();
  ASSERT_TRUE(wait_for_event(*watch, quote, 1)) << watch->out() << watch->err();
  watch->signal(SIGINT);
  EXPECT_EQ(watch->wait_exit(kPatience), 0) << watch->err();
  expect_survived_drop(*watch, "DU1234567", "AAPL");
  // The closing "}]" makes this the last entry of a list, as in a Positions event. A Quote event
  // also holds the symbol but has no list, so it can't match.
  EXPECT_NE(watch->out().find("\"symbol\":\"AAPL\"}]"), std::string::npos) << "the AAPL position";

  // A second connection with the next client id, market data asked again.
  const auto log = read_log(log_);
  std::vector<int> connections;
  // `conn` tells which connection a request came in on. Comparing the first with the last leaves
  // open how many requests were made on either one.
  for (const Json& request : tws_requests(log, "reqMktData"))
    connections.push_back(request["conn"].get<int>());
  ASSERT_GE(connections.size(), 2u);
  EXPECT_NE(connections.front(), connections.back());
}

// A watch holds the configured client id: one-off commands beside it take
// the next one, and the cancel of an order placed under another client id
// is refused with what to set.
TEST_F(LiveCommands, OneOffCommandsRunBesideAWatchOnIbkr) {
  // Three client ids meet here: 3001 places the order, the watch holds 2001, and the commands run
  // beside it have to move on to a free one. The shared scenario is extended in a local copy, so
  // the other tests don't see the KO contract or the stricter cancel rule.
  Json scenario = tws_scenario();
  scenario["contract_details"] = Json::parse(R"([{"symbol": "KO", "conId": 8894}])");
  scenario["cancel_own_orders_only"] = true;
  start_tws(scenario, "DU1234567");
  // `client_id` has to stand before the [account] header, or it would become a key of that table.
  // A second file is used so that `config_` still leads the later commands to the id of the watch.
  const auto other =
      dir_.write("other.toml", ibkr_config_text(sim_->port()) +
                                   "client_id = 3001\n[account]\nid = \"DU1234567\"\n");
  ProcessOptions options;
  options.timeout = kPatience;
  const auto buy = run_program(
      cli_path(), {"-c", other.string(), "buy", "KO", "10", "--limit", "58", "--yes"}, options);
  ASSERT_TRUE(buy.ok());
  ASSERT_EQ(buy->exit_status, 0) << *buy;
  const auto placed = tws_requests(read_log(log_), "placeOrder");
  ASSERT_EQ(placed.size(), 1u);
  // The program picks the order id, so it is taken from the log and not fixed in the test.
  const int order_id = placed[0]["fields"]["orderId"];

  auto watch = this->watch({});
  ASSERT_TRUE(watch);
  // Seeing the one KO order proves that the watch is connected and holds its client id. Without
  // this wait, `status` could get 2001 first and never meet the conflict.
  ASSERT_TRUE(watch->wait_for(
      [](const std::string& out) { return out.find("Orders DU1234567 (1)") != std::string::npos; },
      kPatience))
      << watch->out() << watch->err();

  const RunResult status = run({"status"});
  EXPECT_EQ(status.exit_status, 0) << status;
  // One joined text, so the three messages must follow each other directly: the try with 2001, the
  // switch to 2002 and the success, with nothing in between.
  EXPECT_NE(
      status.err.find("[ibkr] connecting to 127.0.0.1:" + std::to_string(sim_->port()) +
                      " with client_id=2001\n"
                      "[ibkr] client_id=2001 is in use (TWS error 326): trying client_id=2002\n"
                      "[ibkr] connected successfully"),
      std::string::npos)
      << status;

  const RunResult cancel = run({"cancel", std::to_string(order_id), "--yes"});
  EXPECT_EQ(cancel.exit_status, 1) << cancel;
  // The expected text stops at "200", which leaves the last digit of the client id open: 2002 and
  // 2003 both match.
  EXPECT_NE(cancel.err.find(fmt::format(
                "TWS error 10147: OrderId {0} that needs to be cancelled is not found. "
                "Order {0} was placed under client id 3001, and this connection is client "
                "id 200",
                order_id)),
            std::string::npos)
      << cancel;
  EXPECT_NE(
      cancel.err.find(
          "unless the gateway's \"Master API client ID\" setting names the client id that asks"),
      std::string::npos)
      << cancel;
  // The cancel did reach the simulator, once: the refusal came from there, and it was not tried
  // again under another id.
  EXPECT_EQ(tws_requests(read_log(log_), "cancelOrder").size(), 1u);

  watch->signal(SIGINT);
  EXPECT_EQ(watch->wait_exit(kPatience), 0) << watch->err();
  // The watch was there first, so the conflict must show only in the commands beside it, not in
  // its own messages.
  EXPECT_EQ(watch->err().find("is in use"), std::string::npos) << watch->err();
}

TEST_F(LiveCommands, WatchLinesAreReadableWithoutJson) {
  start_tws(tws_scenario(), "DU1234567");
  auto watch = this->watch({"--quotes", "AAPL"});
  ASSERT_TRUE(watch);
  ASSERT_TRUE(watch->wait_for(
      [](const std::string& out) { return out.find("\nQuote AAPL: ") != std::string::npos; },
      kPatience))
      << watch->out() << watch->err();
  watch->signal(SIGTERM);
  // 143 is 128 + 15, the usual shell status for an end by SIGTERM. Ctrl-C in the other tests gives
  // 0, so the two signals must not be treated alike.
  EXPECT_EQ(watch->wait_exit(kPatience), 143) << watch->err();
  // Only the start is compared, because the number of quote lines that follow depends on timing.
  EXPECT_TRUE(watch->out().starts_with(
      "Accounts: current DU1234567 Paper; available (2): DU1234567, U7654321\n"
      "Positions DU1234567 (1): AAPL 100.0\n"
      "Orders DU1234567 (0)\n"))
      << watch->out();
}

TEST_F(LiveCommands, ARefusalEndsWatchWithItsError) {
  // Must come before start_dxtrade, which writes the password into the config file.
  password_ = "wrong";
  start_dxtrade(dxtrade_scenario());
  const RunResult login = run({"watch", "--json"});
  EXPECT_EQ(login.exit_status, 1) << login;
  // The JSON lines end with the failure as one object.
  const Json failure = Json::parse(login.out, nullptr, false);
  ASSERT_TRUE(failure.is_object()) << login;
  EXPECT_EQ(failure["error"]["kind"], "Login") << login;
  EXPECT_TRUE(failure["error"]["message"].get<std::string>().starts_with("login failed: "))
      << login;
  EXPECT_NE(login.err.find("Connection failed: login failed: "), std::string::npos) << login;
  EXPECT_EQ(http_requests(read_log(log_), "POST", "/api/auth/login").size(), 1u) << "no retry";
}

// After a drop the platform turns the login away by its status: one
// attempt, then watch ends instead of sending the password every 30 s.
TEST_F(LiveCommands, ALoginRefusedByStatusEndsWatchsReconnects) {
  start_dxtrade(dxtrade_scenario());
  using Fault = FaultProxy::Fault;
  // Needs the port of the running simulator, so it comes after start_dxtrade. Both rules are set
  // to answer 401, one for the start page and one for the login.
  FaultProxy proxy(sim_->port(),
                   {{"GET", "/", true, Fault::AnswerStatus, 401, {}, 1, -1},
                    {"POST", "/api/auth/login", false, Fault::AnswerStatus, 401, {}, 1, -1}});
  // Replaces the config written by start_dxtrade, so that the program goes through the proxy and
  // no longer straight to the simulator.
  config_ =
      dir_.write("config.toml", fmt::format("[broker]\nbase_url = \"{}\"\nusername = \"demo\"\n"
                                            "password = \"demo\"\n",
                                            proxy.url()))
          .string();
  auto watch = this->watch({"--json"});
  ASSERT_TRUE(watch);
  // Positions show that the first login went through. Cutting earlier would test a failed first
  // connection instead of a refused reconnect.
  ASSERT_TRUE(watch->wait_for(
      [](const std::string& out) {
        return out.find("\"event\":\"Positions\"") != std::string::npos;
      },
      kPatience))
      << watch->out() << watch->err();
  proxy.cut_all();
  EXPECT_EQ(watch->wait_exit(kPatience), 1) << watch->err();
  EXPECT_NE(watch->err().find("HTTP 401 from " + proxy.url() + "/"), std::string::npos)
      << watch->err();
  // One count per rule, in the order they were given to the proxy: 1 for the start page, 0 for the
  // login.
  EXPECT_EQ(proxy.acted(), (std::vector<int>{1, 0}))
      << "the start page was asked once more, the login never";
  // The single login is the one from before the cut. The simulator's log and the proxy's counts
  // must agree on this.
  EXPECT_EQ(http_requests(read_log(log_), "POST", "/api/auth/login").size(), 1u);
}

TEST_F(LiveCommands, TheLiveGuardEndsWatch) {
  start_tws(tws_scenario(), "U7654321");
  const RunResult guard = run({"watch", "--json"});
  EXPECT_EQ(guard.exit_status, 1) << guard;
  // Compares all of stdout, so no event may come before the error. The final newline is an
  // ordinary string because a raw one would keep the backslash and the n as two characters.
  EXPECT_EQ(
      guard.out,
      R"({"error":{"kind":"LiveAccountGuard","message":"live account guard: account U7654321 is )"
      R"(not a paper account (paperMoney=Some(false)). Set allow_live = true to trade on live )"
      R"(accounts.","code":"Unspecified"}})"
      "\n");
  EXPECT_TRUE(guard.err.ends_with(
      "Connection failed: live account guard: account U7654321 is not a paper account "
      "(paperMoney=Some(false)). Set allow_live = true to trade on live accounts.\n"))
      << guard;
  // The account type can only be judged once connected, so one handshake is expected; a second
  // would mean that the watch treated the guard as a lost connection.
  EXPECT_EQ(tws_requests(read_log(log_), "handshake").size(), 1u) << "no retry";
}

}  // namespace
}  // namespace vexmoor::testsupport
