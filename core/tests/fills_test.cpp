// Fills shown once however often they are reported, filled orders as fills,
// the query, and the JSON forms of the day's reports.
#include "vexmoor/fills.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexmoor/records_json.hpp"

namespace vexmoor {
namespace {

// Builds a buy report on one fixed account, order and price, so the cases differ only in id, time,
// quantity and commission. The side is left at the default of Fill, which the JSON test below
// shows as BUY.
Fill execution(const std::string& id, std::int64_t time_ms, double quantity,
               std::optional<double> commission = {}) {
  Fill fill;
  fill.time_ms = time_ms;
  fill.account_id = "DU1";
  fill.symbol = "AAPL";
  fill.quantity = quantity;
  fill.price = 190.5;
  fill.commission = commission;
  // A report without a commission has no currency either, so the commission test can tell that
  // both values were carried over from the earlier report.
  if (commission) fill.commission_currency = "USD";
  fill.order_id = "7";
  fill.execution_id = id;
  return fill;
}

// Lists the book in its own order, so one comparison checks both which fills remain and how they
// are sorted. A fill without an execution id shows as "order 7", or "order ?" when it has no order
// id either.
std::vector<std::string> ids(const FillBook& book) {
  std::vector<std::string> out;
  for (const Fill& fill : book.fills())
    out.push_back(fill.execution_id.value_or("order " + fill.order_id.value_or("?")));
  return out;
}

TEST(FillBookTest, EachExecutionShowsOnce) {
  // The expected ids are in time order, not report order: in the second case f.01.01 at 1000 comes
  // before the correction at 2000. There, e.01.01 and e.01.02 are two versions of one execution,
  // and the higher last part wins whichever came first.
  const struct {
    const char* name;
    std::vector<Fill> reports;
    std::vector<std::string> shown;
  } cases[] = {
      {"a repeat", {execution("e.01.01", 2000, 10), execution("e.01.01", 2000, 10)}, {"e.01.01"}},
      {"a correction replaces",
       {execution("e.01.01", 2000, 10), execution("f.01.01", 1000, 5),
        execution("e.01.02", 2000, 9)},
       {"f.01.01", "e.01.02"}},
      {"a correction that came first stays",
       {execution("e.01.02", 2000, 9), execution("e.01.01", 2000, 10)},
       {"e.01.02"}},
      {"ids without a dot are whole",
       {execution("A", 1, 1), execution("B", 2, 1), execution("A", 1, 1)},
       {"A", "B"}},
      {"oldest first",
       {execution("x.2", 3000, 1), execution("y.1", 1000, 1), execution("z.1", 2000, 1)},
       {"y.1", "z.1", "x.2"}},
  };
  for (const auto& c : cases) {
    // Each case needs an empty book, because e.01.01 appears in several cases and would otherwise
    // count as a repeat or an outdated version.
    FillBook book;
    book.add(c.reports);
    EXPECT_EQ(ids(book), c.shown) << c.name;
  }
}

TEST(FillBookTest, ARepeatWithoutItsCommissionKeepsTheKnownOne) {
  FillBook book;
  book.add(execution("e.01.01", 2000, 10, 1.25));
  book.add(execution("e.01.01", 2000, 10));
  ASSERT_EQ(book.fills().size(), 1u);
  EXPECT_EQ(book.fills()[0].commission, 1.25);
  EXPECT_EQ(book.fills()[0].commission_currency, "USD");
  // A correction's figures are its own.
  book.add(execution("e.01.02", 2000, 9));
  // The new version e.01.02 came without a commission, so the 1.25 of e.01.01 must not be carried
  // over to it.
  EXPECT_EQ(book.fills()[0].commission, std::nullopt);
}

// Without an execution id the order id names the fill, and each report gives the total so far.
// Reports of 4, 10 and again 4 must therefore leave 10: not a sum, and not the last to arrive.
TEST(FillBookTest, OrdersWithoutExecutionsShowTheirLatestFill) {
  Fill partly;
  partly.order_id = "700001";
  partly.quantity = 4;
  partly.time_ms = 1000;
  // The copy keeps order id 700001, which is what makes the two reports one fill.
  Fill whole = partly;
  whole.quantity = 10;
  whole.time_ms = 2000;
  FillBook book;
  book.add(partly);
  book.add(whole);
  book.add(partly);  // an older report arriving late
  ASSERT_EQ(book.fills().size(), 1u);
  EXPECT_EQ(book.fills()[0].quantity, 10.0);
  // Nothing names a fill without ids: only an identical one is a repeat.
  Fill anonymous;
  anonymous.quantity = 1;
  book.add(anonymous);
  book.add(anonymous);
  // One fill for order 700001 and one for the two identical anonymous reports.
  EXPECT_EQ(book.fills().size(), 2u);
  EXPECT_EQ(book.fills()[0], anonymous);  // no time: first
}

// A sold order that the table below changes case by case. Its three times differ, so the time of
// the resulting fill shows which field it was taken from, and no side is set, so the side has to
// come from the negative quantity.
Order filled_order() {
  Order order;
  order.account = "1001";
  order.order_id = "700001";
  order.order_chain_id = "700001";
  order.instrument = "EUR/USD";
  order.status = "COMPLETED";
  order.quantity = -1000;
  order.filled_quantity = -1000;
  order.average_price = 1.0842;
  order.created_time = 1000;
  order.modified_time = 2000;
  order.last_fill_time = 3000;
  return order;
}

TEST(FillFromOrderTest, AFilledOrderIsOneFill) {
  const auto fill = fill_from_order(filled_order());
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->account_id, "1001");
  EXPECT_EQ(fill->symbol, "EUR/USD");
  EXPECT_EQ(fill->side, OrderSide::Sell);  // the sign of the quantity, without a side
  // The sign is used up in the side: -1000 becomes a sale of 1000.
  EXPECT_EQ(fill->quantity, 1000.0);
  EXPECT_EQ(fill->price, 1.0842);
  EXPECT_EQ(fill->time_ms, 3000);
  EXPECT_EQ(fill->order_id, "700001");
  EXPECT_EQ(fill->execution_id, std::nullopt);
  // The order says nothing about a commission, so the fill leaves it empty instead of claiming
  // zero.
  EXPECT_EQ(fill->commission, std::nullopt);
}

// The time falls back from the last fill to the last change and then to the creation. Where no
// fill is expected, the remaining columns are only placeholders and are not compared.
TEST(FillFromOrderTest, WhatEachFieldFallsBackTo) {
  const struct {
    const char* name;
    void (*change)(Order&);
    bool is_fill;
    std::int64_t time_ms;
    OrderSide side;
    const char* symbol;
  } cases[] = {
      {"the side given wins", [](Order& o) { o.side = "BUY"; }, true, 3000, OrderSide::Buy,
       "EUR/USD"},
      {"no last fill time", [](Order& o) { o.last_fill_time.reset(); }, true, 2000, OrderSide::Sell,
       "EUR/USD"},
      {"only created",
       [](Order& o) {
         o.last_fill_time.reset();
         o.modified_time.reset();
       },
       true, 1000, OrderSide::Sell, "EUR/USD"},
      {"the leg's figures",
       [](Order& o) {
         o.filled_quantity.reset();
         o.average_price.reset();
         o.instrument.reset();
         OrderLeg leg;
         leg.instrument = "GBP/USD";
         leg.filled_quantity = 500;
         leg.average_price = 1.27;
         // The positive quantity turns the base order into a buy, so this case expects Buy where
         // the other fallbacks expect Sell.
         o.quantity = 500;
         o.legs = std::vector<OrderLeg>{leg};
       },
       true, 3000, OrderSide::Buy, "GBP/USD"},
      {"nothing filled", [](Order& o) { o.filled_quantity = 0; }, false, 0, OrderSide::Buy, ""},
      {"no price", [](Order& o) { o.average_price.reset(); }, false, 0, OrderSide::Buy, ""},
      {"a NaN quantity", [](Order& o) { o.filled_quantity = std::nan(""); }, false, 0,
       OrderSide::Buy, ""},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh order, so one change cannot leak into the next.
    Order order = filled_order();
    c.change(order);
    const auto fill = fill_from_order(order);
    ASSERT_EQ(fill.has_value(), c.is_fill) << c.name;
    // A case that rightly gives no fill ends here, before the fill is dereferenced.
    if (!fill) continue;
    EXPECT_EQ(fill->time_ms, c.time_ms) << c.name;
    EXPECT_EQ(fill->side, c.side) << c.name;
    EXPECT_EQ(fill->symbol, c.symbol) << c.name;
  }
}

// The start time is inclusive: a fill at 5000 passes a query from 5000 but not one from 5001. The
// symbol ignores case but must match as a whole, so AAP does not find AAPL.
TEST(FillQueryTest, SinceAndSymbol) {
  const Fill fill = execution("e.1", 5000, 1);
  EXPECT_TRUE(passes({}, fill));
  EXPECT_TRUE(passes({5000, std::nullopt}, fill));
  EXPECT_FALSE(passes({5001, std::nullopt}, fill));
  EXPECT_TRUE(passes({std::nullopt, "aapl"}, fill));
  EXPECT_FALSE(passes({std::nullopt, "AAP"}, fill));
  Fill timeless = fill;
  timeless.time_ms.reset();
  // A fill without a time cannot be shown to be too old, so it stays in.
  EXPECT_TRUE(passes({5001, std::nullopt}, timeless));
}

TEST(FillTimeTest, MillisecondsOnlyWhenThereAreSome) {
  EXPECT_EQ(fill_time_iso(1775485800000), "2026-04-06T14:30:00Z");
  EXPECT_EQ(fill_time_iso(1775485800123), "2026-04-06T14:30:00.123Z");
  EXPECT_EQ(fill_time_iso(1775485800007), "2026-04-06T14:30:00.007Z");
  // Times before 1970 must round down: -1 ms is second -1 plus 999 ms, while cutting towards zero
  // would give second 0 and a negative remainder.
  EXPECT_EQ(fill_time_iso(-1), "1969-12-31T23:59:59.999Z");
}

// The expected text also fixes the order of the keys. A value that was never set, such as the
// account's unrealized P&L, leaves its key out, while NaN is written as null.
TEST(ReportsJsonTest, FillsAndPnl) {
  FillReport fills;
  fills.source = "executions (reqExecutions)";
  fills.notes = {"kept about a day"};
  Fill fill = execution("e.01.01", 1775485800000, 10, 1.0);
  fill.realized_pnl = -2.5;
  fills.fills = {fill};
  EXPECT_EQ(
      to_json(fills),
      R"j({"source":"executions (reqExecutions)","notes":["kept about a day"],"fills":[{"time":)j"
      R"j("2026-04-06T14:30:00Z","account":"DU1","symbol":"AAPL","side":"BUY","quantity":10.0,"price":190.5,)j"
      R"j("commission":1.0,"commissionCurrency":"USD","realizedPnl":-2.5,"orderId":"7","executionId":"e.01.01"}]})j");

  PnlReport pnl;
  pnl.account_id = "DU1";
  pnl.daily = 12.5;
  // JSON has no NaN, so this value must come out as null and keep the document parseable.
  pnl.realized = std::numeric_limits<double>::quiet_NaN();
  pnl.positions = {PositionPnl{"AAPL", "265598", 10, 1.5, 2.5, std::nullopt, 1905}};
  pnl.source = "reqPnL";
  EXPECT_EQ(
      to_json(pnl),
      R"j({"account":"DU1","dailyPnl":12.5,"realizedPnl":null,"positions":[{"symbol":"AAPL","positionCode":)j"
      R"j("265598","quantity":10.0,"dailyPnl":1.5,"unrealizedPnl":2.5,"value":1905.0}],"source":"reqPnL","notes":[]})j");
}

}  // namespace
}  // namespace vexmoor
