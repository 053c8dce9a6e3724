// The texts of the order commands and lookups: previews, outcome lines, the
// JSON documents, search rows and instrument lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "failure_output.hpp"

#include "lookup_format.hpp"
#include "reports_json.hpp"
#include "trading_format.hpp"
#include "vexmoor/dxtrade/connect.hpp"
#include "vexmoor/ibkr/connect.hpp"

namespace vexmoor::cli {
namespace {

using namespace std::chrono_literals;

OrderRequest order_request(std::string side, double quantity, std::optional<double> price,
                           std::string tif = "DAY") {
  OrderRequest r;
  r.symbol = "AAPL";
  r.side = *side_from_name(side);
  r.quantity = quantity;
  r.type = price ? OrderType::Limit : OrderType::Market;
  r.limit_price = price;
  r.time_in_force = *time_in_force_from_name(tif);
  return r;
}

const BrokerCapabilities kDxTrade = dxtrade::capabilities();
const BrokerCapabilities kIbkr = ibkr::capabilities();

ClosePlan plan(double quantity, std::string code, std::optional<OrderRequest> order,
               double remaining) {
  ClosePlan p;
  p.position.symbol = "AAPL";
  p.position.quantity = quantity;
  p.position.position_key = PositionKey{"3438", code};
  p.name = "AAPL";
  p.symbol = "AAPL";
  p.position_code = std::move(code);
  p.quantity = quantity;
  p.order = std::move(order);
  p.remaining = remaining;
  return p;
}

TEST(TradingPreview, NamesEverythingThatGoesOut) {
  EXPECT_EQ(order_preview(order_request("BUY", 10, 150.25, "GTC"), "1001", "Paper"),
            "Order: BUY 10 AAPL LIMIT 150.25 GTC on account 1001 (Paper)\n");
  EXPECT_EQ(order_preview(order_request("SELL", 0.5, std::nullopt), "U123", "Live"),
            "Order: SELL 0.5 AAPL MARKET DAY on account U123 (Live)\n");

  Order dx;
  dx.order_id = "700001";
  dx.order_chain_id = "700001";
  dx.instrument = "EUR/USD";
  dx.side = "SELL";
  dx.order_type = "LIMIT";
  dx.status = "WORKING";
  dx.legs = std::vector<OrderLeg>{
      OrderLeg{"EUR/USD", "OPENING", 1.0851, 1, -1000, 0, -1000, std::nullopt}};
  EXPECT_EQ(
      cancel_preview(dx, "1001", "Paper"),
      "Cancel: order 700001 (SELL 1000 EUR/USD LIMIT 1.0851 WORKING) on account 1001 (Paper)\n");
  Order bare;
  bare.order_chain_id = "9\x1b";
  EXPECT_EQ(cancel_preview(bare, "1001", "Live"),
            "Cancel: order 9\xEF\xBF\xBD on account 1001 (Live)\n");

  EXPECT_EQ(close_preview(plan(1000, "POS-1", std::nullopt, 0), kDxTrade, "1001", "Paper"),
            "Close: position AAPL (POS-1, 1000) with the platform's close request on account 1001 "
            "(Paper)\n");
  EXPECT_EQ(close_preview(plan(-100, "AAPL", std::nullopt, 0), kIbkr, "DU1", "Paper"),
            "Close: position AAPL (-100) with BUY 100 AAPL MARKET DAY on account DU1 (Paper)\n");
  EXPECT_EQ(close_preview(plan(101, "AAPL", order_request("SELL", 50, std::nullopt), 51), kIbkr,
                          "DU1", "Paper"),
            "Close: half of position AAPL (101) with SELL 50 AAPL MARKET DAY, leaving 51 on "
            "account DU1 (Paper)\n");
}

OrderReport report(SentKind sent, OrderState state, std::optional<std::string> id,
                   std::string reason = "", std::optional<double> remaining = std::nullopt) {
  OrderReport r;
  r.sent = sent;
  r.outcome.state = state;
  r.outcome.order_id = std::move(id);
  r.outcome.reason = std::move(reason);
  r.outcome.remaining = remaining;
  r.wait = 2500ms;
  if (sent == SentKind::Close) r.close = plan(100, "POS-1", std::nullopt, 0);
  return r;
}

TEST(TradingOutcome, OneLinePerOutcome) {
  OrderReport working_close = report(SentKind::Close, OrderState::NotConfirmed, "9");
  working_close.outcome.order.emplace().status = "WORKING";
  const struct {
    OrderReport report;
    std::string line;
  } cases[] = {
      {report(SentKind::Order, OrderState::Working, "4711"), "Order 4711 WORKING\n"},
      {report(SentKind::Order, OrderState::Pending, "4711"), "Order 4711 PENDING\n"},
      {report(SentKind::Order, OrderState::Filled, "4711"), "Order 4711 FILLED\n"},
      {report(SentKind::Order, OrderState::Cancelled, "4711"), "Order 4711 CANCELLED\n"},
      {report(SentKind::Order, OrderState::Rejected, "4711", "insufficient margin"),
       "Order 4711 REJECTED: insufficient margin\n"},
      {report(SentKind::Order, OrderState::Rejected, std::nullopt, "Unknown instrument \x1b[31mX"),
       "Order REJECTED: Unknown instrument \xEF\xBF\xBD[31mX\n"},
      {report(SentKind::Order, OrderState::Rejected, "4711"), "Order 4711 REJECTED\n"},
      {report(SentKind::Order, OrderState::NotConfirmed, "4711"),
       "Order 4711 not confirmed within 2.5 s; vexmoor-cli orders shows its state\n"},
      {report(SentKind::Order, OrderState::NotConfirmed, std::nullopt),
       "Order not confirmed within 2.5 s; vexmoor-cli orders shows whether it was placed\n"},
      {report(SentKind::Cancel, OrderState::Cancelled, "4711"), "Order 4711 CANCELLED\n"},
      {report(SentKind::Cancel, OrderState::Filled, "4711"), "Order 4711 FILLED\n"},
      {report(SentKind::Cancel, OrderState::Rejected, "4711", "cannot be cancelled"),
       "Cancel of order 4711 REJECTED: cannot be cancelled\n"},
      {report(SentKind::Cancel, OrderState::NotConfirmed, "4711"),
       "Cancel of order 4711 not confirmed within 2.5 s; vexmoor-cli orders shows its state\n"},
      {report(SentKind::Close, OrderState::PositionClosed, std::nullopt, "", 0.0),
       "Position AAPL closed\n"},
      {report(SentKind::Close, OrderState::PositionReduced, "9", "", 50.0),
       "Position AAPL reduced to 50\n"},
      {report(SentKind::Close, OrderState::Rejected, "9", "no permissions"),
       "Close of position AAPL REJECTED: no permissions\n"},
      {report(SentKind::Close, OrderState::Cancelled, "9"),
       "Close of position AAPL: order 9 CANCELLED\n"},
      {report(SentKind::Close, OrderState::NotConfirmed, std::nullopt),
       "Close of position AAPL not confirmed within 2.5 s; vexmoor-cli positions shows the "
       "truth\n"},
      {working_close,
       "Close of position AAPL not confirmed within 2.5 s (order 9 WORKING); vexmoor-cli "
       "positions shows the truth\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_text(c.report), c.line);
}

TEST(TradingOutcome, JsonDocuments) {
  OrderReport working = report(SentKind::Order, OrderState::Working, "4711");
  working.answer = "Order 4711 submitted";
  Order order;
  order.order_id = "4711";
  working.outcome.order = order;
  EXPECT_EQ(outcome_json(working), R"({"orderId":"4711","status":"WORKING","confirmed":true,)"
                                   R"("answer":"Order 4711 submitted","order":)" +
                                       encode_order(order) + "}\n");

  OrderReport silent = report(SentKind::Order, OrderState::NotConfirmed, std::nullopt);
  silent.answer = "{\"requestId\":\"r\"}";
  EXPECT_EQ(
      outcome_json(silent),
      R"({"orderId":null,"status":null,"confirmed":false,"answer":"{\"requestId\":\"r\"}","order":null})"
      "\n");

  OrderReport rejected =
      report(SentKind::Order, OrderState::Rejected, std::nullopt, "Unknown instrument X");
  rejected.answer = "bad \xff";
  EXPECT_EQ(outcome_json(rejected),
            "{\"orderId\":null,\"status\":\"REJECTED\",\"confirmed\":true,"
            "\"answer\":\"bad \xEF\xBF\xBD\",\"order\":null,"
            "\"reason\":\"Unknown instrument X\"}\n");

  OrderReport reduced =
      report(SentKind::Close, OrderState::PositionReduced, std::nullopt, "", 50.0);
  EXPECT_EQ(
      outcome_json(reduced),
      R"({"orderId":null,"status":"REDUCED","confirmed":true,"answer":"","order":null,)"
      R"("position":{"positionKey":{"instrumentId":"3438","positionCode":"POS-1"},"quantity":100.0,)"
      R"("symbol":"AAPL"},"remaining":50.0})"
      "\n");
}

// The broker's own answer goes into the document as the JSON value it is,
// compact and in its own member order; anything else stays a string.
TEST(TradingOutcome, TheBrokersJsonAnswerIsAJsonValue) {
  const struct {
    std::string answer;
    bool from_broker;
    std::string written;
  } cases[] = {
      {"{\"requestId\":\"r\"}", true, R"({"requestId":"r"})"},
      {"{ \"orderId\": 700002,\n  \"a\": [1, 2.5, null] }", true,
       R"({"orderId":700002,"a":[1,2.5,null]})"},
      {"<html>busy</html>", true, R"("<html>busy</html>")"},
      {"", true, R"("")"},
      {"{\"requestId\":\"r\"}", false, R"("{\"requestId\":\"r\"}")"},
      {"Order 12 submitted", false, R"("Order 12 submitted")"},
  };
  for (const auto& c : cases) {
    OrderReport answered = report(SentKind::Order, OrderState::NotConfirmed, std::nullopt);
    answered.answer = c.answer;
    answered.answer_from_broker = c.from_broker;
    EXPECT_EQ(outcome_json(answered),
              R"({"orderId":null,"status":null,"confirmed":false,"answer":)" + c.written +
                  R"(,"order":null})"
                  "\n")
        << c.answer;
  }
}

TEST(FailureJson, KindMessageCodeAndWhatTheBrokerSaid) {
  const struct {
    Error error;
    std::string document;
  } cases[] = {
      {Error::config("Config file not found: /x.toml"),
       R"({"error":{"kind":"Config","message":"config error: Config file not found: /x.toml","code":"Unspecified"}})"},
      {Error::config("Unknown symbol NOSUCH: nothing sent").with_code(ErrorCode::NotFound),
       R"({"error":{"kind":"Config","message":"config error: Unknown symbol NOSUCH: nothing sent","code":"NotFound"}})"},
      {Error::http_status(404, "http://127.0.0.1:1/api/x", "{}"),
       R"({"error":{"kind":"Http","message":"HTTP error: HTTP 404 from http://127.0.0.1:1/api/x: {}",)"
       R"("code":"Refused","httpStatus":404}})"},
      {Error::config("Failed to connect: TWS error 326: in use")
           .with_code(ErrorCode::Refused)
           .with_broker_code(326),
       R"({"error":{"kind":"Config","message":"config error: Failed to connect: TWS error 326: in use",)"
       R"("code":"Refused","brokerCode":326}})"},
      {Error::live_account_guard("U1", false),
       R"({"error":{"kind":"LiveAccountGuard","message":"live account guard: account U1 is not a paper account )"
       R"((paperMoney=Some(false)). Set allow_live = true to trade on live accounts.","code":"Unspecified"}})"},
      {Error::login("bad \x1b[2J"),
       R"({"error":{"kind":"Login","message":"login failed: bad \u001b[2J",)"
       R"("code":"Unspecified"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_json(c.error), c.document + "\n");
}

TEST(TradingPreview, StopsTrailsProtectionModifyAndFlatten) {
  OrderRequest stop = order_request("SELL", 10, std::nullopt, "GTC");
  stop.type = OrderType::Stop;
  stop.stop_price = 185;
  EXPECT_EQ(describe_request(stop), "SELL 10 AAPL STOP 185 GTC");
  stop.type = OrderType::StopLimit;
  stop.limit_price = 184.5;
  EXPECT_EQ(describe_request(stop), "SELL 10 AAPL STOP_LIMIT stop 185 limit 184.5 GTC");
  OrderRequest trail = order_request("SELL", 10, std::nullopt);
  trail.type = OrderType::TrailingStop;
  trail.trailing_amount = 0.5;
  EXPECT_EQ(describe_request(trail), "SELL 10 AAPL TRAILING_STOP trail 0.5 DAY");
  trail.trailing_amount.reset();
  trail.trailing_percent = 1.5;
  EXPECT_EQ(describe_request(trail), "SELL 10 AAPL TRAILING_STOP trail 1.5% DAY");

  OrderRequest entry = order_request("BUY", 100, 190.0, "GTC");
  entry.protection = Protection{185.0, 200.0};
  EXPECT_EQ(order_preview(entry, "DU4817203", "Paper"),
            "Order: BUY 100 AAPL LIMIT 190 GTC, stop-loss 185, take-profit 200, on account "
            "DU4817203 (Paper)\n");
  entry.protection = Protection{std::nullopt, 200.0};
  EXPECT_EQ(order_preview(entry, "DU4817203", "Paper"),
            "Order: BUY 100 AAPL LIMIT 190 GTC, take-profit 200, on account DU4817203 (Paper)\n");

  Order working;
  working.order_id = "143";
  working.instrument = "AAPL";
  working.side = "SELL";
  working.order_type = "STOP";
  working.status = "WORKING";
  working.quantity = 10;
  working.limit_price = 0.0;  // as TWS reports a stop
  working.stop_price = 185;
  OrderRequest moved = order_request("SELL", 10, std::nullopt, "GTC");
  moved.type = OrderType::Stop;
  moved.stop_price = 187.5;
  EXPECT_EQ(modify_preview(working, moved, "DU1", "Paper"),
            "Modify: order 143 (SELL 10 AAPL STOP 185 WORKING) to SELL 10 AAPL STOP 187.5 GTC on "
            "account DU1 (Paper)\n");
  EXPECT_EQ(cancel_preview(working, "DU1", "Paper"),
            "Cancel: order 143 (SELL 10 AAPL STOP 185 WORKING) on account DU1 (Paper)\n");

  FlattenPlan flatten;
  flatten.account_id = "DU1";
  flatten.cancels = {working};
  flatten.closes = {plan(100, "AAPL", std::nullopt, 0), plan(-5, "TSLA", std::nullopt, 0)};
  EXPECT_EQ(flatten_preview(flatten, kIbkr, "Paper"),
            "Flatten: 1 cancel, then 2 closes on account DU1 (Paper)\n"
            "  Cancel: order 143 (SELL 10 AAPL STOP 185 WORKING)\n"
            "  Close: position AAPL (100) with SELL 100 AAPL MARKET DAY\n"
            "  Close: position AAPL (TSLA, -5) with BUY 5 AAPL MARKET DAY\n");
  flatten.closes.clear();
  EXPECT_EQ(flatten_preview(flatten, kDxTrade, "Live").substr(0, 45),
            "Flatten: 1 cancel on account DU1 (Live)\n  Can");
}

OrderReport report_of(SentKind sent, OrderState state, std::optional<std::string> id = "143") {
  OrderReport report;
  report.sent = sent;
  report.outcome.state = state;
  report.outcome.order_id = std::move(id);
  report.wait = 10s;
  report.protection_wait = 10s;
  return report;
}

ProtectionReport protection_of(bool filled, OrderState stop_loss, OrderState take_profit) {
  ProtectionReport protection;
  protection.entry_filled = filled;
  protection.legs = {{ProtectionLeg::Kind::StopLoss, 185, "144", stop_loss, {}},
                     {ProtectionLeg::Kind::TakeProfit, 200, "145", take_profit, {}}};
  return protection;
}

TEST(TradingOutcome, ModifyProtectionAndFlattenLines) {
  EXPECT_EQ(outcome_text(report_of(SentKind::Modify, OrderState::Working)),
            "Order 143 modified: WORKING\n");
  OrderReport refused = report_of(SentKind::Modify, OrderState::Rejected);
  refused.outcome.reason = "too far";
  EXPECT_EQ(outcome_text(refused), "Modify of order 143 REJECTED: too far\n");
  EXPECT_EQ(outcome_text(report_of(SentKind::Modify, OrderState::NotConfirmed)),
            "Modify of order 143 not confirmed within 10 s; vexmoor-cli orders shows its state\n");
  EXPECT_EQ(outcome_text(report_of(SentKind::Modify, OrderState::Filled)), "Order 143 FILLED\n");

  OrderReport entry = report_of(SentKind::Order, OrderState::Filled);
  entry.protection = protection_of(true, OrderState::Working, OrderState::Working);
  EXPECT_EQ(outcome_text(entry),
            "Order 143 FILLED\nProtection live: stop-loss 185 (order 144), take-profit 200 (order "
            "145)\n");
  EXPECT_TRUE(protection_ok(entry));
  entry.protection = protection_of(true, OrderState::Working, OrderState::NotConfirmed);
  entry.protection->legs[1].order_id.reset();
  EXPECT_EQ(outcome_text(entry),
            "Order 143 FILLED\nProtection NOT confirmed: stop-loss 185 (order 144) WORKING, "
            "take-profit 200 not seen "
            "within 10 s; vexmoor-cli orders shows what is on the book\n");
  EXPECT_FALSE(protection_ok(entry));
  entry.protection = protection_of(true, OrderState::Rejected, OrderState::Pending);
  entry.protection->legs[0].reason = "no stops";
  EXPECT_EQ(outcome_text(entry),
            "Order 143 FILLED\nProtection NOT confirmed: stop-loss 185 (order 144) REJECTED: no "
            "stops, take-profit "
            "200 (order 145) PENDING; vexmoor-cli orders shows what is on the book\n");
  OrderReport resting = report_of(SentKind::Order, OrderState::Working);
  resting.protection = protection_of(false, OrderState::Pending, OrderState::Pending);
  EXPECT_EQ(outcome_text(resting),
            "Order 143 WORKING\nProtection attached: stop-loss 185 (order 144), take-profit 200 "
            "(order 145); it starts when the entry fills\n");
  EXPECT_TRUE(protection_ok(resting));
  OrderReport rejected = report_of(SentKind::Order, OrderState::Rejected);
  rejected.protection = protection_of(false, OrderState::NotConfirmed, OrderState::NotConfirmed);
  EXPECT_EQ(outcome_text(rejected), "Order 143 REJECTED\n");

  const std::string json = outcome_json(entry);
  const auto doc = nlohmann::json::parse(json);
  EXPECT_EQ(doc["protection"]["live"], false);
  EXPECT_EQ(doc["protection"]["entryFilled"], true);
  EXPECT_EQ(doc["protection"]["stopLoss"],
            nlohmann::json::parse(
                R"({"price":185.0,"orderId":"144","status":"REJECTED","reason":"no stops"})"));
  EXPECT_EQ(doc["protection"]["takeProfit"]["status"], "PENDING");

  FlattenPlan flatten;
  flatten.account_id = "DU1";
  OrderReport cancelled = report_of(SentKind::Cancel, OrderState::Cancelled);
  OrderReport not_sent = report_of(SentKind::Cancel, OrderState::NotConfirmed, "146");
  not_sent.not_sent = "IBKR client disconnected";
  OrderReport closed = report_of(SentKind::Close, OrderState::PositionClosed, std::nullopt);
  closed.close = plan(100, "AAPL", std::nullopt, 0);
  const std::vector<OrderReport> reports = {cancelled, not_sent, closed};
  EXPECT_EQ(
      flatten_text(flatten, reports, {"order 146"}),
      "Order 143 CANCELLED\nSending the cancel of order 146 failed: IBKR client disconnected\n"
      "Position AAPL closed\nStill open: order 146\n");
  EXPECT_EQ(flatten_text(flatten, {cancelled}, {}), "Order 143 CANCELLED\nAccount DU1 is flat.\n");
  flatten.scope = FlattenScope::OrdersOnly;
  EXPECT_EQ(flatten_text(flatten, {cancelled}, {}),
            "Order 143 CANCELLED\nAccount DU1 has no pending orders.\n");
  flatten.scope = FlattenScope::PositionsOnly;
  EXPECT_EQ(flatten_text(flatten, {}, {}), "Account DU1 has no open positions.\n");
  const auto flat = nlohmann::json::parse(flatten_json(flatten, reports, {"order 146"}));
  EXPECT_EQ(flat["account"], "DU1");
  EXPECT_EQ(flat["flat"], false);
  ASSERT_EQ(flat["cancels"].size(), 2u);
  EXPECT_EQ(flat["cancels"][1]["notSent"], "IBKR client disconnected");
  ASSERT_EQ(flat["closes"].size(), 1u);
  EXPECT_EQ(flat["closes"][0]["status"], "CLOSED");
  EXPECT_EQ(flat["stillOpen"], nlohmann::json::array({"order 146"}));
}

TEST(LookupText, SearchRowsAndInstrumentLines) {
  EXPECT_EQ(search_text({}), "No matches.\n");
  EXPECT_EQ(search_text({SymbolSuggest{"265598", "AAPL", "APPLE INC", "Stock"},
                         SymbolSuggest{"1", std::nullopt, std::nullopt, std::nullopt},
                         SymbolSuggest{std::nullopt, "EUR/USD", "Euro \x1b[2J", "FOREX"}}),
            "Symbol           Type         Description\n"
            "AAPL             Stock        APPLE INC\n"
            "1                ?\n"
            "EUR/USD          FOREX        Euro \xEF\xBF\xBD[2J\n");

  Instrument instrument;
  instrument.id = "3438";
  instrument.symbol = "EUR/USD";
  instrument.instrument_type = "FOREX";
  instrument.precision = 5;
  instrument.quantity_increment = 1000;
  instrument.price_increment = 0.00001;
  instrument.open = false;
  instrument.additional_fields = TextFields{{"isin", "EU0009652759"}};
  EXPECT_EQ(instrument_text(instrument),
            "Id: 3438\n"
            "Symbol: EUR/USD\n"
            "Type: FOREX\n"
            "Precision: 5\n"
            "Quantity increment: 1000\n"
            "Price increment: 1e-05\n"
            "Open: no\n"
            "isin: EU0009652759\n");
  EXPECT_EQ(instrument_text(Instrument{}), "");
}

TEST(ReportsJson, TheFourReports) {
  AppState state;
  EXPECT_EQ(status_json(state), R"({"account":null,"metrics":null,"positions":0,"orders":0})"
                                "\n");
  EXPECT_EQ(positions_json(state), "[]\n");
  EXPECT_EQ(orders_json(state), "[]\n");
  EXPECT_EQ(accounts_json(state), R"({"current":null,"accounts":[]})"
                                  "\n");

  Account account;
  account.id = "1001";
  account.paper = true;
  state.accounts = {account};
  state.current_account = account;
  state.metrics = AccountMetrics{};
  state.metrics->equity = 50250.5;
  state.positions.resize(2);
  state.orders.resize(1);
  EXPECT_EQ(
      status_json(state),
      R"({"account":{"id":"1001","paperMoney":true},"metrics":{"equity":50250.5},"positions":2,"orders":1})"
      "\n");
  EXPECT_EQ(positions_json(state), "[{},{}]\n");
  EXPECT_EQ(orders_json(state), "[" + encode_order(Order{}) + "]\n");
  EXPECT_EQ(accounts_json(state),
            R"({"current":"1001","accounts":[{"id":"1001","paperMoney":true}]})"
            "\n");
}

}  // namespace
}  // namespace vexmoor::cli
