// The account's risk rules in the built vexmoor-cli against both simulators:
// an opening order or modify refused for each rule with nothing sent (the simulator's
// request log), closing and reducing orders sent all the same, `risk
// --json`, a state file that does not parse, and `guard` flattening and
// locking the account when the simulator's equity falls past the daily loss
// limit (a scenario whose quotes move against the positions), after which a
// buy from another process is refused.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "trading_e2e_fixtures.hpp"
#include "vexmoor/testsupport/live_process.hpp"

namespace vexmoor::testsupport {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Generous: a DXtrade connect alone takes seconds, more on a loaded machine.
constexpr auto kPatience = 120s;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A window of the UTC wall clock from a minute ago to two minutes ahead:
// its [risk] line and the times it names.
struct WindowNow {
  // A complete line of configuration with its own newline, so a case can use it whole as its
  // [risk] text.
  std::string line;
  std::string from;
  std::string to;
};

// Minutes are cut, not rounded: at 14:30:45 the window runs from 14:29 to 14:32. That leaves
// between one and two minutes before `to`, so the case that uses the window has to run within that
// time of this call. Just before midnight `from` reads later than `to`, as in 23:58 to 00:01.
WindowNow window_around_now() {
  const std::time_t now = std::time(nullptr);
  // UTC on purpose, matching the zone written into the line, so the machine's own time zone has no
  // effect on the result.
  const auto hhmm = [](std::time_t at) {
    std::tm utc{};
    gmtime_r(&at, &utc);
    return fmt::format("{:02}:{:02}", utc.tm_hour, utc.tm_min);
  };
  WindowNow window{"", hhmm(now - 60), hhmm(now + 120)};
  // The doubled braces are fmt's escape for single ones: the text comes out as a TOML array
  // holding one inline table, which is why the refusals name blocked_windows[0].
  window.line = fmt::format("blocked_windows = [{{from = \"{}\", to = \"{}\", zone = \"UTC\"}}]\n",
                            window.from, window.to);
  return window;
}

// The case a table of runs goes through: the [risk] lines, the command, and
// what it must say; `sent` whether the order reaches the broker.
struct RuleRun {
  const char* name;
  // This replaces the whole [risk] table for its run, so a rule from an earlier case does not stay
  // in force.
  std::string risk;
  std::vector<std::string> args;
  std::string says;  // the refusal's line, or empty when it goes out
};

// Each run's refusal and what reached the broker: `use_risk` writes the
// configuration, `run` runs the command, `sent` counts the orders the
// simulator received.
void expect_rule_runs(const std::vector<RuleRun>& runs,
                      const std::function<void(const std::string&)>& use_risk,
                      const std::function<RunResult(const std::vector<std::string>&)>& run,
                      const std::function<std::size_t()>& sent) {
  // The cases run in order against one simulator and one state directory. Positions changed and
  // orders counted by one case are there for the next, so moving a case can change what a later
  // one has to say.
  for (const RuleRun& run_case : runs) {
    use_risk(run_case.risk);
    // Taken for each case because the simulator's log keeps growing through the table; only the
    // difference belongs to this command.
    const std::size_t before = sent();
    const RunResult result = run(run_case.args);
    if (run_case.says.empty()) {
      EXPECT_EQ(result.exit_status, 0) << run_case.name << "\n" << result;
      EXPECT_EQ(sent(), before + 1) << run_case.name;
    } else {
      EXPECT_EQ(result.exit_status, 1) << run_case.name << "\n" << result;
      // The refusal has to be the last line of standard error, newline included; other lines may
      // come before it.
      EXPECT_TRUE(result.err.ends_with(run_case.says + "\n")) << run_case.name << "\n" << result;
      EXPECT_EQ(sent(), before) << run_case.name << ": nothing sent";
      EXPECT_FALSE(contains(result.err, "Order: "))
          << run_case.name << ": refused before the preview";
    }
  }
}

// --- DXtrade ------------------------------------------------------------------

Json dx_instrument(int id, const char* symbol, double quantity_increment) {
  return {{"id", id},
          {"symbol", symbol},
          {"type", "CFD"},
          {"precision", 5},
          {"quantityIncrement", quantity_increment}};
}

// A positive quantity is a long position, and the basis is its price per unit: with a bid equal to
// the basis the position starts with no profit or loss.
Json dx_position(const char* code, int instrument_id, double quantity, double basis) {
  return {{"accountId", "1001"},
          {"positionKey", {{"instrumentId", instrument_id}, {"positionCode", code}}},
          {"quantity", quantity},
          {"costBasis", basis}};
}

// Account 1001 holds 50000 EUR/USD and 10 AAPL; every order fills. The
// EUR/USD quote's path moves it 600 against the position in one step (two
// SIGUSR2 at once may arrive as one). MSFT quotes keep the stream busy, at
// prices that never move.
Json dx_scenario() {
  // 480 messages of 250 ms add up to 120 s, as long as kPatience.
  Json timeline = Json::array();
  for (int i = 0; i < 480; ++i) {
    timeline.push_back(
        {{"delay_ms", 250}, {"message", {{"type", "E2E_TICK"}, {"body", Json::object()}}}});
  }
  // Both positions start at their cost basis (bids of 1.1 and 150), so the equity begins at
  // exactly 100000, the figure the tests compare with. Volatility is zero, which leaves the
  // EUR/USD path as the one thing that moves it: from 1.1 to 1.088 is 0.012, times 50000 is 600.
  return {
      {"quote_interval_ms", 0},
      {"quote_volatility", 0},
      {"steady_quotes", {{"interval_ms", 250}, {"symbols", {"MSFT"}}}},
      {"accounts",
       {{{"id", 1001},
         {"accountCode", "T-1001"},
         {"paperMoney", true},
         {"currency", "USD"},
         {"live_equity", true},
         {"positions",
          {dx_position("POS-EUR", 3438, 50000, 1.1), dx_position("POS-AAPL", 5101, 10, 150)}}}}},
      {"instruments",
       {dx_instrument(3438, "EUR/USD", 1000), dx_instrument(5101, "AAPL", 1),
        dx_instrument(5102, "MSFT", 1)}},
      {"quotes",
       {{{"symbol", "EUR/USD"},
         {"bid", 1.1},
         {"ask", 1.1002},
         {"path", {{{"bid", 1.088}, {"ask", 1.0882}}}}},
        {{"symbol", "AAPL"}, {"bid", 150.0}, {"ask", 150.1}},
        {{"symbol", "MSFT"}, {"bid", 400.0}, {"ask", 400.2}}}},
      {"order_outcome", {{"result", "filled"}}},
      {"stream", {{"timeline", timeline}}}};
}

class DxTradeRisk : public DxTradeCliTest {
 protected:
  // The variable is set, replacing any value already there, before a command runs: child processes
  // inherit it and keep their risk state under the test's own directory. Without it they would
  // read and write the state of whoever runs the tests.
  void SetUp() override {
    ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    start(dx_scenario());
  }

  // The configuration with these [risk] lines (the login again: the first
  // run moves it into the keyring and rewrites the file).
  void use_risk(const std::string& risk) const {
    // [risk] comes last so that the caller's lines land in that table. The file is replaced as a
    // whole, but the state file is left alone, so the day's figures and counts carry over from one
    // configuration to the next.
    dir_.write("config.toml",
               fmt::format("[broker]\nbase_url = \"{}\"\nusername = \"demo\"\npassword = \"demo\"\n"
                           "[account]\nid = \"1001\"\n[risk]\n{}",
                           base_url_, risk));
  }

  void expect_runs(const std::vector<RuleRun>& runs) const {
    expect_rule_runs(
        runs, [this](const std::string& risk) { use_risk(risk); },
        [this](const std::vector<std::string>& args) { return run(args); },
        [this] { return orders_sent().size(); });
  }

  // Broker and account are both part of the name. The tests that write this file spell out the
  // same path relative to dir_, so the two have to change together.
  std::filesystem::path state_file() const {
    return dir_ / "state" / "vexmoor" / "risk-dxtrade-1001.json";
  }
};

// The order of the cases matters: the second one sells all 50000 EUR/USD, which leaves AAPL as the
// one open position. That is why the later MSFT buy would be open position 2; ahead of that sale
// it would be the third.
TEST_F(DxTradeRisk, EachSizeRuleRefusesAnOpeningOrderAndReducingOnesGo) {
  // The market buy has no price of its own, so its notional takes the ask: 30 x 400.2 = 12006. The
  // buffer takes a tenth off the position limit, 12 - 1.2 = 10.8, so 10 AAPL held plus 2 bought is
  // refused at 12, a size the bare limit would let through. The sale of 50000 passes a limit of
  // 100 because it only reduces.
  expect_runs({
      {"quantity",
       "max_order_quantity = 100\n",
       {"buy", "AAPL", "101", "--limit", "150", "--yes"},
       "Refused by risk.max_order_quantity: the order's quantity 101 is above 100; nothing sent"},
      {"reducing beyond the limit",
       "max_order_quantity = 100\n",
       {"sell", "EUR/USD", "50000", "--yes"},
       ""},
      {"a market order's notional at the ask",
       "max_order_notional = 10000\n",
       {"buy", "MSFT", "30", "--yes"},
       "Refused by risk.max_order_notional: the order's notional 12006.00 (30 x 400.2) is above "
       "10000.00; nothing "
       "sent"},
      {"position",
       "max_position_quantity = 12\nbuffer = 0.1\n",
       {"buy", "AAPL", "2", "--limit", "150", "--yes"},
       "Refused by risk.max_position_quantity: the position in AAPL would be 12, above 10.8 (12 "
       "less the 0.1 "
       "buffer); nothing sent"},
      {"open positions",
       "max_open_positions = 1\n",
       {"buy", "MSFT", "1", "--limit", "400", "--yes"},
       "Refused by risk.max_open_positions: MSFT would be open position 2, above 1; nothing sent"},
      {"within the day's loss limit, the equity known",
       "daily_loss_limit = 1000\n",
       {"buy", "AAPL", "1", "--limit", "150", "--yes"},
       ""},
  });
}

TEST_F(DxTradeRisk, StopLossOrderCountAndBlockedWindows) {
  // Worked out once, before the table, so that the configuration and the expected refusal name the
  // same times even if the minute turns during the runs.
  const WindowNow window = window_around_now();
  // The second case is the one order that goes out, and it has the daily count in force too: none
  // sent yet, so it passes a limit of 1. The third finds that order in the state file and is
  // refused. The window case sells MSFT, which the account does not hold, so the sale opens a
  // short position and counts as an opening order.
  expect_runs({
      {"no stop-loss",
       "require_stop_loss = true\n",
       {"buy", "AAPL", "1", "--limit", "150", "--yes"},
       "Refused by risk.require_stop_loss: an opening order needs a stop-loss: add --sl PRICE or "
       "--sl-offset D; "
       "nothing sent"},
      {"with a stop-loss",
       "require_stop_loss = true\nmax_orders_per_day = 1\n",
       {"buy", "AAPL", "1", "--limit", "150", "--sl", "140", "--yes"},
       ""},
      {"the day's count, kept by the first run",
       "max_orders_per_day = 1\n",
       {"buy", "AAPL", "1", "--limit", "150", "--yes"},
       "Refused by risk.max_orders_per_day: 1 order was sent today, the most allowed; nothing "
       "sent"},
      {"a blocked window",
       window.line,
       {"sell", "MSFT", "1", "--limit", "401", "--yes"},
       fmt::format("Refused by risk.blocked_windows[0]: opening orders wait from {} to {} UTC; "
                   "nothing sent",
                   window.from, window.to)},
  });
}

TEST_F(DxTradeRisk, ADayLimitReachedLocksTheAccountAndClosingGoesOn) {
  // Two limits, so that the lock has to name the right one: the equity stays at its start, which
  // makes the day's loss 0 of 500, and only the drawdown can reach its limit.
  use_risk("daily_loss_limit = 500\nmax_drawdown = 800\n");
  const RunResult first = run({"risk", "--json"});
  ASSERT_EQ(first.exit_status, 0) << first;
  // With exceptions turned off, text that is not JSON gives a discarded value, which is no object;
  // the next line then stops the test with the command's output instead of a parse exception.
  Json doc = Json::parse(first.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << first;
  EXPECT_EQ(doc["account"], "1001");
  EXPECT_EQ(doc["broker"], "DXtrade");
  EXPECT_EQ(doc["rules"]["dailyLossLimit"], 500.0);
  EXPECT_EQ(doc["rules"]["dayStarts"], "17:00 America/New_York");
  EXPECT_EQ(doc["figures"]["startEquity"], 100000.0);
  EXPECT_EQ(doc["figures"]["equity"], 100000.0);
  // The room is the limit less the day's loss: 500 - 0.
  EXPECT_EQ(doc["figures"]["lossRoom"], 500.0);
  EXPECT_EQ(doc["figures"]["ordersToday"], 0);
  EXPECT_TRUE(doc["lock"].is_null());
  EXPECT_EQ(doc["openingOrders"], "allowed");

  // The day started higher than the equity is now: the drawdown from the
  // day's high reaches its limit, and the account locks.
  Json figures = Json::parse(*read_file(state_file()));
  // The `risk` run above has already written this file, and only the high is changed in it. 100800
  // - 100000 = 800 equals max_drawdown, so the case also shows that reaching the limit is enough,
  // without going past it.
  figures["highEquity"] = 100800.0;
  dir_.write("state/vexmoor/risk-dxtrade-1001.json", figures.dump());
  const RunResult buy = run({"buy", "AAPL", "1", "--limit", "150", "--yes", "--json"});
  EXPECT_EQ(buy.exit_status, 1) << buy;
  EXPECT_TRUE(contains(buy.err, "Account locked by the maximum drawdown until ")) << buy;
  EXPECT_TRUE(
      contains(buy.err,
               "(risk.max_drawdown: the drawdown 800.00 below the day's high 100800.00 reached "
               "800.00); nothing sent\n"))
      << buy;
  // With --json the error is an object on standard output, while the sentence for people still
  // goes to standard error.
  const Json error = Json::parse(buy.out, nullptr, false);
  EXPECT_EQ(error["error"]["code"], "RiskRule") << buy;
  // Getting out is never refused.
  const RunResult close = run({"close", "AAPL", "--yes"});
  EXPECT_EQ(close.exit_status, 0) << close;
  // Closing a position has its own endpoint, so it is looked for there and not among the orders.
  EXPECT_EQ(received("POST", "/api/positions/close").size(), 1u);
  const RunResult locked = run({"risk", "--json"});
  // A new process reports the lock, so it was stored by the refused buy, and the close did not
  // lift it.
  doc = Json::parse(locked.out, nullptr, false);
  EXPECT_EQ(doc["lock"]["rule"], "max_drawdown") << locked;
  EXPECT_EQ(doc["openingOrders"], "refused");
}

// A file that does not parse: kept, reported, and opening orders refused
// until a reset.
TEST_F(DxTradeRisk, ACorruptStateFileRefusesOpeningOrdersUntilAReset) {
  use_risk("daily_loss_limit = 500\n");
  // Cut off after the first key, as an interrupted write might leave it.
  dir_.write("state/vexmoor/risk-dxtrade-1001.json", "{\"dayStart\": ");
  const RunResult lost = run({"buy", "AAPL", "1", "--limit", "150", "--yes"});
  EXPECT_EQ(lost.exit_status, 1) << lost;
  EXPECT_TRUE(contains(lost.err, "[risk] " + state_file().string() + " does not parse; kept as " +
                                     state_file().string() + ".corrupt"))
      << lost;
  EXPECT_TRUE(contains(lost.err, "The day's risk figures are lost (")) << lost;
  // The copy has to hold the same bytes as the damaged file, so nothing is lost when the reset
  // starts new figures.
  EXPECT_EQ(read_file(state_file().string() + ".corrupt"), "{\"dayStart\": ");
  // The reset takes the current equity as the new start of the day, and from then on the same buy
  // goes out.
  const RunResult reset = run({"risk", "reset"});
  EXPECT_EQ(reset.exit_status, 0) << reset;
  EXPECT_TRUE(contains(
      reset.err, "The day's risk figures of account 1001 start again from the equity 100000.00.\n"))
      << reset;
  EXPECT_TRUE(contains(reset.out, "Opening orders: allowed\n")) << reset;
  EXPECT_EQ(run({"buy", "AAPL", "1", "--limit", "150", "--yes"}).exit_status, 0);
  // Two buys were tried, so a count of one also proves that the refused one did not reach the
  // simulator.
  EXPECT_EQ(orders_sent().size(), 1u) << "only the order after the reset went out";
}

TEST_F(DxTradeRisk, GuardFlattensAndLocksWhenTheEquityFallsPastTheLimit) {
  use_risk("daily_loss_limit = 500\non_breach = \"flatten\"\n");
  auto guard = LiveProcess::start(cli_path(), {"-c", config_, "guard", "--json"});
  ASSERT_TRUE(guard);
  // The quote may move only once the guard has its starting equity. If it moved earlier, the day
  // could start from the lower figure and there would be no loss to find.
  ASSERT_TRUE(guard->wait_for(
      [](const std::string& out) { return !lines_with_event(out, "Guarding").empty(); }, kPatience))
      << guard->out() << guard->err();
  const Json guarding = Json::parse(lines_with_event(guard->out(), "Guarding").front());
  EXPECT_EQ(guarding["startEquity"], 100000.0);
  EXPECT_EQ(guarding["dailyLossLimit"], 500.0);

  // 120 pips against 50000 EUR/USD: a loss of 600, past the limit.
  ::kill(sim_->pid(), SIGUSR2);
  ASSERT_TRUE(guard->wait_for(
      [](const std::string& out) { return !lines_with_event(out, "Flattened").empty(); },
      kPatience))
      << guard->out() << guard->err();
  const Json breach = Json::parse(lines_with_event(guard->out(), "Breach").at(0));
  EXPECT_EQ(breach["rule"], "daily_loss_limit");
  // 0.012 x 50000 = 600 against a limit of 500. AAPL's quote stays at its basis and adds nothing.
  EXPECT_EQ(breach["figure"], 600.0);
  const Json locked = Json::parse(lines_with_event(guard->out(), "Locked").at(0));
  EXPECT_TRUE(locked["text"].get<std::string>().starts_with(
      "Account locked by the daily loss limit until "));
  const Json flattened = Json::parse(lines_with_event(guard->out(), "Flattened").at(0));
  EXPECT_EQ(flattened["result"]["flat"], true) << guard->out();
  const auto closes = received("POST", "/api/positions/close");
  // The loss comes from EUR/USD alone, yet flattening closes AAPL as well; a third request would
  // mean a position was closed twice.
  ASSERT_EQ(closes.size(), 2u) << "both positions, once each";
  // The request log keeps the body as a string, so it is parsed a second time here.
  EXPECT_EQ(Json::parse(closes[0]["body"].get<std::string>())["positionKey"]["positionCode"],
            "POS-EUR");

  // Another process: the lock holds, nothing goes out.
  const RunResult buy = run({"buy", "AAPL", "1", "--limit", "150", "--yes"});
  EXPECT_EQ(buy.exit_status, 1) << buy;
  // The buy has to repeat the guard's own text, time of release included, which shows that both
  // processes work from the same stored lock.
  EXPECT_TRUE(contains(
      buy.err, locked["text"].get<std::string>() + " (risk.daily_loss_limit: the day's loss "))
      << buy;
  // The guard's two closes do not count here, since they went to the close endpoint; an empty list
  // means the buy sent nothing.
  EXPECT_TRUE(orders_sent().empty());

  // The guard keeps running after it has flattened, until the interrupt, and then ends with status
  // 0.
  guard->signal(SIGINT);
  EXPECT_EQ(guard->wait_exit(30s), 0) << guard->err();
  // Counted after the exit, when the output is complete, so a late second attempt would show.
  EXPECT_EQ(lines_with_event(guard->out(), "Flattening").size(), 1u)
      << "flattened once: " << guard->out();
}

// --- IBKR ----------------------------------------------------------------------

// DU1234567 holds 100 AAPL at 190 and a working buy of 10 KO; its equity
// follows the AAPL quote, whose path drops it 4 (400 on the position); P&L
// ticks (and so metrics) three times a second; every order fills but KO's.
constexpr const char* kIbkrScenario = R"({
  "managed_accounts": ["DU1234567"],
  "positions": [{"account": "DU1234567", "conId": 265598, "symbol": "AAPL", "position": 100, "avgCost": "190"}],
  "open_orders": [
    {"orderId": 41, "account": "DU1234567", "symbol": "KO", "action": "BUY", "orderType": "LMT",
     "totalQuantity": 10, "lmtPrice": 58.25, "tif": "GTC", "status": "Submitted"}],
  "next_valid_id": 100,
  "account_summary": {"DU1234567": {"rows": [
    {"tag": "NetLiquidation", "value": "100000", "currency": "USD"},
    {"tag": "EquityWithLoanValue", "value": "100000", "currency": "USD"},
    {"tag": "AvailableFunds", "value": "90000", "currency": "USD"}]}},
  "live_equity": {"DU1234567": 100000},
  "pnl": {"interval_ms": 300, "accounts": {"DU1234567": [{"daily": 0, "unrealized": 0, "realized": 0}]}},
  "market_data": {"quotes": [
    {"symbol": "AAPL", "conId": 265598, "bid": 190, "ask": 190.02, "last": 190.01,
     "path": [{"bid": 186, "ask": 186.02, "last": 186.01}]},
    {"symbol": "MSFT", "conId": 272093, "bid": 410, "ask": 410.1},
    {"symbol": "KO", "conId": 8894, "bid": 60.00, "ask": 60.02}]},
  "contract_details": [{"symbol": "AAPL", "conId": 265598}, {"symbol": "MSFT", "conId": 272093},
                       {"symbol": "KO", "conId": 8894, "minTick": 0.01}],
  "order_outcome": {"result": "filled", "by_symbol": {"KO": {"result": "working", "delay_ms": 0}}}
})";

class IbkrRisk : public IbkrCliTest {
 protected:
  void SetUp() override {
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    start(kIbkrScenario);
  }

  // The port comes from the running simulator, so start() has to come first. The path is kept in
  // config_path, which the guard is started with.
  void use_risk(const std::string& risk) {
    config_path = dir.write("config.toml", ibkr_config_text(sim->port()) +
                                               "[account]\nid = \"DU1234567\"\n[risk]\n" + risk)
                      .string();
  }

  // `guard --json` started, the AAPL quote dropped once it guards, and its
  // output until a line of `event`.
  void guard_through_the_drop(const char* event, std::unique_ptr<LiveProcess>& guard) {
    // The process goes out through the reference because gtest's ASSERT macros need a function
    // that returns void. A failed ASSERT only leaves this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a guard that may be null.
    guard = LiveProcess::start(cli_path(), {"-c", config_path, "guard", "--json"});
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->wait_for(
        [](const std::string& out) { return !lines_with_event(out, "Guarding").empty(); },
        kPatience))
        << guard->out() << guard->err();
    // Only after "Guarding", so that the equity of 100000 is on record before the drop.
    sim->advance_quotes();
    ASSERT_TRUE(guard->wait_for(
        [&](const std::string& out) { return !lines_with_event(out, event).empty(); }, kPatience))
        << guard->out() << guard->err();
  }
};

TEST_F(IbkrRisk, EachRuleRefusesAnOpeningOrderWithNothingSent) {
  const WindowNow window = window_around_now();
  // The cases build on each other. Those before "the day's first order" are all refused, so the
  // count is still 0 when it goes out and 1 for the next. The flip is judged by its size on the
  // other side: 100 - 151 = -51, and 51 is above 50. The last case sells no more than is held, so
  // it passes an order limit of 1.
  const std::vector<RuleRun> runs = {
      {"quantity",
       "max_order_quantity = 50\n",
       {"buy", "MSFT", "51", "--limit", "400", "--yes"},
       "Refused by risk.max_order_quantity: the order's quantity 51 is above 50; nothing sent"},
      {"notional of a market order",
       "max_order_notional = 5000\n",
       {"buy", "MSFT", "20", "--yes"},
       "Refused by risk.max_order_notional: the order's notional 8202.00 (20 x 410.1) is above "
       "5000.00; nothing "
       "sent"},
      {"a flip past the position limit",
       "max_position_quantity = 50\n",
       {"sell", "AAPL", "151", "--yes"},
       "Refused by risk.max_position_quantity: the position in AAPL would be -51, above 50; "
       "nothing sent"},
      {"open positions",
       "max_open_positions = 1\n",
       {"buy", "MSFT", "1", "--limit", "400", "--yes"},
       "Refused by risk.max_open_positions: MSFT would be open position 2, above 1; nothing sent"},
      {"stop-loss",
       "require_stop_loss = true\n",
       {"buy", "MSFT", "1", "--limit", "400", "--yes"},
       "Refused by risk.require_stop_loss: an opening order needs a stop-loss: add --sl PRICE or "
       "--sl-offset D; "
       "nothing sent"},
      {"the day's first order",
       "max_orders_per_day = 1\n",
       {"buy", "MSFT", "1", "--limit", "400", "--yes"},
       ""},
      {"the day's count, kept by the run before",
       "max_orders_per_day = 1\n",
       {"buy", "AAPL", "1", "--limit", "190", "--yes"},
       "Refused by risk.max_orders_per_day: 1 order was sent today, the most allowed; nothing "
       "sent"},
      {"a blocked window",
       window.line,
       {"buy", "AAPL", "1", "--limit", "190", "--yes"},
       fmt::format("Refused by risk.blocked_windows[0]: opening orders wait from {} to {} UTC; "
                   "nothing sent",
                   window.from, window.to)},
      {"within the day's loss limit, the equity known",
       "daily_loss_limit = 1000\n",
       {"buy", "AAPL", "1", "--limit", "190", "--yes"},
       ""},
      {"a modify past the order size",
       "max_order_quantity = 50\n",
       {"modify", "41", "--quantity", "60", "--yes"},
       "Refused by risk.max_order_quantity: the order's quantity 60 is above 50; nothing sent"},
      {"a modify within it",
       "max_order_quantity = 50\n",
       {"modify", "41", "--quantity", "20", "--yes"},
       ""},
      {"reducing beyond the quantity limit",
       "daily_loss_limit = 100\nmax_order_quantity = 1\n",
       {"sell", "AAPL", "100", "--yes"},
       ""},
  };
  expect_rule_runs(
      runs, [this](const std::string& risk) { use_risk(risk); },
      [this](const std::vector<std::string>& args) { return run(args); },
      [this] { return placed().size(); });
  std::vector<Json> modifies;
  // A modify reaches the simulator as another order under the same id, so placed() holds it next
  // to the new orders and the id 41 picks it out.
  for (const Json& order : placed()) {
    if (order["orderId"] == 41) modifies.push_back(order);
  }
  // Two modifies were tried: 60 is above the limit of 50 and was held back, 20 went out.
  ASSERT_EQ(modifies.size(), 1u) << "only the modify within the order size";
  EXPECT_EQ(modifies[0]["totalQuantity"], 20.0);
}

TEST_F(IbkrRisk, GuardFlattensAndLocksWhenTheEquityFallsPastTheLimit) {
  use_risk("daily_loss_limit = 300\non_breach = \"flatten\"\n");
  // This run records the start of the day at 100000 before the guard exists, so the guard
  // continues a day already begun.
  const RunResult before = run({"risk", "--json"});
  ASSERT_EQ(before.exit_status, 0) << before;
  EXPECT_EQ(Json::parse(before.out)["figures"]["startEquity"], 100000.0) << before;

  std::unique_ptr<LiveProcess> guard;
  ASSERT_NO_FATAL_FAILURE(guard_through_the_drop("Flattened", guard));
  const Json breach = Json::parse(lines_with_event(guard->out(), "Breach").at(0));
  // The bid falls from 190 to 186, and 4 x 100 shares is 400, past the limit of 300; the equity is
  // then 100000 - 400 = 99600.
  EXPECT_EQ(breach["figure"], 400.0);
  EXPECT_EQ(breach["equity"], 99600.0);
  const Json flattened = Json::parse(lines_with_event(guard->out(), "Flattened").at(0));
  EXPECT_EQ(flattened["result"]["flat"], true) << guard->out();
  const auto orders = placed();
  // Flattening both sells the position and cancels the working order. Left alone, the KO buy could
  // fill later and open a new position on a locked account.
  ASSERT_EQ(orders.size(), 1u) << "the close, once";
  EXPECT_EQ(orders[0]["action"], "SELL");
  EXPECT_EQ(orders[0]["totalQuantity"], 100.0);
  EXPECT_EQ(sim->requests_named("cancelOrder").size(), 1u) << "the working KO buy cancelled, once";

  const RunResult buy = run({"buy", "MSFT", "1", "--limit", "400", "--yes", "--json"});
  EXPECT_EQ(buy.exit_status, 1) << buy;
  const Json error = Json::parse(buy.out, nullptr, false);
  // The message in the JSON object carries the kind of error in front of the sentence.
  EXPECT_TRUE(error["error"]["message"].get<std::string>().starts_with(
      "config error: Account locked by the daily loss limit until "))
      << buy;
  EXPECT_EQ(placed().size(), 1u) << "nothing more sent";
  const RunResult after = run({"risk", "--json"});
  const Json doc = Json::parse(after.out, nullptr, false);
  EXPECT_EQ(doc["lock"]["rule"], "daily_loss_limit") << after;
  // The equity stays at 99600 after the position is gone: the close turns the open loss into a
  // realised one and does not add to it.
  EXPECT_EQ(doc["figures"]["equity"], 99600.0) << "the loss realised by the close";

  guard->signal(SIGINT);
  EXPECT_EQ(guard->wait_exit(30s), 0) << guard->err();
}

// on_breach = "warn": the guard locks and says so, and sends nothing.
TEST_F(IbkrRisk, GuardThatWarnsLocksAndSendsNothing) {
  // on_breach is left out, so this also checks that warning is what happens by default.
  use_risk("daily_loss_limit = 300\n");
  std::unique_ptr<LiveProcess> guard;
  // The wait is for the event that ends the warning path; "Flattened" would not come, and the wait
  // would use up kPatience.
  ASSERT_NO_FATAL_FAILURE(guard_through_the_drop("NotFlattened", guard));
  EXPECT_EQ(Json::parse(lines_with_event(guard->out(), "Breach").at(0))["figure"], 400.0);
  EXPECT_TRUE(Json::parse(lines_with_event(guard->out(), "Locked").at(0))["text"]
                  .get<std::string>()
                  .starts_with("Account locked by the daily loss limit until "));
  const RunResult buy = run({"buy", "MSFT", "1", "--limit", "400", "--yes"});
  EXPECT_EQ(buy.exit_status, 1) << buy;
  EXPECT_TRUE(contains(buy.err, "Account locked by the daily loss limit until ")) << buy;
  guard->signal(SIGINT);
  EXPECT_EQ(guard->wait_exit(30s), 0) << guard->err();
  // The three checks that nothing happened come after the guard's exit, when it can no longer
  // print or send. placed() also covers the refused buy.
  EXPECT_TRUE(lines_with_event(guard->out(), "Flattening").empty()) << guard->out();
  EXPECT_TRUE(placed().empty());
  EXPECT_TRUE(sim->requests_named("cancelOrder").empty());
}

}  // namespace
}  // namespace vexmoor::testsupport
