// The built vexmoor-cli protecting trades against tws-sim: stops, stop-limits
// and trailing stops checked against the quote, a bracket of three orders,
// the protection confirmed after the fill, a stop the market triggers,
// modify and flatten; checked by what it prints, its exit status, and what
// the gateway received (the simulator's request log).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "trading_e2e_fixtures.hpp"

namespace vexmoor::testsupport {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// AAPL quoted at 190.10 / 190.12; one step of the market takes it to 180.
// Orders fill 100 ms after they are placed, except KO's, which stay working;
// stop-limits are refused.
constexpr const char* kScenario = R"({
  "managed_accounts": ["DU1234567", "DU7654321"],
  "positions": [
    {"account": "DU1234567", "conId": 265598, "symbol": "AAPL", "position": 100, "avgCost": "178.42"},
    {"account": "DU1234567", "conId": 76792991, "symbol": "TSLA", "position": -10, "avgCost": "248.90"},
    {"account": "DU7654321", "conId": 272093, "symbol": "MSFT", "position": 5, "avgCost": 400}
  ],
  "open_orders": [
    {"orderId": 41, "account": "DU1234567", "symbol": "KO", "action": "BUY", "orderType": "LMT",
     "totalQuantity": 10, "lmtPrice": 58.25, "tif": "GTC", "status": "Submitted"},
    {"orderId": 42, "account": "DU7654321", "symbol": "MSFT", "action": "SELL", "orderType": "LMT",
     "totalQuantity": 5, "lmtPrice": 450, "status": "Submitted"}
  ],
  "next_valid_id": 100,
  "contract_details": [{"symbol": "AAPL", "conId": 265598, "longName": "APPLE INC", "minTick": 0.01},
                       {"symbol": "KO", "conId": 8894, "longName": "COCA-COLA CO/THE", "minTick": 0.01},
                       {"symbol": "NVDA", "conId": 4815747, "longName": "NVIDIA CORP", "minTick": 0.01},
                       {"symbol": "TSLA", "conId": 76792991, "longName": "TESLA INC", "minTick": 0.01}],
  "market_data": {"quotes": [
    {"symbol": "AAPL", "conId": 265598, "bid": 190.10, "ask": 190.12, "last": 190.11,
     "path": [{"bid": 180, "ask": 180.02}]},
    {"symbol": "KO", "conId": 8894, "bid": 60.00, "ask": 60.02}
  ]},
  "order_outcome": {"result": "filled", "delay_ms": 100, "by_symbol": {"KO": {"result": "working", "delay_ms": 0}},
                    "by_type": {"STP LMT": {"result": "rejected", "reason": "No stop-limits today"}}}
})";

// The orders report's rows of the scenario's orders (every account's).
constexpr const char* kRestingOrders =
    "KO            BUY    LIMIT     10.0      58.25    WORKING\n"
    "MSFT         SELL    LIMIT      5.0     450.00    WORKING\n";

// Every test gets a fixture of its own, and SetUp starts the simulator anew, so orders placed and
// quotes moved in one test do not reach the next. Within a test the simulator lives on between
// runs of the CLI, which is how one run can modify or report what an earlier one placed.
class IbkrProtection : public IbkrCliTest {
 protected:
  void SetUp() override { start(kScenario); }

  // The orders report's rows, without its header.
  std::string order_rows() const {
    // The rule under the header is a line of dashes, and the match is its last three with the
    // line's end; the rows start after that newline.
    const std::string out = run({"orders"}).out;
    const std::size_t rule = out.find("---\n");
    // Output without a rule comes back whole, so a comparison that fails shows what the CLI
    // printed instead.
    return rule == std::string::npos ? out : out.substr(out.find('\n', rule) + 1);
  }
};

// Matches anywhere in the text. Callers put the newline or a trailing space into the part where
// the end of a line or of a name matters.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The cases share one simulator and leave their orders behind, so the report at the end depends on
// all four and on their order. The trailing stops it shows follow from the quote: the buy trails
// the ask, 190.12 + 0.5 = 190.62, and the sell trails the bid by 1.5%, 190.10 - 2.8515 = 187.2485,
// shown as 187.25.
TEST_F(IbkrProtection, EachStopTypeAsSentAndWorking) {
  const struct {
    std::vector<std::string> args;
    const char* type;
    // Held as Json so that nullptr can stand for a field sent unset. The distance of a trailing
    // stop goes in aux when it is an amount and in percent when it is a percentage, with the other
    // one null.
    Json lmt, aux, percent;
    const char* preview;
    const char* outcome;  // after "Order <id> "
    int exit_status;
  } cases[] = {
      {{"sell", "AAPL", "10", "--stop", "185", "--tif", "GTC"},
       "STP",
       nullptr,
       185.0,
       nullptr,
       "Order: SELL 10 AAPL STOP 185 GTC on account DU1234567 (Paper)",
       "WORKING",
       0},
      {{"buy", "AAPL", "5", "--trail", "0.5"},
       "TRAIL",
       nullptr,
       0.5,
       nullptr,
       "Order: BUY 5 AAPL TRAILING_STOP trail 0.5 DAY on account DU1234567 (Paper)",
       "WORKING",
       0},
      {{"sell", "AAPL", "5", "--trail-percent", "1.5", "--tif", "GTC"},
       "TRAIL",
       nullptr,
       nullptr,
       1.5,
       "Order: SELL 5 AAPL TRAILING_STOP trail 1.5% GTC on account DU1234567 (Paper)",
       "WORKING",
       0},
      {{"buy", "AAPL", "5", "--stop", "195", "--limit", "195.5"},
       "STP LMT",
       195.5,
       195.0,
       nullptr,
       "Order: BUY 5 AAPL STOP_LIMIT stop 195 limit 195.5 DAY on account DU1234567 (Paper)",
       "REJECTED: Order rejected - reason:No stop-limits today",
       1},
  };
  // Even the refused stop-limit has to reach the gateway: the refusal comes from there, not from
  // the CLI's own checks.
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Without --yes the CLI only prints its preview and sends nothing.
    args.push_back("--yes");
    // The log grows over the cases, so the count is taken before the run to show that this one
    // added exactly one order.
    const std::size_t before = placed().size();
    const RunResult result = run(args);
    const auto sent = placed();
    // Fatal, because back() on an empty log would be undefined.
    ASSERT_EQ(sent.size(), before + 1) << result;
    const Json& order = sent.back();
    EXPECT_EQ(order["orderType"], c.type) << result;
    EXPECT_EQ(order["lmtPrice"], c.lmt) << result;
    EXPECT_EQ(order["auxPrice"], c.aux) << result;
    EXPECT_EQ(order["trailingPercent"], c.percent) << result;
    // A single order transmits at once; only the leading orders of a bracket are held back.
    EXPECT_EQ(order["transmit"], true);
    // The preview goes to standard error. The newline added here pins its end, so further text on
    // that line would fail the check.
    EXPECT_TRUE(contains(result.err, std::string(c.preview) + "\n")) << result;
    // The id is read from the request the gateway logged, so the printed one must be the id really
    // used.
    EXPECT_EQ(result.out, fmt::format("Order {} {}\n", order["orderId"].get<int>(), c.outcome))
        << result;
    EXPECT_EQ(result.exit_status, c.exit_status) << result;
  }
  // The orders report shows each stop's stop price (a trailing stop's as it
  // stands); the refused stop-limit is gone.
  EXPECT_EQ(order_rows(), std::string(kRestingOrders) +
                              "AAPL         SELL     STOP     10.0     185.00    WORKING\n"
                              "AAPL          BUY    TRAIL      5.0     190.62    WORKING\n"
                              "AAPL         SELL    TRAIL      5.0     187.25    WORKING\n");
}

TEST_F(IbkrProtection, WhatIsWrongIsRefusedBeforeAnythingIsSent) {
  const struct {
    std::vector<std::string> args;
    const char* error;
    int exit_status;
  } cases[] = {
      {{"buy", "AAPL", "10", "--stop", "190"},
       "A buy stop 190 is not above the ask 190.12: a buy stop goes above the market (below it, "
       "use --limit)\n",
       1},
      {{"sell", "AAPL", "10", "--stop", "190.11"},
       "A sell stop 190.11 is not below the bid 190.1: a sell stop goes below the market (above "
       "it, use --limit)\n",
       1},
      {{"buy", "AAPL", "10", "--stop", "195", "--limit", "194"},
       "A buy stop-limit's limit 194 is below its stop 195: give a limit at or above the stop\n",
       2},
      {{"buy", "AAPL", "10", "--sl", "191"},
       "A buy's stop-loss 191 is not below the ask 190.12: give a stop-loss below it\n",
       1},
      {{"sell", "AAPL", "10", "--limit", "190", "--tp", "195"},
       "A sell's take-profit 195 is not below its entry 190: give a take-profit below it\n",
       2},
      {{"sell", "AAPL", "10", "--trail", "0"},
       "Invalid trailing amount 0: give a number above zero, e.g. --trail 0.50\n",
       2},
      {{"sell", "AAPL", "10", "--trail", "1", "--stop", "185"},
       "A trailing stop takes no --stop or --limit: its stop follows the market by the distance\n",
       2},
      // No quote to check a stop against: refused, never guessed.
      {{"buy", "NVDA", "1", "--stop", "130", "--wait", "0.5"},
       "No ask quote for NVDA to check the stop against: nothing sent; vexmoor-cli quote NVDA "
       "shows whether one "
       "comes\n",
       1},
  };
  // None of the cases may send anything, so they leave no state behind and their order does not
  // matter.
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--yes");
    const RunResult result = run(args);
    // Only the end is compared, since other lines may come before the error on standard error.
    EXPECT_TRUE(result.err.ends_with(c.error)) << result;
    EXPECT_EQ(result.exit_status, c.exit_status) << result;
    // Standard output stays empty on a refusal, so a script reading it never takes an error for an
    // outcome.
    EXPECT_EQ(result.out, "") << result;
  }
  // One check for the whole table: an order let through by any case would still be in the log
  // here.
  EXPECT_TRUE(placed().empty());
}

// A bracket: three placeOrders, the entry held until the stop-loss
// transmits; once the entry fills, the outcome says its protection works.
TEST_F(IbkrProtection, ABracketAndItsProtectionLiveAfterTheFill) {
  // The offset is turned into a price before sending: a market buy has no entry price of its own,
  // so the ask is taken, 190.12 - 5 = 185.12. The take-profit is given as a price and goes out as
  // it is.
  const RunResult result = run({"buy", "AAPL", "10", "--sl-offset", "5", "--tp", "200", "--yes"});
  EXPECT_EQ(result.exit_status, 0) << result;
  EXPECT_TRUE(
      contains(result.err,
               "Order: BUY 10 AAPL MARKET DAY, stop-loss 185.12, take-profit 200, on account "
               "DU1234567 (Paper)\n"))
      << result;
  const auto sent = placed();
  // Fatal, since the checks below index all three orders.
  ASSERT_EQ(sent.size(), 3u) << result;
  // The two protecting orders take the next ids after the entry's, which the expected text and the
  // checks below rely on.
  const int entry = sent[0]["orderId"];
  // The placeholders are numbered because the text names the stop-loss first although it is placed
  // last: {2} is entry + 2, the stop-loss, and {1} is entry + 1, the take-profit.
  EXPECT_EQ(result.out,
            fmt::format(
                "Order {0} FILLED\nProtection live: stop-loss 185.12 (order {2}), take-profit 200 "
                "(order {1})\n",
                entry, entry + 1, entry + 2))
      << result;
  EXPECT_EQ(sent[0]["orderType"], "MKT");
  // Held at the gateway. An entry that transmitted by itself could fill before its protection had
  // arrived.
  EXPECT_EQ(sent[0]["transmit"], false);
  EXPECT_EQ(sent[1]["orderId"], entry + 1);
  EXPECT_EQ(sent[1]["orderType"], "LMT");
  EXPECT_EQ(sent[1]["action"], "SELL");
  EXPECT_EQ(sent[1]["lmtPrice"], 200.0);
  // The parent ties the order to the entry, so that it becomes active only once the entry has
  // filled.
  EXPECT_EQ(sent[1]["parentId"], entry);
  EXPECT_EQ(sent[1]["transmit"], false);
  EXPECT_EQ(sent[2]["orderId"], entry + 2);
  EXPECT_EQ(sent[2]["orderType"], "STP");
  EXPECT_EQ(sent[2]["auxPrice"], 185.12);
  EXPECT_EQ(sent[2]["parentId"], entry);
  // The last of the three transmits and releases the two held before it, so this flag has to be on
  // the last one sent.
  EXPECT_EQ(sent[2]["transmit"], true);
  // One group for both, so that the fill of one cancels the other and the position cannot be sold
  // twice.
  EXPECT_EQ(sent[1]["ocaGroup"], sent[2]["ocaGroup"]);
  // Two empty names would also be equal, and would link nothing.
  EXPECT_NE(sent[1]["ocaGroup"], "");

  // The market falls through the stop-loss: it fills, the take-profit goes.
  sim->advance_quotes();
  std::string rows;
  // The fill happens in the simulator's own time, so the report is polled: up to 100 rounds with
  // 100 ms between them, ending as soon as only the scenario's own orders are left. The empty
  // start value makes sure of a first round.
  for (int i = 0; i < 100 && rows != kRestingOrders; ++i) {
    std::this_thread::sleep_for(100ms);
    rows = order_rows();
  }
  // Checked again because the loop also ends when its rounds run out.
  EXPECT_EQ(rows, kRestingOrders);
  const std::string positions = run({"positions"}).out;
  // 100 held, 10 bought and 10 sold by the stop-loss leave 100. Had the take-profit sold too, it
  // would be 90.
  EXPECT_TRUE(contains(positions, "AAPL          100.0"))
      << "bought 10, stopped out of 10: " << positions;
}

// Both entries are limit orders at 59 for KO, which the scenario keeps working, so neither fills.
// That holds the protection in its waiting state, looked at first as JSON and then as text.
TEST_F(IbkrProtection, ABracketWithoutItsFillWaitsAndOneRefusedTakesItsEntry) {
  // KO stays working: the protection waits for the fill.
  const RunResult resting =
      run({"buy", "KO", "10", "--limit", "59", "--sl", "55", "--yes", "--json"});
  // Working is a success: the exit status does not wait for the fill.
  EXPECT_EQ(resting.exit_status, 0) << resting;
  // Parsing without exceptions: bad output gives a value that is no object, and the next line then
  // fails with the output shown.
  const Json doc = Json::parse(resting.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << resting;
  EXPECT_EQ(doc["status"], "WORKING");
  // Not live, because the entry has not filled; the stop-loss is accordingly PENDING while the
  // entry itself is WORKING.
  EXPECT_EQ(doc["protection"]["live"], false);
  EXPECT_EQ(doc["protection"]["entryFilled"], false);
  EXPECT_EQ(doc["protection"]["stopLoss"]["price"], 55.0);
  EXPECT_EQ(doc["protection"]["stopLoss"]["status"], "PENDING");
  // The side not asked for is left out of the document, not given as null.
  EXPECT_FALSE(doc["protection"].contains("takeProfit"));
  const RunResult text = run({"buy", "KO", "1", "--limit", "59", "--tp", "65", "--yes"});
  // With only a take-profit the bracket is two orders, and the last one logged is the take-profit.
  // Its parent is therefore the entry, whose id is the one printed first.
  const int entry = placed().back()["parentId"];
  EXPECT_EQ(
      text.out,
      fmt::format(
          "Order {} WORKING\nProtection attached: take-profit 65 (order {}); it starts when the "
          "entry fills\n",
          entry, entry + 1))
      << text;
}

// The stop covers the whole position of 100, so its fill shows as the position leaving the report.
TEST_F(IbkrProtection, AStopTheMarketTriggers) {
  // The stop has to be placed before the quote moves: at a bid of 180 a sell stop at 185 would no
  // longer be below the market and would be refused.
  const RunResult stop = run({"sell", "AAPL", "100", "--stop", "185", "--tif", "GTC", "--yes"});
  ASSERT_EQ(stop.exit_status, 0) << stop;
  sim->advance_quotes();
  std::string positions;
  // Stopped out of all 100: the position is gone from the report.
  for (int i = 0; i < 100 && (positions.empty() || contains(positions, "AAPL ")); ++i) {
    // Polled, as the fill follows the quote after a delay. A run that printed nothing leaves the
    // text empty and counts as one more round, not as a closed position.
    std::this_thread::sleep_for(100ms);
    positions = run({"positions"}).out;
  }
  // The space after the symbol is the padding of its column in the report.
  EXPECT_FALSE(contains(positions, "AAPL ")) << positions;
  // The other position must still be listed; otherwise an empty or failed report would pass the
  // check above.
  EXPECT_TRUE(contains(positions, "TSLA ")) << positions;
  // A triggered stop also leaves the orders, so only the scenario's own remain.
  EXPECT_EQ(order_rows(), kRestingOrders);
}

// The stop is placed by one run and modified by the next, so the second run has to learn of the
// order from the gateway. The log then holds two placeOrders with the same id.
TEST_F(IbkrProtection, ModifyPlacesTheSameIdWithTheRestUnchanged) {
  ASSERT_EQ(run({"sell", "AAPL", "10", "--stop", "185", "--tif", "GTC", "--yes"}).exit_status, 0);
  // The only order this test has placed so far, so the last in the log is the stop.
  const int id = placed().back()["orderId"];
  const RunResult moved = run({"modify", std::to_string(id), "--stop", "187.5", "--yes"});
  EXPECT_EQ(moved.exit_status, 0) << moved;
  EXPECT_EQ(moved.out, fmt::format("Order {} modified: WORKING\n", id)) << moved;
  EXPECT_TRUE(
      contains(moved.err,
               fmt::format("Modify: order {} (SELL 10 AAPL STOP 185 WORKING) to SELL 10 AAPL STOP "
                           "187.5 GTC on account DU1234567 (Paper)\n",
                           id)))
      << moved;
  const auto sent = placed();
  // A modification is logged as another placeOrder, hence two.
  ASSERT_EQ(sent.size(), 2u);
  // The id makes it a modification; under a new id the gateway would take it as a second stop
  // beside the first.
  EXPECT_EQ(sent[1]["orderId"], id);
  EXPECT_EQ(sent[1]["auxPrice"], 187.5);
  EXPECT_EQ(sent[1]["orderType"], "STP");
  // The gateway takes the order as sent, not a difference, so the quantity, time in force and side
  // nobody asked to change have to be sent again.
  EXPECT_EQ(sent[1]["totalQuantity"], 10.0);
  EXPECT_EQ(sent[1]["tif"], "GTC");
  EXPECT_EQ(sent[1]["action"], "SELL");

  // Each row is stopped for its own reason: a stop order has no limit to change; the new stop of
  // 191 is above the bid of 190.10; order 42 exists, but in the other account; and order 41 is
  // given nothing to change, which the arguments alone show, hence exit 2 and not 1.
  const struct {
    std::vector<std::string> args;
    const char* error;
    int exit_status;
  } refused[] = {
      {{"modify", std::to_string(id), "--limit", "186"},
       "is a STOP order and has no limit price: --stop changes its stop\n",
       1},
      {{"modify", std::to_string(id), "--stop", "191"},
       "A sell stop 191 is not below the bid 190.1: a sell stop goes below the market (above it, "
       "use --limit)\n",
       1},
      {{"modify", "42", "--limit", "451"},
       "No pending order 42 in account DU1234567 (vexmoor-cli orders --json lists them)\n",
       1},
      {{"modify", "41"}, "Nothing to change: give --limit, --stop or --quantity\n", 2},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = c.args;
    args.push_back("--yes");
    const RunResult result = run(args);
    EXPECT_TRUE(result.err.ends_with(c.error)) << result;
    EXPECT_EQ(result.exit_status, c.exit_status) << result;
  }
  // Still the stop and its one modification: none of the refusals went out.
  EXPECT_EQ(placed().size(), 2u);

  // The journal has the modify, written before it went out, and its outcome.
  const auto journal = nlohmann::json::parse(run({"journal", "--json"}).out);
  // The first line is the sell and the second the modify. The refused attempts leave no line.
  ASSERT_EQ(journal.size(), 2u) << journal.dump();
  EXPECT_EQ(journal[1]["kind"], "modify");
  // The journal keeps the id as text, while the gateway's log has it as a number.
  EXPECT_EQ(journal[1]["orderId"], std::to_string(id));
  EXPECT_EQ(journal[1]["outcome"], "working");
}

// Flatten cancels the account's orders one by one (not the other
// account's), then closes each position with its opposite market order.
// A modification the gateway refuses: said with its reason, exit 1, and the
// order keeps its stop.
class IbkrModifyRefused : public IbkrCliTest {
 protected:
  // The last closing brace of the scenario is that of its outermost object, so the text goes in as
  // one more member, and its leading comma separates it from the one before. Anything added to
  // kScenario after that brace containing another would break this.
  void SetUp() override {
    std::string scenario = kScenario;
    scenario.insert(scenario.rfind('}'),
                    R"(, "modify_outcome": {"result": "rejected", "reason": "Stop too close"})");
    start(scenario);
  }
};

TEST_F(IbkrModifyRefused, TheRefusalIsReportedAndTheOrderStaysAsItWas) {
  // The scenario refuses only modifications, so placing the stop succeeds and leaves something to
  // modify.
  ASSERT_EQ(run({"sell", "AAPL", "10", "--stop", "185", "--tif", "GTC", "--yes"}).exit_status, 0);
  const int id = placed().back()["orderId"];
  const RunResult moved = run({"modify", std::to_string(id), "--stop", "187.5", "--yes"});
  EXPECT_EQ(moved.exit_status, 1) << moved;
  EXPECT_EQ(
      moved.out,
      fmt::format("Modify of order {} REJECTED: Order rejected - reason:Stop too close\n", id))
      << moved;
  const auto sent = placed();
  // Both requests arrived: the refusal is the gateway's answer, not a check in the CLI that kept
  // the order back.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["auxPrice"], 187.5);
  const std::string orders = run({"orders"}).out;
  // The old stop is still the one in force. No other row can match by chance: the scenario's own
  // orders are priced 58.25 and 450.00.
  EXPECT_TRUE(contains(orders, "185.00")) << orders;
}

// The account starts with order 41 and two positions, one long and one short; the stop placed
// first gives it a second order to cancel. Order 42 belongs to the other account and has to
// survive.
TEST_F(IbkrProtection, FlattenOfAMixedAccount) {
  ASSERT_EQ(run({"sell", "AAPL", "10", "--stop", "185", "--tif", "GTC", "--yes"}).exit_status, 0);
  const int stop_id = placed().back()["orderId"];
  // Without --yes the whole plan is shown and the run ends with exit 2. The cancels come before
  // the closes, so the stop cannot sell 10 more AAPL after the close has sold the 100.
  const RunResult unconfirmed = run({"flatten"});
  EXPECT_EQ(unconfirmed.exit_status, 2) << unconfirmed;
  EXPECT_TRUE(
      contains(unconfirmed.err,
               fmt::format("Flatten: 2 cancels, then 2 closes on account DU1234567 (Paper)\n"
                           "  Cancel: order 41 (BUY 10 KO LIMIT 58.25 WORKING)\n"
                           "  Cancel: order {} (SELL 10 AAPL STOP 185 WORKING)\n"
                           "  Close: position AAPL (100) with SELL 100 AAPL MARKET DAY\n"
                           "  Close: position TSLA (-10) with BUY 10 TSLA MARKET DAY\n",
                           stop_id)))
      << unconfirmed;
  // The plan alone cancels nothing.
  EXPECT_TRUE(sim->requests_named("cancelOrder").empty());

  const RunResult flat = run({"flatten", "--yes"});
  EXPECT_EQ(flat.exit_status, 0) << flat;
  EXPECT_EQ(
      flat.out,
      fmt::format(
          "Order 41 CANCELLED\nOrder {} CANCELLED\nPosition AAPL closed\nPosition TSLA closed\n"
          "Account DU1234567 is flat.\n",
          stop_id))
      << flat;
  const auto cancels = sim->requests_named("cancelOrder");
  // Only the confirmed run's two cancels, in the order the plan listed them.
  ASSERT_EQ(cancels.size(), 2u);
  EXPECT_EQ(cancels[0]["fields"]["orderId"], 41);
  EXPECT_EQ(cancels[1]["fields"]["orderId"], stop_id);
  // A global cancel would reach beyond this account and take order 42 as well.
  EXPECT_TRUE(sim->requests_named("reqGlobalCancel").empty());
  const auto sent = placed();
  // The first is the stop placed as set-up, so the two closes are at 1 and 2.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1]["contract.symbol"], "AAPL");
  // The side is the opposite of the position's: the long 100 are sold, the short 10 bought back.
  EXPECT_EQ(sent[1]["action"], "SELL");
  EXPECT_EQ(sent[1]["totalQuantity"], 100.0);
  EXPECT_EQ(sent[2]["contract.symbol"], "TSLA");
  EXPECT_EQ(sent[2]["action"], "BUY");
  // The other account's order is untouched.
  const RunResult all = run({"orders", "--json"});
  EXPECT_TRUE(contains(all.out, R"("orderId":"42")")) << all;

  // A second flatten finds nothing left. That is a success, so it can be repeated without harm to
  // a script.
  const RunResult nothing = run({"flatten", "--yes"});
  EXPECT_EQ(nothing.exit_status, 0) << nothing;
  EXPECT_EQ(nothing.out, "Nothing to flatten: no pending orders and no positions.\n");

  // Each of the flatten's requests is in the journal with its outcome.
  const auto journal = nlohmann::json::parse(run({"journal", "--json"}).out);
  // One line for the stop placed first, two for the cancels and two for the closes. Neither the
  // unconfirmed run nor the one with nothing to do adds a line.
  ASSERT_EQ(journal.size(), 5u) << journal.dump();
  const struct {
    const char* kind;
    const char* outcome;
    // Null leaves the text unchecked, as for the stop's cancel, whose id is known only at run
    // time.
    const char* request;
  } expected[] = {
      {"cancel", "cancelled",
       "Cancel: order 41 (BUY 10 KO LIMIT 58.25 WORKING) on account DU1234567 (Paper)"},
      {"cancel", "cancelled", nullptr},
      {"close", "closed",
       "Close: position AAPL (100) with SELL 100 AAPL MARKET DAY on account DU1234567 (Paper)"},
      {"close", "closed", nullptr},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // Shifted by one to pass over the journal's first line, the placing of the stop.
    const auto& line = journal[i + 1];
    EXPECT_EQ(line["kind"], expected[i].kind) << line.dump();
    EXPECT_EQ(line["outcome"], expected[i].outcome) << line.dump();
    if (expected[i].request != nullptr) {
      EXPECT_EQ(line["request"], expected[i].request) << line.dump();
    }
  }
}

}  // namespace
}  // namespace vexmoor::testsupport
