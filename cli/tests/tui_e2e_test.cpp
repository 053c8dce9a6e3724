// The built `vexmoor-cli tui` on a real terminal (a tmux pane) against both
// simulators, with their trading-screen scenarios (every order fills a
// second after it is sent): what the screen shows after each key, and what
// the broker received (the simulator's request log). Each test connects
// once, which takes a few seconds, so each checks much.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vexmoor/testsupport/config_text.hpp"
#include "vexmoor/testsupport/fault_proxy.hpp"
#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"
#include "vexmoor/testsupport/tmux_terminal.hpp"
#include "vexmoor/testsupport/tws_sim.hpp"

namespace vexmoor::testsupport {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

std::string scenario_path(const char* name) {
  return source_path(std::string("sim/scenarios/") + name);
}

// The words of the first screen line that starts with `start`.
std::vector<std::string> row_words(const std::string& screen, const std::string& start) {
  std::istringstream lines(screen);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(start)) continue;
    std::istringstream words(line);
    std::vector<std::string> out;
    for (std::string word; words >> word;) out.push_back(word);
    return out;
  }
  return {};
}

// The price of the confirmation line on the screen, if it matches `pattern`
// (one group: the price).
std::optional<double> prompt_price(const std::string& screen, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(screen, match, std::regex(pattern))) return std::nullopt;
  return std::stod(match[1].str());
}

class TuiScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxTerminal::available()) GTEST_SKIP() << "tmux is not installed";
  }

  // The screen on this configuration; the program's pid lands in a file so
  // that the test can signal it.
  void start_screen(const std::string& config_text) {
    const auto config = dir_.write("config.toml", config_text);
    // Standard error goes to a file: what the program says after the screen
    // is gone shows in a failure's message.
    const std::string command = fmt::format(
        "sh -c 'echo $$ > {}; exec env LANG=C.UTF-8 LC_ALL= \"$0\" -c \"$1\" tui 2>{}' {} {}",
        (dir_ / "cli.pid").string(), (dir_ / "cli.err").string(), shell_quoted(cli_path()),
        shell_quoted(config.string()));
    const auto started = terminal_.start(command);
    ASSERT_TRUE(started.ok()) << started.error().display();
  }

  // tws-sim on the screen's scenario, and the screen on it with `extra`
  // after the [broker] table; null (the test failed) when either fails.
  std::unique_ptr<testsupport::TwsSim> start_ibkr_screen(const std::string& extra) {
    const auto scenario = read_file(scenario_path("ibkr-tui.json"));
    if (!scenario) {
      ADD_FAILURE() << "cannot read ibkr-tui.json";
      return nullptr;
    }
    auto sim = testsupport::TwsSim::start(*scenario);
    if (sim) start_screen(ibkr_config_text(sim->port()) + extra);
    return sim;
  }

  // The program's pid; never 0 or less, which kill() would take for a whole
  // process group (the test fails instead).
  int cli_pid() const {
    const auto text = read_file(dir_ / "cli.pid");
    const int pid = text ? std::atoi(text->c_str()) : 0;
    EXPECT_GT(pid, 0) << "no pid in " << (dir_ / "cli.pid");
    return pid > 0 ? pid : std::numeric_limits<int>::max();
  }

  // Quits as asked and checks that the terminal is itself again and the
  // exit status: 0, or 128 plus the signal that stopped the screen.
  void expect_restored_after(const std::function<void()>& quit, int exit_status = 0) {
    quit();
    ASSERT_TRUE(terminal_.wait_for("EXIT=")) << terminal_.screen();
    EXPECT_TRUE(terminal_.wait_for(fmt::format("EXIT={}\n", exit_status), 1s))
        << terminal_.screen() << read_file(dir_ / "cli.err").value_or("")
        << read_file(dir_ / "debug.log").value_or("");
    EXPECT_EQ(terminal_.pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(terminal_.pane_format("#{cursor_flag}"), "1");
  }

  TempDir dir_;
  TmuxTerminal terminal_;
};

class TuiOnDxTrade : public TuiScreen {
 protected:
  void SetUp() override {
    TuiScreen::SetUp();
    if (IsSkipped()) return;
    auto sim =
        ServerProcess::start(build_path("sim/dxtrade/dxtrade-sim"),
                             {"--scenario", scenario_path("tui.json"), "--port", "0", "--log",
                              (dir_ / "requests.jsonl").string(), "--drop-ms", "1500"});
    ASSERT_TRUE(sim.ok()) << sim.error().display();
    sim_.emplace(std::move(*sim));
    std::string base_url = fmt::format("http://127.0.0.1:{}", sim_->port());
    if (!faults_.empty()) {
      proxy_.emplace(sim_->port(), faults_);
      base_url = proxy_->url();
    }
    start_screen(
        fmt::format("[broker]\nbase_url = \"{}\"\nusername = \"demo\"\n"
                    "password = \"demo\"\n[tui]\ndebug_log = \"{}\"\n",
                    base_url, (dir_ / "debug.log").string()));
    ASSERT_TRUE(terminal_.wait_for(" 10742 DEMO-10742  PAPER  Equity 101284.50"))
        << terminal_.screen();
    ASSERT_TRUE(terminal_.wait_for(" DXtrade  Connected")) << terminal_.screen();
  }

  // The HTTP requests the platform received whose target starts with `path`.
  std::vector<Json> received(const std::string& method, const std::string& path) const {
    std::vector<Json> found;
    const auto log = read_file(dir_ / "requests.jsonl");
    if (!log) return found;
    std::istringstream lines(*log);
    for (std::string text; std::getline(lines, text);) {
      const Json line = Json::parse(text, nullptr, false);
      if (line.is_object() && line.value("kind", "") == "http" &&
          line.value("method", "") == method && line.value("target", "").starts_with(path)) {
        found.push_back(line);
      }
    }
    return found;
  }

  // Waits until the watchlist has a bid for the symbol.
  bool wait_for_quote(const std::string& symbol) const {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto words = row_words(terminal_.screen(), " " + symbol + " ");
      if (words.size() > 2 && words[1] != "-" && words[1].find('.') != std::string::npos)
        return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // When given, the screen talks to the platform through a proxy that
  // plays these faults.
  std::vector<FaultProxy::Rule> faults_;
  std::optional<ServerProcess> sim_;
  std::optional<FaultProxy> proxy_;
};

class TuiThroughFaults : public TuiOnDxTrade {
 protected:
  void SetUp() override {
    faults_ = {{"POST", "/api/orders/single", false, FaultProxy::Fault::CutAfterForwarding}};
    TuiOnDxTrade::SetUp();
  }
};

constexpr const char* kBuyPrompt =
    R"(Order: BUY 1 EUR/USD LIMIT ([0-9.]+) DAY on account 10742 \(Paper\)  Send\? \[y/N\])";

TEST_F(TuiOnDxTrade, AHotkeySendsAfterYesOnlyAndTheFillShows) {
  ASSERT_TRUE(wait_for_quote("EUR/USD")) << terminal_.screen();

  // Declined: nothing goes out.
  terminal_.press({"!"});
  ASSERT_TRUE(terminal_.wait_for("Send? [y/N]")) << terminal_.screen();
  ASSERT_TRUE(prompt_price(terminal_.screen(), kBuyPrompt)) << terminal_.screen();
  terminal_.press({"n"});
  ASSERT_TRUE(terminal_.wait_for("Not sent: Order: BUY 1 EUR/USD LIMIT")) << terminal_.screen();

  // Confirmed: exactly the order shown, priced at the bid.
  terminal_.press({"!"});
  ASSERT_TRUE(terminal_.wait_for("Send? [y/N]")) << terminal_.screen();
  const std::optional<double> price = prompt_price(terminal_.screen(), kBuyPrompt);
  ASSERT_TRUE(price) << terminal_.screen();
  terminal_.press({"y"});
  ASSERT_TRUE(terminal_.wait_for("Order 700001 WORKING")) << terminal_.screen();
  ASSERT_TRUE(terminal_.wait_for("Order 700001 FILLED")) << terminal_.screen();
  ASSERT_TRUE(terminal_.wait_for(" EUR/USD                100001")) << terminal_.screen();
  // The filled order shows in the Fills pane, taken from the stream.
  ASSERT_TRUE(terminal_.wait_for(" Fills (1)")) << terminal_.screen();
  EXPECT_TRUE(terminal_.wait_for(" EUR/USD      BUY           1")) << terminal_.screen();
  EXPECT_TRUE(received("POST", "/api/orders/historyToOrders").empty());

  const std::vector<Json> orders = received("POST", "/api/orders/single");
  ASSERT_EQ(orders.size(), 1u);
  const Json body = Json::parse(orders[0].value("body", ""), nullptr, false);
  EXPECT_EQ(body.value("accountId", ""), "10742");
  EXPECT_EQ(body.value("orderSide", ""), "BUY");
  EXPECT_EQ(body.value("orderType", ""), "LIMIT");
  EXPECT_EQ(body.value("timeInForce", ""), "DAY");
  EXPECT_EQ(body.value("quantity", 0.0), 1.0);
  EXPECT_EQ(body.value("limitPrice", 0.0), *price);
  ASSERT_TRUE(body.contains("legs") && body["legs"].size() == 1) << body.dump();
  EXPECT_EQ(body["legs"][0].value("symbol", ""), "EUR/USD");
  EXPECT_EQ(body["legs"][0].value("instrumentId", 0), 3438);

  expect_restored_after([&] { terminal_.press({"q"}); });

  // The core's own lines of the order reached the debug log through the
  // screen's sink, and nothing of them standard error.
  const std::string debug_log = read_file(dir_ / "debug.log").value_or("");
  EXPECT_NE(debug_log.find("/api/orders/single (order)\n"), std::string::npos) << debug_log;
  // (The configuration's own lines come before the screen is up.)
  const std::string err = read_file(dir_ / "cli.err").value_or("");
  EXPECT_EQ(err.find("[order]"), std::string::npos) << err;
}

// The platform takes the hotkey's order and the connection dies before its
// answer: the screen follows it on the stream, and it went out once.
TEST_F(TuiThroughFaults, AHotkeyOrderWhoseAnswerIsLostIsFollowedNotResent) {
  ASSERT_TRUE(wait_for_quote("EUR/USD")) << terminal_.screen();
  terminal_.press({"!"});
  ASSERT_TRUE(terminal_.wait_for("Send? [y/N]")) << terminal_.screen();
  terminal_.press({"y"});
  ASSERT_TRUE(terminal_.wait_for("No answer from the platform (")) << terminal_.screen();
  ASSERT_TRUE(terminal_.wait_for("following it on the stream")) << terminal_.screen();
  ASSERT_TRUE(terminal_.wait_for("Order 700001 FILLED")) << terminal_.screen();
  EXPECT_EQ(proxy_->acted(), std::vector<int>{1});
  EXPECT_EQ(received("POST", "/api/orders/single").size(), 1u);
  expect_restored_after([&] { terminal_.press({"q"}); });

  // Written down before it went out, and its outcome after.
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  const std::string journal =
      read_file(std::filesystem::path(home) / ".local/state/vexmoor/journal.jsonl").value_or("");
  EXPECT_NE(journal.find(R"("event":"sent","kind":"order")"), std::string::npos) << journal;
  EXPECT_NE(journal.find(R"("preview":"Order: BUY 1 EUR/USD LIMIT )"), std::string::npos)
      << journal;
  EXPECT_NE(journal.find(R"("outcome":"filled")"), std::string::npos) << journal;
}

TEST_F(TuiOnDxTrade, XCancelsTheSelectedOrderAndSearchAddsASymbol) {
  terminal_.press({"Tab", "Tab"});
  terminal_.press({"x"});
  ASSERT_TRUE(terminal_.wait_for(
      "Cancel: order 700101 (BUY 25000 USD/JPY LIMIT 150.25 WORKING) on account 10742 "
      "(Paper)  Send? [y/N]"))
      << terminal_.screen();
  terminal_.press({"y"});
  ASSERT_TRUE(terminal_.wait_for("Order 700101 CANCELLED")) << terminal_.screen();
  const std::vector<Json> cancels = received("DELETE", "/api/orders/cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_NE(cancels[0].value("target", "").find("accountId=10742"), std::string::npos);
  EXPECT_NE(cancels[0].value("target", "").find("orderChainId=700101"), std::string::npos);
  ASSERT_TRUE(terminal_.wait_for(" Orders (2)")) << terminal_.screen();

  terminal_.press({"/"});
  ASSERT_TRUE(terminal_.wait_for(" Search symbols")) << terminal_.screen();
  terminal_.type("SAP");
  terminal_.press({"Enter"});
  ASSERT_TRUE(terminal_.wait_for("SAP SE")) << terminal_.screen();
  terminal_.press({"Enter"});
  ASSERT_TRUE(terminal_.wait_for("Added SAP to the watchlist")) << terminal_.screen();
  ASSERT_EQ(received("GET", "/api/suggest?text=SAP").size(), 1u);
  bool subscribed = false;
  for (const Json& request : received("PUT", "/api/marketdata")) {
    const Json body = Json::parse(request.value("body", ""), nullptr, false);
    if (body.is_object() && body.value("symbolsToAdd", Json::array()) == Json::array({"SAP"}))
      subscribed = true;
  }
  EXPECT_TRUE(subscribed);
  EXPECT_TRUE(wait_for_quote("SAP")) << terminal_.screen();
  // Nothing was ordered on the way.
  EXPECT_TRUE(received("POST", "/api/orders/single").empty());

  // Ctrl-C quits as q does.
  expect_restored_after([&] { terminal_.press({"C-c"}); });
}

TEST_F(TuiOnDxTrade, ResizeRedrawsADropShowsTheReconnectAndSigtermRestores) {
  ASSERT_TRUE(terminal_.resize(70, 20));
  ASSERT_TRUE(terminal_.wait_for("Enlarge the window to at least 80x24 (now 70x20); q quits"))
      << terminal_.screen();
  ASSERT_TRUE(terminal_.resize(120, 32));
  ASSERT_TRUE(terminal_.wait_for(" Watchlist (")) << terminal_.screen();
  EXPECT_EQ(terminal_.screen().find("Enlarge"), std::string::npos);

  ASSERT_EQ(kill(sim_->pid(), SIGUSR1), 0);
  ASSERT_TRUE(terminal_.wait_for("Disconnected")) << terminal_.screen();
  ASSERT_TRUE(terminal_.wait_for(" DXtrade  Reconnected")) << terminal_.screen();
  EXPECT_NE(terminal_.screen().find(" Reconnected\n"), std::string::npos)
      << terminal_.screen();  // in the log
  EXPECT_NE(terminal_.screen().find(" 10742 DEMO-10742  PAPER"), std::string::npos);

  expect_restored_after([&] { ASSERT_EQ(kill(cli_pid(), SIGTERM), 0); }, 143);
}

TEST_F(TuiScreen, OnIbkrAHotkeySellsAtTheAskPlusItsOffsetAndSighupRestores) {
  auto sim = start_ibkr_screen("[account]\nid = \"DU4817203\"\n");
  ASSERT_TRUE(sim);
  ASSERT_TRUE(terminal_.wait_for(" DU4817203  PAPER")) << terminal_.screen();
  ASSERT_TRUE(terminal_.wait_for(" IBKR  Connected")) << terminal_.screen();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (row_words(terminal_.screen(), " AAPL ").size() < 3 ||
         row_words(terminal_.screen(), " AAPL ")[2] == "-") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << terminal_.screen();
    std::this_thread::sleep_for(100ms);
  }

  // Alt+1 is limit_sell 1 at the ask plus 0.05 by default.
  terminal_.press({"M-1"});
  ASSERT_TRUE(terminal_.wait_for("Send? [y/N]")) << terminal_.screen();
  const std::optional<double> price = prompt_price(
      terminal_.screen(),
      R"(Order: SELL 1 AAPL LIMIT ([0-9.]+) DAY on account DU4817203 \(Paper\)  Send\? \[y/N\])");
  ASSERT_TRUE(price) << terminal_.screen();
  EXPECT_TRUE(sim->requests_named("placeOrder").empty());
  terminal_.press({"y"});
  ASSERT_TRUE(sim->wait_for_requests("placeOrder"));
  ASSERT_TRUE(terminal_.wait_for(" FILLED")) << terminal_.screen();
  // The fill shows in the Fills pane: the executions were asked for at
  // connect and again once the order filled.
  ASSERT_TRUE(terminal_.wait_for(" AAPL         SELL          1")) << terminal_.screen();
  EXPECT_GE(sim->requests_named("reqExecutions").size(), 2u);
  const auto orders = sim->requests_named("placeOrder");
  ASSERT_EQ(orders.size(), 1u);
  const Json& fields = orders[0]["fields"];
  EXPECT_EQ(fields.value("contract.symbol", ""), "AAPL");
  EXPECT_EQ(fields.value("action", ""), "SELL");
  EXPECT_EQ(fields.value("totalQuantity", 0.0), 1.0);
  EXPECT_EQ(fields.value("orderType", ""), "LMT");
  EXPECT_EQ(fields.value("lmtPrice", 0.0), *price);
  EXPECT_EQ(fields.value("tif", ""), "DAY");
  EXPECT_EQ(fields.value("account", ""), "DU4817203");

  expect_restored_after([&] { ASSERT_EQ(kill(cli_pid(), SIGHUP), 0); }, 129);
}

// The words of the positions pane's row of `symbol`.
std::vector<std::string> position_row(const std::string& screen, const std::string& symbol) {
  const std::size_t pane = screen.find(" Positions (");
  if (pane == std::string::npos) return {};
  const std::size_t end = screen.find(" Orders (", pane);
  return row_words(screen.substr(pane, end == std::string::npos ? std::string::npos : end - pane),
                   " " + symbol + " ");
}

// A close confirmed on IBKR: the positions are asked for at once rather
// than at the next poll, and a second close of the position waits until
// the pane shows what the first did, so it is planned from the new quantity.
TEST_F(TuiScreen, OnIbkrASecondCloseWaitsUntilThePositionsShowTheFirst) {
  auto sim = start_ibkr_screen("[account]\nid = \"DU4817203\"\n");
  ASSERT_TRUE(sim);
  ASSERT_TRUE(terminal_.wait_for(" IBKR  Connected")) << terminal_.screen();
  ASSERT_TRUE(terminal_.wait_until([](const std::string& screen) {
    const auto row = position_row(screen, "AAPL");
    return row.size() > 1 && row[1] == "100";
  })) << terminal_.screen();

  terminal_.press({"Tab"});  // the positions pane, AAPL selected
  terminal_.press({"C"});    // close half
  // The prompt takes two rows of the 80 columns.
  ASSERT_TRUE(terminal_.wait_for(
      "Close: half of position AAPL (100) with SELL 50 AAPL MARKET DAY, leaving 50 on "
      "account DU4817203\n (Paper)  Send? [y/N]"))
      << terminal_.screen();
  terminal_.press({"y"});
  terminal_.press({"C"});
  ASSERT_TRUE(terminal_.wait_for("A close of AAPL is already on its way")) << terminal_.screen();
  ASSERT_TRUE(terminal_.wait_for("Position AAPL reduced to 50")) << terminal_.screen();
  ASSERT_TRUE(terminal_.wait_until([](const std::string& screen) {
    const auto row = position_row(screen, "AAPL");
    return row.size() > 1 && row[1] == "50";
  })) << terminal_.screen();

  terminal_.press({"C"});
  ASSERT_TRUE(terminal_.wait_for(
      "Close: half of position AAPL (50) with SELL 25 AAPL MARKET DAY, leaving 25"))
      << terminal_.screen();
  terminal_.press({"n"});
  ASSERT_TRUE(terminal_.wait_for("Not sent: Close: half of position AAPL (50)"))
      << terminal_.screen();

  const auto orders = sim->requests_named("placeOrder");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["fields"].value("contract.symbol", ""), "AAPL");
  EXPECT_EQ(orders[0]["fields"].value("action", ""), "SELL");
  EXPECT_EQ(orders[0]["fields"].value("totalQuantity", 0.0), 50.0);
  expect_restored_after([&] { terminal_.press({"q"}); });
}

// The last `count` rows of a screen.
std::string last_rows(const std::string& screen, std::size_t count) {
  std::size_t at = screen.size();
  while (at > 0 && screen[at - 1] == '\n') --at;
  for (std::size_t i = 0; i < count && at != std::string::npos && at > 0; ++i)
    at = screen.rfind('\n', at - 1);
  return at == std::string::npos ? screen : screen.substr(at);
}

// An ignored hotkey is said in the footer for the first seconds; an account.id
// the gateway does not manage shows the first managed account, and the
// screen refuses to trade there before anything reaches the gateway.
TEST_F(TuiScreen, OnIbkrAHotkeyProblemShowsAtTheFootAndAnUnmanagedAccountTradesNothing) {
  auto sim = start_ibkr_screen(
      "[account]\nid = \"DU999\"\n\n"
      "[[hotkeys]]\nkey = \"F2\"\naction = \"market_buy\"\nquantity = 1\n\n"
      "[[hotkeys]]\nkey = \"Shift+!\"\naction = \"limit_buy\"\nquantity = 1\n");
  ASSERT_TRUE(sim);
  const std::string problem = " Hotkey \"F2\" ignored: unknown action \"market_buy\"";
  ASSERT_TRUE(terminal_.wait_for(problem)) << terminal_.screen();
  EXPECT_NE(last_rows(terminal_.screen(), 2).find(problem), std::string::npos)
      << terminal_.screen();
  ASSERT_TRUE(terminal_.wait_for(" DU4817203  PAPER")) << terminal_.screen();
  ASSERT_TRUE(terminal_.wait_for(" IBKR  Connected")) << terminal_.screen();
  // The connect's line, in the log.
  EXPECT_TRUE(
      terminal_.wait_for("[account] Configured account DU999 is not in use: showing DU4817203"))
      << terminal_.screen();

  const auto quoted = std::chrono::steady_clock::now() + 60s;
  while (row_words(terminal_.screen(), " AAPL ").size() < 2 ||
         row_words(terminal_.screen(), " AAPL ")[1] == "-") {
    ASSERT_LT(std::chrono::steady_clock::now(), quoted) << terminal_.screen();
    std::this_thread::sleep_for(100ms);
  }
  terminal_.press({"!"});
  // The refusal, a log line of its own (the connect's carries "[account]").
  const std::regex refusal(
      R"([0-9:]{8} Configured account DU999 is not in use: showing DU4817203 \(the login)");
  ASSERT_TRUE(terminal_.wait_until([&](const std::string& screen) {
    return std::regex_search(screen, refusal);
  })) << terminal_.screen();
  EXPECT_EQ(terminal_.screen().find("Send? [y/N]"), std::string::npos) << terminal_.screen();

  // A few seconds later only the keys are left at the foot.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (last_rows(terminal_.screen(), 2).find(problem) != std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << terminal_.screen();
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_NE(last_rows(terminal_.screen(), 1).find(" q quit"), std::string::npos)
      << terminal_.screen();
  EXPECT_TRUE(sim->requests_named("placeOrder").empty());
  EXPECT_TRUE(sim->requests_named("reqContractDetails").empty());
  expect_restored_after([&] { terminal_.press({"q"}); });
}

// The account's risk rules on the screen: its header shows the room the
// day's loss limit leaves; a hotkey buy past the order size is refused
// before its confirmation with nothing sent, and a sell that reduces the
// position goes out.
TEST_F(TuiScreen, OnIbkrTheRiskRulesRefuseAHotkeyBuyAndLetAReducingSellGo) {
  auto sim = start_ibkr_screen(
      "[account]\nid = \"DU4817203\"\n[risk]\nmax_order_quantity = 0.5\n"
      "daily_loss_limit = 1000\n");
  ASSERT_TRUE(sim);
  ASSERT_TRUE(terminal_.resize(160, 30));
  ASSERT_TRUE(terminal_.wait_for(" DU4817203  PAPER")) << terminal_.screen();
  ASSERT_TRUE(terminal_.wait_for("  Loss room 1000.00")) << terminal_.screen();
  const auto quoted = std::chrono::steady_clock::now() + 60s;
  while (row_words(terminal_.screen(), " AAPL ").size() < 3 ||
         row_words(terminal_.screen(), " AAPL ")[2] == "-") {
    ASSERT_LT(std::chrono::steady_clock::now(), quoted) << terminal_.screen();
    std::this_thread::sleep_for(100ms);
  }
  // Shift+! buys 1 AAPL, which opens: past the order size.
  terminal_.press({"!"});
  ASSERT_TRUE(terminal_.wait_for(
      "Refused by risk.max_order_quantity: the order's quantity 1 is above 0.5; nothing "
      "sent"))
      << terminal_.screen();
  EXPECT_EQ(terminal_.screen().find("Send? [y/N]"), std::string::npos) << terminal_.screen();
  // Alt+1 sells 1 of the 100 held: it reduces, and goes out.
  terminal_.press({"M-1"});
  ASSERT_TRUE(terminal_.wait_for("Send? [y/N]")) << terminal_.screen();
  terminal_.press({"y"});
  ASSERT_TRUE(sim->wait_for_requests("placeOrder"));
  const auto orders = sim->requests_named("placeOrder");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["fields"].value("action", ""), "SELL");
  expect_restored_after([&] { terminal_.press({"q"}); });
}

// The ticket's stop-loss makes a bracket; once the entry fills its stop
// works, and the breakeven hotkey moves it to the position's cost by a
// modify of the same order id.
TEST_F(TuiScreen, OnIbkrATicketsStopLossAndTheBreakevenHotkey) {
  auto sim = testsupport::TwsSim::start(R"({
    "managed_accounts": ["DU4817203"],
    "contract_details": [{"symbol": "AAPL", "conId": 265598, "longName": "APPLE INC", "minTick": 0.01}],
    "positions": [{"account": "DU4817203", "conId": 265598, "symbol": "AAPL", "position": 100, "avgCost": "178.4215"}],
    "market_data": {"quotes": [{"symbol": "AAPL", "conId": 265598, "bid": 190.10, "ask": 190.12, "last": 190.11}]},
    "steady_quotes": {"interval_ms": 500, "volatility": 0},
    "order_outcome": {"result": "filled", "delay_ms": 500}
  })");
  ASSERT_TRUE(sim);
  start_screen(ibkr_config_text(sim->port()) +
               "[account]\nid = \"DU4817203\"\n[[hotkeys]]\nkey = \"F5\"\naction = "
               "\"stop_loss_breakeven\"\n");
  ASSERT_TRUE(terminal_.wait_for(" IBKR  Connected")) << terminal_.screen();
  ASSERT_TRUE(terminal_.wait_until([](const std::string& screen) {
    const auto words = row_words(screen, " AAPL ");
    return words.size() >= 3 && words[1] == "190.10";
  })) << terminal_.screen();

  // b on AAPL; MARKET; a stop-loss at 185.
  terminal_.press({"b"});
  ASSERT_TRUE(terminal_.wait_for("Order ticket: AAPL")) << terminal_.screen();
  terminal_.press({"Tab", "Right", "Tab", "Tab"});
  ASSERT_TRUE(terminal_.wait_for("Type MARKET")) << terminal_.screen();
  terminal_.type("185");
  terminal_.press({"Enter"});
  ASSERT_TRUE(terminal_.wait_for(
      "Order: BUY 1 AAPL MARKET DAY, stop-loss 185, on account DU4817203 (Paper)  Send? [y/N]"))
      << terminal_.screen();
  EXPECT_TRUE(sim->requests_named("placeOrder").empty());
  terminal_.press({"y"});
  ASSERT_TRUE(sim->wait_for_requests("placeOrder", 2));
  ASSERT_TRUE(terminal_.wait_for(" FILLED")) << terminal_.screen();
  const auto bracket = sim->requests_named("placeOrder");
  const int stop_id = bracket[1]["fields"]["orderId"];
  EXPECT_EQ(bracket[0]["fields"]["transmit"], false);
  EXPECT_EQ(bracket[1]["fields"]["orderType"], "STP");
  EXPECT_EQ(bracket[1]["fields"]["auxPrice"], 185.0);
  EXPECT_EQ(bracket[1]["fields"]["parentId"], bracket[0]["fields"]["orderId"]);
  EXPECT_EQ(bracket[1]["fields"]["transmit"], true);
  ASSERT_TRUE(terminal_.wait_for(fmt::format("Protection live: stop-loss 185 (order {})", stop_id)))
      << terminal_.screen();

  // The breakeven hotkey on the AAPL position.
  terminal_.press({"Tab", "F5"});
  ASSERT_TRUE(terminal_.wait_for("Send? [y/N]")) << terminal_.screen();
  // The cost basis as the screen knows it: the connect's, or a later poll's
  // with the share just bought.
  const std::optional<double> breakeven = prompt_price(
      terminal_.screen(),
      fmt::format(R"(Modify: order {} \(SELL 1 AAPL STOP 185 WORKING\) to SELL 1 AAPL STOP )"
                  R"(([0-9.]+) DAY on account DU4817203)",
                  stop_id));
  ASSERT_TRUE(breakeven) << terminal_.screen();
  EXPECT_TRUE(*breakeven == 178.42 || *breakeven == 178.54) << *breakeven;
  terminal_.press({"y"});
  ASSERT_TRUE(sim->wait_for_requests("placeOrder", 3));
  ASSERT_TRUE(terminal_.wait_for(fmt::format("Order {} modified: WORKING", stop_id)))
      << terminal_.screen();
  const Json modified = sim->requests_named("placeOrder")[2]["fields"];
  EXPECT_EQ(modified["orderId"], stop_id);
  EXPECT_EQ(modified["auxPrice"], *breakeven);
  EXPECT_EQ(modified["orderType"], "STP");
  EXPECT_EQ(modified["parentId"], bracket[0]["fields"]["orderId"]);

  expect_restored_after([&] { terminal_.press({"q"}); });
  // The modify was written down before it went out, and its outcome after.
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  const std::string journal =
      read_file(std::filesystem::path(home) / ".local/state/vexmoor/journal.jsonl").value_or("");
  EXPECT_NE(journal.find(fmt::format(R"("event":"sent","kind":"modify","orderId":"{}")", stop_id)),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find(R"("outcome":"working")"), std::string::npos) << journal;
}

}  // namespace
}  // namespace vexmoor::testsupport
