// Modify, protection and flatten: the plans front ends send, and the
// trackers that follow them, fed the way each broker reports.
#include <gtest/gtest.h>

#include "vexmoor/dxtrade/connect.hpp"
#include "vexmoor/flatten.hpp"
#include "vexmoor/ibkr/connect.hpp"
#include "vexmoor/protection.hpp"

namespace vexmoor {
namespace {

// Checks the plans for modifying an order and flattening an account, and the trackers that follow
// a modify, a bracket's protection and a flatten. A plan is made from orders and positions as last
// reported; trackers are then fed acknowledgements and events by hand, with no channel or
// connection. Modifies are judged by the figures in a report, protection by child ids or by price,
// and a flatten by whether each of its steps is confirmed. The helpers give orders of one symbol
// and size, so the tests differ only in what they set on top.
constexpr const char* kAccount = "DU1";

// No price is set for any type; a test that needs one adds it. The id is copied twice because it
// fills both the order id and the chain id.
Order order(std::string id, std::string type, std::string side, std::string status) {
  Order o;
  o.account = kAccount;
  o.order_id = id;
  o.order_chain_id = id;
  o.instrument = "AAPL";
  o.order_type = std::move(type);
  o.side = std::move(side);
  o.status = std::move(status);
  o.quantity = 10;
  o.time_in_force = "GTC";
  return o;
}

// Always a sell, as fits a stop protecting a long position.
Order stop(std::string id, double price, std::string status = "WORKING") {
  Order o = order(std::move(id), "STOP", "SELL", std::move(status));
  o.stop_price = price;
  return o;
}

TEST(PlanModify, TheOrderAsItStandsWithTheChanges) {
  Order child = stop("143", 185.0);
  // Parent, group and reference are not part of the change and must come through unaltered, or the
  // modified stop would lose its tie to the bracket of order 142.
  child.parent_id = "142";
  child.oca_group = "vx-bracket-142";
  child.client_order_id = "ref-1";
  // The changes are positional: limit price, stop price, quantity. An absent one keeps the order's
  // present value, so here only the stop moves, from 185 to 187.5.
  auto changed = plan_modify(child, {std::nullopt, 187.5, std::nullopt});
  ASSERT_TRUE(changed) << changed.error().text();
  EXPECT_EQ(changed->symbol, "AAPL");
  EXPECT_EQ(changed->side, OrderSide::Sell);
  EXPECT_EQ(changed->type, OrderType::Stop);
  EXPECT_EQ(changed->stop_price, 187.5);
  EXPECT_EQ(changed->quantity, 10);
  EXPECT_EQ(changed->time_in_force, TimeInForce::Gtc);
  EXPECT_EQ(changed->parent_order_id, "142");
  EXPECT_EQ(changed->oca_group, "vx-bracket-142");
  EXPECT_EQ(changed->client_ref, "ref-1");

  // A DXtrade limit order: figures in its leg, the side in its sign.
  Order limit;
  // Symbol, side and quantity stay unset on the order itself, so the plan has to take them from
  // the leg.
  limit.order_id = "700001";
  limit.order_type = "LIMIT";
  limit.time_in_force = "DAY";
  limit.legs =
      std::vector<OrderLeg>{OrderLeg{"EUR/USD", "OPENING", 1.085, 1.0, -1000.0, 0.0, -1000.0, {}}};
  // The leg's -1000 makes this a sell. The new quantity is given as a plain 500, and the side
  // still comes from the leg.
  changed = plan_modify(limit, {1.09, std::nullopt, 500.0});
  ASSERT_TRUE(changed) << changed.error().text();
  EXPECT_EQ(changed->symbol, "EUR/USD");
  EXPECT_EQ(changed->side, OrderSide::Sell);
  EXPECT_EQ(changed->limit_price, 1.09);
  EXPECT_EQ(changed->quantity, 500);

  // The order's type decides which changes make sense, and the error names the order and what to
  // do instead. The last case has a type that can be changed and fails on the quantity, which must
  // be above zero.
  const struct {
    Order order;
    OrderChanges changes;
    const char* error;
  } refused[] = {
      {stop("143", 185.0),
       {150.0, std::nullopt, std::nullopt},
       "Order 143 is a STOP order and has no limit price: --stop changes its stop"},
      {order("144", "LIMIT", "BUY", "WORKING"),
       {std::nullopt, 150.0, std::nullopt},
       "Order 144 is a LIMIT order and has no stop price: --limit changes its price"},
      {order("145", "TRAIL", "SELL", "WORKING"),
       {std::nullopt, 150.0, std::nullopt},
       "Order 145 is a trailing stop: its stop follows the market; cancel it and place it again to "
       "change its "
       "distance"},
      {order("146", "PEG MID", "BUY", "WORKING"),
       {std::nullopt, std::nullopt, 5.0},
       "Order 146 is a PEG MID order, which cannot be changed here: cancel it and place it again"},
      {stop("147", 185.0),
       {std::nullopt, std::nullopt, 0.0},
       "Invalid quantity 0: give a number above zero, e.g. 10"},
  };
  for (const auto& c : refused) {
    const auto planned = plan_modify(c.order, c.changes);
    // error() may only be read when planning failed, so this has to be an ASSERT that ends the
    // test.
    ASSERT_FALSE(planned) << c.error;
    EXPECT_EQ(planned.error().text(), c.error);
  }
}

// A modify is confirmed by a report showing the new figures; one from
// before the change confirms nothing.
TEST(ModifyTracker, ConfirmedByTheNewFigures) {
  const Order before = stop("143", 185.0);
  OrderRequest changed = *plan_modify(before, {std::nullopt, 187.5, std::nullopt});
  OrderTracker tracker = OrderTracker::modify(kAccount, before, changed, ibkr::capabilities());
  OrderAck ack;
  ack.order_id = "143";
  tracker.on_answer(ack);
  // The order is WORKING both before and after the change, so its status cannot confirm anything;
  // the stop still at 185 shows that this report is an old one.
  tracker.on_event(event::Orders{kAccount, {before}});
  EXPECT_FALSE(tracker.settled());
  tracker.on_event(event::Orders{kAccount, {stop("143", 187.5)}});
  EXPECT_TRUE(tracker.settled());
  EXPECT_TRUE(tracker.accepted());
  EXPECT_EQ(tracker.outcome().state, OrderState::Working);

  // TWS refusing the change: a notice for the order.
  OrderTracker refused = OrderTracker::modify(kAccount, before, changed, ibkr::capabilities());
  refused.on_answer(ack);
  refused.on_event(
      event::Notice{event::Notice::Kind::Order, "143", 201, "Order rejected - reason:too far"});
  EXPECT_TRUE(refused.settled());
  EXPECT_FALSE(refused.accepted());
  EXPECT_EQ(refused.outcome().reason, "Order rejected - reason:too far");

  // Filled meanwhile: final, and no confirmation of the change.
  OrderTracker filled = OrderTracker::modify(kAccount, before, changed, ibkr::capabilities());
  // The fill is reported at the old stop of 185. The tracker must end, since the order can no
  // longer change, but without claiming that the modify went through.
  filled.on_event(event::Orders{kAccount, {stop("143", 185.0, "FILLED")}});
  EXPECT_TRUE(filled.settled());
  EXPECT_FALSE(filled.accepted());
}

OrderRequest bracket_buy() {
  OrderRequest r;
  r.symbol = "AAPL";
  r.side = OrderSide::Buy;
  r.quantity = 10;
  r.type = OrderType::Market;
  // The stop loss comes first, then the take profit: 185 and 200 are the prices at which the tests
  // below expect the two closing orders.
  r.protection = Protection{185.0, 200.0};
  return r;
}

// IBKR names the children in its answer; they work once the entry fills.
TEST(ProtectionTracker, BracketChildrenByTheirIds) {
  // The last argument lists the orders that existed before. It can be empty here because the
  // answer names the children.
  ProtectionTracker tracker(kAccount, bracket_buy(), {});
  OrderAck ack;
  ack.order_id = "142";
  ack.take_profit_order_id = "143";
  ack.stop_loss_order_id = "144";
  tracker.on_answer(ack);
  OrderOutcome entry;
  entry.order_id = "142";
  entry.state = OrderState::Filled;
  // The tracker does not work out the entry's fill from order events here; it is told through
  // on_entry.
  tracker.on_entry(entry);
  Order take_profit = order("143", "LIMIT", "SELL", "PENDING");
  take_profit.limit_price = 200.0;
  take_profit.parent_id = "142";
  // The entry has filled, but both children are still pending, so the protection is not in place
  // yet.
  tracker.on_event(event::Orders{kAccount, {take_profit, stop("144", 185.0, "PENDING")}});
  EXPECT_FALSE(tracker.settled());
  take_profit.status = "WORKING";
  tracker.on_event(event::Orders{kAccount, {take_profit}});
  // One working child is not enough; the stop loss was last seen pending.
  EXPECT_FALSE(tracker.settled());
  tracker.on_event(event::Orders{kAccount, {stop("144", 185.0)}});
  EXPECT_TRUE(tracker.settled());
  ASSERT_TRUE(tracker.report().live());
  // Legs are reported with the stop loss first, even though the take profit was first in the
  // events and first to work.
  EXPECT_EQ(tracker.report().legs[0].kind, ProtectionLeg::Kind::StopLoss);
  EXPECT_EQ(tracker.report().legs[0].order_id, "144");
  EXPECT_EQ(tracker.report().legs[1].order_id, "143");

  // A child refused: the protection failed, with TWS's reason.
  ProtectionTracker refused(kAccount, bracket_buy(), {});
  refused.on_answer(ack);
  // No entry outcome was given, so one refused child settles the protection as failed without
  // waiting for the fill.
  refused.on_event(
      event::Notice{event::Notice::Kind::Order, "144", 201, "Order rejected - reason:no stops"});
  EXPECT_TRUE(refused.settled());
  EXPECT_TRUE(refused.report().failed());
  EXPECT_EQ(refused.report().legs[0].reason, "Order rejected - reason:no stops");
}

// DXtrade lists the protection as new closing orders of the symbol on the
// other side, at the prices asked for.
TEST(ProtectionTracker, DxtradeProtectionByItsPrices) {
  // Same symbol, side and price as the stop loss asked for. Passing it as known is what keeps it
  // from being taken for ours.
  const Order known = stop("700001", 185.0);  // someone else's stop, there before
  ProtectionTracker tracker(kAccount, bracket_buy(), {known});
  OrderOutcome entry;
  entry.order_id = "700010";
  entry.state = OrderState::Filled;
  tracker.on_entry(entry);
  Order take_profit;
  take_profit.order_id = "700012";
  take_profit.order_type = "LIMIT";
  take_profit.status = "WORKING";
  // As in the plan for a DXtrade limit order, the side shows only in the leg's sign: -10 sells.
  take_profit.legs =
      std::vector<OrderLeg>{OrderLeg{"AAPL", "CLOSING", 200.0, 1.0, -10.0, 0.0, -10.0, {}}};
  Order other_limit = take_profit;
  other_limit.order_id = "700013";
  other_limit.legs->front().price = 210.0;  // not the price asked for
  // The wrong candidates come first in the list, so a tracker that took the first stop and the
  // first limit order would report 700001 and 700013.
  tracker.on_event(
      event::Orders{kAccount, {known, other_limit, take_profit, stop("700011", 185.0)}});
  ASSERT_TRUE(tracker.settled());
  EXPECT_TRUE(tracker.report().live());
  EXPECT_EQ(tracker.report().legs[0].order_id, "700011");
  EXPECT_EQ(tracker.report().legs[1].order_id, "700012");
  // Before the entry fills nothing is live, whatever is on the book.
  ProtectionTracker resting(kAccount, bracket_buy(), {});
  // The stop fits by price and is working, but on_entry was not called, so there is no position
  // for it to protect.
  resting.on_event(event::Orders{kAccount, {stop("700011", 185.0)}});
  EXPECT_FALSE(resting.report().live());
}

TEST(Flatten, PlansTheAccountsOrdersChildrenFirstAndItsPositions) {
  AppState state;
  Order parent = order("142", "LIMIT", "BUY", "WORKING");
  Order child = stop("144", 185.0, "PENDING");
  child.parent_id = "142";
  Order other_account = order("150", "LIMIT", "BUY", "WORKING");
  other_account.account = "DU2";
  Order done = order("151", "LIMIT", "BUY", "FILLED");
  // The parent stands before its child, so the plan has to reorder them. Order 150 belongs to
  // another account and 151 is already filled, and neither may be cancelled.
  state.orders = {parent, child, other_account, done};
  Position held;
  held.account_id = kAccount;
  held.position_key = PositionKey{"265598", "AAPL"};
  held.symbol = "AAPL";
  held.quantity = 100;
  // Listed with quantity 0, so there is nothing to close and it must not appear among the closes.
  Position flat = held;
  flat.position_key = PositionKey{"1", "KO"};
  flat.symbol = "KO";
  flat.quantity = 0;
  state.positions = {held, flat};

  auto plan = plan_flatten(state, kAccount, FlattenScope::Everything);
  ASSERT_TRUE(plan) << plan.error().text();
  ASSERT_EQ(plan->cancels.size(), 2u);
  EXPECT_EQ(plan->cancels[0].order_id, "144");
  EXPECT_EQ(plan->cancels[1].order_id, "142");
  ASSERT_EQ(plan->closes.size(), 1u);
  EXPECT_EQ(plan->closes[0].name, "AAPL");
  EXPECT_TRUE(plan_flatten(state, kAccount, FlattenScope::OrdersOnly)->closes.empty());
  EXPECT_TRUE(plan_flatten(state, kAccount, FlattenScope::PositionsOnly)->cancels.empty());
  // An account with nothing open gives an empty plan, not an error.
  EXPECT_TRUE(plan_flatten(state, "DU9", FlattenScope::Everything)->empty());

  // Before anything is confirmed, everything is still open.
  const BrokerCapabilities broker = ibkr::capabilities();
  // The cancels go in first and the close last, so steps[2] further down is the close. That index
  // depends on the plan having exactly two cancels, as asserted above.
  std::vector<FlattenStep> steps;
  for (const Order& o : plan->cancels) {
    steps.push_back({FlattenStep::Kind::Cancel,
                     {},
                     o,
                     std::nullopt,
                     OrderTracker::cancel(kAccount, o, broker),
                     {},
                     {}});
  }
  steps.push_back({FlattenStep::Kind::Close,
                   {},
                   std::nullopt,
                   plan->closes[0],
                   OrderTracker::close(kAccount, plan->closes[0], state.orders, broker),
                   {},
                   {}});
  // Order 142 is named before 144 here, although the plan cancels 144 first. The position is given
  // with its signed quantity.
  EXPECT_EQ(still_open(*plan, steps, state, broker),
            (std::vector<std::string>{"order 142", "order 144", "position AAPL 100"}));
  // The cancels and the closing order confirmed: flat.
  Order closing = order("160", "MARKET", "SELL", "FILLED");
  OrderAck closing_ack;
  closing_ack.order_id = "160";
  // The close tracker needs the id 160 before the events arrive, to know that the filled sell is
  // its closing order.
  steps[2].tracker.on_answer(closing_ack);
  // Each tracker gets the whole list and picks out its own order.
  for (FlattenStep& step : steps) {
    step.tracker.on_event(event::Orders{
        kAccount,
        {stop("144", 185.0, "CANCELLED"), order("142", "LIMIT", "BUY", "CANCELLED"), closing}});
  }
  // The state was not updated and still shows both orders and the 100 shares, so it is the
  // trackers' outcomes that take all three off the list.
  EXPECT_EQ(still_open(*plan, steps, state, broker), std::vector<std::string>{});
}

}  // namespace
}  // namespace vexmoor
