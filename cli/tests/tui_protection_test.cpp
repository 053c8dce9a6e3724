// The trading screen protecting trades: the ticket's stop types and its
// stop-loss and take-profit, the stop hotkeys (a modify where the broker has
// one, else cancel and place again in one confirmation), flatten, and the
// protection said once it works. Nothing is sent without a `y` on a
// confirmation that showed it.
#include <gtest/gtest.h>

#include "tui/tui_lists.hpp"
#include "tui/tui_update.hpp"
#include "tui_test_model.hpp"
#include "vexmoor/dxtrade/connect.hpp"
#include "vexmoor/ibkr/connect.hpp"

namespace vexmoor::cli::tui {
namespace {

using namespace fixture;

Order aapl_stop(double price) {
  Order stop = order("700009", "AAPL", "SELL", "WORKING");
  stop.order_type = "STOP";
  stop.quantity = 50;
  stop.limit_price.reset();
  stop.stop_price = price;
  stop.time_in_force = "GTC";
  stop.legs = std::vector<OrderLeg>{
      OrderLeg{"AAPL", "CLOSING", std::nullopt, 1, -50, 0, -50, std::nullopt}};
  return stop;
}

class TuiProtection : public ::testing::Test {
 public:
  void start(const BrokerCapabilities& broker) {
    Config config;
    config.hotkeys = {{"F5", "stop_loss_breakeven", std::nullopt, std::nullopt},
                      {"F6", "move_stop", std::nullopt, 0.5},
                      {"F7", "flatten", std::nullopt, std::nullopt}};
    model_ = connected_model(config);
    AppState state = model_.state;
    state.orders.push_back(aapl_stop(175));
    state.quotes.emplace("AAPL", quote("AAPL", 190, 190.05));
    send(SupervisorItem{FreshState{state, broker}});
  }

  std::vector<Command> send(Message message) {
    now_ += 10;
    return update(model_, std::move(message), now_);
  }
  std::vector<Command> press(Key key) { return send(KeyPressed{key}); }
  std::vector<Command> press(char32_t c) { return press(Key::character(c)); }
  void type(std::string_view text) {
    for (const char c : text) press(static_cast<char32_t>(c));
  }
  void tab(int times) {
    for (int i = 0; i < times; ++i) press(Key::named(Key::Kind::Tab));
  }
  std::vector<Command> event(BrokerEvent event) { return send(SupervisorItem{std::move(event)}); }
  void focus(PaneId pane) {
    while (model_.focus != pane) press(Key::named(Key::Kind::Tab));
  }
  std::string prompt() const {
    const auto* confirmation = std::get_if<Confirmation>(&model_.mode);
    return confirmation == nullptr ? "" : confirmation->prompt;
  }
  std::string last_log() const { return model_.log.empty() ? "" : model_.log.back().text; }
  bool logged(std::string_view text) const {
    for (const LogEntry& entry : model_.log) {
      if (entry.text == text) return true;
    }
    return false;
  }
  // The ticket's order as prepared, confirmed with y.
  SendOrder confirm(const std::vector<Command>& commands) {
    const PrepareOrder prepare = std::get<PrepareOrder>(commands.at(0));
    send(OrderPrepared{prepare.id, prepare.request});
    return std::get<SendOrder>(press(U'y').at(0));
  }

  Model model_;
  std::int64_t now_ = kStart;
};

// Left/Right step through the types the broker offers, LIMIT and MARKET
// first as before; a stop's fields and the protection on the second row.
TEST_F(TuiProtection, TheTicketsStopTypesAndProtection) {
  start(dxtrade::capabilities());
  press(U's');  // EUR/USD, bid 1.0842
  auto& ticket = std::get<TicketForm>(model_.mode);
  EXPECT_EQ(ticket.types, (std::vector<OrderType>{OrderType::Limit, OrderType::Market,
                                                  OrderType::Stop, OrderType::StopLimit}));
  tab(1);                               // type
  press(Key::named(Key::Kind::Right));  // MARKET
  press(Key::named(Key::Kind::Right));  // STOP
  EXPECT_EQ(std::get<TicketForm>(model_.mode).type, OrderType::Stop);
  tab(2);  // TIF, then the stop
  type("1.085");
  // A sell stop above the bid is refused where it is typed.
  EXPECT_TRUE(press(Key::named(Key::Kind::Enter)).empty());
  EXPECT_EQ(std::get<TicketForm>(model_.mode).error,
            "A sell stop 1.085 is not below the bid 1.0842: a sell stop goes below the market "
            "(above it, use --limit)");
  for (int i = 0; i < 5; ++i) press(Key::named(Key::Kind::Backspace));
  type("1.083");
  tab(1);
  type("1.086");  // stop-loss
  tab(1);
  type("1.08");  // take-profit
  const SendOrder sent = confirm(press(Key::named(Key::Kind::Enter)));
  EXPECT_EQ(sent.request.type, OrderType::Stop);
  EXPECT_EQ(sent.request.stop_price, 1.083);
  EXPECT_EQ(sent.request.protection, (Protection{1.086, 1.08}));
  EXPECT_EQ(
      last_log(),
      "Sending Order: SELL 1 EUR/USD STOP 1.083 DAY, stop-loss 1.086, take-profit 1.08, on account "
      "1001 (Paper)");
  // The stop rests: its protection waits for the fill, and is said so.
  send(ActionAnswered{sent.id, true, platform_answer(R"({"orderId":700020,"status":"WORKING"})")});
  Order resting = order("700020", "EUR/USD", "SELL", "WORKING");
  resting.order_type = "STOP";
  event(event::Orders{"1001", {resting}});
  EXPECT_TRUE(logged("Order 700020 WORKING"));
  EXPECT_EQ(
      last_log(),
      "Protection attached: stop-loss 1.086, take-profit 1.08; it starts when the entry fills");
}

// IBKR's trailing stop: the distance as a price, or with % as a percentage.
TEST_F(TuiProtection, ATrailingStopsDistanceIsAPriceOrAPercentage) {
  start(ibkr::capabilities());
  for (const auto& [typed, amount, percent] :
       {std::tuple{"0.5", std::optional<double>(0.5), std::optional<double>()},
        std::tuple{"1.5%", std::optional<double>(), std::optional<double>(1.5)}}) {
    press(U'b');
    ASSERT_EQ(std::get<TicketForm>(model_.mode).types.back(), OrderType::TrailingStop);
    tab(1);  // type
    for (int i = 0; i < 4; ++i) press(Key::named(Key::Kind::Right));
    ASSERT_EQ(std::get<TicketForm>(model_.mode).type, OrderType::TrailingStop);
    tab(2);  // TIF, then the trail
    type(typed);
    const SendOrder sent = confirm(press(Key::named(Key::Kind::Enter)));
    EXPECT_EQ(sent.request.type, OrderType::TrailingStop) << typed;
    EXPECT_EQ(sent.request.trailing_amount, amount) << typed;
    EXPECT_EQ(sent.request.trailing_percent, percent) << typed;
  }
  // A distance that is not a number says what to type, with either form.
  press(U'b');
  tab(1);
  for (int i = 0; i < 4; ++i) press(Key::named(Key::Kind::Right));
  tab(2);
  type("%");
  EXPECT_TRUE(press(Key::named(Key::Kind::Enter)).empty());
  EXPECT_EQ(std::get<TicketForm>(model_.mode).error,
            "The trailing distance is not a number: type e.g. 0.50 or 1%");
}

// IBKR's bracket: the children named in the answer, live once the entry
// filled; said once.
TEST_F(TuiProtection, ABracketsProtectionIsSaidOnceItWorks) {
  start(ibkr::capabilities());
  press(U'b');  // EUR/USD, ask 1.0845
  tab(1);
  press(Key::named(Key::Kind::Right));  // MARKET
  tab(2);                               // TIF, stop-loss
  type("1.08");
  const SendOrder sent = confirm(press(Key::named(Key::Kind::Enter)));
  OrderAck ack = gateway_answer("12");
  ack.stop_loss_order_id = "13";
  send(ActionAnswered{sent.id, true, ack});
  Order filled = order("12", "EUR/USD", "BUY", "FILLED");
  Order stop_loss = order("13", "EUR/USD", "SELL", "PENDING");
  stop_loss.order_type = "STOP";
  stop_loss.stop_price = 1.08;
  stop_loss.parent_id = "12";
  event(event::Orders{"1001", {filled, stop_loss}});
  EXPECT_EQ(last_log(), "Order 12 FILLED");
  ASSERT_EQ(model_.actions.size(), 1u);  // kept for its protection
  stop_loss.status = "WORKING";
  event(event::Orders{"1001", {filled, stop_loss}});
  EXPECT_EQ(last_log(), "Protection live: stop-loss 1.08 (order 13)");
  EXPECT_TRUE(model_.actions.empty());
}

TEST_F(TuiProtection, BreakevenModifiesTheStopWhereTheBrokerCan) {
  start(ibkr::capabilities());
  focus(PaneId::Positions);
  press(U'j');  // AAPL, 50 at 182.5
  EXPECT_TRUE(press(Key::function(5)).empty());
  EXPECT_EQ(prompt(),
            "Modify: order 700009 (SELL 50 AAPL STOP 175 WORKING) to SELL 50 AAPL STOP 182.5 GTC "
            "on account "
            "1001 (Paper)  Send? [y/N]");
  const auto commands = press(U'y');
  const auto& modify = std::get<SendModify>(commands.at(0));
  EXPECT_EQ(modify.order.order_id, "700009");
  EXPECT_EQ(modify.request.stop_price, 182.5);
  send(ActionAnswered{modify.id, true, gateway_answer("700009")});
  event(event::Orders{"1001", {aapl_stop(182.5)}});
  EXPECT_EQ(last_log(), "Order 700009 modified: WORKING");

  // move_stop moves it by its offset, towards the market.
  EXPECT_TRUE(press(Key::function(6)).empty());
  EXPECT_EQ(
      prompt(),
      "Modify: order 700009 (SELL 50 AAPL STOP 182.5 WORKING) to SELL 50 AAPL STOP 183 GTC on "
      "account 1001 (Paper)  Send? [y/N]");
}

// DXtrade has no modify: the stop is cancelled and placed again, both in
// one confirmation, the new one only once the cancel was answered.
TEST_F(TuiProtection, BreakevenReplacesTheStopWhereTheBrokerCannotModify) {
  start(dxtrade::capabilities());
  focus(PaneId::Positions);
  press(U'j');
  EXPECT_TRUE(press(Key::function(5)).empty());
  EXPECT_EQ(prompt(),
            "Replace: cancel order 700009 (SELL 50 AAPL STOP 175 WORKING), then place SELL 50 AAPL "
            "STOP 182.5 "
            "GTC on account 1001 (Paper)  Send? [y/N]");
  const auto commands = press(U'y');
  const auto& replace = std::get<SendReplace>(commands.at(0));
  EXPECT_EQ(replace.request.stop_price, 182.5);
  EXPECT_EQ(replace.request.position_effect, PositionEffect::Closing);
  EXPECT_EQ(replace.request.quantity, 50);
  send(ReplaceAnswered{
      replace.id, replace.order_id, true, platform_answer(R"({"orderChainId":700009})"),
      Result<OrderAck>(platform_answer(R"({"orderId":700021,"status":"WORKING"})")),
      replace.request, "vx-000000000001", "vx-000000000002"});
  Order placed = aapl_stop(182.5);
  placed.order_id = "700021";
  placed.order_chain_id = "700021";
  Order cancelled = aapl_stop(175);
  cancelled.status = "CANCELED";
  event(event::Orders{"1001", {cancelled, placed}});
  EXPECT_TRUE(logged("Order 700009 CANCELLED"));
  EXPECT_TRUE(logged("Order 700021 WORKING"));

  // A cancel that was not answered places nothing.
  send(ReplaceAnswered{90,
                       91,
                       true,
                       Error::config("timed out").with_code(ErrorCode::ConnectionLost),
                       std::nullopt,
                       replace.request,
                       "vx-000000000003",
                       {}});
  EXPECT_EQ(
      last_log(),
      "The new order was not placed: the cancel was not confirmed; the orders pane shows what the "
      "broker has");
}

TEST_F(TuiProtection, StopHotkeysRefuseWhatCannotBeMoved) {
  start(dxtrade::capabilities());
  focus(PaneId::Positions);
  // EUR/USD has no stop order.
  EXPECT_TRUE(press(Key::function(5)).empty());
  EXPECT_EQ(last_log(),
            "stop_loss_breakeven: no stop order of the EUR/USD position to move; place one first");
  // AAPL's breakeven above the bid would go off at once.
  press(U'j');
  AppState state = model_.state;
  state.positions[1].cost_basis = 195;
  send(SupervisorItem{FreshState{state, dxtrade::capabilities()}});
  EXPECT_TRUE(press(Key::function(5)).empty());
  EXPECT_EQ(
      last_log(),
      "stop_loss_breakeven: A sell stop 195 is not below the bid 190: a sell stop goes below the "
      "market (above it, use --limit)");
  EXPECT_TRUE(std::holds_alternative<Browsing>(model_.mode));
}

// Every request of a flatten confirmed: the account is said to be flat.
TEST_F(TuiProtection, AFlattenWhoseRequestsAllEndedSaysTheAccountIsFlat) {
  start(dxtrade::capabilities());
  press(Key::function(7));
  const auto flatten = std::get<SendFlatten>(press(U'y').at(0));
  const BrokerCapabilities broker = dxtrade::capabilities();
  std::vector<FlattenStep> steps;
  steps.push_back({FlattenStep::Kind::Cancel, "vx-000000000001", flatten.plan.cancels[0],
                   std::nullopt, OrderTracker::cancel("1001", flatten.plan.cancels[0], broker),
                   "{}", std::nullopt, true});
  send(FlattenAnswered{flatten.id, true, {}, std::move(steps), "1001"});
  EXPECT_FALSE(logged("Account 1001 is flat."));
  Order gone = model_.state.orders.front();
  gone.status = "CANCELED";
  event(event::Orders{"1001", {gone}});
  EXPECT_EQ(last_log(), "Account 1001 is flat.");
}

TEST_F(TuiProtection, FlattenAsksOnceForEverythingAndFollowsEachRequest) {
  start(dxtrade::capabilities());
  EXPECT_TRUE(press(Key::function(7)).empty());
  EXPECT_EQ(prompt(),
            "Flatten: 2 cancels, then 2 closes on account 1001 (Paper): Cancel: order 700001 (BUY "
            "1 AAPL LIMIT 180 "
            "WORKING); Cancel: order 700009 (SELL 50 AAPL STOP 175 WORKING); Close: position "
            "EUR/USD (P-EUR, 100000) "
            "with the platform's close request; Close: position AAPL (P-AAPL, 50) with the "
            "platform's close request  "
            "Send? [y/N]");
  auto commands = press(U'y');
  const auto& flatten = std::get<SendFlatten>(commands.at(0));
  EXPECT_EQ(flatten.plan.cancels.size(), 2u);
  EXPECT_EQ(flatten.plan.closes.size(), 2u);
  // What the worker's send_flatten hands back, one step failing to go out.
  const BrokerCapabilities broker = dxtrade::capabilities();
  std::vector<FlattenStep> steps;
  steps.push_back({FlattenStep::Kind::Cancel, "vx-000000000001", flatten.plan.cancels[0],
                   std::nullopt, OrderTracker::cancel("1001", flatten.plan.cancels[0], broker),
                   "{}", std::nullopt, true});
  steps.push_back(
      {FlattenStep::Kind::Close, "vx-000000000002", std::nullopt, flatten.plan.closes[0],
       OrderTracker::close("1001", flatten.plan.closes[0], {}, broker), "", "Not connected", true});
  send(FlattenAnswered{flatten.id, true, {}, std::move(steps), "1001"});
  EXPECT_EQ(last_log(), "Sending the close of EUR/USD failed: Not connected");
  Order gone = model_.state.orders.front();
  gone.status = "CANCELED";
  event(event::Orders{"1001", {gone}});
  EXPECT_TRUE(logged("Order 700001 CANCELLED"));
  // The last request ended: what the flatten did not get done is said.
  EXPECT_EQ(last_log(), "Still open: position EUR/USD 100000");

  // Nothing open: said, nothing asked.
  AppState empty = model_.state;
  empty.orders.clear();
  empty.positions.clear();
  send(SupervisorItem{FreshState{empty, broker}});
  EXPECT_TRUE(press(Key::function(7)).empty());
  EXPECT_EQ(last_log(), "Nothing to flatten: no pending orders and no positions.");
}

}  // namespace
}  // namespace vexmoor::cli::tui
