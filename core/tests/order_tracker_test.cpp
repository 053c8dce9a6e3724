// Following orders, cancels and closes to their outcome from the broker's
// answer and the stream's events, as each broker delivers them.
#include "vexmoor/order_tracker.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "dxtrade/order_answer.hpp"
#include "ibkr/notices.hpp"
#include "vexmoor/dxtrade/connect.hpp"
#include "vexmoor/ibkr/connect.hpp"

namespace vexmoor {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAccount = "1001";

Order order(std::string id, std::string symbol, std::string side, std::string status,
            std::string type = "LIMIT") {
  Order o;
  o.order_id = id;
  o.order_chain_id = std::move(id);
  o.instrument = std::move(symbol);
  o.side = std::move(side);
  o.status = std::move(status);
  o.order_type = std::move(type);
  return o;
}

constexpr OrderSide kBuy = OrderSide::Buy;
constexpr OrderSide kSell = OrderSide::Sell;

OrderRequest request(std::string symbol, OrderSide side, OrderType type = OrderType::Limit) {
  OrderRequest r;
  r.symbol = std::move(symbol);
  r.side = side;
  r.quantity = 10;
  r.type = type;
  if (r.type == OrderType::Limit) r.limit_price = 150;
  return r;
}

// What each adapter hands the tracker: the IBKR handle's acknowledgement
// of a placeOrder it wrote, the DXtrade handle's reading of the platform's
// answer, and the notices the IBKR adapter makes of TWS's error messages.
OrderAck ibkr_ack(std::string id, std::string verb = "submitted") {
  OrderAck ack;
  ack.answer = "Order " + id + " " + verb;
  ack.order_id = std::move(id);
  ack.answer_from_broker = false;
  return ack;
}

OrderAck dxtrade_ack(std::string body) { return dxtrade::order_ack(std::move(body), {}); }

const BrokerCapabilities kIbkr = ibkr::capabilities();
const BrokerCapabilities kDxTrade = dxtrade::capabilities();

BrokerCapabilities lists(bool complete) {
  BrokerCapabilities broker = complete ? kDxTrade : kIbkr;
  return broker;
}

BrokerEvent orders(std::vector<Order> list, std::string account = kAccount) {
  return event::Orders{std::move(account), std::move(list)};
}

// TWS's error message about an order, as the IBKR adapter delivers it;
// absent when the adapter delivers nothing (a cancel's 202).
std::optional<BrokerEvent> tws_notice(int order_id, int code, std::string text) {
  tws::ErrorMessage message;
  message.id = order_id;
  message.code = code;
  message.text = std::move(text);
  auto notice = ibkr::notice_from_ibkr(message);
  if (!notice) return std::nullopt;
  return BrokerEvent{std::move(*notice)};
}

void feed(OrderTracker& tracker, const std::optional<BrokerEvent>& event) {
  if (event) tracker.on_event(*event);
}

Position position(std::string code, std::string symbol, double quantity,
                  std::string account = kAccount) {
  Position p;
  p.account_id = std::move(account);
  p.position_key = PositionKey{"3438", std::move(code)};
  p.symbol = std::move(symbol);
  p.quantity = quantity;
  return p;
}

BrokerEvent positions(std::vector<Position> list) {
  return event::Positions{kAccount, std::move(list)};
}

ClosePlan close_plan(double quantity, double remaining, bool with_order) {
  ClosePlan plan;
  plan.position = position("POS-1", "AAPL", quantity);
  plan.name = "AAPL";
  plan.position_code = "POS-1";
  plan.symbol = "AAPL";
  plan.quantity = quantity;
  plan.remaining = remaining;
  if (with_order) {
    plan.order = request("AAPL", quantity > 0 ? kSell : kBuy, OrderType::Market);
    plan.order->quantity = std::fabs(quantity - remaining);
  }
  return plan;
}

TEST(OrderStateOf, EitherBrokersWords) {
  const struct {
    std::optional<std::string> status;
    std::optional<bool> final_status;
    OrderState state;
  } cases[] = {
      {"WORKING", std::nullopt, OrderState::Working},
      {"working", std::nullopt, OrderState::Working},
      {"PARTIALLY_FILLED", false, OrderState::Working},
      {"PENDING", std::nullopt, OrderState::Pending},
      {std::nullopt, std::nullopt, OrderState::Pending},
      {"FILLED", true, OrderState::Filled},
      {"COMPLETED", true, OrderState::Filled},
      {"CANCELED", true, OrderState::Cancelled},
      {"CANCELLED", std::nullopt, OrderState::Cancelled},
      {"EXPIRED", true, OrderState::Cancelled},
      {"REJECTED", true, OrderState::Rejected},
      {"SOMETHING_NEW", false, OrderState::Pending},
      {"SOMETHING_NEW", true, OrderState::Cancelled},
  };
  for (const auto& c : cases) {
    Order o;
    o.status = c.status;
    o.final_status = c.final_status;
    EXPECT_EQ(order_state_of(o), c.state) << c.status.value_or("(absent)");
  }
}

TEST(NewOrderTracking, IbkrLimitOrderByTheIdOfTheAnswer) {
  OrderTracker tracker = OrderTracker::new_order(kAccount, request("AAPL", kBuy), {}, kIbkr);
  tracker.on_answer(ibkr_ack("12"));
  EXPECT_EQ(tracker.outcome().order_id, "12");
  EXPECT_FALSE(tracker.settled());

  tracker.on_event(orders({order("11", "AAPL", "BUY", "WORKING")}));
  EXPECT_EQ(tracker.outcome().state, OrderState::NotConfirmed);
  tracker.on_event(orders({order("12", "AAPL", "BUY", "PENDING")}));
  EXPECT_EQ(tracker.outcome().state, OrderState::Pending);
  EXPECT_FALSE(tracker.settled());
  EXPECT_TRUE(tracker.accepted());
  tracker.on_event(orders({order("12", "AAPL", "BUY", "WORKING")}));
  EXPECT_EQ(tracker.outcome().state, OrderState::Working);
  EXPECT_TRUE(tracker.settled());
  EXPECT_TRUE(tracker.accepted());
  ASSERT_TRUE(tracker.outcome().order);
  EXPECT_EQ(tracker.outcome().order->status, "WORKING");
}

TEST(NewOrderTracking, MarketOrderWaitsForItsFill) {
  OrderTracker tracker =
      OrderTracker::new_order(kAccount, request("AAPL", kBuy, OrderType::Market), {}, kIbkr);
  tracker.on_answer(ibkr_ack("3"));
  tracker.on_event(orders({order("3", "AAPL", "BUY", "WORKING", "MARKET")}));
  EXPECT_FALSE(tracker.settled());
  EXPECT_TRUE(tracker.accepted());
  tracker.on_event(orders({order("3", "AAPL", "BUY", "FILLED", "MARKET")}));
  EXPECT_EQ(tracker.outcome().state, OrderState::Filled);
  EXPECT_TRUE(tracker.settled());
}

TEST(NewOrderTracking, IbkrRejectionKeepsItsReason) {
  // The reason first, then the status TWS ends the order with.
  OrderTracker tracker = OrderTracker::new_order(kAccount, request("AAPL", kBuy), {}, kIbkr);
  tracker.on_answer(ibkr_ack("7"));
  feed(tracker, tws_notice(7, 2109, "Order Event Warning: outside regular trading hours"));
  feed(tracker, tws_notice(8, 201, "Order rejected - reason: not ours"));
  EXPECT_EQ(tracker.outcome().state, OrderState::NotConfirmed);
  feed(tracker, tws_notice(7, 201, "Order rejected - reason: insufficient margin"));
  tracker.on_event(orders({order("7", "AAPL", "BUY", "CANCELLED")}));
  EXPECT_EQ(tracker.outcome().state, OrderState::Rejected);
  EXPECT_EQ(tracker.outcome().reason, "Order rejected - reason: insufficient margin");
  EXPECT_TRUE(tracker.settled());
  EXPECT_FALSE(tracker.accepted());

  // The status first: the reason is worth waiting for.
  OrderTracker later = OrderTracker::new_order(kAccount, request("AAPL", kBuy), {}, kIbkr);
  later.on_answer(ibkr_ack("9"));
  later.on_event(orders({order("9", "AAPL", "BUY", "REJECTED")}));
  EXPECT_TRUE(later.awaiting_reason());
  EXPECT_FALSE(later.settled());
  feed(later, tws_notice(9, 201, "Order rejected - reason: the exchange is closed"));
  EXPECT_FALSE(later.awaiting_reason());
  EXPECT_TRUE(later.settled());
  EXPECT_EQ(later.outcome().reason, "Order rejected - reason: the exchange is closed");
}

TEST(NewOrderTracking, DxtradeNewOrderIsTheFirstUnknownOfItsSymbolAndSide) {
  const std::vector<Order> known = {order("1", "AAPL", "BUY", "WORKING")};
  OrderTracker tracker = OrderTracker::new_order(kAccount, request("AAPL", kBuy), known, kDxTrade);
  tracker.on_answer(dxtrade_ack(R"({"requestId":"gwt-uid-1234-x"})"));
  tracker.on_event(
      orders({order("1", "AAPL", "BUY", "WORKING"), order("2", "MSFT", "BUY", "WORKING"),
              order("3", "AAPL", "SELL", "WORKING")}));
  EXPECT_EQ(tracker.outcome().state, OrderState::NotConfirmed);
  tracker.on_event(orders({order("4", "AAPL", "BUY", "WORKING")}, "1002"));  // another account
  EXPECT_EQ(tracker.outcome().state, OrderState::NotConfirmed);
  tracker.on_event(
      orders({order("1", "AAPL", "BUY", "WORKING"), order("5", "AAPL", "BUY", "WORKING"),
              order("6", "AAPL", "BUY", "WORKING")}));
  EXPECT_EQ(tracker.outcome().state, OrderState::Working);
  EXPECT_EQ(tracker.outcome().order_id, "5");
  // Once found, it is followed by its id.
  tracker.on_event(
      orders({order("6", "AAPL", "BUY", "FILLED"), order("5", "AAPL", "BUY", "WORKING")}));
  EXPECT_EQ(tracker.outcome().order->order_id, "5");
  EXPECT_EQ(tracker.outcome().state, OrderState::Working);
}

TEST(NewOrderTracking, DxtradeAnswerThatNamesTheOrder) {
  OrderTracker tracker = OrderTracker::new_order(kAccount, request("AAPL", kBuy), {}, kDxTrade);
  tracker.on_answer(dxtrade_ack(R"({"orderId":700001,"orderChainId":700001,"status":"WORKING"})"));
  EXPECT_EQ(tracker.outcome().order_id, "700001");
  // The answer alone confirms nothing; the stream does.
  EXPECT_EQ(tracker.outcome().state, OrderState::NotConfirmed);
  tracker.on_event(orders(
      {order("699999", "AAPL", "BUY", "WORKING"), order("700001", "AAPL", "BUY", "FILLED")}));
  EXPECT_EQ(tracker.outcome().state, OrderState::Filled);
}

// As real DXtrade platforms report a rejection: the reason in the order's
// statusDescription, or in a trade-log notice for the order.
TEST(NewOrderTracking, DxtradeRejectionReasonFromTheOrderOrTheTradeLog) {
  Order rejected = order("700002", "AAPL", "BUY", "REJECTED", "MARKET");
  rejected.status_description = "Not enough margin";
  OrderTracker described =
      OrderTracker::new_order(kAccount, request("AAPL", kBuy, OrderType::Market), {}, kDxTrade);
  described.on_answer(dxtrade_ack(R"({"orderId":700002})"));
  described.on_event(orders({rejected}));
  EXPECT_EQ(described.outcome().state, OrderState::Rejected);
  EXPECT_EQ(described.outcome().reason, "Not enough margin");
  EXPECT_TRUE(described.settled());

  OrderTracker logged =
      OrderTracker::new_order(kAccount, request("AAPL", kBuy, OrderType::Market), {}, kDxTrade);
  logged.on_answer(dxtrade_ack(R"({"requestId":"gwt-uid-1-x"})"));
  logged.on_event(orders({order("700003", "AAPL", "BUY", "REJECTED", "MARKET")}));
  EXPECT_TRUE(logged.awaiting_reason());
  logged.on_event(event::Notice{event::Notice::Kind::Order, "700003", 0, "Market closed"});
  EXPECT_TRUE(logged.settled());
  EXPECT_EQ(logged.outcome().reason, "Market closed");
}

// A real-shaped order names its instrument by a leg's instrument id only;
// follow_outcome gives it the state's symbol before the tracker looks.
TEST(FollowOutcome, OrdersNamedOnlyByInstrumentIdAreMatched) {
  auto [sender, receiver] = make_event_channel();
  AppState state;
  Instrument aapl;
  aapl.id = "5101";
  aapl.symbol = "AAPL";
  state.apply(event::Instruments{{aapl}});
  OrderTracker tracker = OrderTracker::new_order(kAccount, request("AAPL", kBuy), {}, kDxTrade);
  tracker.on_answer(dxtrade_ack(R"({"requestId":"gwt-uid-1-x"})"));
  Order working = order("700001", "AAPL", "BUY", "WORKING");
  working.instrument.reset();
  OrderLeg leg;
  leg.instrument_id = "5101";
  working.legs = std::vector<OrderLeg>{leg};
  ASSERT_TRUE(sender.send(orders({working})));
  EXPECT_EQ(follow_outcome(receiver, state, tracker, std::chrono::steady_clock::now() + 60s),
            FollowEnd::Settled);
  EXPECT_EQ(tracker.outcome().state, OrderState::Working);
  EXPECT_EQ(tracker.outcome().order_id, "700001");
}

TEST(NewOrderTracking, RefusalsOfThePlatform) {
  // As the DXtrade handle reports a 4xx answer with the platform's words.
  OrderTracker refused = OrderTracker::new_order(kAccount, request("XYZ", kBuy), {}, kDxTrade);
  refused.on_answer(
      Error::http_status(400, "http://127.0.0.1:1/api/orders/single",
                         R"({"errorCode":"INVALID_ORDER","message":"Unknown instrument XYZ"})")
          .with_broker_reason(*dxtrade::refusal_reason(
              R"({"errorCode":"INVALID_ORDER","message":"Unknown instrument XYZ"})")));
  EXPECT_EQ(refused.outcome().state, OrderState::Rejected);
  EXPECT_EQ(refused.outcome().reason, "Unknown instrument XYZ (INVALID_ORDER)");
  EXPECT_TRUE(refused.settled());

  // Rejected in a successful answer.
  OrderTracker in_body = OrderTracker::new_order(kAccount, request("XYZ", kBuy), {}, kDxTrade);
  in_body.on_answer(dxtrade_ack(R"({"status":"REJECTED","description":"Market closed"})"));
  EXPECT_EQ(in_body.outcome().state, OrderState::Rejected);
  EXPECT_EQ(in_body.outcome().reason, "Market closed");

  // A failure that is no refusal leaves the outcome open.
  OrderTracker failed = OrderTracker::new_order(kAccount, request("XYZ", kBuy), {}, kDxTrade);
  failed.on_answer(Error::http("Couldn't connect to server").with_code(ErrorCode::Unavailable));
  EXPECT_EQ(failed.outcome().state, OrderState::NotConfirmed);
  EXPECT_FALSE(failed.accepted());
  EXPECT_FALSE(failed.answer_lost());

  // One that may have been carried out is followed on the stream, by the
  // reference the order went out with.
  OrderRequest sent = request("XYZ", kBuy);
  sent.client_ref = "gwt-uid-4242-t";
  OrderTracker lost = OrderTracker::new_order(kAccount, sent, {}, kDxTrade);
  lost.on_answer(
      Error::http("Timeout was reached").with_code(ErrorCode::TimedOut).with_outcome_unknown());
  EXPECT_TRUE(lost.answer_lost());
  EXPECT_EQ(lost.outcome().state, OrderState::NotConfirmed);
  Order other = order("8", "XYZ", "BUY", "WORKING");
  other.client_order_id = "gwt-uid-1111-t";
  Order ours = order("9", "XYZ", "BUY", "WORKING");
  ours.client_order_id = "gwt-uid-4242-t";
  lost.on_event(orders({other, ours}));
  EXPECT_EQ(lost.outcome().order_id, "9");
  EXPECT_EQ(lost.outcome().state, OrderState::Working);
}

TEST(CancelTracking, EachWayABrokerConfirms) {
  const Order pending = order("5", "AAPL", "BUY", "WORKING");
  const struct {
    const char* name;
    bool lists_complete;
    std::vector<BrokerEvent> events;
    OrderState state;
  } cases[] = {
      {"status",
       true,
       {orders({pending}), orders({order("5", "AAPL", "BUY", "CANCELED")})},
       OrderState::Cancelled},
      {"gone from the whole list", true, {orders({pending}), orders({})}, OrderState::Cancelled},
      {"gone from a single update",
       false,
       {orders({pending}), orders({order("6", "AAPL", "BUY", "WORKING")})},
       OrderState::NotConfirmed},
      {"TWS status",
       false,
       {orders({order("5", "AAPL", "BUY", "CANCELLED")})},
       OrderState::Cancelled},
      {"too late",
       true,
       {orders({order("5", "AAPL", "BUY", "FILLED")}), orders({})},
       OrderState::Filled},
      {"refused",
       false,
       {*tws_notice(5, 10148, "OrderId 5 that needs to be cancelled cannot be cancelled")},
       OrderState::Rejected},
      {"still working", true, {orders({pending})}, OrderState::NotConfirmed},
  };
  for (const auto& c : cases) {
    OrderTracker tracker = OrderTracker::cancel(kAccount, pending, lists(c.lists_complete));
    tracker.on_answer(ibkr_ack("5", "cancelled"));
    for (const BrokerEvent& event : c.events) tracker.on_event(event);
    EXPECT_EQ(tracker.outcome().state, c.state) << c.name;
    EXPECT_EQ(tracker.accepted(), c.state == OrderState::Cancelled) << c.name;
    EXPECT_EQ(tracker.outcome().order_id, "5") << c.name;
  }
}

TEST(CloseTracking, WholePositionFromThePositionLists) {
  const struct {
    const char* name;
    bool lists_complete;
    std::vector<Position> list;
    OrderState state;
    std::optional<double> remaining;
  } cases[] = {
      {"gone (DXtrade)", true, {position("POS-2", "MSFT", 5)}, OrderState::PositionClosed, 0.0},
      {"empty poll (IBKR) proves nothing", false, {}, OrderState::NotConfirmed, std::nullopt},
      {"zero quantity", false, {position("POS-1", "AAPL", 0)}, OrderState::PositionClosed, 0.0},
      {"reduced", true, {position("POS-1", "AAPL", 40)}, OrderState::PositionReduced, 40.0},
      {"unchanged", true, {position("POS-1", "AAPL", 100)}, OrderState::NotConfirmed, std::nullopt},
      {"another account's",
       true,
       {position("POS-1", "AAPL", 100, "1002")},
       OrderState::PositionClosed,
       0.0},
  };
  for (const auto& c : cases) {
    OrderTracker tracker =
        OrderTracker::close(kAccount, close_plan(100, 0, false), {}, lists(c.lists_complete));
    tracker.on_answer(dxtrade_ack(R"({"status":"ACCEPTED"})"));
    tracker.on_event(positions(c.list));
    EXPECT_EQ(tracker.outcome().state, c.state) << c.name;
    EXPECT_EQ(tracker.outcome().remaining, c.remaining) << c.name;
    EXPECT_EQ(tracker.accepted(),
              c.state == OrderState::PositionClosed || c.state == OrderState::PositionReduced)
        << c.name;
  }
}

TEST(CloseTracking, ByTheClosingOrder) {
  // IBKR: the closing order fills long before the next position poll.
  OrderTracker whole = OrderTracker::close(kAccount, close_plan(100, 0, false), {}, kIbkr);
  whole.on_answer(ibkr_ack("9"));
  whole.on_event(orders({order("9", "AAPL", "SELL", "WORKING", "MARKET")}));
  EXPECT_EQ(whole.outcome().state, OrderState::NotConfirmed);
  EXPECT_FALSE(whole.settled());
  whole.on_event(orders({order("9", "AAPL", "SELL", "FILLED", "MARKET")}));
  EXPECT_EQ(whole.outcome().state, OrderState::PositionClosed);
  EXPECT_EQ(whole.outcome().remaining, 0.0);
  EXPECT_TRUE(whole.settled());

  OrderTracker half = OrderTracker::close(kAccount, close_plan(-100, -50, true), {}, kIbkr);
  half.on_answer(ibkr_ack("10"));
  half.on_event(orders({order("10", "AAPL", "BUY", "FILLED", "MARKET")}));
  EXPECT_EQ(half.outcome().state, OrderState::PositionReduced);
  EXPECT_EQ(half.outcome().remaining, -50.0);
  EXPECT_TRUE(half.accepted());

  OrderTracker rejected = OrderTracker::close(kAccount, close_plan(100, 50, true), {}, kIbkr);
  rejected.on_answer(ibkr_ack("11"));
  feed(rejected, tws_notice(11, 201, "Order rejected - reason: no trading permissions"));
  rejected.on_event(positions({position("POS-1", "AAPL", 100)}));
  EXPECT_EQ(rejected.outcome().state, OrderState::Rejected);
  EXPECT_FALSE(rejected.accepted());
}

TEST(CloseTracking, HalfSettlesOnceReducedAsPlanned) {
  OrderTracker tracker = OrderTracker::close(kAccount, close_plan(100, 50, true), {}, kDxTrade);
  tracker.on_event(positions({position("POS-1", "AAPL", 80)}));
  EXPECT_EQ(tracker.outcome().state, OrderState::PositionReduced);
  EXPECT_FALSE(tracker.settled());
  tracker.on_event(positions({position("POS-1", "AAPL", 50)}));
  EXPECT_EQ(tracker.outcome().remaining, 50.0);
  EXPECT_TRUE(tracker.settled());
}

TEST(FollowOutcome, AppliesEventsUntilSettled) {
  auto [sender, receiver] = make_event_channel();
  AppState state;
  OrderTracker tracker = OrderTracker::new_order(kAccount, request("AAPL", kBuy), {}, kIbkr);
  tracker.on_answer(ibkr_ack("1"));
  ASSERT_TRUE(sender.send(event::Heartbeat{}));
  ASSERT_TRUE(sender.send(orders({order("1", "AAPL", "BUY", "WORKING")}, "")));
  ASSERT_TRUE(sender.send(orders({order("2", "AAPL", "BUY", "WORKING")}, "")));
  EXPECT_EQ(follow_outcome(receiver, state, tracker, std::chrono::steady_clock::now() + 60s),
            FollowEnd::Settled);
  EXPECT_EQ(tracker.outcome().state, OrderState::Working);
  ASSERT_EQ(state.orders.size(), 1u);
  EXPECT_EQ(state.orders.front().order_id, "1");  // the later event stays queued
  EXPECT_EQ(receiver.try_recv().status, RecvStatus::Ok);
}

TEST(FollowOutcome, DeadlineAndEndOfStream) {
  auto [sender, receiver] = make_event_channel();
  AppState state;
  OrderTracker tracker = OrderTracker::new_order(kAccount, request("AAPL", kBuy), {}, kIbkr);
  EXPECT_EQ(follow_outcome(receiver, state, tracker, std::chrono::steady_clock::now() + 50ms),
            FollowEnd::TimedOut);
  EXPECT_EQ(tracker.outcome().state, OrderState::NotConfirmed);

  // A rejection without its reason waits a little for it, then ends.
  ASSERT_TRUE(sender.send(event::Notice{event::Notice::Kind::Order, "x", 0, ""}));
  tracker.on_answer(ibkr_ack("4"));
  ASSERT_TRUE(sender.send(orders({order("4", "AAPL", "BUY", "REJECTED")})));
  EXPECT_EQ(follow_outcome(receiver, state, tracker, std::chrono::steady_clock::now() + 600s, 50ms),
            FollowEnd::Settled);
  EXPECT_EQ(tracker.outcome().state, OrderState::Rejected);

  OrderTracker open = OrderTracker::new_order(kAccount, request("AAPL", kBuy), {}, kIbkr);
  { auto gone = std::move(sender); }
  EXPECT_EQ(follow_outcome(receiver, state, open, std::chrono::steady_clock::now() + 600s, 50ms,
                           [] { return false; }),
            FollowEnd::StreamEnded);

  // Asked to stop (Ctrl-C): it stops between receives.
  auto [quiet_sender, quiet] = make_event_channel();
  OrderTracker waiting = OrderTracker::new_order(kAccount, request("AAPL", kBuy), {}, kIbkr);
  int asked = 0;
  EXPECT_EQ(follow_outcome(quiet, state, waiting, std::chrono::steady_clock::now() + 600s, 50ms,
                           [&] { return ++asked == 3; }),
            FollowEnd::Interrupted);
}

}  // namespace
}  // namespace vexmoor
