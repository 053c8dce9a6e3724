// The four account reports, byte for byte, and their field formatting.
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "report_format.hpp"
#include "reports.hpp"

namespace vexmoor::cli {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ReportFormat, FixedRoundsTheExactBinaryValueTiesToEven) {
  const struct {
    double value;
    int precision;
    const char* expected;
  } cases[] = {
      {0.125, 2, "0.12"},   {0.375, 2, "0.38"},
      {2.675, 2, "2.67"},   {1.005, 2, "1.00"},
      {-0.125, 2, "-0.12"}, {-0.0, 2, "-0.00"},
      {-0.001, 2, "-0.00"}, {2.25, 1, "2.2"},
      {0.05, 1, "0.1"},     {1e20, 1, "100000000000000000000.0"},
      {nan, 2, "NaN"},      {-nan, 1, "NaN"},
      {inf, 2, "inf"},      {-inf, 1, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.precision), c.expected) << c.expected;
}

TEST(ReportFormat, WidthsCountCharactersNotColumns) {
  EXPECT_EQ(char_count("\xe4\xb8\xad\xe6\x96\x87"), 2u);  // two CJK characters
  EXPECT_EQ(char_count("\xf0\x9f\x98\x80"), 1u);          // one emoji
  EXPECT_EQ(char_count("a\xff\xc3"), 3u);                 // stray bytes count one each
  EXPECT_EQ(align_left("\xe4\xb8\xad\xe6\x96\x87", 5), "\xe4\xb8\xad\xe6\x96\x87   ");
  EXPECT_EQ(align_right("\xc3\xa9", 3), "  \xc3\xa9");
  EXPECT_EQ(align_left("longer than", 4), "longer than");
  EXPECT_EQ(align_right("longer than", 4), "longer than");
  EXPECT_EQ(right_fixed(nan, 12, 2), "         NaN");
}

Account account(std::string id, std::optional<std::string> code, std::optional<bool> paper) {
  Account result;
  result.id = std::move(id);
  result.code = std::move(code);
  result.paper = paper;
  return result;
}

TEST(StatusReport, EmptyState) {
  EXPECT_EQ(status_report(AppState{}), "=== Account Status ===\n\nPositions: 0\nOrders:    0\n");
}

TEST(StatusReport, AccountMetricsAndCounts) {
  AppState state;
  state.current_account = account("ACC-1", "Main", true);
  state.current_account->currency = "USD";
  state.metrics = AccountMetrics{};
  state.metrics->equity = 1234.5;
  state.metrics->cash_without_loan = -0.001;
  state.metrics->available_funds = 123456789012.345;
  state.metrics->open_pl = 0.125;
  state.metrics->initial_margin = inf;
  state.metrics->net_liquidation = 99.0;  // not shown
  state.positions.resize(2);
  state.orders.resize(3);
  EXPECT_EQ(status_report(state),
            "=== Account Status ===\n"
            "Account:  ACC-1 (Main)\n"
            "Type:     Paper\n"
            "Currency: USD\n"
            "\n"
            "--- Metrics ---\n"
            "Equity:               1234.50\n"
            "Cash Balance:           -0.00\n"
            "Available Funds: 123456789012.35\n"
            "Open P&L:                0.12\n"
            "Initial Margin:           inf\n"
            "\n"
            "Positions: 2\n"
            "Orders:    3\n");
}

TEST(StatusReport, MissingFieldsAndNaN) {
  AppState state;
  state.current_account = account("ACC-2", std::nullopt, std::nullopt);
  state.metrics = AccountMetrics{};
  state.metrics->open_pl = nan;
  EXPECT_EQ(status_report(state),
            "=== Account Status ===\n"
            "Account:  ACC-2 (?)\n"
            "Type:     Live\n"
            "\n"
            "--- Metrics ---\n"
            "Open P&L:                 NaN\n"
            "\n"
            "Positions: 0\n"
            "Orders:    0\n");
}

TEST(PositionsReport, EmptyList) {
  EXPECT_EQ(positions_report(AppState{}), "No open positions.\n");
}

TEST(PositionsReport, RowsInListOrder) {
  AppState state;
  Position named;
  named.symbol = "EURUSD";
  named.position_key = PositionKey{"1", "POS-1"};
  named.quantity = 1.5;
  named.cost = 1234.5;
  named.cost_basis = -0.125;
  Position by_code;
  by_code.position_key = PositionKey{std::nullopt, "POS-77"};
  Position key_without_code;
  key_without_code.position_key = PositionKey{"9", std::nullopt};
  key_without_code.quantity = 2.25;
  key_without_code.cost = 2.675;
  key_without_code.cost_basis = 1e9;
  Position wide;
  wide.symbol = "\xe4\xb8\xad\xe6\x96\x87";
  wide.quantity = -3;
  wide.cost = nan;
  wide.cost_basis = 0.375;
  Position long_name;
  long_name.symbol = "ABCDEFGHIJKL";
  state.positions = {named, by_code, key_without_code, Position{}, wide, long_name};
  EXPECT_EQ(positions_report(state),
            "Symbol          Qty         Cost   Cost Basis\n"
            "----------------------------------------------\n"
            "EURUSD          1.5      1234.50        -0.12\n"
            "POS-77          0.0         0.00         0.00\n"
            "?               2.2         2.67 1000000000.00\n"
            "?               0.0         0.00         0.00\n"
            "\xe4\xb8\xad\xe6\x96\x87             -3.0          NaN         0.38\n"
            "ABCDEFGHIJKL      0.0         0.00         0.00\n");
}

// The live views add the broker's P&L of each position, when it sent any;
// the report itself never shows it.
TEST(PositionsReport, WithTheBrokersPlOnlyWhenThereIsSome) {
  AppState state;
  Position priced;
  priced.symbol = "EUR/USD";
  priced.quantity = 1000;
  priced.open_pl = -12.345;
  Position unpriced;
  unpriced.symbol = "AAPL";
  unpriced.quantity = 5;
  state.positions = {priced, unpriced};
  EXPECT_EQ(positions_report_with_pl(state),
            "Symbol          Qty         Cost   Cost Basis     Open P&L\n"
            "-----------------------------------------------------------\n"
            "EUR/USD      1000.0         0.00         0.00       -12.35\n"
            "AAPL            5.0         0.00         0.00            -\n");
  EXPECT_EQ(positions_report(state).find("Open P&L"), std::string::npos);
  state.positions[0].open_pl.reset();
  EXPECT_EQ(positions_report_with_pl(state), positions_report(state));
  EXPECT_EQ(positions_report_with_pl(AppState{}), "No open positions.\n");
}

TEST(OrdersReport, EmptyList) { EXPECT_EQ(orders_report(AppState{}), "No pending orders.\n"); }

TEST(OrdersReport, FirstLegGivesQuantityAndPrice) {
  Order limit;
  limit.instrument = "EURUSD";
  limit.side = "BUY";
  limit.order_type = "LIMIT";
  limit.status = "WORKING";
  limit.quantity = 50;  // the order's own figures are not shown
  limit.limit_price = 9.0;
  OrderLeg first;
  first.quantity = 2;
  first.price = 1.0855;
  OrderLeg second;
  second.quantity = 7;
  second.price = 7;
  limit.legs = std::vector<OrderLeg>{first, second};

  Order no_legs;
  Order empty_legs;
  empty_legs.legs = std::vector<OrderLeg>{};
  empty_legs.instrument = "GBPUSD";
  empty_legs.order_type = "MARKET";
  Order bare_leg;
  bare_leg.legs = std::vector<OrderLeg>{OrderLeg{}};
  bare_leg.side = "SELL";
  bare_leg.status = "PARTIALLY_FILLED";

  AppState state;
  state.orders = {limit, no_legs, empty_legs, bare_leg};
  EXPECT_EQ(orders_report(state),
            "Symbol       Side     Type      Qty      Price     Status\n"
            "----------------------------------------------------------\n"
            "EURUSD        BUY    LIMIT      2.0       1.09    WORKING\n"
            "?               ?        ?      0.0       0.00          ?\n"
            "GBPUSD          ?   MARKET      0.0       0.00          ?\n"
            "?            SELL        ?      0.0       0.00 PARTIALLY_FILLED\n");
}

// A stop or trailing stop shows the price it triggers at, whatever its leg
// says; a stop-limit its limit; a stop whose stop price is not known, 0.00
// as before.
TEST(OrdersReport, StopOrdersShowTheirStopPrice) {
  const auto order = [](const char* type, std::optional<double> stop, std::optional<double> limit) {
    Order o;
    o.instrument = "AAPL";
    o.side = "SELL";
    o.order_type = type;
    o.status = "WORKING";
    o.quantity = 10;
    o.stop_price = stop;
    o.limit_price = limit;
    o.legs = std::vector<OrderLeg>{OrderLeg{}};
    return o;
  };
  AppState state;
  state.orders = {order("STOP", 185.5, std::nullopt), order("STOP_LIMIT", 185.5, 185.0),
                  order("TRAIL", 189.25, 0.0), order("STOP", std::nullopt, std::nullopt)};
  EXPECT_EQ(orders_report(state),
            "Symbol       Side     Type      Qty      Price     Status\n"
            "----------------------------------------------------------\n"
            "AAPL         SELL     STOP     10.0     185.50    WORKING\n"
            "AAPL         SELL STOP_LIMIT     10.0     185.00    WORKING\n"
            "AAPL         SELL    TRAIL     10.0     189.25    WORKING\n"
            "AAPL         SELL     STOP     10.0       0.00    WORKING\n");
}

// Where the first leg lacks a figure (no legs at all, as with every IBKR
// order, or a leg without it) the order's own quantity and limit price show.
TEST(OrdersReport, OrderFiguresStandInForMissingLegFigures) {
  const auto order = [](std::string symbol, std::optional<std::vector<OrderLeg>> legs,
                        std::optional<double> quantity, std::optional<double> limit_price) {
    Order result;
    result.instrument = std::move(symbol);
    result.side = "BUY";
    result.order_type = "LIMIT";
    result.status = "WORKING";
    result.legs = std::move(legs);
    result.quantity = quantity;
    result.limit_price = limit_price;
    return result;
  };
  const auto leg = [](std::optional<double> quantity, std::optional<double> price) {
    OrderLeg result;
    result.quantity = quantity;
    result.price = price;
    return result;
  };
  AppState state;
  state.orders = {
      order("NO_LEGS", std::nullopt, 50, 142.5),
      order("EMPTY", std::vector<OrderLeg>{}, 20, 195),
      order("MARKET", std::nullopt, 10, std::nullopt),
      order("LEG_QTY", std::vector<OrderLeg>{leg(3, std::nullopt)}, 99, 1.25),
      order("LEG_PRICE", std::vector<OrderLeg>{leg(std::nullopt, 2.5)}, 7, 99),
      order("SECOND", std::vector<OrderLeg>{leg(std::nullopt, std::nullopt), leg(8, 8)}, 4, 0.5),
      order("NAN", std::nullopt, nan, nan),
  };
  EXPECT_EQ(orders_report(state),
            "Symbol       Side     Type      Qty      Price     Status\n"
            "----------------------------------------------------------\n"
            "NO_LEGS       BUY    LIMIT     50.0     142.50    WORKING\n"
            "EMPTY         BUY    LIMIT     20.0     195.00    WORKING\n"
            "MARKET        BUY    LIMIT     10.0       0.00    WORKING\n"
            "LEG_QTY       BUY    LIMIT      3.0       1.25    WORKING\n"
            "LEG_PRICE     BUY    LIMIT      7.0       2.50    WORKING\n"
            "SECOND        BUY    LIMIT      4.0       0.50    WORKING\n"
            "NAN           BUY    LIMIT      NaN        NaN    WORKING\n");
}

// --wide: the id cancel takes, the filled quantity (the first leg's, else
// the order's) and the stop price, which the Order record does not carry
// yet: a stop order shows it as missing, any other order as none.
TEST(OrdersReport, WideAddsIdFilledAndStop) {
  const auto order = [](std::optional<std::string> id, std::optional<std::string> chain,
                        std::string type, std::optional<double> filled,
                        std::optional<std::vector<OrderLeg>> legs) {
    Order result;
    result.order_id = std::move(id);
    result.order_chain_id = std::move(chain);
    result.instrument = "AAPL";
    result.side = "BUY";
    result.order_type = std::move(type);
    result.status = "WORKING";
    result.quantity = 10;
    result.limit_price = 150;
    result.filled_quantity = filled;
    result.legs = std::move(legs);
    return result;
  };
  OrderLeg leg;
  leg.quantity = 25;
  leg.price = 120.5;
  leg.filled_quantity = 5;
  AppState state;
  state.orders = {
      order("101", std::nullopt, "LIMIT", 3, std::nullopt),
      order(std::nullopt, "700101", "LIMIT", std::nullopt, std::vector<OrderLeg>{leg}),
      order("103", "103", "STOP", std::nullopt, std::nullopt),
      order("104", std::nullopt, "STOP_LIMIT", 0, std::nullopt),
      order("1234567890123", std::nullopt, "MARKET", std::nullopt, std::nullopt),
  };
  EXPECT_EQ(
      orders_report(state, OrdersLayout::Wide),
      "Id         Symbol       Side     Type      Qty   Filled      Price       Stop     Status\n"
      "-----------------------------------------------------------------------------------------\n"
      "101        AAPL          BUY    LIMIT     10.0      3.0     150.00          -    WORKING\n"
      "700101     AAPL          BUY    LIMIT     25.0      5.0     120.50          -    WORKING\n"
      "103        AAPL          BUY     STOP     10.0      0.0     150.00          ?    WORKING\n"
      "104        AAPL          BUY STOP_LIMIT     10.0      0.0     150.00          ?    WORKING\n"
      "1234567890123 AAPL          BUY   MARKET     10.0      0.0     150.00          -    "
      "WORKING\n");
  // The default layout stays as it is.
  EXPECT_EQ(orders_report(state, OrdersLayout::Default), orders_report(state));
  EXPECT_EQ(orders_report(AppState{}, OrdersLayout::Wide), "No pending orders.\n");
}

TEST(AccountsReport, HeaderAloneWhenEmpty) {
  EXPECT_EQ(accounts_report(AppState{}), "=== Accounts ===\n");
}

TEST(AccountsReport, OneLinePerAccountAndTheCurrentMarked) {
  AppState state;
  Account cfd = account("A1", "Main", true);
  cfd.trade_asset_types = std::vector<std::string>{"FOREX", "CFD"};
  Account plain = account("A2", std::nullopt, false);
  Account current = account("A3", "Live one", std::nullopt);
  Account no_types = account("A4", "X", true);
  no_types.trade_asset_types = std::vector<std::string>{};
  state.accounts = {cfd, plain, current, no_types};
  state.current_account = current;
  EXPECT_EQ(accounts_report(state),
            "=== Accounts ===\n"
            "  A1 (Main) - Paper FOREX, CFD\n"
            "  A2 (?) - Live \n"
            "  A3 (Live one) - Live  *\n"
            "  A4 (X) - Paper \n");
}

TEST(AccountsReport, NoMarkWithoutACurrentAccount) {
  AppState state;
  state.accounts = {account("A1", "Main", false)};
  EXPECT_EQ(accounts_report(state), "=== Accounts ===\n  A1 (Main) - Live \n");
}

// Ids, codes and symbols come from the server: an escape sequence in one
// must not reach the terminal, and the columns keep their widths.
TEST(Reports, ServerTextCannotDriveTheTerminal) {
  const std::string x = "\xEF\xBF\xBD";  // what stands in for each control character
  AppState state;
  Account hostile = account("A\x1b[2J", "C\r", true);
  hostile.currency =
      "US\x07"
      "D";
  hostile.trade_asset_types = std::vector<std::string>{"FX\x1b[0m", "CFD\xc2\x9b"};
  state.accounts = {hostile};
  state.current_account = hostile;
  Position position;
  position.symbol = "EU\x1b[1A";
  position.quantity = 1;
  state.positions = {position};
  Order order;
  order.instrument = "EU\x1b[1A";
  order.side = "B\x7f";
  order.order_type = "LIMIT";
  order.status = "W\x1b[K";
  state.orders = {order};

  EXPECT_EQ(status_report(state), "=== Account Status ===\nAccount:  A" + x + "[2J (C" + x +
                                      ")\nType:     Paper\n"
                                      "Currency: US" +
                                      x + "D\n\nPositions: 1\nOrders:    1\n");
  EXPECT_EQ(accounts_report(state), "=== Accounts ===\n  A" + x + "[2J (C" + x + ") - Paper FX" +
                                        x + "[0m, CFD" + x + " *\n");
  const std::string positions = positions_report(state);
  EXPECT_NE(positions.find("\nEU" + x + "[1A" + std::string(10, ' ') + "1.0"), std::string::npos)
      << positions;
  const std::string orders = orders_report(state);
  EXPECT_NE(orders.find("\nEU" + x + "[1A" + std::string(9, ' ') + "B" + x + "    LIMIT"),
            std::string::npos)
      << orders;
  EXPECT_NE(orders.find("   W" + x + "[K\n"), std::string::npos) << orders;
  for (const std::string& report : {positions, orders}) {
    for (const char c : report) {
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
    }
  }
}

}  // namespace
}  // namespace vexmoor::cli
