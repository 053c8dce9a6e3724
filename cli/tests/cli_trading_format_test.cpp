// The texts of the order commands and lookups: previews, outcome lines, the
// JSON documents, search rows and instrument lines.
#include <gtest/gtest.h>

#include "lookup_format.hpp"
#include "reports_json.hpp"
#include "trading_format.hpp"
#include "vexmoor/dxtrade/connect.hpp"
#include "vexmoor/ibkr/connect.hpp"

namespace vexmoor::cli {
namespace {

using namespace std::chrono_literals;

OrderRequest order_request(std::string side, double quantity, std::optional<double> price, std::string tif = "DAY") {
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

ClosePlan plan(double quantity, std::string code, std::optional<OrderRequest> order, double remaining) {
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
  dx.legs = std::vector<OrderLeg>{OrderLeg{"EUR/USD", "OPENING", 1.0851, 1, -1000, 0, -1000, std::nullopt}};
  EXPECT_EQ(cancel_preview(dx, "1001", "Paper"),
            "Cancel: order 700001 (SELL 1000 EUR/USD LIMIT 1.0851 WORKING) on account 1001 (Paper)\n");
  Order bare;
  bare.order_chain_id = "9\x1b";
  EXPECT_EQ(cancel_preview(bare, "1001", "Live"), "Cancel: order 9\xEF\xBF\xBD on account 1001 (Live)\n");

  EXPECT_EQ(close_preview(plan(1000, "POS-1", std::nullopt, 0), kDxTrade, "1001", "Paper"),
            "Close: position AAPL (POS-1, 1000) with the platform's close request on account 1001 (Paper)\n");
  EXPECT_EQ(close_preview(plan(-100, "AAPL", std::nullopt, 0), kIbkr, "DU1", "Paper"),
            "Close: position AAPL (-100) with BUY 100 AAPL MARKET DAY on account DU1 (Paper)\n");
  EXPECT_EQ(close_preview(plan(101, "AAPL", order_request("SELL", 50, std::nullopt), 51), kIbkr, "DU1", "Paper"),
            "Close: half of position AAPL (101) with SELL 50 AAPL MARKET DAY, leaving 51 on account DU1 (Paper)\n");
}

OrderReport report(SentKind sent, OrderState state, std::optional<std::string> id, std::string reason = "",
                   std::optional<double> remaining = std::nullopt) {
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
      {report(SentKind::Close, OrderState::PositionClosed, std::nullopt, "", 0.0), "Position AAPL closed\n"},
      {report(SentKind::Close, OrderState::PositionReduced, "9", "", 50.0), "Position AAPL reduced to 50\n"},
      {report(SentKind::Close, OrderState::Rejected, "9", "no permissions"),
       "Close of position AAPL REJECTED: no permissions\n"},
      {report(SentKind::Close, OrderState::Cancelled, "9"), "Close of position AAPL: order 9 CANCELLED\n"},
      {report(SentKind::Close, OrderState::NotConfirmed, std::nullopt),
       "Close of position AAPL not confirmed within 2.5 s; vexmoor-cli positions shows the truth\n"},
      {working_close, "Close of position AAPL not confirmed within 2.5 s (order 9 WORKING); vexmoor-cli "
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
  EXPECT_EQ(outcome_json(silent),
            R"({"orderId":null,"status":null,"confirmed":false,"answer":"{\"requestId\":\"r\"}","order":null})"
            "\n");

  OrderReport rejected = report(SentKind::Order, OrderState::Rejected, std::nullopt, "Unknown instrument X");
  rejected.answer = "bad \xff";
  EXPECT_EQ(outcome_json(rejected), "{\"orderId\":null,\"status\":\"REJECTED\",\"confirmed\":true,"
                                    "\"answer\":\"bad \xEF\xBF\xBD\",\"order\":null,"
                                    "\"reason\":\"Unknown instrument X\"}\n");

  OrderReport reduced = report(SentKind::Close, OrderState::PositionReduced, std::nullopt, "", 50.0);
  EXPECT_EQ(outcome_json(reduced),
            R"({"orderId":null,"status":"REDUCED","confirmed":true,"answer":"","order":null,)"
            R"("position":{"positionKey":{"instrumentId":"3438","positionCode":"POS-1"},"quantity":100.0,)"
            R"("symbol":"AAPL"},"remaining":50.0})"
            "\n");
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
  EXPECT_EQ(status_json(state), R"({"account":null,"metrics":null,"positions":0,"orders":0})" "\n");
  EXPECT_EQ(positions_json(state), "[]\n");
  EXPECT_EQ(orders_json(state), "[]\n");
  EXPECT_EQ(accounts_json(state), R"({"current":null,"accounts":[]})" "\n");

  Account account;
  account.id = "1001";
  account.paper = true;
  state.accounts = {account};
  state.current_account = account;
  state.metrics = AccountMetrics{};
  state.metrics->equity = 50250.5;
  state.positions.resize(2);
  state.orders.resize(1);
  EXPECT_EQ(status_json(state),
            R"({"account":{"id":"1001","paperMoney":true},"metrics":{"equity":50250.5},"positions":2,"orders":1})"
            "\n");
  EXPECT_EQ(positions_json(state), "[{},{}]\n");
  EXPECT_EQ(orders_json(state), "[" + encode_order(Order{}) + "]\n");
  EXPECT_EQ(accounts_json(state), R"({"current":"1001","accounts":[{"id":"1001","paperMoney":true}]})" "\n");
}

}  // namespace
}  // namespace vexmoor::cli
