// Mapping what TWS reports into the domain records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ibkr/closing_order.hpp"
#include "ibkr/connect_failure.hpp"
#include "ibkr/float_text.hpp"
#include "ibkr/notices.hpp"
#include "ibkr/quotes.hpp"
#include "ibkr/types.hpp"

namespace vexmoor::ibkr {
namespace {

// Baseline report for the order tests. Prices, parent, group and trailing fields keep their
// defaults, so a test sets only those it is about, and PreSubmitted is the status used when no
// separate status report is given.
tws::OpenOrder open_order(std::string order_type, std::string action, std::string tif) {
  tws::OpenOrder o;
  o.order_id = 42;
  o.contract.symbol = "AAPL";
  o.action = std::move(action);
  o.total_quantity = 10;
  o.order_type = std::move(order_type);
  o.tif = std::move(tif);
  o.account = "DU1";
  o.status = "PreSubmitted";
  return o;
}

TEST(IbkrAccount, PaperExactlyForTheDuPrefix) {
  // The whole record comes from the id: it fills the first two fields, the currency is USD and the
  // two optional fields stay unset. The prefix test is case-sensitive, so "du123" is not paper,
  // and neither is an empty id.
  const Account paper = account_from_ibkr("DU111");
  EXPECT_EQ(paper, (Account{"DU111", "DU111", std::nullopt, std::nullopt, "USD", true}));
  EXPECT_EQ(account_from_ibkr("U1234567").paper, false);
  EXPECT_EQ(account_from_ibkr("du123").paper, false);
  EXPECT_EQ(account_from_ibkr("").paper, false);
}

TEST(IbkrMetrics, EachTagFillsItsField) {
  // Every tag has a different number, so two swapped fields would show up in the comparison.
  // SettledCash and Cushion have no counterpart in the expected record, which pins down that tags
  // without a field are ignored.
  const std::map<std::string, double> values = {
      {"AvailableFunds", 1}, {"UnrealizedPnL", 2},  {"EquityWithLoanValue", 3},
      {"InitMarginReq", 4},  {"MaintMarginReq", 5}, {"NetLiquidation", 6},
      {"TotalCashValue", 7}, {"BuyingPower", 8},    {"RealizedPnL", 9},
      {"SettledCash", 10},   {"Cushion", 11},
  };
  AccountMetrics expected;
  expected.available_funds = 1;
  expected.open_pl = 2;
  expected.equity = 3;
  expected.initial_margin = 4;
  expected.maintenance_margin = 5;
  expected.net_liquidation = 6;
  expected.cash_without_loan = 7;
  expected.stock_buying_power = 8;
  expected.day_closed_pl = 9;
  EXPECT_EQ(metrics_from_summary(values), expected);

  // Tags missing from the map leave their fields as a default record has them, so a partial
  // summary must not turn into made-up figures.
  AccountMetrics only_net;
  only_net.net_liquidation = 1000.5;
  EXPECT_EQ(metrics_from_summary({{"NetLiquidation", 1000.5}}), only_net);
}

TEST(IbkrMetrics, PnlUpdateWithAndWithoutSummary) {
  AccountMetrics summary;
  summary.available_funds = 1;
  summary.open_pl = 99;  // the summary's own P&L figures are not used
  summary.day_closed_pl = 98;
  summary.equity = 3;
  summary.initial_margin = 4;
  summary.maintenance_margin = 5;
  summary.net_liquidation = 6;
  summary.cash_without_loan = 7;
  summary.stock_buying_power = 8;
  const tws::Pnl full{7, 12.5, -3.25, 4.0};

  // The P&L update replaces three fields and leaves the rest of the summary alone: open_pl goes
  // from 99 to -3.25, day_closed_pl from 98 to 4.0, and day_net_pl becomes 12.5.
  AccountMetrics expected = summary;
  expected.open_pl = -3.25;
  expected.day_closed_pl = 4.0;
  expected.day_net_pl = 12.5;
  EXPECT_EQ(metrics_from_pnl(full, summary), expected);

  AccountMetrics without_summary;
  without_summary.open_pl = -3.25;
  without_summary.day_closed_pl = 4.0;
  without_summary.day_net_pl = 12.5;
  EXPECT_EQ(metrics_from_pnl(full, std::nullopt), without_summary);

  // Before server version 129/135 neither unrealized nor realized P&L exists.
  AccountMetrics old_server;
  // The two missing figures are treated differently: an absent realized P&L becomes 0.0, while an
  // absent unrealized P&L leaves open_pl as in a default record.
  old_server.day_closed_pl = 0.0;
  old_server.day_net_pl = 12.5;
  EXPECT_EQ(metrics_from_pnl(tws::Pnl{7, 12.5, std::nullopt, std::nullopt}, std::nullopt),
            old_server);
}

TEST(IbkrPosition, RowMapsToPosition) {
  tws::Position row;
  row.account = "DU1";
  row.contract.con_id = 4321;
  row.contract.symbol = "XYZ";
  row.position = -10;
  row.avg_cost = 25.5;

  // The uid joins account and contract id, and the key carries the id as text. The cost is the
  // size of the position times the average cost, 10 * 25.5 = 255, and stays positive for a short;
  // cost_basis is the average cost itself.
  Position expected;
  expected.uid = "DU1-4321";
  expected.account_id = "DU1";
  expected.position_key = PositionKey{"4321", "XYZ"};
  expected.quantity = -10;
  expected.cost = 255;
  expected.cost_basis = 25.5;
  expected.symbol = "XYZ";
  EXPECT_EQ(position_from_ibkr(row), expected);
}

TEST(IbkrOrder, OpenOrderWithoutStatus) {
  tws::OpenOrder report = open_order("STP LMT", "SSHORT", "FOK");
  report.limit_price = 101.5;

  // With a null status the order's own PreSubmitted decides, giving PENDING, and the fill fields
  // keep their defaults. The chain id repeats the order id, SSHORT becomes SELL, and FOK falls
  // back to DAY in both time-in-force fields.
  Order expected;
  expected.account = "DU1";
  expected.order_id = "42";
  expected.order_chain_id = "42";
  expected.instrument = "AAPL";
  expected.side = "SELL";
  expected.order_type = "STOP_LIMIT";
  expected.tif = "DAY";
  expected.time_in_force = "DAY";
  expected.status = "PENDING";
  expected.quantity = 10;
  expected.limit_price = 101.5;
  EXPECT_EQ(order_from_ibkr(report, nullptr), expected);
}

TEST(IbkrOrder, StatusReportWins) {
  const tws::OpenOrder report = open_order("LMT", "BUY", "GTC");
  tws::OrderStatus status;
  status.order_id = 42;
  status.status = "Filled";
  status.filled = 4;
  status.remaining = 6;
  status.avg_fill_price = 99.5;

  // The report itself still says PreSubmitted, so FILLED can only come from the status passed
  // beside it. Side and limit price still come from the report, where no limit price was set.
  const Order order = order_from_ibkr(report, &status);
  EXPECT_EQ(order.status, "FILLED");
  EXPECT_EQ(order.side, "BUY");
  EXPECT_EQ(order.filled_quantity, 4);
  EXPECT_EQ(order.remaining_quantity, 6);
  EXPECT_EQ(order.average_price, 99.5);
  EXPECT_EQ(order.limit_price, std::nullopt);

  // An average price of 0 means that none is known, so it becomes unset; the filled and remaining
  // quantities are still taken over.
  status.avg_fill_price = 0;
  const Order unfilled = order_from_ibkr(report, &status);
  EXPECT_EQ(unfilled.average_price, std::nullopt);
  EXPECT_EQ(unfilled.filled_quantity, 4);
  EXPECT_EQ(unfilled.remaining_quantity, 6);
}

// TWS may report a fill by execution and status alone, before (or without)
// the order's own report.
TEST(IbkrOrder, FromItsStatusAndExecutionAlone) {
  tws::OrderStatus status;
  status.order_id = 7;
  status.status = "Filled";
  status.filled = 5;
  status.remaining = 0;
  status.avg_fill_price = 410.5;
  tws::Execution execution;
  execution.order_id = 7;
  execution.account = "DU1";
  execution.contract.symbol = "MSFT";
  execution.side = "SLD";

  // The total quantity is left at its default: it is not worked out from the 5 filled and 0
  // remaining. Order type and time in force are likewise absent, as neither source carries them
  // here.
  Order expected;
  expected.order_id = "7";
  expected.order_chain_id = "7";
  expected.status = "FILLED";
  expected.filled_quantity = 5;
  expected.remaining_quantity = 0;
  expected.average_price = 410.5;
  EXPECT_EQ(order_from_status(status, nullptr), expected);
  // Only the execution can supply account, instrument and side. It uses its own side codes, SLD
  // for a sale and BOT for a purchase, not the BUY and SELL of an order report.
  expected.account = "DU1";
  expected.instrument = "MSFT";
  expected.side = "SELL";
  EXPECT_EQ(order_from_status(status, &execution), expected);
  execution.side = "BOT";
  EXPECT_EQ(order_from_status(status, &execution).side, "BUY");
}

// The stop price a stop triggers at, a trailing stop's figures and a
// bracket child's links; TWS's 0 for unused prices is no stop price.
TEST(IbkrOrder, StopPricesTrailsAndBracketLinks) {
  // The meaning of aux_price depends on the order type: for STP it is the trigger price, for TRAIL
  // it is the trailing amount, and the trigger then comes from trail_stop_price.
  tws::OpenOrder stop = open_order("STP", "SELL", "GTC");
  stop.aux_price = 185.5;
  stop.limit_price = 0.0;
  stop.parent_id = 41;
  stop.oca_group = "vx-41";
  const Order stop_order = order_from_ibkr(stop, nullptr);
  EXPECT_EQ(stop_order.stop_price, 185.5);
  // A limit price reported as 0 is kept as 0.0, unlike an aux_price of 0, which becomes unset.
  // Code that reads a stop order must not take this field as a real limit.
  EXPECT_EQ(stop_order.limit_price, 0.0);
  EXPECT_EQ(stop_order.parent_id, "41");
  EXPECT_EQ(stop_order.oca_group, "vx-41");
  EXPECT_EQ(stop_order.trailing_amount, std::nullopt);

  // The same zero aux_price on a limit order gives no stop price, and a default parent id and
  // group give unset links instead of "0" or empty text.
  tws::OpenOrder limit = open_order("LMT", "BUY", "DAY");
  limit.limit_price = 150.0;
  limit.aux_price = 0.0;
  const Order limit_order = order_from_ibkr(limit, nullptr);
  EXPECT_EQ(limit_order.stop_price, std::nullopt);
  EXPECT_EQ(limit_order.parent_id, std::nullopt);
  EXPECT_EQ(limit_order.oca_group, std::nullopt);

  tws::OpenOrder by_amount = open_order("TRAIL", "SELL", "GTC");
  by_amount.aux_price = 0.5;
  by_amount.trail_stop_price = 189.25;
  const Order amount_order = order_from_ibkr(by_amount, nullptr);
  EXPECT_EQ(amount_order.stop_price, 189.25);
  EXPECT_EQ(amount_order.trailing_amount, 0.5);
  EXPECT_EQ(amount_order.trailing_percent, std::nullopt);

  // A trail by percent has a zero aux_price, which must not appear as a trailing amount of 0. No
  // trail_stop_price was reported, so there is no stop price either.
  tws::OpenOrder by_percent = open_order("TRAIL", "SELL", "GTC");
  by_percent.aux_price = 0.0;
  by_percent.trailing_percent = 1.5;
  const Order percent_order = order_from_ibkr(by_percent, nullptr);
  EXPECT_EQ(percent_order.stop_price, std::nullopt);
  EXPECT_EQ(percent_order.trailing_amount, std::nullopt);
  EXPECT_EQ(percent_order.trailing_percent, 1.5);
}

TEST(IbkrOrder, TypeSideAndTimeInForceTables) {
  // Codes match exactly and unknown ones pass through unchanged, as "mkt" and the empty code show.
  const std::pair<const char*, const char*> types[] = {
      {"MKT", "MARKET"},  {"LMT", "LIMIT"}, {"STP", "STOP"}, {"STP LMT", "STOP_LIMIT"},
      {"TRAIL", "TRAIL"}, {"mkt", "mkt"},   {"", ""},
  };
  for (const auto& [code, name] : types) {
    EXPECT_EQ(order_from_ibkr(open_order(code, "BUY", "DAY"), nullptr).order_type, name) << code;
  }
  // Only the exact word BUY gives BUY; any other action counts as a sale, even lower-case "buy".
  const std::pair<const char*, const char*> actions[] = {
      {"BUY", "BUY"}, {"SELL", "SELL"}, {"SSHORT", "SELL"}, {"SLONG", "SELL"}, {"buy", "SELL"}};
  for (const auto& [action, side] : actions) {
    EXPECT_EQ(order_from_ibkr(open_order("MKT", action, "DAY"), nullptr).side, side) << action;
  }
  // GTC, IOC and GTD keep their names and everything else becomes DAY, including a lower-case
  // "gtc" and an empty code. Both output fields must agree, so a change to one has to be made to
  // the other.
  const std::pair<const char*, const char*> tifs[] = {
      {"GTC", "GTC"}, {"IOC", "IOC"}, {"GTD", "GTD"}, {"DAY", "DAY"}, {"OPG", "DAY"},
      {"FOK", "DAY"}, {"DTC", "DAY"}, {"AUC", "DAY"}, {"gtc", "DAY"}, {"", "DAY"},
  };
  for (const auto& [code, name] : tifs) {
    const Order order = order_from_ibkr(open_order("MKT", "BUY", code), nullptr);
    EXPECT_EQ(order.tif, name) << code;
    EXPECT_EQ(order.time_in_force, name) << code;
  }
}

TEST(IbkrOrderStatus, KnownStatusesAndTheAsciiUpperCaseFallback) {
  // Known statuses are matched with their exact case before the fallback: "apicancelled" is not
  // ApiCancelled, so it is only upper-cased. PendingCancel comes out as PENDINGCANCEL, the same
  // text that plain upper-casing would give, and not as CANCELLED.
  const std::pair<const char*, const char*> cases[] = {
      {"ApiPending", "PENDING"},
      {"PendingSubmit", "PENDING"},
      {"PreSubmitted", "PENDING"},
      {"Submitted", "WORKING"},
      {"Filled", "FILLED"},
      {"Cancelled", "CANCELLED"},
      {"ApiCancelled", "CANCELLED"},
      {"Inactive", "REJECTED"},
      {"PendingCancel", "PENDINGCANCEL"},
      {"apicancelled", "APICANCELLED"},
      {"", ""},
      {"Pending Cancel_2", "PENDING CANCEL_2"},
      {"az@[`{AZ", "AZ@[`{AZ"},  // only a to z change
      // Statuses are ASCII words: anything else passes through as it came.
      {"straße", "STRAßE"},
      {"éàüñøþÿ", "éàüñøþÿ"},
      {"ıi", "ıI"},
      {"отменён", "отменён"},
      {"ⓐ ａ 𐐨", "ⓐ ａ 𐐨"},
      {"漢字 123 abc", "漢字 123 ABC"},
  };
  for (const auto& [status, expected] : cases) {
    EXPECT_EQ(normalize_order_status(status), expected) << status;
  }
}

TEST(IbkrOrderStatus, InvalidUtf8PassesThrough) {
  // The literals are split after \xFF because a hex escape takes in every hex digit that follows,
  // and "b" is one. The bytes 0xFF and 0xC3 stay as they are while the letters around them change,
  // so the text need not be valid UTF-8.
  EXPECT_EQ(normalize_order_status("a\xFF"
                                   "b\xC3"),
            "A\xFF"
            "B\xC3");
  EXPECT_EQ(normalize_order_status("\xED\xA0\x80x"), "\xED\xA0\x80X");  // an encoded surrogate
  EXPECT_EQ(normalize_order_status("\xC0\xE1"), "\xC0\xE1");            // overlong
}

TEST(IbkrSecurityType, NameTable) {
  // Codes are case-sensitive, and an unknown one is not lost: it is wrapped with its quotes, so
  // "stk" gives Other("stk") and an empty code gives Other("").
  const std::pair<const char*, const char*> cases[] = {
      {"STK", "Stock"},          {"OPT", "Option"},        {"FUT", "Future"},
      {"IND", "Index"},          {"FOP", "FuturesOption"}, {"CASH", "ForexPair"},
      {"BAG", "Spread"},         {"WAR", "Warrant"},       {"BOND", "Bond"},
      {"CMDTY", "Commodity"},    {"NEWS", "News"},         {"FUND", "MutualFund"},
      {"CRYPTO", "Crypto"},      {"CFD", "CFD"},           {"XYZ", "Other(\"XYZ\")"},
      {"stk", "Other(\"stk\")"}, {"", "Other(\"\")"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(security_type_name(code), name) << code;
}

TEST(IbkrSymbolSuggest, FromContractDescription) {
  tws::ContractDescription entry;
  entry.con_id = 12087792;
  entry.symbol = "EUR";
  entry.sec_type = "CASH";
  // The contract id becomes text, and a description that was never set stays unset rather than
  // becoming an empty string.
  EXPECT_EQ(symbol_suggest_from_ibkr(entry),
            (SymbolSuggest{"12087792", "EUR", std::nullopt, "ForexPair"}));
  entry.description = "European Monetary Union Euro";
  EXPECT_EQ(symbol_suggest_from_ibkr(entry).description, "European Monetary Union Euro");
}

TEST(IbkrInstrument, FromContractDetails) {
  tws::ContractDetails details;
  details.contract.con_id = 265598;
  details.contract.symbol = "AAPL";
  details.contract.sec_type = "STK";
  details.contract.currency = "USD";
  details.contract.multiplier = "100";
  details.min_tick = 0.01;
  details.long_name = "APPLE INC";
  details.trading_hours = {"20260406:0400-20260406:2000", "20260407:CLOSED"};

  // With no description of its own, the instrument takes the long name. The multiplier text "100"
  // is parsed to a number, and the two trading-hours entries are joined with "; " into one string.
  Instrument expected;
  expected.id = "265598";
  expected.symbol = "AAPL";
  expected.description = "APPLE INC";
  expected.instrument_type = "Stock";
  expected.currency = "USD";
  expected.price_increment = 0.01;
  expected.multiplier = 100;
  expected.trading_hours = "20260406:0400-20260406:2000; 20260407:CLOSED";
  EXPECT_EQ(instrument_from_ibkr(details), expected);

  details.description = "Apple Inc. common stock";
  // Empty multiplier text, a zero tick and an empty list of hours all mean unknown and become
  // unset, so no caller computes with a tick or multiplier of 0.
  details.contract.multiplier = "";
  details.min_tick = 0;
  details.trading_hours.clear();
  const Instrument second = instrument_from_ibkr(details);
  EXPECT_EQ(second.description, "Apple Inc. common stock");
  EXPECT_EQ(second.multiplier, std::nullopt);
  EXPECT_EQ(second.price_increment, std::nullopt);
  EXPECT_EQ(second.trading_hours, std::nullopt);

  details.description = "";
  // Text that is not wholly a number gives no multiplier; the digits in "x100" are not picked out.
  // With the description emptied again, the long name returns.
  details.contract.multiplier = "x100";
  EXPECT_EQ(instrument_from_ibkr(details).description, "APPLE INC");
  EXPECT_EQ(instrument_from_ibkr(details).multiplier, std::nullopt);
}

TEST(IbkrFloatText, Grammar) {
  // Values out of range still parse: 1e400 becomes infinity and 1e-400 becomes 0. The row for
  // "-0.00" checks the value only, since -0.0 and 0.0 compare equal.
  const std::pair<const char*, double> numbers[] = {
      {"1000.5", 1000.5},  {"-12", -12},    {"+3", 3},         {".5", 0.5},
      {"5.", 5},           {"1e3", 1000},   {"1E-2", 0.01},    {"-0.00", -0.0},
      {"1e400", HUGE_VAL}, {"1e-400", 0.0}, {"inf", HUGE_VAL}, {"-Infinity", -HUGE_VAL},
  };
  for (const auto& [text, value] : numbers) {
    const auto parsed = parse_float(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
  // NaN equals nothing, itself included, so it cannot be a row in the table above; value_or(0)
  // makes a failed parse fail the check.
  EXPECT_TRUE(std::isnan(parse_float("NaN").value_or(0)));
  // The whole text has to fit the grammar, so spaces, a comma or a dangling exponent refuse it. It
  // is narrower than strtod, which accepts "0x10" and "nan(1)" and skips leading blanks.
  for (const char* text : {"", " 1", "1 ", "1,5", "0x10", "INDIVIDUAL", "+", "-", ".", "e5", "1e",
                           "1e+", "++1", "nan(1)", "infin"}) {
    EXPECT_EQ(parse_float(text), std::nullopt) << text;
  }
}

TEST(IbkrConnectHint, ChosenBySubstringInOrder) {
  const std::string refused = " \u2014 is TWS/Gateway running and accepting API connections?";
  const std::string rejected =
      " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
      "failed). "
      "Check that TWS is running and API connections are enabled.";
  EXPECT_EQ(refused.size(), 58u);
  EXPECT_EQ(rejected.size(), 152u);
  // The rejection markers are tried first, so "Connection refused; connection reset", which holds
  // a marker of each hint, gets the rejection one. Matching is case-sensitive: "connection
  // refused" and "Connection Reset" give no hint.
  const std::pair<const char*, const std::string*> cases[] = {
      {"failed to fill whole buffer", &rejected},
      {"connection reset by TWS/Gateway during the handshake", &rejected},
      {"Connection refused; connection reset", &rejected},
      {"connect to 127.0.0.1:4002 failed: Connection refused", &refused},
      {"No connection to TWS", &refused},
      {"connection refused", nullptr},
      {"Connection Reset", nullptr},
      {"no answer from TWS/Gateway to the handshake within 10 s", nullptr},
  };
  for (const auto& [text, hint] : cases) {
    EXPECT_EQ(connection_failure_hint(text), hint ? *hint : std::string()) << text;
  }
  EXPECT_EQ(connection_failure_text("127.0.0.1:4002", 2001,
                                    "connect to 127.0.0.1:4002 failed: Connection refused"),
            "Failed to connect to TWS/Gateway at 127.0.0.1:4002 (client_id=2001): connect to "
            "127.0.0.1:4002 failed: "
            "Connection refused" +
                refused);
  // A cause without a known marker ends the message with no hint, and a negative client id is
  // printed as it is.
  EXPECT_EQ(connection_failure_text("h:1", -3, "timed out"),
            "Failed to connect to TWS/Gateway at h:1 (client_id=-3): timed out");
}

// The defaults describe a stock in USD, the only kind that closing_order accepts, so each refusal
// case changes just the property it is about.
tws::Position position_row(std::string symbol, double quantity, std::string sec_type = "STK",
                           std::string currency = "USD", std::int32_t con_id = 1) {
  tws::Position row;
  row.account = "DU1";
  row.contract.con_id = con_id;
  row.contract.symbol = std::move(symbol);
  row.contract.sec_type = std::move(sec_type);
  row.contract.currency = std::move(currency);
  row.position = quantity;
  row.avg_cost = 10;
  return row;
}

TEST(IbkrClosingOrder, OppositeMarketOrderForTheWholeStockPosition) {
  // The AAPL option row shares its symbol with the stock. It must neither add to the quantity,
  // which stays 10 and not 13, nor make the choice ambiguous.
  const std::vector<tws::Position> rows = {position_row("AAPL", 10), position_row("MSFT", -2.5),
                                           position_row("AAPL", 3, "OPT", "USD", 7)};
  struct Case {
    const char* code;
    const char* symbol;
    tws::Action action;
    double quantity;
  };
  // A long position is sold and a short one bought back, with the size made positive: -2.5 gives a
  // Buy of 2.5. Either code or symbol may be empty; the order carries the code when there is one.
  for (const Case& c :
       {Case{"AAPL", "AAPL", tws::Action::Sell, 10}, Case{"", "AAPL", tws::Action::Sell, 10},
        Case{"MSFT", "", tws::Action::Buy, 2.5}, Case{"MSFT", "MSFT", tws::Action::Buy, 2.5}}) {
    auto order = closing_order(rows, c.code, c.symbol, "DU1");
    // ASSERT rather than EXPECT, since the lines below read the order through the result, which
    // needs a value.
    ASSERT_TRUE(order.ok()) << c.code << "/" << c.symbol << ": " << order.error().display();
    EXPECT_EQ(order->symbol, c.code[0] != 0 ? c.code : c.symbol);
    EXPECT_EQ(order->action, c.action);
    EXPECT_EQ(order->quantity, c.quantity);
    EXPECT_EQ(order->type, tws::OrderType::Market);
    EXPECT_EQ(order->limit_price, std::nullopt);
    EXPECT_EQ(order->tif, tws::TimeInForce::Day);
    EXPECT_EQ(order->account, "DU1");
  }
}

TEST(IbkrClosingOrder, RefusesWhatItCannotCloseExactly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<tws::Position> rows;
    const char* code;
    const char* symbol;
    const char* error;
  };
  // Each row breaks one condition for an exact close. Two stock rows in the same symbol are
  // refused with both contract ids listed, instead of being summed or picked from, and a NaN
  // quantity is refused because no order size follows from it. When code and symbol disagree, the
  // message names the symbol.
  const Case cases[] = {
      {{}, "AAPL", "AAPL", "No open position in AAPL in account DU1"},
      {{position_row("AAPL", 1)}, "MSFT", "MSFT", "No open position in MSFT in account DU1"},
      {{position_row("AAPL", 1)}, "", "", "No symbol given for the position to close"},
      // The code names another position than the symbol.
      {{position_row("AAPL", 1)}, "MSFT", "AAPL", "No open position in AAPL in account DU1"},
      {{position_row("AAPL", 1, "OPT")},
       "AAPL",
       "AAPL",
       "The position in AAPL in account DU1 is not a US stock (OPT in USD); only stock positions "
       "in USD can be "
       "closed here"},
      {{position_row("SHOP", 1, "STK", "CAD")},
       "SHOP",
       "SHOP",
       "The position in SHOP in account DU1 is not a US stock (STK in CAD); only stock positions "
       "in USD can be "
       "closed here"},
      {{position_row("AAPL", 1, "STK", "USD", 265598), position_row("AAPL", 2, "STK", "USD", 4)},
       "AAPL",
       "AAPL",
       "Several stock positions in AAPL in account DU1 (contracts 265598, 4); close the one you "
       "mean in TWS"},
      {{position_row("AAPL", nan)},
       "AAPL",
       "AAPL",
       "The position in AAPL in account DU1 has no known quantity"},
  };
  for (const auto& c : cases) {
    auto order = closing_order(c.rows, c.code, c.symbol, "DU1");
    ASSERT_FALSE(order.ok()) << c.error;
    // All refusals share this kind, so only the text tells one cause from another.
    EXPECT_EQ(order.error().kind(), Error::Kind::Config);
    EXPECT_EQ(order.error().text(), c.error);
  }
}

TEST(IbkrNotice, FromErrorMessages) {
  using Kind = event::Notice::Kind;
  struct Case {
    std::int32_t id;
    std::int32_t code;
    std::optional<event::Notice> notice;
  };
  const std::string text = "the gateway's text";
  // The code chooses the kind, and the id only fills the reference: 399 and 2109 stay Info
  // although they carry order id 12. An id of -1 belongs to no order and gives an empty reference.
  const Case cases[] = {
      {12, 201, event::Notice{Kind::Order, "12", 201, text}},
      {12, 10148, event::Notice{Kind::Order, "12", 10148, text}},
      {12, 110, event::Notice{Kind::Order, "12", 110, text}},
      {12, 202, std::nullopt},  // the cancel's confirmation
      {12, 399, event::Notice{Kind::Info, "12", 399, text}},
      {12, 2109, event::Notice{Kind::Info, "12", 2109, text}},
      {-1, 1100, event::Notice{Kind::ConnectionLost, "", 1100, text}},
      {-1, 1101, event::Notice{Kind::ConnectionRestoredDataLost, "", 1101, text}},
      {-1, 1102, event::Notice{Kind::ConnectionRestored, "", 1102, text}},
      {-1, 2104, event::Notice{Kind::Info, "", 2104, text}},
      {-1, 2106, event::Notice{Kind::Info, "", 2106, text}},
      {-1, 2158, event::Notice{Kind::Info, "", 2158, text}},
      {-1, 1300, event::Notice{Kind::Info, "", 1300, text}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notice_from_ibkr(tws::ErrorMessage{c.id, c.code, text, ""}), c.notice)
        << c.id << " " << c.code;
  }
}

TEST(IbkrQuote, EachTickGivesTheValuesItChanged) {
  // Milliseconds, the unit of the quote's time. Price ticks are stamped with this value, while a
  // last-trade timestamp arrives as text in seconds and is multiplied by 1000: "1704205800" gives
  // 1704205800000.
  const std::int64_t received = 1'700'000'000'123;
  const auto price = [](std::int32_t tick_type, double value, double size = 100) {
    return tws::MarketDataItem(tws::TickPrice{7, tick_type, value, size});
  };
  struct Step {
    tws::MarketDataItem item;
    std::optional<PriceQuote> quote;
  };
  // An empty value means that this side did not change, not that it has no price, so a reader has
  // to merge each quote into what it already holds.
  const auto q = [](std::optional<double> bid, std::optional<double> ask,
                    std::optional<double> last, std::int64_t time) {
    return PriceQuote{bid, ask, last, time, "AAPL"};
  };
  const Step steps[] = {
      {tws::MarketDataTypeReport{7, tws::MarketDataType::Live}, std::nullopt},
      {price(tws::tick::kBid, 187.43), q(187.43, {}, {}, received)},
      {price(tws::tick::kBid, 187.43), std::nullopt},  // unchanged
      {price(tws::tick::kAsk, 187.45), q({}, 187.45, {}, received)},
      {tws::TickSize{7, tws::tick::kBidSize, 500}, std::nullopt},
      {price(tws::tick::kClose, 185, 0), std::nullopt},
      {price(tws::tick::kLast, 187.44), q({}, {}, 187.44, received)},
      {tws::TickString{7, tws::tick::kLastTimestamp, "1704205800"},
       q({}, {}, {}, 1'704'205'800'000)},
      {tws::TickString{7, tws::tick::kLastTimestamp, "0"}, std::nullopt},
      // No quote now: a Quote cannot take the bid away.
      {price(tws::tick::kBid, -1, 0), std::nullopt},
      {price(tws::tick::kBid, 187.40), q(187.40, {}, {}, received)},
      {price(tws::tick::kDelayedAsk, 187.5), q({}, 187.5, {}, received)},
      {tws::TickString{7, tws::tick::kDelayedLastTimestamp, "1704205900"},
       q({}, {}, {}, 1'704'205'900'000)},
  };
  // One book serves all steps, so their order matters: the repeated bid of 187.43 gives nothing
  // only because the book already holds it. Inserting or moving a step can change what later ones
  // should expect.
  tws::TopOfBook book;
  int n = 0;
  for (const auto& step : steps) {
    EXPECT_EQ(quote_from_tick("AAPL", book, step.item, received), step.quote) << "step " << n;
    ++n;
  }
  // The delayed ticks near the end set this flag, although the first step reported live data.
  EXPECT_TRUE(book.delayed);
}

TEST(IbkrQuoteDesk, EachSymbolOnceUntilForgotten) {
  QuoteDesk desk;
  // A symbol is handed out once, in the order first added, even when it is repeated within a call
  // or across calls before the take.
  desk.add({"AAPL", "MSFT", "AAPL"});
  desk.add({"MSFT", "TSLA"});
  EXPECT_EQ(desk.take_new(), (std::vector<std::string>{"AAPL", "MSFT", "TSLA"}));
  EXPECT_TRUE(desk.take_new().empty());
  // Taking a symbol does not forget it, so adding it again yields nothing; only forget() makes it
  // new again.
  desk.add({"AAPL"});
  EXPECT_TRUE(desk.take_new().empty());
  desk.forget("AAPL");
  desk.add({"AAPL"});
  EXPECT_EQ(desk.take_new(), (std::vector<std::string>{"AAPL"}));
}

}  // namespace
}  // namespace vexmoor::ibkr
