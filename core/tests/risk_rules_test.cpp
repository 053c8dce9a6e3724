// The risk rules as pure checks: each rule refusing and allowing at its
// edge, closing and reducing orders always allowed, the buffer, and what
// refuses when a figure is not known.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "risk_test_time.hpp"
#include "vexmoor/risk.hpp"

namespace vexmoor {
namespace {

using risk_test::utc_ms;

// 2026-01-15 12:00 EST, in the trading day from 17:00 EST the day before.
const std::int64_t kNow = utc_ms(2026, 1, 15, 17, 0);
// The checks take the day as an argument, so these tests work on a fixed one and don't go through
// trading_day. The 24 hours contain kNow, five hours before the end.
const TradingDay kDay{utc_ms(2026, 1, 14, 22, 0), utc_ms(2026, 1, 15, 22, 0)};

// Giving a limit price also makes the order a limit order. Without one the type keeps its default,
// which the notional rows use as a market order priced from the quote.
OrderRequest order(OrderSide side, double quantity, std::optional<double> limit = std::nullopt,
                   const char* symbol = "EUR/USD") {
  OrderRequest request;
  request.symbol = symbol;
  request.side = side;
  request.quantity = quantity;
  if (limit) {
    request.type = OrderType::Limit;
    request.limit_price = limit;
  }
  return request;
}

// Works on its own copy of the request. The first member of Protection is the stop-loss price and
// the second the take-profit, left empty here.
OrderRequest with_stop_loss(OrderRequest request, double price) {
  request.protection = Protection{price, std::nullopt};
  return request;
}

// Rows are filled by position, so the order of the fields matters. A row that sets the time must
// also spell out the account and the kind before it, as the blocked window rows do with {} and
// NewOrder.
struct Case {
  const char* name;
  // Applied to a default RiskConfig, so a row has just the rules it sets.
  std::function<void(RiskConfig&)> rules;
  OrderRequest request;
  std::string refused_by;  // the key, empty when it passes
  // Changes the figures and the view after the common starting values are in place. Left empty,
  // the account stays flat with 100000 equity.
  std::function<void(DayFigures&, RiskView&)> account = {};
  RiskRequest kind = RiskRequest::NewOrder;
  std::int64_t now_ms = kNow;
};

constexpr OrderSide kBuy = OrderSide::Buy;
constexpr OrderSide kSell = OrderSide::Sell;

// Positions are signed: positive is long, negative is short. Against this one, a sell of up to
// 5000 reduces and only the rest opens.
void long_5000(DayFigures&, RiskView& view) { view.positions["EUR/USD"] = 5000; }
void short_1500(DayFigures&, RiskView& view) { view.positions["EUR/USD"] = -1500; }
void no_quote(DayFigures&, RiskView& view) { view.quote.reset(); }
void two_open(DayFigures&, RiskView& view) {
  view.positions["EUR/USD"] = 1000;
  view.positions["GBP/USD"] = -1000;
}
// The value comes first, so this can't serve as a row's account function directly; rows wrap it in
// a lambda and pass their own figure.
void equity(double value, DayFigures&, RiskView& view) { view.equity = value; }
// A lock in force at kNow: set a minute earlier and lasting to the end of the day. It names the
// daily loss rule, so a refusal carries that key even in rows whose rules set no loss limit.
void locked(DayFigures& figures, RiskView&) {
  figures.lock = RiskLock{"daily_loss_limit", kNow - 60'000, kDay.end_ms,
                          "the day's loss 1000.00 reached 1000.00"};
}

// Order size limits are inclusive: 1000 passes a limit of 1000 and 1001 doesn't. Day limits work
// the other way: a loss, a drawdown or an order count that equals its limit already refuses.
TEST(RiskRules, EachRuleRefusesPastItsEdgeAndAllowsAtIt) {
  const auto quantity = [](RiskConfig& r) { r.max_order_quantity = 1000; };
  const auto notional = [](RiskConfig& r) { r.max_order_notional = 10000; };
  const auto position = [](RiskConfig& r) { r.max_position_quantity = 2000; };
  const auto loss = [](RiskConfig& r) { r.daily_loss_limit = 1000; };
  const auto drawdown = [](RiskConfig& r) { r.max_drawdown = 500; };
  // 08:25 to 08:40 in New York, which is 13:25 to 13:40 UTC in January. The start minute is
  // blocked and the end minute is free.
  const auto window = [](RiskConfig& r) {
    r.blocked_windows = {{8 * 60 + 25, 8 * 60 + 40, "America/New_York"}};
  };
  // The start, minute 1380, is later than the end, minute 60, which means the window wraps past
  // midnight. 05:30 UTC is 00:30 EST and inside; 06:00 UTC is 01:00 EST, the end, and outside.
  const auto overnight = [](RiskConfig& r) {
    r.blocked_windows = {{23 * 60, 60, "America/New_York"}};
  };
  // Size rules look at the part of an order that opens. Long 5000, a sell of 6000 opens 1000 and
  // passes, while 6001 opens 1001 and is refused. For the notional, 8000 x 1.25 = 10000 is at the
  // limit. A market order for 8001 costs 10001.25 at the ask of 1.25 but only 8801.10 at the bid
  // of 1.10, so the buy is refused and the sell passes.
  const Case cases[] = {
      {"no rules", [](RiskConfig&) {}, order(kBuy, 1e9), ""},
      {"quantity at the limit", quantity, order(kBuy, 1000), ""},
      {"quantity past it", quantity, order(kBuy, 1001), "risk.max_order_quantity"},
      {"the buffer brings it to 800",
       [](RiskConfig& r) {
         // The buffer is a fraction taken off the limit: 1000 x (1 - 0.2) = 800, still inclusive.
         r.max_order_quantity = 1000;
         r.buffer = 0.2;
       },
       order(kSell, 800), ""},
      {"past the buffered limit",
       [](RiskConfig& r) {
         r.max_order_quantity = 1000;
         r.buffer = 0.2;
       },
       order(kSell, 801), "risk.max_order_quantity"},
      {"reducing past the limit passes", quantity, order(kSell, 5000), "", long_5000},
      {"a flip opens the part beyond flat", quantity, order(kSell, 6000), "", long_5000},
      {"a flip past the limit beyond flat", quantity, order(kSell, 6001), "risk.max_order_quantity",
       long_5000},
      {"limit notional at the limit", notional, order(kBuy, 8000, 1.25), ""},
      {"limit notional past it", notional, order(kBuy, 8001, 1.25), "risk.max_order_notional"},
      {"a market buy counts at the ask", notional, order(kBuy, 8001), "risk.max_order_notional"},
      {"a market sell counts at the bid", notional, order(kSell, 8001), ""},
      {"no quote for a market order's notional", notional, order(kBuy, 1),
       "risk.max_order_notional", no_quote},
      {"no quote, but it reduces", notional, order(kSell, 100), "",
       [](DayFigures& f, RiskView& v) {
         // Both are needed: without a quote a notional can't be worked out, and only the long
         // position makes this sell of 100 a reduction that needs none.
         long_5000(f, v);
         no_quote(f, v);
       }},
      {"position at the limit", position, order(kSell, 500), "", short_1500},
      {"position past it", position, order(kSell, 501), "risk.max_position_quantity", short_1500},
      {"position reduced passes", position, order(kBuy, 1500), "", short_1500},
      {"a third open position", [](RiskConfig& r) { r.max_open_positions = 2; },
       order(kBuy, 1, {}, "AAPL"), "risk.max_open_positions", two_open},
      {"more of a symbol held", [](RiskConfig& r) { r.max_open_positions = 2; },
       order(kSell, 1, {}, "GBP/USD"), "", two_open},
      {"a second open position", [](RiskConfig& r) { r.max_open_positions = 2; },
       order(kBuy, 1, {}, "AAPL"), "",
       [](DayFigures&, RiskView& v) { v.positions["EUR/USD"] = 1000; }},
      {"loss just short of the limit", loss, order(kBuy, 1), "",
       [](DayFigures& f, RiskView& v) { equity(99000.01, f, v); }},
      {"loss at the limit", loss, order(kBuy, 1), "risk.daily_loss_limit",
       [](DayFigures& f, RiskView& v) { equity(99000, f, v); }},
      {"loss at the limit, closing", loss, order(kSell, 1), "",
       [](DayFigures& f, RiskView& v) {
         // The loss is 100000 - 99000 = 1000, enough to refuse an opening order; the sell passes
         // because it reduces the long position.
         equity(99000, f, v);
         long_5000(f, v);
       }},
      {"loss at the buffered limit",
       [](RiskConfig& r) {
         // Half of 1000 is left, so a loss of 100000 - 99500 = 500 already refuses.
         r.daily_loss_limit = 1000;
         r.buffer = 0.5;
       },
       order(kBuy, 1), "risk.daily_loss_limit",
       [](DayFigures& f, RiskView& v) { equity(99500, f, v); }},
      {"loss short of the buffered limit",
       [](RiskConfig& r) {
         // Same limit of 500, with a loss of 499.99.
         r.daily_loss_limit = 1000;
         r.buffer = 0.5;
       },
       order(kBuy, 1), "", [](DayFigures& f, RiskView& v) { equity(99500.01, f, v); }},
      {"drawdown from the high at the limit", drawdown, order(kBuy, 1), "risk.max_drawdown",
       [](DayFigures& f, RiskView& v) {
         // Drawdown counts from the day's high, not its start: 101000 - 100500 = 500, although the
         // account is up 500 on the day.
         f.high_equity = 101000;
         equity(100500, f, v);
       }},
      {"drawdown short of it", drawdown, order(kBuy, 1), "",
       [](DayFigures& f, RiskView& v) {
         // 101000 - 100500.01 = 499.99, just under the limit.
         f.high_equity = 101000;
         equity(100500.01, f, v);
       }},
      {"no equity for the day's loss", loss, order(kBuy, 1), "risk.daily_loss_limit",
       [](DayFigures&, RiskView& v) { v.equity.reset(); }},
      {"no equity, no day rules", quantity, order(kBuy, 1), "",
       [](DayFigures&, RiskView& v) { v.equity.reset(); }},
      {"orders below the day's count", [](RiskConfig& r) { r.max_orders_per_day = 3; },
       order(kBuy, 1), "", [](DayFigures& f, RiskView&) { f.orders_sent = 2; }},
      {"orders at the day's count", [](RiskConfig& r) { r.max_orders_per_day = 3; }, order(kBuy, 1),
       "risk.max_orders_per_day", [](DayFigures& f, RiskView&) { f.orders_sent = 3; }},
      {"a modify is no new order", [](RiskConfig& r) { r.max_orders_per_day = 3; }, order(kBuy, 1),
       "", [](DayFigures& f, RiskView&) { f.orders_sent = 3; }, RiskRequest::Modify},
      {"no stop-loss", [](RiskConfig& r) { r.require_stop_loss = true; }, order(kBuy, 1),
       "risk.require_stop_loss"},
      {"a take-profit is no stop-loss", [](RiskConfig& r) { r.require_stop_loss = true; },
       [] {
         // The order has a Protection, but with an empty stop-loss, so the rule must look at that
         // member and not merely at whether protection is present.
         OrderRequest request = order(kBuy, 1);
         request.protection = Protection{std::nullopt, 1.2};
         return request;
       }(),
       "risk.require_stop_loss"},
      {"with a stop-loss", [](RiskConfig& r) { r.require_stop_loss = true; },
       with_stop_loss(order(kBuy, 1), 1.05), ""},
      {"closing needs no stop-loss", [](RiskConfig& r) { r.require_stop_loss = true; },
       order(kSell, 1), "", long_5000},
      {"inside a blocked window",
       window,
       order(kBuy, 1),
       "risk.blocked_windows[0]",
       {},
       RiskRequest::NewOrder,
       utc_ms(2026, 1, 15, 13, 25)},
      {"at its end",
       window,
       order(kBuy, 1),
       "",
       {},
       RiskRequest::NewOrder,
       utc_ms(2026, 1, 15, 13, 40)},
      {"before it",
       window,
       order(kBuy, 1),
       "",
       {},
       RiskRequest::NewOrder,
       utc_ms(2026, 1, 15, 13, 24)},
      {"a window across midnight",
       overnight,
       order(kBuy, 1),
       "risk.blocked_windows[0]",
       {},
       RiskRequest::NewOrder,
       utc_ms(2026, 1, 15, 5, 30)},
      {"after a window across midnight",
       overnight,
       order(kBuy, 1),
       "",
       {},
       RiskRequest::NewOrder,
       utc_ms(2026, 1, 15, 6, 0)},
      {"locked", quantity, order(kBuy, 1), "risk.daily_loss_limit", locked},
      {"locked, reducing", quantity, order(kSell, 1), "",
       [](DayFigures& f, RiskView& v) {
         locked(f, v);
         long_5000(f, v);
       }},
      {"locked, a closing order", quantity,
       [] {
         // The account is flat here, so by position this buy would open. Its closing effect alone
         // lets it past the lock.
         OrderRequest request = order(kBuy, 1);
         request.position_effect = PositionEffect::Closing;
         return request;
       }(),
       "", locked},
      {"a lock whose time has passed", quantity, order(kBuy, 1), "",
       [](DayFigures& f, RiskView& v) {
         // The lock has to be set before its end is changed, since the next line writes through
         // the optional. An end equal to the current time counts as passed.
         locked(f, v);
         f.lock->until_ms = kNow;
       }},
      {"lost figures", [](RiskConfig&) {}, order(kBuy, 1), "risk",
       [](DayFigures& f, RiskView&) { f.lost = "the state file did not parse"; }},
  };
  for (const Case& c : cases) {
    // Rules, figures and view are built anew for each row, so nothing carries over from one to the
    // next.
    RiskConfig rules;
    c.rules(rules);
    DayFigures figures;
    figures.day_start_ms = kDay.start_ms;
    // Start and high both equal the equity in the view, so loss and drawdown are zero until a row
    // changes them.
    figures.start_equity = 100000;
    figures.high_equity = 100000;
    RiskView view;
    view.equity = 100000;
    // Bid 1.10 and ask 1.25 are set far apart so that the side of a market order decides whether
    // it passes the notional limit.
    view.quote = PriceQuote{1.1000, 1.2500, std::nullopt, std::nullopt, "EUR/USD"};
    if (c.account) c.account(figures, view);
    const auto refusal = check_order_risk(rules, figures, kDay, view, c.request, c.kind, c.now_ms);
    // A missing refusal compares as the empty key, so one check covers rows that pass and rows
    // that refuse, and also catches a refusal by the wrong rule.
    EXPECT_EQ(refusal ? refusal->key : "", c.refused_by)
        << c.name << ": " << (refusal ? refusal->text : "passes");
  }
}

// Texts are compared whole because they are what a user reads: the rule, the figure that broke it,
// the limit in force and how the buffer led to it.
TEST(RiskRules, RefusalsNameTheRuleTheFiguresAndTheKey) {
  RiskConfig rules;
  rules.max_order_quantity = 1000;
  rules.max_order_notional = 500;
  rules.buffer = 0.2;
  DayFigures figures;
  RiskView view;
  view.positions["EUR/USD"] = 500;
  view.quote = PriceQuote{1.1, 1.2, std::nullopt, std::nullopt, "EUR/USD"};
  // Captures by reference, so the lock set further down takes effect in later calls without
  // building the lambda again.
  const auto text = [&](const OrderRequest& request) {
    const auto refusal =
        check_order_risk(rules, figures, kDay, view, request, RiskRequest::NewOrder, kNow);
    return refusal ? risk_error(*refusal).text() : std::string("passes");
  };
  // This order also breaks the notional limit (900 x 1.2 = 1080 against 400), but one refusal is
  // returned and the quantity rule comes first.
  EXPECT_EQ(text(order(kBuy, 900)),
            "Refused by risk.max_order_quantity: the order's quantity 900 is above 800 (1000 less "
            "the 0.2 buffer); "
            "nothing sent");
  // Selling 1400 while long 500 closes 500 and opens 900; the text gives both numbers so that the
  // 900 can be understood.
  EXPECT_EQ(text(order(kSell, 1400)),
            "Refused by risk.max_order_quantity: the order's quantity 900 (of 1400, the part "
            "beyond flat) is above "
            "800 (1000 less the 0.2 buffer); nothing sent");
  // 500 is within the quantity limit of 800, so the check gets as far as the notional.
  EXPECT_EQ(text(order(kBuy, 500)),
            "Refused by risk.max_order_notional: the order's notional 600.00 (500 x 1.2) is above "
            "400.00 (500.00 "
            "less the 0.2 buffer); nothing sent");

  // The lock is reported ahead of the order rules and by its own sentence, with the end shown on
  // the wall clock of the day start's zone.
  figures.lock = RiskLock{"max_drawdown", kNow, kDay.end_ms,
                          "the drawdown 510.00 below the day's high 100510.00 "
                          "reached 500.00"};
  EXPECT_EQ(text(order(kBuy, 1)),
            "Account locked by the maximum drawdown until 2026-01-15 17:00 EST (risk.max_drawdown: "
            "the drawdown "
            "510.00 below the day's high 100510.00 reached 500.00); nothing sent");
  EXPECT_EQ(risk_error(RiskRefusal{"risk.x", "y"}).code(), ErrorCode::RiskRule);
}

// refusing_now takes no order and gathers the refusals that would meet any opening order, where
// check_order_risk gives a single one for a given request.
TEST(RiskRules, WhatRefusesEveryOpeningOrderNow) {
  RiskConfig rules;
  rules.daily_loss_limit = 1000;
  rules.max_orders_per_day = 2;
  rules.max_open_positions = 1;
  DayFigures figures;
  figures.start_equity = 100000;
  figures.orders_sent = 2;
  RiskView view;
  // A loss of 1500 against the limit of 1000.
  view.equity = 98500;
  // One position held is already the most allowed, so no further symbol can be opened.
  view.positions["AAPL"] = 10;
  std::vector<std::string> keys;
  for (const RiskRefusal& refusal : refusing_now(rules, figures, kDay, view, kNow))
    keys.push_back(refusal.key);
  // Compared as a list, so the order of the rules is checked too.
  EXPECT_EQ(keys, (std::vector<std::string>{"risk.daily_loss_limit", "risk.max_orders_per_day",
                                            "risk.max_open_positions"}));
  // All three causes are removed: the loss is now 500, no order is counted and nothing is held.
  view.equity = 99500;
  figures.orders_sent = 0;
  view.positions.clear();
  EXPECT_TRUE(refusing_now(rules, figures, kDay, view, kNow).empty());
}

// take_equity returns whether it changed the figures, which tells a caller whether there is
// something to save.
TEST(RiskRules, TheDaysFiguresFollowTheEquity) {
  DayFigures figures;
  // Without an equity the day is still set, but the start stays open and is taken from the first
  // equity that arrives later the same day.
  EXPECT_TRUE(take_equity(figures, kDay, std::nullopt)) << "the day is set";
  EXPECT_EQ(figures.day_start_ms, kDay.start_ms);
  EXPECT_FALSE(figures.start_equity);
  EXPECT_TRUE(take_equity(figures, kDay, 100000.0));
  EXPECT_EQ(figures.start_equity, 100000.0);
  EXPECT_EQ(figures.high_equity, 100000.0);
  EXPECT_FALSE(take_equity(figures, kDay, 99000.0)) << "lower: nothing changes";
  // A new high moves only the high; the start stays fixed for the rest of the day.
  EXPECT_TRUE(take_equity(figures, kDay, 100200.0));
  EXPECT_EQ(figures.high_equity, 100200.0);
  EXPECT_EQ(figures.start_equity, 100000.0);
  // Filled in so that the change of day below has a count and a lock to clear.
  figures.orders_sent = 4;
  figures.lock = RiskLock{"daily_loss_limit", kNow, kDay.end_ms, ""};

  // Starts exactly where kDay ends and lasts 24 hours (86,400,000 ms).
  const TradingDay next{kDay.end_ms, kDay.end_ms + 86'400'000};
  EXPECT_TRUE(take_equity(figures, next, 98000.0));
  EXPECT_EQ(figures.start_equity, 98000.0) << "a new day starts from the equity it finds";
  EXPECT_EQ(figures.orders_sent, 0);
  EXPECT_FALSE(figures.lock) << "the lock ends with its day";

  // Lost figures refuse for the day they are found in: no start is taken.
  DayFigures lost;
  lost.lost = "did not parse";
  // True because the day was set, even though the equity itself was not taken.
  EXPECT_TRUE(take_equity(lost, kDay, 100000.0));
  EXPECT_EQ(lost.day_start_ms, kDay.start_ms);
  EXPECT_FALSE(lost.start_equity);
  EXPECT_TRUE(take_equity(lost, next, 100000.0));
  EXPECT_FALSE(lost.lost) << "until the next day start";
  EXPECT_EQ(lost.start_equity, 100000.0);
}

// opening_quantity takes the signed position held, the side and the order's quantity, and returns
// what is left after closing an opposite position. It never goes below zero.
TEST(RiskRules, OpeningQuantityAndTheTableInForce) {
  EXPECT_EQ(opening_quantity(0, kBuy, 10), 10);
  EXPECT_EQ(opening_quantity(5, kBuy, 10), 10);
  EXPECT_EQ(opening_quantity(-5, kBuy, 3), 0);
  // 5 of the 12 close the short and 7 open a long.
  EXPECT_EQ(opening_quantity(-5, kBuy, 12), 7);
  EXPECT_EQ(opening_quantity(5, kSell, 5), 0);

  // The second table names no account, so it serves accounts that have no table of their own.
  std::vector<RiskConfig> tables(2);
  tables[0].account = "1001";
  tables[0].max_order_quantity = 1;
  tables[1].max_order_quantity = 2;
  // The result points into the vector, so it is valid only while the vector keeps that element in
  // place.
  EXPECT_EQ(risk_rules_for(tables, "1001"), &tables[0]);
  EXPECT_EQ(risk_rules_for(tables, "1002"), &tables[1]);
  // With the general table gone, an account without its own has no rules at all, which is a null
  // pointer and not an empty table.
  tables.pop_back();
  EXPECT_EQ(risk_rules_for(tables, "1002"), nullptr);
}

}  // namespace
}  // namespace vexmoor
